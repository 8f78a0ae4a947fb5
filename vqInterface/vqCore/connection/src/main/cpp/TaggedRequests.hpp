#pragma once
// A connection's tagged requests: the tag each takes, those whose replies are
// still out and their clock, the gets whose answers are watched, and the
// batch that holds the requests awaiting no reply until it ends.
// DAQConnection makes the C API calls; this keeps what they leave behind.
//
// Used by one thread at a time, as its connection.

#include "AnswerWatches.hpp"
#include "AsyncRequests.hpp"
#include "DAQConnection.hpp"
#include "TimeTracker.hpp"
#include "vqAPI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class TaggedRequests {
public:
  TaggedRequests();

  // The tag of the next request (never 0, which marks an untracked request
  // on the wire).
  std::uint32_t nextTag() noexcept;
  std::uint32_t lastTag() const noexcept { return asyncTag_i; }
  // Inside a batch, lets `record` hold the requests that await no reply,
  // once.
  void holdInBatch(VQConnectionProxy* record);
  void beginBatch() noexcept { batching_i = true; }
  // Ends the batch; true when the record holds requests to send now.
  bool endBatch() noexcept;
  // The record is gone, and whatever it held with it.
  void recordReleased() noexcept { batchHeld_i = false; }
  // Tracks the request of `tag` until its reply or its expiry.
  void track(std::uint16_t command, const std::string& path, std::uint32_t tag);
  void eraseExpired();
  // Logs what a reply tells and hands it to the watch of its get.
  void checkReply(const VQAsyncReply& reply);
  // Watches the answer of the last request, a get of `path`; its tag.
  std::uint32_t watchLast(const std::string& path);
  DAQConnection::WatchedReply takeAnswer(std::uint32_t tag);
  std::vector<std::string> awaitedAnswers() const;
  AnswerWatches& watches() noexcept { return answerWatches_i; }
  const AnswerWatches& watches() const noexcept { return answerWatches_i; }
  // A new record: no reply of the old one comes.
  void clear() noexcept;
  // The connection's end: clear, and the clock goes too.
  void release() noexcept;
  AsyncRequestsContainer& requests() noexcept { return asyncRequests_i; }
  const std::shared_ptr<vqAPI_AsyncSocket::TimeTracker>& timeTracker() const noexcept { return timeTracker_i; }

private:
  std::shared_ptr<vqAPI_AsyncSocket::TimeTracker> timeTracker_i;
  AsyncRequestsContainer asyncRequests_i;
  std::uint32_t asyncTag_i = 0;
  AnswerWatches answerWatches_i;
  // Inside beginBatch and endBatch; and whether the C API record holds the
  // requests that await no reply since the first of them.
  bool batching_i = false;
  bool batchHeld_i = false;
};

}  // namespace norvex
