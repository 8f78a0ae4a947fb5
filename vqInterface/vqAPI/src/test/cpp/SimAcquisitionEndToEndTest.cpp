// The simulated instrument's scope, boxcars and waveform analysers through
// the real data server and the C API: shots, samples and waves of the known
// signals, shaped by the nodes a client sets.

#include "ApiTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace norvex::test;

namespace {

// Ticks per second of the device's time stamps. Dividing a difference of time stamps by it gives
// seconds.
constexpr double kClock = 1.8e9;
constexpr double kFrequency = 1.0e6;  // oscillator 0
// In volts. This, the frequency and the output wave repeat what SetUpTestSuite passes to the
// simulator as text, so a change in one place needs the same change in the other.
constexpr double kInputAmplitude = 0.5;
// Harmonics 1, 2, 3 of the signal output.
constexpr double kOutputWave[] = {1.0, 0.0, 0.3};
constexpr double kTwoPi = 6.283185307179586;
// One step of a 12-bit sample at the scope's full scale of 1 V, and a margin
// for the noise on top.
constexpr double kScopeTolerance = 3.0 / 2048;

// The simulator and the data server are started once for the suite, while every test opens its own
// connection. Node values outlive a test, so each one sets the nodes it depends on and switches
// its unit off at the end.
class SimAcquisitionEndToEndTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    device_s = std::make_unique<SimDeviceProcess>(
        VQ_SIMDEVICE_PATH, std::vector<std::string>{"--osc-freq", "1e6", "--input-wave", "0.5", "--output-wave",
                                                    "1,0,0.3", "--noise", "1e-8", "--pwa-interval-ms", "100"});
    // The server is given the device's address, so the device has to be running first. The
    // teardown goes the other way round.
    server_s = std::make_unique<DataServerProcess>(VQ_DATASERVER_PATH, std::vector<std::string>{},
                                                   std::chrono::seconds(30), device_s->address());
  }
  static void TearDownTestSuite() {
    server_s.reset();
    device_s.reset();
  }

  void SetUp() override {
    ASSERT_EQ(conn_i.connect(server_s->port()), VQ_RESULT_SUCCESS);
    ASSERT_TRUE(connectVisibleDevice(conn_i, "dev0")) << server_s->output();
  }

  // A failed ASSERT leaves only this helper, not the test that called it: the failure is recorded
  // and the test runs on.
  void set(const std::string& path, double value) {
    ASSERT_EQ(vqAPISetValueD(conn_i, path.c_str(), value), VQ_RESULT_SUCCESS) << path;
  }
  void setInt(const std::string& path, std::int64_t value) {
    ASSERT_EQ(vqAPISetValueI(conn_i, path.c_str(), value), VQ_RESULT_SUCCESS) << path;
  }

  // Polls until `take` says it has what it waits for, or the hang guard ends it.
  ::testing::AssertionResult pollUntil(const std::function<bool(const VQEvent&)>& take,
                                       std::chrono::seconds guard = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + guard;
    while (std::chrono::steady_clock::now() < until) {
      // The short wait of 50 ms brings the loop back to its time limit often enough. A poll that
      // fails ends it at once instead of using up the guard.
      if (vqAPIPollDataEx(conn_i, event_i.get(), 50) != VQ_RESULT_SUCCESS) {
        return ::testing::AssertionFailure() << "poll failed";
      }
      // A poll with nothing to deliver succeeds too, so empty events are filtered out before
      // `take` sees them. The next poll reuses the event: `take` has to copy what it wants to
      // keep.
      if (event_i->valueType != VQ_VALUE_TYPE_NONE && event_i->count > 0 && take(*event_i)) {
        return ::testing::AssertionSuccess();
      }
    }
    return ::testing::AssertionFailure() << "nothing came in time:\n" << server_s->output();
  }

  std::int64_t getInt(const std::string& path) {
    std::int64_t value = -1;
    EXPECT_EQ(vqAPIGetValueI(conn_i, path.c_str(), &value), VQ_RESULT_SUCCESS) << path;
    // Still -1 if the get failed, so the caller's own comparison normally fails as well.
    return value;
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  ApiConnection conn_i;
  ApiEvent event_i = allocateEvent();
};

std::unique_ptr<SimDeviceProcess> SimAcquisitionEndToEndTest::device_s;
std::unique_ptr<DataServerProcess> SimAcquisitionEndToEndTest::server_s;

// One whole shot as the C API delivers it: its head and its samples in volts.
struct Shot {
  // Head and volts are both copied out of the event, which the next poll overwrites.
  VQScopeWaveEx head{};
  std::vector<double> volts;
};

// The value type is tested first, because the other fields mean something only for that type of
// event. Marker 1 with block number 0 accepts a shot that came in one block, and the length tells
// it from shots taken with other settings.
bool isShot(const VQEvent& e, std::uint64_t length) {
  return e.valueType == VQ_VALUE_TYPE_SCOPE_WAVE_EXT && e.value.scopeWaveEx->totalSamples == length &&
         e.value.scopeWaveEx->blockMarker == 1 && e.value.scopeWaveEx->blockNumber == 0;
}

Shot takeShot(const VQEvent& e) {
  Shot shot;
  shot.head = *e.value.scopeWaveEx;
  const std::int16_t* samples = e.value.scopeWaveEx->data.dataInt16;
  for (std::uint32_t i = 0; i < shot.head.sampleCount; ++i) {
    // Raw samples are 16-bit integers. The scaling of the first channel turns them into volts.
    shot.volts.push_back(samples[i] * double(shot.head.channelScaling[0]));
  }
  return shot;
}

// The amplitude of the component at `frequency` (least squares over the shot).
double amplitudeAt(const std::vector<double>& volts, std::uint64_t firstTick, std::uint64_t dtTicks, double frequency) {
  // Fits v = a sin + b cos through the sums of products and returns the length of (a, b), so the
  // phase does not matter. A fit is used because a shot need not hold whole periods: 5000 samples
  // of 16 ticks are 80000 ticks, about 44.4 periods of 1800 ticks. A constant offset is not part
  // of the model.
  double ss = 0, sc = 0, cc = 0, vs = 0, vc = 0;
  for (std::size_t i = 0; i < volts.size(); ++i) {
    const double t = double(firstTick + i * dtTicks) / kClock;
    const double s = std::sin(kTwoPi * frequency * t);
    const double c = std::cos(kTwoPi * frequency * t);
    ss += s * s;
    sc += s * c;
    cc += c * c;
    vs += volts[i] * s;
    vc += volts[i] * c;
  }
  // Determinant of the two equations. It is zero for fewer than two samples, so the caller makes
  // sure of the sample count first. Check with v = 0.5 sin: vs = 0.5 ss and vc = 0.5 sc give a =
  // 0.5 and b = 0.
  const double det = ss * cc - sc * sc;
  return std::hypot((vs * cc - vc * sc) / det, (vc * ss - vs * sc) / det);
}

TEST_F(SimAcquisitionEndToEndTest, ScopeShotsFollowLengthTimeBaseAndTrigger) {
  const struct Case {
    std::uint32_t timeBase;
    std::uint64_t length;  // each case its own, so that shots of the one before are told apart
    bool trigger;
    double level;
    bool rising;
    double reference;
  } cases[] = {
      {4, 5000, true, 0.2, true, 0.25},   // three frames
      {2, 1000, true, -0.3, false, 0.5},  // falling edge
      {6, 2500, false, 0.0, true, 0.0},   // free running
  };
  ASSERT_EQ(vqAPISubscribe(conn_i, "/dev0/scopes/0/wave"), VQ_RESULT_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Off while the nodes change. Otherwise a shot could already have the new length but still the
    // old trigger, and the length is what the test recognises its shots by.
    setInt("/dev0/scopes/0/enable", 0);
    setInt("/dev0/scopes/0/time", c.timeBase);
    setInt("/dev0/scopes/0/length", std::int64_t(c.length));
    setInt("/dev0/scopes/0/trigenable", c.trigger ? 1 : 0);
    setInt("/dev0/scopes/0/trigrising", c.rising ? 1 : 0);
    setInt("/dev0/scopes/0/trigfalling", c.rising ? 0 : 1);
    set("/dev0/scopes/0/triglevel", c.level);
    set("/dev0/scopes/0/trigreference", c.reference);
    setInt("/dev0/scopes/0/enable", 1);
    Shot shot;
    // Shots of the case before may still arrive. They are passed over because their length
    // differs.
    ASSERT_TRUE(pollUntil([&](const VQEvent& e) {
      if (!isShot(e, c.length)) return false;
      shot = takeShot(e);
      return true;
    }));
    const VQScopeWaveEx& h = shot.head;
    const std::uint64_t dtTicks = std::uint64_t{1} << c.timeBase;
    ASSERT_EQ(h.sampleCount, c.length);
    // Time base n means 2^n ticks between samples, 16 for the first case. Both sides are expected
    // to come from the same division, so they are compared exactly.
    EXPECT_EQ(h.dt, double(dtTicks) / kClock);
    EXPECT_EQ(h.flags, 0) << "a shot with gaps";
    EXPECT_EQ(h.channelEnable[0], 1);
    EXPECT_EQ(h.triggerEnable, c.trigger ? 1 : 0);
    // The head's time stamp is one sample past the last one.
    const std::uint64_t firstTick = h.timeStamp - c.length * dtTicks;
    EXPECT_NEAR(amplitudeAt(shot.volts, firstTick, dtTicks, kFrequency), kInputAmplitude, 1e-3);
    // A free-running shot has no trigger position to check.
    if (!c.trigger) continue;
    // The trigger has to lie on a sample, a whole number of steps after the first, or the index
    // computed below would be rounded.
    ASSERT_EQ((h.triggerTimeStamp - firstTick) % dtTicks, 0u);
    const std::uint64_t at = (h.triggerTimeStamp - firstTick) / dtTicks;
    // The reference is the share of the shot that lies before the trigger: 0.25 of 5000 samples
    // puts it at index 1250, 0.5 of 1000 at 500.
    EXPECT_EQ(at, std::uint64_t(std::llround(c.reference * double(c.length))));
    // The samples at `at` - 1 and `at` are read next, so both have to be inside the shot. These
    // must be ASSERTs, which stop the test before it reads past the vector.
    ASSERT_GT(at, 0u);
    ASSERT_LT(at, c.length);
    const double before = shot.volts[at - 1];
    const double after = shot.volts[at];
    // The level lies between the trigger sample and the one before, on the chosen edge.
    if (c.rising) {
      EXPECT_LT(before, c.level + kScopeTolerance);
      EXPECT_GE(after, c.level - kScopeTolerance);
      // Rules out the wrong edge, which the tolerances alone need not do. At 0.2 V the input
      // climbs about 26 mV from one sample to the next, far more than the margin of about 1.5 mV.
      EXPECT_GT(after, before);
    } else {
      EXPECT_GT(before, c.level - kScopeTolerance);
      EXPECT_LE(after, c.level + kScopeTolerance);
      EXPECT_LT(after, before);
    }
  }
  setInt("/dev0/scopes/0/enable", 0);
  EXPECT_EQ(vqAPIUnSubscribe(conn_i, "/dev0/scopes/0/wave"), VQ_RESULT_SUCCESS);
}

TEST_F(SimAcquisitionEndToEndTest, SingleModeGivesOneShotAndSwitchesTheScopeOff) {
  constexpr std::uint64_t kLength = 3000;
  setInt("/dev0/scopes/0/enable", 0);
  setInt("/dev0/scopes/0/time", 3);
  setInt("/dev0/scopes/0/length", std::int64_t(kLength));
  // No trigger, so that the one shot does not depend on the signal reaching a level.
  setInt("/dev0/scopes/0/trigenable", 0);
  setInt("/dev0/scopes/0/single", 1);
  ASSERT_EQ(vqAPISubscribe(conn_i, "/dev0/scopes/0/wave"), VQ_RESULT_SUCCESS);
  // Subscribed before the scope is switched on, because the device switches it off again by itself
  // and both changes have to be seen.
  ASSERT_EQ(vqAPISubscribe(conn_i, "/dev0/scopes/0/enable"), VQ_RESULT_SUCCESS);
  setInt("/dev0/scopes/0/enable", 1);
  // Holds sequence numbers, so a second shot shows as a second entry.
  std::set<std::uint32_t> shots;
  bool switchedOn = false;
  bool switchedOff = false;
  ASSERT_TRUE(pollUntil([&](const VQEvent& e) {
    if (isShot(e, kLength)) shots.insert(e.value.scopeWaveEx->sequenceNumber);
    if (e.valueType == VQ_VALUE_TYPE_INTEGER_DATA_TS) {
      for (std::uint32_t i = 0; i < e.count; ++i) {
        switchedOn = switchedOn || e.value.integerDataTS[i].value == 1;
        // A 0 counts only after a 1 has been seen: the 0 this test wrote at the start may be
        // delivered first and says nothing about the end of the shot.
        switchedOff = switchedOff || (switchedOn && e.value.integerDataTS[i].value == 0);
      }
    }
    // The shot and the switching off come from two nodes, and the test does not rely on which
    // arrives first.
    return switchedOff && !shots.empty();
  }));
  // Three shot intervals of the device more: nothing else comes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 50), VQ_RESULT_SUCCESS);
    if (isShot(*event_i, kLength)) shots.insert(event_i->value.scopeWaveEx->sequenceNumber);
  }
  EXPECT_EQ(shots.size(), 1u);
  EXPECT_EQ(getInt("/dev0/scopes/0/enable"), 0);
  // The scope is shared with the other tests of the suite, which expect it to run continuously.
  setInt("/dev0/scopes/0/single", 0);
  EXPECT_EQ(vqAPIUnSubscribe(conn_i, "/dev0/scopes/0/wave"), VQ_RESULT_SUCCESS);
  EXPECT_EQ(vqAPIUnSubscribe(conn_i, "/dev0/scopes/0/enable"), VQ_RESULT_SUCCESS);
}

TEST_F(SimAcquisitionEndToEndTest, BoxcarSamplesFollowTheInputAndTheWindows) {
  const double halfPeriod = 0.5 / kFrequency;
  // 2 * 0.5 / pi, about 0.318 V. A window from 0 degrees covers the positive half wave and one
  // from 180 the negative. From 90 degrees it runs from crest to trough, and the mean is zero. A
  // baseline window at 180 is subtracted, 0.318 - (-0.318), and doubles the result.
  const double peak = 2 * kInputAmplitude / M_PI;  // mean of a half wave
  const struct Case {
    double windowStart;  // degrees
    bool baseline;
    double baselineStart;
    double expected;
  } cases[] = {
      {0, false, 0, peak},
      {180, false, 0, -peak},
      {90, false, 0, 0.0},
      {0, true, 180, 2 * peak},
  };
  setInt("/dev0/boxcars/0/oscselect", 0);
  setInt("/dev0/boxcars/0/periods", 100);
  set("/dev0/boxcars/0/windowsize", halfPeriod);
  ASSERT_EQ(vqAPISubscribe(conn_i, "/dev0/boxcars/0/sample"), VQ_RESULT_SUCCESS);
  setInt("/dev0/boxcars/0/enable", 1);
  // One sample for every 100 periods makes 10000 samples a second, so two of them are 1.8e9 /
  // 10000 = 180000 ticks apart.
  const std::uint64_t interval = std::uint64_t(kClock / (kFrequency / 100));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowStart);
    set("/dev0/boxcars/0/windowstart", c.windowStart);
    setInt("/dev0/boxcars/0/baseline/enable", c.baseline ? 1 : 0);
    set("/dev0/boxcars/0/baseline/windowstart", c.baselineStart);
    // Samples of the settings before may still be on their way: the first
    // one that shows the new window starts the check.
    std::vector<VQTimedDouble> samples;
    ASSERT_TRUE(pollUntil([&](const VQEvent& e) {
      if (e.valueType != VQ_VALUE_TYPE_DOUBLE_DATA_TS) return false;
      for (std::uint32_t i = 0; i < e.count; ++i) {
        const VQTimedDouble& s = e.value.doubleDataTS[i];
        // Skips only until the first match. From then on each sample is kept, so one that falls
        // back to the old value fails the check below instead of being filtered out.
        if (samples.empty() && std::fabs(s.value - c.expected) > 1e-3) continue;
        samples.push_back(s);
      }
      return samples.size() >= 200;
    }));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      ASSERT_NEAR(samples[i].value, c.expected, 1e-3) << i;
      if (i > 0) {
        // A lost sample would show as a gap of 360000 ticks.
        ASSERT_EQ(samples[i].timeStamp - samples[i - 1].timeStamp, interval) << i;
      }
    }
  }
  setInt("/dev0/boxcars/0/enable", 0);
  double rate = 0;
  ASSERT_EQ(vqAPIGetValueD(conn_i, "/dev0/boxcars/0/rate", &rate), VQ_RESULT_SUCCESS);
  EXPECT_NEAR(rate, kFrequency / 100, 1e-3);
  EXPECT_EQ(vqAPIUnSubscribe(conn_i, "/dev0/boxcars/0/sample"), VQ_RESULT_SUCCESS);
}

// The mean over bin i of sum a_k sin(k theta) for the harmonics that are
// multiples of `harmonic`, the bins spanning one period of that harmonic.
double binMean(const std::vector<double>& wave, std::uint32_t bins, unsigned harmonic, std::uint32_t i) {
  // The bins share one period of the harmonic. For harmonic 3 and 1024 bins they cover a third of
  // the fundamental's period.
  const double width = kTwoPi / (double(bins) * harmonic);
  double sum = 0;
  // Only multiples of `harmonic` keep their phase from one of these periods to the next, the
  // others average out. With harmonic 3 just the third entry, 0.3, is left of the output wave.
  for (std::size_t k = harmonic; k <= wave.size(); k += harmonic) {
    const double from = double(i) * width;
    // The integral of sin(k theta) over the bin is the difference of the cosines divided by k.
    // Dividing by the width as well turns it into the mean.
    sum += wave[k - 1] * (std::cos(double(k) * from) - std::cos(double(k) * (from + width))) / (double(k) * width);
  }
  return sum;
}

TEST_F(SimAcquisitionEndToEndTest, PwaWavesOfInputAndOutputArriveWithTheirBins) {
  const struct Case {
    const char* unit;
    unsigned harmonic;
    std::vector<double> wave;
  } cases[] = {
      {"/dev0/inputpwas/0", 1, {kInputAmplitude}},
      {"/dev0/outputpwas/1", 1, {std::begin(kOutputWave), std::end(kOutputWave)}},
      {"/dev0/outputpwas/0", 3, {std::begin(kOutputWave), std::end(kOutputWave)}},  // the third harmonic alone
  };
  for (const Case& c : cases) {
    const std::string unit = c.unit;
    SCOPED_TRACE(unit + " harmonic " + std::to_string(c.harmonic));
    setInt(unit + "/oscselect", 0);
    setInt(unit + "/harmonic", c.harmonic);
    ASSERT_EQ(vqAPISetValueI(conn_i, (unit + "/samplecount").c_str(), 1024 * 1000), VQ_RESULT_SUCCESS);
    ASSERT_EQ(vqAPISync(conn_i), VQ_RESULT_SUCCESS);
    ASSERT_EQ(vqAPISubscribe(conn_i, (unit + "/wave").c_str()), VQ_RESULT_SUCCESS);
    // Enabled only after the subscription, so the first wave finds a subscriber.
    setInt(unit + "/enable", 1);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(pollUntil([&](const VQEvent& e) {
      if (e.valueType != VQ_VALUE_TYPE_PWA_WAVE) return false;
      const VQPwaWaveRecord& w = *e.value.pwaWave;
      const auto* raw = reinterpret_cast<const std::uint8_t*>(&w);
      // The bins follow the record in memory, so a copy of the struct alone would lose them. The
      // bytes have to be taken here, before another poll overwrites the event.
      bytes.assign(raw, raw + sizeof w + w.binCount * sizeof(VQPwaBin));
      return true;
    }));
    setInt(unit + "/enable", 0);
    EXPECT_EQ(vqAPIUnSubscribe(conn_i, (unit + "/wave").c_str()), VQ_RESULT_SUCCESS);
    const auto& w = *reinterpret_cast<const VQPwaWaveRecord*>(bytes.data());
    EXPECT_EQ(w.harmonic, c.harmonic);
    EXPECT_EQ(w.oscSelect, 0u);
    EXPECT_EQ(w.sampleCount, 1024u * 1000);
    EXPECT_EQ(w.overflow, 0);
    EXPECT_EQ(w.commensurable, 0) << "all bins count alike";
    EXPECT_NEAR(w.frequency, kFrequency, 1e-3);
    // Has to hold before the loop, whose expected values are worked out for this number of bins.
    ASSERT_EQ(w.binCount, 1024u);
    std::vector<double> x;
    for (std::uint32_t i = 0; i < w.binCount; ++i) {
      // 1024 * 1000 samples spread evenly over 1024 bins.
      ASSERT_EQ(w.bins[i].countBin, 1000u) << i;
      ASSERT_NEAR(w.bins[i].x, binMean(c.wave, w.binCount, c.harmonic, i), 1e-4) << i;
      x.push_back(w.bins[i].x);
    }
    // The wave's spectrum over its period: the harmonics it holds, nothing else.
    for (unsigned m = 1; m <= 4; ++m) {
      double re = 0;
      double im = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        // Correlates the wave with a cosine and a sine of m periods over the bins. Their length
        // times 2 / N is the amplitude of that component, whatever its phase.
        re += x[i] * std::cos(kTwoPi * m * double(i) / double(x.size()));
        im += x[i] * std::sin(kTwoPi * m * double(i) / double(x.size()));
      }
      // Harmonic m of the folded wave is harmonic m * c.harmonic of the signal. For the unit at
      // harmonic 3, m = 1 is the third with 0.3, and m = 2 would be the sixth, which the wave does
      // not hold, so 0 is expected.
      const std::size_t k = std::size_t(m) * c.harmonic;
      const double held = k <= c.wave.size() ? c.wave[k - 1] : 0.0;
      // Averaging over a bin lowers the amplitudes slightly, for m = 3 by about 1.4e-5 of its
      // value, well inside the tolerance.
      EXPECT_NEAR(2 * std::hypot(re, im) / double(x.size()), held, 2e-3) << "harmonic " << m;
    }
  }
}

}  // namespace
