// Subscriptions and the poll of streamed data: the poll reads the transport
// and waits as the caller allows; which received messages become events is
// StreamEvents'.

#include "ConnectionState.hpp"

#include "BinMsgType.hpp"

#include "IOSessionRaw.hpp"
#include "LittleEndian.hpp"
#include "VQAPIExceptions.hpp"
#include "VQException.hpp"

namespace norvex {
namespace vqAPI_AsyncSocket {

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
    if (streamEvents_i.take(event, apiLevel_i)) return;
    const bool arrived = pollSession();
    if (streamEvents_i.deliverDue(event)) return;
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
  if (streamEvents_i.take(event, apiLevel_i)) return;
  streamEvents_i.deliverDue(event);
}

bool ConnectionState::waitForPollData(std::chrono::nanoseconds timeout) {
  checkConnected();
  // A reply wait of another call may have taken streamed data in already.
  if (streamEvents_i.unseenWaiting()) return true;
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

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
