// The plot buttons: what each kind draws (read back with xmllint), the menu
// geometry by axis, the icons by theme and value, the drag-out descriptor,
// the data element of a button written alone, and hostile ids and paths.

#include "detail/SVGButtons.hpp"

#include "PageFixture.hpp"
#include "XmlLint.hpp"

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace norvex {
namespace test {
namespace {

using detail::SVGButtonBase;
using detail::SVGDummyButton;
using detail::SVGMutiStateButton;
using detail::SVGPushButton;
using detail::SVGPushButtonJS;

// Draws each button kind into a string stream and compares the text, either as raw bytes or
// through XPath queries run on the fragment wrapped in an SVG document. A button gets its
// parameters from the path table of the session it was built with, so a test sets the paths first
// and then draws. Buttons written alone go through a response builder instead, which shows whether
// a button adds a data chunk of its own. The last test ties the drawn text to a stored browser
// page, so a change in the output has to be made in that page too.
const std::string kRevision = "/local/webserver/revision";

// The revision set here comes back at the end of the icon links, as ?r42. Drawing a push button
// without this path throws, which is why most tests start from this session and not from a bare
// PageSession.
struct ButtonSession : PageSession {
  ButtonSession() {
    paths.addHandler(kRevision, "string");
    paths.set(kRevision, std::string("r42"));
  }
  void setInt(const std::string& path, std::int64_t value) {
    paths.addHandler(path, "int");
    paths.set(path, value);
  }
};

// Returns exactly what draw() wrote, with x and y ending up in the translate of the outer group.
std::string drawn(SVGButtonBase& button, std::int64_t x = 0, std::int64_t y = 0) {
  std::ostringstream out;
  button.draw(out, x, y);
  return out.str();
}

// The index counts from 1 over the whole fragment in document order, because the parentheses
// collect the matching elements before one is picked. The string() of an empty selection is "", so
// an expected "" also covers a missing attribute or element. The attribute text is pasted after
// the @, which lets callers pass *[local-name()='href'] to reach a namespaced attribute such as
// xlink:href.
std::string attributeOf(const std::string& fragment, const std::string& element, const std::string& attribute,
                        int index = 1) {
  return xpath(svgDocument(fragment),
               "string((//*[local-name()='" + element + "'])[" + std::to_string(index) + "]/@" + attribute + ")");
}

TEST(SVGButtons, PushButtonsDrawTheirHitAreaAndIcon) {
  ButtonSession s;
  SVGPushButton push("p1xb0", "int", "p1", &s.context, 31, "zoomin", "/local/p1/zoominx");
  // The element writer escapes the apostrophes for the attribute.
  const std::string handler = "vq.plot.navBtn.push.handle(evt, &apos;p1xb0&apos;, &apos;/local/p1/zoominx&apos;)";
  // Compared byte for byte, so attribute order, blanks and line ends count as well. The size 31
  // appears four times, for the hit area and for the icon, and the same handler serves click,
  // touch start and touch end.
  EXPECT_EQ(drawn(push, 104, 268),
            "<g transform=\"translate(104,268)\">\n<title>Zoom in</title>"
            "<rect x=\"0\" y=\"0\" width=\"31\" height=\"31\" class=\"navbtn\" onclick=\"" +
                handler + "\" ontouchstart=\"" + handler + "\" ontouchend=\"" + handler +
                "\" tabindex=\"0\" role=\"button\" aria-label=\"Zoom in\" />\n"
                "<image class=\"navbtn-image\" x=\"0\" y=\"0\" width=\"31px\" height=\"31px\""
                " xlink:href=\"icons/plot/btn_plt_light_zoomin_out.svg?r42\" />"
                "</g>\n");
  // The button is not built again: the theme is looked up on each draw, so the next drawing
  // already links the dark icon.
  s.display.theme = 1;
  EXPECT_EQ(attributeOf(drawn(push), "image", "*[local-name()='href']"), "icons/plot/btn_plt_dark_zoomin_out.svg?r42");

  // A dummy draws nothing but still reports its size.
  SVGDummyButton dummy("p1xd0", "int", "p1", &s.context, 31);
  EXPECT_EQ(drawn(dummy), "");
  EXPECT_EQ(dummy.size(), 31);
}

TEST(SVGButtons, ScriptButtonsOfferTheirFileForDraggingOut) {
  ButtonSession s;
  struct Case {
    const char* name;
    const char* groupClass;
    const char* descriptor;  // empty: no drag-out element
  };
  const Case cases[] = {
      {"savefigure", "savebtn-cont",
       "image/svg+xml:plot_meas_p1_vqTimestamp_.svg:_vqBaseURL_/download?action=savefigure&id=p1"
       "&vqSessionId=_vqSessionId_"},
      {"savedata", "savebtn-cont",
       "application/txt:plot_meas_p1_vqTimestamp_.txt:_vqBaseURL_/download?action=savedata&id=p1"
       "&vqSessionId=_vqSessionId_"},
      {"help", "", ""},
  };
  for (const Case& c : cases) {
    SVGPushButtonJS button(std::string("p1xb6"), "int", "p1", &s.context, 31, c.name);
    const std::string out = drawn(button, 3, 4);
    SCOPED_TRACE(out);
    // The attribute checks below parse the same text, so a malformed fragment stops the test here
    // with xmllint's own message.
    ASSERT_EQ(xmllint(svgDocument(out)).status, 0) << xmllint(svgDocument(out)).output;
    EXPECT_EQ(attributeOf(out, "g", "class"), c.groupClass);
    // The script gets the plot id p1 and the button's name, not the button id p1xb6.
    EXPECT_EQ(attributeOf(out, "rect", "onclick"),
              std::string("vq.plot.navBtn.pushjs.handle(evt, 'p1', '") + c.name + "')");
    // The descriptor reads as media type, file name and address, separated by colons. The _vq..._
    // placeholders are still in it as drawn. XPath has already unescaped the value, so its
    // ampersands are plain here.
    EXPECT_EQ(attributeOf(out, "img", "data-downloadurl"), c.descriptor);
    if (*c.descriptor) {
      // This handler passes event, the name HTML handlers use, while the one on the SVG rect
      // passes evt.
      EXPECT_EQ(attributeOf(out, "img", "ontouchend"),
                std::string("vq.plot.navBtn.pushjs.handle(event, 'p1', '") + c.name + "')");
      EXPECT_EQ(attributeOf(out, "foreignObject", "width"), "32");
      // Looks at the raw text, where the ampersands of the address must stand as character
      // references.
      EXPECT_NE(out.find("&#38;id=p1&#38;vqSessionId=_vqSessionId_"), std::string::npos);
    }
  }
}

TEST(SVGButtons, MultiStateMenusOpenByAxis) {
  ButtonSession s;
  const std::string path = "/local/p1/mappingx";
  // The icon number is the value plus one, so 2 gives the icons ending in 3. That holds even where
  // 2 is not among the offered states, as in the cases with {0, 1}, {0} and no states at all.
  s.setInt(path, 2);
  struct Case {
    const char* axis;
    const char* name;
    std::vector<std::int32_t> states;
    const char* arrow;      // empty: no arrow and no menu
    const char* menuShift;  // translate of the menu group
    const char* secondX;    // position of the second entry
    const char* secondY;
    const char* icon;  // the toggle's icon
  };
  // Menu steps are 33 pixels, the button size 31 plus 2. The x menu goes up, the y menu to the
  // right and the z menu down. The second entry lies one more step along the same direction inside
  // the already shifted menu group. Only cursormode has the axis letter in its icon name.
  const Case cases[] = {
      {"x",
       "mapping",
       {0, 1, 2},
       "translate(25,4),rotate(-90 0 3)",
       "translate(0,-33)",
       "0",
       "-33",
       "icons/plot/btn_plt_light_multi_mapping3_out.svg?r42"},
      {"y",
       "mapping",
       {0, 1, 2},
       "translate(25,4),rotate(0 0 3)",
       "translate(33,0)",
       "33",
       "0",
       "icons/plot/btn_plt_light_multi_mapping3_out.svg?r42"},
      {"z",
       "cursormode",
       {0, 1},
       "translate(25,4),rotate(-90 0 3)",
       "translate(0,33)",
       "0",
       "33",
       "icons/plot/btn_plt_light_multi_cursormodez3_out.svg?r42"},
      {"x", "cursormode", {0}, "", "", "", "", "icons/plot/btn_plt_light_multi_cursormodex3_out.svg?r42"},
      {"y", "scaling", {}, "", "", "", "", "icons/plot/btn_plt_light_multi_scaling3_out.svg?r42"},
  };
  for (const Case& c : cases) {
    SVGMutiStateButton button("p1xb3", "int", "p1", &s.context, 31, c.states, c.name, c.axis, path);
    const std::string out = drawn(button, 10, 20);
    SCOPED_TRACE(out);
    ASSERT_EQ(xmllint(svgDocument(out)).status, 0) << xmllint(svgDocument(out)).output;
    EXPECT_EQ(attributeOf(out, "image", "*[local-name()='href']"), c.icon);
    // The toggle also carries its icon link as a pattern, with $sel$ in the place of the state
    // number.
    EXPECT_NE(attributeOf(out, "image", "*[local-name()='image']").find("$sel$_out.svg?r42"), std::string::npos);
    // A menu needs at least two states. With one or none the toggle is marked readonly and has no
    // click handler.
    const bool menu = *c.arrow != 0;
    EXPECT_EQ(attributeOf(out, "rect", "readonly"), menu ? "" : "readonly");
    EXPECT_EQ(attributeOf(out, "rect", "onclick"), menu ? "vq.plot.navBtn.multi.handle(evt)" : "");
    EXPECT_EQ(attributeOf(out, "path", "transform"), c.arrow);
    // The first group is the button's own, moved to 10,20; the second one is the menu.
    EXPECT_EQ(attributeOf(out, "g", "transform", 2), c.menuShift);
    // The checks below read states[1] and the third rect, which exist only with a menu.
    if (!menu) continue;
    // One rect for the toggle and one for each entry, so rect 3 and image 3 belong to the second
    // entry.
    EXPECT_EQ(xpath(svgDocument(out), "count(//*[local-name()='rect'])"), std::to_string(c.states.size() + 1));
    EXPECT_EQ(attributeOf(out, "rect", "x", 3), c.secondX);
    EXPECT_EQ(attributeOf(out, "rect", "y", 3), c.secondY);
    EXPECT_EQ(
        attributeOf(out, "rect", "onclick", 3),
        "vq.plot.navBtn.multi.onMenuClick(evt, 'p1xb3', '/local/p1/mappingx', " + std::to_string(c.states[1]) + ")");
    EXPECT_NE(attributeOf(out, "image", "*[local-name()='href']", 3).find("2_out.svg"), std::string::npos)
        << "the second entry shows the second icon";
  }
}

TEST(SVGButtons, WrittenAloneAButtonSendsItsValue) {
  ButtonSession s;
  s.setInt("/local/p1/scalingx", 1);
  SVGMutiStateButton button("p1xb4", "int", "p1", &s.context, 31, {0, 1, 2}, "scaling", "x", "/local/p1/scalingx");
  ResponseBuilder builder(false);
  ResponseChunk& chunk = builder.createResponseChunk();
  button.write(chunk, builder);
  // The value goes into a second chunk made by write(), while the chunk passed in stays empty, as
  // the last line of the test confirms.
  ASSERT_EQ(builder.chunks().size(), 2u);
  EXPECT_EQ(builder.chunks()[1]->str(), "<data childid=\"p1xb4\" type=\"int\">1</data>\n");

  // Inside an open data element (its plot's) it writes nothing; nor does a
  // button without a path.
  chunk.dataAcquire();
  button.write(chunk, builder);
  // Closing the data element again makes sure that the next button is silent for lack of a path
  // and not because of the open element.
  chunk.dataRelease();
  SVGPushButtonJS save("p1xb6", "int", "p1", &s.context, 31, "savedata");
  save.write(chunk, builder);
  EXPECT_EQ(builder.chunks().size(), 2u);
  EXPECT_EQ(chunk.str(), "");
}

TEST(SVGButtons, MissingParametersFailBeforeAnythingIsWritten) {
  PageSession s;  // no revision parameter
  SVGPushButton push("p1xb0", "int", "p1", &s.context, 31, "zoomin", "/local/p1/zoominx");
  std::ostringstream out;
  try {
    push.draw(out, 0, 0);
    // Records the failure without leaving the test, so the check on the stream still runs.
    ADD_FAILURE() << "drawn without a revision";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Path '/local/webserver/revision' does not exist."), std::string::npos);
  }
  // The revision must be looked up before the first byte goes out, otherwise a failed draw would
  // leave half a button in the page.
  EXPECT_EQ(out.str(), "");
}

// Ids and paths come from page descriptions and settings: whatever they
// hold stays text inside the script string, the element and attribute count
// stays that of a plain id, and the script receives the text unchanged.
TEST(SVGButtons, HostileIdsAndPathsStayText) {
  ButtonSession s;
  const std::string hostile[] = {"a<b", "a&b", "a\"b", "a'b", "</svg>", "');x('", "a\\'b", "\"/><script>x()</script>"};
  // Gives elements/attributes as one string. Markup that broke out of an id would raise one of the
  // two numbers above those of the plain button.
  const auto counts = [](const std::string& out) {
    return xpath(svgDocument(out), "count(//*)") + "/" + xpath(svgDocument(out), "count(//@*)");
  };
  s.setInt("/local/p1/m", 0);
  SVGPushButton plainPush("p1", "int", "p1", &s.context, 31, "zoomin", "/local/p1/m");
  SVGPushButtonJS plainSave("p1", "int", "p1", &s.context, 31, "savefigure");
  SVGMutiStateButton plainMulti("p1", "int", "p1", &s.context, 31, {0, 1}, "mapping", "x", "/local/p1/m");
  for (const std::string& text : hostile) {
    SCOPED_TRACE(text);
    SVGPushButton push(text, "int", text, &s.context, 31, "zoomin", "/local/p1/m");
    SVGPushButtonJS save(text + "b", "int", text, &s.context, 31, "savefigure");
    SVGMutiStateButton multi(text + "c", "int", text, &s.context, 31, {0, 1}, "mapping", "x", "/local/p1/m");
    EXPECT_EQ(counts(drawn(push)), counts(drawn(plainPush)));
    EXPECT_EQ(counts(drawn(save)), counts(drawn(plainSave)));
    EXPECT_EQ(counts(drawn(multi)), counts(drawn(plainMulti)));
    // The id must come back whole after one unescaping, so dropping the special characters would
    // fail too.
    EXPECT_EQ(attributeOf(drawn(multi), "rect", "id"), text + "c");
    // The script argument, unescaped once as an attribute, is a script
    // string whose escapes give the text back.
    const std::string call = attributeOf(drawn(push), "rect", "onclick");
    // Each sample holds at least one of the characters < & " ', and these must still be in escaped
    // form after the attribute has been unescaped.
    EXPECT_EQ(call.find(text), std::string::npos) << call;
    // Two arguments have two quotes each. For a'b, writing \' would give a fifth apostrophe, so
    // the escape has to do without that character.
    EXPECT_EQ(std::count(call.begin(), call.end(), '\''), 4) << "two string arguments and nothing else: " << call;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex

namespace norvex {
namespace test {
namespace {

// The browser check's page holds the buttons as they draw themselves here,
// so that the script is played against what the session really writes.
TEST(SVGButtons, BrowserCheckPageHoldsTheseButtons) {
  std::ifstream file(VQ_PLOT_PAGE);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that cannot be opened also reads as empty, so the message names the path.
  ASSERT_FALSE(page.empty()) << VQ_PLOT_PAGE;
  ButtonSession s;
  // The stored page links its icons with ?r1, so the r42 of the session is replaced before
  // anything is drawn.
  s.paths.set(kRevision, std::string("r1"));
  s.setInt("/local/p1/mappingx", 0);
  SVGPushButton zoomIn("p1xb0", "int", "p1", &s.context, 31, "zoomin", "/local/p1/zoominx");
  SVGPushButton hostile("a'b", "int", "p1", &s.context, 31, "zoomout", "/local/p1/x&y;z</svg>");
  SVGMutiStateButton mapping("p1xb3", "int", "p1", &s.context, 31, {0, 1, 2}, "mapping", "x", "/local/p1/mappingx");
  SVGPushButtonJS save("p1xb6", "int", "p1", &s.context, 31, "savefigure");
  // Positions are part of the searched text. The buttons stand 35 pixels apart from x 104, so the
  // slots 0, 1, 3 and 6 give 104, 139, 209 and 314.
  EXPECT_NE(page.find(drawn(zoomIn, 104, 268)), std::string::npos) << drawn(zoomIn, 104, 268);
  EXPECT_NE(page.find(drawn(hostile, 139, 268)), std::string::npos) << drawn(hostile, 139, 268);
  EXPECT_NE(page.find(drawn(mapping, 209, 268)), std::string::npos) << drawn(mapping, 209, 268);
  EXPECT_NE(page.find(drawn(save, 314, 268)), std::string::npos) << drawn(save, 314, 268);
}

}  // namespace
}  // namespace test
}  // namespace norvex
