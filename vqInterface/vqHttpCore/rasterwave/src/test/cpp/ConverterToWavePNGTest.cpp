// Spectrum clusters into a raster processor: every grid point pushed,
// averaged point by point, NaN grid points keeping their slots.

#include "ConverterToWavePNG.hpp"
#include "DataProcessorWavePNG.hpp"
#include "RasterFixture.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace {

// Feeds spectrum clusters through a converter into a real raster processor and compares the points
// left in its undecimated level. The tests build clusters with a shared helper, wrap them in a
// data node and let the node accept the converter, which writes to the processor it was given.
// Averages carry over from one feed to the next, so the order of feeds within a test matters.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Points = std::vector<std::pair<double, double>>;
using Processor = DataProcessorWavePNG<double, double>;

class ValueParameter : public WaveParameterSource {
public:
  bool parameterBool(const std::string&, const std::string&, bool fallback) const override { return fallback; }
  std::string parameterString(const std::string&, const std::string& name, const std::string& fallback) const override {
    // Picks the cluster entry to draw; the name must match the key that cluster() fills.
    return name == "variable" ? "value" : fallback;
  }
};

vqAnyCluster cluster(std::vector<double> grid, std::vector<double> value) {
  vqAnyCluster c;
  c.elements["grid"] = std::move(grid);
  c.elements["value"] = std::move(value);
  // The size is read from the stored entry because the grid argument has already been moved from.
  c.elements["bandwidth"] = std::vector<double>(c.elements["grid"].size(), 1.0);
  return c;
}

// An empty list still yields one chunk, just without samples, which the last test relies on.
std::shared_ptr<vqData<vqAnyCluster>> node(std::vector<vqAnyCluster> clusters) {
  auto n = std::make_shared<vqData<vqAnyCluster>>(true);
  auto chunk = std::make_shared<vqDataChunk<vqAnyCluster>>();
  chunk->samples = std::move(clusters);
  n->chunks().push_back(chunk);
  return n;
}

struct Wave {
  explicit Wave(std::int64_t averaging = 0) {
    p.setParameterSource(&parameters, "/dev0/spectrum/0");
    p.updateTransform(test::plotAxis(0, 10, 400), test::plotAxis(0, 10, 100));
    p.setAveraging(averaging, false, false, false);
  }
  void feed(const vqAnyCluster& c) {
    // The converter is new for each feed, so an average that spans feeds has to live in the
    // processor.
    ConverterToWavePNG converter(&p);
    node({c})->accept(converter);
  }
  Points points() const {
    typename Processor::LevelBase::Points_t raw;
    // The bounds take in all finite positions used here, so points outside the visible axis are
    // returned too.
    p.decimator().rawLevel().getPoints(-1e300, 1e300, raw, false);
    return Points(raw.begin(), raw.end());
  }
  // Declared before the processor, which is given its address, so it is destroyed after it.
  ValueParameter parameters;
  Processor p{"w0i", "/dev0/spectrum/0", 0};
};

TEST(ConverterToWavePNG, AveragesEveryGridPointAndNaNPointsKeepTheirSlots) {
  struct Step {
    vqAnyCluster data;
    Points expected;
  };
  // Weight 0.5. A NaN position or value is not drawn but keeps its slot:
  // the points after it stay with their own averages.
  const Step steps[] = {
      {cluster({0, 1, 2, 3}, {2, 2, 2, 2}), {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},
      {cluster({0, kNaN, 2, 3}, {4, 4, 4, 4}), {{0, 3}, {2, 3}, {3, 3}}},
      {cluster({0, 1, 2, 3}, {8, 8, kNaN, 8}), {{0, 5.5}, {1, 5}, {3, 5.5}}},
      {cluster({0, 1, 2, 3}, {0, 0, 0, 0}), {{0, 2.75}, {1, 2.5}, {2, 1.5}, {3, 2.75}}},
  };
  Wave w(3);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("conversion " + std::to_string(i));
    w.feed(steps[i].data);
    EXPECT_EQ(w.points(), steps[i].expected);
    // The undrawn point still counts, so the length stays 4 and the average doesn't restart.
    EXPECT_EQ(w.p.averager().values().size(), 4u);
  }
  // A result of another length starts a new average.
  w.feed(cluster({0, 1}, {9, 9}));
  // Continuing the old average would give (2.75 + 9) / 2 = 5.875 at position 0.
  EXPECT_EQ(w.points(), (Points{{0, 9}, {1, 9}}));
}

TEST(ConverterToWavePNG, NaNPointFirstInAFreshAverage) {
  Wave w(7);  // weight 0.25
  w.feed(cluster({0, 1, 2}, {kNaN, 4, 4}));
  EXPECT_EQ(w.points(), (Points{{1, 4}, {2, 4}}));
  w.feed(cluster({0, 1, 2}, {4, 8, 8}));
  // Slot 0 takes its first finite value whole, not 0.25 · 4 = 1; the others move to 4 + 0.25 · (8
  // − 4) = 5.
  EXPECT_EQ(w.points(), (Points{{0, 4}, {1, 5}, {2, 5}}));
}

TEST(ConverterToWavePNG, WithoutAveragingEveryPointAsItIsAndTheRanges) {
  Wave w;
  w.feed(cluster({5, 20, 30}, {1, 2, 3}));  // beyond the visible [0, 10] too
  EXPECT_EQ(w.points(), (Points{{5, 1}, {20, 2}, {30, 3}}));
  ASSERT_TRUE(w.p.horizontalRange().valid());
  // The range covers the off-screen points as well, 30 on an axis that ends at 10.
  EXPECT_EQ(w.p.horizontalRange().max(), 30);
  EXPECT_EQ(w.p.valueRange().max(), 3);
  w.feed(cluster({1, 2}, {1, 2}));
  EXPECT_EQ(w.points(), (Points{{1, 1}, {2, 2}}));
}

TEST(ConverterToWavePNG, MissingEntriesClearShortOnesFailOtherNodesAreIgnored) {
  Wave w;
  w.feed(cluster({1, 2}, {1, 2}));
  vqAnyCluster shortValues = cluster({1, 2, 3}, {1, 2});
  EXPECT_THROW(w.feed(shortValues), VQException);
  // The failed conversion leaves the earlier points in place.
  EXPECT_EQ(w.points(), (Points{{1, 1}, {2, 2}}));

  ConverterToWavePNG converter(&w.p);
  auto demod = std::make_shared<vqData<vqDemodSample>>(true);
  demod->accept(converter);
  vqNodeNone none;
  none.accept(converter);
  EXPECT_EQ(w.points(), (Points{{1, 1}, {2, 2}}));

  vqAnyCluster noBandwidth = cluster({1, 2}, {1, 2});
  noBandwidth.elements.erase("bandwidth");
  w.feed(noBandwidth);
  EXPECT_TRUE(w.points().empty());
  // Filled again so that the next check can't pass on the emptiness left by the previous one.
  w.feed(cluster({1, 2}, {1, 2}));
  node({})->accept(converter);
  EXPECT_TRUE(w.points().empty());
}

}  // namespace
}  // namespace norvex
