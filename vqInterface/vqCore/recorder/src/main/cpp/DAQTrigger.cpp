// The software triggers: trigger node parameters, the level triggers' filter
// and state machines, the transition triggers, and which object serves a path.

#include "DAQTrigger.hpp"

#include "ModuleParamNonNegative.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {

// ---- Trigger node

TriggerNode::TriggerNode(std::uint64_t index)
    : TriggerSetting(index),
      pathParam(std::make_shared<ModuleParamString>("0/path", path)),
      typeParam(std::make_shared<ModuleParamInt>("0/type", type)),
      edgeParam(std::make_shared<ModuleParamInt>("0/edge", edge)),
      sourceParam(std::make_shared<ModuleParamInt>("0/source", source)),
      countParam(std::make_shared<ModuleParamUnsigned>("0/count", count)),
      levelParam(std::make_shared<ModuleParamDouble>("0/level", level)),
      hysteresisParam(std::make_shared<ModuleParamDouble>("0/hysteresis", hysteresis)),
      findLevelParam(std::make_shared<ModuleParamInt>("0/findlevel", findLevel)),
      holdoffCountParam(std::make_shared<ModuleParamUnsigned>("0/holdoff/count", holdoffCount)),
      holdoffTimeParam(std::make_shared<ModuleParamNonNegative>("0/holdoff/time", holdoffTime)),
      delayParam(std::make_shared<ModuleParamDouble>("0/delay", delay)),
      durationParam(std::make_shared<ModuleParamNonNegative>("0/duration", duration)),
      bandwidthParam(std::make_shared<ModuleParamDouble>("0/bandwidth", bandwidth)),
      bitsParam(std::make_shared<ModuleParamInt>("0/bits", bits)),
      bitMaskParam(std::make_shared<ModuleParamInt>("0/bitmask", bitMask)),
      hwTrigSourceParam(std::make_shared<ModuleParamInt>("0/hwtrigsource", hwTrigSource)),
      retriggerParam(std::make_shared<ModuleParamInt>("0/retrigger", retrigger)),
      pulseMinParam(std::make_shared<ModuleParamNonNegative>("0/pulse/min", pulseMin)),
      pulseMaxParam(std::make_shared<ModuleParamNonNegative>("0/pulse/max", pulseMax)) {}

// Hands out the node's own parameter objects by shared pointer, not copies. A parameter built in
// the constructor has to be named here too, or callers that walk this list do not see it.
std::vector<ModuleParamPtr> TriggerNode::params() const {
  return {pathParam,         typeParam,       edgeParam,      sourceParam,       countParam,
          levelParam,        hysteresisParam, findLevelParam, holdoffCountParam, holdoffTimeParam,
          delayParam,        durationParam,   bandwidthParam, bitsParam,         bitMaskParam,
          hwTrigSourceParam, retriggerParam,  pulseMinParam,  pulseMaxParam};
}

// ---- Inputs

namespace {
// Both helpers are noreturn, so the switches that call them from their default case need no value
// to return there.
[[noreturn]] void illegalDemodSource() { VQ_THROW(VQAPIException("Illegal source for demodulator trigger.")); }
[[noreturn]] void illegalAuxSource() { VQ_THROW(VQAPIException("Illegal source for auxin trigger.")); }

// Maps a source number to one field or to a value derived from x and y. For x = 3 and y = 4,
// source 2 gives 5 and source 3 gives the angle in radians, about 0.927. A source outside 0 to 7
// throws.
__attribute__((always_inline)) inline double demodValue(const VQDemodSample& s, std::int64_t source) {
  switch (source) {
    case 0: return s.x;
    case 1: return s.y;
    case 2: return std::sqrt(s.x * s.x + s.y * s.y);
    case 3: return std::atan2(s.y, s.x);
    case 4: return s.frequency;
    case 5: return s.phase;
    case 6: return s.auxIn0;
    case 7: return s.auxIn1;
    default: illegalDemodSource();
  }
}

// Keeps the numbers 6 and 7 that demodValue uses for its auxiliary inputs, so one source setting
// reads the same way for both sample kinds. Every other number throws, even those that are legal
// for a demodulator.
__attribute__((always_inline)) inline double auxValue(const VQAuxInSample& s, std::int64_t source) {
  switch (source) {
    case 6: return s.ch0;
    case 7: return s.ch1;
    default: illegalAuxSource();
  }
}
}  // namespace

// Callable forms of the two inline functions above; the loops below use the inline ones directly.
double getDemodSampleValue(const VQDemodSample& s, std::int64_t source) { return demodValue(s, source); }
double getAuxInSampleValue(const VQAuxInSample& s, std::int64_t source) { return auxValue(s, source); }

namespace {

// The records of type R the event holds, never more than its data area.
template <typename R>
std::size_t recordCount(const VQEvent& event) {
  // A null data pointer counts as no records, so the loops bounded by this result never
  // dereference it.
  if (!event.value.untyped) return 0;
  // The division rounds down, so a record that would lie partly beyond the data area is left out,
  // whatever count the event claims.
  return std::min<std::size_t>(event.count, VQ_EVENT_DATA_SIZE / sizeof(R));
}

// Calls take(value, time stamp) for each value of a double or integer event;
// values without a time stamp of their own take `timeStamp`. Stops when
// take returns false.
template <typename Take>
void forEachNumber(const VQEvent& event, tickType timeStamp, Take take) {
  // The event's own value type picks the loop, not the trigger's template type. An event of
  // another kind falls to the default and yields nothing.
  switch (event.valueType) {
    case VQ_VALUE_TYPE_DOUBLE_DATA:
      for (std::size_t i = 0, n = recordCount<double>(event); i < n; ++i) {
        if (!take(event.value.doubleData[i], timeStamp)) return;
      }
      return;
    case VQ_VALUE_TYPE_DOUBLE_DATA_TS:
      for (std::size_t i = 0, n = recordCount<VQTimedDouble>(event); i < n; ++i) {
        if (!take(event.value.doubleDataTS[i].value, event.value.doubleDataTS[i].timeStamp)) return;
      }
      return;
    case VQ_VALUE_TYPE_INTEGER_DATA:
      for (std::size_t i = 0, n = recordCount<std::int64_t>(event); i < n; ++i) {
        // Integers beyond 2^53 lose exactness in a double: 9007199254740993 becomes
        // 9007199254740992, so a step between those two compares as no change.
        if (!take(double(event.value.integerData[i]), timeStamp)) return;
      }
      return;
    case VQ_VALUE_TYPE_INTEGER_DATA_TS:
      for (std::size_t i = 0, n = recordCount<VQTimedInteger>(event); i < n; ++i) {
        if (!take(double(event.value.integerDataTS[i].value), event.value.integerDataTS[i].timeStamp)) return;
      }
      return;
    default: return;
  }
}

// The level triggers' inputs by sample kind: each record's value and time.
template <typename T>
struct LevelInput;

// Takes all four number forms through forEachNumber; the setting is unused, since a plain number
// has no source to choose.
template <>
struct LevelInput<double> {
  template <typename Take>
  __attribute__((always_inline)) static void each(const VQEvent& event, const TriggerSetting&, tickType timeStamp,
                                                  Take take) {
    forEachNumber(event, timeStamp, take);
  }
};

// Inherits the reader for double unchanged, because forEachNumber already tells integer events
// from double ones.
template <>
struct LevelInput<long> : LevelInput<double> {};

template <>
struct LevelInput<vqDemodSample> {
  template <typename Take>
  __attribute__((always_inline)) static void each(const VQEvent& event, const TriggerSetting& setting, tickType,
                                                  Take take) {
    // The value is a union of pointers, so it may be read as demodulator samples just when the
    // type says so.
    if (event.valueType != VQ_VALUE_TYPE_DEMOD_SAMPLE) return;
    const VQDemodSample* r = event.value.demodSample;
    const std::size_t n = recordCount<VQDemodSample>(event);
    // The source chosen once per event: one loop per source, without a
    // branch on it at every record.
    const auto scan = [&](auto value) __attribute__((always_inline)) {
      for (std::size_t i = 0; i < n; ++i) {
        if (!take(value(r[i]), r[i].timeStamp)) return;
      }
    };
    // Sources 0, 1 and 4 get loops of their own; the rest go through demodValue at each record. An
    // illegal source therefore throws at the first record, and an event without records does not
    // throw.
    switch (setting.source) {
      case 0: return scan([](const VQDemodSample& s) { return s.x; });
      case 1: return scan([](const VQDemodSample& s) { return s.y; });
      case 4: return scan([](const VQDemodSample& s) { return s.frequency; });
      default: return scan([&setting](const VQDemodSample& s) { return demodValue(s, setting.source); });
    }
  }
};

template <>
struct LevelInput<vqAuxInSample> {
  template <typename Take>
  __attribute__((always_inline)) static void each(const VQEvent& event, const TriggerSetting& setting, tickType,
                                                  Take take) {
    if (event.valueType != VQ_VALUE_TYPE_AUXIN_SAMPLE) return;
    const VQAuxInSample* r = event.value.auxInSample;
    for (std::size_t i = 0, n = recordCount<VQAuxInSample>(event); i < n; ++i) {
      // When take returns false the scan ends at once and the remaining records of the event are
      // not looked at.
      if (!take(auxValue(r[i], setting.source), r[i].timeStamp)) return;
    }
  }
};

// Scope waves go through the data model's bounded conversion, so every
// record form, channel layout and sample width is read as the nodes read it;
// the first enabled channel's raw samples are compared, stamped from the
// wave's first device time stamp (0 for first-generation records).
template <>
struct LevelInput<vqScopeWave> {
  // Takes the time base as an extra argument, unlike the other readers, because sample times are
  // worked out from the wave's dt instead of being read from each record.
  template <typename Take>
  __attribute__((always_inline)) static void each(const VQEvent& event, const TriggerSetting&, tickType,
                                                  double timeBase, Take take) {
    // The cases below dereference the first record, so both an empty event and a null pointer have
    // to leave here. Any further records in the event are not read.
    if (event.count == 0 || !event.value.untyped) return;
    vqScopeWave wave;
    switch (event.valueType) {
      case VQ_VALUE_TYPE_SCOPE_WAVE_V1: wave = vqScopeWave(*event.value.scopeWaveV1, timeBase); break;
      case VQ_VALUE_TYPE_SCOPE_WAVE: wave = vqScopeWave(*event.value.scopeWave, timeBase); break;
      case VQ_VALUE_TYPE_SCOPE_WAVE_EXT: wave = vqScopeWave(*event.value.scopeWaveEx, timeBase); break;
      default: return;
    }
    // The loop stops at the first enabled channel or, at the latest, at the last channel index, so
    // the index stays in range even when nothing is enabled.
    std::size_t channel = 0;
    while (channel + 1 < vqScopeWave::MAX_CHANNELS && wave.channelenable[channel] == 0) ++channel;
    // Reached with a disabled channel just when the loop ran to the end without finding one;
    // channel 0 is then taken.
    if (wave.channelenable[channel] == 0) channel = 0;
    std::size_t start = 0, step = 1;
    wave.getChannelOffset(channel, start, step);
    // Sample interval in whole ticks, with the fraction dropped: a dt of 10.5 ticks steps the time
    // by 10.
    const double q = std::trunc(wave.dt / timeBase);
    // Converting an out-of-range double to an integer is undefined, so the size is tested first.
    // NaN and infinity fail the test as well. The period is then 0 and all samples of the wave
    // carry its first time stamp.
    const tickType period = std::fabs(q) < 9.2e18 && q > 0 ? tickType(q) : 0;
    // Generic over the raw sample vector, so the 16-bit and 32-bit data share one loop. The step
    // skips from one sample of the chosen channel to its next, and the time advances once per
    // sample taken, not per element skipped.
    const auto scan = [&](const auto& raw) {
      const std::size_t end = wave.channelEnd(channel, start, raw.size());
      tickType t = wave.firstTimestamp;
      for (std::size_t i = start; i < end; i += step, t += period) {
        if (!take(double(raw[i]), t)) return;
      }
    };
    if (!wave.wave16.empty()) scan(wave.wave16);
    if (!wave.wave32.empty()) scan(wave.wave32);
  }
};

}  // namespace

// ---- Base

void vqTrigger::search(const VQEvent&, TriggerTimes&, std::size_t, tickType) {}

// Decides without changing anything: callers raise holdoffCounter on a refusal and clear it on
// acceptance. The first trigger passes; later ones need enough refused candidates and a strictly
// longer time than the holdoff. With holdoffTime 0.5 and timeBase 0.25 the limit is 2 ticks, so a
// distance of 2 is refused and 3 passes. Even a holdoff time of 0 refuses a candidate at the same
// tick as the last trigger.
bool vqTrigger::acceptedByHoldoff(tickType t, tickType lastTrigger) {
  if (!hasTriggered) return true;
  return holdoffCounter >= std::uint64_t(setting.holdoffCount) &&
         double(t - lastTrigger) > setting.holdoffTime / timeBase;
}

// ---- Level triggers

void vqLevelTrigger::measure(double s, tickType t) {
  // A sample count of zero opens a new measurement: both extremes start at this sample, and the
  // window is 0.1 s expressed in ticks.
  if (findSamples == 0) {
    findMin = findMax = s;
    findStart = t;
    findWindow = tickType(0.1 / timeBase);
  } else {
    findMax = std::max(s, findMax);
    findMin = std::min(s, findMin);
    // This sample is already part of the extremes when the window is tested. Once the window has
    // passed, each further sample refreshes the result for as long as find-level stays on.
    if (t - findStart > findWindow) {
      const bool oneEdge = setting.edge == 1 || setting.edge == 2;
      // A tenth of the peak-to-peak span for a single edge, a fifth otherwise. With extremes -1
      // and 3, edge 1 gives 0.4 and edge 3 gives 0.8, and the level is 1.
      foundHysteresis = (findMax - findMin) * (oneEdge ? 0.1 : 0.2);
      const bool tracking = setting.type == triggertype::trackingEdge || setting.type == triggertype::trackingPulse;
      // The tracking kinds measure the distance of the signal from its filtered self, so their
      // level is fixed at 0 instead of the middle of the span.
      foundLevel = tracking ? 0.0 : (findMax + findMin) * 0.5;
      levelFound = true;
    }
  }
  ++findSamples;
}

namespace {
// Interpolates linearly between the previous sample and this one to find where the difference
// passed zero. With previousDiff -1, d 3 and 100 ticks between them, back is 100 * -1 / 4 = -25,
// so the crossing lies 25 ticks after the previous sample. Callers pass differences on opposite
// sides of zero, or a previous one of exactly 0, which gives previousTime itself.
tickType crossingTime(const vqLevelTrigger::LevelState& state, double d, tickType t) {
  if (d == state.previousDiff) return t;
  const double delta = double(t - state.previousTime);
  const double back = std::trunc(delta * state.previousDiff / (d - state.previousDiff));  // never positive
  return state.previousTime + tickType(-back);
}
}  // namespace

// Turns a crossing into a trigger if the holdoff allows it. The holdoff is judged at the sample
// time t, while the stored and appended time is the interpolated crossing. Returns true just when
// a time was appended.
bool vqLevelTrigger::candidate(LevelState& state, double d, tickType t, TriggerTimes& triggerTimes, std::size_t count) {
  const tickType crossing = crossingTime(state, d, t);
  if (!acceptedByHoldoff(t, state.lastTrigger)) {
    ++holdoffCounter;
    return false;
  }
  // The holdoff restarts here, before the limit on pending triggers is tested, so a trigger
  // dropped because the list is full still holds off the ones after it.
  hasTriggered = true;
  holdoffCounter = 0;
  state.lastTrigger = crossing;
  // The scope form appends first and stops at the count; the others keep
  // at most count + 1 pending.
  if (kind != SCOPE && !setting.endless && triggerTimes.size() > count) return false;
  triggerTimes.push_back(state.lastTrigger);
  return true;
}

template <vqLevelTrigger::Kind K>
__attribute__((always_inline)) inline bool vqLevelTrigger::compare(LevelState& state, const Limits& limits, double s,
                                                                   double d, tickType t, TriggerTimes& triggerTimes,
                                                                   std::size_t count) {
  // While the level is being searched nothing can fire, and neither the state nor the previous
  // sample is updated.
  if (limits.findLevel) {
    measure(s, t);
    return false;
  }
  const double low = limits.low;
  const double highThreshold = limits.high;
  // The edge bits change their meaning for pulses: bit 1 selects positive pulses, which end on a
  // fall, and bit 2 negative ones, which end on a rise.
  constexpr bool pulse = K == PULSE || K == TRACKING_PULSE;
  // Width in seconds of the phase that ends at this sample, with the minimum excluded and the
  // maximum included. With timeBase 0.5, a start at tick 10 and t = 14, the width is 2: it fails a
  // minimum of 2 and meets a maximum of 2.
  const auto widthFits = [&] {
    const double w = double(t - state.pulseStart) * timeBase;
    return limits.pulseMin < w && w <= limits.pulseMax;
  };
  bool appended = false;
  if (d > 0 && !state.high) {
    // Rising: an edge fires; a low phase (negative pulse) ends.
    const std::int64_t bit = pulse ? 2 : 1;
    // Needs a previous sample on the other side of zero and a known state, so a signal first seen
    // above the level does not fire. The test has to come before the block below, which overwrites
    // pulseStart with the start of the next phase.
    if (state.havePrevious && state.previousDiff <= 0 && state.stateKnown && (limits.edge & bit) &&
        (!pulse || widthFits())) {
      appended = candidate(state, d, t, triggerTimes, count);
    }
    if (d >= highThreshold) {
      if (pulse) state.pulseStart = t;
      state.stateKnown = true;
      state.high = true;
    }
  } else if (d < 0 && state.high) {
    const std::int64_t bit = pulse ? 1 : 2;
    // Mirror of the rising case: here a high phase ends, and its width runs from the pulseStart
    // stored when the state went high.
    if (state.havePrevious && state.previousDiff >= 0 && state.stateKnown && (limits.edge & bit) &&
        (!pulse || widthFits())) {
      appended = candidate(state, d, t, triggerTimes, count);
    }
    if (d <= low) {
      if (pulse) state.pulseStart = t;
      state.stateKnown = true;
      state.high = false;
    }
  } else if (!state.stateKnown) {
    // Until one of the limits has been reached the state is unknown; reaching it sets the state
    // without firing.
    if (d <= low) {
      state.stateKnown = true;
      state.high = false;
    } else if (d >= highThreshold) {
      state.stateKnown = true;
      state.high = true;
    }
  }
  // Kept for every compared sample, whether it fired or not, because the next crossing is
  // interpolated from its direct neighbour.
  state.havePrevious = true;
  state.previousDiff = d;
  state.previousTime = t;
  return appended;
}

template <typename T>
void vqAnalogTrigger<T>::search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count,
                                tickType timeStamp) {
  // Waves of this type are accepted but not searched, so such a trigger never adds a time.
  if constexpr (std::is_same<T, vqPwaWave>::value) {
    return;
  } else if constexpr (std::is_same<T, vqScopeWave>::value) {
    // Scope samples are compared raw, without the low-pass filter and its trace that the other
    // sample types go through.
    const Limits limits(setting);
    LevelInput<T>::each(event, setting, timeStamp, timeBase, [&](double v, tickType t) {
      const bool appended = compare<SCOPE>(state, limits, v, v - limits.level, t, triggerTimes, count);
      // Ends the scan as soon as an appended trigger fills the list to count, unless the trigger
      // is endless.
      return !(appended && !setting.endless && triggerTimes.size() >= count);
    });
  } else {
    searchFiltered<T>(event, triggerTimes, count, timeStamp);
  }
}

template <typename T>
void vqLevelTrigger::searchFiltered(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count,
                                    tickType timeStamp) {
  // The kind chosen once per event, so that the loop tests none of it.
  switch (kind) {
    case EDGE: return searchFilteredAs<EDGE, T>(event, triggerTimes, count, timeStamp);
    case PULSE: return searchFilteredAs<PULSE, T>(event, triggerTimes, count, timeStamp);
    case TRACKING_EDGE: return searchFilteredAs<TRACKING_EDGE, T>(event, triggerTimes, count, timeStamp);
    case TRACKING_PULSE: return searchFilteredAs<TRACKING_PULSE, T>(event, triggerTimes, count, timeStamp);
    case SCOPE: return;
  }
}

namespace {

// A settled filter at a steady sample interval, with the comparison in a
// known state and no find-level running: all one sample of it needs, as
// plain values that the compiler keeps in registers through an event's loop.
// Any other case goes to the trigger's general step on its own members;
// the run is stored there before and taken up again after.
struct SteadyRun {
  SteadyRun(const FilterWrapper<Filter2ndOrderButterworthLpIIR>& f, const vqLevelTrigger::LevelState& s, bool findLevel,
            double bandwidth)
      : filter(f.filter),
        previousDiff(s.previousDiff),
        lastTime(f.lastTime),
        interval(f.lastInterval),
        decimation(f.decimation),
        decimationCounter(f.decimationCounter),
        previousTime(s.previousTime),
        high(s.high) {
    // The fast path needs a filter past its settling samples and run last with this same
    // bandwidth, a known state and a previous sample. With any of these missing, samples take the
    // general step; the flag is worked out anew after each one, so the fast path starts as soon as
    // it can.
    on = bandwidth > 0 && bandwidth == f.lastBandwidth && f.sampleCount > f.validAfter && s.stateKnown &&
         s.havePrevious && !findLevel;
  }
  // Writes back what the fast path changes. The interval, the decimation and the high flag are
  // left out because a run never alters them. If no fast step was taken, this stores the values
  // just as they were read.
  void storeTo(FilterWrapper<Filter2ndOrderButterworthLpIIR>& f, vqLevelTrigger::LevelState& s) const {
    f.filter = filter;
    f.lastTime = lastTime;
    f.decimationCounter = decimationCounter;
    s.previousDiff = previousDiff;
    s.previousTime = previousTime;
  }

  Filter2ndOrderButterworthLpIIR filter;
  double previousDiff;
  std::uint64_t lastTime, interval, decimation, decimationCounter;
  tickType previousTime;
  bool high;
  bool on = false;
};

}  // namespace

// One complete step on the trigger's own members: filter, trace, compare. It is kept out of line
// so that the event loop stays small.
template <vqLevelTrigger::Kind K>
__attribute__((noinline)) void vqLevelTrigger::feed(const Limits& limits, double bandwidth, double v, tickType t,
                                                    TriggerTimes& triggerTimes, std::size_t count) {
  // Without an output from the filter, the sample is neither traced nor compared.
  if (!filter.apply(v, t, bandwidth)) return;
  const double y = filter.output();
  if (filter.decimationCounter == 0) lowpassTrace.push_back(CoreDouble{t, y});
  if constexpr (K == TRACKING_EDGE || K == TRACKING_PULSE) {
    // The filter output is the moving reference here, so the signal's distance from it is compared
    // with the level: v = 5, y = 4 and level 0.5 give d = 0.5. The subtractions run in the same
    // order as in the fast path, so both round d alike.
    compare<K>(state, limits, v - y, (v - limits.level) - y, t, triggerTimes, count);
  } else {
    compare<K>(state, limits, y, y - limits.level, t, triggerTimes, count);
  }
}

template <vqLevelTrigger::Kind K, typename T>
void vqLevelTrigger::searchFilteredAs(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count,
                                      tickType timeStamp) {
  const Limits limits(setting);
  const double bandwidth = setting.bandwidth;
  SteadyRun run(filter, state, limits.findLevel, bandwidth);
  // The run goes out to the members and back by its values only, so that
  // it stays in registers; the general step itself is out of line.
  const auto general = [&](double v, tickType t) __attribute__((always_inline)) {
    // The order matters: the members must hold the run's state before feed works on them, and the
    // run must be read again afterwards, or it would go on from the state before this sample.
    run.storeTo(filter, state);
    feed<K>(limits, bandwidth, v, t, triggerTimes, count);
    run = SteadyRun(filter, state, limits.findLevel, bandwidth);
  };
  LevelInput<T>::each(
      event, setting, timeStamp, [&](double v, tickType t) __attribute__((always_inline)) {
        // A gap, a repeated time stamp or a new sample interval breaks the steady run, and the
        // general step then handles the sample.
        if (!run.on || t - run.lastTime != run.interval) {
          general(v, t);
          return true;
        }
        // The filter's step and the comparison's, as FilterWrapper::apply and
        // compare take them in this case.
        const double y = run.filter.next(v);
        const double d = K == TRACKING_EDGE || K == TRACKING_PULSE ? (v - limits.level) - y : y - limits.level;
        // A d of exactly 0 counts as no change, as in compare. With the state known and d still on
        // its side, compare would merely record the sample, which is what the lines below do.
        if ((d > 0 && !run.high) || (d < 0 && run.high)) {
          // A change of state: the general step decides, from the state before
          // this sample.
          general(v, t);
          return true;
        }
        run.filter.advance(v, y);
        run.lastTime = t;
        // With a decimation of 4 the counter runs 1, 2, 3, 0, so every fourth output goes to the
        // trace.
        if (++run.decimationCounter >= run.decimation) run.decimationCounter = 0;
        if (run.decimationCounter == 0) lowpassTrace.push_back(CoreDouble{t, y});
        // Has to follow every sample, since the crossing time of a later change of state is
        // interpolated from these two values.
        run.previousDiff = d;
        run.previousTime = t;
        // Never stops early: the filter must see every sample of the event, even when the list of
        // triggers is full. The limit is applied in candidate instead.
        return true;
      });
  // The next event builds its run from the members, so the filter and the comparison must be back
  // in them before returning.
  run.storeTo(filter, state);
}

template <typename T>
void vqPulseTrigger<T>::search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count,
                               tickType timeStamp) {
  // Same call as in the tracking triggers below; what differs is the kind, which selects the
  // matching instance of the loop.
  searchFiltered<T>(event, triggerTimes, count, timeStamp);
}

template <typename T>
void vqTrackingEdgeTrigger<T>::search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count,
                                      tickType timeStamp) {
  searchFiltered<T>(event, triggerTimes, count, timeStamp);
}

template <typename T>
void vqTrackingPulseTrigger<T>::search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count,
                                       tickType timeStamp) {
  searchFiltered<T>(event, triggerTimes, count, timeStamp);
}

// ---- Transition triggers

bool vqTransitionTrigger::step(bool rising, bool falling, tickType t, TriggerTimes& triggerTimes, std::size_t count) {
  // Bit 1 of the edge setting admits rises and bit 2 falls, so 3 admits both. Returning true means
  // go on with the next record, not that a trigger was added.
  if (!((rising && (setting.edge & 1)) || (falling && (setting.edge & 2)))) return true;
  if (!acceptedByHoldoff(t, lastTrigger)) {
    // Refused candidates are counted, since holdoffCount asks for that many before the next
    // trigger may pass.
    ++holdoffCounter;
    return true;
  }
  hasTriggered = true;
  holdoffCounter = 0;
  lastTrigger = t;
  triggerTimes.push_back(t);
  // Tested after the append: with a count of 2 the first trigger lets the scan continue and the
  // second ends it, leaving the rest of the event unread.
  return setting.endless || triggerTimes.size() < count;
}

bool vqTransitionTrigger::stepBits(std::uint32_t bits, tickType t, TriggerTimes& triggerTimes, std::size_t count) {
  // A bit pattern has no level to measure, so the search is reported as done at once, and nothing
  // fires while it is on.
  if (setting.findLevel) {
    levelFound = true;
    return true;
  }
  // The first sample serves as reference only; a pattern that already matches at the start is no
  // transition.
  if (!havePrevious) {
    havePrevious = true;
    previousBits = bits;
    return true;
  }
  const bool up = rising(bits, previousBits);
  const bool down = falling(bits, previousBits);
  // Updated before step decides, so a transition that the edge setting or the holdoff refuses is
  // not found again at the next sample.
  previousBits = bits;
  return step(up, down, t, triggerTimes, count);
}

bool vqTransitionTrigger::stepValue(double value, tickType t, TriggerTimes& triggerTimes, std::size_t count) {
  if (setting.findLevel) {
    levelFound = true;
    return true;
  }
  // As with bits, the first value only sets the reference.
  if (!havePrevious) {
    havePrevious = true;
    previousValue = value;
    return true;
  }
  // Any difference counts, with no level or hysteresis; equal values give neither direction.
  const bool up = value > previousValue;
  const bool down = value < previousValue;
  previousValue = value;
  return step(up, down, t, triggerTimes, count);
}

template <typename T>
bool vqDigitalTrigger<T>::rising(std::uint32_t b, std::uint32_t q) const {
  // Rising means that the masked bits match now and did not before. With bits 5 and mask 7, going
  // from 4 to 5 rises, and 13 matches too because its bit of value 8 lies outside the mask. A mask
  // of 0 can never fire, as every value then matches.
  const std::uint64_t p = std::uint64_t(setting.bits), m = std::uint64_t(setting.bitMask);
  return ((b ^ p) & m) == 0 && ((q ^ p) & m) != 0;
}

template <typename T>
bool vqDigitalTrigger<T>::falling(std::uint32_t b, std::uint32_t q) const {
  const std::uint64_t p = std::uint64_t(setting.bits), m = std::uint64_t(setting.bitMask);
  // The reverse transition: the masked bits matched before and no longer do.
  return ((b ^ p) & m) != 0 && ((q ^ p) & m) == 0;
}

template <typename T>
void vqDigitalTrigger<T>::search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count, tickType) {
  // Demodulator samples carry digital bits of their own, so the same pattern logic serves both
  // record types; only the event type and the record layout differ.
  if constexpr (std::is_same<T, vqDemodSample>::value) {
    if (event.valueType != VQ_VALUE_TYPE_DEMOD_SAMPLE) return;
    const VQDemodSample* r = event.value.demodSample;
    for (std::size_t i = 0, n = recordCount<VQDemodSample>(event); i < n; ++i) {
      if (!stepBits(r[i].bits, r[i].timeStamp, triggerTimes, count)) return;
    }
  } else {
    if (event.valueType != VQ_VALUE_TYPE_DIO_SAMPLE) return;
    const VQDIOSample* r = event.value.dioSample;
    for (std::size_t i = 0, n = recordCount<VQDIOSample>(event); i < n; ++i) {
      if (!stepBits(r[i].bits, r[i].timeStamp, triggerTimes, count)) return;
    }
  }
}

template <typename T>
bool vqHWTrigger<T>::rising(std::uint32_t b, std::uint32_t q) const {
  // Compares the whole value, with no mask: for source 2, going from 0 to 2 rises and from 2 to 3
  // falls.
  const std::uint64_t s = std::uint64_t(setting.hwTrigSource);
  return b == s && q != s;
}

template <typename T>
bool vqHWTrigger<T>::falling(std::uint32_t b, std::uint32_t q) const {
  const std::uint64_t s = std::uint64_t(setting.hwTrigSource);
  return b != s && q == s;
}

template <typename T>
void vqHWTrigger<T>::search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count, tickType) {
  if (event.valueType != VQ_VALUE_TYPE_DEMOD_SAMPLE) return;
  const VQDemodSample* r = event.value.demodSample;
  for (std::size_t i = 0, n = recordCount<VQDemodSample>(event); i < n; ++i) {
    // Feeds the sample's trigger field to stepBits, where the digital trigger feeds its bits
    // field.
    if (!stepBits(r[i].trigger, r[i].timeStamp, triggerTimes, count)) return;
  }
}

template <typename T>
void vqChangeTrigger<T>::search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count,
                                tickType timeStamp) {
  // Works for double and integer events alike. Values without their own time stamp share the
  // event's, so the holdoff lets at most one of them through per event.
  forEachNumber(event, timeStamp, [&](double v, tickType t) { return stepValue(v, t, triggerTimes, count); });
}

// ---- Selection

namespace {

// Lets the selection tables name a trigger template and its sample type separately, and returns
// the result as the base type.
template <template <typename> class Trigger, typename T>
std::unique_ptr<vqTrigger> make(double timeBase, const TriggerSetting& setting) {
  return std::make_unique<Trigger<T>>(timeBase, setting);
}

// A trigger type without a case here, such as change, gives null, which makeTrigger replaces with
// a base trigger.
std::unique_ptr<vqTrigger> makeForDemod(std::int64_t type, double tb, const TriggerSetting& s) {
  switch (type) {
    case triggertype::edge: return make<vqAnalogTrigger, vqDemodSample>(tb, s);
    case triggertype::digital: return make<vqDigitalTrigger, vqDemodSample>(tb, s);
    case triggertype::pulse: return make<vqPulseTrigger, vqDemodSample>(tb, s);
    case triggertype::trackingEdge: return make<vqTrackingEdgeTrigger, vqDemodSample>(tb, s);
    case triggertype::hardware: return make<vqHWTrigger, vqDemodSample>(tb, s);
    case triggertype::trackingPulse: return make<vqTrackingPulseTrigger, vqDemodSample>(tb, s);
    default: return nullptr;
  }
}

// Has no digital or hardware case, unlike the demodulator table, so those types give null here.
std::unique_ptr<vqTrigger> makeForAuxIn(std::int64_t type, double tb, const TriggerSetting& s) {
  switch (type) {
    case triggertype::edge: return make<vqAnalogTrigger, vqAuxInSample>(tb, s);
    case triggertype::pulse: return make<vqPulseTrigger, vqAuxInSample>(tb, s);
    case triggertype::trackingEdge: return make<vqTrackingEdgeTrigger, vqAuxInSample>(tb, s);
    case triggertype::trackingPulse: return make<vqTrackingPulseTrigger, vqAuxInSample>(tb, s);
    default: return nullptr;
  }
}

// Chooses by the event's value type first and the trigger type second. Null means that the pair is
// known but not served.
std::unique_ptr<vqTrigger> makeSpecific(std::uint32_t valueType, double tb, const TriggerSetting& s) {
  const std::int64_t type = s.type;
  switch (valueType) {
    case VQ_VALUE_TYPE_DOUBLE_DATA:
    case VQ_VALUE_TYPE_DOUBLE_DATA_TS:
      if (type == triggertype::edge) return make<vqAnalogTrigger, double>(tb, s);
      if (type == triggertype::change) return make<vqChangeTrigger, double>(tb, s);
      return nullptr;
    case VQ_VALUE_TYPE_INTEGER_DATA:
    case VQ_VALUE_TYPE_INTEGER_DATA_TS:
      if (type == triggertype::edge) return make<vqAnalogTrigger, long>(tb, s);
      if (type == triggertype::change) return make<vqChangeTrigger, long>(tb, s);
      return nullptr;
    case VQ_VALUE_TYPE_DEMOD_SAMPLE: return makeForDemod(type, tb, s);
    case VQ_VALUE_TYPE_SCOPE_WAVE_V1:
    case VQ_VALUE_TYPE_SCOPE_WAVE:
    case VQ_VALUE_TYPE_SCOPE_WAVE_EXT:
      return type == triggertype::edge ? make<vqAnalogTrigger, vqScopeWave>(tb, s) : nullptr;
    case VQ_VALUE_TYPE_AUXIN_SAMPLE: return makeForAuxIn(type, tb, s);
    case VQ_VALUE_TYPE_DIO_SAMPLE:
      return type == triggertype::digital ? make<vqDigitalTrigger, vqDioSample>(tb, s) : nullptr;
    case VQ_VALUE_TYPE_PWA_WAVE: return type == triggertype::edge ? make<vqAnalogTrigger, vqPwaWave>(tb, s) : nullptr;
    // Known types that no trigger can search. They are listed so that they give null instead of
    // reaching the throw below.
    case VQ_VALUE_TYPE_BYTE_ARRAY:
    case VQ_VALUE_TYPE_TREE_CHANGE:
    case VQ_VALUE_TYPE_BYTE_ARRAY_TS:
    case VQ_VALUE_TYPE_TREE_CHANGE_TS:
    case VQ_VALUE_TYPE_ASYNC_REPLY: return nullptr;
    default: VQ_THROW(VQException("Unknown event type."));
  }
}

}  // namespace

// Never returns null: when no trigger fits, or the path is not exactly the configured device path,
// the caller gets a base trigger whose search does nothing.
std::unique_ptr<vqTrigger> makeTrigger(const std::string& path, std::uint32_t valueType, double timeBase,
                                       const TriggerSetting& setting) {
  // Runs before the path is compared, so an unknown value type throws for any path.
  std::unique_ptr<vqTrigger> specific = makeSpecific(valueType, timeBase, setting);
  if (specific && path == setting.devicePath) return specific;
  return std::make_unique<vqTrigger>(timeBase, setting);
}

// The member functions are defined here and not in the header, so these lines make the code for
// each pairing available to other source files. They match the pairings that the selection
// functions above can create.
template class vqAnalogTrigger<double>;
template class vqAnalogTrigger<long>;
template class vqAnalogTrigger<vqDemodSample>;
template class vqAnalogTrigger<vqAuxInSample>;
template class vqAnalogTrigger<vqScopeWave>;
template class vqAnalogTrigger<vqPwaWave>;
template class vqPulseTrigger<vqDemodSample>;
template class vqPulseTrigger<vqAuxInSample>;
template class vqTrackingEdgeTrigger<vqDemodSample>;
template class vqTrackingEdgeTrigger<vqAuxInSample>;
template class vqTrackingPulseTrigger<vqDemodSample>;
template class vqTrackingPulseTrigger<vqAuxInSample>;
template class vqDigitalTrigger<vqDemodSample>;
template class vqDigitalTrigger<vqDioSample>;
template class vqHWTrigger<vqDemodSample>;
template class vqChangeTrigger<double>;
template class vqChangeTrigger<long>;

}  // namespace norvex
