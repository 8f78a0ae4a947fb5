#pragma once
// A division of the page whose element the page description already holds:
// it writes no markup, only the values of its paths, after the markup that
// contains its element.

#include "HTMLObjectBase.hpp"

namespace norvex {
namespace impl {

class HTMLObjectDiv : public HTMLObjectBase {
public:
  HTMLObjectDiv(const std::string& id, const std::string& valueFormat, const std::string& eventHandler,
                SessionContext* context)
      : HTMLObjectBase(id, valueFormat, eventHandler, context) {}

  // Only the values are written again, not the subtree.
  void onPathChanged(const std::string&) override { markChanged(); }
  // VQAPIException "Path '<path>' does not exist." for a path without handler.
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
};

}  // namespace impl
}  // namespace norvex
