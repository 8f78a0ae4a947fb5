// The SVG page-object layer: position among plain page objects, and the
// clipped groups as stand-alone updates and inside a plot's data element,
// also when a child fails while it writes.

#include "PageFixture.hpp"
#include "PlotAxis.hpp"
#include "SVGObject.hpp"
#include "XmlLint.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace norvex {
namespace {

// Writes a clipped group through response chunks and checks the text together with the chunk's
// count of open data elements. A group written alone wraps itself in a data element, while inside
// an open one it adds only its own markup. The failing child writes one element and then throws,
// so the error arrives while the tags of the group around it are still open.
class Failing : public SVGObject {
public:
  using SVGObject::SVGObject;
  void write(ResponseChunk& chunk, ResponseBuilder&) override {
    chunk << "<g/>";
    throw std::runtime_error("child failed");
  }
};

// The group is built from the addresses of the session context, the pan handler and both limits,
// so it has to stay declared after them.
struct Plot {
  test::PageSession session;
  impl::EventHandlerPan pan{"p", impl::kEventsPan, "!global"};
  Limit h = test::plotAxis(0, 1, 391, 1.0, 0, 104);
  Limit v = test::plotAxis(0, 1, 213, 1.0, 0, 32);
  std::shared_ptr<SVGClippedGroupByLimits> group = std::make_shared<SVGClippedGroupByLimits>(
      "pclip", "svg", "p", &session.context, &pan, &h, &v);
  Plot() { group->registerId(); }

  std::string written(bool insideData) {
    ResponseBuilder builder(false);
    ResponseChunk& chunk = builder.createResponseChunk();
    if (insideData) chunk.dataAcquire();
    // The same group is written several times in one test, so it is marked as changed before each
    // write.
    group->invalidate();
    group->writeUpdate(chunk, builder);
    // The group may release only what it acquired itself: the count must end at the value it had
    // before the call.
    EXPECT_EQ(chunk.dataCounter(), insideData ? 1 : 0);
    return chunk.str();
  }
};

TEST(SVGObject, ClippedGroupByLimits) {
  Plot plot;
  const std::string alone = plot.written(false);
  EXPECT_EQ(alone.find("<data childid=\"pclipg\" type=\"replace\">\n<svg "), 0u) << alone;
  // The clip rectangle is one pixel wider on each side than the axis, 104 - 1 = 103 and 391 + 2 =
  // 393, but keeps the vertical offset and length unchanged.
  EXPECT_NE(alone.find("<g id=\"pclipg\">\n<clipPath id=\"pclip\">\n<rect x=\"103\" y=\"32\" width=\"393\" "
                       "height=\"213\" />\n</clipPath>\n<g clip-path=\"url(#pclip)\">\n</g>\n</g>\n</svg>\n</data>\n"),
            std::string::npos)
      << alone;
  const std::string inside = plot.written(true);
  EXPECT_EQ(inside.find("<g id=\"pclipg\">\n"), 0u) << inside;
  EXPECT_EQ(inside.find("data"), std::string::npos);

  plot.h.setScreenLength(2000000);
  // The width is now 2000002, which default stream formatting with six significant digits prints
  // as 2e+06.
  EXPECT_NE(plot.written(true).find("width=\"2e+06\""), std::string::npos);
}

TEST(SVGObject, AFailingChildLeavesTheGroupClosed) {
  Plot plot;
  plot.group->addChildRegistered(std::make_shared<Failing>("bad", "svg", "p", &plot.session.context, &plot.pan));
  ResponseBuilder builder(false);
  ResponseChunk& chunk = builder.createResponseChunk();
  EXPECT_THROW(plot.group->writeUpdate(chunk, builder), std::runtime_error);
  // The data element must be closed on the way out of the exception.
  EXPECT_EQ(chunk.dataCounter(), 0);
  if (!test::haveXmllint()) GTEST_SKIP() << "xmllint not found";
  const std::string text = chunk.str();
  // Cuts out the svg element alone, leaving the data tags around it aside.
  const std::string svg = text.substr(text.find("<svg"), text.find("</data>") - text.find("<svg"));
  EXPECT_EQ(test::xmllint(svg).status, 0) << svg;
}

TEST(SVGObject, WrittenAfterPlainPageObjects) {
  test::PageSession session;
  impl::EventHandlerPan pan("p", impl::kEventsPan, "!global");
  auto root = std::make_shared<SVGObject>("p", "svg", "", &session.context, &pan);
  root->registerId();
  Limit l;
  auto clipped = std::make_shared<SVGClippedGroupByLimits>("pclip", "svg", "p", &session.context, &pan, &l, &l);
  auto svg = std::make_shared<SVGObject>("s", "svg", "p", &session.context, &pan);
  auto plain = std::make_shared<HTMLObjectBase>("h", "string", "p", &session.context);
  root->addChildRegistered(clipped);
  root->addChildRegistered(svg);
  root->addChild(plain);
  std::string order;
  for (const auto& child : root->children()) order += child->id() + ":" + std::to_string(child->position()) + " ";
  // Children are kept by position and not in the order they were added, which was pclip, s, h.
  EXPECT_EQ(order, "h:1000 s:2000 pclip:2400 ");
  EXPECT_TRUE(svg->panIds().empty());
}

}  // namespace
}  // namespace norvex
