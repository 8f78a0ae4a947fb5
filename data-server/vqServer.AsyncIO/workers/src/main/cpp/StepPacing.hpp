#pragma once
// How often the device worker pauses between its poll steps. Polling the
// transport without pause would keep a core busy for nothing; pausing too
// often would let the transport's buffers fill in a burst. So the worker
// measures, every 10 ms, the bytes the transport took and the time its
// processing took, and from them decides how many steps go between two
// pauses: many when the device sends much or processing is slow, few when
// it is quiet. A burst on the data stream between two checks makes the
// pauses rare at once.
//
// Worker thread only.

#include "IODeviceBase.hpp"

#include <algorithm>
#include <cstdint>

namespace norvex {
namespace impl {

class StepPacing {
public:
  // Checks the transport's rates when the next check is due at `now`. A
  // full check hands the transport's figures to publish(command, data)
  // before it sets the new stepping, when `statisticsDue` says so.
  template <class Publish>
  void check(std::uint64_t now, IODeviceBase& io, bool statisticsDue, Publish publish);

  // After a step: true when the worker is to wait for its sockets now
  // (`idle`: the step found no record; `canWaitIdle`: it has sockets to
  // wait on).
  bool pauseDue(bool idle, bool canWaitIdle);

  std::uint32_t sleepStepping() const noexcept { return sleepStepping_i; }
  std::uint32_t sleepCounter() const noexcept { return sleepCounter_i; }
  std::uint32_t sleepShift() const noexcept { return sleepShift_i; }
  float avgProcessing() const noexcept { return avgProcessing_i; }

private:
  void takeRates(std::uint64_t now, const IOStatistics& command, const IOStatistics& data);

  static constexpr std::uint64_t kRateCheckNs = 10'000'000;

  std::uint64_t burstThreshold_i = 0;
  std::uint32_t sleepCounter_i = 0;
  std::uint32_t sleepStepping_i = 128;
  float avgProcessing_i = 0.0f;
  std::uint32_t sleepShift_i = 0;
  std::uint64_t nextRateCheck_i = 0;
  std::uint64_t lastRateCheck_i = 0;
  std::uint64_t cmdBytesAtRateCheck_i = 0;
  std::uint64_t dataBytesAtRateCheck_i = 0;
};

template <class Publish>
void StepPacing::check(std::uint64_t now, IODeviceBase& io, bool statisticsDue, Publish publish) {
  if (now <= nextRateCheck_i) {
    if (sleepStepping_i > 511) return;
    // A burst on the data stream makes the worker sleep rarely before the next check.
    const IOStatistics data = io.getStatistics(IO_PROTO_UDP);
    if (data.bytesReceived - dataBytesAtRateCheck_i > burstThreshold_i) sleepStepping_i = 256u << sleepShift_i;
    return;
  }
  const IOStatistics command = io.getStatistics(IO_PROTO_TCP);
  const IOStatistics data = io.getStatistics(IO_PROTO_UDP);
  burstThreshold_i = std::max<std::uint64_t>(
      65536, static_cast<std::uint64_t>(static_cast<double>(data.bytesReceived - dataBytesAtRateCheck_i) * 1.2));
  avgProcessing_i = 0.9f * avgProcessing_i + 0.1f * static_cast<float>(command.processing + data.processing);
  sleepShift_i = avgProcessing_i < 2   ? 0
                 : avgProcessing_i < 3 ? 1
                 : avgProcessing_i < 4 ? 2
                 : avgProcessing_i < 5 ? 3
                                       : 4;
  if (statisticsDue) publish(command, data);
  takeRates(now, command, data);
}

}  // namespace impl
}  // namespace norvex
