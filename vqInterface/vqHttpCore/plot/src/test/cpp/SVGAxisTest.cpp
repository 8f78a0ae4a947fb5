// The axis page objects in a page session: their children from a renderer
// list, the pan ids they register, the data elements they write, whole axis
// fragments read back by xmllint in every mapping, and outside texts (axis
// name and unit, plot id) that stay text in every place they reach.

#include "AxisRendererLists.hpp"
#include "ExternalReaders.hpp"
#include "PageFixture.hpp"
#include "PlotAxis.hpp"
#include "SVGAxis.hpp"
#include "XmlLint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace norvex {
namespace {

// What a plot lends its two axes.
struct AxisPlot {
  explicit AxisPlot(const std::string& plotId = "P1", std::int32_t mapping = 0)
      : pan(plotId, impl::kEventsPan, "!global"),
        hRange(test::plotAxis(mapping == 0 ? -2 : 0.01, 1000, 400, 1.0, mapping, 104)),
        vRange(test::plotAxis(mapping == 0 ? -1e-3 : 1e-4, 5e-3, 200, 1.0, mapping, 32)) {
    h = std::make_shared<impl::SVGHAxisImpl>(plotId + "ha0", "svg", plotId, &session.context, &pan, &hRange, &height,
                                             &flags);
    v = std::make_shared<impl::SVGVAxisImpl>(plotId + "va0", "svg", plotId, &session.context, &pan, &vRange, &width,
                                             &flags);
    h->registerId();
    v->registerId();
  }

  test::PageSession session;
  impl::EventHandlerPan pan;
  Limit hRange;
  Limit vRange;
  std::int64_t width = 509;
  std::int64_t height = 300;
  RenderFlags flags;
  std::shared_ptr<SVGAxisBase> h;
  std::shared_ptr<SVGAxisBase> v;
};

std::string written(HTMLObjectBase& object, bool insideData = false) {
  ResponseBuilder builder(false);
  ResponseChunk& chunk = builder.createResponseChunk();
  if (insideData) chunk.dataAcquire();
  object.invalidate();
  object.writeUpdate(chunk, builder);
  return chunk.str();
}

std::vector<std::string> childIds(const HTMLObjectBase& object) {
  std::vector<std::string> ids;
  for (const auto& child : object.children()) ids.push_back(child->id());
  return ids;
}

TEST(SVGAxis, ChildrenFromTheRendererList) {
  AxisPlot plot;
  EXPECT_EQ(childIds(*plot.h), std::vector<std::string>({"P1ha0clipped"}));
  EXPECT_EQ(plot.pan.panHandlers(), std::set<std::string>({"!global"})) << "a new axis registers nothing";
  EXPECT_EQ(plot.h->orientation(), 0);
  EXPECT_EQ(plot.v->orientation(), 1);

  plot.h->addAxisRenderers(hAxisRenderers);
  EXPECT_EQ(childIds(*plot.h),
            std::vector<std::string>({"P1ha0clip", "P1ha0outlinex", "P1ha0gpanx", "P1ha0clipped", "P1ha0mainlabelx"}));
  EXPECT_EQ(childIds(*plot.h->clippedGroup()),
            std::vector<std::string>({"P1ha0ticksx", "P1ha0gridx", "P1ha0labelx", "P1ha0fadex"}));
  EXPECT_EQ(plot.pan.panHandlers(), std::set<std::string>({"!global", "P1ha0gridx", "P1ha0labelx", "P1ha0ticksx"}));
  EXPECT_EQ(plot.session.ids.get("P1ha0labelx")->position(), 2060);

  // Removing one child takes exactly its id out of the pan handler.
  auto ticks = std::dynamic_pointer_cast<SVGObject>(plot.session.ids.get("P1ha0ticksx"));
  ASSERT_TRUE(ticks);
  plot.h->clippedGroup()->removeChildRegistered(ticks);
  EXPECT_EQ(plot.pan.panHandlers(), std::set<std::string>({"!global", "P1ha0gridx", "P1ha0labelx"}));
  EXPECT_EQ(plot.h->clippedGroup()->children().size(), 3u);

  plot.v->addAxisRenderers(numericAxisRenderers);
  EXPECT_EQ(childIds(*plot.v), std::vector<std::string>({"P1va0clipped", "P1va0mainlabely"}));
}

TEST(SVGAxis, DataElements) {
  AxisPlot plot;
  plot.h->addAxisRenderers(bodeHAxisCompactRenderers);
  const std::string alone = written(*plot.h);
  EXPECT_EQ(alone.find("<data childid=\"P1ha0g\" type=\"replace\">\n<svg "), 0u) << alone;
  EXPECT_NE(alone.find("<g id=\"P1ha0clippedg\">\n<g clip-path=\"url(#P1ha0clip)\">\n<g id=\"P1ha0ticksxg\">\n"),
            std::string::npos)
      << alone;
  const std::string inside = written(*plot.h, true);
  EXPECT_EQ(inside.find("<g id=\"P1ha0g\">\n"), 0u) << inside;
  EXPECT_EQ(inside.find("<data"), std::string::npos);
}

// A renderer that fails (an alignment the range cannot hold) still closes
// its child's data element, and the axis sends nothing of a drawing it
// could not finish: the reply stays balanced either way.
TEST(SVGAxis, AFailingRendererLeavesTheReplyBalanced) {
  AxisPlot plot;
  plot.h->addAxisRenderers(hAxisRenderers);
  plot.hRange.setAlignment(5);
  const auto writeFailing = [](HTMLObjectBase& object) {
    ResponseBuilder builder(false);
    ResponseChunk& chunk = builder.createResponseChunk();
    object.invalidate();
    EXPECT_THROW(object.writeUpdate(chunk, builder), std::exception);
    EXPECT_EQ(chunk.dataCounter(), 0);
    return chunk.str();
  };
  const std::string child = writeFailing(*plot.session.ids.get("P1ha0gpanx"));
  EXPECT_EQ(child.find("<data childid=\"P1ha0gpanxg\" type=\"replace\">"), 0u) << child;
  const std::string end = "</g>\n</svg>\n</data>\n";
  ASSERT_GE(child.size(), end.size());
  EXPECT_EQ(child.substr(child.size() - end.size()), end) << child;
  if (test::haveXmllint()) {
    EXPECT_EQ(test::xmllint("<reply>" + child + "</reply>").status, 0) << child;
  }
  EXPECT_EQ(writeFailing(*plot.h), "");
}

// The axes of a plot as one SVG document.
std::string plotDocument(AxisPlot& plot) {
  std::string fragment;
  for (HTMLObjectBase* axis : {static_cast<HTMLObjectBase*>(plot.h.get()), static_cast<HTMLObjectBase*>(plot.v.get())})
    fragment += written(*axis, true);
  return test::svgDocument(fragment);
}

void requireXmllint() {
  if (!test::haveXmllint()) GTEST_SKIP() << "xmllint not found";
}

TEST(SVGAxis, WholeAxesAreWellFormedInEveryMapping) {
  requireXmllint();
  struct Case {
    std::int32_t mapping;
    const AxisRendererList& h;
    const AxisRendererList& v;
  };
  const Case cases[] = {{0, hAxisRenderers, vAxisRenderers},
                        {1, hAxisRenderers, vAxisRenderers},
                        {2, hAxisRenderers, vAxisRenderers},
                        {1, bodeHAxisRenderers, bodeVAxisRenderers},
                        {2, bodeHAxisCompactRenderers, bodeVAxisRenderers},
                        {0, numericAxisRenderers, vAxisRenderers}};
  for (const Case& c : cases) {
    AxisPlot plot("P1", c.mapping);
    plot.hRange.setLabel("Frequency");
    plot.hRange.setUnit("Hz");
    plot.vRange.setLabel("Amplitude");
    plot.vRange.setUnit("V&#178;");
    plot.h->addAxisRenderers(c.h);
    plot.v->addAxisRenderers(c.v);
    const std::string doc = plotDocument(plot);
    const test::LintResult lint = test::xmllint(doc);
    EXPECT_EQ(lint.status, 0) << lint.output << doc.substr(0, 2000);
    const std::string clip = &c.h == &numericAxisRenderers ? "0" : "1";
    EXPECT_EQ(test::xpath(doc, "count(//*[local-name()='clipPath'][@id='P1ha0clip'])"), clip) << c.mapping;
    EXPECT_EQ(test::xpath(doc, "count(//*[@clip-path='url(#P1ha0clip)'])"), "1");
    // Every renderer's output stands in the group of its page child.
    std::size_t clipped = 0;
    for (const SVGAxisRendererBase* r : c.h) clipped += r->isClipped() ? 1 : 0;
    EXPECT_EQ(test::xpath(doc, "count(//*[@id='P1ha0clippedg']/*/*)"), std::to_string(clipped));
  }
}

// The texts users and settings give an axis stay text: the title shows them
// literally, and no element or attribute is added.
TEST(SVGAxis, OutsideTextsStayText) {
  requireXmllint();
  const char* const hostile[] = {"<b>", "a & b", "\"quoted\" 'single'", "</svg></data>", "');x('", "\\');alert(1)//"};
  auto document = [](const std::string& plotId, const std::string& name, const std::string& unit) {
    AxisPlot plot(plotId);
    plot.hRange.setLabel(name);
    plot.hRange.setUnit(unit);
    plot.h->addAxisRenderers(hAxisRenderers);
    plot.v->addAxisRenderers(vAxisRenderers);
    return plotDocument(plot);
  };
  const std::string plain = document("P1", "Name", "Unit");
  const std::string elements = test::xpath(plain, "count(//*)");
  const std::string attributes = test::xpath(plain, "count(//@*)");
  for (const char* text : hostile) {
    for (const auto& [name, unit] : {std::pair<std::string, std::string>(text, "Unit"), {"Name", text}}) {
      const std::string doc = document("P1", name, unit);
      ASSERT_EQ(test::xmllint(doc).status, 0) << text << doc;
      EXPECT_EQ(test::xpath(doc, "count(//*)"), elements) << text;
      EXPECT_EQ(test::xpath(doc, "count(//@*)"), attributes) << text;
      // The title's text as a reader sees it.
      EXPECT_EQ(test::xpath(doc, "string(//*[@id='P1ha0mainlabelxg']/*[last()])"), name + " (" + unit + ")") << text;
    }
  }
  // A plot id reaches ids, references and the script call of the outline
  // strip: still no element or attribute more, and the call gets it whole.
  for (const char* text : hostile) {
    const std::string plotId = std::string("P") + text;
    const std::string doc = document(plotId, "Name", "Unit");
    ASSERT_EQ(test::xmllint(doc).status, 0) << text << doc;
    EXPECT_EQ(test::xpath(doc, "count(//*)"), elements) << text;
    EXPECT_EQ(test::xpath(doc, "count(//@*)"), attributes) << text;
    const std::string call = test::xpath(doc, "string(//@onclick)");
    if (!test::have("node")) continue;
    // The browser's view: the attribute's value run as script.
    test::TempDir dir;
    const std::string script = dir.file("call.js");
    test::writeFile(
        script,
        "const vq = { plot: { navBtn: { handle: (e, plot, mode) => process.stdout.write(plot + '|' + mode) } } };\n"
        "const evt = null;\n" +
            call + ";\n");
    std::string output;
    EXPECT_EQ(test::run("node " + script, output), 0) << call;
    EXPECT_EQ(output, plotId + "|absolutex") << call;
  }
}

}  // namespace
}  // namespace norvex
