#pragma once
// The button bars of a plot: the axis parameters below /local/<plot id>/
// (zoom, home, auto range, scaling, mapping, cursor mode of each axis),
// their change handlers, and the buttons along the horizontal axis and up
// the vertical one that set them. A kind may point a button at a path of
// its figure instead (every plot of the figure then moves together); the
// plot's own handlers stay on the plot's paths. The plot holds one and
// passes its callers' requests on.

#include "Subscriber.hpp"
#include "detail/SVGButtons.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {

class Limit;
class SVGPlotBase;
class SessionContext;

// The names of a plot's axis parameters, in the order they bind.
struct PlotAxisParameters {
  enum AxisParameter : std::size_t {
    kZoomInX,
    kHomeX,
    kZoomOutX,
    kScalingX,
    kMappingX,
    kAutoY,
    kZoomInY,
    kHomeY,
    kZoomOutY,
    kScalingY,
    kMappingY,
    kCursorModeX,
    kCursorModeY,
    kAxisParameterCount
  };
};

namespace impl {

class SVGCursorBase;

class PlotAxisButtons : public PlotAxisParameters {
public:
  // A row of the button tables.
  struct ButtonRow;

  // The parameters of `plot`, on the plot's own paths.
  PlotAxisButtons(SVGPlotBase& plot, SessionContext* context);
  PlotAxisButtons(const PlotAxisButtons&) = delete;
  PlotAxisButtons& operator=(const PlotAxisButtons&) = delete;

  // Binds each parameter to its path and handler.
  void bind();
  const std::shared_ptr<LocalParameterInt>& parameter(AxisParameter which) const { return params_i[which]; }
  // The path the parameter's button sets.
  const std::string& path(AxisParameter which) const { return paths_i[which]; }
  // Points the parameter's button, made afterwards, at `path`.
  void setPath(AxisParameter which, const std::string& path) { paths_i[which] = path; }
  // Points the horizontal bar's buttons at the same names below `root`
  // ("/local/<figure>"): every plot of a figure then moves together.
  void setXPaths(const std::string& root);

  // The buttons of each bar, in their order.
  const std::vector<std::shared_ptr<detail::SVGButtonBase>>& xButtons() const { return xButtons_i; }
  const std::vector<std::shared_ptr<detail::SVGButtonBase>>& yButtons() const { return yButtons_i; }
  void addXButtons();
  void addYButtons();
  // A button of a kind's own vertical bar.
  void addYButton(const std::shared_ptr<detail::SVGButtonBase>& button);
  // Each bar along its axis, as far as there is room.
  void write(std::ostream& out) const;

  // A range the user moved by hand: its scaling turns manual, the selector
  // `scaling` follows.
  void manualScaling(Limit& limit, AxisParameter scaling);
  // The scaling `mode` for `limit`, shown on its selector `scaling`.
  void setScaling(Limit& limit, AxisParameter scaling, std::int32_t mode);

private:
  // One button per row, added to `list` and to the plot's children.
  void addButtons(const ButtonRow* rows, std::size_t count, const char* axis,
                  std::vector<std::shared_ptr<detail::SVGButtonBase>>& list);
  void zoomButton(AxisParameter which, Limit& limit, AxisParameter scaling, void (*operation)(Limit&));
  void setCursorModes(AxisParameter which, SVGCursorBase& first, SVGCursorBase& second);
  // A scaling or mapping selector of `limit` the browser wrote.
  void onSelector(AxisParameter which, Limit& limit);

  void onChangeXZoomIn(const std::string& path);
  void onChangeXZoomHome(const std::string& path);
  void onChangeXZoomOut(const std::string& path);
  void onChangeXScaling(const std::string& path);
  void onChangeXMapping(const std::string& path);
  void onChangeYAuto(const std::string& path);
  void onChangeYZoomIn(const std::string& path);
  void onChangeYZoomHome(const std::string& path);
  void onChangeYZoomOut(const std::string& path);
  void onChangeYScaling(const std::string& path);
  void onChangeYMapping(const std::string& path);
  void onChangeXCursorMode(const std::string& path);
  void onChangeYCursorMode(const std::string& path);

  SVGPlotBase& plot_i;
  SessionContext* context_i;
  std::array<std::string, kAxisParameterCount> paths_i;
  std::array<std::shared_ptr<LocalParameterInt>, kAxisParameterCount> params_i;
  std::vector<std::shared_ptr<detail::SVGButtonBase>> xButtons_i;
  std::vector<std::shared_ptr<detail::SVGButtonBase>> yButtons_i;
  std::int64_t buttonGap_i;
};

}  // namespace impl
}  // namespace norvex
