#pragma once
// Temporary folders and independent programs (Octave, Python) for the tests
// of the file writers and readers.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace norvex {
namespace test {

// Debian's interpreter, which has scipy; the CSV checks need its stdlib only.
inline const char* const kPython = "/usr/bin/python3";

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

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
public:
  TempDir() {
    char pattern[] = "/tmp/vqfiles.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_i = made;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_i, ignored);
  }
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

}  // namespace test
}  // namespace norvex
