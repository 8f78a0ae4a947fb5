#pragma once
// The exponential average of successive data sets, one running value per
// sample index: a new value v at index k becomes v·α + entry·(1 − α), the
// first set after a restart is taken as it is. α = 2 / (N + 1).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace norvex {

template <typename T>
class Averager {
public:
  // Averages N sets; N of 1 or less (as T) switches averaging off. Empties
  // the running values.
  void setCount(std::int64_t count) {
    count_i = count;
    active_i = count > 0 && static_cast<T>(count) != T(1);
    alpha_i = T(2) / (static_cast<T>(count > 0 ? count : 1) + T(1));
    averaging_i.clear();
  }

  // The value to use for index k. Every index keeps its slot: an index past
  // the running values first gets NaN slots for the ones skipped, a NaN
  // value leaves its slot as it was, and a slot that holds NaN takes the
  // next number as it is.
  T step(std::size_t k, T v) {
    if (k >= averaging_i.size()) {
      averaging_i.resize(k, std::numeric_limits<T>::quiet_NaN());
      averaging_i.push_back(v);
      return v;
    }
    T& entry = averaging_i[k];
    if (std::isnan(v)) return entry;
    entry = std::isnan(entry) ? v : v * alpha_i + entry * (T(1) - alpha_i);
    return entry;
  }

  std::int64_t count() const { return count_i; }
  bool active() const { return active_i; }
  T alpha() const { return alpha_i; }
  std::vector<T>& values() { return averaging_i; }
  const std::vector<T>& values() const { return averaging_i; }

private:
  std::int64_t count_i = 0;
  bool active_i = false;
  T alpha_i = T(1);
  std::vector<T> averaging_i;
};

}  // namespace norvex
