// The change handlers and settings of the software-trigger tab: level and
// hysteresis between the module's units and the units shown, the trigger
// type's bandwidth filter, the window, run and single, and the signal list.

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "ModuleAccessor.hpp"
#include "SelectionSet.hpp"
#include "SessionContext.hpp"
#include "UnitCalculator.hpp"
#include "VQLogger.hpp"
#include "detail/HTMLFigurePlotter.hpp"
#include "detail/HTMLFigureTrigger.hpp"
#include "detail/HTMLSignalGrouping.hpp"

#include <boost/algorithm/string.hpp>
#include <boost/regex.hpp>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <vector>

namespace norvex {
namespace impl {
namespace {

namespace pt = boost::property_tree;

std::set<std::string> entrySet(const std::string& text) {
  return detail::tokenizeToSetIfAny(text, boost::is_any_of(","), boost::token_compress_on);
}

// The source as its list on the page names it.
std::string sourceName(std::int64_t source) {
  switch (source) {
    case 0: return "X";
    case 1: return "Y";
    case 2: return "R";
    case 3: return "Theta";
    case 4: return "Frequency";
    case 6: return "Aux input 1";
    case 7: return "Aux input 2";
    default: return "the source";
  }
}

}  // namespace

// A steady signal never meets its level: until the first event the tab says
// what it waits for, so that a run that records nothing is not taken for a
// stalled one.
std::string HTMLFigureTrigger::waitingText() const {
  std::ostringstream level;
  level << localLevel_i->get();
  if (!sourceLabel_i->get().empty()) level << " " << sourceLabel_i->get();
  const std::int64_t type = type_i->get();
  const std::string what = sourceName(source_i->get());
  if (type == 3 || type == 7) {
    return "Waiting for an event: no pulse of " + what + " through the level " + level.str() +
           " has fitted the pulse limits yet.";
  }
  const std::int64_t edge = edge_i->get();
  const char* moved = edge == 1 ? "risen" : edge == 2 ? "fallen" : "risen or fallen";
  return "Waiting for an event: " + what + " has not " + moved + " through the level " + level.str() + " yet.";
}

void HTMLFigureTrigger::followWaiting() {
  if (!status_i) return;  // still binding
  if (!running_i) waiting_i = false;
  if (waiting_i) {
    status_i->setIfChanged(waitingText());
  } else if (status_i->get().rfind("Waiting for an event:", 0) == 0) {
    status_i->setIfChanged(std::string());
  }
}

void HTMLFigureTrigger::invalidatePlot() {
  if (const auto plot = mainPlot()) plot->invalidate();
}

void HTMLFigureTrigger::clearHistory() {
  if (historyList_i) historyList_i->clearHistory();
}

void HTMLFigureTrigger::onChangeModuleUpdate(const std::string&) {
  invalidatePlot();
  followWaiting();
}

void HTMLFigureTrigger::onChangePath(const std::string&) {
  invalidatePlot();
  if (!running_i) {
    clearHistory();
    return;
  }
  // The recording starts over on the new source.
  guarded([&] {
    stopRun();
    clearHistory();
    startRun();
  });
}

void HTMLFigureTrigger::onChangeModuleSource(const std::string& path) {
  updateSourceSignal(path, false);
  invalidatePlot();
  followWaiting();
}

void HTMLFigureTrigger::onChangeInputScalingUnit(const std::string& path) {
  if (unitChange_i->get()) updateSourceSignal(path, true);
}

void HTMLFigureTrigger::updateSourceSignal(const std::string& path, bool unitChanged) {
  const std::string signal = SVGPlotTrigger::sourceSignal(source_i->get());
  if (signal.empty()) {
    VQLOG(warning)
        << "HTMLFigureTrigger onChangeModuleSource No value matched while detecting the demod signal source.";
    status_i->setIfChanged(std::string("Illegal source for demodulator trigger."));
    return;
  }
  const std::string signalPath = "/" + context_i->device_i.deviceSerial() + "/" + triggerPath_i->get() + "." + signal;
  // Before the device's unit rules exist, the property table answers.
  const NodePropertyManagerBase& properties = context_i->connection_i;
  std::pair<std::string, double> unit(properties.getPropertyString(signalPath, "unit", ""),
                                      properties.getPropertyDouble(signalPath, "unitScaling", 1.0));
  if (const auto& units = context_i->device_i.unitCalculator()) unit = units->calculateUnit(signalPath, properties);
  sourceLabel_i->setIfChanged(unit.first);
  const double scaling = unit.second;
  const bool differs = scaling != inputScaling_i || std::isnan(scaling) || std::isnan(inputScaling_i);
  inputScaling_i = scaling;
  if (unitChanged && differs) {
    onChangeDeviceLevel(path);
    onChangeDeviceHysteresis(path);
  }
}

void HTMLFigureTrigger::onChangeTriggerType(const std::string&) {
  const std::int64_t type = type_i->get();
  if (type == 4 || type == 7) {
    // A tracking trigger needs its filter: on, with the user's bandwidth.
    bandwidthEnable_i->set(true);
    if (userSelectedBandwidth_i == 0.0) userSelectedBandwidth_i = 10.0;
    bandwidth_i->set(userSelectedBandwidth_i);
  } else {
    userSelectedBandwidth_i = bandwidth_i->get();
    bandwidthEnable_i->set(false);
  }
  clearHistory();
  invalidatePlot();
  followWaiting();
}

void HTMLFigureTrigger::onChangeTime(const std::string&) {
  const double delay = delay_i->get();
  if (const auto plot = mainPlot()) plot->xLimit().fullRange(delay, delay + duration_i->get());
}

// Shown = module value × scaling and back; setIfChanged on both sides, so a
// change travels once each way and stops.
void HTMLFigureTrigger::onChangeDeviceLevel(const std::string&) {
  localLevel_i->setIfChanged(level_i->get() * inputScaling_i);
  invalidatePlot();
  followWaiting();
}

void HTMLFigureTrigger::onChangeDeviceHysteresis(const std::string&) {
  localHysteresis_i->setIfChanged(hysteresis_i->get() * inputScaling_i);
  invalidatePlot();
}

void HTMLFigureTrigger::onChangeLocalLevel(const std::string&) {
  level_i->setIfChanged(localLevel_i->get() / inputScaling_i);
  followWaiting();
}

void HTMLFigureTrigger::onChangeLocalHysteresis(const std::string&) {
  hysteresis_i->setIfChanged(localHysteresis_i->get() / inputScaling_i);
}

void HTMLFigureTrigger::onChangeBwEnable(const std::string&) {
  if (bandwidthEnable_i->get()) {
    bandwidth_i->setReadOnlyUI(false);
    bandwidth_i->set(userSelectedBandwidth_i);
    return;
  }
  // Off, the module filters nothing; the user's value waits for the switch.
  userSelectedBandwidth_i = bandwidth_i->get();
  bandwidth_i->set(0.0);
  bandwidth_i->setReadOnlyUI(true);
}

void HTMLFigureTrigger::onChangeRunSingle(const std::string& path) {
  const bool wasRunning = running_i;
  HTMLFigureModuleTab::onChangeRunSingle(path);
  if (!wasRunning && running_i) {
    progress_i->set(std::int64_t(0));
    waiting_i = true;
  }
  followWaiting();
  // The count is the number of events of one recording: fixed while endless.
  count_i->setReadOnlyUI(run_i->get());
}

void HTMLFigureTrigger::onChangeResult(const std::string&) {
  for (const auto& wave : plot_i->waves()) wave->invalidate();
  // A result is an event's window: the wait is over.
  waiting_i = false;
  followProgress();
  followWaiting();
}

void HTMLFigureTrigger::onChangeTriggered(const std::string&) {
  if (!triggered_i->get()) return;
  waiting_i = false;
  followWaiting();
}

void HTMLFigureTrigger::onChangeSave(const std::string&) {
  if (!save_i->get()) return;
  guarded([&] {
    status_i->setIfChanged(std::string());
    moduleAccessor_i->save(fileName_i->get());
  });
  save_i->set(false);
}

// ---- The signal list: signalSelect_i is the one truth, applied by
// onChangeSignal when it is published.

void HTMLFigureTrigger::onChangeGroupSelect(const std::string&) { plot_i->selectSignal(groupSelect_i->get()); }

void HTMLFigureTrigger::onChangeSignalToAdd(const std::string&) {
  guarded(
      [&] { updateChannelSelect(*context_i, id_i, signalToAdd_i->get(), channelToAdd_i->get(), "HTMLFigureTrigger"); });
}

void HTMLFigureTrigger::onChangeSignalAdd(const std::string&) {
  if (!signalAdd_i->get()) return;
  const std::string entry = boost::replace_all_copy(Pather("tab", id_i).str(modulePath_i + signalToAdd_i->get()),
                                                    "_channel_", channelToAdd_i->get());
  std::set<std::string> entries = entrySet(signalSelect_i->get());
  if (!entries.insert(entry).second) return;
  signalSelect_i->setIfChanged(boost::join(entries, ","));
}

void HTMLFigureTrigger::onChangeSignalDelete(const std::string&) {
  std::set<std::string> entries = entrySet(signalSelect_i->get());
  std::size_t erased = 0;
  for (const std::string& signal : detail::removedSignals(signalDelete_i->get())) erased += entries.erase(signal);
  if (erased == 0) return;
  signalSelect_i->setIfChanged(boost::join(entries, ","));
}

void HTMLFigureTrigger::onChangeSignalActive(const std::string&) {
  std::vector<std::string> parts;
  if (!signalActive_i->get().empty()) boost::split(parts, signalActive_i->get(), boost::is_any_of(","));
  if (parts.size() < 2) return;
  plot_i->setWaveActive(parts[0], parts[1] == "true");
}

void HTMLFigureTrigger::onChangeSignal(const std::string& path) {
  PathSignalList_t list;
  for (const std::string& entry : entrySet(signalSelect_i->get())) {
    const PathSignalPair pair(entry);
    // Only results of the session's own device, under this tab's module.
    if (pair.path.compare(0, modulePath_i.size(), modulePath_i) != 0 ||
        ownDeviceEntry(pair.path.substr(modulePath_i.size())).empty()) {
      continue;
    }
    list.push_back(pair);
  }
  plot_i->setWaveList(list);
  // The markers follow the trigger source onto its wave.
  plot_i->onChangeTriggerSetting(path);
  if (running_i) {
    // The module records the new list.
    guarded([&] {
      stopRun();
      startRun();
    });
  }
}

// ---- Settings

void HTMLFigureTrigger::saveSettings(pt::ptree& node) {
  HTMLFigureBase::saveSettings(node);
  node.put("triggerPath", triggerPath_i->get());
  node.put("source", source_i->get());
  node.put("count", count_i->get());
  node.put("type", type_i->get());
  node.put("edge", edge_i->get());
  node.put("bits", bits_i->get());
  node.put("mask", bitmask_i->get());
  node.put("delay", delay_i->get());
  node.put("duration", duration_i->get());
  // In the units shown, not in the module's.
  node.put("level", localLevel_i->get());
  node.put("hysteresis", localHysteresis_i->get());
  // While the filter is off the module holds 0: the user's value is kept.
  const double bandwidth = bandwidthEnable_i->get() ? bandwidth_i->get() : userSelectedBandwidth_i;
  node.put("userSelectedBandwidth", bandwidth);
  node.put("bandwidth", bandwidth);
  node.put("bandwidthEnable", bandwidthEnable_i->get());
  node.put("pulseMin", pulseMin_i->get());
  node.put("pulseMax", pulseMax_i->get());
  node.put("holdoff", holdoffTime_i->get());
  node.put("holdoffCount", holdoffCount_i->get());
  plot_i->saveSettings(node.put_child("plot", {}));
  if (plotMath_i) plotMath_i->saveSettings(node);
  if (historyList_i) historyList_i->saveSettings(node);
}

void HTMLFigureTrigger::loadSettings(const pt::ptree& node, int version) {
  // A running recording stops when these are published.
  run_i->set(false);
  single_i->set(false);
  HTMLFigureBase::loadSettings(node, version);
  // A path saved with a device serial becomes relative to the device.
  static const boost::regex serial("/dev[0-9]+/", boost::regex::icase);
  const auto path = node.get_optional<std::string>("triggerPath");
  triggerPath_i->set(boost::regex_replace(path ? *path : triggerPath_i->get(), serial, ""));
  loadSetting<std::int64_t>(node, "source", *source_i);
  loadSetting<std::int64_t>(node, "count", *count_i);
  loadSetting<std::int64_t>(node, "type", *type_i);
  loadSetting<std::int64_t>(node, "edge", *edge_i);
  loadSetting<std::int64_t>(node, "bits", *bits_i);
  loadSetting<std::int64_t>(node, "mask", *bitmask_i);
  loadSetting<double>(node, "delay", *delay_i);
  loadSetting<double>(node, "duration", *duration_i);
  loadSetting<double>(node, "level", *localLevel_i);
  loadSetting<double>(node, "hysteresis", *localHysteresis_i);
  if (const auto chosen = node.get_optional<double>("userSelectedBandwidth")) userSelectedBandwidth_i = *chosen;
  loadSetting<double>(node, "bandwidth", *bandwidth_i);
  loadSetting<bool>(node, "bandwidthEnable", *bandwidthEnable_i);
  loadSetting<double>(node, "pulseMin", *pulseMin_i);
  loadSetting<double>(node, "pulseMax", *pulseMax_i);
  loadSetting<double>(node, "holdoff", *holdoffTime_i);
  loadSetting<std::int64_t>(node, "holdoffCount", *holdoffCount_i);
  const auto plot = node.get_child_optional("plot");
  plot_i->loadSettings(plot ? *plot : pt::ptree(), version);
  // From format 3 on the plot's waves are the signal list.
  if (version > 2) {
    std::vector<std::string> names;
    for (const PathSignalPair& pair : plot_i->waveList()) names.push_back(pair.toString());
    signalSelect_i->setIfChanged(boost::join(names, ","));
  }
  if (plotMath_i) plotMath_i->loadSettings(node, version);
  if (historyList_i) historyList_i->loadSettings(node, version);
}

}  // namespace impl
}  // namespace norvex
