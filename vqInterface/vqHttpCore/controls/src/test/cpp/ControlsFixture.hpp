#pragma once
// What the widget tests share: signal property rules that name every node
// by its last path element (the demodulator samples with the signals x and
// y, each with an index), rules from XML text, and the data elements of a
// reply.

#include "ConfigRule.hpp"
#include "PageFixture.hpp"
#include "ResponseChunk.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace norvex {
namespace test {

inline const char* const kTreeSignalProps = R"xml(<signalProps>
  <nodeRule match="/dev0/demods/([0-9]+)/sample">
    <display>sample</display><treeDisplay>Sample ${p1}</treeDisplay>
    <signalGroup>
      <signalRule name="x"><display>X</display><scopeIndex>${p1*2}</scopeIndex></signalRule>
      <signalRule name="y"><display>Y</display><scopeIndex>${p1*2+1}</scopeIndex></signalRule>
    </signalGroup>
  </nodeRule>
  <nodeRule match=".*/([^/]*)"><display>${p1}</display></nodeRule>
</signalProps>)xml";

// A rule element's text read as a rule.
inline ConfigRule ruleOf(const std::string& xml) {
  std::istringstream in(xml);
  boost::property_tree::ptree tree;
  boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
  return ConfigRule(tree.get_child("rule"));
}

// Everything the builder's chunks hold, in order.
inline std::string replyText(const ResponseBuilder& builder) {
  std::string text;
  for (const auto& chunk : builder.chunks()) text += chunk->str();
  return text;
}

// The content of the first data element of `childId` and `type`; "<none>"
// when there is none.
inline std::string dataOf(const std::string& reply, const std::string& childId, const std::string& type) {
  const std::string start = "<data childid=\"" + childId + "\" type=\"" + type + "\">";
  const std::size_t at = reply.find(start);
  if (at == std::string::npos) return "<none>";
  const std::size_t from = at + start.size();
  return reply.substr(from, reply.find("</data>", from) - from);
}

// A page object made by `make` in a session with the tree signal rules,
// bound to `path` (a /local path, 0 or empty at first; none when empty),
// its parameters bound and a first update run.
template <typename T>
struct Bound {
  Bound(const std::string& path, const std::function<std::shared_ptr<T>(SessionContext*)>& make)
      : s(1, VQ_API_VERSION_5, kTreeSignalProps), object(make(&s.context)) {
    if (!path.empty()) object->addPath(path);
    object->activateSubscriptions();
    if (!path.empty() && object->typeName() == "int") s.paths.init(path, std::int64_t(0));
    if (!path.empty() && object->typeName() != "int") s.paths.init(path, std::string());
    object->init();
    s.update();
  }
  // The next write's reply.
  std::string write() {
    ResponseBuilder builder(false);
    object->writeUpdate(builder.createResponseChunk(), builder);
    return replyText(builder);
  }
  void set(const std::string& path, const std::string& value) {
    s.paths.set(path, value);
    s.update();
  }

  PageSession s;
  std::shared_ptr<T> object;
};

}  // namespace test
}  // namespace norvex
