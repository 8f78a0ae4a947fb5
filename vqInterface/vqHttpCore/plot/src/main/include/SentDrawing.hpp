#pragma once
// What a part of a plot (a wave, an axis, a cursor) last sent to the
// browser, so that a redraw sends only what changed: nothing when the
// drawing is the same, the data of its shapes (a trace, its markers, grid
// lines) as attribute updates of those shapes when nothing else differs,
// the whole group otherwise. Each path, polygon and polyline of a drawing
// carries the id `<part id>t<n>` (n counts them in the drawing) so that an
// update can name it.

#include "ResponseChunk.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace norvex {

// Where one shape of a drawing keeps its data: "d" of a path, "points" of
// a polygon or polyline, and the place of its value.
struct ShapeData {
  std::string attribute;
  std::size_t start = 0;
  std::size_t end = 0;
};

// `drawing` with an id `prefix` + n on every path, polygon and polyline
// that has a data attribute free of XML escapes and no id of its own;
// `shapes` gets the places of their data in the result, in order.
std::string nameShapes(const std::string& drawing, const std::string& prefix, std::vector<ShapeData>& shapes);

class SentDrawing {
public:
  // The group of `id` (the element `<id>g`), and with `outerGroup` the
  // group `<id>` around it when written inside an enclosing write.
  explicit SentDrawing(const std::string& id, bool outerGroup = true)
      : id_i(id), shapePrefix_i(id + "t"), outerGroup_i(outerGroup) {}

  // A scratch chunk to draw the group's content into: every writer nests
  // inside the group.
  static void open(ResponseChunk& drawing) { drawing.dataAcquire(); }
  // Closes `drawing` (opened by `open`) and sends it as below.
  void send(ResponseChunk& chunk, ResponseChunk& drawing);
  // Sends the group content `drawing` into `chunk`. Inside an enclosing
  // write (the plot or an ancestor rewrites itself) the group always goes
  // whole, as the browser gets a new one.
  void send(ResponseChunk& chunk, const std::string& drawing);

  // The browser's copy changed by other means (a live drag's text
  // updates): the next drawing goes whole.
  void forget() { sent_i = false; }

  // The id of the n-th shape of a drawing.
  std::string shapeId(std::size_t n) const { return shapePrefix_i + std::to_string(n); }

private:
  // True when the drawing differs from the one sent only in shape data.
  bool onlyShapeDataDiffers(const std::string& drawing, const std::vector<ShapeData>& shapes) const;

  std::string id_i;
  std::string shapePrefix_i;
  bool outerGroup_i;
  bool sent_i = false;
  std::string sentDrawing_i;
  std::vector<ShapeData> sentShapes_i;
};

}  // namespace norvex
