#pragma once
// Logging state is process-wide and set up once, so every logger test runs
// its body in a forked child: each child starts from the load-time state,
// whatever ran before in the same test binary. The child uses the ordinary
// EXPECT/ASSERT macros (their messages appear in the test output) and
// reports the verdict through its exit status.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace logtest {

namespace fs = boost::filesystem;

inline void runInChild(const std::function<void()>& body) {
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1) << "fork failed";
  if (pid == 0) {
    body();
    std::cout.flush();
    std::clog.flush();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done == -1) {
      ADD_FAILURE() << "waitpid failed";
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the test child did not finish within 30 s";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test child failed (its messages are above), status " << status;
}

// The user name the children log under, so directory names are predictable.
inline const char* testUser() { return "vqtest"; }

// A program name no other test run uses.
inline std::string uniqueName(const std::string& tag) { return "vqLogT" + tag + std::to_string(::getpid()); }

inline fs::path userLogDir(const std::string& name) { return fs::path("/tmp") / (name + "Log_" + testUser()); }

// Removes the given paths (links themselves, not their targets) when the test ends.
class Cleanup {
public:
  explicit Cleanup(std::vector<fs::path> paths) : paths_i(std::move(paths)) {}
  ~Cleanup() {
    for (const auto& p : paths_i) {
      boost::system::error_code ec;
      fs::remove_all(p, ec);
    }
  }
  Cleanup(const Cleanup&) = delete;
  Cleanup& operator=(const Cleanup&) = delete;

private:
  std::vector<fs::path> paths_i;
};

// Redirects std::clog, where the console sink writes, for the lifetime of the object.
class ClogCapture {
public:
  ClogCapture() : old_i(std::clog.rdbuf(text_i.rdbuf())) {}
  ~ClogCapture() { std::clog.rdbuf(old_i); }
  ClogCapture(const ClogCapture&) = delete;
  ClogCapture& operator=(const ClogCapture&) = delete;
  std::string text() const { return text_i.str(); }

private:
  std::ostringstream text_i;
  std::streambuf* old_i;
};

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// File names in `dir`, sorted.
inline std::vector<std::string> listFiles(const fs::path& dir) {
  std::vector<std::string> names;
  boost::system::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace logtest
}  // namespace norvex
