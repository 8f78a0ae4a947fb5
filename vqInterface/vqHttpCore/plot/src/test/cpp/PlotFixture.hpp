/*
 * Lets tests drive SVGPlotBase without real data: TestPlot makes a TestWave for each signal, and
 * both record in public members what the base class calls them with. A test usually calls
 * useThemes, then makePlot, fills units, and hands setWaveList the result of pairs. fullWrite and
 * nextReply then turn the plot's output into one string, which fragments, tagOf and attributeOf
 * take apart. Plots and waves hold plain pointers to the session's context and the SignalTable, so
 * both must outlive them.
 */
#pragma once
// A plot kind for tests: the frame form of write, waves that report what
// the plot hands them, and a property table that names each signal. It
// stands where the real kinds and waves come later.

#include "NodePropertyManager.hpp"
#include "PageFixture.hpp"
#include "SVGPlotBase.hpp"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvex {
namespace test {

// Only the properties group and display can have entries; other lookups return the default the
// caller passed in, so a plot behaves as if nothing were configured.
class SignalTable : public NodePropertyManagerBase {
public:
  // Both maps are keyed by the text of the path asked for, either a node or a node with its
  // signal. They are read at each call, so an entry has to be there before the plot asks for it.
  std::map<std::string, std::string> display;
  std::map<std::string, std::string> group;

  std::vector<std::string> listSignals(const std::string&) const override { return {}; }
  long getPropertyInt(const std::string&, const std::string&, long value) const override { return value; }
  double getPropertyDouble(const std::string&, const std::string&, double value) const override { return value; }
  bool getPropertyBool(const std::string&, const std::string&, bool value) const override { return value; }
  std::string getPropertyString(const std::string& path, const std::string& name,
                                const std::string& value) const override {
    const auto& table = name == "group" ? group : display;
    // Other property names leave here, before the lookup, since the line above has already settled
    // on display for anything that is not group. An entry holding an empty text is returned as it
    // is; only a missing one gives the default.
    if (name != "group" && name != "display") return value;
    const auto found = table.find(path);
    return found == table.end() ? value : found->second;
  }
};

class TestWave : public SVGWaveBase {
public:
  TestWave(const std::string& id, const std::string& parentId, SessionContext* context,
           impl::EventHandlerPan* panHandler, const PathSignalPair& pair, const SignalTable* table,
           const std::string& label, const std::string& unit)
      : SVGWaveBase(id, "svg", parentId, context, panHandler, pair), table_i(table) {
    // The label and unit set here are what the plot names the wave's group by: Amplitude and V
    // give Amplitude (V).
    limit_i.setLabel(label);
    limit_i.setUnit(unit);
  }

  const NodePropertyManagerBase& getPropertyManager() const override { return *table_i; }
  bool applyParameters(const WaveSettings&, SVGPlotBase&) override { return false; }
  void setActive(bool enable) override { histogram = enable; }
  // Each call is noted in order, so a test can look at the last one or see that none came. The
  // range itself is taken over only when the whole flag is set.
  void onHLimitChanged(const Limit& limit, bool whole) override {
    xWhole.push_back(whole);
    if (whole) limit_i.updateScopeFrom(limit);
  }
  void onVLimitChanged(const Limit& limit, bool whole) override {
    yWhole.push_back(whole);
    if (whole) limit_i.updateScopeFrom(limit);
  }
  // Red is enough to identify a colour, because the themes of useThemes keep green and blue at 0.
  void setColor(std::uint8_t red, std::uint8_t, std::uint8_t, double opacity) override {
    colourRed = red;
    this->opacity = opacity;
  }
  void writeTextData(std::ostream& out) override { out << "data of " << pair_i.toString() << "\r\n"; }
  void write(ResponseChunk& chunk, ResponseBuilder&) override {
    // Thrown before anything is written, so a failing wave leaves no partial fragment of its own
    // in the chunk.
    if (failWrite) throw std::runtime_error("wave write failed");
    SVGData data(chunk, id_i, "replace", false);
    chunk << "<polyline class=\"wave\" points=\"104,32 200,100\"/>\n";
  }
  // Stands in for data arriving: the value range comes first, then the pixel range, and the
  // changed mark is raised with them. With -2 and 3 given for a wave of the selected group, the
  // plot's next updateRanges brings its y range close to -2 to 3.
  void setExtents(double yMin, double yMax, std::int64_t sMin, std::int64_t sMax) {
    visibleRange_i = MinMax<double>(yMin, yMax, true);
    pixelRange_i = MinMax<std::int64_t>(sMin, sMax, true);
    extentChanged_i = true;
  }

  bool histogram = false;
  bool failWrite = false;
  // Starts at -1, which no 8-bit red can be, so a wave that was never coloured stands out.
  int colourRed = -1;
  double opacity = 0;
  std::vector<bool> xWhole;
  std::vector<bool> yWhole;

private:
  const SignalTable* table_i;
};

class TestPlot : public SVGPlotBase {
public:
  TestPlot(const std::string& id, SessionContext* context, const SignalTable* table, const std::string& kind = "Test")
      : SVGPlotBase(kind, id, "svg", "tab1", nullptr, context), table_i(table) {
    yLimit_i.setLabel("Amplitude");
    yLimit_i.setUnit("V");
    xLimit_i.setLabel("Time");
    xLimit_i.setUnit("s");
  }

  // The chunk handed in is not used; writeFramed works from the builder.
  void write(ResponseChunk&, ResponseBuilder& builder) override { writeFramed(builder, withVisibility); }
  // The unit is looked up by the full signal text while the wave is made, so later changes to
  // units do not reach it. An entry with an empty unit counts and gives a group name without
  // brackets; only a missing entry falls back to V.
  std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) override {
    const auto unit = units.find(pair.toString());
    auto wave = std::make_shared<TestWave>(id, id_i, context_i, &plotPanHandler_i, pair, table_i, "Amplitude",
                                           unit == units.end() ? "V" : unit->second);
    created.push_back(id);
    return wave;
  }
  void onWaveRemoved(const PathSignalPair& pair, const std::shared_ptr<SVGWaveBase>&) override {
    removed.push_back(pair.toString());
  }
  void onGroupsChanged() override { ++groupsChanged; }

  // The cast holds because createWave makes nothing but TestWave objects. The index is the
  // position in the plot's wave list, not the number in the wave's id, and one past the end
  // throws.
  std::shared_ptr<TestWave> wave(std::size_t i) const { return std::static_pointer_cast<TestWave>(waves_i.at(i)); }
  void setGroupAxis(std::int32_t axis) { groupAxis_i = axis; }

  bool withVisibility = false;
  std::map<std::string, std::string> units;  // by path.signal; "V" otherwise
  std::vector<std::string> created;
  std::vector<std::string> removed;
  int groupsChanged = 0;

private:
  const SignalTable* table_i;
};

// Colour themes for the session: theme 0 (screen) with `screen` colours of
// red 10, 20, 30, ...; theme 1 (print) with two colours of red 201, 202.
inline void useThemes(PageSession& session, int screen) {
  std::ofstream file(session.folder + "/vqHttpConfig.xml");
  file << "<config><themes>";
  // Colour i gets red0 plus step times i: starting at 10 with step 10, six colours run from 10 to
  // 60.
  const auto theme = [&file](int index, int count, int red0, int step) {
    file << "<theme index=\"" << index << "\"><csssavefile>none.css</csssavefile><colormap>";
    for (int i = 0; i < count; ++i) {
      file << "<color format=\"RGBA\"><red>" << red0 + step * i << "</red><green>0</green><blue>0</blue>"
           << "<alpha>1</alpha></color>";
    }
    file << "</colormap></theme>";
  };
  theme(0, screen, 10, 10);
  theme(1, 2, 201, 1);
  file << "</themes></config>";
  // Closing flushes the stream; without it WebUIConfig on the next line could read a file cut
  // short.
  file.close();
  session.config = WebUIConfig(session.folder);
}

// A plot under a shared pointer, initialised and laid out.
inline std::shared_ptr<TestPlot> makePlot(PageSession& session, const SignalTable& table, const std::string& id = "p1",
                                          std::int64_t width = 500, std::int64_t height = 300) {
  auto plot = std::make_shared<TestPlot>(id, &session.context, &table);
  // The plot is initialised and given a size before any wave is added or anything is written.
  plot->init();
  plot->setSize(width, height);
  plot->onResize(1, 10);
  return plot;
}

// One full write of `object` in a reply of its own.
inline std::string fullWrite(HTMLObjectBase& object, bool canvas = false) {
  ResponseBuilder builder(canvas);
  ResponseChunk& chunk = builder.createResponseChunk();
  // Without this, writeUpdate would send only what has changed, as nextReply does.
  object.invalidate();
  object.writeUpdate(chunk, builder);
  std::string all;
  // A write may add chunks to the builder besides the one created here, so all of them are joined
  // in the builder's order.
  for (const auto& c : builder.chunks()) all += c->str();
  return all;
}

// What a write of `object` sends when nothing asks it to write in full.
inline std::string nextReply(HTMLObjectBase& object) {
  ResponseBuilder builder(false);
  object.writeUpdate(builder.createResponseChunk(), builder);
  std::string all;
  for (const auto& chunk : builder.chunks()) all += chunk->str();
  return all;
}

// The texts are cut out as they stand in the reply, with any escaping still in them.
struct Fragment {
  std::string id;
  std::string type;
  std::string content;
};

// The data elements of a reply, in order.
inline std::vector<Fragment> fragments(const std::string& reply) {
  // Scanned by hand: a regular expression recurses per character of the
  // content, and a drawing has many thousands.
  static const std::string open = "<data childid=\"";
  std::vector<Fragment> found;
  // An element that does not have the expected form ends the scan, and the ones found before it
  // are returned. A test that finds too few fragments should look at the reply itself.
  for (std::size_t at = reply.find(open); at != std::string::npos; at = reply.find(open, at)) {
    const std::size_t idEnd = reply.find('"', at + open.size());
    const std::size_t typeStart = reply.find(" type=\"", idEnd);
    if (idEnd == std::string::npos || typeStart != idEnd + 1) break;
    // The 7 is the length of the space, the word type, the equals sign and the quote, so the
    // search starts at the first character of the value.
    const std::size_t typeEnd = reply.find('"', typeStart + 7);
    const std::size_t close = reply.find("</data>", typeEnd);
    // The check for npos has to come first, since compare throws when its start lies past the end
    // of the text.
    if (typeEnd == std::string::npos || reply.compare(typeEnd, 2, "\">") != 0 || close == std::string::npos) break;
    found.push_back({reply.substr(at + open.size(), idEnd - at - open.size()),
                     reply.substr(typeStart + 7, typeEnd - typeStart - 7),
                     reply.substr(typeEnd + 2, close - typeEnd - 2)});
    // Goes on from the closing tag, so content just taken is not scanned again.
    at = close;
  }
  return found;
}

// The start tag of the element of id `id` in `markup`.
inline std::string tagOf(const std::string& markup, const std::string& id) {
  // The space in front keeps childid from matching, and the closing quote keeps p1w1 from matching
  // p1w10. The first element with the id is taken.
  const std::size_t at = markup.find(" id=\"" + id + "\"");
  if (at == std::string::npos) return "<none>";
  const std::size_t start = markup.rfind('<', at);
  return markup.substr(start, markup.find('>', at) + 1 - start);
}

// The value of `attribute` in a start tag.
inline std::string attributeOf(const std::string& tag, const std::string& attribute) {
  const std::size_t at = tag.find(" " + attribute + "=\"");
  if (at == std::string::npos) return "<none>";
  // The 3 covers the space, the equals sign and the quote. For the attribute id found at position
  // 2, the value starts at 2 + 2 + 3 = 7.
  const std::size_t value = at + attribute.size() + 3;
  return tag.substr(value, tag.find('"', value) - value);
}

// What an attribute update of the element of `id` carries to hold the data
// it has in `markup`.
inline std::string dataUpdate(const std::string& markup, const std::string& id) {
  const std::string tag = tagOf(markup, id);
  // A path keeps its data in d; any other element is taken to be a polyline with points. The test
  // wave's line gives points with 104,32 200,100 as its value.
  const std::string attribute = tag.rfind("<path", 0) == 0 ? "d" : "points";
  return "{\"" + attribute + "\": \"" + attributeOf(tag, attribute) + "\"}";
}

// Keeps the order and any repeated texts. Callers store the result in a variable before passing it
// to setWaveList.
inline PathSignalList_t pairs(const std::vector<std::string>& texts) {
  PathSignalList_t list;
  for (const auto& text : texts) list.emplace_back(text);
  return list;
}

}  // namespace test
}  // namespace norvex
