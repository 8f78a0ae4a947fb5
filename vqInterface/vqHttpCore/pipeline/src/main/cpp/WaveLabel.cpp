/*
 * Writes a wave's label as two SVG texts at the same anchor: a row of block characters as
 * background, then the label over it.
 */
#include "WaveLabel.hpp"

#include "Escape.hpp"

#include <regex>

namespace norvex {

namespace {

// Characters on screen: a character entity shows as one.
std::size_t shownLength(const std::string& text) {
  static const std::regex entity("&#([0-9]*);");
  return std::regex_replace(text, entity, "X").size();
}

}  // namespace

void writeLabel(std::ostream& out, const WaveLabel& label) {
  out << "<text class=\"label-bg\" x=\"" << label.x << "\" y=\"" << label.y << "\" text-anchor=\"" << label.anchor
      << "\">";
  const std::size_t n = shownLength(label.text);
  // Counting from 1 gives one block fewer than characters shown: five characters get four blocks.
  for (std::size_t i = 1; i < n; ++i) out << "&#9608;";
  out << "</text>\n";

  // Moves the text three units inward from its anchored edge; other anchors stay put.
  const std::int64_t shift = label.anchor == "start" ? 3 : label.anchor == "end" ? -3 : 0;
  out << "<text ";
  if (!label.id.empty()) out << "id=\"" << escapeXml(label.id) << "\"";
  out << " x=\"" << label.x + shift << "\" y=\"" << label.y << "\" text-anchor=\"" << label.anchor << "\">"
      << label.text << "</text>\n";
}

}  // namespace norvex
