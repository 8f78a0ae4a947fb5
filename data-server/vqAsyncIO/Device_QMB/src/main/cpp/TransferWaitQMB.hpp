#pragma once
// The blocking part of waitAsync, shared by the read and write buffers of
// both handle kinds.

#include "EventHandleTCPIP.hpp"
#include "MonotonicClock.hpp"
#include "TransferTypesQMB.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace norvex {
namespace detail {

struct WaitTextsQMB {
  const char* timeout;
  const char* recovered;
  const char* givenUp;
};

// How long one wait of a transfer lasts at most before it looks at the clock
// again: well below the gap that tells a stop of the whole server.
constexpr std::chrono::milliseconds kTransferWakeUp{100};
static_assert(std::chrono::nanoseconds(kTransferWakeUp).count() * 2 < std::int64_t(StepGaps::kGapNs),
              "a wait between two looks at the clock must not pass for a stop of the server");

// Completes a pending transfer: runs ready handlers, blocks with the
// deadline, then polls every 5 ms for at most the grace. Throws
// VQIOConnectionResetException(texts.givenUp) when the transfer is still
// unfinished then. Clears pending first; does nothing when not pending.
// The deadline and the grace count the time the server ran, as the stream
// rings' time-outs do: the wait looks at the clock at least every
// kTransferWakeUp, so that a stop of the whole server (SIGSTOP, a machine
// asleep) shows as a gap between two looks, in which the peer may well have
// taken the transfer, and is left out.
template <class Handle>
void waitTransferQMB(Handle& handle, const std::shared_ptr<EventHandleTCPIP>& event, bool& pending,
                     bool& timeoutReported, const TransferDeadlines& deadlines, const WaitTextsQMB& texts) {
  if (!pending) return;
  pending = false;
  handle.updateEvent();
  if (event->finished()) {
    if (timeoutReported) {
      VQLOG(error) << texts.recovered;
      timeoutReported = false;
    }
    return;
  }
  const auto ns = [](std::chrono::steady_clock::duration d) {
    return std::uint64_t(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()));
  };
  StepGaps steps;
  std::uint64_t now = monotonicNs();
  steps.step(now);
  std::uint64_t end = now + ns(deadlines.deadline);
  for (;;) {
    now = monotonicNs();
    end += steps.step(now);
    if (event->finished() || now >= end) break;
    // A wake-up only: the record stands finished, so its time-out is no
    // transfer's.
    handle.armDeadline(std::min(std::chrono::nanoseconds(end - now), std::chrono::nanoseconds(kTransferWakeUp)),
                       std::make_shared<EventHandleTCPIP>());
    handle.runOne();
  }
  handle.cancelDeadline();
  if (event->finished()) return;
  if (!timeoutReported) {
    VQLOG(error) << texts.timeout;
    timeoutReported = true;
  }
  end = now + ns(deadlines.grace);
  while (!event->finished()) {
    now = monotonicNs();
    end += steps.step(now);
    if (now >= end) VQ_THROW(VQIOConnectionResetException(texts.givenUp));
    if (handle.updateEvent() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace detail
}  // namespace norvex
