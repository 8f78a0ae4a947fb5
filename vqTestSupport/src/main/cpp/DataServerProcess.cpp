#include "DataServerProcess.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace norvex {
namespace test {

namespace {

// Discovery would send multicast: the server never starts without these.
const char* const kSafeArgs[] = {"--interface-ip",   "0", "--interface-usb", "0",
                                 "--interface-pcie", "0", "--wait-on-exit",  "0"};

class Fd {
public:
  explicit Fd(int fd) : fd_i(fd) {}
  ~Fd() {
    if (fd_i >= 0) ::close(fd_i);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const noexcept { return fd_i; }

private:
  int fd_i;
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Connects and reads the first bytes of the banner within the time left.
bool answersWithBanner(std::uint16_t port, std::chrono::milliseconds timeout) {
  const Fd socket(::socket(AF_INET, SOCK_STREAM, 0));
  if (socket.get() < 0) return false;
  const sockaddr_in address = loopback(port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  pollfd ready{socket.get(), POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return false;
  char byte = 0;
  return ::recv(socket.get(), &byte, 1, 0) == 1;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (std::string& text : texts) result.push_back(&text[0]);
  result.push_back(nullptr);
  return result;
}

// The environment of this process, plus what the started programs need.
std::vector<std::string> childEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.emplace_back("VQ_NO_REALTIME=1");
  return environment;
}

// True while a started program runs. Once it has ended it is reaped and its
// process id forgotten (-1): the system may give the number to another
// process, which must never be taken for it nor signalled.
bool running(pid_t& pid) noexcept {
  if (pid <= 0) return false;
  int status = 0;
  const pid_t waited = ::waitpid(pid, &status, WNOHANG);
  if (waited == 0) return true;
  if (waited == pid || errno == ECHILD) {
    pid = -1;
    return false;
  }
  return true;  // interrupted: not known to have ended
}

// Stops a started program by its process id: SIGTERM, at most `bound`, then
// SIGKILL. True when the program ended on the SIGTERM (or had ended before).
bool stopProcess(pid_t& pid, std::chrono::milliseconds bound = std::chrono::seconds(10)) noexcept {
  if (!running(pid)) return true;
  ::kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (!running(pid)) return true;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
  return false;
}

}  // namespace

std::uint16_t freeLoopbackPort() {
  const Fd socket(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  if (socket.get() < 0 || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  return ntohs(address.sin_port);
}

DataServerProcess::DataServerProcess(const std::string& binary, const std::vector<std::string>& extraArgs,
                                     std::chrono::milliseconds readyTimeout, const std::string& deviceAddress,
                                     std::uint16_t port)
    : requestedPort_i(port), deviceAddress_i(deviceAddress) {
  if (!deviceAddress_i.empty() && deviceAddress_i.compare(0, 4, "127.") != 0) {
    throw std::runtime_error("only loopback device addresses are allowed in tests: " + deviceAddress_i);
  }
  char logTemplate[] = "/tmp/vqDataServer-test-XXXXXX";
  const int logFd = ::mkstemp(logTemplate);
  if (logFd < 0) throw std::runtime_error("cannot create the server log file");
  ::close(logFd);
  logPath_i = logTemplate;
  // A port found free can be taken before the server binds it: a few tries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (start(binary, extraArgs, readyTimeout)) return;
    stop();
  }
  const std::string log = output();
  ::unlink(logPath_i.c_str());
  throw std::runtime_error("vqDataServer did not become ready; output:\n" +
                           log.substr(log.size() > 4000 ? log.size() - 4000 : 0));
}

DataServerProcess::~DataServerProcess() {
  stop();
  ::unlink(logPath_i.c_str());
}

bool DataServerProcess::start(const std::string& binary, const std::vector<std::string>& extraArgs,
                              std::chrono::milliseconds readyTimeout) {
  port_i = requestedPort_i != 0 ? requestedPort_i : freeLoopbackPort();
  std::vector<std::string> args = {binary, "--port", std::to_string(port_i)};
  args.insert(args.end(), std::begin(kSafeArgs), std::end(kSafeArgs));
  if (!deviceAddress_i.empty()) {
    args[4] = "1";  // --interface-ip: the one static loopback address below
    args.push_back("--device-ip");
    args.push_back(deviceAddress_i);
  }
  // An option of the safe set given again replaces its safe value (the
  // server takes each option once), for example "--interface-pcie 1" for a
  // simulated PCIe driver.
  for (std::size_t i = 0; i < extraArgs.size(); ++i) {
    const bool option = extraArgs[i].rfind("--", 0) == 0;
    const auto safe = option ? std::find(args.begin() + 3, args.end(), extraArgs[i]) : args.end();
    if (safe != args.end() && safe + 1 != args.end() && i + 1 < extraArgs.size()) {
      *(safe + 1) = extraArgs[++i];
      continue;
    }
    args.push_back(extraArgs[i]);
  }
  std::vector<char*> argv = pointers(args);
  std::vector<std::string> environment = childEnvironment();
  std::vector<char*> envp = pointers(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath_i.c_str(), O_WRONLY | O_APPEND, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = ::posix_spawn(&pid_i, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_i = -1;
    throw std::runtime_error("cannot start " + binary + ": " + std::strerror(spawned));
  }
  return waitReady(readyTimeout);
}

bool DataServerProcess::waitReady(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!alive()) return false;
    if (answersWithBanner(port_i, std::chrono::milliseconds(1000))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool DataServerProcess::alive() { return running(pid_i); }

pid_t DataServerProcess::pid() const {
  if (pid_i <= 0) throw std::logic_error("the data server has ended: it has no process to signal");
  return pid_i;
}

void DataServerProcess::stop() noexcept { stopProcess(pid_i); }

bool DataServerProcess::stopWithin(std::chrono::milliseconds bound) noexcept { return stopProcess(pid_i, bound); }

std::string DataServerProcess::output() const {
  std::ifstream log(logPath_i);
  std::ostringstream text;
  text << log.rdbuf();
  return text.str();
}

SimDeviceProcess::SimDeviceProcess(const std::string& binary, const std::vector<std::string>& extraArgs) {
  // Another device may hold an address: take the next of a few random ones.
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> part(2, 250);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string address = "127.0." + std::to_string(part(random)) + "." + std::to_string(part(random));
    if (start(binary, extraArgs, address)) return;
    stop();
  }
  throw std::runtime_error("vqSimDevice did not start");
}

SimDeviceProcess::~SimDeviceProcess() { stop(); }

bool SimDeviceProcess::start(const std::string& binary, const std::vector<std::string>& extraArgs,
                             const std::string& address) {
  std::vector<std::string> args = {binary, "--address", address, "--tcp-port", "8010", "--stdin", "1"};
  // An option of the safe set given again replaces its safe value (the
  // server takes each option once), for example "--interface-pcie 1" for a
  // simulated PCIe driver.
  for (std::size_t i = 0; i < extraArgs.size(); ++i) {
    const bool option = extraArgs[i].rfind("--", 0) == 0;
    const auto safe = option ? std::find(args.begin() + 3, args.end(), extraArgs[i]) : args.end();
    if (safe != args.end() && safe + 1 != args.end() && i + 1 < extraArgs.size()) {
      *(safe + 1) = extraArgs[++i];
      continue;
    }
    args.push_back(extraArgs[i]);
  }
  std::vector<char*> argv = pointers(args);
  std::vector<std::string> environment = childEnvironment();
  std::vector<char*> envp = pointers(environment);

  int output[2];
  int input[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(input, O_CLOEXEC) != 0) {
    ::close(output[0]);
    ::close(output[1]);
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = ::posix_spawn(&pid_i, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  ::close(input[0]);
  // Both kept open while the device runs: a write to a closed pipe would end
  // it, and the end of its input would too.
  output_i = output[0];
  input_i = input[1];
  if (spawned != 0) {
    pid_i = -1;
    throw std::runtime_error("cannot start " + binary + ": " + std::strerror(spawned));
  }
  // "READY <tcp port> <discovery port>" once it listens; end of output when it cannot.
  const std::string line = readLine(std::chrono::seconds(10));
  if (line.compare(0, 5, "READY") != 0) return false;
  address_i = address;
  return true;
}

std::string SimDeviceProcess::readLine(std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{output_i, POLLIN, 0};
    if (::poll(&ready, 1, 100) != 1) continue;
    char ch = 0;
    if (::read(output_i, &ch, 1) != 1) break;
    if (ch == '\n') return line;
    line += ch;
  }
  return std::string();
}

std::string SimDeviceProcess::command(const std::string& line, std::chrono::milliseconds timeout) {
  const std::string text = line + "\n";
  if (input_i < 0 || ::write(input_i, text.data(), text.size()) != ssize_t(text.size())) return std::string();
  return readLine(timeout);
}

void SimDeviceProcess::stop() noexcept {
  stopProcess(pid_i);
  if (output_i >= 0) ::close(output_i);
  if (input_i >= 0) ::close(input_i);
  output_i = -1;
  input_i = -1;
}

}  // namespace test
}  // namespace norvex
