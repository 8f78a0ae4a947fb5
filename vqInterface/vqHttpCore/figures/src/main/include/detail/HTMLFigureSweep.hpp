#pragma once
// The sweeper tab: one sweeper module of the session, driven through its
// accessor, and three sweep plots (the single view, and amplitude over phase
// in the dual view). Every control of the tab is a parameter bound to a
// local path, a module parameter or a device node; the shared horizontal
// axis, the bandwidth, the application presets and the signal list are
// parts of their own, members of the tab. A module's message (a
// refused start, a refused save folder, a bad filter order) goes to the
// tab's status path and leaves the tab runnable instead of failing the poll.

#include "HTMLHistoryList.hpp"
#include "HTMLPlotMath.hpp"
#include "PartBinding.hpp"
#include "detail/HTMLFigureModuleTab.hpp"
#include "detail/SVGPlotSweep.hpp"
#include "detail/SweepBandwidth.hpp"
#include "detail/SweepChangedSettings.hpp"
#include "detail/SweepPresets.hpp"
#include "detail/SweepSignalList.hpp"
#include "detail/SweepXAxis.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class ModuleAccessorBase;

namespace impl {

class HTMLFigureSweep : public HTMLFigureModuleTab {
public:
  HTMLFigureSweep(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                  SessionContext* context);
  ~HTMLFigureSweep() override;

  // ---- Page-object operations
  void onPathChanged(const std::string& path) override;
  void init() override;
  void onChildrenConstructed() override;
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& node) override;
  void loadSettings(const boost::property_tree::ptree& node, int version) override;
  void saveData(std::ostream& out, std::string& extension, std::string& name) override;
  void saveFigure(std::ostream& out, std::string& extension, std::string& name) override;

  // ---- Horizontal gestures of the plots, applied to every shown plot
  void plotZoomWheelX(double delta, double position) override;
  void plotPanX(std::int64_t dx, std::int64_t dy, const std::string& elementId, bool live, double velocity) override;
  void plotZoomRectX(std::int64_t start, std::int64_t width) override;
  void plotDoubleClick() override;

  // ---- The measurement
  void startRun() override;
  // A sweep that ends (done or stopped) says beside Run which settings of
  // the device it left changed, and what they were before it.
  void stopRun() override;
  void applyRunMode() override;
  void layoutPlots();

  // ---- Change handlers
  void onChangeResult(const std::string& path);
  void onChangeModuleUpdate(const std::string& path);
  void onChangeSweepMapping(const std::string& path);
  void onChangeStart(const std::string& path);
  void onChangeStop(const std::string& path);
  void onChangeSave(const std::string& path);
  void onChangeGridnode(const std::string& path);
  void onChangeTreeGridnode(const std::string& path);
  void onChangeInputScalingUnit(const std::string& path);
  void onChangeCopyRange(const std::string& path);
  void onChangeDualPlot(const std::string& path);

  // ---- Read access (tests and the page)
  const std::vector<std::shared_ptr<SVGPlotSweep>>& plots() const { return plots_i; }
  double userSelectedBandwidth() const { return bandwidth_i.userSelectedBandwidth(); }
  const std::shared_ptr<detail::HTMLPlotMath>& plotMath() const { return plotMath_i; }

private:
  void applyGridNodeAxis();
  void bindParameters();
  void bindResults();
  // Stops a run left without signals, offers run and single only with
  // signals, and restarts a run on the new list.
  void followSignalList(bool any);
  void applyPreset(const SweeperPreset& preset);
  // A new parameter bound to `path` with a handler of one of the tab's parts.
  template <typename Parameter, typename Value, typename Part>
  void bindToPart(std::shared_ptr<Parameter>& out, const std::string& path, const Value& value, Part& part,
                  void (Part::*handler)(const std::string&)) {
    out = std::make_shared<Parameter>(context_i, value);
    detail::bindPart(out, path, *this, detail::handlerOf(&part, handler));
  }

  // Module parameters
  std::shared_ptr<LocalParameterDouble> start_i;
  std::shared_ptr<LocalParameterDouble> stop_i;
  std::shared_ptr<LocalParameterInt> scan_i;
  std::shared_ptr<LocalParameterBool> xmapping_i;
  std::shared_ptr<LocalParameterInt> samplecount_i;
  std::shared_ptr<LocalParameterInt> loopcount_i;
  std::shared_ptr<LocalParameterString> gridnode_i;
  std::shared_ptr<LocalParameterDouble> settlingInaccuracy_i;
  std::shared_ptr<LocalParameterDouble> settlingTime_i;
  std::shared_ptr<LocalParameterDouble> averagingTc_i;
  std::shared_ptr<LocalParameterInt> averagingSample_i;
  std::shared_ptr<LocalParameterString> savepath_i;
  std::shared_ptr<LocalParameterDouble> maxbandwidth_i;
  std::shared_ptr<LocalParameterDouble> omegasuppression_i;
  std::shared_ptr<LocalParameterBool> phaseunwrap_i;
  std::shared_ptr<LocalParameterBool> sincfilter_i;
  // Local parameters of the tab
  std::shared_ptr<LocalParameterString> treegridnode_i;
  std::shared_ptr<LocalParameterBool> save_i;
  std::shared_ptr<LocalParameterString> filename_i;
  std::shared_ptr<LocalParameterBool> dualplot_i;
  std::shared_ptr<LocalParameterBool> copyrange_i;
  std::shared_ptr<LocalParameterString> gridunit_i;
  std::shared_ptr<LocalCallbackProxy> resultProxy_i;
  std::shared_ptr<LocalParameterBool> unitchange_i;

  std::vector<std::shared_ptr<SVGPlotSweep>> plots_i;
  std::shared_ptr<detail::HTMLPlotMath> plotMath_i;
  std::shared_ptr<detail::HTMLHistoryList> historyList_i;
  // The parts hold references to the members above: they come after them.
  SweepXAxis xAxis_i;
  SweepBandwidth bandwidth_i;
  SweepPresets presets_i;
  SweepSignalList signals_i;
};

}  // namespace impl
}  // namespace norvex
