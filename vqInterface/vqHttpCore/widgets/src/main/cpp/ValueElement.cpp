/*
 * Writes one value as a line with a data element; an object with a single path, or none, gets no
 * index attribute.
 */
#include "ValueElement.hpp"

#include "Escape.hpp"

namespace norvex {

void writeValueElement(std::ostream& out, const std::string& childId, const std::string& type, std::size_t index,
                       std::size_t pathCount, const std::string& value) {
  out << "<data childid=\"" << escapeXml(childId) << "\" type=\"" << escapeXml(type) << "\"";
  if (pathCount >= 2) out << " index=\"" << index << "\"";
  out << " >" << escapeXmlText(value) << "</data>\n";
}

}  // namespace norvex
