#pragma once
// The side bar of the browser page: ready-made markup from "sidebar.html",
// which the page root owns and writes; the side bar only wraps it.

#include "HTMLObjectBase.hpp"

#include <string>

namespace norvex {
namespace detail {

class HTMLSideBar : public HTMLObjectBase {
public:
  HTMLSideBar(const std::string& id, const std::string& valueFormat, SessionContext* context)
      : HTMLObjectBase(id, valueFormat, "", context) {}

  void onPathChanged(const std::string&) override {}
  std::int64_t minWidth() const override { return 0; }
  std::int64_t minHeight() const override { return 0; }
  // Its markup in a replacement of its own, unless one is open already; the
  // children are not written here.
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;

  // Reads "sidebar.html", creates its objects below the side bar and keeps
  // the markup; the XML reader's error for a missing or broken file, and
  // the markup is kept as it was.
  void loadPage();
  const std::string& content() const { return content_i; }

private:
  std::string content_i;
};

}  // namespace detail
}  // namespace norvex
