#include "KT7Defaults.hpp"

namespace norvex {
namespace Defaults {

using boost::posix_time::milliseconds;
using boost::posix_time::seconds;

std::uint16_t serverPort() { return 8005; }
// Clients that connect together beyond the backlog finish their handshake on
// a SYN cookie and are never accepted: room for a burst well above 10.
int listenBacklog() { return 128; }
Duration listenCycleSleep() { return seconds(2); }
std::uint32_t sessionLimit() { return 256; }
std::uint32_t sessionDescriptorReserve() { return 64; }
Duration acceptRetrySleep() { return milliseconds(100); }
Duration acceptFailureReportInterval() { return seconds(1); }
// A peer gone without a word frees its session within 40 s: 20 s quiet,
// then four probes 5 s apart.
int sessionKeepAliveIdle() { return 20; }
int sessionKeepAliveInterval() { return 5; }
int sessionKeepAliveProbes() { return 4; }
Duration serverNodeInterval() { return milliseconds(100); }
std::uint32_t sessionReadSize() { return 65536; }
std::uint32_t sessionOverflowLogEvery() { return 1000; }
double sessionLowFreeRatio() { return 0.3; }
std::uint32_t sessionSelectTimeout() { return 2000; }
Duration sessionSleep() { return milliseconds(1); }
Duration sessionErrorSleep() { return milliseconds(5); }
Duration sessionImportantDataHold() { return seconds(10); }
Duration dispatcherInterval() { return milliseconds(50); }
Duration dispatcherSleep() { return milliseconds(1); }
std::uint32_t dispatcherBufferSize() { return 0x200000; }
std::uint32_t dispatcherChannelBufferSize() { return 0x200000; }
Duration treeLockTimeout() { return seconds(6); }
Duration deviceCheckInterval() { return milliseconds(100); }
Duration physicalStatsInterval() { return seconds(2); }
Duration writeRetrySleep() { return milliseconds(1); }
Duration deviceSleep() { return milliseconds(5); }
Duration programSettleTime() { return milliseconds(500); }
std::uint32_t writeBlocksPerRound() { return 50; }
std::uint32_t readTransfersPerRound() { return 500; }
std::uint32_t readBlocksPerRound() { return 50; }
std::uint32_t writeRetryLimit() { return 50; }
std::uint32_t usbReadTimeout() { return 100; }
Duration readRequestRetryInterval() { return milliseconds(400); }
Duration ledAnimationInterval() { return milliseconds(100); }
Duration statsRequestInterval() { return milliseconds(200); }
Duration commandTimeout() { return seconds(5); }

}  // namespace Defaults
}  // namespace norvex
