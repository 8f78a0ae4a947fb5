/*
 * Keeps one horizontal axis in common for the sweeper's plots by passing each action to the
 * sharedaxis functions. Gestures and zoom buttons act on the plots in view and then switch the
 * scaling to manual. Scaling, mapping and cursor mode go to all plots, so hidden ones already
 * match when the view changes. A double click leaves manual scaling again.
 */
#include "detail/SweepXAxis.hpp"

#include "detail/SharedFrequencyAxis.hpp"

#include <utility>

namespace norvex {
namespace impl {

SweepXAxis::SweepXAxis(const std::vector<std::shared_ptr<SVGPlotSweep>>& plots,
                       const std::shared_ptr<LocalParameterBool>& dualPlot, Guard guard)
    : plots_i(plots), dualPlot_i(dualPlot), guard_i(std::move(guard)) {}

// Plots 1 and 2 are in view in dual mode, else plot 0; a null dualPlot_i counts as single. The raw
// pointers are valid as long as plots_i holds the plots.
std::vector<SVGPlotBase*> SweepXAxis::shownPlots() const {
  if (dualPlot_i && dualPlot_i->get()) return {plots_i[1].get(), plots_i[2].get()};
  return {plots_i[0].get()};
}

std::vector<SVGPlotBase*> SweepXAxis::allPlots() const {
  std::vector<SVGPlotBase*> all;
  for (const auto& plot : plots_i) all.push_back(plot.get());
  return all;
}

// A gesture is the user's own range: the axis stops following the data.
void SweepXAxis::wheel(double delta, double position) {
  sharedaxis::wheel(shownPlots(), delta, position);
  scalingx_i->setIfChanged(SCALING_MANUAL);
}

void SweepXAxis::pan(std::int64_t dx) {
  sharedaxis::pan(shownPlots(), dx);
  scalingx_i->setIfChanged(SCALING_MANUAL);
}

void SweepXAxis::zoomRect(std::int64_t start, std::int64_t width) {
  sharedaxis::zoomRect(shownPlots(), start, width);
  scalingx_i->setIfChanged(SCALING_MANUAL);
}

void SweepXAxis::doubleClick() {
  scalingx_i->setIfChanged(SCALING_AUTO);
  for (const auto& plot : plots_i) {
    // Both the limit and the plot's scaling parameter hold the choice, so both are set, for hidden
    // plots too.
    if (plot->yLimit().scaling() != SCALING_FOLLOW) plot->yLimit().setAutoScaling(SCALING_FOLLOW);
    plot->parameter(SVGPlotBase::kScalingY)->setIfChanged(SCALING_FOLLOW);
  }
}

void SweepXAxis::followSweepMapping(bool logarithmic, const std::string& path) {
  mappingx_i->setIfChanged(logarithmic ? 1 : 0);
  // Called directly so that the mapping is applied even when mappingx_i already had this value.
  onChangeXMapping(path);
}

void SweepXAxis::onChangeXScaling(const std::string&) {
  sharedaxis::scaling(allPlots(), static_cast<std::int32_t>(scalingx_i->get()));
}

void SweepXAxis::onChangeXMapping(const std::string&) {
  // Of the axis operations here, this is the one that runs through the guard given to the
  // constructor.
  guard_i([&] { sharedaxis::mapping(allPlots(), static_cast<std::int32_t>(mappingx_i->get())); });
}

void SweepXAxis::onChangeXCursorMode(const std::string&) {
  sharedaxis::cursorMode(allPlots(), static_cast<std::int32_t>(cursormodex_i->get()));
}

void SweepXAxis::zoomButton(double factor) {
  sharedaxis::zoomButton(shownPlots(), factor);
  scalingx_i->setIfChanged(SCALING_MANUAL);
}

// A factor of 0 is the whole range.
void SweepXAxis::onChangeXZoomIn(const std::string&) {
  // A value of 0 does nothing, so clearing the button causes no second zoom.
  if (zoominx_i->get() != 0) zoomButton(2.0);
}
void SweepXAxis::onChangeXZoomOut(const std::string&) {
  if (zoomoutx_i->get() != 0) zoomButton(0.5);
}
void SweepXAxis::onChangeXZoomHome(const std::string&) {
  // Showing the whole range this way still ends in manual scaling; doubleClick is what returns to
  // automatic.
  if (homex_i->get() != 0) zoomButton(0.0);
}

}  // namespace impl
}  // namespace norvex
