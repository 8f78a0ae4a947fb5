#pragma once
// The session thread's bookkeeping of polled data: it notes every switch of
// the recording state, hands the data of one buffer interval with those
// switches to the save engine, gives each node a recycled chunk back, and
// keeps the buffers bounded while the browser stops polling. A due hand-over
// waits for the browser's next poll, after which the page has drawn every
// sample it gives away; while saving is on (or a switch is pending) and the
// browser has not polled for a while, the data goes to the save engine at
// the deadline all the same, so a throttled background tab loses nothing of
// a recording.

#include "DAQNode.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace norvex {

struct StreamingSettings;

// What a hand-over needs of the save engine and the page.
class HandOverTarget {
public:
  virtual ~HandOverTarget() = default;
  // Starts the save engine's thread (once).
  virtual void startEngine() = 0;
  virtual void setSignals(const std::vector<std::string>& paths) = 0;
  virtual void queueData(DAQNodeTree& session, const StreamingTransitions_t& transitions, DAQNodeTree& recycler) = 0;
  // Shows the engine's folder and byte count on the page.
  virtual void publishStatus() = 0;
  // Gives the memory the session freed back to the system.
  virtual void releaseFreedMemory() = 0;
};

// Events taken in one poll of the data server from which the poll took a
// backlog (a stalled or busy server's, all at once) rather than what came
// since the last step.
constexpr std::size_t kBacklogEvents = 256;

class StreamingHandOver {
public:
  StreamingHandOver(DAQNodeTree& pollTree, StreamingSettings& settings) : pollTree_i(pollTree), settings_i(settings) {}

  // Records a switch of the recording state, `deviceTime` being the
  // device's current timestamp.
  void noteStreaming(bool streaming, std::uint64_t deviceTime);
  // The step between two polls of the data server, at `now` (steady clock,
  // ns): hands over, clears or waits; a stop is handed over at once unless
  // the polling page has yet to draw the data. `nodes` are the paths to record.
  void step(std::int64_t now, bool streaming, const std::vector<std::string>& nodes, HandOverTarget& target);
  // The session ends: a running recording is switched off and what it
  // polled goes to the save engine with the switch, so that its files are
  // complete; no later step hands anything over.
  void finish(std::int64_t now, std::uint64_t deviceTime, const std::vector<std::string>& nodes,
              HandOverTarget& target);
  // The recording state as the poll of the data server begins: the next
  // switch is measured against it.
  void streamingSeen(bool streaming) { streamingPrev_i = streaming; }
  // `events` of the data server were taken into the poll tree in one poll:
  // the page has not drawn them yet. A backlog's memory, freed in blocks
  // among the live ones, stays with the process unless given back: the
  // step that lets go of it gives it back once.
  void dataTaken(std::size_t events = 1) {
    unread_i = true;
    backlogTaken_i = backlogTaken_i || events >= kBacklogEvents;
  }
  // A browser poll at `now` (steady clock, ns) has just written its reply:
  // every view drew what the poll tree holds. A hand-over that is due goes
  // here, where it takes nothing the page has not drawn; `streaming` and
  // `deviceTime` as for `noteStreaming`.
  void browserPolled(std::int64_t now, bool streaming, std::uint64_t deviceTime, const std::vector<std::string>& nodes,
                     HandOverTarget& target);

  bool engineStarted() const { return saveEngineStarted_i; }
  const StreamingTransitions_t& transitions() const { return transitions_i; }
  DAQNodeTree& recycler() { return sessionRecycler_i; }

private:
  void handOver(std::int64_t now, bool streaming, const std::vector<std::string>& nodes, HandOverTarget& target);
  // Empties the latest chunk of every node of the poll tree but those of
  // `kept`.
  void clearLastBuffers(const std::vector<std::string>& kept = {});
  // After the poll tree let go of an interval: a backlog's memory goes back.
  void releaseBacklog(HandOverTarget& target);
  // Gives every node of the poll tree a recycled chunk of its path, or a new
  // one.
  void mergeRecycled();

  DAQNodeTree& pollTree_i;
  StreamingSettings& settings_i;
  DAQNodeTree sessionRecycler_i;
  bool unread_i = false;
  bool backlogTaken_i = false;
  // Steady clock, ns; none before the first poll.
  std::int64_t lastBrowserPoll_i = std::numeric_limits<std::int64_t>::min();
  bool warnedNoClient_i = false;
  bool saveEngineStarted_i = false;
  StreamingTransition lastTransition_i;
  StreamingTransitions_t transitions_i;
  bool streamingPrev_i = false;
  bool finished_i = false;
};

// `time` + `seconds` s, held at the ends of the range instead of wrapping.
std::int64_t addSeconds(std::int64_t time, std::int64_t seconds);

}  // namespace norvex
