// The numerical tile: its plot's geometry, its full write (read back by
// xmllint) with and without binary blocks, its standalone updates, the
// title and signal names as text, the newest time stamp handed to the
// waves, and what it hands to its figure.

#include "SVGCommons.hpp"
#include "SVGPlotNumerical.hpp"
#include "SVGWaveNumerical.hpp"
#include "WaveFixture.hpp"
#include "XmlLint.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace test {
namespace {

using impl::NumericalPlotFigure;
using impl::SVGPlotNumerical;
using impl::SVGWaveNumerical;

const char* const kPath = "/dev0/demods/0/sample";
const char* const kSignal = "/dev0/demods/0/sample.x";

class TestFigure : public NumericalPlotFigure {
public:
  const std::string& figureId() const override { return id_i; }
  DAQNodeTree& getDataTree() override { return tree; }
  void zoomTimeAxes(double delta, double x) override { zooms.emplace_back(delta, x); }
  void onTileDoubleClick() override { ++doubleClicks; }

  DAQNodeTree tree;
  std::vector<std::pair<double, double>> zooms;
  int doubleClicks = 0;

private:
  std::string id_i = "num1";
};

// Demodulator samples whose newest X is `last`.
void fillNode(DAQNodeTree& tree, std::uint64_t firstTimestamp, std::size_t count, double last) {
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->updateTimeBase(1.0 / 1048576);
  auto chunk = std::make_shared<vqDataChunk<vqDemodSample>>();
  chunk->samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    chunk->samples[i].timestamp = firstTimestamp + i;
    chunk->samples[i].x = i + 1 == count ? last : 0.001 * static_cast<double>(i);
  }
  chunk->timestamp = chunk->samples.back().timestamp;
  node->chunks().push_back(chunk);
  node->setLastSample(chunk->samples.back());
  tree[kPath] = node;
}

struct Tile {
  PageSession session;
  PropertyTable properties;
  TestFigure figure;
  std::shared_ptr<SVGPlotNumerical> plot;

  explicit Tile(const std::vector<std::string>& signals = {kSignal}, std::int64_t width = 330) {
    properties.set(kPath, "display", "Demod 1");
    properties.set(kSignal, "display", "X <in-phase>");
    properties.set(kSignal, "unit", "V");
    plot = std::make_shared<SVGPlotNumerical>("num1p1", "svg", "num1", &figure, &session.context, properties);
    plot->init();
    PathSignalList_t list = pairs(signals);
    plot->setWaveList(list);
    plot->setSize(width, 126);
    plot->onResize(1, 10);
    for (const auto& wave : plot->waves()) wave->updateTransform();
  }
  SVGWaveNumerical& wave(std::size_t i = 0) const { return static_cast<SVGWaveNumerical&>(*plot->waves().at(i)); }

  struct Reply {
    std::vector<std::string> texts;   // the text chunks, in order
    std::vector<std::string> blocks;  // the binary chunks
  };
  Reply collect(ResponseBuilder& builder) const {
    Reply reply;
    for (const auto& chunk : builder.chunks()) (chunk->binary() ? reply.blocks : reply.texts).push_back(chunk->str());
    return reply;
  }
  // The plot's own write, into a chunk of the reply.
  Reply writePlot(bool binary) {
    ResponseBuilder builder(binary);
    plot->write(builder.createResponseChunk(), builder);
    return collect(builder);
  }
  // The wave alone, as a poll writes an update.
  Reply writeWave(bool binary) {
    ResponseBuilder builder(binary);
    wave().write(builder.createResponseChunk(), builder);
    return collect(builder);
  }
};

std::string attribute(const std::string& svg, const std::string& element, const std::string& name) {
  const std::regex pattern("<" + element + "[^>]* " + name + "=\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(svg, m, pattern) ? m[1].str() : "(none)";
}

std::string textOf(const std::string& svg, const std::string& cls) {
  const std::regex pattern("<text[^>]*class=\"" + cls + "\"[^>]*>([^<]*)</text>");
  std::smatch m;
  return std::regex_search(svg, m, pattern) ? m[1].str() : "(none)";
}

TEST(NumericalTile, ResizingPlacesTheTimeAxisAndTheStrip) {
  struct Case {
    std::int64_t width;
    std::int64_t axisLength;
    const char* fontSize;
  };
  // The font grows with the axis: 100 px would give 0.79 em, held at 0.93.
  const Case cases[] = {{330, 300, "2.28"}, {130, 100, "0.93"}, {430, 400, "2.60"}, {60, 50, "0.93"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Tile tile({kSignal}, c.width);
    const Limit& x = tile.plot->xLimit();
    const Limit& y = tile.plot->yLimit();
    EXPECT_EQ(x.screenOffset(), 15);
    EXPECT_EQ(x.screenLength(), c.axisLength);
    EXPECT_EQ(y.screenOffset(), 0);
    EXPECT_EQ(y.screenLength(), 126);
    // The tile's own range follows the time axis' geometry.
    EXPECT_EQ(tile.wave().limit().screenLength(), c.axisLength);
    const std::string svg = tile.writePlot(false).texts.at(0);
    EXPECT_NE(svg.find("<g style=\"font-size:" + std::string(c.fontSize) + "em;\">"), std::string::npos);
  }
  Tile tile;
  const Limit& x = tile.plot->xLimit();
  const Limit& y = tile.plot->yLimit();
  EXPECT_EQ(x.unit(), "s");
  EXPECT_EQ(x.pStart(), -0.1);
  EXPECT_EQ(x.pEnd(), 0.0);
  EXPECT_TRUE(x.fixedFullRange());
  // Auto scaling puts the visible vertical range onto the full one.
  EXPECT_EQ(y.pStart(), -2.0);
  EXPECT_EQ(y.pEnd(), 2.0);
  EXPECT_TRUE(y.fixedFullRange());
  EXPECT_TRUE(tile.plot->yAxis()->suppressed());
  EXPECT_TRUE(tile.plot->vCursor(0)->suppressed());
  EXPECT_FALSE(tile.plot->xAxis()->suppressed());
}

TEST(NumericalTile, AFullWriteShowsTheNewestValueTheNamesAndTheStrip) {
  Tile tile;
  fillNode(tile.figure.tree, 1000, 50, 0.0123456);
  const auto reply = tile.writePlot(false);
  ASSERT_EQ(reply.texts.size(), 1u);
  const std::string& svg = reply.texts[0];
  ASSERT_TRUE(haveXmllint());
  EXPECT_EQ(xmllint(svg).status, 0) << svg;

  EXPECT_EQ(textOf(svg, "num-label"), "+12.34560&#8201;mV");
  EXPECT_EQ(attribute(svg, "text[^>]*class=\"num-label\"", "x"), "315");  // the axis' right end
  EXPECT_EQ(textOf(svg, "tlabel"), "Demod 1");
  EXPECT_EQ(textOf(svg, "flabel"), "X &lt;in-phase&gt;");
  const std::string href = attribute(svg, "image", "xlink:href");
  EXPECT_EQ(href.rfind("data:image/png;base64,", 0), 0u) << href;
  EXPECT_NE(href, std::string(singleTransparentPixelPNG));
  EXPECT_EQ(attribute(svg, "image", "x"), "15.5");
  EXPECT_EQ(attribute(svg, "image", "width"), "300px");
  EXPECT_EQ(attribute(svg, "rect id=\"num1p1closebtn\"", "data-vqpath"), "/local/num1/numclose");
  EXPECT_NE(svg.find("<g transform=\"translate(307.5,3.5)\">"), std::string::npos);
  EXPECT_EQ(attribute(svg, "rect class=\"eventrect", "width"), "330");
  EXPECT_EQ(attribute(svg, "rect class=\"eventrect", "x"), "0");
}

TEST(NumericalTile, TheAliasIsTextAndWithoutOneTheNodeNamesTheTile) {
  // A signal without a name takes the node's "signal" property.
  Tile tile({kPath});
  tile.properties.set(kPath, "signal", "R & Theta");
  boost::property_tree::ptree settings;
  settings.put("plotAlias", "Ch1 <b>&\"x\"</b>");
  tile.plot->loadSettings(settings, 0);
  const std::string svg = tile.writePlot(false).texts.at(0);
  EXPECT_EQ(xmllint(svg).status, 0) << svg;
  EXPECT_EQ(textOf(svg, "tlabel"), "Ch1 &lt;b&gt;&amp;\"x\"&lt;/b&gt;");
  EXPECT_EQ(textOf(svg, "flabel"), "R &amp; Theta");
}

TEST(NumericalTile, WithoutAValueTheTextIsEmptyAndTheStripTransparent) {
  Tile tile;  // no node in the tree
  const std::string svg = tile.writePlot(false).texts.at(0);
  EXPECT_EQ(xmllint(svg).status, 0) << svg;
  EXPECT_EQ(textOf(svg, "num-label"), "");
  EXPECT_EQ(attribute(svg, "image", "xlink:href"), std::string(singleTransparentPixelPNG));
  // A standalone update without a node writes nothing.
  const auto update = tile.writeWave(false);
  ASSERT_EQ(update.texts.size(), 1u);
  EXPECT_EQ(update.texts[0], "");
}

// Over a WebSocket the full write places the canvas in a chunk of its own
// and sends no pixels; the update then sends them as a binary block.
TEST(NumericalTile, WithBinaryBlocksTheStripGoesToACanvas) {
  Tile tile;
  fillNode(tile.figure.tree, 1000, 50, -1.5);
  const auto full = tile.writePlot(true);
  ASSERT_EQ(full.texts.size(), 2u);
  EXPECT_TRUE(full.blocks.empty());
  EXPECT_EQ(full.texts[0].find("<image"), std::string::npos);
  EXPECT_EQ(textOf(full.texts[0], "num-label"), "-1.50000&#8201; V");
  const std::string& canvas = full.texts[1];
  EXPECT_EQ(xmllint("<reply>" + canvas + "</reply>").status, 0) << canvas;
  EXPECT_NE(canvas.find("<data childid=\"num1p1c\" type=\"replace\">"), std::string::npos);
  EXPECT_NE(canvas.find("<canvas id=\"" + tile.wave().id() +
                        "c\" width=\"300px\" height=\"12\" "
                        "style=\"position:absolute;top:65px;\"/>"),
            std::string::npos)
      << canvas;

  const auto update = tile.writeWave(true);
  ASSERT_EQ(update.texts.size(), 1u);
  EXPECT_NE(update.texts[0].find("<data childid=\"" + tile.wave().id() + "itxt\" type=\"text_content\">"),
            std::string::npos);
  EXPECT_NE(update.texts[0].find("-1.50000&#8201; V"), std::string::npos);
  ASSERT_EQ(update.blocks.size(), 1u);
  const std::string head = std::string(1, '\1') + tile.wave().id() + "c" + std::string(1, '\0');
  EXPECT_EQ(update.blocks[0].substr(0, head.size()), head);
  // One pixel per pixel of the value axis, as wide as the canvas, in one
  // row that the page stretches to the canvas's height.
  const std::string raw = update.blocks[0].substr(head.size());
  ASSERT_GE(raw.size(), 8u);
  EXPECT_EQ(static_cast<unsigned char>(raw[0]) | static_cast<unsigned char>(raw[1]) << 8, 300u);
  EXPECT_EQ(static_cast<unsigned char>(raw[4]), 1u);

  // Without binary blocks the update carries the strip as an image.
  const auto plain = tile.writeWave(false);
  ASSERT_EQ(plain.texts.size(), 1u);
  EXPECT_EQ(xmllint("<reply>" + plain.texts[0] + "</reply>").status, 0) << plain.texts[0];
  EXPECT_NE(plain.texts[0].find("<data childid=\"" + tile.wave().id() + "i\" type=\"image\">"), std::string::npos);
  EXPECT_EQ(attribute(plain.texts[0], "image", "xlink:href").rfind("data:image/png;base64,", 0), 0u);
}

// Time stamps 100, 90, 100, 120: only 100 and 120 reach the waves.
TEST(NumericalTile, OnlyANewerTimeStampMovesTheWaves) {
  Tile tile({kSignal, std::string(kPath) + ".y"});
  ASSERT_EQ(tile.plot->waves().size(), 2u);
  std::vector<std::uint64_t> seen;
  for (std::uint64_t newest : {100u, 90u, 100u, 120u}) {
    SCOPED_TRACE(newest);
    const bool newer = newest > tile.plot->lastTimestamp();
    for (std::size_t i = 0; i < 2; ++i) tile.wave(i).numericalProcessor().acknowledgeRescale();
    fillNode(tile.figure.tree, newest, 1, 0.5);
    tile.plot->onChangeTimestamp(kPath);
    for (std::size_t i = 0; i < 2; ++i) {
      const DataProcessorWaveNumerical& processor = tile.wave(i).numericalProcessor();
      EXPECT_EQ(processor.currentTimestamp(), tile.plot->lastTimestamp());
      EXPECT_EQ(processor.rescaleRequested(), newer);
    }
    if (seen.empty() || seen.back() != tile.plot->lastTimestamp()) seen.push_back(tile.plot->lastTimestamp());
  }
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{100, 120}));
  // A path without a node, or a node without data, changes nothing.
  tile.plot->onChangeTimestamp("/dev0/demods/5/sample");
  tile.figure.tree[kPath] = std::make_shared<vqData<vqDemodSample>>(true);
  tile.plot->onChangeTimestamp(kPath);
  EXPECT_EQ(tile.plot->lastTimestamp(), 120u);
}

// A device that came back counting from its start again: its first time
// stamp before the newest moves the waves back to it, once; a device that
// came back with its clock goes on as before.
TEST(NumericalTile, TheFirstOlderTimeStampAfterTheDevicesReturnMovesTheWavesBack) {
  Tile tile;
  struct Step {
    bool returned;
    std::uint64_t newest;
    std::uint64_t origin;
  };
  const Step steps[] = {{false, 1000, 1000}, {false, 900, 1000}, {true, 50, 50},  {false, 40, 50},
                        {false, 60, 60},     {true, 70, 70},     {false, 65, 70}, {true, 30, 30}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.newest);
    if (step.returned) tile.session.context.deviceReturns_i.dataArrived();
    fillNode(tile.figure.tree, step.newest, 1, 0.5);
    tile.plot->onChangeTimestamp(kPath);
    EXPECT_EQ(tile.plot->lastTimestamp(), step.origin);
    EXPECT_EQ(tile.wave().numericalProcessor().currentTimestamp(), step.origin);
  }
}

TEST(NumericalTile, DoubleClickAndWheelAreTheFiguresAndOtherZoomsTheBases) {
  Tile tile;
  const Limit before = tile.plot->xLimit();
  tile.plot->onZoom("doubleclick", 3, 4);
  tile.plot->zoomWheelX(2.5, 40);
  tile.plot->onZoom("pinch", 3, 4);
  EXPECT_EQ(tile.figure.doubleClicks, 1);
  EXPECT_EQ(tile.figure.zooms, (std::vector<std::pair<double, double>>{{2.5, 40.0}}));
  EXPECT_EQ(tile.plot->xLimit().pStart(), before.pStart());
  EXPECT_EQ(tile.plot->xLimit().pEnd(), before.pEnd());
  // A zoom rectangle is the base's: the time axis takes it.
  tile.plot->onZoom("zoomrectx", 100, 200);
  EXPECT_NE(tile.plot->xLimit().pStart(), before.pStart());
}

TEST(NumericalTile, AWaveNeedsThePlotUnderASharedPointer) {
  PageSession session;
  PropertyTable properties;
  SVGPlotNumerical plot("num1p1", "svg", "num1", nullptr, &session.context, properties);
  EXPECT_THROW(plot.createWave("num1p1w1", PathSignalPair(kPath, "x")), std::bad_weak_ptr);
}

}  // namespace
}  // namespace test
}  // namespace norvex
