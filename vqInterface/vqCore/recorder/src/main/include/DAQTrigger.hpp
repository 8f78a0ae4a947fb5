#pragma once
// The recorder's software triggers. A trigger node holds one trigger's
// settings (taken over from its module parameters by the recorder's loop) and
// the queue of trigger time stamps found so far; a trigger object watches one
// polled path and appends to that queue as it searches each polled event.
//
// Level triggers (edge, pulse and their tracking forms, scope waves) compare
// an analog input with a level, through a second-order low-pass; the digital,
// hardware and change triggers react to bit patterns, trigger words and
// changes of a value. A path no trigger serves gets the inert base object.

#include "DAQSamples.hpp"
#include "FilterWrapper.hpp"
#include "ModuleParam.hpp"
#include "vqAPI.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace norvex {

using TriggerTimes = std::deque<tickType>;

// Trigger types, the codes of "0/type".
namespace triggertype {
constexpr std::int64_t none = 0, edge = 1, digital = 2, pulse = 3, trackingEdge = 4, change = 5, hardware = 6,
                       trackingPulse = 7;
}

// The working values the trigger objects and the loop read.
struct TriggerSetting {
  explicit TriggerSetting(std::uint64_t index_ = 0) : index(index_) {}

  // Recomputed whenever edge or hysteresis is taken over: the band only
  // widens on the side that re-arms the selected edge.
  void updateThresholds() {
    lowThreshold = (edge & 1) ? -hysteresis : 0.0;
    highThreshold = (edge & 2) ? hysteresis : 0.0;
  }

  std::uint64_t index;
  std::string path;
  std::string devicePath;
  std::int64_t type = triggertype::edge;
  std::int64_t edge = 1;
  std::int64_t source = 2;
  std::int64_t count = 1;
  double level = 0;
  double hysteresis = 0;
  double lowThreshold = 0;
  double highThreshold = 0;
  bool findLevel = false;
  std::int64_t holdoffCount = 0;
  double holdoffTime = 0;
  double delay = 0;
  double duration = 0.01;
  double bandwidth = 0;
  std::int64_t bits = 1;
  std::int64_t bitMask = 1;
  std::int64_t hwTrigSource = 1;
  bool retrigger = false;
  double pulseMin = 0;
  double pulseMax = 0;
  bool endless = false;
};

// One software trigger of the recorder: its settings, their parameters
// (shared by copies of the node) and the found trigger time stamps.
class TriggerNode : public TriggerSetting {
public:
  explicit TriggerNode(std::uint64_t index);

  // In registration order: path, type, edge, source, count, level,
  // hysteresis, findlevel, holdoff/count, holdoff/time, delay, duration,
  // bandwidth, bits, bitmask, hwtrigsource, retrigger, pulse/min, pulse/max.
  std::vector<ModuleParamPtr> params() const;

  std::shared_ptr<ModuleParamString> pathParam;
  std::shared_ptr<ModuleParamInt> typeParam, edgeParam, sourceParam, countParam;
  std::shared_ptr<ModuleParamDouble> levelParam, hysteresisParam;
  std::shared_ptr<ModuleParamInt> findLevelParam, holdoffCountParam;
  std::shared_ptr<ModuleParamDouble> holdoffTimeParam, delayParam, durationParam, bandwidthParam;
  std::shared_ptr<ModuleParamInt> bitsParam, bitMaskParam, hwTrigSourceParam, retriggerParam;
  std::shared_ptr<ModuleParamDouble> pulseMinParam, pulseMaxParam;

  TriggerTimes triggerTimes;
};

// The inert trigger, and the state every trigger shares.
// A trigger search over one signal's events. The kinds differ in the
// condition they look for (a level crossed, a pulse of a width, bits that
// change); the state between two events is kept here, since a condition may
// begin in one event and end in the next.
class vqTrigger {
public:
  vqTrigger(double timeBase, const TriggerSetting& setting) : timeBase(timeBase), setting(setting) {}
  virtual ~vqTrigger() = default;
  vqTrigger(const vqTrigger&) = delete;
  vqTrigger& operator=(const vqTrigger&) = delete;

  // Scans the event's records in order and appends accepted trigger time
  // stamps to `triggerTimes`. `timeStamp` stamps values that carry none.
  virtual void search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count, tickType timeStamp);
  // True for the triggers whose find-level measurement yields a level and a
  // hysteresis; the others only report that find-level was seen.
  virtual bool measuresLevel() const { return false; }
  // True for the triggers that write their filtered signal to lowpassTrace.
  virtual bool tracesLowpass() const { return false; }

  bool hasTriggered = false;
  std::uint64_t holdoffCounter = 0;
  bool levelFound = false;
  double findMin = 0, findMax = 0;
  double foundLevel = kNaN, foundHysteresis = kNaN;
  tickType findStart = 0;
  tickType findWindow = 0;
  std::uint64_t findSamples = 0;
  std::vector<CoreDouble> lowpassTrace;
  // The time stamp of the newest point the recorder took from lowpassTrace.
  tickType lowpassReach = 0;
  double timeBase;
  const TriggerSetting& setting;

protected:
  // The holdoff rule: the first trigger always passes; later ones after
  // holdoffCount rejected candidates and more than holdoffTime.
  bool acceptedByHoldoff(tickType t, tickType lastTrigger);
};

// The comparison and state machines of the level triggers; the typed
// classes below only read their inputs out of the event.
class vqLevelTrigger : public vqTrigger {
public:
  enum Kind { EDGE, PULSE, TRACKING_EDGE, TRACKING_PULSE, SCOPE };

  vqLevelTrigger(Kind kind, double timeBase, const TriggerSetting& setting)
      : vqTrigger(timeBase, setting), kind(kind), filter(timeBase, setting.bandwidth) {}
  bool measuresLevel() const override { return true; }
  bool tracesLowpass() const override { return kind != SCOPE; }

  // What the comparison carries from one sample to the next. The search
  // works on a copy of it for each event, which the compiler keeps in
  // registers, and stores it back afterwards.
  struct LevelState {
    tickType lastTrigger = 0;
    bool havePrevious = false;
    double previousDiff = 0;
    tickType previousTime = 0;
    tickType pulseStart = 0;
    bool stateKnown = false;
    bool high = false;
  };
  LevelState state;
  const Kind kind;
  FilterWrapper<Filter2ndOrderButterworthLpIIR> filter;

protected:
  using Filter = FilterWrapper<Filter2ndOrderButterworthLpIIR>;
  // The settings the comparison reads, taken once per event (the loop
  // changes settings only between events): held in registers, they need no
  // reload after each state update.
  struct Limits {
    explicit Limits(const TriggerSetting& s)
        : level(s.level),
          low(s.lowThreshold),
          high(s.highThreshold),
          pulseMin(s.pulseMin),
          pulseMax(s.pulseMax),
          edge(s.edge),
          findLevel(s.findLevel) {}
    double level, low, high, pulseMin, pulseMax;
    std::int64_t edge;
    bool findLevel;
  };
  // Every sample of the event through the filter and the state machine,
  // with the filter's and the comparison's state held locally for the event.
  template <typename T>
  void searchFiltered(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count, tickType timeStamp);
  // Steps after the filter: s and d compared, measured or searched, for a
  // trigger of kind K; true when a trigger time stamp was appended.
  template <Kind K>
  bool compare(LevelState& state, const Limits& limits, double s, double d, tickType t, TriggerTimes& triggerTimes,
               std::size_t count);

private:
  template <Kind K, typename T>
  void searchFilteredAs(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count, tickType timeStamp);
  // One sample through the trigger's own filter and state: every case the
  // search's steady loop leaves to it.
  template <Kind K>
  void feed(const Limits& limits, double bandwidth, double v, tickType t, TriggerTimes& triggerTimes,
            std::size_t count);
  void measure(double s, tickType t);
  // A candidate found: holdoff decides, then the append rule; true when
  // appended.
  bool candidate(LevelState& state, double d, tickType t, TriggerTimes& triggerTimes, std::size_t count);
};

template <typename T>
class vqAnalogTrigger : public vqLevelTrigger {
public:
  vqAnalogTrigger(double timeBase, const TriggerSetting& setting)
      : vqLevelTrigger(std::is_same<T, vqScopeWave>::value ? SCOPE : EDGE, timeBase, setting) {}
  void search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count, tickType timeStamp) override;
};

template <typename T>
class vqPulseTrigger : public vqLevelTrigger {
public:
  vqPulseTrigger(double timeBase, const TriggerSetting& setting) : vqLevelTrigger(PULSE, timeBase, setting) {}
  void search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count, tickType timeStamp) override;
};

template <typename T>
class vqTrackingEdgeTrigger : public vqLevelTrigger {
public:
  vqTrackingEdgeTrigger(double timeBase, const TriggerSetting& setting)
      : vqLevelTrigger(TRACKING_EDGE, timeBase, setting) {}
  void search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count, tickType timeStamp) override;
};

template <typename T>
class vqTrackingPulseTrigger : public vqLevelTrigger {
public:
  vqTrackingPulseTrigger(double timeBase, const TriggerSetting& setting)
      : vqLevelTrigger(TRACKING_PULSE, timeBase, setting) {}
  void search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count, tickType timeStamp) override;
};

// The digital, hardware and change triggers: a candidate is a transition of
// a word or a value between two records; the trigger time is the record's.
class vqTransitionTrigger : public vqTrigger {
public:
  using vqTrigger::vqTrigger;

  tickType lastTrigger = 0;
  bool havePrevious = false;
  std::uint32_t previousBits = 0;
  double previousValue = kNaN;

protected:
  // One record; false when the rest of the event is not to be scanned.
  bool step(bool rising, bool falling, tickType t, TriggerTimes& triggerTimes, std::size_t count);
  bool stepBits(std::uint32_t bits, tickType t, TriggerTimes& triggerTimes, std::size_t count);
  bool stepValue(double value, tickType t, TriggerTimes& triggerTimes, std::size_t count);
  virtual bool rising(std::uint32_t b, std::uint32_t q) const = 0;
  virtual bool falling(std::uint32_t b, std::uint32_t q) const = 0;
};

template <typename T>
class vqDigitalTrigger : public vqTransitionTrigger {
public:
  using vqTransitionTrigger::vqTransitionTrigger;
  void search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count, tickType timeStamp) override;

protected:
  bool rising(std::uint32_t b, std::uint32_t q) const override;
  bool falling(std::uint32_t b, std::uint32_t q) const override;
};

template <typename T>
class vqHWTrigger : public vqTransitionTrigger {
public:
  using vqTransitionTrigger::vqTransitionTrigger;
  void search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count, tickType timeStamp) override;

protected:
  bool rising(std::uint32_t b, std::uint32_t q) const override;
  bool falling(std::uint32_t b, std::uint32_t q) const override;
};

template <typename T>
class vqChangeTrigger : public vqTransitionTrigger {
public:
  using vqTransitionTrigger::vqTransitionTrigger;
  void search(const VQEvent& event, TriggerTimes& triggerTimes, std::size_t count, tickType timeStamp) override;

protected:
  bool rising(std::uint32_t, std::uint32_t) const override { return false; }
  bool falling(std::uint32_t, std::uint32_t) const override { return false; }
};

// The trigger object for a polled path: the one the type and the event's
// value type select when the path is the setting's device path, else the
// inert base. An unknown value type fails with "Unknown event type.".
std::unique_ptr<vqTrigger> makeTrigger(const std::string& path, std::uint32_t valueType, double timeBase,
                                       const TriggerSetting& setting);

// The input of a demodulator or aux-input sample that `source` selects;
// VQAPIException for a source the kind does not have.
double getDemodSampleValue(const VQDemodSample& sample, std::int64_t source);
double getAuxInSampleValue(const VQAuxInSample& sample, std::int64_t source);

}  // namespace norvex
