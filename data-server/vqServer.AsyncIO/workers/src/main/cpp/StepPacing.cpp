/*
 * Turns received byte counts into the number of steps between forced pauses, then counts steps
 * against it.
 */
#include "StepPacing.hpp"

namespace norvex {
namespace impl {

void StepPacing::takeRates(std::uint64_t now, const IOStatistics& command, const IOStatistics& data) {
  // Microseconds, at least 1 so the rates never divide by zero; bytes / 0.131072 / microseconds is
  // Mibit/s.
  const std::uint64_t dt = std::max<std::uint64_t>(1, (now - lastRateCheck_i) / 1000);
  const float cmdRate = static_cast<float>(command.bytesReceived - cmdBytesAtRateCheck_i) / 0.131072f /
                        static_cast<float>(dt);
  const float dataRate = static_cast<float>(data.bytesReceived - dataBytesAtRateCheck_i) / 0.131072f /
                         static_cast<float>(dt);
  cmdBytesAtRateCheck_i = command.bytesReceived;
  dataBytesAtRateCheck_i = data.bytesReceived;
  const float rate = std::max(dataRate, cmdRate);
  // 131072 bytes in 10 ms are 100 Mibit/s, which gives 32; a shift of 2 makes it 128.
  const std::uint32_t stepping = rate > 400 ? 256 : rate > 100 ? 64 : rate > 10 ? 32 : 16;
  sleepStepping_i = stepping << sleepShift_i;
  lastRateCheck_i = now;
  nextRateCheck_i = now + kRateCheckNs;
}

bool StepPacing::pauseDue(bool idle, bool canWaitIdle) {
  // With a stepping of 16, the 18th call forces a pause; an idle pause does not reset the counter.
  if (sleepCounter_i > sleepStepping_i) {
    sleepCounter_i = 0;
    return true;
  }
  ++sleepCounter_i;
  return idle && canWaitIdle;
}

}  // namespace impl
}  // namespace norvex
