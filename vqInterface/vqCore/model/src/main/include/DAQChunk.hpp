#pragma once
// One chunk of a node: a header describing a run of samples, the samples and
// the chunk's lazily calculated range. Chunks live behind shared references
// and never move in memory, so the range calculator may point at its chunk.

#include "DAQMinMax.hpp"
#include "DAQSamples.hpp"
#include "VQLogger.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace norvex {

// The chunk header. A reset header has every field zero or false.
struct ContinousTime {
  tickType timestamp = 0;    // newest timestamp of the chunk
  bool fillHoles_i = false;  // insert placeholders for missing demodulator samples
  tickType interval_i = 0;   // expected step between timestamps; 0 until learned
  tickType step_i = 0;       // the newest forward step, to tell a changed rate from a gap
  bool offGrid_i = false;    // the stream left the interval grid: no gap counted until it is back
  // Its user switched the stream off: the next gap is where it began again,
  // not a loss, unless the stream first runs on its grid past restartBy_i
  // (restartSpan_i ticks after where it stood when marked; 0 until it has
  // stood anywhere).
  bool restart_i = false;
  tickType restartBy_i = 0;
  tickType restartSpan_i = 0;
  tickType restartPause_i = 0;  // the shortest step taken for the restart
  // The stamps at which the stream began again in this chunk, oldest first:
  // a window cut across one tells no loss of the pause.
  std::vector<tickType> restartedAt_i;
  bool mark_i = false;  // carried with the header, otherwise unused
  // The stream's device went away since its last append: its clock begins
  // again when it comes back, so the next append may step back without the
  // step being an illegal timestamp. Used up by that append.
  bool clockAnew_i = false;
  bool throwIfSampleLoss_i = false;
  bool dataloss = false;          // samples were found missing
  tickType lost_i = 0;            // ... how many (also those past the placeholders' cap)
  bool blockloss = false;         // ... between two appended events
  bool invalidtimestamp = false;  // a step off the interval grid was seen
  tickType trigger = 0;           // trigger timestamp of a cut-out window

  void resetHeader() { *this = ContinousTime(); }
  // Goes on from where the stream stood at `last`, an earlier header of it
  // (a previous poll's), so that a sample lost between the two is found as
  // one inside a chunk is; the flags stay this header's own.
  void follow(const ContinousTime& last) {
    timestamp = last.timestamp;
    interval_i = last.interval_i;
    step_i = last.step_i;
    offGrid_i = last.offGrid_i;
    restart_i = last.restart_i;
    restartBy_i = last.restartBy_i;
    restartSpan_i = last.restartSpan_i;
    restartPause_i = last.restartPause_i;
    clockAnew_i = last.clockAnew_i;
  }
  // A new or recycled chunk that goes on where `from` stood: the stream's
  // time, grid and settings carry over; the loss `from` found is its own,
  // else one gap would flag every chunk after it. Off the grid, the samples
  // to come are not on one grid either.
  void carryOn(const ContinousTime& from) {
    *this = from;
    restartedAt_i.clear();
    dataloss = false;
    lost_i = 0;
    blockloss = false;
    invalidtimestamp = from.offGrid_i;
  }
  // The stream's next gap of at least `pause` ticks is taken for its
  // restart, if it comes before the stream has run `span` ticks past where
  // it stands now.
  void markRestart(tickType span, tickType pause) {
    restart_i = true;
    restartSpan_i = span;
    restartPause_i = pause;
    restartBy_i = timestamp == 0 ? 0 : timestamp + span;
  }
  ContinousTime& header() { return *this; }
  const ContinousTime& header() const { return *this; }
};

template <typename T>
class vqDataChunk : public ContinousTime {
public:
  vqDataChunk() { bindCalculator(); }
  // A copy has its own calculator and starts outside single-signal mode.
  vqDataChunk(const vqDataChunk& other) : ContinousTime(other), samples(other.samples), minMax(other.minMax) {
    bindCalculator();
  }
  vqDataChunk& operator=(const vqDataChunk&) = delete;

  std::vector<T> samples;
  MinMaxOnDemand<T> minMax;

  void calculateInitialMinMax() { minMax.calculateFrom(samples); }

  // Samples destroyed (storage kept), header zeroed, range forgotten.
  void clear() {
    samples.clear();
    resetHeader();
    minMax.reset();
  }

  // Emptied for the next fill: room stays for twice what it held, so that a
  // steady stream allocates nothing, and the room a burst took (a gap filled
  // after a stall, a backlog read in one go) goes once a later fill is
  // ordinary again. Recycled chunks go round for as long as their session
  // lives, and each would otherwise keep the largest burst it ever held.
  void clearForReuse() {
    const std::size_t held = samples.size();
    clear();
    shrink(2 * held);
  }

  // Gives surplus storage back, keeping room for `capacity` samples.
  void shrink(std::size_t capacity) {
    const std::size_t current = samples.capacity();
    if (2 * capacity >= current || capacity <= 20) return;
    VQLOG(debug) << "Buffer shrinking from " << current << " to " << capacity;
    std::vector<T> trimmed;
    trimmed.reserve(samples.size() > capacity ? samples.size() : capacity);
    trimmed.insert(trimmed.end(), samples.begin(), samples.end());
    samples.swap(trimmed);
  }

  // Appends one sample and keeps the range current.
  void append(const T& sample) {
    samples.push_back(sample);
    minMax.add(samples.back());
  }

private:
  void bindCalculator() {
    minMax.setInitialCalculator([this] { calculateInitialMinMax(); });
  }
};

}  // namespace norvex
