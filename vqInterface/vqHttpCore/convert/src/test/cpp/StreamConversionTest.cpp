// Streamed demodulator, aux-input, double and scope data into a time-stamp processor:
// only samples inside the window and newer than what is kept, NaN never,
// and bad input fails before the wave changes.

#include "ConverterFixture.hpp"
#include "LogRecorder.hpp"
#include "ProcessInterface.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::makeNode;
using test::rawPoints;
using test::snapshot;
using Points = std::vector<std::pair<std::uint64_t, double>>;

// 1 ms per tick and a 10 s window: the window is the last 10000 ticks.
constexpr double kTimeBase = 1e-3;

struct Wave {
  DataProcessorTimestampWaveSVG p;
  explicit Wave(std::int64_t index = 0, std::uint64_t now = 20000) : p("w", "/dev0/demods/0/sample", index) {
    p.updateTransform(test::plotAxis(0, 10), test::plotAxis(-1, 1));
    p.setCurrentTimestamp(now);
  }
  template <typename Node>
  void feed(const Node& node) {
    ConverterToWaveSVG converter(&p);
    node.accept(converter);
  }
};

vqDemodSample demod(std::uint64_t t, double x, double y) {
  vqDemodSample s;
  s.timestamp = t;
  s.x = x;
  s.y = y;
  s.frequency = 1000.0;
  s.bits = 5;
  return s;
}

TEST(StreamConversion, DemodulatorSignalsInsideTheWindowOnceEach) {
  // The window [10000, 20000] takes one neighbour on each side: 9000 before
  // it (older than the start, so trimmed) and 21000 after it. NaN is left out.
  auto node = makeNode<vqDemodSample>({{demod(9000, 9, 9), demod(10500, 3, 4), demod(12000, kNaN, 1),
                                        demod(15000, -3, 4), demod(21000, 6, 8), demod(22000, 1, 1)}},
                                      kTimeBase);
  struct Case {
    std::int64_t index;
    Points expected;
  };
  const Case cases[] = {
      {0, {{10500, 3}, {15000, -3}, {21000, 6}}},
      {1, {{10500, 4}, {12000, 1}, {15000, 4}, {21000, 8}}},
      {2, {{10500, 5}, {15000, 5}, {21000, 10}}},  // r; NaN x gives NaN r
      {8, {{10500, 5}, {12000, 5}, {15000, 5}, {21000, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Wave w(c.index);
    w.feed(*node);
    EXPECT_EQ(rawPoints(w.p), c.expected);
    EXPECT_DOUBLE_EQ(w.p.physXScaling(), kTimeBase);
    // Again without new data: nothing more.
    w.feed(*node);
    EXPECT_EQ(rawPoints(w.p), c.expected);
  }
  // r was kept in the node's own samples.
  EXPECT_EQ(node->chunks().back()->samples[1].r, 5.0);
}

TEST(StreamConversion, NewSamplesArePushedOnceAndOldOnesLeaveTheWindow) {
  auto node = makeNode<CoreDouble>({{{11000, 1.0}, {12000, 2.0}}}, kTimeBase);
  Wave w(0, 12000);
  w.feed(*node);
  EXPECT_EQ(rawPoints(w.p), (Points{{11000, 1.0}, {12000, 2.0}}));

  auto& samples = node->chunks().back()->samples;
  samples.push_back({13000, kNaN});
  samples.push_back({22000, 4.0});
  w.p.setCurrentTimestamp(22000);  // window [12000, 22000]
  w.feed(*node);
  EXPECT_EQ(rawPoints(w.p), (Points{{12000, 2.0}, {22000, 4.0}}));
  EXPECT_EQ(w.p.decimator().droppedSamples(), 0u);  // the NaN never reached the pyramid
}

TEST(StreamConversion, AnEmptyWindowKeepsTheWaveOrShowsTheLastValue) {
  auto node = makeNode<CoreDouble>({{{100, 1.0}, {200, 6.0}}}, kTimeBase);
  Wave kept;
  kept.p.decimator().push_back(15000, 0.5);
  kept.feed(*node);
  EXPECT_EQ(rawPoints(kept.p), (Points{{15000, 0.5}}));

  Wave held;
  held.p.decimator().push_back(15000, 0.5);
  held.p.setHoldLastValue(true);
  held.feed(*node);
  EXPECT_EQ(rawPoints(held.p), (Points{{200, 6.0}}));
}

TEST(StreamConversion, AnIllegalSignalIndexFailsAndLeavesTheWave) {
  auto node = makeNode<vqDemodSample>({{demod(15000, 1, 1)}}, kTimeBase);
  for (std::int64_t index : {10, -1}) {
    Wave w(index);
    w.p.decimator().push_back(14000, 0.25);
    const auto before = snapshot(w.p);
    try {
      w.feed(*node);
      ADD_FAILURE() << "index " << index << " accepted";
    } catch (const VQAPIException& e) {
      EXPECT_NE(std::string(e.what()).find("Illegal signal index."), std::string::npos) << e.what();
    }
    EXPECT_TRUE(snapshot(w.p) == before);
  }
}

vqAuxInSample auxIn(std::uint64_t t, double ch0, double ch1) {
  vqAuxInSample s;
  s.timestamp = t;
  s.ch0 = ch0;
  s.ch1 = ch1;
  return s;
}

TEST(StreamConversion, AuxInputSamplesDrawTheSelectedChannel) {
  auto node = makeNode<vqAuxInSample>({{auxIn(9000, 9, 9), auxIn(10500, 0.25, -1.5), auxIn(12000, kNaN, 2),
                                        auxIn(15000, 3, kNaN), auxIn(21000, -4, 5), auxIn(22000, 1, 1)}},
                                      kTimeBase);
  struct Case {
    std::int64_t index;
    Points expected;
  };
  const Case cases[] = {
      {0, {{10500, 0.25}, {15000, 3}, {21000, -4}}},
      {1, {{10500, -1.5}, {12000, 2}, {21000, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Wave w(c.index);
    w.feed(*node);
    EXPECT_EQ(rawPoints(w.p), c.expected);
    w.feed(*node);
    EXPECT_EQ(rawPoints(w.p), c.expected);
  }
  // An empty window held shows the newest sample's channel.
  Wave held(1, 40000);
  held.p.setHoldLastValue(true);
  held.feed(*node);
  EXPECT_EQ(rawPoints(held.p), (Points{{22000, 1}}));
  // A channel the sample does not carry.
  for (std::int64_t index : {2, -1}) {
    Wave w(index);
    w.p.decimator().push_back(14000, 0.25);
    const auto before = snapshot(w.p);
    EXPECT_THROW(w.feed(*node), VQAPIException) << index;
    EXPECT_TRUE(snapshot(w.p) == before);
  }
}

// ---- Scope shots ---------------------------------------------------------------

struct ShotSpec {
  std::uint64_t end;         // shot time stamp
  std::uint64_t perChannel;  // samples per channel
  unsigned enabled;          // channel bit mask
  bool interleaved;
  unsigned format;                       // 0 16-bit, 1 32-bit
  double dt = 4 * kTimeBase;             // four ticks between samples
  std::size_t stored = ~std::size_t(0);  // raw samples kept (fewer makes a short shot)
};

// Raw value of channel c, sample j: 100 c + j.
vqScopeWave makeShot(const ShotSpec& s) {
  vqScopeWave w;
  w.timestamp = s.end;
  w.dt = s.dt;
  w.timeBase = kTimeBase;
  w.samplesPerChannel = s.perChannel;
  w.totalsamples = s.perChannel;
  w.sampleFormat = std::uint8_t(s.format | (s.interleaved ? 4 : 0));
  std::vector<std::size_t> channels;
  for (std::size_t c = 0; c < 4; ++c) {
    w.channelenable[c] = (s.enabled >> c) & 1;
    w.channelscaling[c] = 0.5f;
    w.channeloffset[c] = 1.0;
    if (w.channelenable[c]) channels.push_back(c);
  }
  w.channelCount = channels.size();
  const std::int64_t step = std::max<std::int64_t>(1, std::int64_t(std::trunc(s.dt / kTimeBase)));
  w.firstTimestamp = s.end - std::uint64_t(step) * s.perChannel;
  w.triggertimestamp = w.firstTimestamp;
  std::vector<std::int32_t> raw(channels.size() * s.perChannel);
  for (std::size_t k = 0; k < channels.size(); ++k) {
    for (std::size_t j = 0; j < s.perChannel; ++j) {
      const std::size_t at = s.interleaved ? j * channels.size() + k : k * s.perChannel + j;
      raw[at] = std::int32_t(100 * channels[k] + j);
    }
  }
  if (raw.size() > s.stored) raw.resize(s.stored);
  if (s.format == 1) {
    w.wave32 = raw;
  } else {
    w.wave16.assign(raw.begin(), raw.end());
  }
  return w;
}

// Sample j of channel c in a shot ending at `end` with four ticks per sample.
Points expectedShot(std::uint64_t end, std::uint64_t perChannel, std::size_t c, std::uint64_t step = 4) {
  Points p;
  for (std::uint64_t j = 0; j < perChannel; ++j) {
    p.emplace_back(end - step * perChannel + j * step, double(float(100 * c + j) * 0.5f + 1.0f));
  }
  return p;
}

TEST(ScopeConversion, TheSelectedChannelOfEachLayoutAndFormat) {
  struct Case {
    const char* name;
    unsigned enabled;
    bool interleaved;
    unsigned format;
    std::int64_t channel;
  };
  const Case cases[] = {
      {"16-bit blocks, channel 2 of 0 and 2", 0x5, false, 0, 2},
      {"32-bit blocks, channel 0", 0x3, false, 1, 0},
      {"16-bit interleaved, channel 3 of 1 and 3", 0xA, true, 0, 3},
      {"32-bit interleaved, channel 1 of 0, 1, 2", 0x7, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = makeNode<vqScopeWave>({{makeShot({15000, 8, c.enabled, c.interleaved, c.format}),
                                        makeShot({16000, 8, c.enabled, c.interleaved, c.format})}},
                                      kTimeBase);
    Wave w(c.channel, 16000);
    w.feed(*node);
    Points expected = expectedShot(15000, 8, std::size_t(c.channel));
    const Points second = expectedShot(16000, 8, std::size_t(c.channel));
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(rawPoints(w.p), expected);
    // Again: both shots are older than what is kept.
    w.feed(*node);
    EXPECT_EQ(rawPoints(w.p).size(), expected.size());
  }
}

TEST(ScopeConversion, ShortShotsAreSkippedAndAZeroStepBecomesOne) {
  test::LogRecorder log;
  // The first shot promises 8 samples per channel and holds 5.
  auto node = makeNode<vqScopeWave>(
      {{makeShot({15000, 8, 0x1, false, 0, 4 * kTimeBase, 5}), makeShot({16000, 8, 0x1, false, 0})}}, kTimeBase);
  Wave w(0, 16000);
  w.feed(*node);
  EXPECT_EQ(rawPoints(w.p), expectedShot(16000, 8, 0));
  EXPECT_EQ(log.startingWith(logging::warning, "Scope shot at 15000 holds 5 samples").size(), 1u);

  // dt below one tick: one tick per sample instead of a division by zero.
  auto fine = makeNode<vqScopeWave>({{makeShot({15000, 6, 0x1, false, 0, 0.25 * kTimeBase})}}, kTimeBase);
  Wave f(0, 15000);
  f.feed(*fine);
  EXPECT_EQ(rawPoints(f.p), expectedShot(15000, 6, 0, 1));
}

TEST(ScopeConversion, BadFormatOrChannelFailsAndLeavesTheWave) {
  struct Case {
    const char* name;
    unsigned format;
    std::int64_t channel;
    const char* message;
  };
  const Case cases[] = {
      {"float samples", 2, 0, "Not supported scope sample format"},
      {"channel 4", 0, 4, "Illegal signal index."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good shot first: nothing of it may be pushed either.
    auto node = makeNode<vqScopeWave>(
        {{makeShot({15000, 4, 0x1, false, 0}), makeShot({16000, 4, 0x1, false, c.format})}}, kTimeBase);
    Wave w(c.channel, 16000);
    w.p.decimator().push_back(11000, 0.25);
    const auto before = snapshot(w.p);
    try {
      w.feed(*node);
      ADD_FAILURE() << "accepted";
    } catch (const VQException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(snapshot(w.p) == before);
  }
}

}  // namespace
}  // namespace norvex
