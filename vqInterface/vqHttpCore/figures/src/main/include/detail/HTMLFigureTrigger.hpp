#pragma once
// The software-trigger tab: one recorder module of the session, driven
// through its accessor, and one trigger plot of the recorded windows. Its
// controls choose the trigger (source node and signal, type, edge, level and
// hysteresis in the units the page shows, bandwidth of the tracking
// filter, pulse limits, hold-off), the window around each event and the
// shown signals; run and single record endlessly or a number of events. A
// module's message goes to the tab's status path and leaves the tab
// runnable instead of failing the poll.

#include "HTMLHistoryList.hpp"
#include "HTMLPlotMath.hpp"
#include "detail/HTMLFigureModuleTab.hpp"
#include "detail/SVGPlotTrigger.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {
namespace impl {

class HTMLFigureTrigger : public HTMLFigureModuleTab {
public:
  HTMLFigureTrigger(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                    SessionContext* context);
  ~HTMLFigureTrigger() override;

  // ---- Page-object operations
  void onPathChanged(const std::string& path) override;
  void init() override;
  void onChildrenConstructed() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& node) override;
  void loadSettings(const boost::property_tree::ptree& node, int version) override;

  // ---- The measurement
  void startRun() override;
  void applyRunMode() override;

  // ---- Change handlers
  void onChangeTriggered(const std::string& path);
  void onChangeModuleUpdate(const std::string& path);
  void onChangePath(const std::string& path);
  void onChangeModuleSource(const std::string& path);
  void onChangeInputScalingUnit(const std::string& path);
  void onChangeTriggerType(const std::string& path);
  void onChangeTime(const std::string& path);
  void onChangeDeviceLevel(const std::string& path);
  void onChangeDeviceHysteresis(const std::string& path);
  void onChangeLocalLevel(const std::string& path);
  void onChangeLocalHysteresis(const std::string& path);
  void onChangeBwEnable(const std::string& path);
  void onChangeRunSingle(const std::string& path);
  void onChangeResult(const std::string& path);
  void onChangeSave(const std::string& path);
  void onChangeGroupSelect(const std::string& path);
  void onChangeSignalToAdd(const std::string& path);
  void onChangeSignalAdd(const std::string& path);
  void onChangeSignalDelete(const std::string& path);
  void onChangeSignalActive(const std::string& path);
  void onChangeSignal(const std::string& path);

  // ---- Read access (tests and the page)
  const std::shared_ptr<SVGPlotTrigger>& plot() const { return plot_i; }
  double inputScaling() const { return inputScaling_i; }
  double userSelectedBandwidth() const { return userSelectedBandwidth_i; }
  const std::shared_ptr<detail::HTMLHistoryList>& historyList() const { return historyList_i; }

private:
  void bindParameters();
  // The source's signal path, unit label and scaling; with `unitChanged`
  // and a new scaling, the shown level and hysteresis in the new unit.
  void updateSourceSignal(const std::string& path, bool unitChanged);
  void invalidatePlot();
  void clearHistory();
  // What a run waits for until its first event; the tab's status shows it
  // while it waits and drops it after.
  std::string waitingText() const;
  void followWaiting();

  bool waiting_i = false;
  double userSelectedBandwidth_i = 0.0;
  double inputScaling_i = 1.0;

  std::shared_ptr<LocalParameterBool> save_i;
  std::shared_ptr<LocalParameterString> savePath_i;
  std::shared_ptr<LocalParameterString> fileName_i;
  std::shared_ptr<LocalCallbackProxy> resultProxy_i;
  std::shared_ptr<LocalParameterString> triggerPath_i;
  std::shared_ptr<LocalParameterString> sourceLabel_i;
  std::shared_ptr<LocalParameterInt> source_i;
  std::shared_ptr<LocalParameterInt> count_i;
  std::shared_ptr<LocalParameterInt> type_i;
  std::shared_ptr<LocalParameterInt> edge_i;
  std::shared_ptr<LocalParameterInt> bits_i;
  std::shared_ptr<LocalParameterInt> bitmask_i;
  std::shared_ptr<LocalParameterDouble> delay_i;
  std::shared_ptr<LocalParameterDouble> duration_i;
  std::shared_ptr<LocalParameterDouble> level_i;
  std::shared_ptr<LocalParameterDouble> hysteresis_i;
  std::shared_ptr<LocalParameterBool> findLevel_i;
  std::shared_ptr<LocalParameterBool> retrigger_i;
  std::shared_ptr<LocalParameterDouble> bandwidth_i;
  std::shared_ptr<LocalParameterBool> bandwidthEnable_i;
  std::shared_ptr<LocalParameterBool> forceTrigger_i;
  std::shared_ptr<LocalParameterDouble> pulseMin_i;
  std::shared_ptr<LocalParameterDouble> pulseMax_i;
  std::shared_ptr<LocalParameterDouble> holdoffTime_i;
  std::shared_ptr<LocalParameterInt> holdoffCount_i;
  std::shared_ptr<LocalParameterBool> triggered_i;
  std::shared_ptr<LocalParameterDouble> localLevel_i;
  std::shared_ptr<LocalParameterDouble> localHysteresis_i;
  std::shared_ptr<LocalParameterBool> unitChange_i;
  std::shared_ptr<LocalParameterString> signalToAdd_i;
  std::shared_ptr<LocalParameterString> channelToAdd_i;
  std::shared_ptr<LocalParameterBool> signalAdd_i;
  std::shared_ptr<LocalParameterString> groupSelect_i;
  std::shared_ptr<LocalParameterString> signalDelete_i;
  std::shared_ptr<LocalParameterString> signalActive_i;
  std::shared_ptr<LocalParameterString> signalSelect_i;
  std::shared_ptr<SVGPlotTrigger> plot_i;
  std::shared_ptr<detail::HTMLHistoryList> historyList_i;
  std::shared_ptr<detail::HTMLPlotMath> plotMath_i;
};

}  // namespace impl
}  // namespace norvex
