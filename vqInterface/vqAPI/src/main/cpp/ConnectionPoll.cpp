// Subscriptions and the poll of streamed data: the poll reads the transport
// and waits as the caller allows; which received messages become events is
// StreamEvents'.

#include "ConnectionPoll.hpp"

#include "BinMsgType.hpp"

#include "LittleEndian.hpp"
#include "VQAPIExceptions.hpp"
#include "VQException.hpp"

namespace norvex {
namespace vqAPI_AsyncSocket {

ConnectionPoll::ConnectionPoll(SessionChannel& channel)
    : channel_i(channel), events_i(channel.queue(), channel.timeTracker()) {
  channel_i.onDrop([this] { events_i.clear(); });
}

// The queued records point into the session's buffers: they go first.
ConnectionPoll::~ConnectionPoll() {
  channel_i.onDrop(nullptr);
  events_i.clear();
}

void ConnectionPoll::subscribe(const char* path, bool on) {
  channel_i.checkConnected();
  const std::uint16_t reference = channel_i.nextReference();
  channel_i.beginRequest(path);
  channel_i.send(on ? BINMSGTYPE_SUBSCRIBE : BINMSGTYPE_UNSUBSCRIBE, reference);
  channel_i.checkReplyType(channel_i.pollAndWaitForMsgRef(reference, DEFAULT_TIMEOUT * 1000),
                           on ? BINMSGTYPE_SUBSCRIBE_REPLY : BINMSGTYPE_UNSUBSCRIBE_REPLY);
}

void ConnectionPoll::asyncSubscribe(const char* path, bool on, std::uint32_t tag) {
  if (channel_i.isOlderServer()) {
    subscribe(path, on);
    VQ_THROW(VQNoAsyncException());
  }
  channel_i.beginRequest(path);
  le::putU32(channel_i.message(), tag);
  channel_i.send(on ? BINMSGTYPE_ASYNC_SUBSCRIBE : BINMSGTYPE_ASYNC_UNSUBSCRIBE, 0);
}

void ConnectionPoll::poll(VQEvent* event, std::int64_t timeoutMs) {
  channel_i.checkConnected();
  if (event == nullptr) VQ_THROW(VQLengthException());
  event->valueType = VQ_VALUE_TYPE_NONE;
  event->count = 0;

  IntervalTimer timer;
  bool firstRound = true;
  for (;;) {
    channel_i.timeTracker()->update();
    if (events_i.take(event, channel_i.apiLevel())) return;
    const bool arrived = channel_i.pollSession();
    if (events_i.deliverDue(event)) return;
    if (firstRound) {
      // A poll that may not wait and found nothing new ends here: a second
      // read of the socket straight after the first finds nothing either.
      if (!arrived && timeoutMs <= 0) return;
      timer = channel_i.timeTracker()->startIntervalTimer(std::chrono::milliseconds(timeoutMs));
      firstRound = false;
      continue;
    }
    if (timer.hasExpired()) return;
    if (!arrived) channel_i.waitRound(timer);
  }
}

void ConnectionPoll::pollTaken(VQEvent* event) {
  channel_i.checkConnected();
  if (event == nullptr) VQ_THROW(VQLengthException());
  event->valueType = VQ_VALUE_TYPE_NONE;
  event->count = 0;
  channel_i.timeTracker()->update();
  if (events_i.take(event, channel_i.apiLevel())) return;
  events_i.deliverDue(event);
}

bool ConnectionPoll::waitForPollData(std::chrono::nanoseconds timeout) {
  channel_i.checkConnected();
  // A reply wait of another call may have taken streamed data in already.
  if (events_i.unseenWaiting()) return true;
  return channel_i.waitForData(timeout);
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
