/*
 * Writes the images of the signal groups into a response, preceded by a fresh layer of canvases
 * when binary data is allowed and either the chunk's data counter is positive or a canvas has
 * changed. With a positive counter each group gets its wrapping elements; with zero, a changed
 * group is replaced and an unchanged one only has its images written.
 */
#include "PNGRenderer.hpp"

#include "Escape.hpp"
#include "ResponseChunk.hpp"
#include "SVGGroup.hpp"

namespace norvex {

void PNGRenderer::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  if (!groups_i || groups_i->empty()) return;
  if (builder.binaryAllowed()) {
    bool due = chunk.dataCounter() > 0;
    for (const SignalGroup& group : *groups_i) {
      const auto canvas = group.getPNGState();
      due = due || (canvas && canvas->changed());
    }
    if (due) writeCanvasLayer(builder);
  }
  // The selected group last, so that its images lie on top.
  for (SignalGroup& group : *groups_i) {
    if (!group.isSelected()) writeGroup(group, chunk, builder);
  }
  for (SignalGroup& group : *groups_i) {
    if (!group.isSelected()) continue;
    writeGroup(group, chunk, builder);
    // Relies on at most one group being selected, as the first loop skips every selected one.
    break;
  }
}

void PNGRenderer::writeCanvasLayer(ResponseBuilder& builder) {
  ResponseChunk& layer = builder.createResponseChunk();
  HTMLData data(layer, plotId_i + "c", "replace", true);
  layer << "<div id=\"" << escapeXml(plotId_i) << "c\" style=\"position:absolute;\">\n";
  // Groups with a canvas are written whether changed or not, because the layer is replaced as a
  // whole.
  for (SignalGroup& group : *groups_i) {
    const auto canvas = group.getPNGState();
    if (!canvas) continue;
    const std::string& groupId = group.getGroupId(plotId_i);
    for (const PNGCanvasType_enum index : {PNG_CANVAS_WAVE, PNG_CANVAS_HISTOGRAM}) {
      if (!canvas->flag(index)) continue;
      // The canvas takes the image's own size: the browser paints a block
      // only into a canvas of exactly its size.
      const PNGInterface<true>& image = canvas->image(index);
      // Canvases follow list order here, so the z-index, not the position, lifts the selected
      // group.
      layer << "<canvas id=\"" << escapeXml(groupId) << "c" << int(index) << "\" width=\"" << image.width()
            << "\" height=\"" << image.height()
            << "\" style=\"position:absolute;z-index:" << (group.isSelected() ? "1" : "0") << "\" />\n";
    }
  }
  layer << "</div>\n";
}

void PNGRenderer::writeGroup(SignalGroup& group, ResponseChunk& chunk, ResponseBuilder& builder) {
  const auto canvas = group.getPNGState();
  if (!canvas) return;
  const std::string& groupId = group.getGroupId(plotId_i);
  if (canvas->changed() && chunk.dataCounter() == 0) {
    SVGData data(chunk, groupId, "replace", false);
    canvas->writeImages(chunk, builder, groupId);
    return;
  }
  if (chunk.dataCounter() > 0) {
    SVGGroup outer(chunk);
    outer.addAttribute("id", groupId).addTranslate(0, 0).write();
    // Destroyed before outer, in reverse order of declaration, which matches the nesting; both
    // have to live until writeImages returns.
    SVGGroup inner(chunk);
    inner.addAttribute("id", groupId + "g").write();
    canvas->writeImages(chunk, builder, groupId);
    return;
  }
  canvas->writeImages(chunk, builder, groupId);
}

}  // namespace norvex
