// The scope figure's change handlers: acquisition, shots, range requests,
// record length, axes, spectrum settings, averaging and persistence, the
// channel display switches and the signal selection.

#include "DAQNode.hpp"
#include "Device.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectSelect.hpp"
#include "LogText.hpp"
#include "SVGCursor.hpp"
#include "SelectionSet.hpp"
#include "SessionContext.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "detail/HTMLFigureScope.hpp"
#include "detail/HTMLSignalGrouping.hpp"
#include "detail/SVGPlotScope.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace norvex {
namespace impl {

namespace {

// The set drops duplicates and sorts the entries, so the order of a selection is alphabetical and
// not the order of adding. onChangeSignal() builds its wave list in this order.
std::set<std::string> selectionSet(const std::string& text) {
  return detail::tokenizeToSetIfAny(text, boost::is_any_of(","), boost::token_compress_off);
}

std::string joined(const std::set<std::string>& entries) { return boost::algorithm::join(entries, ","); }

// 2^t as the device's integer shift (t taken modulo 32).
double shiftedTimeBase(std::int64_t t) {
  // The unsigned cast keeps the shift between 0 and 31 for any t: 33 gives 2, and -1 gives 2^31.
  return static_cast<double>(std::uint32_t(1) << (static_cast<std::uint64_t>(t) % 32));
}

}  // namespace

// ---- Shared steps -------------------------------------------------------------

void HTMLFigureScope::applyProcessing(const std::function<void(DataProcessorParameters&)>& change) {
  // Changes a copy and sets it back whole, so the settings that the change does not touch keep
  // their values.
  DataProcessorParameters settings = plot_i->processingSettings();
  change(settings);
  plot_i->setProcessingSettings(settings);
}

// Passes the filter weight and persistence to each scope wave, with the wish to reset or not.
// Waves of other kinds are skipped.
void HTMLFigureScope::averagingHandOver(bool reset) {
  for (const auto& wave : plot_i->waves()) {
    if (auto* scope = dynamic_cast<SVGWaveScope*>(wave.get())) {
      scope->setAveraging(filterWeight_i->get(), persistence_i->get(), reset);
    }
  }
}

// Samples per second: the device's base rate halved once per step of time_i. A period of 1 ns and
// a time of 3 give 1e9 / 8 = 1.25e8. The lower bound on the period avoids a division by zero.
double HTMLFigureScope::sampleRate() const {
  const double period = context_i->device_i.timeBase();
  return 1.0 / std::max(period, 1e-15) / std::pow(2.0, static_cast<double>(time_i->get()));
}

// ---- Acquisition ----------------------------------------------------------------

void HTMLFigureScope::startRun() {
  // Read before enable_i is set on the next line: it is true only if the device was not running
  // already, so a run enabled elsewhere is told apart from one begun here.
  startedHere_i = !enable_i->get();
  enable_i->set(true);
  forceTrigger_i->setReadOnlyUI(false);
  HTMLFigureBase::startRun();
  applyProcessing([](DataProcessorParameters& s) { s.holdShots_i = false; });
}

// Undoes startRun(): forcing a trigger is possible only during a run.
void HTMLFigureScope::stopRun() {
  enable_i->set(false);
  startedHere_i = false;
  forceTrigger_i->setReadOnlyUI(true);
  HTMLFigureBase::stopRun();
  // After a single shot the last shot stays shown without holding.
  if (!deviceSingle_i->get()) applyProcessing([](DataProcessorParameters& s) { s.holdShots_i = true; });
}

void HTMLFigureScope::applyRunMode() { deviceSingle_i->setIfChanged(single_i->get()); }

// Brings the run and single switches, the device and the figure into line; the handlers for
// enable, single mode and trigger channel end here too. While stopped, either switch starts a run.
// While running, both off stops it, and both on leaves just one. One switch on during a run needs
// nothing.
void HTMLFigureScope::onChangeRunSingle(const std::string& path) {
  if (kt7()) {
    // On this family the trigger channel overrules the switches: -1 turns both off, and -2 turns
    // run on.
    const std::int64_t c = trigChannel_i->get();
    if (c == -1) {
      run_i->set(false);
      single_i->set(false);
    } else if (c == -2) {
      run_i->set(true);
    }
  }
  const bool run = run_i->get();
  const bool single = single_i->get();
  if (!running()) {
    if (run || single) {
      // The mode goes to the device before startRun() enables it, so the first shot is already
      // taken in that mode. The trigger number is noted here as well, for onChangeWave() to count
      // from.
      applyRunMode();
      triggerAtStart_i = triggerNumber_i->get();
      startRun();
    }
    return;
  }
  if (!run && !single) {
    stopRun();
  } else if (run && single) {
    // The switch changed last wins. A path ending in "run" means run was just turned on, so single
    // goes off; with any other path, run gives way.
    if (boost::algorithm::ends_with(path, "run")) {
      single_i->setIfChanged(false);
    } else {
      run_i->setIfChanged(false);
    }
    applyRunMode();
  }
}

// Follows an enable that may come from outside this figure: the switch matching the device's mode
// is set, or both are cleared, and onChangeRunSingle() then starts or stops the figure.
void HTMLFigureScope::onChangeEnable(const std::string& path) {
  if (enable_i->get()) {
    if (deviceSingle_i->get()) {
      single_i->setIfChanged(true);
    } else {
      run_i->setIfChanged(true);
    }
  } else {
    run_i->setIfChanged(false);
    single_i->setIfChanged(false);
  }
  onChangeRunSingle(path);
  // Averaging begins anew with a run, but is not reset when the run ends.
  averagingHandOver(enable_i->get());
}

void HTMLFigureScope::onChangeSingleTrigger(const std::string& path) {
  // When the device leaves single mode the switch follows, and with run off as well the next call
  // stops the figure.
  if (!deviceSingle_i->get()) single_i->setIfChanged(false);
  onChangeRunSingle(path);
}

void HTMLFigureScope::onChangeTriggerChannel(const std::string& path) { onChangeRunSingle(path); }

// ---- Shots ------------------------------------------------------------------------

void HTMLFigureScope::updateShotCounters(const std::string& path) {
  // Leaves the counters as they are if the path has no node or one of another kind.
  DAQNodeTree& tree = getDataTree();
  const auto found = tree.find(path);
  if (found == tree.end()) return;
  const auto shots = std::dynamic_pointer_cast<vqData<vqScopeWave>>(found->second);
  if (!shots) return;
  // The last record of the newest chunk; with no chunk or an empty one, the node's last sample
  // stands in. empty() has to be tested before latestChunk() is asked for.
  const vqScopeWave& newest = !shots->empty() && !shots->latestChunk().samples.empty()
                                  ? shots->latestChunk().samples.back()
                                  : shots->lastSample();
  invalidFrame_i->setIfChanged(newest.flags == 1);
  segmentNumber_i->setIfChanged(newest.segmentnumber);
  triggerNumber_i->setIfChanged(newest.sequencenumber);
}

void HTMLFigureScope::onChangeWave(const std::string& path) {
  // Must come first: the lines below are computed from the numbers it stores.
  updateShotCounters(path);
  triggered_i->setIfChanged(invalidFrame_i->get() ? 2 : 1);
  // Segments are shown from 1, so segment 0 reads 1. Triggers count from the start of the run:
  // number 1005 after a start at 1000 shows 5.
  segmentCounter_i->setIfChanged(segmentNumber_i->get() + 1);
  triggerCounter_i->setIfChanged(triggerNumber_i->get() - triggerAtStart_i);
  // Range requests are only noted by the other handlers and carried out here, with the next shot.
  // Several requests between two shots lead to one update.
  if (rangeUpdate_i) {
    updateRange();
    rangeUpdate_i = false;
  }
}

void HTMLFigureScope::onChangeRange(const std::string&) { rangeUpdate_i = true; }

void HTMLFigureScope::onChangeChannel(const std::string&) {
  rangeUpdate_i = true;
  // A bit mask: bit 0 is the first channel and bit 1 the second, so 3 shows both.
  std::int64_t c = channel_i->get();
  if (qmbOrWx()) {
    // A mask of 0 would show nothing, and at API level 1 both channels together are not accepted;
    // either becomes channel 1.
    if (c == 0 || (apiLevel1() && c == 3)) {
      channel_i->set(1);
      c = 1;
    }
    display0_i->setIfChanged((c & 1) != 0);
    display1_i->setIfChanged((c & 2) != 0);
  } else if (!kt7()) {
    throwFamily();
  }
}

void HTMLFigureScope::onChangeInputSelect(const std::string& path) {
  // "/dev/scopes/0/channels/<i>/inputselect": the channel is the fifth level.
  std::vector<std::string> levels;
  boost::algorithm::split(levels, path, boost::is_any_of("/"));
  // The leading slash gives an empty first level, so for "/dev1/scopes/0/channels/1/inputselect"
  // levels[5] is "1". A shorter path is handled as the second channel.
  const bool first = levels.size() > 5 && levels[5] == "0";
  if (!first) {
    // The limits can be edited only for inputs numbered 16 and up.
    const bool locked = inputSelect1_i->get() < 16;
    limitLower1_i->setReadOnlyUI(locked);
    limitUpper1_i->setReadOnlyUI(locked);
    return;
  }
  onChangeRange(path);
  const bool locked = inputSelect0_i->get() < 16;
  limitLower0_i->setReadOnlyUI(locked);
  limitUpper0_i->setReadOnlyUI(locked);
}

// ---- Record length and axes ----------------------------------------------------

void HTMLFigureScope::onChangeLengthMode(const std::string&) {
  // Mode 0 shows the length in points and mode 1 the length as a time; any other value hides both.
  const std::int64_t v = lengthMode_i->get();
  lengthTime_i->setHiddenUI(v != 1);
  length_i->setHiddenUI(v != 0);
}

// Converts a time into whole points, rounding down. At 1000 samples per second 0.5005 s gives 500
// points, which onChangeLengthPoints() turns back into 0.5 s; that again gives 500, so
// setIfChanged() ends the exchange.
void HTMLFigureScope::onChangeLengthTime(const std::string&) {
  if (lengthMode_i->get() != 1) return;
  length_i->setIfChanged(static_cast<std::int64_t>(std::trunc(sampleRate() * lengthTime_i->get())));
}

void HTMLFigureScope::onChangeLengthPoints(const std::string& path) {
  // The points are kept when the time base changes, so the duration follows: one step up in time_i
  // doubles it.
  lengthTime_i->setIfChanged(static_cast<double>(length_i->get()) / sampleRate());
  onChangeWindow(path);
}

void HTMLFigureScope::onChangeTime(const std::string& path) {
  onChangeLengthPoints(path);
  onChangeWindow(path);
}

// Fits the x axis to the time base, record length and trigger delay. Most handlers that change one
// of these, or the mode, end up here. It reads frequencyDomain_i, so onChangeMode() sets that
// first.
void HTMLFigureScope::onChangeWindow(const std::string& path) {
  const double dt = shiftedTimeBase(time_i->get()) * context_i->device_i.timeBase();
  const double length = static_cast<double>(length_i->get());
  Limit& x = plot_i->xLimit();
  if (frequencyDomain_i) {
    const double nyquist = 0.5 / dt;
    // A logarithmic axis cannot begin at 0 and so begins at nyquist / length. With dt = 8 ns and
    // 4096 points it runs from about 15.3 kHz to 62.5 MHz. The test on the length avoids a
    // division by zero.
    if (x.mapping() != 0 && length != 0) {
      x.fullRange(nyquist / length, nyquist);
    } else {
      x.fullRange(0.0, nyquist);
    }
    onChangeFFTWindow(path);
  } else {
    // The delay counts samples before the trigger, which lies at time 0. With 1000 points, a delay
    // of 200 and dt = 1 ms the axis runs from -0.2 s to 0.8 s.
    const double delay = static_cast<double>(trigPreDelay_i->get());
    // A new span as a shot of that span does: the full range alone would
    // keep a window the user zoomed or homed (manual scaling) at the old
    // span, and the next shot, of just this span, would change nothing.
    // The same span is set again as ever: it redraws the axis and the
    // cursors placed anew below.
    const double from = -delay * dt;
    const double to = (length - delay) * dt;
    if (!plot_i->showSpan(from, to)) x.fullRange(from, to);
  }
  // Cursors nobody placed go with the shot the time base and length give,
  // not with the one the plot first showed.
  for (const int i : {0, 1}) {
    if (const auto& cursor = plot_i->vCursor(i)) cursor->placeAnew();
  }
  // Shots averaged so far have another grid than the coming ones, so averaging starts again.
  averagingHandOver(true);
}

void HTMLFigureScope::onChangeXMapping(const std::string& path) {
  const auto m = static_cast<std::int32_t>(mappingX_i->get());
  Limit& x = plot_i->xLimit();
  if (x.mapping() != m) {
    x.setMapping(m);
    x.notifyChange();
  }
  // The button's parameter, the limit and mappingX_i hold the same mapping and must be changed
  // together.
  plot_i->parameter(SVGPlotBase::kMappingX)->setIfChanged(m);
  // The range depends on the mapping, since a logarithmic frequency axis starts above 0.
  onChangeWindow(path);
}

// Switches between time trace and spectrum. The mode flag and the processing come first, because
// the handlers called below read them; then the axes and cursors change over, and last the range,
// the wave names and the FFT settings are worked out for the new mode.
void HTMLFigureScope::onChangeMode(const std::string& path) {
  frequencyDomain_i = scopeMode_i->get() == 1;
  const bool fft = frequencyDomain_i;
  applyProcessing([fft](DataProcessorParameters& s) { s.spectrum_i = fft; });
  // A copy to edit: the limit takes over mapping, label and unit in one go through updateFrom()
  // and tells its listeners once.
  Limit axis = plot_i->xLimit();
  Limit& y = plot_i->yLimit();
  const std::int32_t yMapping = fft ? 1 : 0;
  if (y.mapping() != yMapping) {
    y.setMapping(yMapping);
    y.notifyChange();
  }
  plot_i->parameter(SVGPlotBase::kMappingY)->setIfChanged(yMapping);
  // The range the other mode's axis held fits none of this mode's shots.
  plot_i->fitToNextShot();
  // A time trace starts at the trigger, where a logarithmic axis has no
  // place: a logarithmic frequency axis stays with the spectrum.
  if (!fft) {
    axis.setMapping(0);
    mappingX_i->setIfChanged(0);
    plot_i->parameter(SVGPlotBase::kMappingX)->setIfChanged(0);
  }
  axis.setAlignment(fft ? 0 : 1);
  axis.setLabel(fft ? "Frequency" : "Time");
  axis.setSymbol(fft ? "f" : "t");
  axis.setUnit(fft ? "Hz" : "s", 1.0);
  fftWindow_i->setReadOnlyUI(!fft);
  power_i->setReadOnlyUI(!fft);
  normalize_i->setReadOnlyUI(!fft);
  plot_i->xLimit().updateFrom(axis);
  plot_i->xLimit().notifyChange();
  // Times are no frequencies, nor wave values spectrum levels.
  for (const int i : {0, 1}) {
    if (const auto& cursor = plot_i->vCursor(i)) cursor->placeAnewInAnyCase();
    if (const auto& cursor = plot_i->hCursor(i)) cursor->placeAnewInAnyCase();
  }
  onChangeWindow(path);
  // Turns automatic scaling off for x, so the range just set by onChangeWindow() stays. The
  // button's parameter follows.
  if (plot_i->xLimit().scaling() != 0) plot_i->xLimit().setAutoScaling(0);
  plot_i->parameter(SVGPlotBase::kScalingX)->setIfChanged(0);
  onChangeRange(path);
  // Wave names carry a suffix that depends on the mode, so the wave list has to be built again.
  onChangeSignal(path);
  onChangeFFTWindow(path);
  refreshPlots();
}

void HTMLFigureScope::onChangeFFTWindow(const std::string&) {
  const double period = shiftedTimeBase(time_i->get()) * context_i->device_i.timeBase();
  // The width of one frequency bin is the inverse of the record's duration: 1000 points of 8 ns
  // last 8 us, which gives 125 kHz.
  resolution_i->set(1.0 / (period * static_cast<double>(length_i->get())));
  const auto window = static_cast<std::int32_t>(fftWindow_i->get());
  const double resolution = resolution_i->get();
  applyProcessing([window, resolution](DataProcessorParameters& s) {
    s.fftWindow_i = window;
    s.fftResolution_i = resolution;
  });
}

void HTMLFigureScope::onChangePower(const std::string& path) {
  // The copy is taken before onChangeSignal() builds the waves under their new names and is set
  // afterwards, when those waves exist. Any setting changed in between would be overwritten by it.
  DataProcessorParameters settings = plot_i->processingSettings();
  settings.power_i = power_i->get();
  Limit axis = plot_i->yLimit();
  axis.setPower(power_i->get());
  plot_i->yLimit().updateFrom(axis);
  onChangeSignal(path);
  plot_i->setProcessingSettings(settings);
}

void HTMLFigureScope::onChangeSpectralDensity(const std::string& path) {
  DataProcessorParameters settings = plot_i->processingSettings();
  settings.spectralDensity_i = normalize_i->get();
  // A density is scaled by the bin width, so the current resolution goes along with the switch.
  // The order is that of onChangePower().
  settings.fftResolution_i = resolution_i->get();
  onChangeSignal(path);
  plot_i->setProcessingSettings(settings);
}

// ---- Averaging and persistence ---------------------------------------------------

void HTMLFigureScope::onChangeFilter(const std::string&) {
  // A weight other than 1 and persistence exclude each other. onChangePersistence() does the
  // reverse by turning the filter off.
  if (filterWeight_i->get() != 1) persistence_i->setIfChanged(false);
  averagingHandOver(avgFilterReset_i->get());
}

// Turning the filter off stores the weight and forces 1; turning it on brings the stored weight
// back. A weight of 10 becomes 1 and then 10 again. The weight and the reset can be edited only
// while the filter is on.
void HTMLFigureScope::onChangeAvgFilter(const std::string&) {
  switch (avgFilter_i->get()) {
    case 0:
      savedFilterWeight_i = filterWeight_i->get();
      filterWeight_i->setIfChanged(1);
      filterWeight_i->setReadOnlyUI(true);
      avgFilterReset_i->setReadOnlyUI(true);
      break;
    case 1:
      filterWeight_i->setReadOnlyUI(false);
      filterWeight_i->setIfChanged(savedFilterWeight_i);
      avgFilterReset_i->setReadOnlyUI(false);
      break;
    default: VQLOG(warning) << "Illegal averaging filter selection."; break;
  }
}

void HTMLFigureScope::onChangePersistence(const std::string&) {
  if (persistence_i->get()) {
    avgFilter_i->setIfChanged(0);
    // A y axis that follows each shot goes to manual, so the scale stays put while traces pile up.
    if (plot_i->yLimit().scaling() == SCALING_FOLLOW) plot_i->setScalingY(SCALING_MANUAL);
  }
  averagingHandOver(avgFilterReset_i->get());
}

// ---- Channel display ----------------------------------------------------------------

void HTMLFigureScope::onChangeDisplayCh1(const std::string&) {
  const std::int64_t c = channel_i->get();
  // At API level 1 exactly one channel is shown: turning this one off selects the other, and the
  // second switch is set to the opposite.
  if (apiLevel1()) {
    const bool on = display0_i->get();
    channel_i->setIfChanged(on ? 1 : 2);
    display1_i->setIfChanged(!on);
  } else if (display0_i->get()) {
    channel_i->setIfChanged(c | 1);
  } else if ((c & ~std::int64_t(1)) != 0) {
    channel_i->setIfChanged(c & ~std::int64_t(1));
  } else {
    // At least one channel stays shown; the browser's switch is corrected.
    display0_i->set(true);
  }
}

// The same rules as in onChangeDisplayCh1() with bit 1: turning channel 2 off makes 1 out of 3,
// and a mask of 2 turns the switch back on.
void HTMLFigureScope::onChangeDisplayCh2(const std::string&) {
  const std::int64_t c = channel_i->get();
  if (apiLevel1()) {
    const bool on = display1_i->get();
    channel_i->setIfChanged(on ? 2 : 1);
    display0_i->setIfChanged(!on);
  } else if (display1_i->get()) {
    channel_i->setIfChanged(c | 2);
  } else if ((c & ~std::int64_t(2)) != 0) {
    channel_i->setIfChanged(c & ~std::int64_t(2));
  } else {
    display1_i->set(true);
  }
}

// ---- Signal selection --------------------------------------------------------------

void HTMLFigureScope::onChangeSignal(const std::string&) {
  std::string suffix;
  if (scopeMode_i->get() == 1) {
    if (power_i->get()) suffix += "Pwr";
    if (normalize_i->get()) suffix += "BWN";
  }
  PathSignalList_t list;
  for (const std::string& entry : selectionSet(signalSelect_i->get())) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, entry, boost::is_any_of("."));
    list.emplace_back(parts[0], (parts.size() > 1 ? parts[1] : std::string()) + suffix);
  }
  plot_i->setWaveList(list);
  // The power and density spectra have names of their own; the amplitude
  // spectrum shares the time trace's.
  plot_i->nameQuantity(scopeMode_i->get() == 1 && suffix.empty() ? "Amplitude" : "");
  if (!list.empty()) {
    // With just the second channel shown, a mask of 2, the second wave is the one to select; in
    // other cases it is the first.
    const PathSignalPair& chosen = list.size() >= 2 && (channel_i->get() & 3) == 2 ? list[1] : list[0];
    groupSelect_i->setIfChanged(chosen.toString());
  }
  averagingHandOver(true);
}

void HTMLFigureScope::onChangeSignalAdd(const std::string&) {
  // The parameter works as a push button, and its return to 0 must not add anything.
  if (signalAdd_i->get() == 0) return;
  const std::string entry = PathSignalPair(signalToAdd_i->get(), channelToAdd_i->get()).toString();
  std::set<std::string> entries = selectionSet(signalSelect_i->get());
  // An entry already selected ends here, without a new selection being sent.
  if (!entries.insert(entry).second) return;
  signalSelect_i->setIfChanged(joined(entries));
}

void HTMLFigureScope::onChangeSignalDelete(const std::string&) {
  std::set<std::string> entries = selectionSet(signalSelect_i->get());
  std::size_t erased = 0;
  for (const std::string& signal : detail::removedSignals(signalDelete_i->get())) {
    // A spectrum's wave names its channel with the spectrum's suffix; the
    // selection names the channel alone.
    erased += entries.erase(boost::algorithm::erase_all_copy(boost::algorithm::erase_all_copy(signal, "Pwr"), "BWN"));
  }
  // Nothing was removed, so the selection is not written and its handlers do not run.
  if (erased == 0) return;
  signalSelect_i->set(joined(entries));
}

// Expects a signal and a state, as in "/dev1/scopes/0/wave.0,true". Text with fewer than two parts
// is ignored, and any state other than "true" turns the wave off.
void HTMLFigureScope::onChangeSignalActive(const std::string&) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, signalActive_i->get(), boost::is_any_of(","));
  if (parts.size() < 2) return;
  plot_i->setWaveActive(parts[0], parts[1] == "true");
  plot_i->applySelectedGroup();
}

void HTMLFigureScope::onChangeGroupSelect(const std::string&) { plot_i->selectSignal(groupSelect_i->get()); }

// Fills the select with the channels the device family has: two for QMB and WX, one for KT7. A
// page without the select is left alone; a failing lookup is only logged.
void HTMLFigureScope::onChangeSignalToAdd(const std::string&) {
  std::shared_ptr<HTMLObjectSelect> select;
  try {
    select = std::dynamic_pointer_cast<HTMLObjectSelect>(context_i->ids_i.get(id_i + "channelselect"));
  } catch (const std::exception& e) {
    VQLOG(warning) << "Caught exception in HTMLFigureScope " << escapeForLog(e.what());
  }
  if (!select) return;
  std::size_t count = 1;
  if (qmbOrWx()) {
    count = 2;
  } else if (!kt7()) {
    throwFamily();
  }
  SelectOptions options;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string value = std::to_string(i);
    // The value counts from 0 and the label from 1, so channel "0" reads "1". The current choice
    // is marked again, as the options are all new.
    options.push_back(std::make_shared<detail::HTMLObjectSelectOption>(value, std::to_string(i + 1), false,
                                                                       channelToAdd_i->get() == value));
  }
  select->setOptions(options, true);
  select->invalidate();
}

}  // namespace impl
}  // namespace norvex
