// Preparing a sweep: the checks, the survey of the device's demodulators, the
// filter set-up for the bandwidth mode, the grid and the per-point plan.
#include "DAQSweeper.hpp"

#include "AsciiCase.hpp"
#include "DemodulatorFilter.hpp"
#include "Pather.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <cmath>

namespace norvex {
namespace impl {

using Lock = boost::unique_lock<boost::mutex>;

namespace {
// Demodulator to oscillator, for devices whose demodulators have no readable
// oscillator selection.
constexpr std::int64_t kKT7Oscillators[8] = {0, 0, 0, 1, 1, 1, 0, 1};
constexpr std::int64_t kOtherOscillators[8] = {0, 0, 0, 0, 1, 1, 1, 1};
}  // namespace

// The bound is strict, so a tolerance of 0 makes even identical values unequal; NaN equals
// nothing.
bool DAQSweeperImpl::frequencyEqual(double a, double b, double tolerance) { return std::fabs(b - a) < tolerance; }

// Holds the sweep lock for the whole call and the parameter lock in two stretches, with
// checkSavePath() between them. The sweep lock is taken first; code that needs both must keep that
// order or risk a deadlock.
void DAQSweeperImpl::execute() {
  Lock sweep(sweepMutex_i);
  // A sweep started anew reports what it writes from now on; one restarted
  // while it runs keeps what it found before its first writes.
  if (finished_i) forgetSettingsWritten();
  {
    Lock lock(paramMutex_i);
    // Values set just before execute count for this sweep, not only once the
    // module thread gets round to them.
    const bool pending = paramsChanged_i.exchange(false);
    // The flag was read and cleared in one step, so a change arriving later raises it again and is
    // not lost.
    if (!paramsTransferred_i || pending) {
      transferModuleParams();
      paramsTransferred_i = true;
    }
  }
  // Refused before anything starts: a sweep must not run for an hour and
  // then find it cannot save.
  checkSavePath();
  Lock lock(paramMutex_i);
  executeImpl();
}

// Does nothing once the sweep has finished. It takes no lock itself, so the caller must already
// hold the sweep and parameter locks that executeImpl() relies on.
void DAQSweeperImpl::restart() {
  if (!finished_i) executeImpl();
}

// probeMinTimeConstant() reads a value back right after writing it, so the write has to have
// reached the device: a KT7 gets a plain set followed by an echo, other devices a synchronous set.
void DAQSweeperImpl::writeDevice(const std::string& path, double value) {
  if (isKT7_i) {
    writeSettingDouble(path, value);
    connection_i.echoDevice(settings_i.device);
  } else {
    writeSettingDouble(path, value, SetKind::sync);
  }
}

// Decides whether fast mode can stay: at least one subscribed demodulator must run on the swept
// oscillator, because a fast point waits for samples that show the new frequency. The selections
// come from the device, or from a fixed table when reading them fails.
void DAQSweeperImpl::surveyControlledDemods(Pather& pather) {
  std::vector<std::string> parts;
  boost::split(parts, settings_i.nodePath, boost::is_any_of("/"), boost::token_compress_on);
  // "/dev0/oscs/1/freq" splits into "", "dev0", "oscs", "1" and "freq", so the oscillator number
  // is part 3.
  if (parts.size() > 3) {
    const std::string& text = parts[3];
    // Up to 19 digits fit an unsigned 64-bit number, so stoull below cannot overflow.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
      VQ_THROW(VQAPIException("The oscillator \"" + text + "\" of " + settings_i.nodePath + " is not a number."));
    }
    sweptOscIndex_i = std::stoull(text);
  }
  bool controlled = false;
  try {
    for (std::size_t i = 0; i < demodInfo_i.size(); ++i) {
      pather.arg("demod", i);
      DemodInfo& info = demodInfo_i[i];
      info.oscSelect = connection_i.getInt(pather.str("/$device$/demods/$demod$/oscselect"));
      info.active = info.oscSelect == std::int64_t(sweptOscIndex_i);
      controlled |= info.active && info.subscribed;
    }
  } catch (const VQAPIException&) {
    // The tables have eight entries; a larger device would be read past their end.
    if (demodInfo_i.size() > 8) {
      VQ_THROW(VQAPIException("The device " + settings_i.device + " has " + std::to_string(demodInfo_i.size()) +
                              " demodulators whose oscillator selection cannot be read; the sweeper knows it for "
                              "eight at most."));
    }
    // The loop that failed may already have found a match, so the search starts over with the
    // table.
    controlled = false;
    const std::int64_t* table = isKT7_i ? kKT7Oscillators : kOtherOscillators;
    for (std::size_t i = 0; i < demodInfo_i.size(); ++i) {
      DemodInfo& info = demodInfo_i[i];
      info.oscSelect = table[i];
      info.active = info.oscSelect == std::int64_t(sweptOscIndex_i);
      controlled |= info.active && info.subscribed;
    }
  }
  if (!controlled) {
    fastMode_i = false;
    VQLOG(warning) << "Sweeper will run in slower synchronous set mode. "
                   << "Enable controlled demodulators to get fast mode.";
  }
}

// Finds the shortest time constant the device accepts by asking for 1e-12 and reading back what it
// settled on. The caller must have pointed the pather's demod at a subscribed demodulator. In
// manual mode, or with nothing subscribed, nothing is written and the minimum stays 0.
void DAQSweeperImpl::probeMinTimeConstant(Pather& pather) {
  minTimeConstant_i = 0;
  if (!anySubscribed_i || settings_i.bandwidthControl == BANDWIDTH_MANUAL) return;
  const std::string tcPath = pather.str("/$device$/demods/$demod$/timeconstant");
  // Worked out before the write below, which replaces the device's own value.
  const double restore = settings_i.order != 0 ? DemodulatorFilter(settings_i.order).nebw2tc(settings_i.bandwidth)
                                               : connection_i.getDouble(tcPath);
  writeDevice(tcPath, 1e-12);
  minTimeConstant_i = connection_i.getDouble(tcPath);
  writeDevice(tcPath, restore);
}

// Fast mode with automatic or fixed control writes only the order, and a rate if needed.
// Synchronous mode writes one order and one time constant to the subscribed demodulators. Manual
// control writes nothing to the device and derives the bandwidth from what it finds there; only
// this case can return a settling factor other than the one passed in.
double DAQSweeperImpl::setUpBandwidth(Pather& pather, double settlingFactor) {
  SweepSetting& s = settings_i;
  if (s.bandwidthControl != BANDWIDTH_MANUAL && fastMode_i) {
    bool fastEnough = false;
    for (std::size_t i = 0; i < demodInfo_i.size(); ++i) {
      pather.arg("demod", i);
      DemodInfo& info = demodInfo_i[i];
      if (info.subscribed) writeSettingInt(pather.str("/$device$/demods/$demod$/order"), effectiveOrder_i);
      info.rate = connection_i.getDouble(pather.str("/$device$/demods/$demod$/rate"));
      info.order = effectiveOrder_i;
      if (info.subscribed && info.rate > 0.01) fastEnough = true;
    }
    if (!fastEnough) {
      VQLOG(warning) << "All subscribed demodulator sampling rates are smaller than 10mHz. "
                     << "Will force higher value.";
      for (std::size_t i = 0; i < demodInfo_i.size(); ++i) {
        if (!demodInfo_i[i].subscribed) continue;
        pather.arg("demod", i);
        writeSettingDouble(pather.str("/$device$/demods/$demod$/rate"), 200);
        demodInfo_i[i].rate = 200;
      }
    }
  } else if (s.bandwidthControl != BANDWIDTH_MANUAL) {
    // Written as a negation so that NaN is replaced too, like zero and negative values. The
    // substitute is a tenth of the lowest oscillator frequency, 2000 at most: 5 kHz gives 500, 100
    // kHz gives 2000.
    if (!(s.bandwidth > 0)) {
      s.bandwidth = 2000;
      for (const DemodInfo& info : demodInfo_i) {
        if (!info.subscribed) continue;
        pather.arg("osc", info.oscSelect);
        s.bandwidth = std::min(s.bandwidth, 0.1 * connection_i.getDouble(pather.str("/$device$/oscs/$osc$/freq")));
      }
    }
    const double tcAll = DemodulatorFilter(effectiveOrder_i).nebw2tc(s.bandwidth);
    for (std::size_t i = 0; i < demodInfo_i.size(); ++i) {
      pather.arg("demod", i);
      DemodInfo& info = demodInfo_i[i];
      if (info.subscribed) {
        writeSettingInt(pather.str("/$device$/demods/$demod$/order"), effectiveOrder_i);
        writeSettingDouble(pather.str("/$device$/demods/$demod$/timeconstant"), tcAll);
      }
      info.rate = connection_i.getDouble(pather.str("/$device$/demods/$demod$/rate"));
      info.order = effectiveOrder_i;
    }
  } else {
    double maxTc = minTimeConstant_i;
    std::int64_t maxTcOrder = effectiveOrder_i;
    double maxSettle = 0;
    for (std::size_t i = 0; i < demodInfo_i.size(); ++i) {
      DemodInfo& info = demodInfo_i[i];
      if (!info.subscribed) continue;
      pather.arg("demod", i);
      const double tc = connection_i.getDouble(pather.str("/$device$/demods/$demod$/timeconstant"));
      const double rate = connection_i.getDouble(pather.str("/$device$/demods/$demod$/rate"));
      const std::int64_t order = connection_i.getInt(pather.str("/$device$/demods/$demod$/order"));
      const double f = DemodulatorFilter(order).inaccuracy2tc(s.settlingInaccuracy);
      // The demodulator that settles last sets the factor, and it need not have the longest time
      // constant. With 2 ms at factor 10 and 3 ms at factor 5 the products are 20 and 15 ms: the
      // factor becomes 10, while the bandwidth comes from the 3 ms.
      if (tc * f > maxSettle) {
        maxSettle = tc * f;
        settlingFactor = f;
      }
      if (tc > maxTc) {
        maxTc = tc;
        maxTcOrder = order;
      }
      info.rate = rate;
    }
    if (settlingFactor != s.settlingTc || std::isnan(settlingFactor) || std::isnan(s.settlingTc)) {
      s.settlingTc = settlingFactor;
      parameters_i.settlingTc->set(settlingFactor);
    }
    if (maxTc == 0) {
      VQLOG(error) << "Timeconstant is zero. This condition is illegal and could "
                   << "only be triggered if no demodulator is subscribed.";
    }
    s.bandwidth = DemodulatorFilter(maxTcOrder).tc2nebw(maxTc);
  }
  return settlingFactor;
}

// Collects how long the boxcars need. One on the swept oscillator changes its duration from point
// to point, so only its period count is passed on; for the others the longest time is kept.
void DAQSweeperImpl::boxcarTimes(Pather& pather, PlanInput& in) {
  try {
    for (const std::string& prefix : boxcarPaths_i) {
      const std::int64_t periods = connection_i.getInt(prefix + "periods");
      const std::int64_t osc = connection_i.getInt(prefix + "oscselect");
      pather.arg("osc", osc);
      const double f = connection_i.getDouble(pather.str("/$device$/oscs/$osc$/freq"));
      if (fastMode_i && osc == std::int64_t(sweptOscIndex_i)) {
        in.boxcarOnSwept = true;
        in.sweptPeriods = static_cast<double>(periods);
      } else if (f > 0) {
        // 100 periods at 1 kHz last 0.1 s and count as 0.2 s.
        in.otherBoxcarTime = std::max(in.otherBoxcarTime, 2 * static_cast<double>(periods) / f);
      }
    }
  } catch (const VQAPIException&) {
    // Not fatal: the sweep goes on with what was gathered up to here.
    VQLOG(warning) << "Cannot access boxcar registers.";
  }
}

// Runs under the sweep and parameter locks, so the loop never steps through
// a plan being rebuilt.
void DAQSweeperImpl::executeImpl() {
  // Stands outside the try block: refused settings leave the existing plan in place and finished_i
  // as it was.
  checkSettings();
  // A failure from here on leaves a half-built plan: the module then counts
  // as finished. A rebuild that succeeds does not: a caller waiting for the
  // end of a sweep restarted on a new range would take the sweep before it.
  try {
    buildPlan();
  } catch (...) {
    if (!finished_i) {
      finished_i = true;
      paramCondition_i.notify_all();
    }
    throw;
  }
  finished_i = false;
}

// The order of steps matters. The survey sizes demodInfo_i, the mode decides how the bandwidth is
// written, and the filters are read back only after setUpBandwidth() has written them. adoptPlan()
// must come before startAtFirstPoint(), which needs the grid, and before the overhead is added,
// since it sets totalTime_i afresh.
void DAQSweeperImpl::buildPlan() {
  Pather pather("device", settings_i.device);
  surveyDevice(pather);
  chooseMode(pather);
  double settlingFactor = chooseOrder(pather);
  settlingFactor = setUpBandwidth(pather, settlingFactor);
  VQLOG(debug) << "Sweep fast: " << fastMode_i << ", bandwidth control: " << settings_i.bandwidthControl
               << ", bw: " << settings_i.bandwidth;
  sincActive_i = false;

  const FilterSurvey survey = readDemodFilters(pather);
  PlanInput in = planInput(pather, survey.sincAny, settlingFactor);
  pointOverhead_i = pointOverhead(survey.maxRate);
  adoptPlan(std::move(in), settlingFactor);
  startAtFirstPoint();
  drainPendingData();
  // The plan's time does not include the cost per point: 100 points at 0.021 s add 2.1 s.
  totalTime_i += static_cast<double>(grid_i.size()) * pointOverhead_i;
  remainingTime_i = totalTime_i;
  parameters_i.remainingTime->set(remainingTime_i);
}

void DAQSweeperImpl::checkSettings() {
  const SweepSetting& s = settings_i;
  VQLOG(debug) << "Sweep execute, averaging " << s.averagingSample << " samples or " << s.averagingTc
               << " x tc, settling " << s.settlingTime << "s or " << s.settlingTc << " x tc (" << s.settlingInaccuracy
               << ")";
  if (parameters_i.device->value().empty()) {
    VQ_THROW(
        VQAPIException("Device has not been set. The parameter 'sweep/device' must be set to a device ID in "
                       "order for the sweeper module to work."));
  }
  pointsStarted_i = 0;
  // The negated comparison refuses NaN as well as equal ends; the finite checks catch a range such
  // as 0 to infinity, which would pass it.
  if (!(s.start < s.stop) || !std::isfinite(s.start) || !std::isfinite(s.stop)) {
    VQ_THROW(VQAPIException("Sweep start value must be smaller than stop value."));
  }
  if (s.sampleCount < 2) VQ_THROW(VQAPIException("At least two samples must be recorded in a sweep."));
  if (s.settlingTime < 0) VQ_THROW(VQAPIException("Sweep settling time must be equal or larger zero."));
}

void DAQSweeperImpl::surveyDevice(Pather& pather) {
  std::vector<std::uint8_t> type;
  connection_i.getByte(pather.str("/$device$/features/devtype"), type);
  // Compares the prefix only, so longer type names match too, while an empty or shorter answer
  // does not.
  isKT7_i = std::string(type.begin(), type.end()).compare(0, 3, "KT7") == 0;

  const std::size_t demods = availableDemods(connection_i, settings_i.device).size();
  demodInfo_i.resize(demods);
  // What the client chose survives; what the device said is read anew.
  for (DemodInfo& info : demodInfo_i) {
    DemodInfo fresh;
    fresh.active = info.active;
    fresh.subscribed = info.subscribed;
    info = fresh;
  }
}

void DAQSweeperImpl::chooseMode(Pather& pather) {
  settings_i.nodePath = createDevicePath(gridNode_i, settings_i.device);
  // An oscillator frequency only makes fast mode possible; surveyControlledDemods() may still turn
  // it off.
  fastMode_i = isOscillatorFrequency(settings_i.nodePath);
  if (fastMode_i) {
    surveyControlledDemods(pather);
  } else {
    VQLOG(status) << "Sweeper will run in slower synchronous set mode "
                  << "as sweep parameter is not a oscillator frequency.";
  }
}

// Settles the order the sweep computes with: the setting, or the device's own when the setting is
// 0. On the way it points the pather at the first subscribed demodulator, which
// probeMinTimeConstant() and the order read depend on.
double DAQSweeperImpl::chooseOrder(Pather& pather) {
  SweepSetting& s = settings_i;
  anySubscribed_i = false;
  std::size_t firstSubscribed = 0;
  // Runs downwards so that the last hit is the lowest index; with no subscription it stays 0.
  for (std::size_t i = demodInfo_i.size(); i-- > 0;) {
    if (!demodInfo_i[i].subscribed) continue;
    anySubscribed_i = true;
    firstSubscribed = i;
  }
  pather.arg("demod", firstSubscribed);
  probeMinTimeConstant(pather);
  effectiveOrder_i = s.order != 0 ? std::int64_t(s.order)
                                  : connection_i.getInt(pather.str("/$device$/demods/$demod$/order"));
  const double settlingFactor = DemodulatorFilter(effectiveOrder_i).inaccuracy2tc(s.settlingInaccuracy);
  if (s.order == 0 && s.bandwidthControl != BANDWIDTH_MANUAL && settlingFactor != s.settlingTc) {
    // The time-constant count follows the order the device has.
    s.settlingTc = settlingFactor;
    parameters_i.settlingTc->set(settlingFactor);
  }
  return settlingFactor;
}

// Runs after setUpBandwidth(), so it records what the device made of the values written. The rate
// is not read again but taken from that step.
DAQSweeperImpl::FilterSurvey DAQSweeperImpl::readDemodFilters(Pather& pather) {
  FilterSurvey survey;
  for (std::size_t i = 0; i < demodInfo_i.size(); ++i) {
    DemodInfo& info = demodInfo_i[i];
    pather.arg("demod", i);
    if (info.subscribed) {
      const double tc = connection_i.getDouble(pather.str("/$device$/demods/$demod$/timeconstant"));
      const std::int64_t order = connection_i.getInt(pather.str("/$device$/demods/$demod$/order"));
      const std::int64_t harmonic = connection_i.getInt(pather.str("/$device$/demods/$demod$/harmonic"));
      const std::int64_t sinc = connection_i.getInt(pather.str("/$device$/demods/$demod$/sinc"));
      info.timeConstant = tc;
      info.bandwidth = DemodulatorFilter(order).tc2nebw(tc);
      info.sinc = sinc == 1;
      info.harmonic = harmonic;
      if (info.active && settings_i.bandwidthControl != BANDWIDTH_MANUAL) {
        // Switched off here, so it does not count towards sincAny; info.sinc still holds the state
        // found before.
        writeSettingInt(pather.str("/$device$/demods/$demod$/sinc"), 0);
      } else if (sinc != 0) {
        survey.sincAny = true;
      }
      survey.maxRate = std::max(survey.maxRate, info.rate);
    }
    VQLOG(debug) << "D" << i << ": subscribed=" << info.subscribed << ", active=" << info.active
                 << ", sinc=" << info.sinc << ", harm=" << info.harmonic << ", order=" << info.order
                 << ", rate=" << info.rate << ", tc=" << info.timeConstant;
  }
  return survey;
}

PlanInput DAQSweeperImpl::planInput(Pather& pather, bool sincAny, double settlingFactor) {
  SweepSetting& s = settings_i;
  PlanInput in;
  in.grid = sweepGrid(s.start, s.stop, s.sampleCount, s.xMapping);
  s.logAutoBandwidth = s.xMapping && s.bandwidthControl == BANDWIDTH_AUTO;
  in.fastMode = fastMode_i;
  in.bandwidthControl = s.bandwidthControl;
  in.bandwidth = s.bandwidth;
  in.order = effectiveOrder_i;
  in.sincFilter = s.sincFilter;
  in.sincAny = sincAny;
  in.maxBandwidth = DemodulatorFilter(effectiveOrder_i).tc2nebw(minTimeConstant_i);
  if (s.bandwidthControl == BANDWIDTH_AUTO) in.maxBandwidth = std::min(in.maxBandwidth, s.maxBandwidth);
  in.omegaFactor = omegaFactor(s.omegaSuppression, effectiveOrder_i);
  in.anySubscribed = anySubscribed_i;
  in.settlingTime = s.settlingTime;
  in.settlingFactor = settlingFactor;
  in.averagingTc = s.averagingTc;
  boxcarTimes(pather, in);
  return in;
}

// Estimates the seconds a point costs beyond the plan: collecting the samples plus fixed amounts
// for the mode and the bandwidth control. One sample at 1000 per second in fast manual mode gives
// 0.001 + 0.015 + 0.005 = 0.021. Without a subscription the sample term, and with it the division
// by maxRate, is left out.
double DAQSweeperImpl::pointOverhead(double maxRate) const {
  const SweepSetting& s = settings_i;
  return (anySubscribed_i ? static_cast<double>(s.averagingSample) / maxRate : 0.0) + (fastMode_i ? 0.015 : 0.1) +
         (s.bandwidthControl == BANDWIDTH_MANUAL  ? 0.005
          : s.bandwidthControl == BANDWIDTH_FIXED ? 0.006
          : s.bandwidthControl == BANDWIDTH_AUTO  ? 0.007
                                                  : 0.0);
}

void DAQSweeperImpl::adoptPlan(PlanInput&& in, double settlingFactor) {
  Plan plan = planPoints(in);
  VQLOG(debug) << "Used settlingTimeFactor " << settlingFactor;
  std::vector<double> grid = std::move(in.grid);
  // Reorders grid and plan together, so that one index still means one point in all the vectors.
  applyScanOrder(settings_i.scan, grid, plan);
  grid_i = std::move(grid);
  bandwidths_i = std::move(plan.bandwidths);
  timeConstants_i = std::move(plan.timeConstants);
  settlingTimes_i = std::move(plan.settlingTimes);
  averagingUnits_i = std::move(plan.averagingUnits);
  sincFlags_i = std::move(plan.sincFlags);
  totalTime_i = plan.totalTime;
  const std::size_t n = grid_i.size();
  gridSize_i = n;
  binaryScan_i.reset(n);
  loopsDone_i = 0;
  pointState_i = choose;
}

void DAQSweeperImpl::startAtFirstPoint() {
  lastSetValue_i = connection_i.getDouble(settings_i.nodePath);
  pointIndex_i = 0;
  // The device reports no change for a value it already has: the first
  // point would wait for a frequency that never comes.
  if (fastMode_i && frequencyEqual(lastSetValue_i, grid_i[0], frequencyResolution_i)) {
    // Steps away first: for a start at 1000 the device goes to 1010, and the later set to 1000 is
    // a real change that it reports.
    writeSettingDouble(settings_i.nodePath, 1.01 * grid_i[0]);
    connection_i.echoDevice(settings_i.device);
  }
  // Results of earlier sweeps stay: the new one gets chunks of its own, and the size of the first
  // node decides whether the history is cut to historyLength_i.
  if (!resultTree_i.empty()) {
    appendChunks();
    if (historyLength_i <= resultTree_i.begin()->second->size()) resizeNodes(historyLength_i);
  }
}

// Outside fast mode, discards data left from before the sweep but registers each path seen for
// statistics. It ends at the first empty poll; the limit of 50 keeps a steady stream from holding
// the sweep up for good.
void DAQSweeperImpl::drainPendingData() {
  statsList_i.clear();
  if (fastMode_i) return;
  for (int i = 0; i < 50; ++i) {
    connection_i.pollData(event_i.get(), static_cast<int>(pollTimeout_i));
    if (event_i->valueType == VQ_VALUE_TYPE_NONE || event_i->count == 0) break;
    const std::string path = lowerAscii(event_i->path);
    auto position = statsList_i.find(path);
    if (position == statsList_i.end()) updateStatsList(path, position);
  }
}

}  // namespace impl
}  // namespace norvex
