#pragma once
// A test wave kind and the plot kind that makes it: the wave draws a
// demodulator node's signal through the real converter into a time-stamp
// processor, the time origin at the first sample it sees and the window the
// buffer size. A property table by path and name, and the reading of the
// drawn path back into screen points.

#include "DAQNode.hpp"
#include "PageFixture.hpp"
#include "PlotFixture.hpp"
#include "SVGPlotBase.hpp"
#include "SVGWave.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace test {

class PropertyTable : public NodePropertyManagerBase {
public:
  // By "path.signal" (or path) and property name.
  std::map<std::pair<std::string, std::string>, std::string> values;

  void set(const std::string& path, const std::string& name, const std::string& value) { values[{path, name}] = value; }
  std::vector<std::string> listSignals(const std::string&) const override { return {}; }
  long getPropertyInt(const std::string& path, const std::string& name, long fallback) const override {
    const std::string* v = find(path, name);
    return v ? std::stol(*v) : fallback;
  }
  double getPropertyDouble(const std::string& path, const std::string& name, double fallback) const override {
    const std::string* v = find(path, name);
    return v ? std::stod(*v) : fallback;
  }
  bool getPropertyBool(const std::string& path, const std::string& name, bool fallback) const override {
    const std::string* v = find(path, name);
    return v ? *v == "1" : fallback;
  }
  std::string getPropertyString(const std::string& path, const std::string& name,
                                const std::string& fallback) const override {
    const std::string* v = find(path, name);
    return v ? *v : fallback;
  }

private:
  const std::string* find(const std::string& path, const std::string& name) const {
    const auto found = values.find({path, name});
    return found == values.end() ? nullptr : &found->second;
  }
};

class TestDataWave : public SVGWave {
public:
  TestDataWave(const std::string& id, SVGPlotBase& plot, SessionContext* context, impl::EventHandlerPan* panHandler,
               const PathSignalPair& pair, const NodePropertyManagerBase& properties)
      : SVGWave(id, "svg", plot.id(), context, panHandler, &plot, &plot.xLimit(), &plot.yLimit(), pair, properties) {}

  void setAveraging(std::int64_t, bool, bool) override {}
  void onVLimitChanged(const Limit& limit, bool full) override { followVerticalLimit(limit, full); }
  DataProcessorTimestampWaveSVG& timestampProcessor() const {
    return static_cast<DataProcessorTimestampWaveSVG&>(*processor_i);
  }
  bool originSet() const { return originSet_i; }

protected:
  void beforeConversion(const vqNode& node, DataProcessorWaveSVGBase& processor) override {
    const auto* demod = dynamic_cast<const vqData<vqDemodSample>*>(&node);
    if (demod == nullptr || demod->empty() || demod->chunks().back()->samples.empty()) return;
    if (!originSet_i) {
      processor.setTimeOrigin(demod->chunks().front()->samples.front().timestamp);
      originSet_i = true;
    }
    processor.setCurrentTimestamp(demod->chunks().back()->samples.back().timestamp);
    processor.setTimeWindow(processor.parameters().bufferSize_i);
  }

private:
  bool originSet_i = false;
};

class DataPlot : public SVGPlotBase {
public:
  DataPlot(const std::string& id, SessionContext* context, const NodePropertyManagerBase& properties)
      : SVGPlotBase("Test", id, "svg", "tab1", nullptr, context), properties_i(properties) {}

  void write(ResponseChunk&, ResponseBuilder& builder) override { writeFramed(builder, false); }
  std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) override {
    auto wave = std::make_shared<TestDataWave>(id, *this, context_i, &plotPanHandler_i, pair, properties_i);
    wave->makeProcessor<DataProcessorTimestampWaveSVG>();
    return wave;
  }
  std::shared_ptr<TestDataWave> wave(std::size_t i) const {
    return std::static_pointer_cast<TestDataWave>(waves_i.at(i));
  }
  void setCursorRoots(const std::string& root) {
    vCursorMathPath_i = root;
    hCursorMathPath_i = root;
  }

private:
  const NodePropertyManagerBase& properties_i;
};

inline std::shared_ptr<DataPlot> makeDataPlot(PageSession& session, const NodePropertyManagerBase& properties,
                                              const std::vector<std::string>& signals, std::int64_t width = 500,
                                              std::int64_t height = 300) {
  auto plot = std::make_shared<DataPlot>("p1", &session.context, properties);
  plot->init();
  plot->setSize(width, height);
  plot->onResize(1, 10);
  PathSignalList_t list = pairs(signals);
  plot->setWaveList(list);
  return plot;
}

// One move or line point of the drawn path.
struct PathPoint {
  bool move;
  std::int64_t x;
  std::int64_t y;
};

// The value of attribute `name` of every element that starts with `open`
// (e.g. "<path class=\"wave\"") in `svg`. A plain scan: a drawing holds
// millions of characters, more than a backtracking regex can walk on the
// stack.
inline std::vector<std::string> attributeValues(const std::string& svg, const std::string& open,
                                                const std::string& name) {
  std::vector<std::string> values;
  const std::string key = " " + name + "=\"";
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + open.size())) {
    const std::size_t close = svg.find('>', at);
    const std::size_t found = svg.find(key, at);
    if (found == std::string::npos || found > close) continue;
    const std::size_t from = found + key.size();
    const std::size_t to = svg.find('"', from);
    if (to == std::string::npos) break;
    values.push_back(svg.substr(from, to - from));
  }
  return values;
}

// Reads a signed integer at `at` in `text`, moving `at` past it.
inline bool readInteger(const std::string& text, std::size_t& at, std::int64_t& value) {
  std::size_t end = at;
  if (end < text.size() && text[end] == '-') ++end;
  const std::size_t digits = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == digits) return false;
  value = std::stoll(text.substr(at, end - at));
  at = end;
  return true;
}

// The points of every wave path ("M x y L x y ...") in `svg`.
inline std::vector<PathPoint> pathPoints(const std::string& svg) {
  std::vector<PathPoint> points;
  for (const std::string& d : attributeValues(svg, "<path class=\"wave\"", "d")) {
    for (std::size_t at = 0; at < d.size(); ++at) {
      if (d[at] != 'M' && d[at] != 'L') continue;
      std::size_t next = at + 1;
      PathPoint p{d[at] == 'M', 0, 0};
      if (!readInteger(d, next, p.x) || next >= d.size() || d[next] != ' ') continue;
      ++next;
      if (!readInteger(d, next, p.y)) continue;
      points.push_back(p);
      at = next - 1;
    }
  }
  return points;
}

// The x coordinates of every envelope polygon vertex ("x,y x,y ...") in `svg`.
inline std::vector<std::int64_t> polygonColumns(const std::string& svg) {
  std::vector<std::int64_t> columns;
  for (const std::string& points : attributeValues(svg, "<polygon class=\"wave\"", "points")) {
    std::size_t at = 0;
    while (at < points.size()) {
      std::int64_t x = 0;
      std::int64_t y = 0;
      std::size_t next = at;
      if (readInteger(points, next, x) && next < points.size() && points[next] == ',' &&
          readInteger(points, ++next, y)) {
        columns.push_back(x);
        at = next;
      } else {
        ++at;
      }
    }
  }
  return columns;
}

}  // namespace test
}  // namespace norvex
