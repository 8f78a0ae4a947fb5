// The samples of a node in the numerical figure's time window, fed into a
// tile's processor: whole windows, continued passes, the newest value held
// when the window is empty, demodulator and aux-input signal selection and the following value range.

#include "LogRecorder.hpp"
#include "NumericalConverters.hpp"
#include "PlotAxis.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace norvex {
namespace test {
namespace {

// Values over [0, 10] on 100 pixels; 10 s of time on `width` pixels.
struct Tile {
  // This initializer is not used when the constructor below runs, as that one initializes p itself
  // with the signal.
  DataProcessorWaveNumerical p{"w0i", "/dev0/x", 0};
  explicit Tile(std::int64_t width = 200, std::int32_t scaling = SCALING_AUTO, std::int64_t signal = 0)
      : p("w0i", "/dev0/x", signal) {
    Limit values = plotAxis(0, 10, 100);
    // Set before updateTransform, which is where the processor gets the value axis together with
    // its scaling.
    values.setAutoScaling(scaling);
    p.updateTransform(values, plotAxis(-10, 0, width));
  }
  void convert(const vqNode& node) {
    ConverterToWaveNumerical converter(&p);
    node.accept(converter);
  }
  // The number of values in the current histogram. It tells a pass that went on counting from one
  // that started again.
  double count() const { return p.histogram().getParameter("count"); }
};

// One sample every 10 ticks at 1 ms per tick, value t / 10000 (0 … 10).
std::shared_ptr<vqData<CoreDouble>> ramp(std::uint64_t last) {
  auto node = std::make_shared<vqData<CoreDouble>>(true);
  node->updateTimeBase(1e-3);
  node->chunks().push_back(std::make_shared<vqDataChunk<CoreDouble>>());
  // The end is included: ramp(100) has 11 samples, at ticks 0 to 100, and ramp(20000) ends with
  // the value 2.0.
  for (std::uint64_t t = 0; t <= last; t += 10) node->chunks().back()->samples.push_back({t, double(t) / 10000.0});
  return node;
}

TEST(TileConverter, WholeWindowsOrContinuedPasses) {
  // The 10 s window holds 1001 samples (+1 before it); 200 pixels are fewer,
  // so passes continue; 5000 pixels are more, so every pass starts again.
  const struct {
    const char* name;
    std::int64_t width;
    // At tick 20000 the window begins at 10000, which gives 1001 samples and the one before. Ten
    // more samples follow: a continued pass adds them and reaches 1012, a restarted one counts its
    // moved window afresh and is back at 1002.
    double secondPass;  // values counted after the second pass
  } cases[] = {
      {"continued", 200, 1002 + 10},
      {"whole window", 5000, 1002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tile tile(c.width);
    auto node = ramp(20000);
    tile.p.setCurrentTimestamp(20000);
    tile.convert(*node);
    EXPECT_EQ(tile.count(), 1002);
    EXPECT_DOUBLE_EQ(tile.p.lastValue(), 2.0);
    // 0.5 differs from the 2.0 at the end of the ramp, so lastValue shows that the second pass
    // reached the new samples.
    for (std::uint64_t t = 20010; t <= 20100; t += 10) node->chunks().back()->samples.push_back({t, 0.5});
    tile.p.setCurrentTimestamp(20100);
    tile.convert(*node);
    EXPECT_EQ(tile.count(), c.secondPass);
    EXPECT_DOUBLE_EQ(tile.p.lastValue(), 0.5);
  }
}

TEST(TileConverter, AnEmptyWindowHoldsTheNewestValueWhenAsked) {
  const struct {
    const char* name;
    bool hold;
    double newest;
    double count;
  } cases[] = {
      {"not held", false, 3.0, 0},
      {"held", true, 3.0, 1},
      {"held NaN", true, std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Auto scaling and the narrow width, though the width hardly matters here since no sample lies
    // in the window.
    Tile tile;
    auto node = ramp(100);
    node->chunks().back()->samples.back().value = c.newest;
    tile.p.setHoldLastValue(c.hold);
    // The samples end at tick 100 and the window begins at 990000, so all of them are far too old.
    tile.p.setCurrentTimestamp(1000000);
    tile.convert(*node);
    // A held NaN is not counted, yet the histogram is restarted for it, so the next check sees an
    // average in both held cases.
    EXPECT_EQ(tile.count(), c.count);
    EXPECT_EQ(tile.p.histogramAverage().empty(), !c.hold) << "restarted only when held";
  }
}

TEST(TileConverter, DemodulatorSignalsAndTheirIndex) {
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->updateTimeBase(1e-3);
  node->chunks().push_back(std::make_shared<vqDataChunk<vqDemodSample>>());
  vqDemodSample s;
  s.timestamp = 100;
  s.x = 3;
  s.y = 4;
  node->chunks().back()->samples.push_back(s);
  // Signal 2 is the magnitude: x = 3 and y = 4 give 5. The follow scaling is needed for the value
  // range checked below.
  Tile r(200, SCALING_FOLLOW, 2);
  r.p.setCurrentTimestamp(100);
  r.convert(*node);
  EXPECT_DOUBLE_EQ(r.p.lastValue(), 5.0);
  // The conversion writes the magnitude into the node's own sample, so converting changes the data
  // it reads.
  EXPECT_EQ(node->chunks().back()->samples.back().r, 5.0) << "kept in the sample";
  ASSERT_TRUE(r.p.valueRange().valid()) << "the axis follows the chunk's range";
  EXPECT_EQ(r.p.valueRange().min(), 5.0);
  EXPECT_EQ(r.p.valueRange().max(), 5.0);

  Tile bad(200, SCALING_AUTO, 10);
  bad.p.setCurrentTimestamp(100);
  // Caught by hand instead of with EXPECT_THROW, because the text of the error is checked too.
  try {
    bad.convert(*node);
    ADD_FAILURE() << "no error for signal 10";
  } catch (const VQAPIException& e) {
    EXPECT_STREQ(e.what(), "Illegal signal index.");
  }
}

TEST(TileConverter, AuxInputChannelsAndTheirIndex) {
  auto node = std::make_shared<vqData<vqAuxInSample>>(true);
  node->updateTimeBase(1e-3);
  node->chunks().push_back(std::make_shared<vqDataChunk<vqAuxInSample>>());
  for (std::uint64_t t = 100; t <= 130; t += 10) {
    vqAuxInSample s;
    s.timestamp = t;
    s.ch0 = 0.25 * double(t / 10);
    // The samples are -10, -11, NaN and -13. The expected range of -13 to -10 shows that the NaN
    // is passed over and does not spoil the minimum or maximum.
    s.ch1 = t == 120 ? kNaN : -double(t / 10);
    node->chunks().back()->samples.push_back(s);
  }
  const struct {
    std::int64_t index;
    double last, min, max;
  } cases[] = {{0, 3.25, 2.5, 3.25}, {1, -13, -13, -10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    Tile tile(200, SCALING_FOLLOW, c.index);
    tile.p.setCurrentTimestamp(130);
    tile.convert(*node);
    EXPECT_DOUBLE_EQ(tile.p.lastValue(), c.last);
    ASSERT_TRUE(tile.p.valueRange().valid()) << "the axis follows the channel's range";
    EXPECT_EQ(tile.p.valueRange().min(), c.min);
    EXPECT_EQ(tile.p.valueRange().max(), c.max);
  }
  // One index just above the two channels and one below zero; both must throw before a value
  // reaches the tile, so lastValue stays 0.
  for (std::int64_t index : {2, -1}) {
    Tile bad(200, SCALING_AUTO, index);
    bad.p.setCurrentTimestamp(130);
    EXPECT_THROW(bad.convert(*node), VQAPIException) << index;
    EXPECT_EQ(bad.p.lastValue(), 0.0) << index;
  }
}

TEST(TileConverter, OtherNodesLeaveTheTileAlone) {
  LogRecorder log;
  Tile tile;
  tile.p.setCurrentTimestamp(100);
  auto integers = std::make_shared<vqData<CoreInteger>>(true);
  integers->chunks().push_back(std::make_shared<vqDataChunk<CoreInteger>>());
  // At the tile's current time, so it is the integer type and not the window that keeps this value
  // out.
  integers->chunks().back()->samples.push_back({100, 5});
  tile.convert(*integers);
  tile.convert(vqNodeNone());
  tile.convert(vqData<CoreDouble>(true));  // no chunk
  // A converter without a processor has to accept a node with samples and do nothing.
  ConverterToWaveNumerical nobody(nullptr);
  ramp(100)->accept(nobody);
  EXPECT_TRUE(tile.p.histogramAverage().empty());
  EXPECT_EQ(tile.p.lastValue(), 0.0);
  int logged = 0;
  // Adds 1 for each matching text. Of all the conversions above only the empty node logs this; the
  // node without a chunk stays silent.
  for (const auto& text : log.texts()) logged += text == "Warning: Returning EmptyNode. Value will be empty.";
  EXPECT_EQ(logged, 1);
}

}  // namespace
}  // namespace test
}  // namespace norvex
