/*
 * Sends a wave's drawing with as little data as possible. The trace element is located in the
 * markup and given an id, then the drawing is compared with the last one sent: an equal one sends
 * nothing, one that differs in the trace's points sends that attribute, and any other replaces the
 * group. The kept drawing and its trace positions belong together and must be stored as a pair.
 */
#include "WaveDrawing.hpp"

#include "HTMLProperty.hpp"

#include <string_view>
#include <utility>

namespace norvex {
namespace {

constexpr std::string_view kTraceClass = " class=\"wave\"";

}  // namespace

// Succeeds for exactly one trace, a path or polygon with the class as its first attribute. Other
// positions may be filled in even on failure, so callers must check found first.
TracePlace findTrace(const std::string& markup) {
  TracePlace place;
  const std::size_t at = markup.find(kTraceClass);
  if (at == std::string::npos || markup.find(kTraceClass, at + 1) != std::string::npos) return place;
  const std::size_t open = markup.rfind('<', at);
  if (open == std::string::npos) return place;
  const std::string_view name(markup.data() + open + 1, at - open - 1);
  if (name == "path") {
    place.attribute = "d";
  } else if (name == "polygon") {
    place.attribute = "points";
  } else {
    return place;
  }
  const std::size_t end = markup.find('>', at);
  const std::size_t attribute = markup.find(" " + place.attribute + "=\"", at);
  if (end == std::string::npos || attribute == std::string::npos || attribute > end) return place;
  // Skips the space, the equals sign and the opening quote around the name.
  place.valueStart = attribute + place.attribute.size() + 3;
  place.valueEnd = markup.find('"', place.valueStart);
  if (place.valueEnd == std::string::npos || place.valueEnd > end) return place;
  // Escaped text would have to be decoded for the attribute update.
  if (markup.find('&', place.valueStart) < place.valueEnd) return place;
  place.idAt = at + kTraceClass.size();
  place.found = true;
  return place;
}

bool WaveDrawing::onlyTraceDiffers(const std::string& drawing, const TracePlace& trace) const {
  if (!trace.found || !sentTrace_i.found || trace.attribute != sentTrace_i.attribute) return false;
  const std::string_view now(drawing);
  const std::string_view sent(sentDrawing_i);
  // Each drawing is cut at its own positions, so the two point lists may differ in length.
  return now.substr(0, trace.valueStart) == sent.substr(0, sentTrace_i.valueStart) &&
         now.substr(trace.valueEnd) == sent.substr(sentTrace_i.valueEnd);
}

void WaveDrawing::send(ResponseChunk& chunk, std::string drawing) {
  TracePlace trace = findTrace(drawing);
  if (trace.found) {
    const std::string id = " id=\"" + traceId_i + "\"";
    drawing.insert(trace.idAt, id);
    // The id was inserted before the value, so both positions move by its length.
    trace.valueStart += id.size();
    trace.valueEnd += id.size();
  }
  const bool whole = chunk.dataCounter() != 0 || !sent_i;
  if (!whole && drawing == sentDrawing_i) return;
  if (!whole && onlyTraceDiffers(drawing, trace)) {
    HTMLPropertyAttribute(traceId_i, "attribute", trace.attribute,
                          drawing.substr(trace.valueStart, trace.valueEnd - trace.valueStart))
        .writeIfChanged(chunk);
  } else {
    SVGData frame(chunk, waveId_i, "replace", true);
    chunk << drawing;
  }
  sent_i = true;
  sentDrawing_i = std::move(drawing);
  sentTrace_i = trace;
}

}  // namespace norvex
