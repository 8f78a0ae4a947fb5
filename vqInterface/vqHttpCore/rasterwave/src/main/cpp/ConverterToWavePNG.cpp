/*
 * Feeds the points of the newest sample in a vqData node, chunk or cluster into the wave
 * processor's decimator. Each visit method hands its last element down to convertCluster, which
 * reads the cluster, updates the ranges, announces the point count and then pushes the points in
 * order. Empty or unreadable input ends in setData(0, false), so no points are pushed.
 */
#include "ConverterToWavePNG.hpp"

#include "ClusterGrid.hpp"

#include <cmath>

namespace norvex {

void ConverterToWavePNG::visit(const vqData<vqAnyCluster>& node) {
  if (node.empty() || node.latestChunk().samples.empty()) {
    processor_i->setData(0, false);
    return;
  }
  convertChunk(node.latestChunk());
}

void ConverterToWavePNG::convertChunk(const vqDataChunk<vqAnyCluster>& chunk) {
  if (chunk.samples.empty()) {
    processor_i->setData(0, false);
    return;
  }
  convertCluster(chunk.samples.back());
}

void ConverterToWavePNG::convertCluster(const vqAnyCluster& cluster) {
  auto* p = dynamic_cast<DataProcessorWavePNG<double, double>*>(processor_i);
  // A processor of another type is left as it is, without even the setData(0, false) that
  // unreadable input gets.
  if (p == nullptr) return;
  ClusterGrid entries;
  if (!entries.read(cluster, *p)) {
    p->setData(0, false);
    return;
  }
  entries.updateRanges(*p);
  const std::size_t n = entries.size();
  p->setData(n, false);
  Averager<double>& averager = p->averager();
  auto& pyramid = p->decimator();
  for (std::size_t i = 0; i < n; ++i) {
    const double x = entries.x(i);
    const double y = entries.y(i);
    const bool shown = !std::isnan(x) && !std::isnan(y);
    double v = shown ? entries.scaled(i, y) : std::nan("");
    // A point without a value still holds its slot, so that the later
    // points keep theirs.
    if (averager.active()) v = averager.step(i, v);
    if (shown) pyramid.push_back(x, v);
  }
}

}  // namespace norvex
