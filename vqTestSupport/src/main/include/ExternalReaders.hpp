#pragma once
// Running the independent readers (Octave, scipy, libmatio's matdump for MAT
// files; Python's csv and xml.etree for CSV saves) from a test, a scratch
// directory for the files they read, and a bound on file sizes that makes
// writes fail as a full disk does.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace norvex {
namespace test {

inline const char* const kPython = "/usr/bin/python3";  // Debian's, which has scipy

inline bool have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; returns its exit code and puts its output in output.
inline int run(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TempDir {
public:
  TempDir() {
    char pattern[] = "/tmp/vqmat.XXXXXX";
    path_i = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_i); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_i; }
  std::string file(const std::string& name) const { return (std::filesystem::path(path_i) / name).string(); }

private:
  std::string path_i;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Files of this process cannot grow beyond `bytes` while it lives: writes
// past it fail with EFBIG, as a full disk fails them with ENOSPC.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_i);
    // The signal of an oversized write would end the process.
    signalBefore_i = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_i;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_i);
    std::signal(SIGXFSZ, signalBefore_i);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit before_i{};
  void (*signalBefore_i)(int) = SIG_DFL;
};

}  // namespace test
}  // namespace norvex
