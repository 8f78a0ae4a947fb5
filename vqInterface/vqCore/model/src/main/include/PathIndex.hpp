#pragma once
// The numeric index at one level of a node path ("/dev1234/demods/3/sample",
// level 2, is 3); empty levels between doubled slashes do not count.

#include <cstddef>
#include <string>

namespace norvex {

// Throws VQAPIException when the level is missing or is not all digits.
std::size_t extractIndexFromPathLevel(const std::string& path, std::size_t level);

}  // namespace norvex
