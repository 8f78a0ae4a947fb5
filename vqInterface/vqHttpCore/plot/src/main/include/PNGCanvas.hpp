#pragma once
// The raster canvas of one signal group: the plot's PNG renderer draws the
// group's dense waves into it. It keeps the two ranges it was made for (they
// live as long as the plot) and the id of the wave last active in the group.

#include <string>

namespace norvex {

class Limit;

class PNGCanvas {
public:
  PNGCanvas(const Limit* horizontal, const Limit* vertical) : horizontal_i(horizontal), vertical_i(vertical) {}

  const Limit* horizontal() const { return horizontal_i; }
  const Limit* vertical() const { return vertical_i; }
  const std::string& activeWaveId() const { return activeWaveId_i; }
  void setActiveWaveId(const std::string& id) { activeWaveId_i = id; }

private:
  const Limit* horizontal_i;
  const Limit* vertical_i;
  std::string activeWaveId_i;
};

}  // namespace norvex
