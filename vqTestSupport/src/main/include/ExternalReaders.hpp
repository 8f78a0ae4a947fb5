#pragma once
// Running the independent readers (Octave, scipy, libmatio's matdump for MAT
// files; Python's csv and xml.etree for CSV saves) from a test, and a scratch
// directory for the files they read.

#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace test
}  // namespace norvex
