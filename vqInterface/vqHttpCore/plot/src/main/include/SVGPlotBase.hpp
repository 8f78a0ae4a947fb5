#pragma once
// The common base of every plot: its two axis ranges, its axes, cursors,
// help box, clipped plot area, event rectangle and raster renderer, and the
// waves it shows. Two parts with their own state are members: the signal
// groups the waves form (PlotSignalGroups.hpp) and the button bars with
// their axis parameters below /local/<plot id>/ (PlotAxisButtons.hpp).
// Kinds derive from it and draw their background and waves; everything
// else a plot does is here.
//
// In the page a plot is three svg elements laid over each other: the axes
// and grid; the waves and raster renderer in a clipped group of their own
// (the traces), which takes no pointer input; the cursors, markers, event
// rectangle, legend and buttons. A trace update then repaints only the
// traces' layer. A saved figure is the same drawing in one svg.

#include "AxisRenderer.hpp"
#include "EventHandler.hpp"
#include "HTMLProperty.hpp"
#include "PNGRenderer.hpp"
#include "PathSignalPair.hpp"
#include "PlotAxisButtons.hpp"
#include "PlotSignalGroups.hpp"
#include "SVGAxis.hpp"
#include "SVGAxisLabel.hpp"
#include "SVGCursor.hpp"
#include "SVGGlobalPanHandler.hpp"
#include "SVGObject.hpp"
#include "SVGShortcuts.hpp"
#include "SVGWaveBase.hpp"
#include "TimestampOrder.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {

class DAQNodeTree;

namespace detail {
class SVGPlotBox;
}

// What a plot asks of the figure that owns it.
class SVGPlotFigure {
public:
  virtual const std::string& figureId() const = 0;
  // The session's node tree, or the figure's own.
  virtual DAQNodeTree& getDataTree() = 0;

protected:
  ~SVGPlotFigure() = default;
};

// The axis parameters below /local/<plot id>/ are named SVGPlotBase::kZoomInX
// and so on.
class SVGPlotBase : public SVGObject, public PlotAxisParameters {
public:
  SVGPlotBase(const std::string& kindName, const std::string& id, const std::string& typeWord,
              const std::string& parentId, SVGPlotFigure* figure, SessionContext* context);
  ~SVGPlotBase() override;

  // ---- Page-object operations
  void init() override;
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  void afterWrite() override { updateRanges(); }
  void saveSettings(boost::property_tree::ptree& tree) override;
  void loadSettings(const boost::property_tree::ptree& tree, int version) override;
  void saveData(std::ostream& out, std::string& extension, std::string& name) override;
  void saveFigure(std::ostream& out, std::string& extension, std::string& name) override;
  void zoomWheelX(double delta, double x) override;
  void zoomWheelY(double delta, double y) override;
  void onPan(std::int64_t dx, std::int64_t dy, const std::string& elementId, double velocity, bool live) override;
  void onZoom(const std::string& action, std::int64_t a, std::int64_t b) override;
  void onGesture(double scale, double rotation) override;
  bool refreshAsPlot() override;

  // ---- The plot's own operations
  virtual void createControls();
  virtual void createControlsY();
  virtual void updateCursorPaths();
  virtual std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) = 0;
  virtual void onWaveRemoved(const PathSignalPair&, const std::shared_ptr<SVGWaveBase>&) {}
  virtual void onWaveShown(const PathSignalPair&) {}
  virtual void onWaveHidden(const PathSignalPair&) {}
  virtual void onGroupsChanged() {}
  // The waves' data range into the axis that shows all waves: grown with a
  // margin unless a plot knows better.
  virtual void takeDataRange(Limit& limit, const MinMax<double>& data);
  virtual void writeBackground(ResponseChunk& chunk, ResponseBuilder& builder);
  virtual void writeButtons(std::ostream& out) { axisButtons_i.write(out); }
  virtual DAQNodeTree& getNodeTree();
  // Whether node `path` brought a time stamp past `newest`, which then takes
  // it: time stamps never go back, whichever signal brought the newest,
  // unless the first one after the device came back lies before it (the
  // device started anew), which then becomes the newest.
  bool takeNewerTimestamp(const std::string& path, std::uint64_t& newest);
  // Each cursor draws anew at the next write.
  void invalidateCursors();
  virtual void refreshHorizontal();
  virtual void refreshVertical();
  virtual void autoRangeX();
  virtual void autoRangeY();

  // ---- Ranges and view
  void setScalingX(std::int32_t mode) { axisButtons_i.setScaling(xLimit_i, kScalingX, mode); }
  void setScalingY(std::int32_t mode) { axisButtons_i.setScaling(yLimit_i, kScalingY, mode); }
  // A changed mapping tells the range's listener; the parameter only follows.
  void setMappingX(std::int32_t mapping) {
    if (xLimit_i.mapping() != mapping) {
      xLimit_i.setMapping(mapping);
      xLimit_i.notifyChange();
    }
    parameter(kMappingX)->setIfChanged(mapping);
  }
  void onHLimitChange(const std::string& path);
  void onVLimitChange(const std::string& path);

  // ---- Waves and groups
  void setWaveList(PathSignalList_t& list);
  void rebuildWaves();
  void updateGroups() { groups_i.updateGroups(); }
  void selectSignal(const std::string& text) { groups_i.selectSignal(text); }
  void setWaveActive(const std::string& pathSignal, bool active) { groups_i.setWaveActive(pathSignal, active); }
  void applySelectedGroup() { groups_i.applySelectedGroup(); }
  void updateRanges();
  std::shared_ptr<PNGCanvas> getPNGRenderer(const PathSignalPair& pair) { return groups_i.getPNGRenderer(pair); }
  // The wave of the selected signal, else the first wave; a plot without
  // waves gives an empty reference.
  const std::shared_ptr<SVGWaveBase>& getActiveWave() const;
  // "#rrggbb" of wave colour `index` in the theme the plot draws with.
  std::string waveColourText(std::size_t index) const { return groups_i.waveColourText(index); }
  void updateGroupLimit(const Limit& limit, const PathSignalPair& pair) { groups_i.updateGroupLimit(limit, pair); }
  void setWaveSettings(const WaveSettings& settings);

  // Draws for a saved figure (the print theme, nothing to press) or, with
  // false, for the page again.
  void setFigureExport(bool exporting);

  // ---- Read access
  const std::string& kindName() const { return kindName_i; }
  Limit& xLimit() { return xLimit_i; }
  Limit& yLimit() { return yLimit_i; }
  const PathSignalList_t& waveList() const { return waveList_i; }
  const std::vector<std::shared_ptr<SVGWaveBase>>& waves() const { return waves_i; }
  const std::shared_ptr<SignalGroupList>& signalGroups() const { return groups_i.list(); }
  const std::shared_ptr<LocalParameterInt>& parameter(AxisParameter which) const {
    return axisButtons_i.parameter(which);
  }
  const std::string& controlPath(AxisParameter which) const { return axisButtons_i.path(which); }
  const std::shared_ptr<LocalParameterString>& selectedSignal() const { return groups_i.selectedSignal(); }
  const std::string& selectedGroup() const { return groups_i.selectedName(); }
  const std::shared_ptr<impl::SVGHCursor>& hCursor(int index) const { return index == 0 ? hCursor0_i : hCursor1_i; }
  const std::shared_ptr<impl::SVGVCursor>& vCursor(int index) const { return index == 0 ? vCursor0_i : vCursor1_i; }
  const std::shared_ptr<SVGAxisLabel>& axisLabel() const { return axisLabel_i; }
  const std::shared_ptr<impl::SVGHAxisImpl>& xAxis() const { return xAxis_i; }
  const std::shared_ptr<impl::SVGVAxisImpl>& yAxis() const { return yAxis_i; }
  const std::shared_ptr<SVGClippedGroupByLimits>& clipGroup() const { return clipGroup_i; }
  // The waves and the raster renderer, in the traces' layer.
  const std::shared_ptr<SVGClippedGroupByLimits>& traceGroup() const { return traceGroup_i; }
  const std::vector<std::shared_ptr<detail::SVGButtonBase>>& xButtons() const { return axisButtons_i.xButtons(); }
  const std::vector<std::shared_ptr<detail::SVGButtonBase>>& yButtons() const { return axisButtons_i.yButtons(); }
  const RenderFlags& renderFlags() const { return renderFlags_i; }
  bool figureExport() const { return figureExport_i; }
  std::int32_t groupAxis() const { return groupAxis_i; }
  const std::string& plotAlias() const { return plotAlias_i; }
  // The roots below which the cursors publish their values ("/vert/0", ...).
  const std::string& vCursorPath() const { return vCursorMathPath_i; }
  const std::string& hCursorPath() const { return hCursorMathPath_i; }

  // True when the wave list of `a` sorts before that of `b`.
  static bool lessPathSignalLists(const SVGPlotBase& a, const SVGPlotBase& b);

protected:
  // The frame of a plot's write: a chunk of its own, the frame, the
  // background and children, the buttons; with `visibility` the hide
  // property follows in the same chunk.
  void writeFramed(ResponseBuilder& builder, bool visibility);
  // The inner background, the children and the border; with `frame` the
  // traces and what lies over them each in a layer of their own.
  void writeLayers(ResponseChunk& chunk, ResponseBuilder& builder, detail::SVGPlotBox* frame);
  // The states a multi-state button of the axis parameter offers; a kind
  // whose axis must keep one setting offers a single state (no menu).
  virtual std::vector<std::int32_t> buttonStates(AxisParameter) const { return {0, 1, 2}; }

  void onChangeHistogramEnable(const std::string& path);

  PathSignalList_t waveList_i;
  std::vector<std::shared_ptr<SVGWaveBase>> waves_i;
  impl::TimestampOrder timestampOrder_i;
  impl::PlotSignalGroups groups_i;
  impl::PlotAxisButtons axisButtons_i;
  WaveSettings waveSettings_i;
  Limit xLimit_i;
  Limit yLimit_i;
  std::int32_t groupAxis_i = 0;
  std::string hCursorMathPath_i;
  std::string vCursorMathPath_i;
  std::shared_ptr<LocalParameterBool> histogramEnable_i;
  SVGPlotFigure* figure_i;
  impl::EventHandlerPan plotPanHandler_i;
  RenderFlags renderFlags_i;
  std::shared_ptr<impl::SVGHAxisImpl> xAxis_i;
  std::shared_ptr<impl::SVGVAxisImpl> yAxis_i;
  std::shared_ptr<impl::SVGHCursor> hCursor0_i;
  std::shared_ptr<impl::SVGVCursor> vCursor0_i;
  std::shared_ptr<impl::SVGHCursor> hCursor1_i;
  std::shared_ptr<impl::SVGVCursor> vCursor1_i;
  std::shared_ptr<SVGAxisLabel> axisLabel_i;
  std::shared_ptr<SVGShortcuts> shortcuts_i;
  std::shared_ptr<SVGClippedGroupByLimits> clipGroup_i;
  std::shared_ptr<SVGClippedGroupByLimits> traceGroup_i;
  std::shared_ptr<SVGGlobalPanHandler> globalPanHandler_i;
  std::shared_ptr<PNGRenderer> pngRenderer_i;
  HTMLPropertyHide hideProperty_i;
  std::string kindName_i;
  std::string plotAlias_i;
  bool figureExport_i = false;

private:
  // The groups arrange the plot's waves, ranges and layers; the buttons
  // are the plot's children and move its ranges and cursors.
  friend class impl::PlotSignalGroups;
  friend class impl::PlotAxisButtons;

  // `function` called back while the plot lives.
  LocalCallback ownCallback(std::function<void(const std::string&)> function);
  void onLimitChange(bool horizontal);
};

}  // namespace norvex
