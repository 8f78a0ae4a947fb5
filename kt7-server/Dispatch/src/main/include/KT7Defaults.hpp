#pragma once
// Tuning constants of the older server's threads, read at the point of use.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>

namespace norvex {
namespace Defaults {

using Duration = boost::posix_time::time_duration;

std::uint16_t serverPort();
int listenBacklog();
int listenSelectTimeout();  // microseconds
Duration listenCycleSleep();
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

}  // namespace Defaults
}  // namespace norvex
