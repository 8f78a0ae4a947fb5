#pragma once
// Tuning constants of the older server's threads, read at the point of use.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>

namespace norvex {
namespace Defaults {

using Duration = boost::posix_time::time_duration;

std::uint16_t serverPort();
int listenBacklog();
Duration listenCycleSleep();  // also the longest wait for a connection
// Client sessions at once; lower when the open-file limit leaves fewer
// descriptors than this beside the reserve the rest of the server keeps.
std::uint32_t sessionLimit();
std::uint32_t sessionDescriptorReserve();
// After a failed accept (no descriptor left, for example); the failures are
// logged at most once per report interval, with their count.
Duration acceptRetrySleep();
Duration acceptFailureReportInterval();
// TCP keep-alive of session sockets: a peer that vanished without a word is
// found after idle + probes x interval seconds.
int sessionKeepAliveIdle();      // seconds
int sessionKeepAliveInterval();  // seconds
int sessionKeepAliveProbes();
Duration serverNodeInterval();
std::uint32_t sessionReadSize();
std::uint32_t sessionOverflowLogEvery();
double sessionLowFreeRatio();
std::uint32_t sessionSelectTimeout();  // microseconds
Duration sessionSleep();
Duration sessionErrorSleep();
Duration sessionImportantDataHold();
Duration dispatcherInterval();
Duration dispatcherSleep();
std::uint32_t dispatcherBufferSize();
std::uint32_t dispatcherChannelBufferSize();
Duration treeLockTimeout();

// The USB device thread, the device-state layer and the device command channel.
Duration deviceCheckInterval();
Duration physicalStatsInterval();
Duration writeRetrySleep();
Duration deviceSleep();
Duration programSettleTime();
std::uint32_t writeBlocksPerRound();
std::uint32_t readTransfersPerRound();
std::uint32_t readBlocksPerRound();
std::uint32_t writeRetryLimit();
std::uint32_t usbReadTimeout();  // milliseconds
Duration readRequestRetryInterval();
Duration ledAnimationInterval();
// Also how long the inputs' 50 Ohm protection holds after the tree is built.
Duration statsRequestInterval();
Duration commandTimeout();

}  // namespace Defaults
}  // namespace norvex
