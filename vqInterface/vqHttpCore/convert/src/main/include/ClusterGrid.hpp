#pragma once
// The entries a sweep or spectrum cluster is drawn from, read for one
// processor's settings: the grid, the value named by the "variable"
// parameter, the bandwidths and filter responses the densities are scaled
// by. The cluster must outlive the reader.

#include "DAQNode.hpp"
#include "DataProcessorBase.hpp"
#include "DensityNormalizer.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace norvex {

class ClusterGrid {
public:
  // False when the grid, the value or the bandwidth entry is missing or
  // empty, or the filter entry is missing under filter compensation: the
  // wave then shows nothing. An entry in use that is shorter than the grid
  // fails with VQException.
  bool read(const vqAnyCluster& cluster, const DataProcessorBase& processor);

  std::size_t size() const { return grid_i->size(); }
  double x(std::size_t i) const { return (*grid_i)[i]; }
  double y(std::size_t i) const { return (*value_i)[i]; }
  // The value at grid index i as a density (or unchanged).
  double scaled(std::size_t i, double y) const { return (*normalize_i)(i, y); }
  // Restarts the processor's range trackers with every grid point: the
  // positions a horizontal mapping can show, the scaled values that are
  // numbers.
  void updateRanges(DataProcessorBase& processor) const;

private:
  const std::vector<double>* grid_i = nullptr;
  const std::vector<double>* value_i = nullptr;
  std::optional<DensityNormalizer> normalize_i;
};

}  // namespace norvex
