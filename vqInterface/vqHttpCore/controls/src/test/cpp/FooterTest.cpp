// The page footer: "footer.html" prepared once, its static markup written as
// it stands inside the footer's division, its page objects writing
// themselves; a change of their paths never rewrites the footer itself.

#include "ControlsFixture.hpp"
#include "HTMLFooter.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace norvex {
namespace test {
namespace {

using detail::HTMLFooter;

struct FooterPage {
  explicit FooterPage(const std::string& description) {
    s.readRules("<config><rule data-vqconfig=\"localstring\" format=\"string\"/></config>");
    std::ofstream(s.folder + "/footer.html") << description;
    footer->load();
    footer->init();
    footer->activateSubscriptions();
  }
  // The footer's write at the next poll, on its own or inside an element
  // its parent writes in full.
  std::string write(bool insideParent = false) {
    ResponseBuilder builder(false);
    ResponseChunk& chunk = builder.createResponseChunk();
    if (insideParent) chunk.dataAcquire();
    footer->writeUpdate(chunk, builder);
    if (insideParent) chunk.dataRelease();
    return replyText(builder);
  }

  PageSession s;
  std::shared_ptr<HTMLFooter> footer = std::make_shared<HTMLFooter>("footer", "footer", "mainframe", &s.context);
};

TEST(Footer, StaticMarkupIsWrittenAsItStands) {
  FooterPage page("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<div class=\"foot\"><b>Lock-in</b><i>ready</i></div>");
  EXPECT_TRUE(page.footer->children().empty());
  const std::string& markup = page.footer->markup();
  // The declaration goes; what the writer puts behind it stays.
  EXPECT_EQ(markup, "\n<div class=\"foot\"><b>Lock-in</b><i>ready</i></div>");

  // Written on its own: the whole footer replaces the page's, as XHTML.
  const std::string alone = page.write();
  EXPECT_EQ(alone,
            "<data childid=\"footer\" type=\"replace\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
            "<div id=\"footer\">" +
                markup + "</div>\n</html>\n</data>\n");
  EXPECT_EQ(page.write(), "") << "nothing changed, nothing sent";

  // Inside its parent's element: the division alone.
  page.footer->invalidate();
  const std::string inside = page.write(true);
  EXPECT_NE(inside.find("<div id=\"footer\">" + markup + "</div>\n"), std::string::npos) << inside;
  EXPECT_EQ(inside.find("<data childid=\"footer\""), std::string::npos) << inside;
}

TEST(Footer, ItsObjectsUpdateThemselves) {
  FooterPage page(
      "<div class=\"foot\">$device$<input id=\"fmsg\" type=\"text\" data-vqpath=\"/local/footertext\" "
      "data-vqconfig=\"localstring\"/></div>");
  page.s.paths.init("/local/footertext", std::string("first"));
  ASSERT_EQ(page.footer->children().size(), 1u);
  ASSERT_TRUE(page.s.ids.has("fmsg"));
  const std::string first = page.write();
  EXPECT_NE(first.find("<data childid=\"footer\" type=\"replace\">"), std::string::npos) << first;
  EXPECT_EQ(first.find("$device$"), std::string::npos) << "the device macro is replaced";

  page.s.paths.set("/local/footertext", std::string("second"));
  page.s.update();
  const std::string later = page.write();
  EXPECT_EQ(later.find("type=\"replace\""), std::string::npos) << "the footer itself is not rewritten: " << later;
  EXPECT_NE(later.find("<data childid=\"fmsg\" type=\"string\" >second</data>"), std::string::npos) << later;
}

// A missing or broken description fails the footer's load by the reader's
// error, with nothing made.
TEST(Footer, ABrokenDescriptionFailsItsLoad) {
  for (const char* description : {"", "<div><span></div>"}) {
    SCOPED_TRACE(description);
    PageSession s;
    s.readRules("<config><rule data-vqconfig=\"localstring\" format=\"string\"/></config>");
    if (*description != '\0') std::ofstream(s.folder + "/footer.html") << description;
    HTMLFooter footer("footer", "footer", "mainframe", &s.context);
    EXPECT_ANY_THROW(footer.load());
    EXPECT_TRUE(footer.children().empty());
    EXPECT_EQ(footer.markup(), "");
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
