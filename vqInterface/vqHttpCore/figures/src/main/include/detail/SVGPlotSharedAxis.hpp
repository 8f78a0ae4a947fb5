#pragma once
// A plot of a module tab whose horizontal axis its figure shares with other
// plots: the horizontal gestures on the plot area go to the figure, which
// applies them to all its plots, while the vertical ones stay with the
// plot; exports are the figure's; the waves read the module's results.

#include "SVGPlotBase.hpp"

#include <cstdint>
#include <ostream>
#include <string>

namespace norvex {

class HTMLFigureBase;
class ModuleAccessorBase;

namespace impl {

class SVGPlotSharedAxis : public SVGPlotBase {
public:
  // `figure` owns the plot and `accessor`, and outlives both.
  SVGPlotSharedAxis(const std::string& kindName, const std::string& id, const std::string& typeWord,
                    const std::string& parentId, HTMLFigureBase* figure, SessionContext* context,
                    ModuleAccessorBase* accessor);

  void saveData(std::ostream& out, std::string& extension, std::string& name) override;
  void saveFigure(std::ostream& out, std::string& extension, std::string& name) override;
  void zoomWheelX(double delta, double x) override;
  void onPan(std::int64_t dx, std::int64_t dy, const std::string& elementId, double velocity, bool live) override;
  void onZoom(const std::string& action, std::int64_t a, std::int64_t b) override;
  DAQNodeTree& getNodeTree() override;

protected:
  HTMLFigureBase* owner_i;
  ModuleAccessorBase* accessor_i;
};

}  // namespace impl
}  // namespace norvex
