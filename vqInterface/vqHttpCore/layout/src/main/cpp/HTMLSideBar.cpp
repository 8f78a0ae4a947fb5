/*
 * Loads the description of "sidebar.html" into content_i, which write then sends as the
 * replacement for the element with the side bar's id.
 */
#include "HTMLSideBar.hpp"

#include "HTMLTag.hpp"
#include "PageBuilder.hpp"

namespace norvex {
namespace detail {

void HTMLSideBar::write(ResponseChunk& chunk, ResponseBuilder&) {
  HTMLData replace(chunk, id_i, "replace", true);
  HTMLDiv division(chunk, id_i);
  division.write();
  chunk << content_i;
}

void HTMLSideBar::loadPage() { content_i = loadPageDescription(*this, "sidebar.html", {}, id_i); }

}  // namespace detail
}  // namespace norvex
