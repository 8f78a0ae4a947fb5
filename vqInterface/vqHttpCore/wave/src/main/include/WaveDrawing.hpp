#pragma once
// What a wave last sent to the browser, so that a redraw sends only what
// changed: nothing when the drawing is the same, the trace's data as an
// attribute update of the trace element when nothing else differs, the
// whole group otherwise. The trace is the drawing's one element of class
// "wave"; it carries the id `<wave id>t` so that the update can name it.

#include "ResponseChunk.hpp"

#include <cstddef>
#include <string>

namespace norvex {

// Where the one trace element of a drawing keeps its data.
struct TracePlace {
  bool found = false;
  std::size_t idAt = 0;   // just past its class, where its id goes
  std::string attribute;  // "d" of a path, "points" of a polygon
  std::size_t valueStart = 0;
  std::size_t valueEnd = 0;
};

// The place of the trace in `markup`; not found unless exactly one element
// of class "wave" is there, with its data attribute free of XML escapes.
TracePlace findTrace(const std::string& markup);

class WaveDrawing {
public:
  explicit WaveDrawing(const std::string& waveId) : waveId_i(waveId), traceId_i(waveId + "t") {}

  // Sends the group content `drawing` of the wave into `chunk`. Inside an
  // enclosing write (the plot or an ancestor rewrites itself) the group
  // always goes whole, as the browser gets a new one.
  void send(ResponseChunk& chunk, std::string drawing);
  // The next drawing goes whole.
  void forget() { sent_i = false; }

  const std::string& traceId() const { return traceId_i; }

private:
  bool onlyTraceDiffers(const std::string& drawing, const TracePlace& trace) const;

  std::string waveId_i;
  std::string traceId_i;
  bool sent_i = false;
  std::string sentDrawing_i;
  TracePlace sentTrace_i;
};

}  // namespace norvex
