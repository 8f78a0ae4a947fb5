#pragma once
// Per-point statistics of the sweeper: one object per measured signal path
// accumulates the samples after a point has settled and writes mean, standard
// deviation and power into the sweep's result record.

#include "DAQSamples.hpp"
#include "vqAPI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

// Running mean and variance (Welford) and the mean square.
struct Statistics {
  std::uint64_t count = 0;
  double mean = 0;
  double m2 = 0;
  double sumSquares = 0;

  void add(double value) {
    const double n = static_cast<double>(count + 1);
    const double d = value - mean;
    count += 1;
    mean += d / n;
    m2 += (value - mean) * d;
    sumSquares += value * value;
  }
  void reset() { *this = Statistics(); }
  double average() const { return count > 0 ? mean : kNaN; }
  // The sample standard deviation (n - 1).
  double stddev() const { return count > 1 ? std::sqrt(m2 / static_cast<double>(count - 1)) : kNaN; }
  double power() const { return count > 0 ? sumSquares / static_cast<double>(count) : kNaN; }
};

class EventStatisticsBase {
public:
  EventStatisticsBase(bool timestamped, std::uint64_t accumulators, std::uint64_t demodIndex, bool unwrapPhase)
      : statistics(accumulators), timestamped(timestamped), demodIndex(demodIndex), unwrapPhase(unwrapPhase) {}
  virtual ~EventStatisticsBase() = default;

  // Accepts the samples of `event` stamped after `start`, until the first
  // accumulator holds `maxCount` values.
  virtual void process(const VQEvent&, std::uint64_t, std::uint64_t) {}
  // Writes this point's figures at `index` of the record's elements.
  virtual void assign(vqAnyCluster&, std::uint64_t) {}
  // Only doubles, integers and demodulator samples are measured; the other
  // kinds are known by path and take part in a point with grid and bandwidth.
  virtual bool measures() const { return false; }
  virtual bool isDemod() const { return false; }

  std::uint64_t count() const { return statistics.empty() ? 0 : statistics.front().count; }
  void resetPoint() {
    for (Statistics& s : statistics) s.reset();
    phaseOffset = 0;
    pointDone = false;
  }

  std::vector<Statistics> statistics;
  std::uint64_t lastSampleTimestamp = 0;
  bool timestamped;
  std::uint64_t demodIndex;
  bool pointDone = false;
  double phaseOffset = 0;
  bool unwrapPhase;
  double previousPhase = 0;
};

// The kinds nothing is measured of (aux inputs, DIO, scope and pulse-width
// waves, byte arrays, tree changes, replies).
template <typename T>
class EventStatistics : public EventStatisticsBase {
public:
  explicit EventStatistics(bool timestamped) : EventStatisticsBase(timestamped, 1, 0, false) {}
};

template <>
class EventStatistics<double> : public EventStatisticsBase {
public:
  explicit EventStatistics(bool timestamped) : EventStatisticsBase(timestamped, 1, 0, false) {}
  void process(const VQEvent& event, std::uint64_t start, std::uint64_t maxCount) override;
  void assign(vqAnyCluster& cluster, std::uint64_t index) override;
  bool measures() const override { return true; }
};

template <>
class EventStatistics<std::int64_t> : public EventStatisticsBase {
public:
  explicit EventStatistics(bool timestamped) : EventStatisticsBase(timestamped, 1, 0, false) {}
  void process(const VQEvent& event, std::uint64_t start, std::uint64_t maxCount) override;
  void assign(vqAnyCluster& cluster, std::uint64_t index) override;
  bool measures() const override { return true; }
};

template <>
class EventStatistics<vqDemodSample> : public EventStatisticsBase {
public:
  EventStatistics(std::uint64_t demodIndex, bool unwrapPhase) : EventStatisticsBase(true, 7, demodIndex, unwrapPhase) {}
  void process(const VQEvent& event, std::uint64_t start, std::uint64_t maxCount) override;
  void assign(vqAnyCluster& cluster, std::uint64_t index) override;
  bool measures() const override { return true; }
  bool isDemod() const override { return true; }
};

// The statistics object for an event of `valueType` on `path` (lower case);
// VQException "Unknown event type." for a type without one.
std::shared_ptr<EventStatisticsBase> makeEventStatistics(std::uint32_t valueType, const std::string& path,
                                                         bool unwrapPhase);

// The demodulator number of a demodulator path (/dev2/demods/3/sample: 3);
// 1 for a path of three parts or fewer.
std::uint64_t demodIndexOfPath(const std::string& path);

// The elements the loop creates in a record for `valueType`.
const std::vector<std::string>& resultElementNames(std::uint32_t valueType);

}  // namespace impl
}  // namespace norvex
