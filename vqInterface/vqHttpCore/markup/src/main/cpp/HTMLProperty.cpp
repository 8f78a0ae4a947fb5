/*
 * Sends a property of a page object as a data element when it has changed: set() marks a change
 * only if the value differs, and writeIfChanged() clears the mark and writes what text() returns.
 */
#include "HTMLProperty.hpp"

#include "Escape.hpp"
#include "ResponseChunk.hpp"

#include <sstream>

namespace norvex {

void HTMLPropertyBase::writeIfChanged(std::ostream& out) {
  if (!changed_i) return;
  changed_i = false;
  writeDataStart(out, ownerId_i, type_i);
  // Escaping happens here for all kinds of property, so text() must return its plain or JSON text
  // unescaped.
  out << escapeXmlText(text()) << "</data>\n";
}

std::string HTMLProperty<long>::text() const {
  // The global locale's digit grouping, as the page shows numbers.
  std::ostringstream out;
  out << value_i;
  return out.str();
}

bool HTMLProperty<long>::set(long value) {
  if (value == value_i) return false;
  value_i = value;
  setChanged();
  return true;
}

std::string HTMLPropertyHide::text() const {
  return std::string("{\"hidden\": ") + (hidden_i ? "\"hidden\"" : "\"\"") + "}";
}

bool HTMLPropertyHide::set(bool hidden) {
  if (hidden == hidden_i) return false;
  hidden_i = hidden;
  setChanged();
  return true;
}

std::string HTMLPropertyAttribute::text() const {
  return "{" + jsonQuote(attributeName_i) + ": " + jsonQuote(attributeValue_i) + "}";
}

}  // namespace norvex
