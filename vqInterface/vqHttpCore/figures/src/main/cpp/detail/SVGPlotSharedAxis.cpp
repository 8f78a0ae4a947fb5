/*
 * A plot that shares its horizontal axis with the other side of its figure: horizontal zoom and
 * pan, double clicks and saving go to the owning figure, while vertical changes stay here. The
 * figure and the accessor are held as plain pointers and used unchecked, so both must outlive the
 * plot.
 */
#include "detail/SVGPlotSharedAxis.hpp"

#include "HTMLFigureBase.hpp"
#include "ModuleAccessor.hpp"
#include "detail/ModuleTabPlots.hpp"

namespace norvex {
namespace impl {

SVGPlotSharedAxis::SVGPlotSharedAxis(const std::string& kindName, const std::string& id, const std::string& typeWord,
                                     const std::string& parentId, HTMLFigureBase* figure, SessionContext* context,
                                     ModuleAccessorBase* accessor)
    : SVGPlotBase(kindName, id, typeWord, parentId, figure, context), owner_i(figure), accessor_i(accessor) {}

void SVGPlotSharedAxis::saveData(std::ostream& out, std::string& extension, std::string& name) {
  owner_i->saveData(out, extension, name);
}

void SVGPlotSharedAxis::saveFigure(std::ostream& out, std::string& extension, std::string& name) {
  owner_i->saveFigure(out, extension, name);
}

void SVGPlotSharedAxis::zoomWheelX(double delta, double x) { owner_i->plotZoomWheelX(delta, x); }

void SVGPlotSharedAxis::onPan(std::int64_t dx, std::int64_t dy, const std::string& elementId, double velocity,
                              bool live) {
  if (dx == 0 && dy == 0) return;
  // Elements that belong to this plot alone are handled wholly by the base, and the figure's
  // shared axis does not move.
  if (isPlotOwnPanElement(elementId)) {
    SVGPlotBase::onPan(dx, dy, elementId, velocity, live);
    return;
  }
  owner_i->plotPanX(dx, dy, elementId, live, velocity);
  // The vertical part moves this plot only, with its sign turned: dy = 12 pans the limit by -12
  // pixels.
  yLimit_i.panPixels(-dy);
  setScalingY(SCALING_MANUAL);
  invalidate();
}

void SVGPlotSharedAxis::onZoom(const std::string& action, std::int64_t a, std::int64_t b) {
  if (action == "zoomrectx") {
    owner_i->plotZoomRectX(a, b);
  } else if (action == "doubleclick") {
    owner_i->plotDoubleClick();
  } else {
    // Everything else concerns this plot alone, as on every plot.
    SVGPlotBase::onZoom(action, a, b);
  }
}

DAQNodeTree& SVGPlotSharedAxis::getNodeTree() { return accessor_i->results(); }

}  // namespace impl
}  // namespace norvex
