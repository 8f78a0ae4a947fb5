/*
 * Draws a signal's newest value as text over a histogram strip and keeps both current in the
 * browser. Each write looks up the node, feeds its samples through a converter into the numerical
 * processor, and lets that processor produce the text and the strip's pixels. A write nested in an
 * open data block sends the complete group; any other sends just the new text and pixels,
 * addressed by ids built from the wave id, which must match in both modes. The wave's own range
 * follows the time axis, while the value range is assembled separately for the transform.
 */
#include "SVGWaveNumerical.hpp"

#include "DAQNode.hpp"
#include "Escape.hpp"
#include "NumericalConverters.hpp"
#include "SVGCommons.hpp"
#include "SVGLayout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace norvex {
namespace impl {

SVGWaveNumerical::SVGWaveNumerical(const std::string& id, const std::string& typeWord, const std::string& parentId,
                                   SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot,
                                   Limit* hLimit, Limit* vLimit, const PathSignalPair& signal,
                                   const NodePropertyManagerBase& properties)
    : SVGWave(id, typeWord, parentId, context, panHandler, plot, hLimit, vLimit, signal, properties) {
  // A typed handle to the processor that the base class also holds, so the calls below need no
  // cast.
  numerical_i = makeProcessor<DataProcessorWaveNumerical>();
  // The tile's own range follows the time axis, not the value axis.
  limit_i.setChangeCallback(nullptr);
  if (hLimit_i == nullptr) return;
  limit_i.setScreenOffset(hLimit_i->screenOffset());
  limit_i.setScreenLength(hLimit_i->screenLength());
  limit_i.updateFrom(*hLimit_i);
}

// Grows linearly with the tile's width in em: 200 pixels give 0.042 + 1.4952 = 1.5372, written as
// 1.54. The lower bound holds up to 118 pixels, the upper one from 343.
double SVGWaveNumerical::fontSize(std::int64_t screenLength) {
  return std::clamp(0.042 + 0.007476 * static_cast<double>(screenLength), 0.93, 2.6);
}

void SVGWaveNumerical::onHLimitChanged(const Limit& limit, bool full) {
  if (full) {
    limit_i.updateScopeFrom(limit);
  } else {
    limit_i.updateScreenFrom(limit);
  }
}

void SVGWaveNumerical::updateTransform() {
  if (vLimit_i == nullptr) return;
  // The values lie across the tile: the value range of the plot's vertical
  // axis over the width of its horizontal one, where the strip under the
  // value is drawn, one bin per pixel; the value's text keeps the unit the
  // tile's own axis names. The time axis is the tile's own.
  Limit values(*vLimit_i);
  // Cleared before the setters below, so adjusting this temporary copy cannot notify anyone about
  // a change of the plot's axis.
  values.setChangeCallback(nullptr);
  values.setScreenOffset(limit_i.screenOffset());
  values.setScreenLength(limit_i.screenLength());
  values.setUnit(limit_i.unit(), limit_i.unitFactor());
  numerical_i->updateTransform(values, limit_i);
}

// The tree keeps ownership of the node; the result is null when the tree has no entry for the key.
const vqNode* SVGWaveNumerical::node() {
  DAQNodeTree& tree = getNodeTree();
  const auto found = tree.find(nodeKey());
  return found == tree.end() ? nullptr : found->second.get();
}

void SVGWaveNumerical::feed(const vqNode& node) {
  // A window without new samples keeps showing the newest value.
  numerical_i->setHoldLastValue(true);
  ConverterToWaveNumerical converter(numerical_i.get());
  node.accept(converter);
  // Taken after the conversion, since the ranges must cover the samples just added.
  takeProcessorRanges(numerical_i->binRange());
}

void SVGWaveNumerical::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  restartExtents();
  const bool nested = chunk.dataCounter() > 0;
  const vqNode* found = node();
  const std::int64_t left = hLimit_i->screenOffset();
  const std::int64_t width = hLimit_i->screenLength();
  const std::int64_t top = vLimit_i->screenOffset();
  const std::string canvasId = escapeXml(id_i + "c");
  const std::string imageId = escapeXml(id_i + "i");

  if (nested) {
    if (builder.binaryAllowed()) {
      // The canvas the strip's pixels are drawn into, beside the SVG.
      ResponseChunk& text = builder.createResponseChunk();
      const std::string holder = plot_i->id() + "c";
      HTMLData data(text, holder, "replace", true);
      text << "<div id=\"" << escapeXml(holder) << "\" style=\"position:absolute;\"><canvas id=\"" << canvasId
           << "\" width=\"" << width << "px\" height=\"" << svgLayout::numericValueGap()
           << "\" style=\"position:absolute;top:" << svgLayout::numericValueWidth() << "px;\"/></div>\n";
    }
    SVGData frame(chunk, id_i, "replace", true);
    char size[32];
    std::snprintf(size, sizeof size, "%0.2f", fontSize(limit_i.screenLength()));
    chunk << "<g style=\"font-size:" << size << "em;\">";
    // Without a node the group is still written, from whatever the processor holds.
    if (found != nullptr) feed(*found);
    numerical_i->writeOverlay(chunk, top + svgLayout::numericValueWidth());
    numerical_i->drawHistogram(strip_i);
    if (!builder.binaryAllowed()) {
      chunk << "<image id=\"" << imageId << "\" xlink:href=\"";
      // An empty histogram has no strip to encode, so a transparent pixel keeps the image element
      // valid and in place for later updates.
      if (numerical_i->histogramAverage().empty()) {
        chunk << singleTransparentPixelPNG;
      } else {
        strip_i.write(chunk);
      }
      chunk << "\" x=\"" << static_cast<double>(left) + 0.5 << "\" y=\"" << top + svgLayout::numericValueWidth()
            << "\" width=\"" << width << "px\" height=\"" << svgLayout::numericValueGap()
            << "\" preserveAspectRatio=\"none\"/>\n";
    }
    // The elements already exist in the browser here, so without a node there is nothing to send
    // for the wave itself.
    chunk << "</g>";
  } else if (found != nullptr) {
    feed(*found);
    {
      // The inner braces end this text block before the strip's output starts.
      HTMLData data(chunk, id_i + "itxt", "text_content", true);
      numerical_i->writeText(chunk);
    }
    numerical_i->drawHistogram(strip_i);
    if (builder.binaryAllowed()) {
      ResponseChunk& pixels = builder.createResponseChunkBinary();
      // The head names the canvas created by the nested write and has to precede the raw pixels in
      // their own binary chunk.
      writeBinaryBlockHead(pixels, id_i + "c");
      strip_i.writeRaw(pixels);
    } else {
      ImageData image(chunk, id_i + "i");
      chunk << "<image id=\"" << imageId << "\" xlink:href=\"";
      strip_i.write(chunk);
      chunk << "\" />\n";
    }
  }
  writeChildren(chunk, builder);
}

// The download holds the displayed value's text, not a list of samples.
void SVGWaveNumerical::writeTextData(std::ostream& out) { numerical_i->writeText(out); }

}  // namespace impl
}  // namespace norvex
