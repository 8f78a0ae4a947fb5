#pragma once
// Nodes of the client data model built sample by sample, processors set up
// as a plot would, and what a processor holds, for comparing before and
// after a conversion.

#include "DAQNode.hpp"
#include "DataProcessorWaveSVG.hpp"
#include "PlotAxis.hpp"
#include "SVGLimit.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace test {

// A node of one chunk per list of samples.
template <typename T>
std::shared_ptr<vqData<T>> makeNode(const std::vector<std::vector<T>>& chunks, double timeBase = 1e-3) {
  auto node = std::make_shared<vqData<T>>(true);
  node->updateTimeBase(timeBase);
  for (const auto& samples : chunks) {
    auto chunk = std::make_shared<vqDataChunk<T>>();
    chunk->samples = samples;
    node->chunks().push_back(chunk);
  }
  if (!node->chunks().empty() && !node->chunks().back()->samples.empty()) {
    node->setLastSample(node->chunks().back()->samples.back());
  }
  return node;
}

// Every raw sample the processor keeps, in order.
template <typename P>
auto rawPoints(const P& p) {
  using H = std::decay_t<decltype(p.decimator().rawLevel().getFirstHorizontal())>;
  typename P::LevelBase::Points_t points;
  p.decimator().rawLevel().getPoints(std::numeric_limits<H>::lowest(), std::numeric_limits<H>::max(), points, false);
  return points;
}

struct Snapshot {
  std::vector<std::pair<double, double>> points;
  bool valueValid = false;
  double valueMin = 0;
  double valueMax = 0;
  bool operator==(const Snapshot& o) const {
    return points == o.points && valueValid == o.valueValid && valueMin == o.valueMin && valueMax == o.valueMax;
  }
};

template <typename P>
Snapshot snapshot(const P& p) {
  Snapshot s;
  for (const auto& [h, v] : rawPoints(p)) s.points.emplace_back(double(h), v);
  s.valueValid = p.valueRange().valid();
  if (s.valueValid) {
    s.valueMin = p.valueRange().min();
    s.valueMax = p.valueRange().max();
  }
  return s;
}

// The settings a wave keeps per signal.
class MapParameters : public WaveParameterSource {
public:
  std::map<std::string, bool> bools;
  std::map<std::string, std::string> strings;

  bool parameterBool(const std::string& key, const std::string& name, bool fallback) const override {
    lastKey_i = key;
    const auto found = bools.find(name);
    return found == bools.end() ? fallback : found->second;
  }
  std::string parameterString(const std::string& key, const std::string& name,
                              const std::string& fallback) const override {
    lastKey_i = key;
    const auto found = strings.find(name);
    return found == strings.end() ? fallback : found->second;
  }
  const std::string& key() const { return lastKey_i; }

private:
  mutable std::string lastKey_i;
};

}  // namespace test
}  // namespace norvex
