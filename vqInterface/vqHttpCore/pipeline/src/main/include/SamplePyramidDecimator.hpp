#pragma once
// A wave of any length kept as a pyramid of levels: level 0 holds the raw
// samples, every level above holds statistics elements that each merge 16
// elements of the level below. A range query counts the samples first, then
// reads the finest level that stays within the caller's point budget and fills
// the two ends of the range in from the finer levels, so it touches a bounded
// number of elements however long the wave is.
//
// Instantiated for (H, V) = (double, double), (std::uint64_t time stamps,
// double) and (double, float). Samples must arrive in non-decreasing
// horizontal order; every search relies on it.

#include "Histogram.hpp"
#include "PeakFilter.hpp"
#include "WaveStatistics.hpp"

#include <boost/circular_buffer.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvex {

namespace detail {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A double as a horizontal value; an integer type truncates and saturates.
template <typename H>
H toHorizontal(double x) {
  if constexpr (std::is_integral_v<H>) {
    if (!(x > 0)) return 0;
    if (x >= 18446744073709549568.0) return std::numeric_limits<H>::max();
    return static_cast<H>(x);
  } else {
    return static_cast<H>(x);
  }
}

// b - a as a double; time stamps read their 64-bit difference as signed.
template <typename H>
double horizontalDistance(H a, H b) {
  if constexpr (std::is_integral_v<H>) {
    return static_cast<double>(static_cast<std::int64_t>(b - a));
  } else {
    return static_cast<double>(b - a);
  }
}

}  // namespace detail

class SampleElementBase {
public:
  virtual ~SampleElementBase() = default;
  virtual bool isComplete() const = 0;
  virtual double min() const = 0;
  virtual double max() const = 0;
  virtual double avg() const = 0;
  virtual double M2() const = 0;
  virtual std::size_t count() const = 0;

protected:
  SampleElementBase() = default;
  SampleElementBase(const SampleElementBase&) = default;
  SampleElementBase& operator=(const SampleElementBase&) = default;
};

// One raw sample; its own first and last horizontal value.
template <typename H, typename V>
class SampleElement final : public SampleElementBase {
public:
  SampleElement() = default;
  SampleElement(H first, H last, V value) : x_i(first), y_i(value) {
    assert(first == last && "first == last");
    (void)last;
  }
  static SampleElement key(H x) {
    SampleElement e;
    e.x_i = x;
    return e;
  }

  bool isComplete() const override { return true; }
  double min() const override { return static_cast<double>(y_i); }
  double max() const override { return static_cast<double>(y_i); }
  double avg() const override { return static_cast<double>(y_i); }
  double M2() const override { return 0.0; }
  std::size_t count() const override { return 1; }
  H firstHorizontal() const { return x_i; }
  H lastHorizontal() const { return x_i; }

  H x_i{};
  V y_i{};
};

// The statistics of a run of consecutive samples. Copies keep `merged_i`:
// a level that moves its elements into larger storage keeps them as they
// were, so no element ever merges more than 16 parts.
template <typename H, typename V>
class SampleStatsElement final : public SampleElementBase {
public:
  SampleStatsElement() = default;
  // Built from one sample.
  SampleStatsElement(H x, V value)
      : first_i(x),
        last_i(x),
        count_i(1),
        merged_i(1),
        avg_i(static_cast<double>(value)),
        min_i(static_cast<double>(value)),
        max_i(static_cast<double>(value)) {}
  // The start of a new element one level up: a completed element of the
  // level below, counted as one part.
  static SampleStatsElement startedFrom(const SampleStatsElement& completed) {
    SampleStatsElement e = completed;
    e.merged_i = 1;
    return e;
  }
  // A search key: only its horizontal values are read.
  static SampleStatsElement key(H x) {
    SampleStatsElement e;
    e.first_i = e.last_i = x;
    return e;
  }

  // Merges one raw sample (Welford); true when the element is complete now.
  bool add(H x, V value) {
    assert(count_i > 0 && "count_i > 0");
    ++merged_i;
    if (x > last_i) {
      last_i = x;
    } else if (x < first_i) {
      first_i = x;
    }
    const double v = static_cast<double>(value);
    if (v > max_i) {
      max_i = v;
    } else if (v < min_i) {
      min_i = v;
    }
    const double old = avg_i;
    ++count_i;
    avg_i = old + (v - old) / static_cast<double>(count_i);
    M2_i += (v - avg_i) * (v - old);
    return merged_i >= 16;
  }

  // Merges a completed element of the level below (pairwise, Chan).
  bool add(const SampleStatsElement& other) {
    assert(count_i > 0 && "count_i > 0");
    ++merged_i;
    if (other.first_i < first_i) first_i = other.first_i;
    if (other.last_i > last_i) last_i = other.last_i;
    if (other.min_i < min_i) min_i = other.min_i;
    if (other.max_i > max_i) max_i = other.max_i;
    const double n = static_cast<double>(count_i);
    const double m = static_cast<double>(other.count_i);
    const double total = n + m;
    const double d = other.avg_i - avg_i;
    avg_i = (avg_i * n + other.avg_i * m) / total;
    M2_i = d * d * m * n / total + other.M2_i + M2_i;
    count_i += other.count_i;
    return merged_i >= 16;
  }

  bool isComplete() const override { return merged_i >= 16; }
  double min() const override { return min_i; }
  double max() const override { return max_i; }
  double avg() const override { return avg_i; }
  double M2() const override { return M2_i; }
  std::size_t count() const override { return count_i; }
  H firstHorizontal() const { return first_i; }
  H lastHorizontal() const { return last_i; }

  H first_i{};
  H last_i{};
  std::size_t count_i = 0;
  std::uint8_t merged_i = 0;
  double avg_i = 0.0;
  double M2_i = 0.0;
  double min_i = 0.0;
  double max_i = 0.0;
};

template <typename T>
bool earlierThanFirst(const T& a, const T& b) {
  return a.firstHorizontal() < b.firstHorizontal();
}

template <typename T>
bool earlierThanLast(const T& a, const T& b) {
  return a.lastHorizontal() < b.lastHorizontal();
}

// One output column of a decimated range. The four screen words belong to
// the caller; min_i and max_i mean something only while count_i is not 0.
struct DecimatedColumn {
  std::uint64_t count_i = 0;
  std::int64_t screen_i[4] = {0, 0, 0, 0};
  double min_i = 0.0;
  double max_i = 0.0;

  void reset() { *this = DecimatedColumn(); }
  // Widens the column by another column's (or element's) range.
  void merge(double minimum, double maximum) {
    if (count_i == 0) {
      min_i = minimum;
      max_i = maximum;
    } else {
      if (minimum < min_i) min_i = minimum;
      if (maximum > max_i) max_i = maximum;
    }
    ++count_i;
  }
};

// One approximate peak: the element holding it and its maximum.
template <typename H>
struct ApproxVal {
  H xFirst_i{};
  H xLast_i{};
  double y_i = 0.0;
};

// Count, mean, M2, minimum and maximum of a run of elements; empty when
// count_i is 0 (the others are NaN then).
struct RangeSummary {
  std::size_t count_i = 0;
  double avg_i = detail::kNaN;
  double M2_i = detail::kNaN;
  double min_i = detail::kNaN;
  double max_i = detail::kNaN;

  // Joins the samples of another disjoint run.
  void combine(const RangeSummary& other) {
    if (other.count_i == 0) return;
    if (count_i == 0) {
      *this = other;
      return;
    }
    if (other.min_i < min_i) min_i = other.min_i;
    if (other.max_i > max_i) max_i = other.max_i;
    const double n = static_cast<double>(count_i);
    const double m = static_cast<double>(other.count_i);
    const double d = other.avg_i - avg_i;
    avg_i = (n * avg_i + m * other.avg_i) / (n + m);
    M2_i = M2_i + other.M2_i + d * d * n * m / (n + m);
    count_i += other.count_i;
  }
};

// The interface through which a pyramid and its processors hold every level.
template <typename H, typename V>
class DecimatorLevelBase {
public:
  using EnvelopeVals_t = std::vector<DecimatedColumn>;
  using ApproxVals_t = std::vector<ApproxVal<H>>;
  using Points_t = std::vector<std::pair<H, V>>;

  virtual ~DecimatorLevelBase() = default;
  virtual bool add(H x, V value) = 0;
  virtual std::size_t size() const = 0;
  virtual void reserve(std::size_t n) = 0;
  virtual void setCapacity(std::size_t n) = 0;
  virtual std::size_t capacity() const = 0;
  virtual double min(H a, H b) const = 0;
  virtual double max(H a, H b) const = 0;
  virtual double avg(H a, H b) const = 0;
  virtual double variance(H a, H b) const = 0;
  virtual double M2(H a, H b) const = 0;
  virtual double integral(H a, H b) const = 0;
  virtual void eraseBefore(H x) = 0;
  virtual std::size_t count(H a, H b) const = 0;
  virtual bool getEnvelope(H a, H b, bool logarithmic, EnvelopeVals_t& columns) const = 0;
  virtual void getPoints(H a, H b, Points_t& points, bool extend) const = 0;
  virtual void fillHistogram(H a, H b, Histogram& histogram) const = 0;
  virtual void calcThd(H a, H b, WaveStatistics& statistics) const = 0;
  virtual void approxPeaks(H a, H b, ApproxVals_t& peaks) const = 0;
  virtual void precisePeaks(typename ApproxVals_t::iterator first, typename ApproxVals_t::iterator last) const = 0;
  virtual void clear() = 0;
  virtual bool empty() const = 0;
  virtual void setLevelIndex(std::size_t n) = 0;
  virtual H getFirstHorizontal() const = 0;
  virtual H getLastHorizontal() const = 0;
  // The elements selected for [a, b) in one pass, or, with `afterA`, those
  // whose last horizontal value is above a (the upper edge of a coarser level
  // leaves out the element that ends at its own last value).
  virtual RangeSummary summary(H a, H b, bool afterA) const = 0;
};

template <typename T, typename H, typename V>
class DecimatorLevel final : public DecimatorLevelBase<H, V> {
public:
  using Base = DecimatorLevelBase<H, V>;
  using typename Base::ApproxVals_t;
  using typename Base::EnvelopeVals_t;
  using typename Base::Points_t;
  using Iterator = typename boost::circular_buffer<T>::const_iterator;

  static constexpr std::size_t kInitialCapacity = 16;
  static constexpr bool kRaw = std::is_same_v<T, SampleElement<H, V>>;

  DecimatorLevel() : vec_i(kInitialCapacity) {}

  bool add(H x, V value) override {
    if constexpr (!kRaw) {
      if (!vec_i.empty() && !vec_i.back().isComplete()) return vec_i.back().add(x, value);
      append(T(x, value));
    } else {
      // A NaN position is no sample: it would break the order of the level.
      if constexpr (std::is_floating_point_v<H>) {
        if (std::isnan(x)) return false;
      }
      append(T(x, x, value));
    }
    return false;
  }

  // Appends an element, growing a full level first: 16-fold while small,
  // 2-fold above 16384 elements. A level whose capacity was set to 0 stores
  // nothing; false then.
  bool append(const T& element) {
    if (vec_i.full()) {
      const std::size_t n = vec_i.size();
      if (n == 0) return false;
      vec_i.set_capacity(n > 16384 ? 2 * n : 16 * n);
    }
    vec_i.push_back(element);
    return true;
  }

  T& back() { return vec_i.back(); }
  const T& back() const { return vec_i.back(); }

  std::size_t size() const override { return vec_i.size(); }
  void reserve(std::size_t n) override {
    if (n > vec_i.capacity()) setCapacity(n);
  }
  // Keeps the oldest elements when n is below the size.
  void setCapacity(std::size_t n) override {
    if (n < vec_i.size()) vec_i.erase_end(vec_i.size() - n);
    vec_i.set_capacity(n);
  }
  std::size_t capacity() const override { return vec_i.capacity(); }

  double min(H a, H b) const override { return summary(a, b, false).min_i; }
  double max(H a, H b) const override { return summary(a, b, false).max_i; }
  double avg(H a, H b) const override { return summary(a, b, false).avg_i; }
  double M2(H a, H b) const override { return summary(a, b, false).M2_i; }
  double variance(H a, H b) const override {
    const RangeSummary s = summary(a, b, false);
    return s.count_i > 1 ? s.M2_i / static_cast<double>(s.count_i - 1) : detail::kNaN;
  }
  std::size_t count(H a, H b) const override { return summary(a, b, false).count_i; }

  double integral(H a, H b) const override {
    auto [s, e] = overlap(a, b);
    if (s == e) return detail::kNaN;
    double r = s->avg() * detail::horizontalDistance(s->firstHorizontal(), s->lastHorizontal());
    for (auto it = s + 1; it != e; ++it)
      r += it->avg() * detail::horizontalDistance((it - 1)->lastHorizontal(), it->lastHorizontal());
    return r;
  }

  void eraseBefore(H x) override {
    const auto s = std::lower_bound(vec_i.begin(), vec_i.end(), T::key(x), earlierThanLast<T>);
    vec_i.erase_begin(static_cast<std::size_t>(s - vec_i.begin()));
  }

  RangeSummary summary(H a, H b, bool afterA) const override {
    RangeSummary r;
    auto [s, e] = afterA ? after(a, b) : overlap(a, b);
    if (s == e) return r;
    r.min_i = s->min();
    r.max_i = s->max();
    double n = 0, mean = 0, m2 = 0;
    std::size_t total = 0;
    for (auto it = s; it != e; ++it) {
      if (it->min() < r.min_i) r.min_i = it->min();
      if (it->max() > r.max_i) r.max_i = it->max();
      const std::size_t c = it->count();
      const double v = it->avg();
      total += c;
      if (c == 1) {
        n += 1;
        const double delta = v - mean;
        mean += delta / n;
        m2 += (v - mean) * delta;
      } else {
        const double cn = static_cast<double>(c);
        const double delta = v - mean;
        const double next = n + cn;
        mean = (n * mean + cn * v) / next;
        m2 = cn * delta * delta * n / next + it->M2() + m2;
        n = next;
      }
    }
    r.count_i = total;
    r.avg_i = mean;
    r.M2_i = m2;
    return r;
  }

  bool getEnvelope(H a, H b, bool logarithmic, EnvelopeVals_t& columns) const override {
    const std::size_t n = columns.size();
    if (n == 0) return true;
    for (DecimatedColumn& c : columns) c.reset();
    if (!(a <= b)) return true;
    const H ka = logarithmic ? detail::toHorizontal<H>(std::pow(10.0, static_cast<double>(a))) : a;
    const H kb = logarithmic ? detail::toHorizontal<H>(std::pow(10.0, static_cast<double>(b))) : b;
    auto [s, e] = overlap(ka, kb);
    H w = (b - a) / static_cast<H>(n);
    // Time stamps: a range narrower than the columns still advances the edges.
    if constexpr (std::is_integral_v<H>) w = std::max<H>(w, 1);
    H edge = a + w;
    auto edgePosition = [&](H exponent) { return std::pow(10.0, static_cast<double>(exponent)); };
    double logEdge = logarithmic ? edgePosition(edge) : 0.0;
    bool result = true;
    std::size_t i = 0;
    for (auto it = s; it != e; ++it) {
      const H f = it->firstHorizontal();
      while (i < n && (logarithmic ? static_cast<double>(f) > logEdge : f > edge)) {
        if (i > 0 && columns[i - 1].count_i >= 1 && columns[i - 1].count_i <= 4 && columns[i].count_i == 0)
          result = false;
        ++i;
        edge += w;
        if (logarithmic) logEdge = edgePosition(edge);
      }
      if (i >= n) break;
      columns[i].merge(it->min(), it->max());
    }
    return result;
  }

  void getPoints(H a, H b, Points_t& points, bool extend) const override {
    points.clear();
    if (!(a <= b)) return;
    auto [s, e] = overlap(a, b);
    if (extend && s != vec_i.end()) {
      if (s != vec_i.begin()) --s;
      if (e != vec_i.end()) ++e;
    }
    for (auto it = s; it != e; ++it) points.emplace_back(it->firstHorizontal(), static_cast<V>(it->avg()));
  }

  void fillHistogram(H a, H b, Histogram& histogram) const override {
    histogram.clear();
    if (!(a <= b)) return;
    auto [s, e] = overlap(a, b);
    for (auto it = s; it != e; ++it) histogram.add(it->avg());
  }

  // The distortion of a spectrum: the fundamental is the largest maximum of
  // the level apart from its first (zero-frequency) element; the range's
  // elements after it are the harmonics.
  void calcThd(H a, H b, WaveStatistics& statistics) const override {
    statistics.thd_i = 0.0;
    if (!(a <= b) || vec_i.empty() || !(b >= vec_i.front().firstHorizontal())) return;
    auto s = std::lower_bound(vec_i.begin(), vec_i.end(), T::key(a), earlierThanLast<T>);
    const auto e = std::upper_bound(vec_i.begin(), vec_i.end(), T::key(b), earlierThanFirst<T>);
    if (s == vec_i.begin()) ++s;
    double sum = 0, sumAtPeak = 0, peak = 0;
    bool inside = false;
    for (auto it = vec_i.begin() + 1; it < vec_i.end(); ++it) {
      if (it == s) inside = true;
      if (it == e) {
        inside = false;
      } else if (inside) {
        sum += it->max() * it->max();
      }
      if (it->max() > peak) {
        peak = it->max();
        sumAtPeak = sum;
      }
    }
    statistics.thd_i = std::sqrt(sum - sumAtPeak) / peak;
  }

  // Elements whose maximum lies strictly above both neighbours' in the range.
  void approxPeaks(H a, H b, ApproxVals_t& peaks) const override {
    if (!(a <= b)) return;
    auto [s, e] = inside(a, b);
    ApproxVal<H> candidate{H{}, H{}, std::numeric_limits<double>::min()};
    double previous = std::numeric_limits<double>::max();
    for (auto it = s; it != e; ++it) {
      const double m = it->max();
      if (candidate.y_i > m && candidate.y_i > previous) peaks.push_back(candidate);
      previous = candidate.y_i;
      candidate = {it->firstHorizontal(), it->lastHorizontal(), m};
    }
  }

  // Moves each peak to the first element of this level inside its span that
  // holds the span's largest maximum. A peak whose span this level no longer
  // holds (trimmed away) stays where it is.
  void precisePeaks(typename ApproxVals_t::iterator first, typename ApproxVals_t::iterator last) const override {
    for (auto r = first; r != last; ++r) {
      auto [s, e] = inside(r->xFirst_i, r->xLast_i);
      if (s == e) continue;
      auto best = s;
      for (auto it = s + 1; it != e; ++it)
        if (it->max() > best->max()) best = it;
      r->xFirst_i = r->xLast_i = best->firstHorizontal();
    }
  }

  void clear() override { vec_i.clear(); }
  bool empty() const override { return vec_i.empty(); }
  void setLevelIndex(std::size_t n) override { levelIndex_i = n; }
  H getFirstHorizontal() const override {
    assert(!vec_i.empty() && "!vec_i.empty()");
    return vec_i.front().firstHorizontal();
  }
  H getLastHorizontal() const override {
    assert(!vec_i.empty() && "!vec_i.empty()");
    return vec_i.back().lastHorizontal();
  }

  // Raw level: the samples in [min(a, b), max(a, b)).
  std::size_t countInRange(H a, H b) const {
    const H lo = std::min(a, b);
    const H hi = std::max(a, b);
    const auto s = std::lower_bound(vec_i.begin(), vec_i.end(), T::key(lo), earlierThanLast<T>);
    const auto e = std::lower_bound(vec_i.begin(), vec_i.end(), T::key(hi), earlierThanFirst<T>);
    return e > s ? static_cast<std::size_t>(e - s) : 0;
  }

  // Raw level: the values of the first sample at or after the lower bound and
  // of the last one at or before the upper bound, in the order of a and b.
  std::pair<double, double> getRangeValues(H a, H b) const {
    std::pair<double, double> r{detail::kNaN, detail::kNaN};
    const bool swapped = a > b;
    if (swapped) std::swap(a, b);
    const auto s = std::lower_bound(vec_i.begin(), vec_i.end(), T::key(a), earlierThanFirst<T>);
    const auto e = std::upper_bound(vec_i.begin(), vec_i.end(), T::key(b), earlierThanLast<T>);
    if (!(s < e)) return r;
    r = {s->avg(), (e - 1)->avg()};
    if (swapped) std::swap(r.first, r.second);
    return r;
  }

private:
  using Range = std::pair<Iterator, Iterator>;

  // A selection never ends before it starts, even over data appended out of
  // order.
  Range ordered(Iterator s, Iterator e) const { return {s, std::max(s, e)}; }

  // last >= a and first < b.
  Range overlap(H a, H b) const {
    if (!(a <= b)) return {vec_i.end(), vec_i.end()};
    return ordered(std::lower_bound(vec_i.begin(), vec_i.end(), T::key(a), earlierThanLast<T>),
                   std::lower_bound(vec_i.begin(), vec_i.end(), T::key(b), earlierThanFirst<T>));
  }
  // last > a and first < b.
  Range after(H a, H b) const {
    if (!(a <= b)) return {vec_i.end(), vec_i.end()};
    return ordered(std::upper_bound(vec_i.begin(), vec_i.end(), T::key(a), earlierThanLast<T>),
                   std::lower_bound(vec_i.begin(), vec_i.end(), T::key(b), earlierThanFirst<T>));
  }
  // first >= a and last <= b.
  Range inside(H a, H b) const {
    return ordered(std::lower_bound(vec_i.begin(), vec_i.end(), T::key(a), earlierThanFirst<T>),
                   std::upper_bound(vec_i.begin(), vec_i.end(), T::key(b), earlierThanLast<T>));
  }

  boost::circular_buffer<T> vec_i;
  std::size_t levelIndex_i = 0;
};

template <typename H, typename V>
class SamplePyramidDecimator {
public:
  using LevelBase = DecimatorLevelBase<H, V>;
  using RawLevel = DecimatorLevel<SampleElement<H, V>, H, V>;
  using StatsElement = SampleStatsElement<H, V>;
  using StatsLevel = DecimatorLevel<StatsElement, H, V>;

  explicit SamplePyramidDecimator(std::size_t maxLevel) : rawLevel_i(std::make_shared<RawLevel>()) {
    levels_i.push_back(rawLevel_i);
    setMaxLevel(maxLevel);
  }

  void setMaxLevel(std::size_t level) {
    assert(level > 1 && "level > 1");
    for (std::size_t i = levels_i.size(); i < level; ++i) {
      levels_i.push_back(std::make_shared<StatsLevel>());
      levels_i.back()->setLevelIndex(i);
    }
  }

  // Appends one sample. A sample with a value or a horizontal value that is
  // not a finite number is dropped and counted: one NaN would spoil the
  // statistics of every element above it, and a NaN position breaks the
  // order every search relies on.
  void push_back(H x, V value) {
    assert(levels_i.size() > 1 && "levels_i.size() > 1");
    if (!finite(x, value)) {
      ++droppedSamples_i;
      return;
    }
    rawLevel_i->append(SampleElement<H, V>(x, x, value));
    if (!stats(1).add(x, value)) return;
    StatsElement completed = stats(1).back();
    for (std::size_t k = 2; k < levels_i.size(); ++k) {
      StatsLevel& level = stats(k);
      const StatsElement started = StatsElement::startedFrom(completed);
      if (level.empty() || level.back().isComplete()) {
        level.append(started);
        return;
      }
      if (!level.back().add(started)) return;
      completed = level.back();
    }
  }

  // Samples dropped by push_back since construction.
  std::uint64_t droppedSamples() const { return droppedSamples_i; }

  // Gives back the room of a wave that was once much longer: level 0 to
  // twice its size, every level above to a sixteenth of that plus one, up to
  // the first level that would get fewer than 16. An empty level 0 is left as
  // it is, no level goes below 16 (a level of capacity 0 could never grow
  // again) nor below what it holds.
  void shrinkCapacity() {
    assert(levels_i.size() > 1 && "levels_i.size() > 1");
    const std::size_t capacity = rawLevel_i->capacity();
    const std::size_t size = rawLevel_i->size();
    if (capacity <= 4096 || capacity <= 4 * size || size == 0) return;
    std::size_t c = 2 * size;
    for (std::size_t i = 0; i < levels_i.size(); ++i) {
      levels_i[i]->setCapacity(std::max({c, levels_i[i]->size(), kMinCapacity}));
      c = c / 16 + 1;
      if (c <= 15) break;
    }
  }

  // The raw samples in [min(a, b), max(a, b)).
  std::size_t size(H a, H b) const {
    assert(levels_i.size() > 1 && "levels_i.size() > 1");
    return rawLevel_i->countInRange(a, b);
  }

  // The finest level at which the range holds at most `maxPoints` elements,
  // or the top level.
  std::size_t levelFor(H a, H b, std::size_t maxPoints) const {
    std::size_t m = size(a, b);
    if (maxPoints >= m) return 0;
    std::size_t level = 1;
    for (;;) {
      m /= 16;
      if (m <= maxPoints || level + 1 == levels_i.size()) return level;
      ++level;
    }
  }

  // Statistics of [a, b) read at `level`, with the ends outside that level's
  // span filled in from the finer levels.
  RangeSummary refined(H a, H b, std::size_t level) const {
    assert(level < levels_i.size() && "level < levels_i.size()");
    RangeSummary r = levels_i[level]->summary(a, b, false);
    H f = a;
    H l = a;
    bool spanKnown = false;
    for (std::size_t k = level; k >= 2; --k) {
      const LevelBase& coarse = *levels_i[k];
      const LevelBase& fine = *levels_i[k - 1];
      if (!coarse.empty()) {
        f = coarse.getFirstHorizontal();
        l = coarse.getLastHorizontal();
        spanKnown = true;
      }
      if (spanKnown) r.combine(fine.summary(a, f, false));
      // Past the coarse span (or with no coarse span yet) the finer level
      // holds the whole range; otherwise only what follows the span.
      if (spanKnown && !(l < a)) {
        r.combine(fine.summary(l, b, true));
      } else {
        r.combine(fine.summary(a, b, false));
      }
    }
    return r;
  }

  double min(H a, H b, std::size_t level) const { return refined(a, b, level).min_i; }
  double max(H a, H b, std::size_t level) const { return refined(a, b, level).max_i; }
  double avg(H a, H b, std::size_t level) const { return refined(a, b, level).avg_i; }
  double M2(H a, H b, std::size_t level) const { return refined(a, b, level).M2_i; }
  std::size_t count(H a, H b, std::size_t level) const { return refined(a, b, level).count_i; }

  // Merges count, minimum, maximum, mean and M2 of the range into `stats`.
  void getStatistics(H a, H b, std::size_t maxPoints, WaveStatistics& stats) const {
    if (a > b) {
      stats.reversed_i = true;
      std::swap(a, b);
    }
    const RangeSummary range = refined(a, b, levelFor(a, b, maxPoints));
    if (stats.count_i == 0) {
      stats.min_i = range.min_i;
      stats.max_i = range.max_i;
      stats.avg_i = range.avg_i;
      stats.M2_i = range.M2_i;
      stats.count_i = range.count_i;
      return;
    }
    if (range.count_i == 0) return;
    if (range.max_i > stats.max_i) stats.max_i = range.max_i;
    if (range.min_i < stats.min_i) stats.min_i = range.min_i;
    const double n = static_cast<double>(range.count_i);
    const double p = static_cast<double>(stats.count_i);
    const double d = range.avg_i - stats.avg_i;
    stats.avg_i = (stats.avg_i * p + range.avg_i * n) / (n + p);
    stats.M2_i = d * d * n * p / (n + p) + range.M2_i + stats.M2_i;
    stats.count_i += range.count_i;
  }

  // Fills the caller-sized columns with the envelope of [a, b]. With
  // `logarithmic` a and b are decimal exponents of the horizontal bounds.
  void getDecimated(H a, H b, std::size_t maxPoints, bool logarithmic, std::vector<DecimatedColumn>& columns) const {
    const std::size_t n = columns.size();
    if (n == 0) return;
    const H lo = logarithmic ? detail::toHorizontal<H>(std::pow(10.0, static_cast<double>(a))) : a;
    const H hi = logarithmic ? detail::toHorizontal<H>(std::pow(10.0, static_cast<double>(b))) : b;
    std::size_t level = levelFor(lo, hi, maxPoints);
    while (!levels_i[level]->getEnvelope(a, b, logarithmic, columns)) {
      if (level == 0) return;
      --level;
    }
    if (level <= 1 || !(a <= b)) return;

    auto onAxis = [&](H x) { return logarithmic ? detail::toHorizontal<H>(std::log10(static_cast<double>(x))) : x; };
    H w = (b - a) / static_cast<H>(n);
    if constexpr (std::is_integral_v<H>) w = std::max<H>(w, 1);
    const LevelBase& chosen = *levels_i[level];
    H f = chosen.empty() ? a : onAxis(chosen.getFirstHorizontal());
    H l = chosen.empty() ? a : onAxis(chosen.getLastHorizontal());
    const std::size_t head = a < f ? columnsIn(f - a, w, n) : 0;
    const std::size_t fromEnd = l < b ? columnsIn(b - l, w, n) : 0;
    const std::size_t tail = fromEnd < n ? n - 1 - fromEnd : n;

    std::vector<DecimatedColumn> edge(1);
    for (std::size_t k = level; k >= 2; --k) {
      const LevelBase& coarse = *levels_i[k];
      if (!coarse.empty()) {
        f = onAxis(coarse.getFirstHorizontal());
        l = onAxis(coarse.getLastHorizontal());
      }
      const LevelBase& fine = *levels_i[k - 1];
      fine.getEnvelope(a, f, logarithmic, edge);
      if (head < n && edge[0].count_i != 0) columns[head].merge(edge[0].min_i, edge[0].max_i);
      // A coarse span that ends before the range leaves the range whole to the finer level.
      fine.getEnvelope(l < a ? a : l, b, logarithmic, edge);
      if (tail < n && edge[0].count_i != 0) columns[tail].merge(edge[0].min_i, edge[0].max_i);
    }
  }

  // Minimum and maximum of [min(a, b), max(a, b)] read at the finest level
  // with at most maxPoints elements there; false, leaving both, when the
  // range holds no sample.
  bool valueRange(H a, H b, std::size_t maxPoints, double& minimum, double& maximum) const {
    if (a > b) std::swap(a, b);
    const std::size_t level = levelFor(a, b, maxPoints);
    const double lo = min(a, b, level);
    const double hi = max(a, b, level);
    if (std::isnan(lo) || std::isnan(hi)) return false;
    minimum = lo;
    maximum = hi;
    return true;
  }

  // Appends the filter's wanted number of the highest local maxima of
  // [a, b], highest first, as (first horizontal value, height): found at the
  // finest level with at most maxPoints elements in the range, their
  // positions refined on level 0.
  void findHighestPeaks(H a, H b, std::size_t maxPoints, PeakFilter& filter) const {
    const std::size_t level = levelFor(a, b, maxPoints);
    typename LevelBase::ApproxVals_t candidates;
    levels_i[level]->approxPeaks(a, b, candidates);
    const std::size_t k = std::min(candidates.size(), filter.getMaxPeaks());
    const auto kept = candidates.begin() + static_cast<std::ptrdiff_t>(k);
    std::partial_sort(candidates.begin(), kept, candidates.end(),
                      [](const auto& x, const auto& y) { return x.y_i > y.y_i; });
    if (level != 0) levels_i[0]->precisePeaks(candidates.begin(), kept);
    for (auto it = candidates.begin(); it != kept; ++it) filter.addPeak(static_cast<double>(it->xFirst_i), it->y_i);
  }

  const std::vector<std::shared_ptr<LevelBase>>& levels() const { return levels_i; }
  RawLevel& rawLevel() { return *rawLevel_i; }
  const RawLevel& rawLevel() const { return *rawLevel_i; }

  // Empties every level, level 0 first; the capacities stay.
  void clear() {
    for (auto& level : levels_i) level->clear();
  }
  // Drops what lies wholly before x on every level, level 0 first.
  void eraseBefore(H x) {
    for (auto& level : levels_i) level->eraseBefore(x);
  }

private:
  static constexpr std::size_t kMinCapacity = 16;

  static bool finite(H x, V value) {
    if constexpr (std::is_floating_point_v<H>) {
      if (!std::isfinite(x)) return false;
    }
    return std::isfinite(static_cast<double>(value));
  }

  // floor(distance / w) as a column count; n or more stands for no column.
  static std::size_t columnsIn(H distance, H w, std::size_t n) {
    if constexpr (std::is_integral_v<H>) {
      return static_cast<std::size_t>(std::min<H>(distance / w, static_cast<H>(n)));
    } else {
      const double c = std::floor(static_cast<double>(distance) / static_cast<double>(w));
      return c >= 0 && c < static_cast<double>(n) ? static_cast<std::size_t>(c) : n;
    }
  }

  StatsLevel& stats(std::size_t k) { return static_cast<StatsLevel&>(*levels_i[k]); }

  std::shared_ptr<RawLevel> rawLevel_i;
  std::vector<std::shared_ptr<LevelBase>> levels_i;
  std::uint64_t droppedSamples_i = 0;
};

}  // namespace norvex
