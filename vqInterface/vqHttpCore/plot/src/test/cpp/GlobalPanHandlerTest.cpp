// The event rectangle over a plot's area: alone in a reply and inside its
// plot's element, with the plot's attribute block, read back by xmllint.

#include "SVGGlobalPanHandler.hpp"

#include "PageFixture.hpp"
#include "SVGLimit.hpp"
#include "XmlLint.hpp"

#include <fstream>
#include <iterator>

namespace norvex {
namespace test {
namespace {

// Handlers built on a Plot get pointers to these members and are written later, so a Plot has to
// stay alive as long as its handler is in use.
struct Plot {
  explicit Plot(const std::string& id) : pan(id, impl::kEventsPan, "!global") {
    // Four different numbers, so a swap shows: 104 and 391 must come back as x and width, 32 and
    // 213 as y and height.
    horizontal.setScreenOffset(104);
    horizontal.setScreenLength(391);
    vertical.setScreenOffset(32);
    vertical.setScreenLength(213);
  }
  impl::EventHandlerPan pan;
  Limit horizontal;
  Limit vertical;
};

const char kCalls[] =
    " ondblclick=\"vq.plot.svgEvent(evt)\" onmousedown=\"vq.plot.svgEvent(evt)\" onmousemove=\"vq.plot.svgEvent(evt)\""
    " onmouseup=\"vq.plot.svgEvent(evt)\" onmouseout=\"vq.plot.svgEvent(evt)\" ontouchstart=\"vq.plot.svgEvent(evt)\""
    " ontouchmove=\"vq.plot.svgEvent(evt)\" ontouchend=\"vq.plot.svgEvent(evt)\" ongesturestart=\"vq.plot.svgEvent(evt)\""
    " ongesturechange=\"vq.plot.svgEvent(evt)\" ongestureend=\"vq.plot.svgEvent(evt)\"";

TEST(PlotEventRectangle, AloneAndInsideItsPlot) {
  PageSession s;
  Plot plot("p1");
  plot.pan.addPanHandler("p1c0yhx");
  SVGGlobalPanHandler handler("p1pan", "svg", "p1", &s.context, &plot.pan, &plot.horizontal, &plot.vertical);
  EXPECT_EQ(handler.position(), 2200);
  // The two spaces before data-eventhandler are expected: the rectangle's own text ends in one,
  // and the attribute block begins with one.
  const std::string rect =
      "<rect class=\"eventrect svg-zoom\" id=\"p1panaxis\" x=\"104\" y=\"32\" width=\"391\""
      " height=\"213\"  data-eventhandler=\"p1\" data-panhandler=\"!global,p1c0yhx\"" +
      std::string(kCalls) + " />\n";

  ResponseBuilder builder(false);
  ResponseChunk& alone = builder.createResponseChunk();
  handler.write(alone, builder);
  EXPECT_EQ(alone.str(),
            "<data childid=\"p1pang\" type=\"replace\">\n<svg xmlns=\"http://www.w3.org/2000/svg\""
            " xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n<g id=\"p1pang\">\n" +
                rect + "</g>\n</svg>\n</data>\n");
  // A root element around the reply lets xmllint read it as a document.
  ASSERT_EQ(xmllint("<vq>" + alone.str() + "</vq>").status, 0);

  ResponseChunk& inside = builder.createResponseChunk();
  {
    // With the plot's element already open in the chunk, the handler must add just its group. The
    // inner block ends plotScope before the text is read.
    SVGData plotScope(inside, "p1", "replace", false);
    handler.write(inside, builder);
  }
  const std::string written = inside.str();
  EXPECT_NE(written.find("<g id=\"p1pang\">\n" + rect + "</g>\n"), std::string::npos) << written;
  // The pattern has no closing quote, so it would also catch longer ids that begin with p1pang.
  EXPECT_EQ(written.find("childid=\"p1pang"), std::string::npos) << "no data element of its own";
}

TEST(PlotEventRectangle, HostilePlotIdStaysText) {
  if (!haveXmllint()) GTEST_SKIP() << "no xmllint";
  PageSession s;
  for (const std::string id : {"p\"1", "</svg>", "');x('", "a&b"}) {
    Plot plot(id);
    // The id enters three times: as the pan handler's owner, inside the rectangle's own id, and as
    // the plot id. XPath returns unescaped text, so the results compare with the raw id.
    SVGGlobalPanHandler handler(id + "pan", "svg", id, &s.context, &plot.pan, &plot.horizontal, &plot.vertical);
    ResponseBuilder builder(false);
    ResponseChunk& chunk = builder.createResponseChunk();
    handler.write(chunk, builder);
    const std::string document = "<vq>" + chunk.str() + "</vq>";
    ASSERT_EQ(xmllint(document).status, 0) << document;
    EXPECT_EQ(xpath(document, "string(//*[local-name()='rect']/@id)"), id + "panaxis");
    EXPECT_EQ(xpath(document, "string(//*[local-name()='rect']/@data-eventhandler)"), id);
    // Class, id, x, y, width and height make 6, the owner and drag list 2, the event calls 11: 19
    // in all. An id that broke out of its quotes would change the sum.
    EXPECT_EQ(xpath(document, "count(//*[local-name()='rect']/@*)"), "19");
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex

namespace norvex {
namespace test {
namespace {

// The browser check plays the script on this very rectangle.
TEST(PlotEventRectangle, BrowserCheckPageHoldsIt) {
  // A page that can't be opened reads as an empty string, so the search at the end fails instead
  // of passing unnoticed.
  std::ifstream file(VQ_PLOT_PAGE);
  const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  PageSession s;
  Plot plot("p1");
  plot.pan.addPanHandler("p1m0gy");
  SVGGlobalPanHandler handler("p1pan", "svg", "p1", &s.context, &plot.pan, &plot.horizontal, &plot.vertical);
  ResponseBuilder builder(false);
  ResponseChunk& chunk = builder.createResponseChunk();
  {
    SVGData plotScope(chunk, "p1", "replace", false);
    handler.write(chunk, builder);
  }
  const std::string written = chunk.str();
  // If the group is missing, find gives npos and substr throws, which also fails the test.
  const std::string group = written.substr(written.find("<g id=\"p1pang\">"));
  EXPECT_NE(page.find(group.substr(0, group.find("</g>") + 5)), std::string::npos) << group;
}

}  // namespace
}  // namespace test
}  // namespace norvex
