// The side bar: its markup from "sidebar.html" with the objects it names,
// written in a replacement of its own or inside its parent's.

#include "HTMLObjectEdit.hpp"
#include "HTMLSideBar.hpp"
#include "PageFixture.hpp"

#include <boost/filesystem.hpp>

#include <fstream>

namespace norvex {
namespace test {
namespace {

// Returns the first chunk alone, so values that child objects write into chunks of their own do
// not appear in the text.
std::string written(HTMLObjectBase& object, bool insideReplacement) {
  ResponseBuilder builder(false);
  ResponseChunk& chunk = builder.createResponseChunk();
  if (insideReplacement) chunk.dataAcquire();
  object.writeUpdate(chunk, builder);
  return chunk.str();
}

TEST(SideBar, WrapsItsPage) {
  PageSession s;
  auto bar = std::make_shared<detail::HTMLSideBar>("sidebar", "sidebar", &s.context);
  bar->registerId();
  EXPECT_EQ(bar->minWidth(), 0);
  EXPECT_EQ(bar->minHeight(), 0);
  // Before a page is loaded the bar is an empty division, yet already a complete replacement.
  EXPECT_EQ(written(*bar, false),
            "<data childid=\"sidebar\" type=\"replace\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
            "<div id=\"sidebar\"></div>\n</html>\n</data>\n");

  // The stream is a temporary and closes at the end of the statement, so the file is complete when
  // loadPage() reads it.
  std::ofstream(s.folder + "/sidebar.html") << "<div><input id=\"sbx\" data-vqpath=\"/local/sb\"/></div>";
  bar->loadPage();
  // Loading also creates the objects the markup names and registers them under their ids.
  EXPECT_TRUE(std::dynamic_pointer_cast<impl::HTMLObjectEditModule>(s.ids.get("sbx")));
  const std::string page = "\n<div><input id=\"sbx\" data-vqpath=\"/local/sb\" data-vqparent=\"sidebar\"/></div>";
  EXPECT_EQ(bar->content(), page);
  // Asks for the division again, since the write above has already sent it once.
  bar->invalidate();
  EXPECT_EQ(written(*bar, true), "<div id=\"sidebar\">" + page + "</div>\n")
      << "inside its parent's replacement only the division, and no child";

  boost::filesystem::remove(s.folder + "/sidebar.html");
  EXPECT_NE(failureOf([&] { bar->loadPage(); }).find("sidebar.html"), std::string::npos);
  // The failure must come before the old content is given up.
  EXPECT_EQ(bar->content(), page) << "a missing file keeps the markup";
}

}  // namespace
}  // namespace test
}  // namespace norvex
