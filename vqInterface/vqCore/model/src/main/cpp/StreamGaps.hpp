#pragma once
// The gap check of every evenly timed stream (demodulator, aux-input and DIO
// samples): one step of a stream against the interval its chunk learned,
// telling a gap (samples lost) from a changed rate and from the stream
// begun again by its user. The append of polled records and the windows the
// recorder cuts both walk their samples through it.

#include "DAQChunk.hpp"
#include "DAQSamples.hpp"
#include "VQLogger.hpp"
#include "vqAPI.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace norvex {
namespace detail {

// Most placeholders for one gap, wherever it falls: every lost sample of a
// stall becomes a row where it was lost (a few minutes at 100 kSa/s), and
// only a damaged timestamp claiming far more is kept from taking the memory.
constexpr tickType kPlaceholderCap = tickType(1) << 24;

inline tickType stampOf(const VQDemodSample& r) { return r.timeStamp; }
inline tickType stampOf(const VQAuxInSample& r) { return r.timeStamp; }
inline tickType stampOf(const VQDIOSample& r) { return r.timeStamp; }
template <typename T>
tickType stampOf(const T& sample) {
  return sampleTime(sample);
}

// A placeholder marks a lost sample where the kind has a value that no
// device sample takes: NaN. A DIO word has none, so its losses are flagged
// and counted only.
inline bool isPlaceholder(const vqDemodSample& s) {
  return std::isnan(s.x) && std::isnan(s.y) && s.bits == 0 && s.trigger == 0;
}
inline bool isPlaceholder(const vqAuxInSample& s) { return std::isnan(s.ch0) && std::isnan(s.ch1); }
inline bool isPlaceholder(const vqDioSample&) { return false; }

// Follows one forward step d of the stream. The rate was changed while the
// stream ran when the two steps after d are equal to each other and are not
// the interval (d leads into the new rate), or when d is the second equal
// step in a row other than the interval: that step is the interval from here
// on (and the chunk is no longer on one grid). Counted on the old grid, such
// steps would be gaps and their placeholders samples the device never meant
// to send. `after` holds the record d leads to and those after it. True when
// d changed the interval.
template <typename R>
bool followStep(ContinousTime& c, tickType d, const R* after = nullptr, std::size_t afterCount = 0) {
  tickType changed = d != c.interval_i && d == c.step_i ? d : 0;
  if (afterCount >= 3 && stampOf(after[0]) < stampOf(after[1]) && stampOf(after[1]) < stampOf(after[2])) {
    const tickType next = stampOf(after[1]) - stampOf(after[0]);
    if (next != c.interval_i && next == stampOf(after[2]) - stampOf(after[1])) changed = next;
  }
  c.step_i = d;
  if (changed == 0) return false;
  c.interval_i = changed;
  c.invalidtimestamp = true;
  c.offGrid_i = false;
  return true;
}

// A restart mark that no gap took lapses once the stream has run on its grid
// past the mark's bound: a setting that did not stop the stream excuses no
// loss long after it.
inline void lapseRestart(ContinousTime& c, tickType newest) {
  if (!c.restart_i) return;
  if (c.restartBy_i == 0) {
    c.restartBy_i = newest + c.restartSpan_i;
  } else if (newest > c.restartBy_i) {
    c.restart_i = false;
  }
}

// Without the gap check (holes not filled), a stream marked as switched off
// still notes where it began again, for the windows cut from it: the first
// step of the `n` records `r` longer than the interval and no shorter than
// the restart's pause, unless the mark lapses first.
template <typename R>
void noteRestart(ContinousTime& c, const R* r, std::size_t n) {
  tickType before = c.timestamp;
  for (std::size_t i = 0; i < n && c.restart_i; ++i) {
    const tickType t = stampOf(r[i]);
    if (before != 0 && t > before) {
      const tickType d = t - before;
      if (d > c.interval_i && d >= c.restartPause_i) {
        c.restart_i = false;
        c.restartedAt_i.push_back(t);
      } else {
        lapseRestart(c, t);
      }
    }
    before = t;
  }
}

// The gap check of one forward step from the chunk's newest timestamp to t,
// the first of the `after` records. Returns the placeholders to insert: one
// per lost sample, up to the cap; every lost sample is counted in lost_i.
template <typename R>
tickType checkStep(ContinousTime& c, tickType t, const R* after, std::size_t afterCount) {
  const tickType d = t - c.timestamp;
  // The stream was switched off by its user: the first step longer than the
  // interval, and no shorter than a stop and a start take, is where it began
  // again, on a grid of its own.
  if (c.restart_i && d > c.interval_i && d >= c.restartPause_i) {
    c.restart_i = false;
    c.offGrid_i = false;
    c.restartedAt_i.push_back(t);
    followStep(c, d, after, afterCount);
    return 0;
  }
  if (followStep(c, d, after, afterCount)) return 0;
  // After a step off the grid (a rate change begins so) a gap on the old
  // grid says nothing, until a step of the interval is back on it.
  if (c.offGrid_i) {
    c.offGrid_i = d != c.interval_i;
    return 0;
  }
  if (d % c.interval_i != 0) {
    c.invalidtimestamp = true;
    c.offGrid_i = true;
  }
  const tickType k = d / c.interval_i;
  if (k < 2) {
    lapseRestart(c, t);
    return 0;
  }
  c.dataloss = true;
  c.lost_i += k - 1;
  if (k - 1 > kPlaceholderCap) {
    VQLOG(warning) << "A gap of " << k - 1 << " samples gets " << kPlaceholderCap
                   << " placeholders; the rest are counted as lost only.";
    return kPlaceholderCap;
  }
  return k - 1;
}

// The loss inside a window cut from a stream whose interval is `interval`:
// the placeholders it holds and the samples its own steps show missing, by
// the same check as the append's; a step to one of `restartedAt` (sorted) is
// where the stream began again. A window starts from a reset header, so the
// flag and the count are its own.
template <typename T>
void markWindowLoss(vqDataChunk<T>& window, tickType interval, const std::vector<tickType>& restartedAt = {}) {
  const auto& s = window.samples;
  tickType lost = 0;
  for (const T& sample : s) lost += isPlaceholder(sample) ? 1 : 0;
  if (interval != 0 && !s.empty()) {
    ContinousTime walk;
    walk.interval_i = interval;
    walk.timestamp = stampOf(s.front());
    for (std::size_t i = 1; i < s.size(); ++i) {
      const tickType t = stampOf(s[i]);
      if (t <= walk.timestamp) continue;
      if (t - walk.timestamp > interval && std::binary_search(restartedAt.begin(), restartedAt.end(), t)) {
        walk.restart_i = true;
        walk.restartPause_i = 0;
      }
      checkStep(walk, t, &s[i], s.size() - i);
      walk.timestamp = t;
    }
    lost += walk.lost_i;
  }
  window.lost_i = lost;
  window.dataloss = lost > 0;
}

template <typename T>
constexpr bool isStream = StreamKinds::holds<T>;

}  // namespace detail
}  // namespace norvex
