/*
 * Builds the page footer: load() reads footer.html with the device's serial filled in, and write()
 * sends that markup, followed by the children, as a replacement for the footer's element. load()
 * has to come before write(), so makeLoadedFooter() calls it before handing the footer out.
 */
#include "HTMLFooter.hpp"

#include "Device.hpp"
#include "HTMLTag.hpp"
#include "PageBuilder.hpp"
#include "SessionContext.hpp"

namespace norvex {
namespace detail {

void HTMLFooter::load() {
  markup_i = loadPageDescription(*this, "footer.html", {{"device", context_i->device_i.deviceSerial()}}, id_i);
}

void HTMLFooter::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  HTMLData replace(chunk, id_i, "replace", true);
  HTMLDiv division(chunk, id_i);
  division.write();
  chunk << markup_i;
  writeChildren(chunk, builder);
}

}  // namespace detail

std::shared_ptr<HTMLObjectBase> makeLoadedFooter(const std::string& parentId, SessionContext* context) {
  const auto footer = std::make_shared<detail::HTMLFooter>("footer", "footer", parentId, context);
  footer->load();
  return footer;
}

}  // namespace norvex
