// The tests' data server process once it has ended: the system may give its
// process number to another process, which the fixture must neither take for
// the server nor signal. A process number is handed out again on purpose in
// a process-id namespace of the test's own (with a user namespace, no
// privilege needed), where the next number given can be set.

#include "DataServerProcess.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using norvex::test::DataServerProcess;

namespace {

bool writeFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// A user and process-id namespace for the calling (single-threaded) process:
// its next child is the new namespace's first process.
bool ownNamespaces() {
  const std::string uid = std::to_string(::getuid());
  const std::string gid = std::to_string(::getgid());
  return ::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 && writeFile("/proc/self/setgroups", "deny") &&
         writeFile("/proc/self/uid_map", "0 " + uid + " 1") && writeFile("/proc/self/gid_map", "0 " + gid + " 1");
}

// A child that waits to be ended, numbered `wanted` when the namespace lets
// the next number be set; -1 when none could be made.
pid_t childNumbered(pid_t wanted) {
  writeFile("/proc/sys/kernel/ns_last_pid", std::to_string(wanted - 1));
  const pid_t child = ::fork();
  if (child == 0) {
    for (;;) ::pause();
  }
  return child;
}

bool endsWithin(pid_t pid, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The first process of the namespace: a server killed and reaped, a child
// given its number, then what the fixture says and does. The result is a
// line on `out`, "ok" or what failed.
[[noreturn]] void reuseTheServersNumber(int out) {
  std::string result;
  try {
    pid_t number = -1;
    pid_t other = -1;
    {
      DataServerProcess server(VQ_DATASERVER_PATH);
      number = server.pid();
      ::kill(number, SIGKILL);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (server.alive() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (server.alive()) throw std::runtime_error("the killed server did not end");
      other = childNumbered(number);
      if (other != number) {
        result = "skip: the namespace gave number " + std::to_string(other) + ", not " + std::to_string(number);
      } else {
        if (server.alive()) result += "the fixture took the process now numbered as the server for it; ";
        try {
          (void)server.pid();
          result += "pid() gave the number of another process; ";
        } catch (const std::logic_error&) {
        }
        if (!server.stopWithin(std::chrono::seconds(1))) result += "stopWithin() killed a process; ";
      }
    }  // the fixture goes: it must not signal the other process either
    int status = 0;
    if (other == number && ::waitpid(other, &status, WNOHANG) != 0) {
      result += "the fixture signalled the process that took the number; ";
    }
    if (result.empty()) result = "ok";
    if (other > 0) ::kill(other, SIGKILL);
  } catch (const std::exception& e) {
    result = std::string("error: ") + e.what();
  }
  result += "\n";
  (void)!::write(out, result.data(), result.size());
  ::_exit(0);
}

TEST(DataServerProcess, AnEndedServersNumberTakenByAnotherProcessIsNeitherTakenForItNorSignalled) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    ::close(pipeFds[0]);
    if (!ownNamespaces()) {
      const std::string text = std::string("skip: no namespaces of our own: ") + std::strerror(errno) + "\n";
      (void)!::write(pipeFds[1], text.data(), text.size());
      ::_exit(0);
    }
    const pid_t first = ::fork();
    if (first == 0) reuseTheServersNumber(pipeFds[1]);
    int status = 0;
    ::waitpid(first, &status, 0);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string line;
  char buffer[256];
  ssize_t got = 0;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) line.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  EXPECT_TRUE(endsWithin(helper, std::chrono::seconds(30)));
  if (line.rfind("skip:", 0) == 0) GTEST_SKIP() << line;
  EXPECT_EQ(line, "ok\n");
}

}  // namespace
