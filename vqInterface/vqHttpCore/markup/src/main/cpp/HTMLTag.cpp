/*
 * Writes one markup element over the lifetime of an object. The constructor begins the start tag,
 * writeAttribute() adds to it, write() ends it with the id and classes, and the destructor writes
 * the end tag, so nested objects close in the right order by scope. An active tag needs exactly
 * one write(), after its attributes and before its content. An inactive one writes nothing.
 */
#include "HTMLTag.hpp"

#include "Escape.hpp"

#include <cassert>

namespace norvex {

HTMLTag::HTMLTag(const std::string& tagName, std::ostream& stream, bool active)
    : tagName_i(tagName), stream_i(stream), active_i(active) {
  if (active_i) stream_i << '<' << tagName_i;
}

HTMLTag::~HTMLTag() {
  if (!active_i) return;
  assert(startWritten_i && "element destroyed before its start tag was written");
  stream_i << "</" << tagName_i << ">\n";
}

HTMLTag& HTMLTag::addClass(const std::string& name) {
  // Only collected here and written by write(), so a class added after that call does not appear.
  classes_i.push_back(name);
  return *this;
}

HTMLTag& HTMLTag::writeAttribute(const std::string& name, const std::string& value) {
  if (active_i) stream_i << ' ' << name << "=\"" << escapeXml(value) << '"';
  return *this;
}

HTMLTag& HTMLTag::writeAttribute(const std::string& name, const boost::format& value) {
  // Leaves early so that an inactive tag does not format the value.
  if (!active_i) return *this;
  const std::string text = value.str();
  return writeAttribute(name, text);
}

void HTMLTag::write() {
  if (!active_i) return;
  if (!id_i.empty()) stream_i << " id=\"" << escapeXml(id_i) << '"';
  if (!classes_i.empty()) {
    stream_i << " class=\"";
    bool first = true;
    for (const std::string& name : classes_i) {
      if (!first) stream_i << ' ';
      stream_i << escapeXml(name);
      first = false;
    }
    stream_i << '"';
  }
  stream_i << '>';
  assert(!startWritten_i && "start tag written twice");
  startWritten_i = true;
}

// Ends the start tag, so further attributes have to be written before this call.
void HTMLTag::writeDataStart(const std::string& childId, const std::string& type) {
  writeAttribute("childid", childId);
  writeAttribute("type", type);
  write();
}

HTMLDiv::HTMLDiv(std::ostream& stream, const std::string& id, bool active) : HTMLTag("div", stream, active) {
  setId(id);
}

HTMLDiv::HTMLDiv(std::ostream& stream, const boost::format& id, bool active) : HTMLTag("div", stream, active) {
  setId(id.str());
}

HTMLUl::HTMLUl(std::ostream& stream, const std::string& id, bool active) : HTMLTag("ul", stream, active) { setId(id); }

HTMLLi::HTMLLi(std::ostream& stream, const std::string& id, bool active) : HTMLTag("li", stream, active) { setId(id); }

}  // namespace norvex
