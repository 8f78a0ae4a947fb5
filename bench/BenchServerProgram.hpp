#pragma once
// A server program the benchmark starts itself: a free loopback port it can
// take, the start with extra environment variables (its output goes to
// /dev/null), and its CPU time. Everything stays on 127.0.0.1.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace norvex::bench {

// A free loopback port below 32768: the older server's port option is a
// signed 16-bit value.
inline std::uint16_t freeShortPort() {
  for (std::uint16_t port = 20000 + std::uint16_t(getpid() % 10000); port < 32768; ++port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

// `program --port <port>` and `arguments` with this process's environment
// and `variables` ("NAME=value"); -1 when it cannot be started.
inline pid_t startServerProgram(const std::string& path, std::uint16_t port, const std::vector<std::string>& variables,
                                const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), variables.begin(), variables.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = path;
  std::string portText = std::to_string(port);
  std::string portOption = "--port";
  std::vector<std::string> extra = arguments;
  std::vector<char*> argv = {program.data(), portOption.data(), portText.data()};
  for (std::string& argument : extra) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  if (spawned != 0) std::fprintf(stderr, "cannot start %s: %d\n", program.c_str(), spawned);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// User plus system CPU time of a process, in seconds.
inline double processCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace norvex::bench
