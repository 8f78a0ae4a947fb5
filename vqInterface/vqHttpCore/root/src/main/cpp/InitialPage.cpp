/*
 * Remembers what one build of the initial page produced and, after a rebuild, queues the bound
 * paths that differ for the browser. A rebuild calls takePaths, then keep, then rebind with the
 * taken map: keep refills the paths, so the old ones must be out before it. The queue waits until
 * writeBindings puts it into a response and empties it.
 */
#include "InitialPage.hpp"

#include "HTMLProperty.hpp"
#include "ResponseChunk.hpp"

#include <boost/algorithm/string/erase.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

namespace norvex {
namespace detail {

namespace pt = boost::property_tree;

namespace {

// The bound paths of the page's elements by id.
void collectPaths(const pt::ptree& tree, std::map<std::string, std::string>& paths) {
  for (const auto& [name, child] : tree) {
    if (name == "<xmlattr>") continue;
    const auto id = child.get_optional<std::string>("<xmlattr>.id");
    const auto bound = child.get_optional<std::string>("<xmlattr>.data-vqpath");
    // An element needs both attributes to be listed; where an id repeats, the path read last wins.
    if (id && bound) paths[*id] = *bound;
    collectPaths(child, paths);
  }
}

}  // namespace

InitialPage::InitialPage() = default;
InitialPage::~InitialPage() = default;

void InitialPage::keep(const pt::ptree& page, const HTMLObjectBase::Children& before,
                       const HTMLObjectBase::Children& after) {
  objects_i.clear();
  for (const auto& child : after) {
    if (before.count(child) == 0) objects_i.push_back(child);
  }
  paths_i.clear();
  collectPaths(page, paths_i);
  std::ostringstream text;
  pt::write_xml(text, page, pt::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
  std::string result = text.str();
  boost::algorithm::erase_all(result, "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  text_i = result;
}

std::map<std::string, std::string> InitialPage::takePaths() { return std::move(paths_i); }

void InitialPage::rebind(const std::map<std::string, std::string>& previous) {
  for (const auto& [id, paths] : paths_i) {
    const auto old = previous.find(id);
    // With x at /a/0 before and /a/1 now, x is queued, as is an id the old page lacked. An id only
    // the old page had gets nothing.
    if (old != previous.end() && old->second == paths) continue;
    pendingBindings_i.push_back(std::make_unique<HTMLPropertyAttribute>(id, "attribute", "data-vqpath", paths));
  }
}

void InitialPage::writeBindings(ResponseBuilder& builder) {
  if (pendingBindings_i.empty()) return;
  ResponseChunk& out = builder.createResponseChunk();
  for (const auto& binding : pendingBindings_i) binding->writeIfChanged(out);
  pendingBindings_i.clear();
}

}  // namespace detail
}  // namespace norvex
