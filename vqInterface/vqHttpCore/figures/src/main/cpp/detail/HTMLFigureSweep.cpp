/*
 * Runs a sweep through a module and shows its results in three plots: the first alone in single
 * view, the other two together in dual view. startRun() subscribes the selected signals and
 * executes the module; results come back through one shared proxy to onChangeResult(), which marks
 * the waves as stale. The start and stop of the sweep set the full horizontal range of the plots,
 * and a new swept node renews unit, mapping and bounds. init() has to come first, because it binds
 * the parameters, names the device and starts the module. Zooming, bandwidth, presets and the
 * signal list are left to helper members that call back into the figure.
 */
#include "detail/HTMLFigureSweep.hpp"

#include "PlotMathLookup.hpp"

#include "DAQBase.hpp"
#include "DAQConnection.hpp"
#include "Device.hpp"
#include "Escape.hpp"
#include "HTMLIdMap.hpp"
#include "ModuleAccessor.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "ResponseChunk.hpp"
#include "SVGLayout.hpp"
#include "SessionContext.hpp"
#include "SignalProperties.hpp"
#include "SweeperPresets.hpp"
#include "UnitCalculator.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"
#include "detail/SharedFrequencyAxis.hpp"

#include <boost/algorithm/string.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

namespace norvex {
namespace impl {

// The helpers are built before the body runs, so plots_i is still empty when it is handed to them.
// Their callbacks capture this, which ties them to the lifetime of the figure.
HTMLFigureSweep::HTMLFigureSweep(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                                 SessionContext* context)
    : HTMLFigureModuleTab("Sweep", "sweep", "Sweeper tab", "the sweep", id, valueFormat, parentId, context),
      resultProxy_i(std::make_shared<LocalCallbackProxy>(context)),
      xAxis_i(plots_i, dualplot_i, [this](const std::function<void()>& action) { guarded(action); }),
      bandwidth_i(gridnode_i, start_i, [this](const std::function<void()>& action) { guarded(action); }),
      presets_i(
          context, [this](const std::function<void()>& action) { guarded(action); },
          [this](const SweeperPreset& preset) { applyPreset(preset); }),
      signals_i(
          context, id, modulePath_i, plots_i, historyList_i,
          [this](const std::string& entry) { return ownDeviceEntry(entry); },
          [this](bool any) { followSignalList(any); }) {
  // The position in plots_i carries meaning: 0 is the single plot, 1 the upper and 2 the lower
  // plot of the dual view. Layout, hiding and copying of the view rely on it.
  for (std::uint64_t layout = 0; layout < 3; ++layout) {
    plots_i.push_back(std::make_shared<SVGPlotSweep>(id + "p" + std::to_string(layout), "svg", id, this, context,
                                                     moduleAccessor_i.get(), layout));
  }
  mainPlot_i = plots_i[0];
}

// The history list is shared and may outlive the figure, so the callback that captures this is
// withdrawn before the members go.
HTMLFigureSweep::~HTMLFigureSweep() {
  if (historyList_i) historyList_i->onRenamed(nullptr);
  stopModule();
}

void HTMLFigureSweep::onPathChanged(const std::string&) {
  VQLOG(status) << "Called handleChange on sweep. This is usually not needed.";
  invalidate();
}

void HTMLFigureSweep::init() {
  // The plots bind their parameters only now, the figure being under a
  // shared pointer; the first one shown is the single plot.
  for (const auto& plot : plots_i) {
    plot->init();
    addChild(plot);
  }
  // Matches the single view; onChangeDualPlot() later swaps which plots are hidden.
  plots_i[1]->setHidden(true);
  plots_i[2]->setHidden(true);
  bindParameters();
  bindResults();
  unitchange_i = std::make_shared<LocalParameterBool>(context_i, false);
  subscribe(unitchange_i, "/local/unitchange", &HTMLFigureSweep::onChangeInputScalingUnit);
  // The module is told its device before it is started, and it is started only if it is not
  // running already.
  moduleAccessor_i->setString(moduleParameter("device"), context_i->device_i.deviceSerial());
  if (moduleAccessor_i->stopped()) moduleAccessor_i->start();
}

void HTMLFigureSweep::bindResults() {
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg("tab", id_i);
  const Device& device = context_i->device_i;
  // The lambda holds pather by reference, so the index set just before a call goes into the path,
  // as in /module/<tab>/sweep/<device>/demods/0/sample. The paths share one proxy and one handler,
  // so a result of whichever kind refreshes the plots in the same way. A feature count of zero
  // subscribes nothing.
  const auto bind = [&](const char* tail) {
    subscribeProxy<HTMLFigureSweep>(resultProxy_i, pather.str("/module/$tab$/sweep/$device$/" + std::string(tail)),
                                    &HTMLFigureSweep::onChangeResult);
  };
  for (std::size_t n = 0; n < device.featureCount(FEATURE_DEMODS); ++n) {
    pather.arg("index", n);
    bind("demods/$index$/sample");
  }
  for (std::size_t n = 0; n < device.featureCount(FEATURE_PIDS); ++n) {
    pather.arg("index", n);
    bind("pids/$index$/stream/error");
    bind("pids/$index$/stream/shift");
    bind("pids/$index$/stream/value");
  }
  for (std::size_t n = 0; n < device.featureCount(FEATURE_BOXCARS); ++n) {
    pather.arg("index", n);
    bind("boxcars/$index$/sample");
  }
}

void HTMLFigureSweep::onChildrenConstructed() {
  // The page description of the tab holds the history list; a description
  // without one leaves the tab without history.
  try {
    // Two cases leave the pointer null: an unknown id, which throws and is logged, and an element
    // of another type, for which the cast yields null without a message. Later uses test the
    // pointer for this reason.
    historyList_i = std::dynamic_pointer_cast<detail::HTMLHistoryList>(context_i->ids_i.get(id_i + "sweephistorylist"));
  } catch (const VQException& e) {
    VQLOG(warning) << "The sweeper tab " << id_i << " has no history list: " << e.what();
  }
  if (historyList_i) {
    historyList_i->subscribeModule(moduleAccessor_i, moduleParameter("history"), localPath("sweep/historylist"),
                                   moduleParameter("clearhistory"), moduleParameter("historylength"));
    for (const auto& plot : plots_i) historyList_i->addPlot(plot);
    // Captures this, so the destructor has to take it back.
    historyList_i->onRenamed([this] { signals_i.onReferenceRenamed(); });
  }
  plotMath_i = detail::bindPlotMathOf(*context_i, id_i);
}

void HTMLFigureSweep::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  std::vector<std::string> ids;
  for (const auto& plot : plots_i) ids.push_back(plot->id());
  writeWithPlots(chunk, builder, ids);
}

// ---- Layout and the shared horizontal axis

void HTMLFigureSweep::onResize(std::int64_t, std::int64_t) { layoutPlots(); }

// Splits the height so that both plot areas of the dual view are equal, with the axis labels under
// the lower one. With 600 available, a label height of 30 and a space of 10, half is (600 - 40) /
// 2 = 280; the plots get 600, 280 and 320, and the last two add up to 600.
void HTMLFigureSweep::layoutPlots() {
  const std::int64_t width = plotAreaWidth();
  const std::int64_t height = height_i - svgLayout::figureControlHeight();
  std::int64_t half = (height - svgLayout::xAxisLabelHeight() - svgLayout::xAxisSpace()) / 2;
  half = std::max(half, minHeight());
  const std::int64_t heights[] = {height, half, half + svgLayout::xAxisLabelHeight() + svgLayout::xAxisSpace()};
  // Counts the sweep plots alone, since children_i may hold other elements. The heights fit
  // because init() adds the plots in the order of plots_i.
  std::size_t k = 0;
  for (const auto& child : children_i) {
    if (k >= 3) break;
    if (!std::dynamic_pointer_cast<SVGPlotSweep>(child)) continue;
    const std::int64_t targetHeight = heights[k++];
    if (child->width() == width && child->height() == targetHeight) continue;
    // The old size must be read before setSize() overwrites it, as onResize() is given the
    // previous values.
    const std::int64_t previousWidth = child->width();
    const std::int64_t previousHeight = child->height();
    child->setSize(std::max(child->minWidth(), width), std::max(child->minHeight(), targetHeight));
    child->onResize(previousWidth, previousHeight);
  }
}

void HTMLFigureSweep::plotZoomWheelX(double delta, double position) { xAxis_i.wheel(delta, position); }

void HTMLFigureSweep::plotPanX(std::int64_t dx, std::int64_t, const std::string&, bool, double) { xAxis_i.pan(dx); }

void HTMLFigureSweep::plotZoomRectX(std::int64_t start, std::int64_t width) { xAxis_i.zoomRect(start, width); }

void HTMLFigureSweep::plotDoubleClick() { xAxis_i.doubleClick(); }

// ---- The measurement

void HTMLFigureSweep::startRun() {
  // What the module refused on its own thread since the last start: the
  // start below tries the values again and refuses with the message of what
  // still does not hold.
  std::string earlier;
  try {
    moduleAccessor_i->daqModule()->reportError();
  } catch (const VQException& e) {
    earlier = e.what();
  }
  if (!earlier.empty()) VQLOG(warning) << "Sweeper tab " << id_i << " before the start: " << earlier;
  if (!moduleAccessor_i->finished()) VQLOG(warning) << "Attention: Sweep was not yet finished.";
  // Entries may carry the path of the module in front; without it they name the nodes to
  // subscribe.
  const std::string selection = boost::replace_all_copy(signals_i.signalselect_i->get(), modulePath_i, "");
  std::set<std::string> tokens;
  if (!selection.empty()) boost::split(tokens, selection, boost::is_any_of(","), boost::token_compress_on);
  // Compressing the separators still leaves an empty token at a leading or trailing comma: ",a,,b"
  // splits into an empty string, a and b.
  tokens.erase(std::string());
  std::set<std::string> subscribed;
  for (const std::string& token : tokens) {
    // Several tokens can name different signals of one node. The set of paths makes sure that each
    // node is subscribed once, and entries for which ownDeviceEntry() returns nothing are passed
    // over.
    const std::string path = ownDeviceEntry(PathSignalPair(token).path);
    if (path.empty() || !subscribed.insert(path).second) continue;
    moduleAccessor_i->subscribe(path);
  }
  // Without a subscription there is nothing to measure: the module is not executed and running_i
  // is left as it was.
  if (subscribed.empty()) return;
  moduleAccessor_i->execute();
  running_i = true;
}

void HTMLFigureSweep::stopRun() {
  // Remembered before the base class stops the run, because the state may have changed afterwards.
  // A stop without a preceding run then reports no changed settings.
  const bool ran = running_i;
  HTMLFigureModuleTab::stopRun();
  if (!ran) return;
  // The module's own list of what it wrote: no setting it changed goes
  // unnamed, whichever demodulators it drove.
  SweepChangedSettings::Values written = moduleAccessor_i->daqModule()->settingsWritten();
  if (written.empty()) return;
  const std::string changed = SweepChangedSettings::since(context_i->connection_i, std::move(written),
                                                          context_i->device_i.deviceSerial(), gridnode_i->get(), id_i);
  // An error of the sweep, shown there already, stays.
  if (!changed.empty() && status_i->get().empty()) status_i->set(changed);
}

void HTMLFigureSweep::applyRunMode() {
  moduleAccessor_i->setInt(moduleParameter("endless"), run_i->get() ? 1 : 0);
  // An endless run and saving exclude each other, so starting the former clears the save flag.
  if (run_i->get()) save_i->set(false);
}

void HTMLFigureSweep::followSignalList(bool any) {
  // An empty list stops the run before the buttons are locked, so the user is not left with a
  // running sweep and no control to end it.
  if (!any && running_i) guarded([&] { stopRun(); });
  run_i->setReadOnlyUI(!any);
  single_i->setReadOnlyUI(!any);
  if (running_i) {
    // The module follows the new list.
    guarded([&] {
      // Subscriptions are made in startRun(), so a changed list takes effect through a stop and a
      // new start.
      stopRun();
      startRun();
    });
  }
}

void HTMLFigureSweep::onChangeResult(const std::string&) {
  for (const auto& plot : plots_i) {
    for (const auto& wave : plot->waves()) wave->invalidate();
  }
  followProgress();
}

void HTMLFigureSweep::onChangeSave(const std::string&) {
  // The flag works like a button: it acts when set and is cleared at the end. The handler call
  // caused by clearing it returns here.
  if (!save_i->get()) return;
  guarded([&] {
    status_i->setIfChanged(std::string());
    moduleAccessor_i->save(filename_i->get());
  });
  save_i->set(false);
}

// ---- The sweep range, the swept node and the view

void HTMLFigureSweep::onChangeModuleUpdate(const std::string&) {
  for (const auto& plot : plots_i) plot->invalidate();
}

// The points of a linear sweep are evenly spaced on a linear axis, those of
// a logarithmic one on a logarithmic axis: the axis follows the sweep.
void HTMLFigureSweep::onChangeSweepMapping(const std::string& path) {
  xAxis_i.followSweepMapping(xmapping_i->get(), path);
  onChangeModuleUpdate(path);
}

void HTMLFigureSweep::onChangeStart(const std::string&) {
  // Both ends are read together, so a change of either one can use the same handler.
  for (const auto& plot : plots_i) plot->xLimit().fullRange(start_i->get(), stop_i->get());
}

void HTMLFigureSweep::onChangeStop(const std::string& path) { onChangeStart(path); }

void HTMLFigureSweep::onChangeTreeGridnode(const std::string&) {
  static const boost::regex device("/dev[0-9]+/");
  // Removes the device prefix once: "/dev1234/oscs/0/freq" becomes "oscs/0/freq". The result is
  // the form in which gridnode_i holds the swept node.
  const std::string node = boost::regex_replace(treegridnode_i->get(), device, "", boost::format_first_only);
  if (!node.empty()) gridnode_i->setIfChanged(node);
}

void HTMLFigureSweep::onChangeGridnode(const std::string&) {
  applyGridNodeAxis();
  // Bandwidth mode 0 is replaced by 2 when the swept node is not a frequency; other modes are kept
  // as the user set them.
  if (!isFrequencySweep(gridnode_i->get()) && bandwidth_i.bandwidthmode_i->get() == 0) {
    bandwidth_i.bandwidthmode_i->setIfChanged(2);
  }
  for (const auto& plot : plots_i) plot->invalidate();
}

void HTMLFigureSweep::onChangeInputScalingUnit(const std::string&) {
  if (unitchange_i->get()) applyGridNodeAxis();
}

void HTMLFigureSweep::applyGridNodeAxis() {
  const PathSignalPair pair(treegridnode_i->get());
  const std::shared_ptr<MatchedNodeRule> rule = context_i->signalProps_i.getNodeRule(pair.path);
  // A copy, so the unit set below changes this axis and not the limit held by the rule.
  Limit axis = pair.signal.empty() ? rule->limit() : rule->getSignal(pair.signal).limit_i;
  static const boost::regex setpoint("/dev[0-9]+/pids/[0-9]+/setpoint");
  const auto& units = context_i->device_i.unitCalculator();
  // The unit of a PID setpoint cannot be taken from the rule alone and is calculated for the
  // connected device. The pattern must match the whole path, as in /dev1234/pids/0/setpoint.
  if (units && boost::regex_match(pair.path, setpoint)) {
    axis.setUnit(units->calculateUnit(pair.path, context_i->connection_i).first, 1.0);
    axis.notifyChange();
  }
  if (plots_i.empty()) return;
  const Limit& current = plots_i[0]->xLimit();
  // With label and unit unchanged, the method stops here. Otherwise a repeated notification would
  // overwrite the sweep range the user has entered with the bounds of the node.
  if (current.label() == axis.label() && current.unit() == axis.unit()) return;
  gridunit_i->setIfChanged(axis.unit());
  xmapping_i->setIfChanged(axis.mapping() != 0);
  // The physical bounds: the axis then shows the sweep range.
  start_i->setIfChanged(axis.pMin());
  stop_i->setIfChanged(axis.pMax());
  for (const auto& plot : plots_i) applyAxisDescription(plot->xLimit(), axis);
}

void HTMLFigureSweep::onChangeCopyRange(const std::string&) {
  if (!copyrange_i->get()) return;
  // In dual view the first plot is hidden, so the range comes from the upper visible plot, which
  // shares its horizontal axis with the lower one.
  const Limit& shown = (dualplot_i->get() ? plots_i[1] : plots_i[0])->xLimit();
  start_i->set(shown.pStart());
  stop_i->set(shown.pEnd());
  copyrange_i->set(false);
}

void HTMLFigureSweep::onChangeDualPlot(const std::string&) {
  const bool dual = dualplot_i->get();
  // Hands the visible section from the plot being hidden to the one about to appear, so switching
  // the view keeps the zoom. Going back to single view, plot 1 is enough as the source, because
  // the dual plots share the axis.
  const auto copyView = [](const Limit& from, Limit& to) {
    to.setPStart(from.pStart());
    to.notifyChange();
    to.setPEnd(from.pEnd());
    to.notifyChange();
  };
  if (dual) {
    copyView(plots_i[0]->xLimit(), plots_i[1]->xLimit());
    copyView(plots_i[0]->xLimit(), plots_i[2]->xLimit());
  } else {
    copyView(plots_i[1]->xLimit(), plots_i[0]->xLimit());
  }
  plots_i[0]->setHidden(dual);
  plots_i[1]->setHidden(!dual);
  plots_i[2]->setHidden(!dual);
  layoutPlots();
  refreshPlots();
}

}  // namespace impl
}  // namespace norvex
