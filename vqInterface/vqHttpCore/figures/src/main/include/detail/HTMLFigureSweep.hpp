#pragma once
// The sweeper tab: one sweeper module of the session, driven through its
// accessor, and three sweep plots (the single view, and amplitude over phase
// in the dual view). Every control of the tab is a parameter bound to a
// local path, a module parameter or a device node. A module's message (a
// refused start, a refused save folder, a bad filter order) goes to the
// tab's status path and leaves the tab runnable instead of failing the poll.

#include "HTMLHistoryList.hpp"
#include "HTMLPlotMath.hpp"
#include "detail/HTMLFigureModuleTab.hpp"
#include "detail/SVGPlotSweep.hpp"
#include "detail/SweepChangedSettings.hpp"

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
  void onChangeBandwidth(const std::string& path);
  void onChangeBandwidthMode(const std::string& path);
  void onChangeTcBwSelect(const std::string& path);
  void onChangeTcBw(const std::string& path);
  void onChangeXScaling(const std::string& path);
  void onChangeXMapping(const std::string& path);
  void onChangeXCursorMode(const std::string& path);
  void onChangeXZoomIn(const std::string& path);
  void onChangeXZoomOut(const std::string& path);
  void onChangeXZoomHome(const std::string& path);
  void onChangeCopyRange(const std::string& path);
  void onChangeDualPlot(const std::string& path);
  void onChangeApplication(const std::string& path);
  void onChangePrecision(const std::string& path);
  void onChangeFilterMode(const std::string& path);
  // ---- The signal list
  void onChangeGroupSelect(const std::string& path);
  void onChangeSignalToAdd(const std::string& path);
  void onChangeSignalAdd(const std::string& path);
  void onChangeSignalDelete(const std::string& path);
  void onChangeSignalActive(const std::string& path);
  void onChangeSignal(const std::string& path);
  void onChangeRMS(const std::string& path);
  void onChangeReferenceWave(const std::string& path);
  void onChangeEnableReferenceWave(const std::string& path);

  // "Rms" or "Pwr" (by the rms selection), "BWN" when normalised, "Cal"
  // with a reference, in this order.
  std::string signalSuffix() const;
  // The signals of the amplitude and the phase plot for a signal name.
  static std::pair<std::string, std::string> pairedSignals(const std::string& name);
  // `name` without any of the display words.
  static std::string stripSignalSuffix(const std::string& name);

  // ---- Read access (tests and the page)
  const std::vector<std::shared_ptr<SVGPlotSweep>>& plots() const { return plots_i; }
  double userSelectedBandwidth() const { return userSelectedBandwidth_i; }
  const std::shared_ptr<detail::HTMLPlotMath>& plotMath() const { return plotMath_i; }

private:
  void applyGridNodeAxis();
  void bindParameters();
  void bindResults();
  // The shown plots: the single one, or the upper and the lower one.
  std::vector<SVGPlotBase*> shownPlots() const;
  std::vector<SVGPlotBase*> allPlots() const;
  void zoomButton(const std::string& path, double factor);
  void selectSignalInPlots(const std::string& entry);

  double userSelectedBandwidth_i = 0;

  // Module parameters
  std::shared_ptr<LocalParameterDouble> start_i;
  std::shared_ptr<LocalParameterDouble> stop_i;
  std::shared_ptr<LocalParameterInt> scan_i;
  std::shared_ptr<LocalParameterBool> xmapping_i;
  std::shared_ptr<LocalParameterInt> samplecount_i;
  std::shared_ptr<LocalParameterInt> loopcount_i;
  std::shared_ptr<LocalParameterString> gridnode_i;
  std::shared_ptr<LocalParameterDouble> moduleBandwidth_i;
  std::shared_ptr<LocalParameterInt> bandwidthcontrol_i;
  std::shared_ptr<LocalParameterDouble> settlingInaccuracy_i;
  std::shared_ptr<LocalParameterDouble> settlingTime_i;
  std::shared_ptr<LocalParameterDouble> averagingTc_i;
  std::shared_ptr<LocalParameterInt> averagingSample_i;
  std::shared_ptr<LocalParameterString> savepath_i;
  std::shared_ptr<LocalParameterInt> order_i;
  std::shared_ptr<LocalParameterDouble> maxbandwidth_i;
  std::shared_ptr<LocalParameterDouble> omegasuppression_i;
  std::shared_ptr<LocalParameterBool> phaseunwrap_i;
  std::shared_ptr<LocalParameterBool> sincfilter_i;
  // Local parameters of the tab
  std::shared_ptr<LocalParameterString> treegridnode_i;
  std::shared_ptr<LocalParameterBool> save_i;
  std::shared_ptr<LocalParameterString> filename_i;
  std::shared_ptr<LocalParameterBool> dualplot_i;
  std::shared_ptr<LocalParameterInt> rms_i;
  std::shared_ptr<LocalParameterInt> filtermode_i;
  std::shared_ptr<LocalParameterInt> application_i;
  std::shared_ptr<LocalParameterInt> precision_i;
  std::shared_ptr<LocalParameterInt> normalize_i;
  std::shared_ptr<LocalParameterInt> tcbw_i;
  std::shared_ptr<LocalParameterDouble> localBandwidth_i;
  std::shared_ptr<LocalParameterString> tcbwunit_i;
  std::shared_ptr<LocalParameterInt> bandwidthmode_i;
  std::shared_ptr<LocalParameterBool> copyrange_i;
  std::shared_ptr<LocalParameterBool> enableref_i;
  std::shared_ptr<LocalParameterString> refname_i;
  std::shared_ptr<LocalParameterBool> referencewave_i;
  std::shared_ptr<LocalParameterString> gridunit_i;
  std::shared_ptr<LocalCallbackProxy> resultProxy_i;
  std::shared_ptr<LocalCallbackProxy> advanceTableProxy_i;
  std::shared_ptr<LocalCallbackProxy> applicationTableProxy_i;
  std::shared_ptr<LocalParameterString> applicationinfo_i;
  std::shared_ptr<LocalParameterString> selectedsignal_i;
  std::shared_ptr<LocalParameterString> signaltoadd_i;
  std::shared_ptr<LocalParameterString> channeltoadd_i;
  std::shared_ptr<LocalParameterBool> signaladd_i;
  std::shared_ptr<LocalParameterString> groupselect_i;
  std::shared_ptr<LocalParameterString> signaldelete_i;
  std::shared_ptr<LocalParameterString> signalactive_i;
  std::shared_ptr<LocalParameterString> signalselect_i;
  std::shared_ptr<LocalParameterBool> unitchange_i;
  std::shared_ptr<LocalParameterInt> zoominx_i;
  std::shared_ptr<LocalParameterInt> homex_i;
  std::shared_ptr<LocalParameterInt> zoomoutx_i;
  std::shared_ptr<LocalParameterInt> scalingx_i;
  std::shared_ptr<LocalParameterInt> mappingx_i;
  std::shared_ptr<LocalParameterInt> cursormodex_i;

  std::vector<std::shared_ptr<SVGPlotSweep>> plots_i;
  std::shared_ptr<detail::HTMLPlotMath> plotMath_i;
  std::shared_ptr<detail::HTMLHistoryList> historyList_i;
  detail::HTMLHistoryList::OptionPtr referenceEntry_i;
  bool settingsLoaded_i = false;
  bool settingsLoadedPrecision_i = false;
};

}  // namespace impl
}  // namespace norvex
