/*
 * Draws a plot as a small tile: a title, a signal name and whatever its child waves write, in
 * place of the usual curves and cursors. The constructor strips the inherited plot down and gives
 * both limits fixed ranges; onResize fits them to the tile, and writeBackground places its
 * rectangles and texts by them. Waves made by createWave register their paths with one common
 * timestamp proxy, through which onChangeTimestamp gives the newest time to the numerical waves.
 * Title and signal name are taken from the first wave alone. Zoom gestures go to the figure or to
 * the base plot, depending on the action.
 */
#include "SVGPlotNumerical.hpp"

#include "AxisRendererLists.hpp"
#include "DAQNode.hpp"
#include "Escape.hpp"
#include "SVGLayout.hpp"
#include "SVGWaveNumerical.hpp"
#include "SessionContext.hpp"
#include "detail/SVGPlotBox.hpp"

#include <algorithm>

namespace norvex {
namespace impl {

SVGPlotNumerical::SVGPlotNumerical(const std::string& id, const std::string& typeWord, const std::string& parentId,
                                   NumericalPlotFigure* figure, SessionContext* context,
                                   const NodePropertyManagerBase& properties)
    : SVGPlotBase("Numerical", id, typeWord, parentId, figure, context),
      numericalFigure_i(figure),
      properties_i(properties),
      timestampProxy_i(std::make_shared<LocalCallbackProxy>(context)) {
  // A tile draws no raster waves.
  traceGroup_i->removeChildRegistered(pngRenderer_i);
  // The signal groups follow neither axis: the tile's ranges stay its own.
  groupAxis_i = 2;
  xAxis_i->addAxisRenderers(axisRenderersNumeric);
  // Unlike the raster renderer, which is removed above, these objects are only suppressed, so the
  // members pointing to them stay valid. The x axis is not among them.
  for (HTMLObjectBase* hidden : std::initializer_list<HTMLObjectBase*>{
           yAxis_i.get(), globalPanHandler_i.get(), hCursor0_i.get(), hCursor1_i.get(), vCursor0_i.get(),
           vCursor1_i.get(), axisLabel_i.get(), shortcuts_i.get()}) {
    hidden->setSuppressed(true);
  }

  // The visible range of -0.5 to 0.5 lies inside the full range of -2 to 2. The screen length of
  // 10 is a start value that onResize replaces with the tile's height.
  yLimit_i.setScreenLength(10);
  yLimit_i.setScreenOffset(0);
  yLimit_i.setPStart(-0.5);
  yLimit_i.setPEnd(0.5);
  yLimit_i.setPMin(-2);
  yLimit_i.setPMax(2);
  yLimit_i.setAlignment(1);
  yLimit_i.setMapping(0);
  yLimit_i.setAutoScaling(0);
  yLimit_i.setLabel("Amplitude");
  yLimit_i.setSymbol("X");
  yLimit_i.setUnit("V");
  yLimit_i.setUnitFactor(1.0);
  yLimit_i.setFixedFullRange(true);

  // The time range ends at zero and begins 0.1 s before it, and here the visible and the full
  // range are the same. Offset and length hold only until the first onResize.
  xLimit_i.setScreenLength(200);
  xLimit_i.setScreenOffset(10);
  xLimit_i.setPEnd(0);
  xLimit_i.setPStart(-0.1);
  xLimit_i.setPMin(-0.1);
  xLimit_i.setPMax(0);
  xLimit_i.setAlignment(2);
  xLimit_i.setMapping(0);
  xLimit_i.setAutoScaling(0);
  xLimit_i.setLabel("Time");
  xLimit_i.setSymbol("t");
  xLimit_i.setUnit("s");
  xLimit_i.setUnitFactor(1.0);
  xLimit_i.setFixedFullRange(true);
}

SVGPlotNumerical::~SVGPlotNumerical() { timestampProxy_i.reset(); }

// The proxy is switched on after the object's own subscriptions, and deactivateSubscriptions
// undoes the two in reverse order, so a change to one method needs its counterpart in the other.
void SVGPlotNumerical::activateSubscriptions() {
  HTMLObjectBase::activateSubscriptions();
  timestampProxy_i->activateSubscriptions();
}

void SVGPlotNumerical::deactivateSubscriptions() {
  timestampProxy_i->deactivateSubscriptions();
  HTMLObjectBase::deactivateSubscriptions();
}

void SVGPlotNumerical::onResize(std::int64_t previousWidth, std::int64_t previousHeight) {
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): the plot lays itself out instead of the base's layout.
  HTMLObjectBase::onResize(previousWidth, previousHeight);
  xLimit_i.setScreenOffset(15);
  // A margin of 15 is kept on either side: a width of 200 gives a length of 170. For narrow tiles
  // minWidth() is the floor.
  xLimit_i.setScreenLength(std::max(width_i - 30, minWidth()));
  yLimit_i.setScreenOffset(0);
  yLimit_i.setScreenLength(height_i);
  invalidate();
}

void SVGPlotNumerical::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // The frame is a named local so that it lives until writeBackground has returned; a temporary
  // would be gone before the content is written.
  detail::SVGPlotBox frame(chunk, id_i, width_i, height_i, xLimit_i, yLimit_i, builder.binaryAllowed());
  writeBackground(chunk, builder);
}

void SVGPlotNumerical::zoomWheelX(double delta, double x) {
  if (numericalFigure_i != nullptr) numericalFigure_i->zoomTimeAxes(delta, x);
}

// A double click goes to the figure, the six listed actions go to the base plot, and anything else
// is dropped without an error. A further action has no effect on a tile until it is added to the
// list.
void SVGPlotNumerical::onZoom(const std::string& action, std::int64_t a, std::int64_t b) {
  if (action == "doubleclick") {
    if (numericalFigure_i != nullptr) numericalFigure_i->onTileDoubleClick();
    return;
  }
  static const char* const kBaseActions[] = {"zoomx", "zoomy", "zoomrectx", "zoomrecty", "absolutex", "absolutey"};
  if (std::find(std::begin(kBaseActions), std::end(kBaseActions), action) != std::end(kBaseActions)) {
    SVGPlotBase::onZoom(action, a, b);
  }
}

// The wave receives pointers to this plot, its pan handler and its limits, so it relies on the
// plot staying alive while it uses them.
std::shared_ptr<SVGWaveBase> SVGPlotNumerical::createWave(const std::string& id, const PathSignalPair& pair) {
  subscribe(timestampProxy_i, pair.path, &SVGPlotNumerical::onChangeTimestamp);
  return std::make_shared<SVGWaveNumerical>(id, "svg", id_i, context_i, &plotPanHandler_i, this, &xLimit_i, &yLimit_i,
                                            pair, properties_i);
}

void SVGPlotNumerical::onChangeTimestamp(const std::string& path) {
  if (!takeNewerTimestamp(path, lastTimestamp_i)) return;
  const std::uint64_t newest = lastTimestamp_i;
  for (const auto& wave : waves_i) {
    auto* numerical = dynamic_cast<SVGWaveNumerical*>(wave.get());
    if (numerical == nullptr) continue;
    DataProcessorWaveNumerical& processor = numerical->numericalProcessor();
    // The comparison has to come before the new time is set, as the two would be equal afterwards.
    // A wave that already has this time is not asked to rescale again.
    const bool moved = processor.currentTimestamp() != newest;
    processor.setCurrentTimestamp(newest);
    if (moved) processor.requestRescale();
  }
}

std::string SVGPlotNumerical::titleText() const {
  if (!plotAlias_i.empty()) return plotAlias_i;
  if (waves_i.empty()) return "";
  return properties_i.getPropertyString(waves_i.front()->pair().path, "display", "unknown");
}

// A pair with a signal is looked up under path and signal joined by a dot, so "/dev/0/sample" with
// "x" asks for "/dev/0/sample.x". A pair without one uses another property of the bare path.
std::string SVGPlotNumerical::signalText() const {
  if (waves_i.empty()) return "";
  const PathSignalPair& pair = waves_i.front()->pair();
  if (!pair.signal.empty()) return properties_i.getPropertyString(pair.path + "." + pair.signal, "display", "unknown");
  return properties_i.getPropertyString(pair.path, "signal", "unknown");
}

// SVG paints later elements over earlier ones, so the order here is the stacking: background and
// texts, the children, the border, the event rectangle, and last the close button, which would
// otherwise lie beneath the event rectangle.
void SVGPlotNumerical::writeBackground(ResponseChunk& chunk, ResponseBuilder& builder) {
  const std::int64_t hx = xLimit_i.screenOffset();
  const std::int64_t hw = xLimit_i.screenLength();
  const std::int64_t vy = yLimit_i.screenOffset();
  const char* const inner = builder.binaryAllowed() ? "svg-noInnerBg" : "svg-innerBg";
  chunk << "<rect class=\"" << inner << "\" x=\"" << hx << "\" y=\"" << vy + svgLayout::numericValueWidth()
        << "\" width=\"" << hw << "\" height=\"" << svgLayout::numericValueGap() << "\" />\n";
  // The alias comes from settings files and users, the names from the
  // device: all are text, never markup.
  chunk << "<text class=\"tlabel\" x=\"" << hx - 10 << "\" y=\"" << vy + 17 << "\" text-anchor=\"start\">"
        << escapeXmlText(titleText()) << "</text>\n";
  chunk << "<text class=\"flabel\" x=\"" << hx - 10 << "\" y=\"" << vy + 37 << "\" text-anchor=\"start\">"
        << escapeXmlText(signalText()) << "</text>\n";
  writeChildren(chunk, builder);

  // The children may have moved the geometry.
  const std::int64_t x = xLimit_i.screenOffset();
  const std::int64_t w = xLimit_i.screenLength();
  const std::int64_t y = yLimit_i.screenOffset();
  const std::string id = escapeXml(id_i);
  chunk << "<rect class=\"svg-border\" x=\"" << x << "\" y=\"" << y + svgLayout::numericValueWidth() << "\" width=\""
        << w << "\" height=\"" << svgLayout::numericValueGap() << "\" />\n";
  // Starting 15 to the left of the axis undoes the margin set in onResize, so the rectangle covers
  // the tile's full width from 0.
  chunk << "<rect class=\"eventrect svg-ghosted svg-zoom\" ondblclick=\"vq.plot.svgEvent(evt)\" data-eventhandler=\""
        << id << "\" x=\"" << x - 15 << "\" y=\"" << y << "\" width=\"" << width_i << "\" height=\""
        << yLimit_i.screenLength() << "\" />\n";
  // With an offset of 15 and a length of 170 the button starts at 177.5 and, being 20 wide, ends
  // at 197.5 in a tile of 200.
  chunk << "<g transform=\"translate(" << static_cast<double>(x + w) - 7.5 << "," << static_cast<double>(y) + 3.5
        << ")\">\n";
  chunk << "<rect id=\"" << id << "closebtn\" class=\"close-btn-bg\" data-vqpath=\"/local/" << escapeXml(eventHandler_i)
        << "/numclose\" x=\"0\" y=\"0\" width=\"20\" height=\"20\" />\n";
  chunk << "<path d=\"M0,0 l7,7 M0,7 l7,-7\" transform=\"translate(7,7)\" />\n";
  chunk << "</g>\n";
}

}  // namespace impl
}  // namespace norvex
