#pragma once
// The session thread's bookkeeping of polled data: it notes every switch of
// the recording state, hands the data of one buffer interval with those
// switches to the save engine, gives each node a recycled chunk back, and
// keeps the buffers bounded while the browser stops polling. While saving
// is on (or a switch is pending) the data goes to the save engine at every
// deadline whether the browser polled or not, so a throttled background tab
// loses nothing of a recording.

#include "DAQNode.hpp"

#include <cstdint>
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
};

class StreamingHandOver {
public:
  StreamingHandOver(DAQNodeTree& pollTree, StreamingSettings& settings) : pollTree_i(pollTree), settings_i(settings) {}

  // Records a switch of the recording state, `deviceTime` being the
  // device's current timestamp.
  void noteStreaming(bool streaming, std::uint64_t deviceTime);
  // The step between two polls of the data server, at `now` (steady clock,
  // ns): hands over, clears or waits; a stop is handed over at once. `nodes` are the paths to record.
  void step(std::int64_t now, bool streaming, const std::vector<std::string>& nodes, HandOverTarget& target);
  // The session ends: a running recording is switched off and what it
  // polled goes to the save engine with the switch, so that its files are
  // complete; no later step hands anything over.
  void finish(std::int64_t now, std::uint64_t deviceTime, const std::vector<std::string>& nodes,
              HandOverTarget& target);
  // The recording state as the poll of the data server begins: the next
  // switch is measured against it.
  void streamingSeen(bool streaming) { streamingPrev_i = streaming; }
  // The session thread lets go of the session to wait for the data server.
  // A browser poll from here on, one answered during that wait too, counts
  // as calling in: marking the browser absent only after the wait would undo
  // every poll answered meanwhile, and a busy server's session thread spends
  // most of its time there.
  void serverPollBegins() { pollPending_i = true; }
  // A browser poll took the data up.
  void browserPolled() { pollPending_i = false; }

  bool pollPending() const { return pollPending_i; }
  bool engineStarted() const { return engineStarted_i; }
  const StreamingTransitions_t& transitions() const { return transitions_i; }
  DAQNodeTree& recycler() { return recycler_i; }

private:
  void handOver(std::int64_t now, bool streaming, const std::vector<std::string>& nodes, HandOverTarget& target);
  void clearLastBuffers();
  // Gives every node of the poll tree a recycled chunk of its path, or a new
  // one.
  void mergeRecycled();

  DAQNodeTree& pollTree_i;
  StreamingSettings& settings_i;
  DAQNodeTree recycler_i;
  bool pollPending_i = false;
  bool warnedNoClient_i = false;
  bool engineStarted_i = false;
  StreamingTransition lastTransition_i;
  StreamingTransitions_t transitions_i;
  bool streamingPrev_i = false;
  bool finished_i = false;
};

// `time` + `seconds` s, held at the ends of the range instead of wrapping.
std::int64_t addSeconds(std::int64_t time, std::int64_t seconds);

}  // namespace norvex
