// One recorded chunk fed into a time-stamp wave: the visible window from the
// wave's time origin, widened when it holds few samples, replacing what the
// wave showed; windows with nothing to draw clear it.

#include "ConverterFixture.hpp"
#include "ProcessInterface.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace norvex {
namespace {

using test::rawPoints;
using Points = std::vector<std::pair<std::uint64_t, double>>;

// 1 ms per tick; the plot shows 0 to 10 s from the origin 1000: the window
// is [1000, 11000] in ticks.
constexpr double kTimeBase = 1e-3;

// The processor starts with time origin 1000, which moves the visible 0 to 10 s onto the ticks
// 1000 to 11000. Each feed wraps its samples in a new chunk and hands it over directly, without a
// node or an accept.
struct Wave {
  DataProcessorTimestampWaveSVG p;
  explicit Wave(std::int64_t index = 0) : p("w", "/dev0/auxins/0/sample", index) {
    p.updateTransform(test::plotAxis(0, 10), test::plotAxis(-1, 1));
    p.setTimeOrigin(1000);
  }
  template <typename T>
  void feed(const std::vector<T>& samples) {
    auto chunk = std::make_shared<vqDataChunk<T>>();
    chunk->samples = samples;
    ConverterToWaveSVG converter(&p);
    feedSVGProcessor(converter, chunk, kTimeBase);
  }
};

// The value is the sample's position in the list, so a wrong window shows up in the values as well
// as in the stamps.
std::vector<CoreDouble> doubles(std::uint64_t first, std::uint64_t step, std::size_t n) {
  std::vector<CoreDouble> samples;
  for (std::size_t i = 0; i < n; ++i) samples.push_back({first + step * i, double(i)});
  return samples;
}

// Takes the samples from first up to, but not including, last.
Points expectedOf(const std::vector<CoreDouble>& samples, std::size_t first, std::size_t last) {
  Points points;
  for (std::size_t i = first; i < last; ++i) points.emplace_back(samples[i].timestamp, samples[i].value);
  return points;
}

TEST(RecordedChunkFeed, TheVisibleWindowWidenedBelowTwentySamplesReplacesTheWave) {
  // 10 in the window widen by one sample each side; 20 do not.
  std::vector<CoreDouble> ten = doubles(2000, 1000, 10);  // 2000 … 11000
  // The two insertions at the front leave 300 at index 0 and 400 at index 1, and 12000 ends up at
  // index 12. The expected range 1 to 13 thus keeps one neighbour on each side and drops 300 and
  // 13000.
  ten.insert(ten.begin(), CoreDouble{400, -1});
  ten.insert(ten.begin(), CoreDouble{300, -2});
  ten.push_back({12000, 10});
  ten.push_back({13000, 11});
  std::vector<CoreDouble> twenty = doubles(1000, 500, 20);  // 1000 … 10500
  // With 900 in front, the twenty visible samples sit at indices 1 to 20. Twenty is enough to stop
  // the widening, so 900 and 11500 both stay out.
  twenty.insert(twenty.begin(), CoreDouble{900, -1});
  twenty.push_back({11500, 20});
  const struct Case {
    const char* name;
    std::vector<CoreDouble> samples;
    Points expected;
  } cases[] = {
      {"ten", ten, expectedOf(ten, 1, 13)},
      {"twenty", twenty, expectedOf(twenty, 1, 21)},
      {"all before the window", doubles(100, 100, 5), Points{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wave w;
    // This point lies inside the visible window, so it can vanish only because the feed replaces
    // the wave instead of adding to it.
    w.p.decimator().push_back(5000, 99.0);
    w.feed(c.samples);
    EXPECT_EQ(rawPoints(w.p), c.expected);
  }
}

// A line needs two samples some time apart. Three samples at the same stamp pass the count but
// span no time, so they clear the wave just as a single sample does.
TEST(RecordedChunkFeed, NothingToDrawClearsTheWaveAndNaNIsNeverPushed) {
  const struct Case {
    const char* name;
    std::vector<CoreDouble> samples;
  } cases[] = {
      {"empty", {}},
      {"one sample", {{5000, 1}}},
      {"one time stamp", {{5000, 1}, {5000, 2}, {5000, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wave w;
    w.p.decimator().push_back(5000, 99.0);
    w.feed(c.samples);
    EXPECT_TRUE(rawPoints(w.p).empty());
  }
  Wave w;
  // The NaN in the middle is left out on its own; the samples on both sides stay and the wave is
  // not cleared.
  w.feed(std::vector<CoreDouble>{{2000, 1}, {3000, std::nan("")}, {4000, 3}});
  EXPECT_EQ(rawPoints(w.p), (Points{{2000, 1}, {4000, 3}}));
}

TEST(RecordedChunkFeed, DemodulatorChunksGiveTheSelectedSignalAndABadIndexLeavesTheWave) {
  std::vector<vqDemodSample> samples(3);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i].timestamp = 2000 + 1000 * i;
    samples[i].x = 3;
    samples[i].y = 4;
  }
  // Index 1 selects y, so each point reads 4.
  Wave y(1);
  y.feed(samples);
  EXPECT_EQ(rawPoints(y.p), (Points{{2000, 4}, {3000, 4}, {4000, 4}}));
  // The index has to be rejected before the old wave is cleared, which is why the point at 5000 is
  // still there after the exception.
  Wave bad(-1);
  bad.p.decimator().push_back(5000, 99.0);
  EXPECT_THROW(bad.feed(samples), VQException);
  EXPECT_EQ(rawPoints(bad.p), (Points{{5000, 99.0}}));

  // A processor of another kind is left alone.
  DataProcessorWaveSVG other("w", "/dev0/demods/0/sample", 0);
  other.decimator().push_back(1.0, 2.0);
  ConverterToWaveSVG converter(&other);
  auto chunk = std::make_shared<vqDataChunk<vqDemodSample>>();
  chunk->samples = samples;
  feedSVGProcessor(converter, chunk, kTimeBase);
  // The one point pushed before is still counted, so the feed neither cleared this processor nor
  // added to it.
  EXPECT_EQ(other.decimator().size(0.0, 10.0), 1u);
}

}  // namespace
}  // namespace norvex
