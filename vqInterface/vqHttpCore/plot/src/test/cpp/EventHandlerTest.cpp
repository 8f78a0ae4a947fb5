// The event attribute blocks of plot elements: which attributes each bit
// writes and in what order, the owner and drag lists, and ids that try to
// leave their attribute.

#include "EventHandler.hpp"

#include "XmlLint.hpp"

#include <sstream>

namespace norvex {
namespace test {
namespace {

using impl::EventHandlerClick;
using impl::EventHandlerPan;

std::string block(const impl::EventHandlerBase& handler) {
  std::ostringstream out;
  out << handler;
  return out.str();
}

TEST(EventAttributes, BitsOwnerAndDragList) {
  const std::string call = "\"vq.plot.svgEvent(evt)\"";
  struct Case {
    const char* owner;
    std::uint64_t bits;
    std::vector<std::string> panIds;  // besides the constructor's
    std::string expected;
  };
  const Case cases[] = {
      {"", 0, {}, ""},
      {"", 0x2 | 0x1, {}, " onclick=" + call + " ondblclick=" + call},
      {"", 0x4 | 0x8 | 0x800, {}, ""},
      {"p1", 0x10, {"b", "a"}, " data-eventhandler=\"p1\" data-panhandler=\"a,b\" onmousedown=" + call},
      {"p1",
       0x77F2,
       {"p1c0yhx"},
       " data-eventhandler=\"p1\" data-panhandler=\"!global,p1c0yhx\" ondblclick=" + call + " onmousedown=" + call +
           " onmousemove=" + call + " onmouseup=" + call + " onmouseout=" + call + " ontouchstart=" + call +
           " ontouchmove=" + call + " ontouchend=" + call + " ongesturestart=" + call + " ongesturechange=" + call +
           " ongestureend=" + call},
  };
  for (const Case& c : cases) {
    // The constructor's id, removed again where the case has none.
    EventHandlerPan handler(c.owner, c.bits, "!global");
    if (c.bits != 0x77F2) handler.removePanHandler("!global");
    for (const auto& id : c.panIds) handler.addPanHandler(id);
    EXPECT_EQ(block(handler), c.expected) << c.bits;
  }
}

TEST(EventAttributes, ClickCallsCarryThreeArguments) {
  EventHandlerClick click("onMarker", 0x1, "p1m0", "/local/p1/x", "p1m0", true);
  EXPECT_EQ(click.handlerText(), "\"onMarker(evt,'/local/p1/x','p1m0','true')\"");
  EXPECT_EQ(block(click), " data-eventhandler=\"p1m0\" onclick=\"onMarker(evt,'/local/p1/x','p1m0','true')\"");
}

// Owner and drag ids come from page descriptions: inside an element they
// stay attribute text, and the element keeps its attribute count.
TEST(EventAttributes, HostileIdsStayInTheirAttributes) {
  if (!haveXmllint()) GTEST_SKIP() << "no xmllint";
  for (const std::string id : {"a\"b", "x\" onload=\"y()", "</svg>", "');x('", "a&b<c"}) {
    EventHandlerPan pan(id, 0x77F2, "!global");
    pan.addPanHandler(id);
    EventHandlerClick click("f", 0x1, id, id, id, false);
    const std::string rect = "<rect" + block(pan) + " />\n<rect" + block(click) + " />\n";
    const std::string document = svgDocument(rect);
    ASSERT_EQ(xmllint(document).status, 0) << document;
    EXPECT_EQ(xpath(document, "count(//@*)"), "15") << document;
    EXPECT_EQ(xpath(document, "string(//*[local-name()='rect'][1]/@data-eventhandler)"), id);
    EXPECT_EQ(xpath(document, "string(//*[local-name()='rect'][1]/@data-panhandler)"), "!global," + id);
    const std::string onclick = xpath(document, "string(//*[local-name()='rect'][2]/@onclick)");
    EXPECT_EQ(std::count(onclick.begin(), onclick.end(), '\''), 6) << onclick;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
