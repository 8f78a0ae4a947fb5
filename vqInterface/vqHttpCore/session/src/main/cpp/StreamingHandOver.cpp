#include "StreamingHandOver.hpp"

#include "SessionContext.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <limits>

namespace norvex {

std::int64_t addSeconds(std::int64_t time, std::int64_t seconds) {
  constexpr std::int64_t kNs = 1000000000;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t delta = 0;
  if (__builtin_mul_overflow(seconds, kNs, &delta)) return seconds > 0 ? kMax : kMin;
  std::int64_t sum = 0;
  if (__builtin_add_overflow(time, delta, &sum)) return delta > 0 ? kMax : kMin;
  return sum;
}

void StreamingHandOver::noteStreaming(bool streaming, std::uint64_t deviceTime) {
  if (streamingPrev_i == streaming) return;
  lastTransition_i.timeStamp = deviceTime;
  lastTransition_i.saving = streaming;
  lastTransition_i.continuation = false;
  if (streaming) {
    lastTransition_i.format = settings_i.fileFormat_i;
    lastTransition_i.separator = settings_i.csvSeparator_i;
  }
  transitions_i.push_back(lastTransition_i);
}

namespace {

// A page that polled this recently is polling: its next poll hands over,
// once it drew what it is given away. A throttled background tab polls about
// once a second.
constexpr std::int64_t kPollingSpan = 2 * 1000000000LL;

}  // namespace

void StreamingHandOver::step(std::int64_t now, bool streaming, const std::vector<std::string>& nodes,
                             HandOverTarget& target) {
  if (finished_i) return;
  // A stop writes the recording's last data at once: its files are complete
  // when the user looks, not a buffer interval later.
  const bool stopped = !streaming && !transitions_i.empty();
  if (!stopped && now <= settings_i.clientDeadline_i) return;
  // What the page drew may go.
  if (!unread_i) {
    handOver(now, streaming, nodes, target);
    return;
  }
  // A poll since the deadline would have handed over and moved it on.
  const bool polling = lastBrowserPoll_i > now - kPollingSpan;
  if (streaming || !transitions_i.empty()) {
    if (!polling) handOver(now, streaming, nodes, target);
    return;
  }
  if (now > addSeconds(settings_i.clientDeadline_i, settings_i.requestBufferSize_i)) {
    // No poll for a whole grace time past the deadline: the page went away.
    clearLastBuffers();
    releaseBacklog(target);
    settings_i.clientDeadline_i = addSeconds(now, settings_i.requestBufferSize_i);
    if (!warnedNoClient_i) {
      VQLOG(warning) << "Client does not call in for updates. Will clear buffers to avoid memory overflow.";
    }
    warnedNoClient_i = true;
  }
}

void StreamingHandOver::browserPolled(std::int64_t now, bool streaming, std::uint64_t deviceTime,
                                      const std::vector<std::string>& nodes, HandOverTarget& target) {
  unread_i = false;
  lastBrowserPoll_i = now;
  if (finished_i) return;
  // The poll's own commands may have switched the recording: noted first, so
  // that the data recorded so far goes with it.
  noteStreaming(streaming, deviceTime);
  streamingPrev_i = streaming;
  const bool stopped = !streaming && !transitions_i.empty();
  if (stopped || now > settings_i.clientDeadline_i) handOver(now, streaming, nodes, target);
}

void StreamingHandOver::handOver(std::int64_t now, bool streaming, const std::vector<std::string>& nodes,
                                 HandOverTarget& target) {
  if (!streaming && transitions_i.empty()) {
    clearLastBuffers();
    sessionRecycler_i.clear();
  } else {
    const std::size_t recycled = sessionRecycler_i.empty() ? 0 : sessionRecycler_i.begin()->second->size();
    if (saveEngineStarted_i) {
      VQLOG(debug) << (streaming ? "Streaming" : "Not streaming") << ", transition buffer size " << transitions_i.size()
                   << ", recycler " << recycled;
    } else {
      target.startEngine();
      saveEngineStarted_i = true;
      VQLOG(debug) << "Starting thread, recycler " << recycled;
    }
    if (transitions_i.empty() && lastTransition_i.saving) {
      transitions_i.push_back(lastTransition_i);
      transitions_i.back().continuation = true;
    }
    target.setSignals(nodes);
    // The engine writes the recorded nodes only: the others' data (a
    // scope's waves above all) is emptied here, as without a recording,
    // rather than held in the engine's queue for two more intervals.
    clearLastBuffers(nodes);
    target.queueData(pollTree_i, transitions_i, sessionRecycler_i);
    transitions_i.clear();
    target.publishStatus();
    mergeRecycled();
  }
  releaseBacklog(target);
  settings_i.clientDeadline_i = addSeconds(now, settings_i.requestBufferSize_i);
  warnedNoClient_i = false;
}

void StreamingHandOver::finish(std::int64_t now, std::uint64_t deviceTime, const std::vector<std::string>& nodes,
                               HandOverTarget& target) {
  if (finished_i) return;
  finished_i = true;
  if (!streamingPrev_i && transitions_i.empty()) return;
  // Switched off, whether the recording ran or only its start was noted.
  streamingPrev_i = streamingPrev_i || (!transitions_i.empty() && transitions_i.back().saving);
  noteStreaming(false, deviceTime);
  streamingPrev_i = false;
  handOver(now, false, nodes, target);
}

void StreamingHandOver::clearLastBuffers(const std::vector<std::string>& kept) {
  for (auto& entry : pollTree_i) {
    if (!entry.second || entry.second->size() == 0) continue;
    if (std::find(kept.begin(), kept.end(), entry.first) == kept.end()) entry.second->clearLastBuffer();
  }
}

void StreamingHandOver::releaseBacklog(HandOverTarget& target) {
  if (!backlogTaken_i) return;
  backlogTaken_i = false;
  target.releaseFreedMemory();
}

void StreamingHandOver::mergeRecycled() {
  auto recycled = sessionRecycler_i.begin();
  for (auto& entry : pollTree_i) {
    if (!entry.second) continue;
    while (recycled != sessionRecycler_i.end() && recycled->first < entry.first) {
      recycled = sessionRecycler_i.erase(recycled);
    }
    if (recycled != sessionRecycler_i.end() && recycled->first == entry.first && recycled->second->size() > 0) {
      recycled->second->transferRecycle(entry.second, 1);
      ++recycled;
    } else {
      entry.second->grow(1);
    }
  }
}

}  // namespace norvex
