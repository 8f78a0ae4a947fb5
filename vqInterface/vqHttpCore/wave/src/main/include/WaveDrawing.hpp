#pragma once
// What a wave last sent to the browser, so that a redraw sends only what
// changed: nothing when the drawing is the same, the path data of its
// shapes (the trace, its end marker, peak markers) as attribute updates of
// those shapes when nothing else differs, the whole group otherwise. Each
// path and polygon of a drawing carries the id `<wave id>t<n>` (n counts
// them in the drawing) so that an update can name it.

#include "ResponseChunk.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace norvex {

// Where one shape of a drawing keeps its data: "d" of a path, "points" of
// a polygon, and the place of its value.
struct ShapeData {
  std::string attribute;
  std::size_t start = 0;
  std::size_t end = 0;
};

// `drawing` with an id `prefix` + n on every path and polygon that has a
// data attribute free of XML escapes and no id of its own; `shapes` gets
// the places of their data in the result, in order.
std::string nameShapes(const std::string& drawing, const std::string& prefix, std::vector<ShapeData>& shapes);

class WaveDrawing {
public:
  explicit WaveDrawing(const std::string& waveId) : waveId_i(waveId), shapePrefix_i(waveId + "t") {}

  // Sends the group content `drawing` of the wave into `chunk`. Inside an
  // enclosing write (the plot or an ancestor rewrites itself) the group
  // always goes whole, as the browser gets a new one.
  void send(ResponseChunk& chunk, const std::string& drawing);

  // The id of the n-th shape of a drawing.
  std::string shapeId(std::size_t n) const { return shapePrefix_i + std::to_string(n); }

private:
  // True when the drawing differs from the one sent only in shape data.
  bool onlyShapeDataDiffers(const std::string& drawing, const std::vector<ShapeData>& shapes) const;

  std::string waveId_i;
  std::string shapePrefix_i;
  bool sent_i = false;
  std::string sentDrawing_i;
  std::vector<ShapeData> sentShapes_i;
};

}  // namespace norvex
