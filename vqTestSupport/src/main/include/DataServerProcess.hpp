#pragma once
// Starts the real vqDataServer program for a test: on a free loopback port,
// with device discovery on every interface switched off (so it sends nothing
// beyond 127.0.0.1) and without waiting for a key at exit. Stops it, by its
// process id only, when the object goes.
//
// An extra argument naming one of the safe options replaces its value.
//
// With a device address (which must be a loopback address), IP discovery is
// limited to that one static address: the server takes a loopback device
// address without sending any datagram.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace test {

class DataServerProcess {
public:
  // Throws std::runtime_error when the server does not answer within
  // readyTimeout. With a `port`, on that one (a server that comes back where
  // its clients knew it); 0 finds a free one.
  explicit DataServerProcess(const std::string& binary, const std::vector<std::string>& extraArgs = {},
                             std::chrono::milliseconds readyTimeout = std::chrono::seconds(30),
                             const std::string& deviceAddress = std::string(), std::uint16_t port = 0);
  ~DataServerProcess();
  DataServerProcess(const DataServerProcess&) = delete;
  DataServerProcess& operator=(const DataServerProcess&) = delete;

  std::uint16_t port() const noexcept { return port_i; }
  // The process, for a test that stops and continues it (SIGSTOP, SIGCONT).
  // Throws std::logic_error once it has ended and been reaped (by alive(),
  // stopWithin()): its number may be another process's by then.
  pid_t pid() const;
  // False once the process has ended; it is reaped then, and forgotten.
  bool alive();
  // What the server wrote to its console so far.
  std::string output() const;
  // Asks the server to end (SIGTERM); true when it did within `bound`, else
  // it is killed and the answer is false.
  bool stopWithin(std::chrono::milliseconds bound) noexcept;

private:
  bool start(const std::string& binary, const std::vector<std::string>& extraArgs,
             std::chrono::milliseconds readyTimeout);
  bool waitReady(std::chrono::milliseconds timeout);
  void stop() noexcept;

  pid_t pid_i = -1;
  std::uint16_t port_i = 0;
  std::uint16_t requestedPort_i = 0;
  std::string logPath_i;
  std::string deviceAddress_i;
};

// Starts the simulated second-family network device (vqSimDevice) on a free
// loopback address of its own, at the device TCP port; stops it by its
// process id only. Its console commands go through command().
class SimDeviceProcess {
public:
  // Throws std::runtime_error when the device does not report that it listens.
  explicit SimDeviceProcess(const std::string& binary, const std::vector<std::string>& extraArgs = {});
  ~SimDeviceProcess();
  SimDeviceProcess(const SimDeviceProcess&) = delete;
  SimDeviceProcess& operator=(const SimDeviceProcess&) = delete;

  const std::string& address() const noexcept { return address_i; }
  // Sends one console command line; returns the device's answer line (empty
  // when none came within the timeout).
  std::string command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
  bool start(const std::string& binary, const std::vector<std::string>& extraArgs, const std::string& address);
  void stop() noexcept;

  std::string readLine(std::chrono::milliseconds timeout);

  pid_t pid_i = -1;
  int input_i = -1;
  int output_i = -1;
  std::string address_i;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t freeLoopbackPort();

}  // namespace test
}  // namespace norvex
