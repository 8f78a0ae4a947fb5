#pragma once
// The page's footer: "footer.html" prepared once for the session's device;
// its static markup is written as it is, the page objects it describes are
// the footer's children and write themselves.

#include "HTMLObjectBase.hpp"

#include <memory>
#include <string>

namespace norvex {
namespace detail {

class HTMLFooter : public HTMLObjectBase {
public:
  HTMLFooter(const std::string& id, const std::string& typeName, const std::string& parentId, SessionContext* context)
      : HTMLObjectBase(id, typeName, parentId, context) {}

  // Reads the description, creates its objects below the footer and keeps
  // the markup; the XML reader's error for a missing or broken file, with
  // nothing created and the markup left empty.
  void load();

  // No path change rewrites the footer itself.
  void onPathChanged(const std::string&) override {}
  void init() override {}
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;

  const std::string& markup() const { return markup_i; }

private:
  std::string markup_i;
};

}  // namespace detail

// The footer a session start installs below the root `parentId`, loaded;
// the XML reader's error for a missing or broken description.
std::shared_ptr<HTMLObjectBase> makeLoadedFooter(const std::string& parentId, SessionContext* context);

}  // namespace norvex
