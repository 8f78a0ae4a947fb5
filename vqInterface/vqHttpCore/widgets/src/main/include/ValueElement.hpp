#pragma once
// The data element that carries one value of a page object's path: its
// start tag ends with a blank, and an object of two or more paths numbers
// its values. Ids, types and values are written as escaped text.

#include <cstddef>
#include <ostream>
#include <string>

namespace norvex {

void writeValueElement(std::ostream& out, const std::string& childId, const std::string& type, std::size_t index,
                       std::size_t pathCount, const std::string& value);

}  // namespace norvex
