#pragma once
// The horizontal axis the sweeper tab's plots share: its zoom buttons, its
// scaling, mapping and cursor mode, and the gestures of a plot, which act on
// every plot shown.

#include "Subscriber.hpp"
#include "detail/SVGPlotSweep.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class SVGPlotBase;

namespace impl {

class HTMLFigureSweep;

class SweepXAxis {
public:
  // Runs an action and shows its failure in the tab (the tab's guard).
  using Guard = std::function<void(const std::function<void()>&)>;

  // `plots` (single, upper, lower) and `dualPlot` are the tab's members and
  // outlive this part.
  SweepXAxis(const std::vector<std::shared_ptr<SVGPlotSweep>>& plots,
             const std::shared_ptr<LocalParameterBool>& dualPlot, Guard guard);

  // ---- Gestures of a plot, applied to every shown plot
  void wheel(double delta, double position);
  void pan(std::int64_t dx);
  void zoomRect(std::int64_t start, std::int64_t width);
  void doubleClick();
  // The axis takes the mapping of the sweep's points.
  void followSweepMapping(bool logarithmic, const std::string& path);

  // ---- Change handlers
  void onChangeXScaling(const std::string& path);
  void onChangeXMapping(const std::string& path);
  void onChangeXCursorMode(const std::string& path);
  void onChangeXZoomIn(const std::string& path);
  void onChangeXZoomOut(const std::string& path);
  void onChangeXZoomHome(const std::string& path);

private:
  // The tab binds these in its table of controls.
  friend class HTMLFigureSweep;

  // The shown plots: the single one, or the upper and the lower one.
  std::vector<SVGPlotBase*> shownPlots() const;
  std::vector<SVGPlotBase*> allPlots() const;
  void zoomButton(double factor);

  const std::vector<std::shared_ptr<SVGPlotSweep>>& plots_i;
  const std::shared_ptr<LocalParameterBool>& dualPlot_i;
  Guard guard_i;
  std::shared_ptr<LocalParameterInt> zoominx_i;
  std::shared_ptr<LocalParameterInt> homex_i;
  std::shared_ptr<LocalParameterInt> zoomoutx_i;
  std::shared_ptr<LocalParameterInt> scalingx_i;
  std::shared_ptr<LocalParameterInt> mappingx_i;
  std::shared_ptr<LocalParameterInt> cursormodex_i;
};

}  // namespace impl
}  // namespace norvex
