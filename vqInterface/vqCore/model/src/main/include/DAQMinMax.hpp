#pragma once
// The range of a chunk, calculated only when someone asks for it and then
// kept current as samples are appended. A chunk nobody asked about pays
// nothing on append.

#include "DAQSamples.hpp"
#include "VQAPIException.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace norvex {

// The range handed to readers.
template <typename T>
class MinMax {
public:
  MinMax() = default;
  MinMax(T minimum, T maximum, bool valid) : min_i(minimum), max_i(maximum), valid_i(valid) {}
  T min() const {
    assert(valid_i);
    return min_i;
  }
  T max() const {
    assert(valid_i);
    return max_i;
  }
  bool valid() const { return valid_i; }
  // Takes the pair in, widening what is held; the pair must be ordered
  // (one holding a NaN is not).
  void update(T minimum, T maximum) {
    assert(maximum >= minimum);
    if (!valid_i) {
      min_i = minimum;
      max_i = maximum;
      valid_i = true;
      return;
    }
    if (minimum < min_i) min_i = minimum;
    if (maximum > max_i) max_i = maximum;
  }

private:
  T min_i{};
  T max_i{};
  bool valid_i = false;
};

class MinMaxOnDemandBase {
public:
  using Calculator = std::function<void()>;
  void setInitialCalculator(const Calculator& calculator) {
    if (&calculator != &initialCalculator_i) initialCalculator_i = calculator;
  }

protected:
  void runInitialCalculator() {
    if (initialCalculator_i) initialCalculator_i();
  }

private:
  Calculator initialCalculator_i;
};

namespace detail {

// One pair: a value folded into a pair not yet calculated starts it, so a
// NaN that starts a pair is never replaced (comparisons with NaN are false).
template <typename V>
struct RangePair {
  V minimum{};
  V maximum{};
  bool calculated = false;
  void fold(V v) {
    if (!calculated) {
      minimum = maximum = v;
      calculated = true;
      return;
    }
    if (v < minimum) minimum = v;
    if (v > maximum) maximum = v;
  }
};

// The per-signal state of the demodulator and scope kinds.
template <std::size_t N>
struct RangeSet {
  RangePair<double> pairs[N];
  bool anyCalculated = false;
  bool single = false;
  std::size_t selected = 0;

  void reset() {
    for (auto& p : pairs) p.calculated = false;
    anyCalculated = false;
  }
  void fold(std::size_t index, double v) {
    pairs[index].fold(v);
    anyCalculated = true;
  }
  // The range of one index; when not yet calculated, `calculate` runs with
  // only that index selected.
  template <typename Calculate>
  MinMax<double> valueOf(std::size_t index, Calculate calculate) {
    if (!pairs[index].calculated) {
      single = true;
      selected = index;
      try {
        calculate();
      } catch (...) {
        single = false;
        throw;
      }
      single = false;
    }
    return MinMax<double>(pairs[index].minimum, pairs[index].maximum, pairs[index].calculated);
  }
};

}  // namespace detail

// Kinds without a range keep only the calculator.
template <typename T>
class MinMaxOnDemand : public MinMaxOnDemandBase {
public:
  void reset() {}
  void add(T&) {}
  void calculateFrom(std::vector<T>&) {}
};

template <typename V, typename S>
class ScalarMinMaxOnDemand : public MinMaxOnDemandBase {
public:
  void reset() { pair_i.calculated = false; }
  bool calculated() const { return pair_i.calculated; }
  void add(const S& sample) {
    if (pair_i.calculated) pair_i.fold(sample.value);
  }
  void calculateFrom(const std::vector<S>& samples) {
    for (const S& s : samples) pair_i.fold(s.value);
  }
  // Runs the calculation first when nobody asked before.
  MinMax<V> value() {
    if (!pair_i.calculated) runInitialCalculator();
    return MinMax<V>(pair_i.minimum, pair_i.maximum, pair_i.calculated);
  }

private:
  detail::RangePair<V> pair_i;
};

template <>
class MinMaxOnDemand<CoreDouble> : public ScalarMinMaxOnDemand<double, CoreDouble> {};
template <>
class MinMaxOnDemand<CoreInteger> : public ScalarMinMaxOnDemand<std::int64_t, CoreInteger> {};

template <>
class MinMaxOnDemand<vqDemodSample> : public MinMaxOnDemandBase {
public:
  void reset() { set_i.reset(); }
  bool calculated(std::size_t signal) const { return signal < N && set_i.pairs[signal].calculated; }
  bool anyCalculated() const { return set_i.anyCalculated; }

  // Follows the appended sample only while some signal is in use.
  void add(vqDemodSample& sample) {
    if (set_i.anyCalculated) fold(sample);
  }
  void calculateFrom(std::vector<vqDemodSample>& samples) {
    for (vqDemodSample& s : samples) fold(s);
  }
  // The range of one signal, calculated first when nobody asked before.
  MinMax<double> value(std::size_t signal);

private:
  static constexpr std::size_t N = vqDemodSample::MAX_SIGNALS;
  void fold(vqDemodSample& sample) {
    if (set_i.single) {
      if (set_i.selected >= N) throwExceptionIllegalIndex();
      set_i.fold(set_i.selected, sample.signal(set_i.selected));
      return;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (set_i.pairs[i].calculated) set_i.fold(i, sample.signal(i));
    }
  }
  detail::RangeSet<N> set_i;
  friend struct MinMaxTestAccess;
};

template <>
class MinMaxOnDemand<vqScopeWave> : public MinMaxOnDemandBase {
public:
  void reset() { set_i.reset(); }
  bool calculated(std::size_t channel) const { return channel < N && set_i.pairs[channel].calculated; }
  bool anyCalculated() const { return set_i.anyCalculated; }

  void add(const vqScopeWave& wave) {
    if (set_i.anyCalculated) update(wave);
  }
  void calculateFrom(const std::vector<vqScopeWave>& waves) {
    for (const vqScopeWave& w : waves) update(w);
  }
  // Folds the samples of one wave into the channels in use.
  void update(const vqScopeWave& wave);
  MinMax<double> value(std::size_t channel);

private:
  static constexpr std::size_t N = vqScopeWave::MAX_CHANNELS;
  void scanChannel(const vqScopeWave& wave, std::size_t channel);
  detail::RangeSet<N> set_i;
  friend struct MinMaxTestAccess;
};

}  // namespace norvex
