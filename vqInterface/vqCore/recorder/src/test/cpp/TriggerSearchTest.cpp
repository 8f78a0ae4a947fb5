// The software triggers on synthetic events: which trigger times each kind
// finds, with level, hysteresis, holdoff, pulse limits, count and find-level.

#include "DAQTrigger.hpp"
#include "EventBuilder.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace norvex {
namespace test {
namespace {

// Events, makeTrigger and setting.devicePath share this path. A trigger made for any other path,
// even one that differs only in letter case, is the inert vqTrigger base, so a mismatch would make
// the searches below find nothing.
constexpr const char* kPath = "/dev0/demods/0/sample";

// The DEMOD_ inputs share one value type and differ only in which field of the demodulator record
// build fills. The _TS inputs carry a time stamp per value, while DOUBLE and INTEGER carry none.
enum Input { DEMOD_X, AUX0, DIO, DEMOD_BITS, DEMOD_TRIGGER, DOUBLE, DOUBLE_TS, INTEGER, INTEGER_TS };

struct Sample {
  // In ticks, which are 1 us wherever the tests pass a time base of 1e-6.
  tickType t;
  // Held as a double for every input. build converts it to the record's own type, so bit patterns
  // and integers have to be whole numbers, and must not be negative where the field is unsigned.
  double v;
};
using Events = std::vector<std::vector<Sample>>;

std::uint32_t valueTypeOf(Input input) {
  switch (input) {
    case DEMOD_X:
    case DEMOD_BITS:
    case DEMOD_TRIGGER: return VQ_VALUE_TYPE_DEMOD_SAMPLE;
    case AUX0: return VQ_VALUE_TYPE_AUXIN_SAMPLE;
    case DIO: return VQ_VALUE_TYPE_DIO_SAMPLE;
    case DOUBLE: return VQ_VALUE_TYPE_DOUBLE_DATA;
    case DOUBLE_TS: return VQ_VALUE_TYPE_DOUBLE_DATA_TS;
    case INTEGER: return VQ_VALUE_TYPE_INTEGER_DATA;
    case INTEGER_TS: return VQ_VALUE_TYPE_INTEGER_DATA_TS;
  }
  // Reached only for a value outside the enum, since every enumerator returns above.
  return 0;
}

// Turns the samples into one event holding one record per sample. An empty vector gives an event
// without records, which the invalid source test relies on.
VQEvent& build(EventBuilder& b, Input input, const std::vector<Sample>& samples) {
  const std::uint32_t type = valueTypeOf(input);
  switch (input) {
    case DEMOD_X:
    case DEMOD_BITS:
    case DEMOD_TRIGGER: {
      std::vector<VQDemodSample> r;
      for (const Sample& s : samples) {
        // Value initialisation zeroes the whole record, so only the field chosen by input carries
        // the value and a trigger that reads the wrong field sees a constant 0.
        VQDemodSample d{};
        d.timeStamp = s.t;
        if (input == DEMOD_X) d.x = s.v;
        if (input == DEMOD_BITS) d.bits = std::uint32_t(s.v);
        if (input == DEMOD_TRIGGER) d.trigger = std::uint32_t(s.v);
        r.push_back(d);
      }
      return b.records(type, r, kPath);
    }
    case AUX0: {
      std::vector<VQAuxInSample> r;
      // The second channel is the negated first, so a rising input is a falling one on channel 1.
      // This lets a test tell which channel was read.
      for (const Sample& s : samples) r.push_back(VQAuxInSample{s.t, s.v, -s.v});
      return b.records(type, r, kPath);
    }
    case DIO: {
      std::vector<VQDIOSample> r;
      for (const Sample& s : samples) r.push_back(VQDIOSample{s.t, std::uint32_t(s.v), 0});
      return b.records(type, r, kPath);
    }
    case DOUBLE: {
      std::vector<double> r;
      // The sample times are dropped here. Such an event has only the time passed to search, so
      // all its values share it; tests that need distinct times put each value in its own event.
      for (const Sample& s : samples) r.push_back(s.v);
      return b.records(type, r, kPath);
    }
    case DOUBLE_TS: {
      std::vector<VQTimedDouble> r;
      for (const Sample& s : samples) r.push_back(VQTimedDouble{s.t, s.v});
      return b.records(type, r, kPath);
    }
    case INTEGER: {
      std::vector<std::int64_t> r;
      for (const Sample& s : samples) r.push_back(std::int64_t(s.v));
      return b.records(type, r, kPath);
    }
    case INTEGER_TS: {
      std::vector<VQTimedInteger> r;
      for (const Sample& s : samples) r.push_back(VQTimedInteger{s.t, std::int64_t(s.v)});
      return b.records(type, r, kPath);
    }
  }
  return b.event();
}

// Every event searched by one trigger object; values without time stamps
// take the first sample's time as the loop's latest time stamp.
TriggerTimes searchAll(const TriggerSetting& setting, Input input, const Events& events, double timeBase,
                       vqTrigger** keep = nullptr) {
  // Static so that the pointer handed out through keep stays valid after the return. The next call
  // replaces the object, so a pointer from an earlier call must not be used after it.
  static std::unique_ptr<vqTrigger> kept;
  kept = makeTrigger(kPath, valueTypeOf(input), timeBase, setting);
  TriggerTimes times;
  EventBuilder b;
  for (const auto& samples : events) {
    VQEvent& e = build(b, input, samples);
    // The wanted count goes in as an argument as well as through the setting. An empty event has
    // no first sample to take a time from, so 0 stands in.
    kept->search(e, times, std::size_t(setting.count), samples.empty() ? 0 : samples.front().t);
  }
  if (keep != nullptr) *keep = kept.get();
  return times;
}

std::vector<Sample> series(tickType first, tickType step, const std::vector<double>& values) {
  std::vector<Sample> out;
  // For example, series(100, 100, {-1, 1}) gives -1 at 100 and 1 at 200, whose zero crossing lies
  // at 150.
  for (std::size_t i = 0; i < values.size(); ++i) out.push_back(Sample{first + i * step, values[i]});
  return out;
}

// Each value an event of its own.
Events oneEach(const std::vector<Sample>& samples) {
  Events events;
  for (const Sample& s : samples) events.push_back({s});
  return events;
}

// One row of the table below: an input stream, the change to the default settings, and the exact
// trigger times in ticks.
struct Case {
  const char* name;
  std::int64_t type;
  Input input;
  // Runs after the type, the path and source 0 are set, so a row can override them, as the aux
  // rows do with source 6 or 7.
  std::function<void(TriggerSetting&)> configure;
  Events events;
  std::vector<tickType> expected;
};

// With 100 ticks between samples from 100 on, this rises through 0 at 150, 350, 550, 750 and 950.
const std::vector<double> kAlternating = {-1, 1, -1, 1, -1, 1, -1, 1, -1, 1};
// The high phases last 3000, 6000, 500, 1000 and 5000 ticks, counted from the first high sample to
// the first low one. Limits of 1 to 5 ms accept the first and the last, so 1000 is just excluded
// and 5000 just included. The reported time is the interpolated end: halfway from 1000 to 4000 is
// 2500, and from 15000 to 20000 is 17500.
const std::vector<Sample> kPulses = {{0, -1},     {1000, 1},  {4000, -1},  {5000, 1},  {11000, -1}, {12000, 1},
                                     {12500, -1}, {13000, 1}, {14000, -1}, {15000, 1}, {20000, -1}, {21000, 1}};

// Takes its argument by value, so the shared constant passed in stays as it is.
std::vector<Sample> negated(std::vector<Sample> samples) {
  for (Sample& s : samples) s.v = -s.v;
  return samples;
}

TEST(TriggerSearch, FindsTheTriggerTimesOfEveryKind) {
  const auto rising = [](double hysteresis) {
    // Captured by value because the returned function runs long after this call, when the
    // parameter no longer exists.
    return [hysteresis](TriggerSetting& s) {
      // The edge setting is a bit set: 1 rising, 2 falling, 3 both, and 0 selects nothing.
      s.edge = 1;
      s.level = 0;
      s.hysteresis = hysteresis;
      // High enough that the count does not cut off any row's expected times. With a small count
      // the search stops early, which separate rows check.
      s.count = 100;
    };
  };
  // The limits are in seconds. Edge 1 selects positive pulses and edge 2 negative ones.
  const auto pulses = [](double pulseMin, double pulseMax, std::int64_t edge) {
    return [=](TriggerSetting& s) {
      s.edge = edge;
      s.pulseMin = pulseMin;
      s.pulseMax = pulseMax;
      s.count = 100;
    };
  };
  // The trigger follows whether the masked word matches bits. With bits 5 and mask 7, 0x0C leaves
  // 4, which does not match, and 0x0D leaves 5, which does, so the match begins at the second
  // sample. With mask 0 the outcome cannot change, hence no edge.
  const auto digital = [](std::int64_t bits, std::int64_t mask, std::int64_t edge) {
    return [=](TriggerSetting& s) {
      s.bits = bits;
      s.bitMask = mask;
      s.edge = edge;
      s.count = 100;
    };
  };
  const auto edges = [](std::int64_t edge) {
    return [=](TriggerSetting& s) {
      s.edge = edge;
      s.count = 100;
    };
  };
  // The bit is set at 20, cleared at 40 and set again at 50. Digital triggers report the time of
  // the sample that changed, without interpolation.
  const std::vector<Sample> dio = series(10, 10, {0, 1, 1, 0, 1});
  // Analog times are interpolated linearly and cut to whole ticks. In the first row, -0.2 at 200
  // arms the trigger and the way to 0.05 at 300 crosses 0 after 0.8 of the step, at 280. The dip
  // to -0.05 stays above -0.1, so 500 gives nothing. After -0.2 at 600, two thirds of the step
  // give 666.
  const Case cases[] = {
      {"hysteresis re-arms only below level - hysteresis",
       1,
       DEMOD_X,
       rising(0.1),
       {series(100, 100, {0.5, -0.2, 0.05, -0.05, 0.05, -0.2, 0.1})},
       {280, 666}},
      {"interpolated crossing", 1, DEMOD_X, rising(0), {series(100, 100, {-1, 1})}, {150}},
      {"a sample on the level gives its own time", 1, DEMOD_X, rising(0), {series(100, 100, {-1, 0, 1})}, {200}},
      {"falling edge only",
       1,
       DEMOD_X,
       [](TriggerSetting& s) {
         s.edge = 2;
         s.hysteresis = 0.1;
       },
       {series(100, 100, {0.5, -0.5})},
       {150}},
      {"both edges", 1, DEMOD_X, edges(3), {series(100, 100, {-1, 1, -1})}, {150, 250}},
      {"edge 0 selects nothing", 1, DEMOD_X, edges(0), {series(100, 100, {-1, 1, -1})}, {}},
      {"level shifts the crossing",
       1,
       DEMOD_X,
       [](TriggerSetting& s) { s.level = 1; },
       {series(100, 100, {0, 3})},
       {133}},
      {"holdoff count 2 rejects two candidates",
       1,
       DEMOD_X,
       [&](TriggerSetting& s) {
         rising(0)(s);
         // After 150 the candidates at 350 and 550 are used up by the holdoff, 750 is accepted,
         // and 950 falls into the next holdoff.
         s.holdoffCount = 2;
       },
       {series(100, 100, kAlternating)},
       {150, 750}},
      {"holdoff time 1 ms at 1 us ticks",
       1,
       DEMOD_X,
       [&](TriggerSetting& s) {
         rising(0)(s);
         // 1 ms is 1000 ticks. The crossings lie at 200, 1000 and 1800: the second comes only 800
         // ticks after the first and is dropped, the third comes 1600 after it and counts.
         s.holdoffTime = 1e-3;
       },
       {series(0, 400, {-1, 1, -1, 1, -1, 1})},
       {200, 1800}},
      {"count 1 keeps up to two pending",
       1,
       DEMOD_X,
       [](TriggerSetting& s) { s.count = 1; },
       {series(100, 100, {-1, 1, -1, 1, -1, 1})},
       {150, 350}},
      {"endless appends past the count",
       1,
       DEMOD_X,
       [](TriggerSetting& s) {
         s.count = 1;
         // The same input with count 1 alone stops at 150 and 350; endless lets the crossing at
         // 550 through as well.
         s.endless = true;
       },
       {series(100, 100, {-1, 1, -1, 1, -1, 1})},
       {150, 350, 550}},
      {"state carries across events", 1, DEMOD_X, rising(0), {{{100, -1}}, {{200, 1}}}, {150}},
      {"aux input channel 0", 1, AUX0, [](TriggerSetting& s) { s.source = 6; }, {series(100, 100, {-1, 1})}, {150}},
      {"aux input channel 1",
       1,
       AUX0,
       [](TriggerSetting& s) {
         s.source = 7;
         // Falling, because source 7 reads the negated channel: -1, 1 in the samples arrives there
         // as 1, -1.
         s.edge = 2;
       },
       {series(100, 100, {-1, 1})},
       {150}},
      {"double values take the loop's time stamp", 1, DOUBLE, edges(1), {{{500, -1}}, {{900, 1}}}, {700}},
      {"double values with their own time stamps", 1, DOUBLE_TS, edges(1), {series(100, 100, {-1, 1})}, {150}},
      {"integer values with their own time stamps", 1, INTEGER_TS, edges(1), {series(100, 100, {-1, 1})}, {150}},
      {"positive pulses within (1 ms, 5 ms]", 3, DEMOD_X, pulses(1e-3, 5e-3, 1), {kPulses}, {2500, 17500}},
      {"negative pulses within (1 ms, 5 ms]", 3, DEMOD_X, pulses(1e-3, 5e-3, 2), {negated(kPulses)}, {2500, 17500}},
      {"positive limits ignore negative pulses", 3, DEMOD_X, pulses(1e-3, 5e-3, 1), {negated(kPulses)}, {}},
      {"default pulse limits never fire", 3, DEMOD_X, pulses(0, 0, 3), {kPulses}, {}},
      {"tracking pulse on aux",
       7,
       AUX0,
       [&](TriggerSetting& s) {
         // The same pulses and limits give two times for type 3 on the demodulator; here, with the
         // bandwidth left at its default, none is expected.
         pulses(1e-3, 5e-3, 1)(s);
         s.source = 6;
       },
       {kPulses},
       {}},
      {"tracking edge without bandwidth compares 0 with 0", 4, DEMOD_X, edges(3), {series(0, 100, kAlternating)}, {}},
      {"digital rising", 2, DIO, digital(1, 1, 1), {dio}, {20, 50}},
      {"digital falling", 2, DIO, digital(1, 1, 2), {dio}, {40}},
      {"digital both", 2, DIO, digital(1, 1, 3), {dio}, {20, 40, 50}},
      {"digital on demodulator bits", 2, DEMOD_BITS, digital(1, 1, 3), {dio}, {20, 40, 50}},
      {"digital mask 0 never fires", 2, DIO, digital(1, 0, 3), {dio}, {}},
      {"digital masked pattern 101", 2, DIO, digital(5, 7, 1), {series(10, 10, {0x0C, 0x0D})}, {20}},
      {"digital holdoff count 1",
       2,
       DIO,
       [&](TriggerSetting& s) {
         digital(1, 1, 1)(s);
         // The bit rises at 20, 40 and 60, and the one holdoff step swallows 40.
         s.holdoffCount = 1;
       },
       {series(10, 10, {0, 1, 0, 1, 0, 1})},
       {20, 60}},
      {"hardware trigger word",
       6,
       DEMOD_TRIGGER,
       [](TriggerSetting& s) {
         s.hwTrigSource = 1;
         // Newly set bits fire here: 0 to 1 at 20 and 1 to 3 at 40. The repeated 1 at 30 and the
         // drop to 0 at 50 give nothing, although edge is 3.
         s.edge = 3;
         s.count = 9;
       },
       {series(10, 10, {0, 1, 1, 3, 0})},
       {20, 40}},
      {"hardware holdoff count 1",
       6,
       DEMOD_TRIGGER,
       [](TriggerSetting& s) {
         s.edge = 1;
         s.holdoffCount = 1;
         s.count = 9;
       },
       {series(10, 10, {0, 1, 0, 1, 0, 1})},
       {20, 60}},
      {"change increases", 5, DOUBLE, edges(1), oneEach(series(10, 10, {1, 1, 2, 2, 1, 3})), {30, 60}},
      {"change decreases on integers", 5, INTEGER, edges(2), oneEach(series(10, 10, {1, 1, 2, 2, 1, 3})), {50}},
      {"change within one event shares its time: holdoff",
       5,
       DOUBLE,
       [](TriggerSetting& s) { s.endless = true; },
       {{{50, 0}}, {{100, 1}, {100, 2}, {100, 3}}},
       {100}},
      {"change count 1 stops scanning the event",
       5,
       DOUBLE,
       [](TriggerSetting& s) { s.count = 1; },
       {{{50, 0}}, {{100, 1}, {100, 2}}, {{200, 3}}},
       {100, 200}},
      {"change with own time stamps", 5, DOUBLE_TS, edges(3), {series(10, 10, {1, 2, 2, 1})}, {20, 40}},
      {"change trigger on integers with own time stamps", 5, INTEGER_TS, edges(1), {series(10, 10, {1, 2})}, {20}},
      {"a type the input does not serve is inert", 3, DIO, edges(3), {dio}, {}},
      {"type 0 is inert", 0, DEMOD_X, edges(3), {series(100, 100, kAlternating)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriggerSetting setting;
    setting.devicePath = kPath;
    setting.type = c.type;
    setting.source = 0;
    c.configure(setting);
    // Has to come after configure so that it works on the level and hysteresis the row has chosen.
    setting.updateThresholds();
    const TriggerTimes times = searchAll(setting, c.input, c.events, 1e-6);
    // Copied into a vector so the result compares with the expected list whatever container
    // TriggerTimes is.
    EXPECT_EQ(std::vector<tickType>(times.begin(), times.end()), c.expected);
  }
}

TEST(TriggerSearch, SelectsTheTriggerByTypeInputAndPath) {
  struct Case {
    std::int64_t type;
    std::uint32_t valueType;
    const char* path;
    // A reference, because std::type_info cannot be copied.
    const std::type_info& expected;
  };
  // Combinations an input does not serve, unknown trigger types and foreign paths all expect the
  // plain vqTrigger base instead of an error.
  const Case cases[] = {
      {1, VQ_VALUE_TYPE_DOUBLE_DATA, kPath, typeid(vqAnalogTrigger<double>)},
      {1, VQ_VALUE_TYPE_INTEGER_DATA_TS, kPath, typeid(vqAnalogTrigger<long>)},
      {5, VQ_VALUE_TYPE_DOUBLE_DATA_TS, kPath, typeid(vqChangeTrigger<double>)},
      {5, VQ_VALUE_TYPE_INTEGER_DATA, kPath, typeid(vqChangeTrigger<long>)},
      {1, VQ_VALUE_TYPE_DEMOD_SAMPLE, kPath, typeid(vqAnalogTrigger<vqDemodSample>)},
      {2, VQ_VALUE_TYPE_DEMOD_SAMPLE, kPath, typeid(vqDigitalTrigger<vqDemodSample>)},
      {3, VQ_VALUE_TYPE_DEMOD_SAMPLE, kPath, typeid(vqPulseTrigger<vqDemodSample>)},
      {4, VQ_VALUE_TYPE_DEMOD_SAMPLE, kPath, typeid(vqTrackingEdgeTrigger<vqDemodSample>)},
      {6, VQ_VALUE_TYPE_DEMOD_SAMPLE, kPath, typeid(vqHWTrigger<vqDemodSample>)},
      {7, VQ_VALUE_TYPE_DEMOD_SAMPLE, kPath, typeid(vqTrackingPulseTrigger<vqDemodSample>)},
      {5, VQ_VALUE_TYPE_DEMOD_SAMPLE, kPath, typeid(vqTrigger)},
      {1, VQ_VALUE_TYPE_SCOPE_WAVE_EXT, kPath, typeid(vqAnalogTrigger<vqScopeWave>)},
      {3, VQ_VALUE_TYPE_AUXIN_SAMPLE, kPath, typeid(vqPulseTrigger<vqAuxInSample>)},
      {2, VQ_VALUE_TYPE_AUXIN_SAMPLE, kPath, typeid(vqTrigger)},
      {2, VQ_VALUE_TYPE_DIO_SAMPLE, kPath, typeid(vqDigitalTrigger<vqDioSample>)},
      {1, VQ_VALUE_TYPE_PWA_WAVE, kPath, typeid(vqAnalogTrigger<vqPwaWave>)},
      {1, VQ_VALUE_TYPE_BYTE_ARRAY, kPath, typeid(vqTrigger)},
      {8, VQ_VALUE_TYPE_DEMOD_SAMPLE, kPath, typeid(vqTrigger)},
      {1, VQ_VALUE_TYPE_DEMOD_SAMPLE, "/dev0/demods/1/sample", typeid(vqTrigger)},
      {1, VQ_VALUE_TYPE_DEMOD_SAMPLE, "/DEV0/demods/0/sample", typeid(vqTrigger)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.valueType) + " " + c.path);
    TriggerSetting setting;
    setting.devicePath = kPath;
    setting.type = c.type;
    const auto made = makeTrigger(c.path, c.valueType, 1e-6, setting);
    // typeid applied to a reference to a polymorphic object gives its dynamic type, not the
    // declared vqTrigger.
    const vqTrigger& object = *made;
    // Comparing names as strings lets a failure print both types.
    EXPECT_EQ(std::string(typeid(object).name()), c.expected.name());
  }
  TriggerSetting setting;
  // An unknown value type is an error, in contrast to an unknown trigger type such as 8, which
  // yields the inert base object.
  expectMessage([&] { makeTrigger(kPath, 99, 1e-6, setting); }, "Unknown event type.");
}

TEST(TriggerSearch, AnInvalidSourceFailsAtTheFirstSampleOnly) {
  struct Case {
    Input input;
    std::int64_t source;
    const char* message;
  } const cases[] = {
      {DEMOD_X, 9, "Illegal source for demodulator trigger."},
      {DEMOD_X, -1, "Illegal source for demodulator trigger."},
      {AUX0, 2, "Illegal source for auxin trigger."},
  };
  for (const Case& c : cases) {
    TriggerSetting setting;
    setting.devicePath = kPath;
    setting.source = c.source;
    // Creating the trigger with a bad source must succeed; the error belongs to the search that
    // meets the first sample.
    auto trigger = makeTrigger(kPath, valueTypeOf(c.input), 1e-6, setting);
    TriggerTimes times;
    EventBuilder b;
    EXPECT_NO_THROW(trigger->search(build(b, c.input, {}), times, 1, 0)) << "no samples, no error";
    expectMessage<VQAPIException>(
        [&] {
          trigger->search(build(b, c.input, series(0, 10, {1, 2})), times, 1, 0);
        },
        c.message);
    auto* level = dynamic_cast<vqLevelTrigger*>(trigger.get());
    ASSERT_NE(level, nullptr);
    // The exception must be raised before the sample is stored as the previous one, otherwise a
    // later search would start from a value of the refused source.
    EXPECT_FALSE(level->state.havePrevious) << "no state changed";
  }
}

// A sine of amplitude 1 around 0.5 at 1 kHz, 0.2 s of it.
std::vector<Sample> sine() {
  std::vector<Sample> out;
  // The frequency is 50 Hz, 20 samples per period, so samples fall on the peaks and the extremes
  // are 1.5 and -0.5. The 201 samples span ten periods, from 0 to 200000 ticks.
  for (int i = 0; i <= 200; ++i) out.push_back(Sample{tickType(i) * 1000, 0.5 + std::sin(2 * M_PI * 50 * i * 1e-3)});
  return out;
}

// The expected level 0.5 is the middle between -0.5 and 1.5. Of the span of 2, the expected
// hysteresis is a fifth (0.4) when both edges are selected and a tenth (0.2) for a single edge.
TEST(TriggerSearch, FindLevelMeasuresTheInputInsteadOfSearching) {
  struct Case {
    std::int64_t type;
    std::int64_t edge;
    double level, hysteresis;
  } const cases[] = {
      {1, 3, 0.5, 0.4},
      {1, 1, 0.5, 0.2},
      {3, 2, 0.5, 0.2},
      {4, 3, 0.0, 0.0},  // the tracking reference follows the input: s = 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " edge " + std::to_string(c.edge));
    TriggerSetting setting;
    setting.devicePath = kPath;
    setting.type = c.type;
    setting.edge = c.edge;
    setting.source = 0;
    setting.findLevel = true;
    // One second, wide enough for every pulse of the sine. Zero limits find no pulse anyway, so an
    // empty result would then say nothing about find-level.
    setting.pulseMax = 1;
    vqTrigger* trigger = nullptr;
    std::vector<Sample> early = sine();
    early.resize(100);  // 0.099 s: not yet a result
    EXPECT_TRUE(searchAll(setting, DEMOD_X, {early}, 1e-6, &trigger).empty());
    EXPECT_FALSE(trigger->levelFound);
    // Each searchAll call makes a new trigger, so the measurement starts over with the full sine
    // and trigger now points to the new object.
    EXPECT_TRUE(searchAll(setting, DEMOD_X, {sine()}, 1e-6, &trigger).empty()) << "nothing is searched";
    ASSERT_TRUE(trigger->levelFound);
    EXPECT_TRUE(trigger->measuresLevel());
    EXPECT_NEAR(trigger->foundLevel, c.level, 1e-9);
    EXPECT_NEAR(trigger->foundHysteresis, c.hysteresis, 1e-9);
    // Only the samples of the second search count, none of the 100 from the first.
    EXPECT_EQ(trigger->findSamples, 201u);
  }
  // The transition triggers only report that the request was seen.
  TriggerSetting setting;
  setting.devicePath = kPath;
  setting.type = 2;
  setting.findLevel = true;
  vqTrigger* trigger = nullptr;
  EXPECT_TRUE(searchAll(setting, DIO, {series(10, 10, {0, 1, 0, 1})}, 1e-6, &trigger).empty());
  EXPECT_TRUE(trigger->levelFound);
  EXPECT_FALSE(trigger->measuresLevel());
  // No previous state was stored, so the samples were not searched. The reference cast also throws
  // if the object is not a transition trigger.
  EXPECT_FALSE(dynamic_cast<vqTransitionTrigger&>(*trigger).havePrevious);
}

TEST(TriggerSearch, LowPassSmoothsTheInputAndTracesItsOutput) {
  // 1 kHz samples, 10 Hz bandwidth: nothing before the filter settles (call
  // 54), then the smoothed step crosses the level later than the raw one.
  TriggerSetting setting;
  setting.devicePath = kPath;
  setting.source = 0;
  setting.level = 0.5;
  setting.bandwidth = 10;
  std::vector<double> values(300, 0.0);
  // Long over by the time the output becomes valid, so a trigger here would show that unsettled
  // output was searched.
  for (std::size_t i = 10; i < 20; ++i) values[i] = 1.0;  // a glitch while settling
  for (std::size_t i = 100; i < 300; ++i) values[i] = 1.0;
  vqTrigger* trigger = nullptr;
  const TriggerTimes times = searchAll(setting, DEMOD_X, {series(0, 1000, values)}, 1e-6, &trigger);
  // Has to stop the test on failure, because front() below needs an element.
  ASSERT_EQ(times.size(), 1u);
  EXPECT_GT(times.front(), 100000u + 5000u) << "the step reaches half height after the filter's delay";
  EXPECT_LT(times.front(), 100000u + 50000u);
  // Decimation 12: a point for every 12th call from the first valid output.
  ASSERT_FALSE(trigger->lowpassTrace.empty());
  // 246 / 12 is 20 in integer division, plus the first point: 21 points.
  EXPECT_EQ(trigger->lowpassTrace.size(), std::size_t((300 - 54) / 12 + 1));
  for (std::size_t i = 1; i < trigger->lowpassTrace.size(); ++i) {
    // 12 samples of 1000 ticks each.
    EXPECT_EQ(trigger->lowpassTrace[i].timestamp - trigger->lowpassTrace[i - 1].timestamp, 12000u);
  }
  EXPECT_NEAR(trigger->lowpassTrace.back().value, 1.0, 0.05);
}

// A filtered level trigger over a long stream: 100 kS/s of a 50 Hz sine
// with a 20 kHz ripple, one late sample in it (the filter restarts) and its
// bandwidth doubled halfway. Whether the stream comes in events of 4000
// samples, of 8 or a sample at a time, the trigger finds the same
// times and traces the same low-pass output; for a rising edge without
// hysteresis they are those a plain low-pass over the samples gives.
TEST(TriggerSearch, FilteredTriggersDoNotDependOnHowTheStreamIsCut) {
  constexpr std::size_t kSamples = 20000;
  std::vector<Sample> samples;
  for (std::size_t i = 0; i < kSamples; ++i) {
    // From sample 7000 on, every time is 3 ticks late, so exactly one step is 13 ticks long and
    // the others stay at 10.
    const tickType t = 10 * tickType(i) + (i >= 7000 ? 3 : 0);
    const double seconds = double(t) * 1e-6;
    samples.push_back(Sample{t, std::sin(2 * M_PI * 50 * seconds) + 0.01 * std::sin(2 * M_PI * 20000 * seconds)});
  }
  // 12000 is a multiple of 4000, 8 and 1, so each way of cutting has an event that starts exactly
  // there. A cut that does not divide it would skip the change in search below.
  constexpr std::size_t kBandwidthChange = 12000;  // where an event starts, however the stream is cut

  struct Run {
    TriggerTimes times;
    std::vector<CoreDouble> trace;
  };
  // Runs the whole stream through one new trigger in events of cut samples and gathers all times
  // and trace points. One trigger for all events is essential, as its filter and edge state have
  // to carry over the cuts.
  const auto search = [&](std::int64_t type, std::int64_t edge, double level, double hysteresis, std::size_t cut) {
    TriggerSetting setting;
    setting.devicePath = kPath;
    setting.type = type;
    setting.source = 0;
    setting.edge = edge;
    setting.level = level;
    setting.hysteresis = hysteresis;
    setting.pulseMax = 1;
    setting.bandwidth = 1000;
    // Needed because search is called with a count of 1, which would otherwise end the collection
    // early.
    setting.endless = true;
    setting.updateThresholds();
    auto trigger = makeTrigger(kPath, VQ_VALUE_TYPE_DEMOD_SAMPLE, 1e-6, setting);
    Run run;
    EventBuilder b;
    for (std::size_t first = 0; first < kSamples; first += cut) {
      // Changed on the setting the trigger was made with, so the trigger has to pick it up from
      // that object while running; the setting therefore outlives the trigger in this scope.
      if (first == kBandwidthChange) setting.bandwidth = 2000;
      const std::size_t end = std::min(first + cut, kSamples);
      const std::vector<Sample> part(samples.begin() + std::ptrdiff_t(first), samples.begin() + std::ptrdiff_t(end));
      trigger->search(build(b, DEMOD_X, part), run.times, 1, 0);
      run.trace.insert(run.trace.end(), trigger->lowpassTrace.begin(), trigger->lowpassTrace.end());
      // Emptied after each event so that no trace point is collected twice.
      trigger->lowpassTrace.clear();
    }
    return run;
  };

  // The plain low-pass and the rising crossings of its output.
  Run plain;
  {
    double bandwidth = 1000;
    // The reference run matches only if this filter follows later changes of bandwidth, just as
    // the trigger follows its setting.
    FilterWrapper<Filter2ndOrderButterworthLpIIR> filter(1e-6, bandwidth);
    bool havePrevious = false;
    double previous = 0;
    tickType previousTime = 0;
    for (std::size_t i = 0; i < kSamples; ++i) {
      if (i == kBandwidthChange) bandwidth = 2000;
      const Sample& s = samples[i];
      // No valid output while the filter settles, at the start and after a restart. Such samples
      // leave previous untouched, so the next valid output is compared with the last valid one.
      if (!filter.apply(s.v, s.t)) continue;
      if (filter.decimationCounterValue() == 0) plain.trace.push_back(CoreDouble{s.t, filter.output()});
      // The level of the rising edge row below; the two have to be changed together.
      const double d = filter.output() - 0.1;
      // An output exactly on the level still counts as below, so the crossing then gets that
      // sample's own time.
      if (havePrevious && previous <= 0 && d > 0) {
        // The divisor is positive since d > 0 >= previous, and the result is zero or negative.
        // With previous -1, d 2 and 10 ticks between them it is -3.33, cut to -3, which puts the
        // crossing 3 ticks after previousTime.
        const double back = std::trunc(double(s.t - previousTime) * previous / (d - previous));
        plain.times.push_back(previousTime + tickType(-back));
      }
      havePrevious = true;
      previous = d;
      previousTime = s.t;
    }
  }
  // Also guards against comparing two empty lists below.
  ASSERT_GE(plain.times.size(), 3u) << "a rising crossing every 20 ms";

  struct Case {
    const char* name;
    std::int64_t type, edge;
    double level, hysteresis;
  } const cases[] = {
      {"rising edge", triggertype::edge, 1, 0.1, 0.0},
      {"both edges with hysteresis", triggertype::edge, 3, 0.1, 0.2},
      {"pulse", triggertype::pulse, 3, 0.1, 0.05},
      // The ripple the low-pass takes out crosses the tracked level.
      {"tracking edge", triggertype::trackingEdge, 3, 0.0, 0.001},
      {"tracking pulse", triggertype::trackingPulse, 3, 0.0, 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run whole = search(c.type, c.edge, c.level, c.hysteresis, 4000);
    // The plain loop above knows neither hysteresis nor falling edges, so it serves as reference
    // for this row only.
    if (c.type == triggertype::edge && c.edge == 1) {
      EXPECT_EQ(whole.times, plain.times);
      ASSERT_EQ(whole.trace.size(), plain.trace.size());
      for (std::size_t i = 0; i < plain.trace.size(); ++i) {
        EXPECT_EQ(whole.trace[i].timestamp, plain.trace[i].timestamp) << i;
        // Exact equality is intended: both sides should do the same arithmetic on the same
        // samples, so rounding is no excuse for a difference.
        EXPECT_EQ(whole.trace[i].value, plain.trace[i].value) << i;
      }
    } else {
      // Without a reference, at least one time has to be found; otherwise the comparison between
      // cuts would pass on empty results.
      EXPECT_FALSE(whole.times.empty());
    }
    for (const std::size_t cut : {std::size_t(8), std::size_t(1)}) {
      const Run part = search(c.type, c.edge, c.level, c.hysteresis, cut);
      EXPECT_EQ(part.times, whole.times) << "events of " << cut;
      ASSERT_EQ(part.trace.size(), whole.trace.size()) << "events of " << cut;
      for (std::size_t i = 0; i < whole.trace.size(); ++i) {
        EXPECT_EQ(part.trace[i].timestamp, whole.trace[i].timestamp) << i;
        EXPECT_EQ(part.trace[i].value, whole.trace[i].value) << i;
      }
    }
  }
}

// Scope waves of the three record forms, one channel or two interleaved.
struct ScopeCase {
  std::uint32_t valueType;
  std::uint8_t format;  // bit 2: interleaved; bits 0-1: 0 int16, 1 int32
  int channels;
};

// Builds one wave by hand in the builder's buffer: a zeroed header of the size its form needs, the
// few fields the search uses, then the samples directly behind it.
VQEvent& scopeEvent(EventBuilder& b, const ScopeCase& c, tickType stamp, const std::vector<double>& values) {
  const std::size_t header = c.valueType == VQ_VALUE_TYPE_SCOPE_WAVE_EXT ? VQ_SCOPE_WAVE_EX_HEADER_SIZE
                             : c.valueType == VQ_VALUE_TYPE_SCOPE_WAVE   ? VQ_SCOPE_WAVE_HEADER_SIZE
                                                                         : VQ_SCOPE_WAVE_V1_HEADER_SIZE;
  VQEvent& e = b.head(c.valueType, 1, kPath);
  // Fields not set below, such as the enables of unused channels, must read as 0.
  std::memset(b.data(), 0, header);
  const std::uint32_t n = std::uint32_t(values.size());
  if (c.valueType == VQ_VALUE_TYPE_SCOPE_WAVE_V1) {
    // This form gets no time stamp, so stamp is ignored and each such wave starts at tick 0.
    e.value.scopeWaveV1->dt = 1e-6;
    e.value.scopeWaveV1->sampleCount = n;
  } else {
    VQScopeWave& w = *e.value.scopeWave;  // the shared fields lie alike in both forms
    w.timeStamp = stamp;
    w.dt = 1e-6;
    for (int ch = 0; ch < c.channels; ++ch) w.channelEnable[ch + 1] = 1;  // channels 1 and 2
    w.sampleFormat = c.format;
    w.sampleCount = n;
  }
  const bool wide = (c.format & 3) == 1;
  std::uint8_t* at = b.data() + header;
  for (std::uint32_t j = 0; j < n; ++j) {
    // With two channels and n = 1000, sample 3 of the second channel goes to index 3 * 2 + 1 = 7
    // when interleaved, and to 1000 + 3 = 1003 when the channels follow each other.
    for (int ch = 0; ch < c.channels; ++ch) {
      // Interleaved: the second channel is the negated first.
      const std::size_t index = (c.format & 4) ? j * c.channels + ch : ch * n + j;
      const double v = ch == 0 ? values[j] : -values[j];
      if (wide) {
        const std::int32_t s = std::int32_t(v);
        // Copied bytewise because the position behind the header need not be aligned for the
        // sample type.
        std::memcpy(at + 4 * index, &s, 4);
      } else {
        const std::int16_t s = std::int16_t(v);
        std::memcpy(at + 2 * index, &s, 2);
      }
    }
  }
  return e;
}

TEST(TriggerSearch, ScopeWavesAreReadAsTheDataModelReadsThem) {
  std::vector<double> ramp;
  // Runs from -1001 to 997 in steps of 2. All values are odd, so none lies on the level 0 and the
  // crossing falls between two samples, at 500.5, cut to 500.
  for (int j = 0; j < 1000; ++j) ramp.push_back((j - 500) * 2 - 1);
  const ScopeCase cases[] = {
      {VQ_VALUE_TYPE_SCOPE_WAVE_V1, 0, 1},      {VQ_VALUE_TYPE_SCOPE_WAVE, 0, 1},
      {VQ_VALUE_TYPE_SCOPE_WAVE, 1, 2},         {VQ_VALUE_TYPE_SCOPE_WAVE_EXT, 0, 1},
      {VQ_VALUE_TYPE_SCOPE_WAVE_EXT, 1 | 4, 2}, {VQ_VALUE_TYPE_SCOPE_WAVE_EXT, 0 | 4, 2},
  };
  for (const ScopeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.valueType) + " format " + std::to_string(c.format) + " channels " +
                 std::to_string(c.channels));
    TriggerSetting setting;
    setting.devicePath = kPath;
    // Above the two crossings expected, so a spurious third one would show up in the size check.
    setting.count = 5;
    auto trigger = makeTrigger(kPath, c.valueType, 1e-6, setting);
    TriggerTimes times;
    EventBuilder b;
    // The wave ends at device time 1,001,000: its first sample lies 1000
    // samples of 1 tick earlier; first-generation waves start at 0.
    const tickType first = c.valueType == VQ_VALUE_TYPE_SCOPE_WAVE_V1 ? 0 : 1000000;
    trigger->search(scopeEvent(b, c, first + 1000, ramp), times, 5, 0);
    std::vector<double> down(ramp.rbegin(), ramp.rend());
    // Carries on where the first wave ended and only falls, so it must add no time. Reading the
    // negated second channel instead would find its rising edge here.
    trigger->search(scopeEvent(b, c, first + 2000, down), times, 5, 0);
    trigger->search(scopeEvent(b, c, first + 3000, ramp), times, 5, 0);
    // Crossing between samples 500 (-1) and 501 (+1); the falling wave
    // re-arms the trigger.
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], first + 500);
    // The third wave begins 2000 ticks after the first. First-generation waves all start at 0, so
    // both of their times are 500.
    EXPECT_EQ(times[1], c.valueType == VQ_VALUE_TYPE_SCOPE_WAVE_V1 ? 500u : first + 2000 + 500);
  }
}

TEST(TriggerSearch, ScopeWaveStopsAtTheCountWithinAWave) {
  std::vector<double> square;
  // Blocks of ten samples, low first, give five rising edges: into samples 10, 30, 50, 70 and 90.
  for (int j = 0; j < 100; ++j) square.push_back((j / 10) % 2 == 0 ? -10 : 10);
  TriggerSetting setting;
  setting.devicePath = kPath;
  setting.count = 2;
  auto trigger = makeTrigger(kPath, VQ_VALUE_TYPE_SCOPE_WAVE, 1e-6, setting);
  TriggerTimes times;
  EventBuilder b;
  trigger->search(scopeEvent(b, {VQ_VALUE_TYPE_SCOPE_WAVE, 0, 1}, 100, square), times, 2, 0);
  EXPECT_EQ(times.size(), 2u) << "the rest of the wave is skipped";
  // Takes effect on the existing trigger. The second wave then adds all five of its edges,
  // although the count of 2 is already reached.
  setting.endless = true;
  trigger->search(scopeEvent(b, {VQ_VALUE_TYPE_SCOPE_WAVE, 0, 1}, 200, square), times, 2, 0);
  EXPECT_EQ(times.size(), 2u + 5u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
