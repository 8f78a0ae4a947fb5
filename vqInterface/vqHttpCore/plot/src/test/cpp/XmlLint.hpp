#pragma once
// xmllint, the independent reader of what the plots write: whether a
// document is well-formed, and what an XPath expression finds in it.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace norvex {
namespace test {

struct LintResult {
  int status = -1;
  std::string output;  // stdout and stderr
};

inline bool haveXmllint() { return std::string(VQ_XMLLINT).size() > 0; }

// Runs xmllint with `arguments` on `document` (written to a file of its own).
inline LintResult xmllint(const std::string& document, const std::string& arguments = "--noout") {
  static int counter = 0;
  const std::string file = testing::TempDir() + "plot_lint_" + std::to_string(::getpid()) + "_" +
                           std::to_string(counter++) + ".svg";
  std::ofstream(file, std::ios::binary) << document;
  LintResult result;
  const std::string command = std::string(VQ_XMLLINT) + " " + arguments + " '" + file + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::remove(file.c_str());
  return result;
}

// What an XPath expression gives (xmllint --xpath), e.g. a count.
inline std::string xpath(const std::string& document, const std::string& expression) {
  LintResult r = xmllint(document, "--xpath \"" + expression + "\"");
  while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == ' ')) r.output.pop_back();
  return r.output;
}

// A fragment as a standalone SVG document.
inline std::string svgDocument(const std::string& fragment) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n" + fragment +
         "</svg>\n";
}

}  // namespace test
}  // namespace norvex
