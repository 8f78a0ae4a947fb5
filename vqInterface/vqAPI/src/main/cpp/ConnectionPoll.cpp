// Subscriptions and the poll of streamed data: data messages with reference 0
// become events, one at a time and in arrival order; scope frames go through
// the tracker of their path first.

#include "ConnectionState.hpp"

#include "BinMsgType.hpp"

#include "DataMessage.hpp"
#include "IOSessionRaw.hpp"
#include "LittleEndian.hpp"
#include "LogText.hpp"
#include "VQAPIExceptions.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

namespace norvex {
namespace vqAPI_AsyncSocket {

namespace {

constexpr std::size_t kMaxEventPath = VQ_EVENT_PATH_SIZE - 1;

}  // namespace

void ConnectionState::subscribe(const char* path, bool on) {
  checkConnected();
  const std::uint16_t reference = nextReference();
  beginRequest(path);
  send(on ? BINMSGTYPE_SUBSCRIBE : BINMSGTYPE_UNSUBSCRIBE, reference);
  checkReplyType(pollAndWaitForMsgRef(reference, DEFAULT_TIMEOUT * 1000),
                 on ? BINMSGTYPE_SUBSCRIBE_REPLY : BINMSGTYPE_UNSUBSCRIBE_REPLY);
}

void ConnectionState::asyncSubscribe(const char* path, bool on, std::uint32_t tag) {
  if (kt7Server_i) {
    subscribe(path, on);
    VQ_THROW(VQNoAsyncException());
  }
  beginRequest(path);
  le::putU32(message_i, tag);
  send(on ? BINMSGTYPE_ASYNC_SUBSCRIBE : BINMSGTYPE_ASYNC_UNSUBSCRIBE, 0);
}

void ConnectionState::poll(VQEvent* event, std::int64_t timeoutMs) {
  checkConnected();
  if (event == nullptr) VQ_THROW(VQLengthException());
  event->valueType = VQ_VALUE_TYPE_NONE;
  event->count = 0;

  IntervalTimer timer;
  bool firstRound = true;
  for (;;) {
    timeTracker_i->update();
    if (takeNextEvent(event)) return;
    const bool arrived = pollSession();
    if (scopeShots_i.deliverDue(event)) return;
    if (firstRound) {
      // A poll that may not wait and found nothing new ends here: a second
      // read of the socket straight after the first finds nothing either.
      if (!arrived && timeoutMs <= 0) return;
      timer = timeTracker_i->startIntervalTimer(std::chrono::milliseconds(timeoutMs));
      firstRound = false;
      continue;
    }
    if (timer.hasExpired()) return;
    if (!arrived) waitRound(timer);
  }
}

void ConnectionState::pollTaken(VQEvent* event) {
  checkConnected();
  if (event == nullptr) VQ_THROW(VQLengthException());
  event->valueType = VQ_VALUE_TYPE_NONE;
  event->count = 0;
  timeTracker_i->update();
  if (takeNextEvent(event)) return;
  scopeShots_i.deliverDue(event);
}

bool ConnectionState::waitForPollData(std::chrono::nanoseconds timeout) {
  checkConnected();
  // A reply wait of another call may have taken streamed data in already.
  pollQueueIndex_i.update(queue_i);
  for (std::size_t i = pollQueueIndex_i.position; i < queue_i.size(); ++i) {
    if ((queue_i[i].flags_i & kSeqHandled) == 0) return true;
  }
  return session_i->waitForData(timeout);
}

std::function<void()> ConnectionState::waker() const {
  if (!session_i) return [] {};
  return session_i->waker();
}

std::function<void()> ConnectionState::closer() const {
  if (!session_i) return [] {};
  return session_i->closer();
}

bool ConnectionState::takeNextEvent(VQEvent* event) {
  pollQueueIndex_i.update(queue_i);
  while (pollQueueIndex_i.position < queue_i.size()) {
    SessionRawSeqRD_t& message = queue_i[pollQueueIndex_i.position++];
    if ((message.flags_i & kSeqHandled) != 0) continue;
    if (message.type_i != BINMSGTYPE_DATA || message.reference_i != 0) {
      // A reply nobody waits for any more, or one of an asynchronous set.
      message.flags_i |= kSeqHandled;
      continue;
    }
    if (deliverData(message, event)) return true;
  }
  return false;
}

bool ConnectionState::deliverData(SessionRawSeqRD_t& message, VQEvent* event) {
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
  if (data.valueType == VQ_VALUE_TYPE_SCOPE_WAVE)
    return scopeShots_i.offer(message, data, event, pollQueueIndex_i, apiLevel_i);

  message.flags_i |= kSeqHandled;
  if (!vqAPI::valueDataConsistent(data)) {
    VQLOG(warning) << "Data message of " << escapeForLog(data.pathText()) << " holds less than its count of "
                   << data.count << " records of value type " << data.valueType << ".";
    VQ_THROW(VQCommandException());
  }
  if (data.valueLength > VQ_EVENT_DATA_SIZE) {
    vqAPI::DataMessage head = data;
    head.valueLength = 0;
    vqAPI::fillEvent(event, head);
    VQ_THROW(VQLengthException());
  }
  vqAPI::fillEvent(event, data);
  return true;
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
