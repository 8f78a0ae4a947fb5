// Scope shots: assembly of the blocks of one channel, the processing job on
// the scope thread (time domain, spectra against a bare KISS FFT of the same
// windowed samples), shots dropped while a job is busy, and a job that fails
// on its window kind without stopping the scope.

#include "DAQWindow.hpp"
#include "DataProcessorWavePNGScope.hpp"
#include "LogRecorder.hpp"
#include "RasterFixture.hpp"
#include "WaitSupport.hpp"

#include <gtest/gtest.h>

#include <kiss_fft.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::plotAxis;
using test::waitUntil;

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The test cases fill this by position, so the order of the fields is part of each case: {0, 2, 2,
// 0, {1, 2, 10, 20}, true, 0, 0.5f, 3} sets mode to 3. A new field belongs at the end.
struct Block {
  std::uint32_t number = 0;
  std::uint64_t total = 0;
  std::uint64_t n = 0;  // samples per channel
  // The cases below use bits 0 and 1 for the sample width (0 is 16-bit, 1 is 32-bit) and the value
  // 4 for interleaved samples, so 5 is interleaved 32-bit.
  std::uint8_t format = 0;
  std::vector<std::int64_t> raw;  // every enabled channel, as the format lays them out
  bool last = false;
  std::uint8_t flags = 0;
  float scaling = 0.5f;
  std::uint8_t mode = 0;
  std::uint64_t channels = 2;  // channels 0 and 1 enabled
};

// The trigger falls on the first sample unless a test moves it. Channels are enabled from 0
// upwards, so a block with channels set to 1 lacks channel 1, the one these tests look at.
vqScopeWave makeBlock(const Block& b) {
  vqScopeWave w;
  w.timestamp = 1000 + b.number;
  w.firstTimestamp = 100;
  w.triggertimestamp = 100;
  w.dt = 1e-6;
  w.channelCount = b.channels;
  for (std::uint64_t c = 0; c < b.channels; ++c) {
    w.channelenable[c] = 1;
    w.channelscaling[c] = b.scaling;
    w.channeloffset[c] = 0.0;
  }
  w.blocknumber = b.number;
  w.totalsamples = b.total;
  w.samplesPerChannel = b.n;
  w.sampleFormat = b.format;
  w.blockmarker = b.last ? 1 : 0;
  w.flags = b.flags;
  w.datatransfermode = b.mode;
  for (const std::int64_t v : b.raw) {
    // Format 5 gives 5 & 3 = 1 and fills wave32. Anything else goes to wave16, including width 2
    // and format 8, so those blocks do carry data and are turned down for their format.
    if ((b.format & 0x3) == 1) {
      w.wave32.push_back(static_cast<std::int32_t>(v));
    } else {
      w.wave16.push_back(static_cast<std::int16_t>(v));
    }
  }
  return w;
}

// Every raw point of the displayed pyramid.
std::vector<std::pair<double, float>> points(const DataProcessorWavePNGScope& p) {
  std::vector<std::pair<double, float>> all;
  p.decimator().rawLevel().getPoints(-1e300, 1e300, all, false);
  return all;
}

// Members are initialised in the order of their declaration: carrier stands before p because p is
// constructed with it.
struct Scope {
  exception::ExceptionCarrier carrier;
  DataProcessorWavePNGScope p{"w0i", "/dev0/scopes/0/wave", 1, carrier};
  std::atomic<int> notices{0};

  Scope() {
    p.updateTransform(plotAxis(0, 1e-3, 400), plotAxis(-1, 1, 100));
    p.setTimeBase(1e-9);
  }
  ScopeShotNotice notice() {
    return [this] { ++notices; };
  }
  // Starts the published shot and waits for its notice.
  bool process() {
    // Read before the job starts, since the notice may come before startShotProcessing() has
    // returned here. A refused start returns false at once instead of waiting for a notice.
    const int before = notices.load();
    p.clearShotReady();
    if (!p.startShotProcessing(notice())) return false;
    return waitUntil([&] { return notices.load() > before; });
  }
  // Both sample widths are widened to 64 bits so that one expected list serves either. The 16-bit
  // samples win if there are any; with neither, the result is empty.
  std::vector<std::int64_t> published() const {
    if (!p.samples16().empty()) return {p.samples16().begin(), p.samples16().end()};
    return {p.samples32().begin(), p.samples32().end()};
  }
};

TEST(ScopeShot, AssemblyOfTheBlocksOfOneChannel) {
  // Channel 1 of two: blockwise formats put it after channel 0's n samples,
  // interleaved formats at every second sample from 1.
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    std::vector<std::int64_t> expected;  // empty: nothing published
    const char* logged;
  };
  // In the first case n is 2, so {1, 2, 10, 20} holds channel 0 at 0 and 1 and channel 1 at 2 and
  // 3, which gives 10, 20. Interleaved, {1, 10, 2, 20, 3, 30} gives the entries 1, 3 and 5. The
  // overflow case has 2 + 2 = 4 samples for a total of 3. The short blocks hold 3 values where 2 *
  // 2 are needed, and 5 where 2 * 3 are needed.
  const Case cases[] = {
      {"blocks 0, 1, 2 of 16-bit samples",
       {{0, 6, 2, 0, {1, 2, 10, 20}}, {1, 6, 2, 0, {3, 4, 30, 40}}, {2, 6, 2, 0, {5, 6, 50, 60}, true}},
       {10, 20, 30, 40, 50, 60},
       nullptr},
      {"32-bit samples", {{0, 2, 2, 1, {1, 2, 100000, -100000}, true}}, {100000, -100000}, nullptr},
      {"interleaved 16-bit samples", {{0, 3, 3, 4, {1, 10, 2, 20, 3, 30}, true}}, {10, 20, 30}, nullptr},
      {"interleaved 32-bit samples", {{0, 2, 2, 5, {1, -70000, 2, 70000}, true}}, {-70000, 70000}, nullptr},
      {"blocks 0, 1, 3: out of sequence",
       {{0, 6, 2, 0, {1, 2, 10, 20}}, {1, 6, 2, 0, {3, 4, 30, 40}}, {3, 6, 2, 0, {5, 6, 50, 60}, true}},
       {},
       nullptr},
      {"more samples than the shot's total",
       {{0, 3, 2, 0, {1, 2, 10, 20}}, {1, 3, 2, 0, {3, 4, 30, 40}, true}},
       {},
       "Actual number of samples in scope blocks exceeds 'totalSamples'. Invalidating scope shot."},
      {"block flagged invalid", {{0, 2, 2, 0, {1, 2, 10, 20}, true, 1}}, {}, nullptr},
      {"scaling of 0", {{0, 2, 2, 0, {1, 2, 10, 20}, true, 0, 0.0f}}, {}, nullptr},
      {"scaling NaN is kept", {{0, 2, 2, 0, {1, 2, 10, 20}, true, 0, kNaNf}}, {10, 20}, nullptr},
      {"unsupported sample format",
       {{0, 2, 2, 8, {1, 2, 10, 20}, true}},
       {},
       "Not supported scope sample format, scope block ignored."},
      {"sample width 2 is ignored", {{0, 2, 2, 2, {1, 2, 10, 20}, true}}, {}, nullptr},
      {"transfer mode 3 is ignored", {{0, 2, 2, 0, {1, 2, 10, 20}, true, 0, 0.5f, 3}}, {}, nullptr},
      {"channel not in the block", {{0, 2, 2, 0, {1, 2}, true, 0, 0.5f, 0, 1}}, {}, nullptr},
      {"blockwise block too short for two channels", {{0, 2, 2, 0, {1, 2, 10}, true}}, {}, "too few for 2 samples"},
      {"interleaved block too short", {{0, 3, 3, 4, {1, 10, 2, 20, 3}, true}}, {}, "too few for 3 samples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogRecorder log;
    Scope s;
    for (const Block& b : c.blocks) s.p.addScopeBlock(makeBlock(b));
    EXPECT_EQ(s.p.shotReady(), !c.expected.empty());
    if (!c.expected.empty()) {
      EXPECT_EQ(s.published(), c.expected);
    }
    int found = 0;
    // Counts the messages that contain the text; a message logged twice fails the case as well as
    // a missing one. Where logged is null the count stays 0 whatever was logged, so such cases say
    // nothing about the log.
    for (const auto& text : log.texts()) found += c.logged && text.find(c.logged) != std::string::npos;
    EXPECT_EQ(found, c.logged ? 1 : 0);
    // Whatever went before, the next shot starts cleanly with its block 0.
    s.p.clearShotReady();
    // One sample per channel, blockwise: channel 0 has 7 and channel 1 has 8. Anything kept from
    // the case's own blocks would show up beside the 8.
    s.p.addScopeBlock(makeBlock({0, 1, 1, 0, {7, 8}, true}));
    EXPECT_TRUE(s.p.shotReady());
    EXPECT_EQ(s.published(), std::vector<std::int64_t>{8});
  }
}

// A shot of interleaved samples (16-bit unless format 5), channel 1 of two,
// in one block.
vqScopeWave oneBlockShot(const std::vector<std::int64_t>& values, float scaling = 0.5f, double offset = 0.0,
                         std::uint8_t format = 4) {
  Block b{0, values.size(), values.size(), format, {}, true, 0, scaling};
  for (const std::int64_t v : values) {
    // Channel 0 is filled with zeros, so a sample picked from the wrong channel is told apart from
    // the non-zero values of channel 1.
    b.raw.push_back(0);
    b.raw.push_back(v);
  }
  vqScopeWave w = makeBlock(b);
  w.channeloffset[1] = offset;
  return w;
}

// Sample i is expected at i * dt - offset. With the time base of 1e-9 s a trigger 200 ticks in
// gives an offset of 2e-7, so the first point lies at -2e-7.
TEST(ScopeShot, TimeDomainScalingAndTriggerOffset) {
  struct Case {
    const char* name;
    std::int64_t triggerTicks;  // after the first sample
    double fullMin;             // of the horizontal axis
    float scaling;
    std::uint8_t format;
    double expectedOffset;
    double expectedValue;  // of raw sample 1000
  };
  // With the trigger at the first sample the offset comes from the axis instead: a start at -0.001
  // gives 0.001, which puts the first point on the left edge. Raw 1000 becomes 1000 * 0.5 = 500,
  // or, without a scaling, 1000 * 2 / 65536, about 0.0305.
  const Case cases[] = {
      {"trigger 200 ticks in", 200, 0.0, 0.5f, 4, 2e-7, 500.0},
      {"trigger at the first sample, axis from -1 ms", 0, -0.001, 0.5f, 4, 0.001, 500.0},
      {"trigger 100 ticks before the first sample", -100, -0.001, 0.5f, 4, -1e-7, 500.0},
      {"no scaling: full scale 2 over 2^16", 200, 0.0, kNaNf, 4, 2e-7, 1000.0 * 2.0 / 65536.0},
      {"no scaling, 32-bit samples: full scale 2 over 2^32", 200, 0.0, kNaNf, 5, 2e-7, 1000.0 * 2.0 / 4294967296.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scope s;
    s.p.updateTransform(plotAxis(c.fullMin, 0.002, 400), plotAxis(-1, 1, 100));
    DataProcessorParameters parameters;
    parameters.fullScale_i = 2.0;
    s.p.setParameters(parameters);
    vqScopeWave w = oneBlockShot(std::vector<std::int64_t>(1000, 1000), c.scaling, 0.0, c.format);
    // Added as signed numbers, because triggerTicks may be negative. The lowest case gives 100 -
    // 100 = 0, which still fits the unsigned timestamp.
    w.triggertimestamp = static_cast<std::uint64_t>(static_cast<std::int64_t>(w.firstTimestamp) + c.triggerTicks);
    s.p.addScopeBlock(w);
    ASSERT_TRUE(s.process());
    ASSERT_TRUE(s.p.takeOverShot());
    const auto raw = points(s.p);
    ASSERT_EQ(raw.size(), 1000u);
    // The expected offset is narrowed to float and widened again below, since 2e-7 has no exact
    // float value and the first time is compared for equality.
    const float offset = static_cast<float>(c.expectedOffset);
    EXPECT_EQ(raw.front().first, -double(offset));
    ASSERT_TRUE(s.p.horizontalRange().valid());
    EXPECT_EQ(s.p.horizontalRange().min(), -double(offset));
    // The range spans 1000 sample periods for 1000 samples, one more than lies between the first
    // and the last sample.
    EXPECT_DOUBLE_EQ(s.p.horizontalRange().max(), 1000 * 1e-6 - double(offset));
    EXPECT_FLOAT_EQ(raw.front().second, static_cast<float>(c.expectedValue));
    EXPECT_FLOAT_EQ(static_cast<float>(s.p.valueRange().max()), static_cast<float>(c.expectedValue));
  }
}

// The spectrum as a bare KISS FFT of the same windowed samples gives it.
std::vector<float> bareSpectrum(const std::vector<std::int64_t>& samples, float scale, std::uint32_t kind,
                                std::size_t m) {
  const auto window = createFFTWindow(kind, m);
  std::vector<kiss_fft_cpx> in(m);
  std::vector<kiss_fft_cpx> out(m);
  for (std::size_t i = 0; i < m; ++i) {
    // The sample becomes a float and is scaled as a float, then windowed as a double and narrowed
    // again. The caller compares bins with ASSERT_EQ, so another order of these conversions could
    // differ in the last bit and fail.
    in[i].r = static_cast<float>(window->w(i) * static_cast<double>(static_cast<float>(samples[i]) * scale));
    in[i].i = 0;
  }
  kiss_fft_cfg cfg = kiss_fft_alloc(static_cast<int>(m), 0, nullptr, nullptr);
  kiss_fft(cfg, in.data(), out.data());
  kiss_fft_free(cfg);
  std::vector<float> magnitude(m / 2);
  for (std::size_t k = 0; k < m / 2; ++k) {
    // Only the lower half of the bins is returned. For real input the upper half mirrors it, so
    // each bin but 0, which has no mirror image, is doubled to stand for both.
    magnitude[k] = std::sqrt(out[k].r * out[k].r + out[k].i * out[k].i) * (k == 0 ? 1.0f : 2.0f);
  }
  return magnitude;
}

TEST(ScopeShot, SpectrumEqualsABareFFTOfTheWindowedSamples) {
  // 3000 samples: 2048 enter the FFT, 1024 points. A sine of amplitude 1
  // (16000 units at 1/16000) on bin 64, a smaller cosine on bin 300.
  const double dt = 1e-6;
  std::vector<std::int64_t> samples(3000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Both waves complete whole periods in 2048 samples, so without a tapering window each stays
    // on its own bin. The largest possible sum, 16300, fits a 16-bit sample.
    samples[i] = std::llround(16000.0 * std::sin(2 * M_PI * 64.0 * double(i) / 2048.0) +
                              300.0 * std::cos(2 * M_PI * 300.0 * double(i) / 2048.0));
  }
  const float scale = 1.0f / 16000.0f;
  struct Case {
    std::int32_t window;
    bool power;
    bool density;
    bool linear;
  };
  const Case cases[] = {{0, false, false, true},
                        {1, false, false, false},
                        {2, true, false, true},
                        {3, false, true, true},
                        {1, true, true, true}};
  // One scope serves all the cases, so each must replace the settings of the one before. Each shot
  // is taken over before the next is added, as a busy scope would drop it.
  Scope s;
  for (const Case& c : cases) {
    SCOPED_TRACE("window " + std::to_string(c.window) + (c.power ? " power" : "") + (c.density ? " density" : ""));
    s.p.updateTransform(plotAxis(c.linear ? 0 : 1, 0.5 / dt, 400, 1.0, c.linear ? 0 : 1), plotAxis(-1, 1, 100));
    DataProcessorParameters parameters;
    parameters.spectrum_i = true;
    parameters.fftWindow_i = c.window;
    parameters.power_i = c.power;
    parameters.spectralDensity_i = c.density;
    parameters.fftResolution_i = 3.0;
    s.p.setParameters(parameters);
    s.p.addScopeBlock(oneBlockShot(samples, scale));
    ASSERT_TRUE(s.process());
    ASSERT_TRUE(s.p.takeOverShot());
    const auto window = createFFTWindow(static_cast<std::uint32_t>(c.window), 2048);
    const std::vector<float> bare = bareSpectrum(samples, scale, static_cast<std::uint32_t>(c.window), 2048);
    const double bandwidth = window->NENBW() * 3.0;
    const auto raw = points(s.p);
    ASSERT_EQ(raw.size(), 1024u);
    for (std::size_t k = 0; k < 1024; ++k) {
      double expected = bare[k];
      if (c.power) expected *= expected;
      // Density divides a power by the bandwidth and an amplitude by its square root, so that
      // squaring an amplitude density gives the power density.
      if (c.density) expected /= c.power ? bandwidth : std::sqrt(bandwidth);
      ASSERT_EQ(raw[k].second, static_cast<float>(expected)) << "bin " << k;
      // The bins are 0.5 / 1024 / 1e-6 = 488.28125 Hz apart, so the sine on bin 64 lies at 31250
      // Hz.
      ASSERT_DOUBLE_EQ(raw[k].first, double(k) * (0.5 / 1024 / dt));
    }
    // The points stay unnormalised and the transformation carries the factor. With a gain of 1, a
    // sine of amplitude 1 has magnitude 1024, doubled to 2048, and 2048 * 0.5 / 1024 = 1. Power
    // points are squares, so their factor is squared too.
    const double yScale = 0.5 / (1024 * window->gain());
    EXPECT_DOUBLE_EQ(s.p.transformation().yExtraScale_i, c.power ? yScale * yScale : yScale);
    // The axis of the non-linear cases starts at 1 instead of 0, and their range starts at bin 1,
    // leaving out the bin at frequency 0.
    EXPECT_EQ(s.p.horizontalRange().min(), c.linear ? 0.0 : 0.5 / 1024 / dt);
    EXPECT_EQ(s.p.horizontalRange().max(), 0.5 / dt);
    if (c.window == 0 && !c.power && !c.density) {
      EXPECT_NEAR(raw[64].second * yScale, 1.0, 1e-4) << "a sine of amplitude 1 on its bin";
    }
  }
}

TEST(ScopeShot, AModeChangeLeavesNothingOfTheOtherModesShotToDraw) {
  // A spectrum taken over, then the mode goes back to the time domain: its
  // bins, ranges and scale would be drawn on the time axis until the next
  // shot is taken over.
  Scope s;
  std::vector<std::int64_t> samples(2048);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::llround(8000.0 * std::sin(0.3 * double(i)));
  DataProcessorParameters spectrum;
  spectrum.spectrum_i = true;
  spectrum.fftResolution_i = 1.0;
  s.p.setParameters(spectrum);
  s.p.addScopeBlock(oneBlockShot(samples, 1.0f / 8000.0f));
  ASSERT_TRUE(s.process());
  ASSERT_TRUE(s.p.takeOverShot());
  ASSERT_EQ(points(s.p).size(), 1024u);
  // Makes sure that there is a spectrum scale to forget; the later check for 1.0 would prove
  // nothing otherwise.
  ASSERT_NE(s.p.transformation().yExtraScale_i, 1.0);

  // The time axis of the shot: [0, 2048 µs], ±1 V.
  const auto drawn = [&] {
    // Renders into a new image at each call and counts the bytes that are not 0, so an earlier
    // drawing cannot add to the count.
    s.p.updateTransform(plotAxis(0, 2048e-6, 400), plotAxis(-1, 1, 100));
    PNGInterface<true> image;
    image.setCurrentLayer("w0");
    s.p.renderWave(image);
    std::size_t lit = 0;
    for (const std::uint8_t b : image.getColorMap().plane) lit += b != 0;
    return lit;
  };
  s.p.forgetShownShot();
  EXPECT_TRUE(points(s.p).empty());
  EXPECT_FALSE(s.p.horizontalRange().valid());
  EXPECT_FALSE(s.p.valueRange().valid());
  EXPECT_EQ(s.p.transformation().yExtraScale_i, 1.0);
  EXPECT_EQ(drawn(), 0u);

  // The same samples in the time domain are drawn as the shot they are.
  s.p.setParameters(DataProcessorParameters());
  // No new block was added: the samples outlive forgetShownShot(), which drops only the result
  // made from them, and can be processed again in the other mode.
  ASSERT_TRUE(s.process());
  ASSERT_TRUE(s.p.takeOverShot());
  EXPECT_EQ(points(s.p).size(), 2048u);
  EXPECT_GT(drawn(), 400u);
  ASSERT_TRUE(s.p.valueRange().valid());
  EXPECT_NEAR(s.p.valueRange().max(), 1.0, 1e-3);
}

TEST(ScopeShot, ShotsThatCompleteWhileAJobIsBusyAreDropped) {
  Scope s;
  s.p.addScopeBlock(oneBlockShot({1, 2, 3}));
  ASSERT_TRUE(s.process());
  // The job has ended, but its result is not taken over yet: still busy.
  EXPECT_TRUE(s.p.busy());
  EXPECT_FALSE(s.p.startShotProcessing(s.notice()));
  // Dropped as a whole, not kept for later: the published samples stay 1, 2, 3, and the same shot
  // has to be added again after the takeover.
  s.p.addScopeBlock(oneBlockShot({4, 5, 6, 7}));
  EXPECT_FALSE(s.p.shotReady());
  EXPECT_EQ(s.published(), (std::vector<std::int64_t>{1, 2, 3}));
  ASSERT_TRUE(s.p.takeOverShot());
  EXPECT_FALSE(s.p.busy());
  EXPECT_EQ(s.p.decimator().rawLevel().size(), 3u);
  EXPECT_FALSE(s.p.takeOverShot()) << "one result, taken over once";
  s.p.addScopeBlock(oneBlockShot({4, 5, 6, 7}));
  EXPECT_TRUE(s.p.shotReady());
  ASSERT_TRUE(s.process());
  ASSERT_TRUE(s.p.takeOverShot());
  EXPECT_EQ(s.p.decimator().rawLevel().size(), 4u);
}

TEST(ScopeShot, AnUnknownWindowKindIsReportedAndTheNextShotIsProcessed) {
  test::LogRecorder log;
  Scope s;
  DataProcessorParameters parameters;
  parameters.spectrum_i = true;
  // Kinds 0 to 3 are used by the spectrum test above; 4 is the first one past them.
  parameters.fftWindow_i = 4;
  s.p.setParameters(parameters);
  for (int shot = 0; shot < 2; ++shot) {
    s.p.addScopeBlock(oneBlockShot(std::vector<std::int64_t>(64, 5)));
    ASSERT_TRUE(s.process()) << "the notice comes although the job failed";
    // A failed job leaves nothing to take over and is not busy afterwards, so the second pass can
    // start without a takeover in between.
    EXPECT_FALSE(s.p.takeOverShot());
    EXPECT_FALSE(s.p.busy());
    EXPECT_EQ(s.p.processingError(), "Unknown FFT window function.");
  }
  int logged = 0;
  for (const auto& text : log.texts()) logged += text.find("Unknown FFT window function.") != std::string::npos;
  EXPECT_EQ(logged, 1) << "told once while the setting stays";
  parameters.fftWindow_i = 1;
  s.p.setParameters(parameters);
  s.p.addScopeBlock(oneBlockShot(std::vector<std::int64_t>(64, 5)));
  ASSERT_TRUE(s.process());
  EXPECT_TRUE(s.p.takeOverShot());
  EXPECT_EQ(s.p.processingError(), "");
  EXPECT_EQ(s.p.decimator().rawLevel().size(), 32u);
  // The window error is dealt with inside the job and told through processingError(). It does not
  // reach the thread, which would count it as a failed job.
  EXPECT_EQ(s.p.thread().failedJobs(), 0u);
}

// Each new value is old + alpha * (sample - old), and both alphas noted here fit 2 / (count + 1).
// From {4, 8} the shot {0, 0} gives {2, 4}, and {2, 2} then gives {2, 3}.
TEST(ScopeShot, ShotsAreAveragedPointByPointUntilTheCountOrLengthChanges) {
  Scope s;
  s.p.setAveraging(3, false, false, false);  // alpha 0.5
  // Uses EXPECT throughout because the ASSERT macros return without a value, which a lambda that
  // returns a vector cannot do.
  const auto shotOf = [&](std::vector<std::int64_t> values) {
    s.p.addScopeBlock(oneBlockShot(values, 1.0f));
    EXPECT_TRUE(s.process());
    EXPECT_TRUE(s.p.takeOverShot());
    std::vector<float> shown;
    for (const auto& point : points(s.p)) shown.push_back(point.second);
    return shown;
  };
  EXPECT_EQ(shotOf({4, 8}), (std::vector<float>{4, 8}));
  EXPECT_TRUE(s.p.processedShot().averagingRestarted);
  EXPECT_EQ(shotOf({0, 0}), (std::vector<float>{2, 4}));
  EXPECT_FALSE(s.p.processedShot().averagingRestarted);
  EXPECT_EQ(shotOf({2, 2}), (std::vector<float>{2, 3}));
  EXPECT_EQ(shotOf({6, 6, 6}), (std::vector<float>{6, 6, 6})) << "another length starts again";
  s.p.setAveraging(1, false, false, false);
  EXPECT_EQ(shotOf({0, 0, 0}), (std::vector<float>{0, 0, 0})) << "a count of 1 shows every shot as it is";
  EXPECT_FALSE(s.p.processedShot().averagingRestarted);
  s.p.setAveraging(0, false, false, false);
  EXPECT_EQ(shotOf({1, 1}), (std::vector<float>{1, 1}));
  EXPECT_FALSE(s.p.processedShot().averagingRestarted) << "a count of 0 averages nothing either";

  s.p.setAveraging(3, false, false, false);
  EXPECT_EQ(shotOf({4, 4}), (std::vector<float>{4, 4}));
  EXPECT_EQ(shotOf({0, 0}), (std::vector<float>{2, 2}));
  s.p.setAveraging(5, false, false, false);  // alpha 1/3
  // Had the old average of 2 gone on with alpha 1/3, this shot would show about 1.33 instead of 0.
  EXPECT_EQ(shotOf({0, 0}), (std::vector<float>{0, 0})) << "a new count starts again";
  EXPECT_EQ(shotOf({3, 3}), (std::vector<float>{1, 1}));
  // A clear asked for on the session thread restarts the next shot's
  // average, once.
  s.p.setAveraging(5, false, false, true);
  // Averaged with the 1 shown before, 6 would give 1 + 5/3, about 2.67. The clear acts on this one
  // shot: the next 0 gives 6 - 6/3 = 4 although setAveraging() was not called again.
  EXPECT_EQ(shotOf({6, 6}), (std::vector<float>{6, 6}));
  EXPECT_TRUE(s.p.processedShot().averagingRestarted);
  const std::vector<float> next = shotOf({0, 0});
  ASSERT_EQ(next.size(), 2u);
  EXPECT_FLOAT_EQ(next[1], 4.0f) << "averaged again";
  EXPECT_FALSE(s.p.processedShot().averagingRestarted);
}

TEST(ScopeShot, ShotsThatCompleteWhileHeldAreDropped) {
  Scope s;
  s.p.addScopeBlock(oneBlockShot({1, 2, 3}));
  ASSERT_TRUE(s.process());
  ASSERT_TRUE(s.p.takeOverShot());
  DataProcessorParameters held;
  held.holdShots_i = true;
  s.p.setParameters(held);
  // Unlike a busy scope, this one has its result taken over already; the hold setting alone keeps
  // the shot out.
  s.p.addScopeBlock(oneBlockShot({4, 5, 6, 7}));
  EXPECT_FALSE(s.p.shotReady());
  EXPECT_EQ(s.published(), (std::vector<std::int64_t>{1, 2, 3})) << "the shot shown stays";
  // Released, the next complete shot is published with its block 0.
  s.p.setParameters(DataProcessorParameters());
  s.p.addScopeBlock(oneBlockShot({8, 9}));
  EXPECT_TRUE(s.p.shotReady());
  EXPECT_EQ(s.published(), (std::vector<std::int64_t>{8, 9}));
}

TEST(ScopeShot, NonFiniteValuesStayOutOfTheRangesAndAreCounted) {
  struct Case {
    const char* name;
    double offset;
    bool spectrum;
    std::uint64_t nonFinite;
  };
  // A bad offset spoils all four samples. The silent shot has two bins, each 0 divided by the root
  // of a bandwidth of 0, which is NaN, so two are counted.
  const Case cases[] = {
      {"NaN offset", kNaN, false, 4},
      {"infinite offset", std::numeric_limits<double>::infinity(), false, 4},
      {"0/0 density of a silent shot at resolution 0", 0.0, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scope s;
    DataProcessorParameters parameters;
    parameters.spectrum_i = c.spectrum;
    parameters.spectralDensity_i = true;
    parameters.fftResolution_i = 0.0;
    s.p.setParameters(parameters);
    s.p.addScopeBlock(oneBlockShot({0, 0, 0, 0}, 0.5f, c.offset));
    ASSERT_TRUE(s.process());
    EXPECT_EQ(s.p.processedShot().nonFinite, c.nonFinite);
    // No finite value is left in any of the cases, so the range has nothing to start from and
    // stays invalid.
    EXPECT_FALSE(s.p.processedShot().yRange.valid());
    s.p.takeOverShot();
    EXPECT_FALSE(s.p.busy());
  }
}

}  // namespace
}  // namespace norvex
