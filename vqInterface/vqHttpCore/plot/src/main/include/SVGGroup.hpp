#pragma once
// Streams one SVG element: "<" and the tag at construction, attributes while
// the start tag is open, write() ends the start tag, the end tag comes when
// the element goes out of scope. Elements nest by scope, so the end tags come
// out in order without bookkeeping. Attribute values are escaped: callers
// hand in plain text (ids, class names, numbers), never markup.

#include <cstdint>
#include <ostream>
#include <string>

namespace norvex {

class SVGElementBase {
public:
  SVGElementBase(const std::string& name, bool empty, std::ostream& out);
  // Ends a start tag an exception left open before it closes, so that the
  // fragment stays well formed.
  virtual ~SVGElementBase();
  SVGElementBase(const SVGElementBase&) = delete;
  SVGElementBase& operator=(const SVGElementBase&) = delete;

  // Only while the start tag is open; nothing afterwards.
  SVGElementBase& addAttribute(const std::string& name, const std::string& value);
  SVGElementBase& addTranslate(std::int64_t x, std::int64_t y);
  // Ends the start tag: " />" for an empty element, ">" otherwise.
  void write();
  // The end tag of an element with content.
  void close();

  std::ostream& out() { return out_i; }
  bool isOpen() const { return open_i; }

protected:
  std::string name_i;
  bool empty_i;
  std::ostream& out_i;
  bool open_i = true;
  bool startWritten_i = false;
};

class SVGGroup : public SVGElementBase {
public:
  explicit SVGGroup(std::ostream& out) : SVGElementBase("g", false, out) {}
};

// A rectangle between two opposite corners; numbers in the stream's default
// format (31, 0.5, 1e+06).
class SVGRect : public SVGElementBase {
public:
  SVGRect(std::ostream& out, double x1, double y1, double x2, double y2);
};

// A line from (x1, y1) to (x2, y2), numbers as SVGRect writes them.
class SVGLine : public SVGElementBase {
public:
  SVGLine(std::ostream& out, double x1, double y1, double x2, double y2);
};

}  // namespace norvex
