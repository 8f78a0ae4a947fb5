#pragma once
// Writes one element into a stream: the start tag at construction, attributes
// while it is open, id, classes and ">" at write(), the end tag when it goes.
// What the owner writes in between is the content. Attribute values and the
// id and class names are escaped; an inactive writer writes nothing at all.

#include <boost/format.hpp>

#include <list>
#include <ostream>
#include <string>

namespace norvex {

class HTMLTag {
public:
  HTMLTag(const std::string& tagName, std::ostream& stream, bool active = true);
  virtual ~HTMLTag();
  HTMLTag(const HTMLTag&) = delete;
  HTMLTag& operator=(const HTMLTag&) = delete;

  virtual HTMLTag& addClass(const std::string& name);
  virtual HTMLTag& writeAttribute(const std::string& name, const std::string& value);
  // boost::io::too_few_args when the format lacks arguments.
  virtual HTMLTag& writeAttribute(const std::string& name, const boost::format& value);
  virtual void write();
  // The attributes childid and type, then write(): a data element's start.
  void writeDataStart(const std::string& childId, const std::string& type);

protected:
  void setId(const std::string& id) { id_i = id; }

private:
  std::string tagName_i;
  std::ostream& stream_i;
  bool active_i;
  bool startWritten_i = false;
  std::string id_i;
  std::list<std::string> classes_i;
};

class HTMLDiv : public HTMLTag {
public:
  HTMLDiv(std::ostream& stream, const std::string& id, bool active = true);
  HTMLDiv(std::ostream& stream, const boost::format& id, bool active = true);
};

class HTMLUl : public HTMLTag {
public:
  HTMLUl(std::ostream& stream, const std::string& id, bool active = true);
};

class HTMLLi : public HTMLTag {
public:
  HTMLLi(std::ostream& stream, const std::string& id, bool active = true);
};

}  // namespace norvex
