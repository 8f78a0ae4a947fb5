/*
 * Gathers the samples of one sweep point and writes their average, standard deviation and power
 * into a result cluster. makeEventStatistics picks the collector for an event's value type,
 * process feeds it samples taken after the settling until the wanted count is reached, and assign
 * stores the result at the point's index. The scalar collectors share one template, while the
 * demodulator one also derives amplitude and phase and carries its unwrapping state from event to
 * event. makeEventStatistics and resultElementNames must know the same value types, as both throw
 * on an unknown one.
 */
#include "SweepStatistics.hpp"

#include "VQAPIException.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/math/constants/constants.hpp>

#include <cmath>

namespace norvex {
namespace impl {

namespace {

constexpr double kPi = boost::math::constants::pi<double>();

// Bare values take the sample time the loop lent them; timed ones their own.
template <typename Timed, typename Bare>
void processScalar(EventStatisticsBase& s, const VQEvent& event, std::uint32_t bareType, std::uint64_t start,
                   std::uint64_t maxCount) {
  for (std::uint32_t i = 0; i < event.count; ++i) {
    // Checked before each value, so an event can be used in part: the values beyond the limit are
    // dropped.
    if (s.count() >= maxCount) return;
    if (event.valueType == bareType) {
      // The lent time does not move inside the loop, so the bare values of one event are either
      // all late enough or all skipped.
      if (s.lastSampleTimestamp > start)
        s.statistics[0].add(static_cast<double>(static_cast<const Bare*>(event.value.untyped)[i]));
      continue;
    }
    const Timed& item = static_cast<const Timed*>(event.value.untyped)[i];
    // A sample taken exactly at start is still skipped: with start 1000 the first to count is
    // 1001.
    if (item.timeStamp <= start) continue;
    s.statistics[0].add(static_cast<double>(item.value));
    // Advances only with counted samples, so assignScalar stamps the cluster with the last one
    // that went into the average.
    s.lastSampleTimestamp = item.timeStamp;
  }
}

// Only reads the accumulators and does not reset them.
void assignScalar(const EventStatisticsBase& s, vqAnyCluster& cluster, std::uint64_t index) {
  const Statistics& a = s.statistics[0];
  cluster.assign("value", a.average(), index);
  cluster.assign("stddev", a.stddev(), index);
  cluster.assign("pwr", a.power(), index);
  cluster.timeStamp = s.lastSampleTimestamp;
}

}  // namespace

// The event's data is untyped, and anything not marked as the bare type is read as the timed one.
// The event must therefore have a type makeEventStatistics maps to this collector; the same holds
// for the integer version.
void EventStatistics<double>::process(const VQEvent& event, std::uint64_t start, std::uint64_t maxCount) {
  processScalar<VQTimedDouble, double>(*this, event, VQ_VALUE_TYPE_DOUBLE_DATA, start, maxCount);
}

void EventStatistics<double>::assign(vqAnyCluster& cluster, std::uint64_t index) {
  assignScalar(*this, cluster, index);
}

// Integers are accumulated as doubles, so values beyond 2^53 can lose their lowest digits.
void EventStatistics<std::int64_t>::process(const VQEvent& event, std::uint64_t start, std::uint64_t maxCount) {
  processScalar<VQTimedInteger, std::int64_t>(*this, event, VQ_VALUE_TYPE_INTEGER_DATA, start, maxCount);
}

void EventStatistics<std::int64_t>::assign(vqAnyCluster& cluster, std::uint64_t index) {
  assignScalar(*this, cluster, index);
}

// Fills seven accumulators per sample; their positions are the contract with assign, which finds
// its names by the same index.
void EventStatistics<vqDemodSample>::process(const VQEvent& event, std::uint64_t start, std::uint64_t maxCount) {
  const VQDemodSample* samples = event.value.demodSample;
  for (std::uint32_t i = 0; i < event.count; ++i) {
    if (count() >= maxCount) return;
    const VQDemodSample& s = samples[i];
    // Only samples after `start`, the end of the point's settling, count:
    // older ones still show the previous point.
    if (s.timeStamp <= start) continue;
    statistics[0].add(s.x);
    statistics[1].add(s.y);
    statistics[2].add(s.frequency);
    // The amplitude is taken per sample and then averaged, which is not the amplitude of the
    // averaged x and y: samples (1, 0) and (-1, 0) average to x = 0 but r = 1.
    statistics[3].add(std::sqrt(s.x * s.x + s.y * s.y));
    const double theta = std::atan2(s.y, s.x);
    const double d = theta - previousPhase;
    // Stores the raw angle without the offset, because the jump test compares two raw atan2
    // results.
    previousPhase = theta;
    // A jump of more than half a turn between two samples is the wrap of
    // atan2, not the signal: the offset carries the whole turns.
    if (d < -kPi) phaseOffset += 2 * kPi;
    // From -3.1 to 3.1 the difference is 6.2, so the offset drops by a full turn and the phase
    // continues at about -3.18. The opposite jump, from 3.1 to -3.1, continues at about 3.18.
    if (d > kPi) phaseOffset -= 2 * kPi;
    // The offset is tracked even when unwrapping is off; it is then just not added.
    statistics[4].add(unwrapPhase ? theta + phaseOffset : theta);
    statistics[5].add(s.auxIn0);
    statistics[6].add(s.auxIn1);
    lastSampleTimestamp = s.timeStamp;
  }
}

void EventStatistics<vqDemodSample>::assign(vqAnyCluster& cluster, std::uint64_t index) {
  // Accumulators in the order x, y, frequency, r, phase, aux 0, aux 1.
  static const char* const names[] = {"x", "y", "frequency", "r", "phase", "auxin0", "auxin1"};
  // Writes r and phase before frequency, the sequence resultElementNames uses. The numbers index
  // both the names and the accumulators, so a new quantity needs an entry in each.
  static const int order[] = {0, 1, 3, 4, 2, 5, 6};
  for (int k : order) {
    const Statistics& a = statistics[k];
    const std::string name = names[k];
    cluster.assign(name, a.average(), index);
    cluster.assign(name + "stddev", a.stddev(), index);
    cluster.assign(name + "pwr", a.power(), index);
  }
  cluster.timeStamp = lastSampleTimestamp;
  // Has to follow the loop, which stores this point's phase first.
  if (unwrapPhase) cluster.phaseUnwrap("phase");
}

// The leading slash makes the first part empty, so the example splits into "", dev0, demods, 3,
// sample. A path too short to hold a number yields 1.
std::uint64_t demodIndexOfPath(const std::string& path) {
  std::vector<std::string> parts;
  boost::split(parts, path, boost::is_any_of("/"), boost::token_compress_on);
  // "/dev0/demods/3/sample": the number is the third element.
  if (parts.size() <= 3) return 1;
  const std::string& text = parts[3];
  // The digit test is needed because stoull would read "3abc" as 3. Nineteen digits always fit
  // into 64 unsigned bits, so the conversion cannot overflow.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
    VQ_THROW(VQAPIException("\"" + text + "\" in " + path + " is not a demodulator number."));
  }
  return std::stoull(text);
}

std::shared_ptr<EventStatisticsBase> makeEventStatistics(std::uint32_t valueType, const std::string& path,
                                                         bool unwrapPhase) {
  switch (valueType) {
    case VQ_VALUE_TYPE_DOUBLE_DATA:
    case VQ_VALUE_TYPE_DOUBLE_DATA_TS:
      // The flag tells timed values from bare ones, which have no time stamp of their own.
      return std::make_shared<EventStatistics<double>>(valueType == VQ_VALUE_TYPE_DOUBLE_DATA_TS);
    case VQ_VALUE_TYPE_INTEGER_DATA:
    case VQ_VALUE_TYPE_INTEGER_DATA_TS:
      return std::make_shared<EventStatistics<std::int64_t>>(valueType == VQ_VALUE_TYPE_INTEGER_DATA_TS);
    case VQ_VALUE_TYPE_DEMOD_SAMPLE:
      // Can throw for a path whose demodulator part is not a number, such as a wildcard.
      return std::make_shared<EventStatistics<vqDemodSample>>(demodIndexOfPath(path), unwrapPhase);
    case VQ_VALUE_TYPE_SCOPE_WAVE_V1:
    case VQ_VALUE_TYPE_BYTE_ARRAY:
    // Types without a single number to average share this collector, and resultElementNames lists
    // just the grid and the bandwidth for them.
    case VQ_VALUE_TYPE_TREE_CHANGE: return std::make_shared<EventStatistics<vqScopeWave>>(false);
    case VQ_VALUE_TYPE_SCOPE_WAVE:
    case VQ_VALUE_TYPE_SCOPE_WAVE_EXT:
    case VQ_VALUE_TYPE_AUXIN_SAMPLE:
    case VQ_VALUE_TYPE_DIO_SAMPLE:
    case VQ_VALUE_TYPE_BYTE_ARRAY_TS:
    case VQ_VALUE_TYPE_PWA_WAVE:
    case VQ_VALUE_TYPE_TREE_CHANGE_TS:
    case VQ_VALUE_TYPE_ASYNC_REPLY: return std::make_shared<EventStatistics<vqScopeWave>>(true);
    default: VQ_THROW(VQException("Unknown event type."));
  }
}

// Returns references to static lists, which stay valid after the call, so callers need no copy.
const std::vector<std::string>& resultElementNames(std::uint32_t valueType) {
  static const std::vector<std::string> scalar = {"grid", "bandwidth", "value", "stddev", "pwr"};
  // The names from x to auxin1pwr must match what the demodulator's assign builds from a base name
  // plus "stddev" or "pwr". The remaining ones, such as settling or tcmeas, are not written by
  // that assign.
  static const std::vector<std::string> demod = {"grid",
                                                 "bandwidth",
                                                 "settimestamp",
                                                 "settling",
                                                 "nexttimestamp",
                                                 "x",
                                                 "xstddev",
                                                 "xpwr",
                                                 "y",
                                                 "ystddev",
                                                 "ypwr",
                                                 "r",
                                                 "rstddev",
                                                 "rpwr",
                                                 "phase",
                                                 "phasestddev",
                                                 "phasepwr",
                                                 "frequency",
                                                 "frequencystddev",
                                                 "frequencypwr",
                                                 "auxin0",
                                                 "auxin0stddev",
                                                 "auxin0pwr",
                                                 "auxin1",
                                                 "auxin1stddev",
                                                 "auxin1pwr",
                                                 "tc",
                                                 "tcmeas"};
  static const std::vector<std::string> plain = {"grid", "bandwidth"};
  switch (valueType) {
    case VQ_VALUE_TYPE_DOUBLE_DATA:
    case VQ_VALUE_TYPE_DOUBLE_DATA_TS:
    case VQ_VALUE_TYPE_INTEGER_DATA:
    case VQ_VALUE_TYPE_INTEGER_DATA_TS: return scalar;
    case VQ_VALUE_TYPE_DEMOD_SAMPLE: return demod;
    case VQ_VALUE_TYPE_SCOPE_WAVE_V1:
    case VQ_VALUE_TYPE_SCOPE_WAVE:
    case VQ_VALUE_TYPE_SCOPE_WAVE_EXT:
    case VQ_VALUE_TYPE_AUXIN_SAMPLE:
    case VQ_VALUE_TYPE_DIO_SAMPLE:
    case VQ_VALUE_TYPE_BYTE_ARRAY:
    case VQ_VALUE_TYPE_BYTE_ARRAY_TS:
    case VQ_VALUE_TYPE_PWA_WAVE:
    case VQ_VALUE_TYPE_TREE_CHANGE:
    case VQ_VALUE_TYPE_TREE_CHANGE_TS:
    case VQ_VALUE_TYPE_ASYNC_REPLY: return plain;
    default: VQ_THROW(VQException("Unknown event type."));
  }
}

}  // namespace impl
}  // namespace norvex
