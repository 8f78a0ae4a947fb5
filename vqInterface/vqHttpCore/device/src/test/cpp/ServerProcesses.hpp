#pragma once
// What the web UI's device tests start: the test build of the older server
// with one simulated first-family USB device on a free loopback port, and
// environment variables for the programs a test starts.

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "PageSession.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace norvex {
namespace test {

// Sets an environment variable for the programs this test starts.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const std::string& value) : name_i(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedVariable() { ::unsetenv(name_i); }

private:
  const char* name_i;
};

// Retries `step` (exceptions count as not yet) until it holds or `bound` passed.
template <typename Step>
bool eventually(Step step, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    try {
      if (step()) return true;
    } catch (const std::exception&) {
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Detects `serial`'s features on the session, retrying until `bound`
// passed: a server lists its device only once it has found it.
inline bool detectDevice(PageSession& s, const std::string& serial, std::chrono::seconds bound) {
  return eventually(
      [&] {
        if (!s.connection.isConnected()) s.connection.connect();
        s.device = Device(s.context);
        s.device.detectFeatures(s.connection, serial);
        return true;
      },
      bound);
}

// The older server on a free port below 32768 (its port option is a signed
// 16-bit value), stopped by its process id.
class KT7Server {
public:
  explicit KT7Server(const std::string& serial) {
    for (std::uint16_t candidate = 0; pid_i < 0 && candidate < 20; ++candidate) {
      port_i = static_cast<std::uint16_t>(20000 + (::getpid() * 7 + candidate * 131) % 12000);
      if (!portFree(port_i)) continue;
      std::vector<std::string> env;
      for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
      env.push_back("VQ_TEST_SIM_KT7=" + serial);
      env.push_back("VQ_TEST_SIM_KT7_UNITS=" + serial);
      env.push_back("VQ_NO_REALTIME=1");
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(&e[0]);
      envp.push_back(nullptr);
      std::string program = VQ_SERVERKT7_SIMDEVICES_PATH;
      std::string option = "--port";
      std::string portText = std::to_string(port_i);
      char* argv[] = {&program[0], &option[0], &portText[0], nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      if (::posix_spawn(&pid_i, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_i = -1;
      posix_spawn_file_actions_destroy(&actions);
    }
  }
  ~KT7Server() {
    if (pid_i <= 0) return;
    ::kill(pid_i, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid_i, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(pid_i, SIGKILL);
        ::waitpid(pid_i, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::uint16_t port() const { return port_i; }
  bool started() const { return pid_i > 0; }

private:
  static bool portFree(std::uint16_t port) {
    try {
      DAQConnection probe("127.0.0.1", port, VQ_API_VERSION_1);
      probe.connect();
      return false;
    } catch (const std::exception&) {
      return true;
    }
  }
  pid_t pid_i = -1;
  std::uint16_t port_i = 0;
};

}  // namespace test
}  // namespace norvex
