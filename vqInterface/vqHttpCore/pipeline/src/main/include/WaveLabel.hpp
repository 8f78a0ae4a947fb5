#pragma once
// A plot marker's text label with a solid background: one line of block
// characters as wide as the text behind one line of the text itself. The
// text is markup already (escaped by the caller, entities allowed); the id
// is plain text and escaped here.

#include <cstdint>
#include <ostream>
#include <string>

namespace norvex {

struct WaveLabel {
  std::string id;
  std::string text;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::string anchor = "start";
};

void writeLabel(std::ostream& out, const WaveLabel& label);

}  // namespace norvex
