// The raster images of a plot's signal groups in poll replies: SVG images
// whose data URIs an independent reader decodes to the drawn pixels, the
// group pass order and wrappers, and the canvas layer with its binary pixel
// blocks, whose sizes match their canvases.

#include "PlotFixture.hpp"
#include "PngReaders.hpp"
#include "XmlLint.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace norvex {
namespace test {
namespace {

const char* const kX0 = "/dev1/demods/0/sample.x";
const char* const kI0 = "/dev1/currins/0/sample";
const char* const kA0 = "/dev1/auxins/0/sample";

// Members are destroyed in reverse order, so the renderer and the plot go before the table and the
// session they were made from. Keep the session declared first.
struct RenderSession {
  RenderSession() {
    useThemes(session, 6);
    plot = makePlot(session, table);
    plot->units[kI0] = "A";
    plot->units[kA0] = "W";
    PathSignalList_t list = pairs({kX0, kA0, kI0});
    plot->setWaveList(list);
    // The renderer is found by its type among the trace group's children. If none matched, the
    // pointer would stay null and write() would dereference it.
    for (const auto& child : plot->traceGroup()->children()) {
      if (auto found = std::dynamic_pointer_cast<PNGRenderer>(child)) renderer = found;
    }
  }
  // A diagonal in the wave image and a bar in the histogram image of the
  // group of `signal`.
  SignalGroup& draw(const std::string& signal) {
    auto canvas = plot->getPNGRenderer(PathSignalPair(signal));
    PNGInterface<true>& wave = canvas->getPNG(PNG_CANVAS_WAVE, signal, true);
    // The image gets the size of its placement on the plot, so the pixel size and the displayed
    // size agree in the tests below.
    wave.setSize(canvas->placement(PNG_CANVAS_WAVE).width, canvas->placement(PNG_CANVAS_WAVE).height);
    wave.line(0, 0, 40, 30, 200);
    PNGInterface<true>& histogram = canvas->getPNG(PNG_CANVAS_HISTOGRAM, signal, true);
    histogram.setSize(canvas->placement(PNG_CANVAS_HISTOGRAM).width, canvas->placement(PNG_CANVAS_HISTOGRAM).height);
    histogram.line(3, 10, 3, 20, 255);
    // A group belongs to the signal if it holds the very same canvas object, compared by pointer
    // and not by id.
    for (SignalGroup& group : *plot->signalGroups()) {
      if (group.getPNGState() == canvas) return group;
    }
    throw std::logic_error("no group draws " + signal);
  }
  // Returns the text of each chunk in order: first the one handed to the renderer, then those the
  // renderer adds itself. The texts are copied because the builder ends with this call.
  std::vector<std::string> write(bool binary, bool insideData = false) {
    ResponseBuilder builder(binary);
    ResponseChunk& chunk = builder.createResponseChunk();
    // Marks the chunk as already inside a data element, as it is during the plot's own write, so
    // the renderer must not open another.
    if (insideData) chunk.dataAcquire();
    renderer->write(chunk, builder);
    std::vector<std::string> texts;
    for (const auto& c : builder.chunks()) texts.push_back(c->str());
    return texts;
  }

  PageSession session;
  SignalTable table;
  std::shared_ptr<TestPlot> plot;
  std::shared_ptr<PNGRenderer> renderer;
};

TEST(PNGRenderer, WithoutGroupsOrCanvasesNothingIsWritten) {
  RenderSession s;
  PNGRenderer lone("q1png", "svg", "q1", &s.session.context, nullptr);
  ResponseBuilder builder(true);
  ResponseChunk& chunk = builder.createResponseChunk();
  lone.write(chunk, builder);
  EXPECT_EQ(chunk.str(), "");
  EXPECT_EQ(builder.chunks().size(), 1u);
  // One empty string means that the chunk handed in stayed empty and no further chunk was made.
  EXPECT_EQ(s.write(false), std::vector<std::string>({""})) << "groups without canvases are skipped";
}

TEST(PNGRenderer, SvgImagesDecodeToTheDrawnPixels) {
  RenderSession s;
  SignalGroup& group = s.draw(kX0);
  const std::string first = s.write(false).at(0);
  const std::string G = group.id_i;
  ASSERT_EQ(G.rfind("p1g", 0), 0u);
  EXPECT_EQ(first.rfind("<data childid=\"" + G + "g\" type=\"replace\">\n<svg ", 0), 0u) << first;
  if (haveXmllint()) {
    EXPECT_EQ(xmllint("<reply>" + first + "</reply>").status, 0) << first;
  }

  const Limit& x = s.plot->xLimit();
  const Limit& y = s.plot->yLimit();
  for (const PNGCanvasType_enum index : {PNG_CANVAS_WAVE, PNG_CANVAS_HISTOGRAM}) {
    SCOPED_TRACE(index);
    // Captures in order: the base64 text, x, y, width and height. The checks below rely on this
    // numbering.
    const std::regex image("<image id=\"" + G + "i" + std::to_string(index) +
                           "\" xlink:href=\"data:image/png;base64,([A-Za-z0-9+/=]+)\" x=\"(\\d+)\" y=\"(\\d+)\" "
                           "width=\"(\\d+)px\" height=\"(\\d+)px\" preserveAspectRatio=\"none\"/>");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first, m, image)) << first;
    EXPECT_EQ(std::stoll(m[2]), x.screenOffset());
    EXPECT_EQ(std::stoll(m[3]), y.screenOffset());
    // The histogram takes a quarter of the plot's width, rounded down: a length of 391 would give
    // 97.
    EXPECT_EQ(std::stoll(m[4]), index == PNG_CANVAS_WAVE ? x.screenLength() : x.screenLength() / 4);
    EXPECT_EQ(std::stoll(m[5]), y.screenLength());

    TempDir dir;
    writeFile(dir.file("uri.txt"), m[1]);
    std::string output;
    ASSERT_EQ(run("base64 -d " + dir.file("uri.txt") + " > " + dir.file("png"), output), 0) << output;
    const std::string png = readFile(dir.file("png"));
    const DecodedPng decoded = readPng(dir, std::vector<std::uint8_t>(png.begin(), png.end()));
    const PNGInterface<true>& drawn = group.getPNGState()->image(index);
    // Keeps the header's first two fields by cutting at the second space: "391 213 8" becomes "391
    // 213".
    EXPECT_EQ(decoded.header.substr(0, decoded.header.find(' ', decoded.header.find(' ') + 1)),
              std::to_string(drawn.width()) + " " + std::to_string(drawn.height()));
    EXPECT_EQ(decoded.pixels, hexOf(drawn.pixels()));
    // Two blank images would also be equal, so at least one digit has to differ from zero.
    EXPECT_NE(decoded.pixels.find_first_not_of('0'), std::string::npos) << "something was drawn";
  }

  // Unchanged canvases: each image in a data element of its own.
  const std::string second = s.write(false).at(0);
  EXPECT_EQ(second.rfind("<data childid=\"" + G + "i0\" type=\"image\">\n<svg ", 0), 0u) << second;
  EXPECT_NE(second.find("<data childid=\"" + G + "i1\" type=\"image\">"), std::string::npos);
  if (haveXmllint()) {
    EXPECT_EQ(xmllint("<reply>" + second + "</reply>").status, 0) << second;
  }
}

TEST(PNGRenderer, InsideThePlotsWriteGroupsComeWrappedWithTheSelectedLast) {
  RenderSession s;
  std::vector<SignalGroup*> drawn;
  for (const char* signal : {kX0, kA0, kI0}) drawn.push_back(&s.draw(signal));
  const std::string text = s.write(false, true).at(0);
  // Gives an empty string if no group is selected, which the assertion below turns into a failure.
  const std::string selected = [&] {
    for (const SignalGroup& g : *s.plot->signalGroups()) {
      if (g.isSelected()) return g.id_i;
    }
    return std::string();
  }();
  ASSERT_FALSE(selected.empty());
  EXPECT_EQ(text.find("<data"), std::string::npos) << "no data element of its own inside the plot's";
  std::vector<std::string> written;
  // The back reference ties the two elements together: the inner group's id must be the outer
  // one's with a "g" added.
  const std::regex outer("<g id=\"([^\"]+)\" transform=\"translate\\(0,0\\)\">\n<g id=\"\\1g\">\n");
  for (std::sregex_iterator it(text.begin(), text.end(), outer), end; it != end; ++it) written.push_back((*it)[1]);
  ASSERT_EQ(written.size(), 3u) << text;
  EXPECT_EQ(written.back(), selected);
  // With three entries in all, one occurrence of each drawn group leaves no room for duplicates or
  // strangers.
  for (const SignalGroup* group : drawn) EXPECT_EQ(std::count(written.begin(), written.end(), group->id_i), 1);
  if (haveXmllint()) {
    // The groups come without a root element or an xlink declaration, so both are supplied here
    // for the parser.
    EXPECT_EQ(xmllint("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">" + text +
                      "</svg>")
                  .status,
              0);
  }
}

// The pixels of a canvas block, decoded here from its run-length packets.
std::vector<std::uint32_t> decodeBlock(const std::string& block, std::uint32_t& width, std::uint32_t& height) {
  // Read as unsigned bytes, since a plain char may be signed and would spread its sign bit over
  // the whole word.
  const auto* b = reinterpret_cast<const std::uint8_t*>(block.data());
  // Words are stored lowest byte first. Each byte is widened before its shift, so the top one
  // can't overflow a signed int.
  const auto word = [b](std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
  };
  // Two words of size come first, which is why the packets start at byte 8.
  width = word(0);
  height = word(4);
  std::vector<std::uint32_t> columns;
  for (std::size_t at = 8; at < block.size();) {
    // A nonzero first byte is a repeat count for the one word after it: 3 and a word give three
    // equal pixels from five bytes.
    if (b[at] != 0) {
      columns.insert(columns.end(), b[at], word(at + 1));
      at += 5;
      continue;
    }
    // A zero byte starts a literal packet whose next byte is the count less one, so 1 to 256 words
    // follow. The bytes 0 and 1 announce two words, ten bytes in all.
    const std::size_t m = std::size_t(b[at + 1]) + 1;
    for (std::size_t k = 0; k < m; ++k) columns.push_back(word(at + 2 + 4 * k));
    at += 2 + 4 * m;
  }
  // Column by column to rows from the top.
  std::vector<std::uint32_t> rows(columns.size());
  // With width 3 and height 2, pixel 3 of the column order is row 1, column 1, and lands at index
  // 4. The height test keeps the division from running on zero.
  for (std::size_t p = 0; p < columns.size() && height > 0; ++p) rows[(p % height) * width + p / height] = columns[p];
  return rows;
}

TEST(PNGRenderer, CanvasModeWritesALayerAndBlocksThatFitTheirCanvases) {
  RenderSession s;
  SignalGroup& group = s.draw(kX0);
  const std::vector<std::string> chunks = s.write(true);
  const std::string G = group.id_i;
  ASSERT_EQ(chunks.size(), 4u) << "the plot's chunk, the layer, one block per image";
  // The group is still replaced in the SVG, but empty, because the images travel as blocks in
  // canvas mode.
  EXPECT_EQ(chunks[0], "<data childid=\"" + G +
                           "g\" type=\"replace\">\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                           "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n<g id=\"" +
                           G + "g\">\n</g>\n</svg>\n</data>\n");
  const std::string& layer = chunks[1];
  EXPECT_EQ(layer.rfind("<data childid=\"p1c\" type=\"replace\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
                        "<div id=\"p1c\" style=\"position:absolute;\">\n",
                        0),
            0u)
      << layer;
  if (haveXmllint()) {
    EXPECT_EQ(xmllint(layer).status, 0) << layer;
  }

  for (const PNGCanvasType_enum index : {PNG_CANVAS_WAVE, PNG_CANVAS_HISTOGRAM}) {
    SCOPED_TRACE(index);
    const std::string id = G + "c" + std::to_string(index);
    // The blocks follow the layer in the order of the enum's values, 0 for the wave and 1 for the
    // histogram.
    const std::string& block = chunks[2 + index];
    // A block opens with the byte 1, the canvas id and a zero byte, hence the id's length plus 2.
    // The zero is built by count because a "\0" literal would convert to an empty string.
    ASSERT_EQ(block.substr(0, id.size() + 2), std::string("\x01") + id + std::string(1, '\0'));
    std::uint32_t width = 0, height = 0;
    const auto pixels = decodeBlock(block.substr(id.size() + 2), width, height);
    const PNGInterface<true>& drawn = group.getPNGState()->image(index);
    EXPECT_EQ(pixels.size(), std::size_t(width) * height);
    EXPECT_NE(layer.find("<canvas id=\"" + id + "\" width=\"" + std::to_string(width) + "\" height=\"" +
                         std::to_string(height) +
                         "\" style=\"position:absolute;z-index:" + (group.isSelected() ? "1" : "0") + "\" />"),
              std::string::npos)
        << layer;
    std::ostringstream png;
    // The cast is needed because write() is not const. The PNG text itself goes unused.
    const_cast<PNGInterface<true>&>(drawn).write(png);
    EXPECT_EQ(hexOf(pixels), hexOf(drawn.pixels())) << "the block holds the composited pixels";
  }

  // Nothing new drawn: no layer, the blocks again.
  const std::vector<std::string> again = s.write(true);
  // The plot's chunk stays, though empty, so the blocks move up to positions 1 and 2.
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0], "");
  EXPECT_EQ(again[1][0], '\x01');
}

// A wave that takes its canvas to draw makes the renderer write at the next
// poll; a quiet poll sends none of the images.
TEST(PNGRenderer, ACanvasTakenForDrawingIsSentAtTheNextPoll) {
  RenderSession s;
  s.session.paths.addHandler("/local/webserver/revision", "string");  // the root's, for the buttons' icons
  SignalGroup& group = s.draw(kX0);
  (void)fullWrite(*s.plot);
  // This poll is the baseline: without it, images sent at every poll would pass the check below
  // too.
  const std::string quiet = nextReply(*s.plot);
  EXPECT_EQ(quiet.find("xlink:href=\"data:image/png"), std::string::npos) << quiet;

  (void)s.draw(kX0);
  const std::string drawn = nextReply(*s.plot);
  const std::string G = group.id_i;
  // Both images are expected because draw() takes the wave and the histogram canvas alike.
  for (const char* index : {"0", "1"}) {
    EXPECT_NE(drawn.find("<image id=\"" + G + "i" + index + "\" xlink:href=\"data:image/png;base64,"),
              std::string::npos)
        << drawn;
  }
}

TEST(PNGRenderer, PlacementsStayWithinTheLargestImageSide) {
  RenderSession s;
  auto canvas = s.plot->getPNGRenderer(PathSignalPair(kX0));
  // The canvas was fetched before these changes, so placement() has to work from the limits as
  // they are when it is called.
  s.plot->xLimit().setScreenLength(std::int64_t(1) << 40);
  s.plot->yLimit().setScreenLength(-5);
  EXPECT_EQ(canvas->placement(PNG_CANVAS_WAVE).width, kMaxImageSide);
  // The width is capped first and then quartered. Capping the quarter instead would give the full
  // maximum, as a fourth of 2^40 is still far too large.
  EXPECT_EQ(canvas->placement(PNG_CANVAS_HISTOGRAM).width, kMaxImageSide / 4);
  // A negative length becomes zero, not a huge unsigned size.
  EXPECT_EQ(canvas->placement(PNG_CANVAS_WAVE).height, 0);
}

}  // namespace
}  // namespace test
}  // namespace norvex
