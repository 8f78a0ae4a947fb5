/*
 * Looks up a cluster's entries by name and turns its raw values into the scaled ones a trace
 * shows. read() comes first: it points the grid and value members into the cluster's own vectors
 * and builds the normalizer from the processor's parameters. Only after it has returned true may
 * the accessors and updateRanges() be used, since they dereference these members unchecked.
 */
#include "ClusterGrid.hpp"

#include "VQException.hpp"

#include <cmath>
#include <string>

namespace norvex {

namespace {

const std::vector<double>* element(const vqAnyCluster& cluster, const std::string& name) {
  const auto found = cluster.elements.find(name);
  return found == cluster.elements.end() ? nullptr : &found->second;
}

void requireGridLength(const std::vector<double>& values, const std::string& name, std::size_t points) {
  if (values.size() >= points) return;
  VQ_THROW(VQException("Cluster entry '" + name + "' holds " + std::to_string(values.size()) +
                       " values for a grid of " + std::to_string(points) + " points."));
}

}  // namespace

bool ClusterGrid::read(const vqAnyCluster& cluster, const DataProcessorBase& p) {
  normalize_i.reset();
  grid_i = element(cluster, "grid");
  const bool compensate = p.filterCompensation();
  const bool density = p.parameterBool("bw", false);
  const bool power = p.parameterBool("pwr", false);
  const std::string variable = p.parameterString("variable", "");
  value_i = element(cluster, variable);
  const std::vector<double>* bandwidth = element(cluster, "bandwidth");
  const std::vector<double>* filter = element(cluster, "filter");
  const auto present = [](const std::vector<double>* v) { return v != nullptr && !v->empty(); };
  // An empty filter passes here; where the filter is read at all, the length check below refuses
  // it, because the grid holds at least one point.
  if (!present(grid_i) || !present(value_i) || !present(bandwidth) || (compensate && filter == nullptr)) return false;
  const std::vector<double>* resolution = element(cluster, "resolution");
  const std::vector<double>* nenbw = element(cluster, "nenbw");
  const bool hasConstant = resolution != nullptr;
  // With nenbw 1.5 and resolution 2 the constant is 3. If it stays NaN although a resolution entry
  // exists, densities become NaN and their points are left out.
  const double constantBandwidth = present(resolution) && present(nenbw) ? (*nenbw)[0] * (*resolution)[0]
                                                                         : std::nan("");

  // Every entry a pass reads must cover the grid: checked before the wave changes.
  const std::size_t n = grid_i->size();
  requireGridLength(*value_i, variable, n);
  if (density && !hasConstant) requireGridLength(*bandwidth, "bandwidth", n);
  if (compensate && hasConstant) requireGridLength(*filter, "filter", n);
  normalize_i.emplace(bandwidth, filter, density, constantBandwidth, compensate, power, true, hasConstant);
  return true;
}

void ClusterGrid::updateRanges(DataProcessorBase& p) const {
  p.horizontalRange() = MinMax<double>();
  p.valueRange() = MinMax<double>();
  const bool linear = p.transformation().xMapping_i == 0;
  for (std::size_t i = 0; i < size(); ++i) {
    const double x = this->x(i);
    const double y = this->y(i);
    // A position counts even where its value is NaN; on a non-linear mapping zero and negative
    // positions are left out.
    if (!std::isnan(x) && (linear || x > 0)) p.horizontalRange().update(x, x);
    if (std::isnan(y)) continue;
    const double s = scaled(i, y);
    if (!std::isnan(s)) p.valueRange().update(s, s);
  }
}

}  // namespace norvex
