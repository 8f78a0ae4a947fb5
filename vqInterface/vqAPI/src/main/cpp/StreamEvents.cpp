/*
 * Turns the data messages in the session's queue into events for a poll, one per successful take.
 * The queue is shared with the code that waits for replies, and the kSeqHandled flag tells both
 * sides which messages are used up. Scope waves go through scopeShots_i; other values fill the
 * event directly.
 */
#include "StreamEvents.hpp"

#include "BinMsgType.hpp"

#include "DataMessage.hpp"
#include "LogText.hpp"
#include "VQAPIExceptions.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <utility>

namespace norvex {
namespace vqAPI_AsyncSocket {

namespace {

constexpr std::size_t kMaxEventPath = VQ_EVENT_PATH_SIZE - 1;

}  // namespace

StreamEvents::StreamEvents(std::deque<SessionRawSeqRD_t>& queue, std::shared_ptr<TimeTracker> timeTracker)
    : queue_i(queue), scopeShots_i(queue, std::move(timeTracker)) {}

bool StreamEvents::take(VQEvent* event, VQAPIVersion_enum level) {
  index_i.update(queue_i);
  while (index_i.position < queue_i.size()) {
    SessionRawSeqRD_t& message = queue_i[index_i.position++];
    if ((message.flags_i & kSeqHandled) != 0) continue;
    if (message.type_i != BINMSGTYPE_DATA || message.reference_i != 0) {
      // A reply nobody waits for any more, or one of an asynchronous set.
      message.flags_i |= kSeqHandled;
      continue;
    }
    // False comes only from scopeShots_i.offer, when a scope message yielded no event; the walk
    // then goes on to the next message.
    if (deliverData(message, event, level)) return true;
  }
  return false;
}

// Looks ahead with a local index, so take still finds the message.
bool StreamEvents::unseenWaiting() {
  index_i.update(queue_i);
  for (std::size_t i = index_i.position; i < queue_i.size(); ++i) {
    if ((queue_i[i].flags_i & kSeqHandled) == 0) return true;
  }
  return false;
}

// Here end is an exclusive queue position: with position 2, end 5 and four messages queued,
// messages 2 and 3 are dropped.
void StreamEvents::dropBefore(std::uint64_t end) {
  index_i.update(queue_i);
  while (index_i.position < end && index_i.position < queue_i.size()) {
    queue_i[index_i.position++].flags_i |= kSeqHandled;
  }
}

void StreamEvents::clear() {
  scopeShots_i.clear();
  index_i.clear();
}

bool StreamEvents::deliverData(SessionRawSeqRD_t& message, VQEvent* event, VQAPIVersion_enum level) {
  vqAPI::DataMessage data;
  if (!vqAPI::parseDataMessage(message.start_i, message.length_i, data)) {
    message.flags_i |= kSeqHandled;
    VQLOG(warning) << "Data message of " << message.length_i << " bytes is shorter than its path.";
    VQ_THROW(VQCommandException());
  }
  if (data.pathLength > kMaxEventPath) {
    // Released like any other message: left unhandled it would hold every
    // later message in the queue.
    message.flags_i |= kSeqHandled;
    VQLOG(warning) << "Data message path of " << data.pathLength << " bytes exceeds the event path.";
    VQ_THROW(VQLengthException());
  }
  // Passed on before the flag is set: handling a scope message is left to offer.
  if (data.valueType == VQ_VALUE_TYPE_SCOPE_WAVE) return scopeShots_i.offer(message, data, event, index_i, level);

  message.flags_i |= kSeqHandled;
  if (!vqAPI::valueDataConsistent(data)) {
    VQLOG(warning) << "Data message of " << escapeForLog(data.pathText()) << " holds less than its count of "
                   << data.count << " records of value type " << data.valueType << ".";
    VQ_THROW(VQCommandException());
  }
  if (data.valueLength > VQ_EVENT_DATA_SIZE) {
    vqAPI::DataMessage head = data;
    // The event still gets the message's head with no data, so the caller can see which node's
    // value was too large.
    head.valueLength = 0;
    vqAPI::fillEvent(event, head);
    VQ_THROW(VQLengthException());
  }
  vqAPI::fillEvent(event, data);
  return true;
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
