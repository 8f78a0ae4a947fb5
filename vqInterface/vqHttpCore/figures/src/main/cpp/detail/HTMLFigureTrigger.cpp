/*
 * Runs the software trigger tab: it ties the tab's controls and the trigger module's parameters to
 * handlers, starts recordings and shows them in one plot. init binds the parameters first and
 * initialises the plot second; onChildrenConstructed later attaches the history list and the plot
 * maths. startRun turns the selected signals and the trigger path into module subscriptions and
 * then executes the module, while applyRunMode tells the module whether to go on endlessly.
 * Parameters under modulePath_i are the module's own, those under /local/ hold the state of the
 * tab's controls.
 */
#include "detail/HTMLFigureTrigger.hpp"

#include "DAQBase.hpp"
#include "Device.hpp"
#include "Escape.hpp"
#include "HTMLIdMap.hpp"
#include "ModuleAccessor.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "PlotMathLookup.hpp"
#include "ResponseChunk.hpp"
#include "SelectionSet.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/algorithm/string.hpp>

#include <set>

namespace norvex {
namespace impl {

HTMLFigureTrigger::HTMLFigureTrigger(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                                     SessionContext* context)
    : HTMLFigureModuleTab("Trigger", "trigger", "Software trigger tab", "the recording", id, valueFormat, parentId,
                          context),
      resultProxy_i(std::make_shared<LocalCallbackProxy>(context)) {
  // The plot's id is the tab's id with p0 appended, so tab t1 holds plot t1p0. It is handed a raw
  // pointer to the module accessor, which must therefore exist before this body runs.
  plot_i = std::make_shared<SVGPlotTrigger>(id + "p0", "svg", id, this, context, moduleAccessor_i.get());
  mainPlot_i = plot_i;
}

// The module is stopped in this destructor because the members and handlers of this class still
// exist here; by the time a base destructor runs they are gone.
HTMLFigureTrigger::~HTMLFigureTrigger() { stopModule(); }

void HTMLFigureTrigger::onPathChanged(const std::string&) { invalidate(); }

void HTMLFigureTrigger::init() {
  bindParameters();
  // The plot binds the module's trigger type, path and source only now,
  // after the tab gave the module its defaults.
  plot_i->init();
  addChild(plot_i);
}

// Each bind call names the parameter, its path, its start value and the handler for a change;
// plain binds without a handler. The order matters in one place: level_i and hysteresis_i must be
// bound before the local values that are computed from them.
void HTMLFigureTrigger::bindParameters() {
  using F = HTMLFigureTrigger;
  const auto plain = [this](auto& out, const std::string& path, const auto& value) { bindPlain(out, path, value); };
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg("tab", id_i);
  const auto p = [&](const std::string& pattern) { return pather.str(pattern); };
  const std::string m = modulePath_i;

  subscribeInt<HTMLFigureBase>(ctrlTabSel_i, p("/local/$tab$/ctrltabsel"), &HTMLFigureBase::onChangeCtrlTabSel);
  bindString<F>(triggerPath_i, m + "/0/path", "demods/0/sample", &F::onChangePath);
  bindInt<F>(source_i, m + "/0/source", 2, &F::onChangeModuleSource);
  bindInt<F>(count_i, m + "/0/count", 1, &F::onChangeModuleUpdate);
  bindInt<F>(type_i, m + "/0/type", 1, &F::onChangeTriggerType);
  bindInt<F>(edge_i, m + "/0/edge", 1, &F::onChangeModuleUpdate);
  bindInt<F>(bits_i, m + "/0/bits", 0, &F::onChangeModuleUpdate);
  bindInt<F>(bitmask_i, m + "/0/bitmask", 0, &F::onChangeModuleUpdate);
  bindDouble<F>(delay_i, m + "/0/delay", -0.001, &F::onChangeTime);
  bindDouble<F>(duration_i, m + "/0/duration", 0.01, &F::onChangeTime);
  bindDouble<F>(level_i, m + "/0/level", 0.1, &F::onChangeDeviceLevel);
  bindDouble<F>(hysteresis_i, m + "/0/hysteresis", 0.01, &F::onChangeDeviceHysteresis);
  plain(findLevel_i, m + "/0/findlevel", false);
  bindBool<F>(retrigger_i, m + "/0/retrigger", false, &F::onChangeModuleUpdate);
  bindDouble<F>(bandwidth_i, m + "/0/bandwidth", 0.0, &F::onChangeModuleUpdate);
  bindDouble<F>(pulseMin_i, m + "/0/pulse/min", 0.0001, &F::onChangeModuleUpdate);
  bindDouble<F>(pulseMax_i, m + "/0/pulse/max", 0.001, &F::onChangeModuleUpdate);
  bindDouble<F>(holdoffTime_i, m + "/0/holdoff/time", 0.2, &F::onChangeModuleUpdate);
  bindInt<F>(holdoffCount_i, m + "/0/holdoff/count", 0, &F::onChangeModuleUpdate);
  plain(forceTrigger_i, m + "/forcetrigger", false);
  bindBool<F>(bandwidthEnable_i, p("/local/$tab$/bwenable"), false, &F::onChangeBwEnable);
  bindBool<F>(run_i, p("/local/$tab$/run"), false, &F::onChangeRunSingle);
  bindBool<F>(single_i, p("/local/$tab$/single"), false, &F::onChangeRunSingle);
  bindBool<F>(save_i, p("/local/$tab$/save"), false, &F::onChangeSave);
  // The module refuses any folder outside the data root it was given.
  const std::string dataFolder = context_i->props_i != nullptr ? context_i->props_i->dataFolder : std::string();
  // A session without properties hands the module an empty folder instead of following a null
  // pointer.
  plain(savePath_i, m + "/savepath", dataFolder);
  plain(fileName_i, p("/local/$tab$/filename"), "swtrigger");
  plain(progress_i, p("/local/$tab$/progress"), std::int64_t(0));
  plain(sourceLabel_i, p("/local/$tab$/sourcelabel"), std::string());
  // The values shown start as the module's, so that their first
  // publication sends the module nothing new.
  bindDouble<F>(localLevel_i, p("/local/$tab$/level"), level_i->get() * inputScaling_i, &F::onChangeLocalLevel);
  bindDouble<F>(localHysteresis_i, p("/local/$tab$/hysteresis"), hysteresis_i->get() * inputScaling_i,
                &F::onChangeLocalHysteresis);
  bindBool<F>(triggered_i, m + "/triggered", false, &F::onChangeTriggered);
  // One result path per demodulator with the full demodulator.
  const std::size_t demods = context_i->device_i.featureCount(FEATURE_FULLDEMODS);
  for (std::size_t i = 0; i < demods; ++i) {
    // Only the index changes from round to round. The paths share one proxy and one handler, so
    // onChangeResult runs for whichever demodulator delivers.
    pather.arg("index", i);
    subscribeProxy<F>(resultProxy_i, p("/module/$tab$/trigger/$device$/demods/$index$/sample"), &F::onChangeResult);
  }
  // The module gets its device before it is started. A module that is not stopped is left running
  // as it is.
  moduleAccessor_i->setString(moduleParameter("device"), context_i->device_i.deviceSerial());
  if (moduleAccessor_i->stopped()) moduleAccessor_i->start();

  bindBool<F>(unitChange_i, "/local/unitchange", false, &F::onChangeInputScalingUnit);
  // The tail is appended after the placeholders are replaced, so _channel_ stays in the value as
  // written: for serial dev1 the start value is /dev1/demods/_channel_/sample.X.
  bindString<F>(signalToAdd_i, p("/local/$tab$/signaltoadd"), p("/$device$/") + "demods/_channel_/sample.X",
                &F::onChangeSignalToAdd);
  plain(channelToAdd_i, p("/local/$tab$/channeltoadd"), std::string("0"));
  bindBool<F>(signalAdd_i, p("/local/$tab$/signaladd"), false, &F::onChangeSignalAdd);
  bindString<F>(groupSelect_i, p("/local/$tab$/groupselect"), "", &F::onChangeGroupSelect);
  bindString<F>(signalDelete_i, p("/local/$tab$/signaldelete"), "", &F::onChangeSignalDelete);
  bindString<F>(signalActive_i, p("/local/$tab$/signalactive"), "", &F::onChangeSignalActive);
  // A selected signal carries the module path in front of the device path. startRun relies on this
  // form when it strips the prefix to find the node to subscribe.
  bindString<F>(signalSelect_i, p("/local/$tab$/signalselect"), m + p("/$device$/") + "demods/0/sample.R",
                &F::onChangeSignal);
  // The tab's messages: what the module or the tab refused.
  plain(status_i, p("/local/$tab$/status"), std::string());
}

void HTMLFigureTrigger::onChildrenConstructed() {
  // The page description of the tab holds the history list; a description
  // without one leaves the tab without history.
  try {
    // The lookup throws for an id that is not there, and the cast gives null for an element of
    // another type. Either way no list is assigned and the wiring below is skipped.
    historyList_i = std::dynamic_pointer_cast<detail::HTMLHistoryList>(
        context_i->ids_i.get(id_i + "swtrighistorylist"));
  } catch (const VQException& e) {
    VQLOG(warning) << "The software trigger tab " << id_i << " has no history list: " << e.what();
  }
  if (historyList_i) {
    historyList_i->subscribeModule(moduleAccessor_i, moduleParameter("history"), localPath("trigger/historylist"),
                                   moduleParameter("clearhistory"), moduleParameter("historylength"));
    historyList_i->addPlot(plot_i);
  }
  plotMath_i = detail::bindPlotMathOf(*context_i, id_i);
}

void HTMLFigureTrigger::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  writeWithPlots(chunk, builder, {plot_i->id()});
}

// ---- The measurement

void HTMLFigureTrigger::startRun() {
  // A failure the module kept from its own thread is shown before anything
  // starts.
  moduleAccessor_i->daqModule()->reportError();
  // An unfinished recording is only logged; the method goes on to subscribe and execute again.
  if (!moduleAccessor_i->finished()) VQLOG(warning) << "Attention: Recording was not yet finished.";
  // Removing the module path from the whole text at once leaves plain device paths: with module
  // path M, the entry M/dev1/demods/0/sample.R becomes /dev1/demods/0/sample.R.
  const std::string selection = boost::replace_all_copy(signalSelect_i->get(), modulePath_i, "");
  std::set<std::string> subscribed;
  for (const std::string& entry :
       detail::tokenizeToSetIfAny(selection, boost::is_any_of(","), boost::token_compress_on)) {
    const std::string path = ownDeviceEntry(PathSignalPair(entry).path);
    // Two signals of one node, such as sample.X and sample.R, lead to the same path. insert
    // reports false for the repeat, so the node is subscribed once. Entries for which
    // ownDeviceEntry gives an empty path are skipped.
    if (path.empty() || !subscribed.insert(path).second) continue;
    moduleAccessor_i->subscribe(path);
  }
  std::string source = triggerPath_i->get();
  // A path without a leading slash is relative to the tab's device: with serial dev1,
  // demods/0/sample becomes /dev1/demods/0/sample. A path that starts with a slash is used
  // unchanged.
  if (!source.empty() && source.front() != '/') source = "/" + context_i->device_i.deviceSerial() + "/" + source;
  // The trigger's node is subscribed even when no selected signal comes from it.
  moduleAccessor_i->subscribe(source);
  invalidate();
  moduleAccessor_i->execute();
  // Set last, so that an exception from a step above leaves running_i at its former value.
  running_i = true;
}

void HTMLFigureTrigger::applyRunMode() {
  // run_i alone decides: 1 keeps the module going, 0 is the single recording. A continuous run
  // also switches save off.
  moduleAccessor_i->setInt(moduleParameter("endless"), run_i->get() ? 1 : 0);
  if (run_i->get()) save_i->set(false);
}

}  // namespace impl
}  // namespace norvex
