#pragma once
// xmllint reads what a processor wrote as one SVG document.

#include "ExternalReaders.hpp"
#include "SkipCheck.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace test {

inline void expectWellFormed(const std::string& svg) {
  if (!have("xmllint")) VQ_SKIP_OR_FAIL(oraclesRequired(), "oracle missing: ", "xmllint not installed (libxml2-utils)");
  TempDir dir;
  const std::string file = dir.file("wave.svg");
  writeFile(file, "<svg xmlns=\"http://www.w3.org/2000/svg\">" + svg + "</svg>");
  std::string output;
  EXPECT_EQ(run("xmllint --noout " + file, output), 0) << output << svg.substr(0, 400);
}

}  // namespace test
}  // namespace norvex
