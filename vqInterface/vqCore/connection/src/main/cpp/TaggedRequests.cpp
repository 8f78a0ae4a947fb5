// A connection's tagged requests: their tags, replies, watches and batch.

#include "TaggedRequests.hpp"

#include "ConnectionWait.hpp"
#include "VQLogger.hpp"

namespace norvex {

// Numbers a connection's requests, follows each tracked one until its reply or expiry, and
// remembers whether a batch is holding writes. A tag from nextTag goes to track; checkReply later
// finds the request by that tag, informs the watches and forgets it. One clock, shared with the
// request container, times the expiry.
TaggedRequests::TaggedRequests() : timeTracker_i(std::make_shared<vqAPI_AsyncSocket::TimeTracker>()) {}

// After 4294967295 the increment wraps to 0 and 1 is returned instead; clear leaves the counter
// alone, so numbering continues on a new record.
std::uint32_t TaggedRequests::nextTag() noexcept {
  // Tag 0 marks an untracked request on the wire.
  if (++asyncTag_i == 0) asyncTag_i = 1;
  return asyncTag_i;
}

void TaggedRequests::holdInBatch(VQConnectionProxy* record) {
  // The flag is set only on success, so a failed hold is tried again at the next request.
  if (batching_i && !batchHeld_i) batchHeld_i = vqAPI::holdUnansweredWrites(record, true) == VQ_RESULT_SUCCESS;
}

bool TaggedRequests::endBatch() noexcept {
  batching_i = false;
  if (!batchHeld_i) return false;
  batchHeld_i = false;
  return true;
}

void TaggedRequests::track(std::uint16_t command, const std::string& path, std::uint32_t tag) {
  asyncRequests_i.track(command, path, tag, timeTracker_i);
}

void TaggedRequests::eraseExpired() { asyncRequests_i.eraseExpired(timeTracker_i); }

void TaggedRequests::checkReply(const VQAsyncReply& reply) {
  const AsyncRequest& request = asyncRequests_i.find(reply.tag);
  if (request.tag_i == 0) {
    VQLOG(error) << "ASYNC: no request tracking with tag=" << reply.tag << ", cmd=" << reply.command;
    return;
  }
  // A mismatch is only logged: the request still counts as answered and is forgotten below.
  if (request.command_i != reply.command) {
    VQLOG(error) << "ASYNC: cmd=" << reply.command << " in reply with tag=" << reply.tag
                 << " does not match cmd=" << request.command_i << " in the request with the same tag";
  }
  if (reply.resultCode != 0) {
    VQLOG(error) << "ASYNC: got error=" << reply.resultCode << " reply for request with tag=" << reply.tag
                 << ", cmd=" << reply.command << ", path=" << request.path_i;
  }
  // Must precede eraseFound, since `request` refers to the container's own entry.
  if (!answerWatches_i.empty()) answerWatches_i.noteReply(reply, request);
  asyncRequests_i.eraseFound();
}

std::uint32_t TaggedRequests::watchLast(const std::string& path) {
  // Call before another nextTag, or the watch lands on the wrong request.
  answerWatches_i.watch(asyncTag_i, path);
  return asyncTag_i;
}

DAQConnection::WatchedReply TaggedRequests::takeAnswer(std::uint32_t tag) {
  return answerWatches_i.take(tag, asyncRequests_i);
}

std::vector<std::string> TaggedRequests::awaitedAnswers() const { return answerWatches_i.awaited(asyncRequests_i); }

void TaggedRequests::clear() noexcept {
  asyncRequests_i.clear();
  answerWatches_i.clear();
}

void TaggedRequests::release() noexcept {
  clear();
  // No method makes a new clock, so tracking ends here, whereas after clear it can go on.
  timeTracker_i.reset();
}

}  // namespace norvex
