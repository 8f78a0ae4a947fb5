// The parameter objects of the sweeper and their take-over into the working
// copy: values the sweep cannot use are corrected and written back, and a
// change that makes the running sweep's results obsolete asks for a restart.
#include "SweepParameters.hpp"

#include "DAQBaseImpl.hpp"
#include "DemodulatorFilter.hpp"
#include "ModuleParamNonNegative.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {
namespace impl {

// Seeds each parameter object with the value the setting or the frame holds. transfer finds a
// change by comparing these objects with the working copy, so a seed that differs from the working
// copy would read as a client's change and could restart the sweep.
SweepParameters::SweepParameters(const SweepSetting& setting, const SweepFrame& frame, double remainingTime)
    : device(std::make_shared<ModuleParamString>("device", setting.device)),
      gridNode(std::make_shared<ModuleParamString>("gridnode", frame.gridNode)),
      savePath(std::make_shared<ModuleParamString>("savepath", frame.saveDirectory)),
      fileName(std::make_shared<ModuleParamString>("filename", setting.filename)),
      fileFormat(std::make_shared<ModuleParamUnsigned>("fileformat", std::int64_t(frame.fileFormat))),
      start(std::make_shared<ModuleParamDouble>("start", setting.start)),
      stop(std::make_shared<ModuleParamDouble>("stop", setting.stop)),
      loopCount(std::make_shared<ModuleParamUnsigned>("loopcount", std::int64_t(setting.loopCount))),
      endless(std::make_shared<ModuleParamInt>("endless", std::int64_t(setting.endless))),
      sampleCount(std::make_shared<ModuleParamUnsigned>("samplecount", std::int64_t(setting.sampleCount))),
      settlingTime(std::make_shared<ModuleParamNonNegative>("settling/time", setting.settlingTime)),
      settlingTc(std::make_shared<ModuleParamNonNegative>("settling/tc", setting.settlingTc)),
      settlingInaccuracy(std::make_shared<ModuleParamDouble>("settling/inaccuracy", setting.settlingInaccuracy)),
      xMapping(std::make_shared<ModuleParamInt>("xmapping", std::int64_t(setting.xMapping))),
      phaseUnwrap(std::make_shared<ModuleParamInt>("phaseunwrap", std::int64_t(setting.phaseUnwrap))),
      scan(std::make_shared<ModuleParamUnsigned>("scan", std::int64_t(setting.scan))),
      order(std::make_shared<ModuleParamUnsigned>("order", std::int64_t(setting.order))),
      bandwidth(std::make_shared<ModuleParamDouble>("bandwidth", setting.bandwidth)),
      maxBandwidth(std::make_shared<ModuleParamDouble>("maxbandwidth", setting.maxBandwidth)),
      omegaSuppression(std::make_shared<ModuleParamDouble>("omegasuppression", setting.omegaSuppression)),
      averagingTc(std::make_shared<ModuleParamDouble>("averaging/tc", setting.averagingTc)),
      averagingSample(std::make_shared<ModuleParamUnsigned>("averaging/sample", std::int64_t(setting.averagingSample))),
      bandwidthControl(
          std::make_shared<ModuleParamUnsigned>("bandwidthcontrol", std::int64_t(setting.bandwidthControl))),
      sincFilter(std::make_shared<ModuleParamInt>("sincfilter", std::int64_t(setting.sincFilter))),
      clearHistory(std::make_shared<ModuleParamInt>("clearhistory", std::int64_t(frame.clearHistory))),
      historyLength(std::make_shared<ModuleParamUnsigned>("historylength", std::int64_t(frame.historyLength))),
      remainingTime(std::make_shared<ModuleParamDouble>("remainingtime", remainingTime)) {}

// The list holds pointers to the parameter objects themselves, not copies: a value set through it
// is the value the next transfer reads. A parameter left out here is still taken over by transfer
// but cannot be reached through the list.
std::vector<ModuleParamPtr> SweepParameters::all() const {
  return {device,
          gridNode,
          savePath,
          fileName,
          fileFormat,
          start,
          stop,
          loopCount,
          endless,
          sampleCount,
          settlingTime,
          settlingTc,
          settlingInaccuracy,
          xMapping,
          phaseUnwrap,
          scan,
          order,
          bandwidth,
          maxBandwidth,
          omegaSuppression,
          averagingTc,
          averagingSample,
          bandwidthControl,
          sincFilter,
          clearHistory,
          historyLength,
          remainingTime};
}

// ---- Take-over into the working copy

namespace {
// Leaves the decision whether two doubles differ to the parameter class, so the take-over steps
// below share one rule instead of a plain comparison.
bool changedDouble(double old, double value) { return ModuleParamDouble::differs(old, value); }
}  // namespace

// Brings the working copy in line with the parameters and returns true when the running sweep has
// to restart. Corrected values go into both the working copy and the parameter object, so that the
// next transfer does not take the correction for a new change. The frame is const here, yet its
// members are written. effectiveOrder is read only when the setting's order is 0.
bool SweepParameters::transfer(SweepSetting& s, const SweepFrame& frame, std::int64_t effectiveOrder,
                               const std::function<double(const std::string&)>& clockBaseOf) {
  // Refused before anything is taken over: a sweep never runs on half of a
  // new setting. 0 is the device's own order.
  const std::int64_t requestedOrder = order->value();
  // 0 to 8 pass, 9 or -1 throws, and at this point neither the setting nor the frame has been
  // touched.
  if (requestedOrder < 0 || requestedOrder > 8) VQ_THROW(VQAPIException("Illegal order for demodulator."));
  // In this order: the range needs the device's clock base and the swept
  // node, the settling time constant the order and the inaccuracy.
  double clockBase = 0;
  bool restart = takeTarget(s, frame, clockBaseOf, clockBase);
  // The steps are joined with |= because each must run for its side effects. A short-circuiting ||
  // would skip the take-over of the remaining values as soon as one step asked for a restart.
  restart |= takeRange(s, frame, clockBase);
  bool inaccuracyChanged = false;
  restart |= takeSettling(s, inaccuracyChanged);
  bool orderChanged = false;
  // Has to come before the time constant is derived below, since this step stores the new order in
  // the setting.
  restart |= takeFilter(s, orderChanged);
  const bool clear = clearHistory->value() != 0;
  // Compared before the frame is overwritten. Switching the flag on or off asks for a restart,
  // while a new history length is taken over silently.
  restart |= clear != frame.clearHistory;
  frame.clearHistory = clear;
  frame.historyLength = std::uint64_t(historyLength->value());
  if (orderChanged || inaccuracyChanged) {
    // Order 0 takes the device's order at execution: follow the one in use.
    const std::uint64_t filterOrder = s.order >= 1 && s.order <= 8 ? s.order : std::uint64_t(effectiveOrder);
    // The inaccuracy is the leading value and the time constant count follows from it, because the
    // same inaccuracy needs a different count at a different filter order.
    s.settlingTc = DemodulatorFilter(filterOrder).inaccuracy2tc(s.settlingInaccuracy);
    // Without this write-back the next transfer would see the old count as one given by the
    // client, and takeSettling would turn it back into an inaccuracy.
    settlingTc->set(s.settlingTc);
  }
  return restart;
}

// Takes over what is swept and where results are saved. clockBase is written only when there is a
// device; otherwise the caller's initial 0 stays. A new file format alone does not ask for a
// restart.
bool SweepParameters::takeTarget(SweepSetting& s, const SweepFrame& frame,
                                 const std::function<double(const std::string&)>& clockBaseOf, double& clockBase) {
  const bool deviceChanged = s.device != device->value();
  s.device = device->value();
  if (s.device.empty()) {
    VQLOG(warning) << "No device available. Will use default value.";
  } else {
    // Asked on each transfer that has a device, not just when the device changed, because
    // takeRange needs the clock base each time.
    clockBase = clockBaseOf(s.device);
  }
  const bool gridNodeChanged = frame.gridNode != gridNode->value();
  frame.gridNode = gridNode->value();
  const bool savePathChanged = frame.saveDirectory != savePath->value();
  if (savePathChanged) {
    frame.saveDirectory = savePath->value();
    // Only raised here, never lowered: a later transfer with an unchanged path leaves the mark
    // standing.
    frame.saveDirectoryChanged = true;
  }
  const bool filenameChanged = s.filename != fileName->value();
  s.filename = fileName->value();
  frame.fileFormat = static_cast<std::uint32_t>(fileFormat->value());
  return deviceChanged || gridNodeChanged || savePathChanged || filenameChanged;
}

// Takes over the ends, the loop count and the sample count. With start 10 and stop 20, a client's
// start of 30 keeps 30 and moves stop to 30.01, which is then written back. Switching endless does
// not ask for a restart.
bool SweepParameters::takeRange(SweepSetting& s, const SweepFrame& frame, double clockBase) {
  // A sweep runs only where its node can go: an end beyond the device's
  // reach is the nearest end the device takes, written back so the client
  // sees it.
  const SweepReach reach = s.device.empty() ? SweepReach{}
                                            : sweepReach(createDevicePath(frame.gridNode, s.device), clockBase);
  // Both comparisons need the old ends, so they come before the assignments. startChanged also
  // decides which end is kept: if both changed, start wins.
  const bool startChanged = changedDouble(s.start, start->value());
  const bool stopChanged = changedDouble(s.stop, stop->value());
  // The mapping is read from the parameter because the setting still holds the old one until
  // takeFilter runs.
  const SweepEnds ends = sweepEnds(start->value(), stop->value(), startChanged, reach, xMapping->value() == 1);
  if (ends.reordered) {
    VQLOG(warning) << (startChanged ? "Sweep start value greater than or equal to stop value. Will adjust stop value."
                                    : "Sweep stop value less than or equal to start value. Will adjust start value.");
  }
  s.start = ends.start;
  s.stop = ends.stop;
  if (changedDouble(s.start, start->value())) start->set(s.start);
  if (changedDouble(s.stop, stop->value())) stop->set(s.stop);
  const bool loopCountChanged = s.loopCount != std::uint64_t(loopCount->value());
  s.loopCount = std::uint64_t(loopCount->value());
  s.endless = endless->value() != 0;
  const std::uint64_t samples = std::uint64_t(sampleCount->value());
  // Compares the requested count, not the limited one. A request of 1 becomes 2 and one of 250000
  // becomes 100000; the write-back then makes the next comparison equal.
  const bool sampleCountChanged = s.sampleCount != samples;
  // A sweep needs two points; the upper bound keeps its result buffers
  // bounded.
  s.sampleCount = samples < 2 ? 2 : (samples > 99999 ? 100000 : samples);
  if (std::int64_t(s.sampleCount) != sampleCount->value()) sampleCount->set(std::int64_t(s.sampleCount));
  return sampleCountChanged || loopCountChanged || startChanged || stopChanged;
}

// Settling can be given as a time constant count or as an inaccuracy. The count is looked at first
// and overrides an inaccuracy given in the same step. inaccuracyChanged is only ever set to true
// here, so the caller must start it at false.
bool SweepParameters::takeSettling(SweepSetting& s, bool& inaccuracyChanged) {
  bool restart = false;
  if (changedDouble(s.settlingTime, settlingTime->value())) restart = true;
  s.settlingTime = settlingTime->value();
  if (changedDouble(s.settlingTc, settlingTc->value())) {
    s.settlingTc = settlingTc->value();
    // Counts below 1 are raised: 0.5 becomes 1, which gives an inaccuracy of about 0.368.
    if (s.settlingTc < 1) {
      s.settlingTc = 1;
      settlingTc->set(1.0);
    }
    // A first order filter has exp(-n) of a step left after n time constants, so a count of 5
    // becomes about 0.0067.
    s.settlingInaccuracy = std::exp(-s.settlingTc);
    // Makes parameter and setting equal, so the check below sees no change and transfer keeps the
    // given count unless the order changed too.
    settlingInaccuracy->set(s.settlingInaccuracy);
    VQLOG(warning) << "Sweeper: Deprecated usage of tc settling time specification. "
                   << "Will use first order settling behavior to convert " << s.settlingTc << "tc to "
                   << s.settlingInaccuracy << " inaccuracy setting.";
    restart = true;
  }
  if (changedDouble(s.settlingInaccuracy, settlingInaccuracy->value())) {
    s.settlingInaccuracy = settlingInaccuracy->value();
    // The inaccuracy is held between 1e-15 and 0.1, and a limited value is written back: 0.5
    // becomes 0.1.
    if (s.settlingInaccuracy > 0.1) s.settlingInaccuracy = 0.1;
    if (s.settlingInaccuracy < 1e-15) s.settlingInaccuracy = 1e-15;
    if (s.settlingInaccuracy != settlingInaccuracy->value()) settlingInaccuracy->set(s.settlingInaccuracy);
    inaccuracyChanged = true;
    restart = true;
  }
  return restart;
}

// Takes over the mapping, averaging, bandwidth and order values. Each old value is compared before
// it is overwritten; the other way round the change would be lost.
bool SweepParameters::takeFilter(SweepSetting& s, bool& orderChanged) {
  bool changed = std::int64_t(s.xMapping) != xMapping->value();
  s.xMapping = xMapping->value() == 1;
  changed |= s.phaseUnwrap != (phaseUnwrap->value() != 0);
  s.phaseUnwrap = phaseUnwrap->value() != 0;
  changed |= s.scan != std::uint64_t(scan->value());
  s.scan = std::uint64_t(scan->value());
  changed |= changedDouble(s.averagingTc, averagingTc->value());
  s.averagingTc = averagingTc->value();
  changed |= s.averagingSample != std::uint64_t(averagingSample->value());
  s.averagingSample = std::uint64_t(averagingSample->value());
  const auto control = static_cast<bandwidth_enum>(static_cast<std::uint32_t>(bandwidthControl->value()));
  changed |= s.bandwidthControl != control;
  s.bandwidthControl = control;
  changed |= s.sincFilter != (sincFilter->value() != 0);
  s.sincFilter = sincFilter->value() != 0;
  bool restart = changed;
  restart |= changedDouble(s.maxBandwidth, maxBandwidth->value());
  s.maxBandwidth = maxBandwidth->value();
  restart |= changedDouble(s.omegaSuppression, omegaSuppression->value());
  s.omegaSuppression = omegaSuppression->value();
  // Outside the fixed mode a new bandwidth is stored without a restart. The test needs the mode
  // just taken over above, not the previous one.
  if (s.bandwidthControl == BANDWIDTH_FIXED) restart |= changedDouble(s.bandwidth, bandwidth->value());
  s.bandwidth = bandwidth->value();

  // The old order is kept because the conversion below needs the filter the bandwidth was given
  // for. The test for 0 keeps that conversion from starting at an order that names no filter.
  const std::uint64_t previousOrder = s.order;
  s.order = std::uint64_t(order->value());
  orderChanged = s.order != previousOrder && previousOrder != 0;
  // A fixed bandwidth keeps its time constant when the order changes after
  // it was given and fixed. One given, or fixed, after the order change is
  // the owner's word for the new order and is taken as given, even when this
  // step takes both changes. No bandwidth (0) has no time constant to keep:
  // it stays 0 and falls back to the automatic mode below.
  const bool orderSetLast = order->ownerSetOrdinal() >
                            std::max(bandwidth->ownerSetOrdinal(), bandwidthControl->ownerSetOrdinal());
  // Going from order 4 to order 2 at bandwidth 10, for example, takes the time constant order 4
  // has at 10 and stores the bandwidth order 2 has at that time constant.
  if (s.bandwidthControl == BANDWIDTH_FIXED && orderChanged && orderSetLast && s.bandwidth > 0) {
    const double tc = DemodulatorFilter(previousOrder).nebw2tc(s.bandwidth);
    s.bandwidth = DemodulatorFilter(s.order).tc2nebw(tc);
    bandwidth->set(s.bandwidth);
  }
  // Fixed and manual mode use the bandwidth as given, so neither can work with zero or a negative
  // one. This comes after the conversion, so it judges the final value.
  if (s.bandwidthControl != BANDWIDTH_AUTO && s.bandwidth <= 0) {
    VQLOG(warning) << "Bandwidth is smaller or equal to zero. Will switch to auto bandwidth mode. "
                   << "Set the bandwidth to a positive value to avoid this message.";
    s.bandwidthControl = BANDWIDTH_AUTO;
  }
  return restart || orderChanged;
}

}  // namespace impl
}  // namespace norvex
