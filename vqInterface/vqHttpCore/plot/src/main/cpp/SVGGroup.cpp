/*
 * Streams SVG elements piece by piece: the constructor opens the start tag, attributes go straight
 * to the output, write() ends the tag and close() adds the end tag. Nothing is buffered, so
 * attributes have to be added before write(). The destructor supplies whichever steps are still
 * missing.
 */
#include "SVGGroup.hpp"

#include "Escape.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <sstream>

namespace norvex {

SVGElementBase::SVGElementBase(const std::string& name, bool empty, std::ostream& out)
    : name_i(name), empty_i(empty), out_i(out) {
  out_i << "<" << name_i;
}

SVGElementBase::~SVGElementBase() {
  if (open_i && !startWritten_i) write();
  close();
}

SVGElementBase& SVGElementBase::addAttribute(const std::string& name, const std::string& value) {
  // After write() an attribute is dropped silently, since it would land in the element's content.
  if (open_i && !startWritten_i) out_i << " " << name << "=\"" << escapeXml(value) << "\"";
  return *this;
}

SVGElementBase& SVGElementBase::addTranslate(std::int64_t x, std::int64_t y) {
  if (open_i && !startWritten_i) out_i << " transform=\"translate(" << x << "," << y << ")\"";
  return *this;
}

void SVGElementBase::write() {
  if (!open_i) return;
  assert(!startWritten_i && "the start tag is ended once");
  // An empty element ends as "<rect ... />" and counts as closed, so a later close() writes
  // nothing.
  if (empty_i) {
    out_i << " /";
    open_i = false;
  }
  out_i << ">\n";
  startWritten_i = true;
}

void SVGElementBase::close() {
  if (!open_i) return;
  assert(startWritten_i && "an element is closed after its start tag");
  out_i << "</" << name_i << ">\n";
  open_i = false;
}

namespace {

std::string number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

}  // namespace

// The corners may come in any order: (10,5) and (4,9) give x 4, y 5, width 6, height 4.
SVGRect::SVGRect(std::ostream& out, double x1, double y1, double x2, double y2) : SVGElementBase("rect", true, out) {
  addAttribute("x", number(std::min(x1, x2)));
  addAttribute("y", number(std::min(y1, y2)));
  addAttribute("width", number(std::fabs(x2 - x1)));
  addAttribute("height", number(std::fabs(y2 - y1)));
}

SVGLine::SVGLine(std::ostream& out, double x1, double y1, double x2, double y2) : SVGElementBase("line", true, out) {
  addAttribute("x1", number(x1));
  addAttribute("y1", number(y1));
  addAttribute("x2", number(x2));
  addAttribute("y2", number(y2));
}

}  // namespace norvex
