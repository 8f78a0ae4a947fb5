#pragma once
// Rows of the text tables that test programs write for independent checkers
// (Octave, SciPy): a key followed by values printed to full precision.
// Header-only, for tests of modules that must not link the test-support
// library.

#include <complex>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {
namespace test {

inline void writeRow(std::ostream& out, const std::string& key, const std::vector<double>& values) {
  out << key;
  char buffer[40];
  for (double v : values) {
    std::snprintf(buffer, sizeof buffer, " %.17g", v);
    out << buffer;
  }
  out << '\n';
}

// Complex values as real and imaginary part, one after the other.
inline void writeRow(std::ostream& out, const std::string& key, const std::vector<std::complex<double>>& values) {
  std::vector<double> flat;
  for (const auto& c : values) {
    flat.push_back(c.real());
    flat.push_back(c.imag());
  }
  writeRow(out, key, flat);
}

}  // namespace test
}  // namespace norvex
