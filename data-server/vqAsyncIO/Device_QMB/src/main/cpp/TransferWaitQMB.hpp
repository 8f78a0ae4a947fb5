#pragma once
// The blocking part of waitAsync, shared by the read and write buffers of
// both handle kinds.

#include "EventHandleTCPIP.hpp"
#include "TransferTypesQMB.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <chrono>
#include <memory>
#include <thread>

namespace norvex {
namespace detail {

struct WaitTextsQMB {
  const char* timeout;
  const char* recovered;
  const char* givenUp;
};

// Completes a pending transfer: runs ready handlers, blocks with the
// deadline, then polls every 5 ms for at most the grace. Throws
// VQIOConnectionResetException(texts.givenUp) when the transfer is still
// unfinished then. Clears pending first; does nothing when not pending.
template <class Handle>
void waitTransferQMB(Handle& handle, const std::shared_ptr<EventHandleTCPIP>& event, bool& pending,
                     bool& timeoutReported, const TransferDeadlines& deadlines, const WaitTextsQMB& texts) {
  if (!pending) return;
  pending = false;
  handle.updateEvent();
  bool armed = false;
  while (!event->finished()) {
    if (!armed) {
      handle.armDeadline(deadlines.deadline, event);
      armed = true;
    }
    handle.runOne();
    if (!event->timedOut()) continue;
    if (!timeoutReported) {
      VQLOG(error) << texts.timeout;
      timeoutReported = true;
    }
    const auto end = std::chrono::steady_clock::now() + deadlines.grace;
    while (!event->finished() && std::chrono::steady_clock::now() < end) {
      if (handle.updateEvent() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!event->finished()) VQ_THROW(VQIOConnectionResetException(texts.givenUp));
  }
  if (event->timedOut()) return;
  if (armed) {
    handle.cancelDeadline();
  } else if (timeoutReported) {
    VQLOG(error) << texts.recovered;
    timeoutReported = false;
  }
}

}  // namespace detail
}  // namespace norvex
