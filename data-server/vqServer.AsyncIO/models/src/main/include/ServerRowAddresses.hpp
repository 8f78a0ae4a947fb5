#pragma once
// The addresses of the values the server keeps itself beside a device's
// registers (no register has them): the server-kept rows of every model's
// tree, and the transport statistics the device worker publishes to them.

#include <cstdint>

namespace norvex {
namespace serverrow {

inline constexpr std::uint32_t kSerial = 0xF0001000;
inline constexpr std::uint32_t kDeviceType = 0xF0001004;
inline constexpr std::uint32_t kFpgaRevision = 0xF0001008;
inline constexpr std::uint32_t kFirmwareRevision = 0xF000100C;

// The command stream's figures, then the data stream's at the same offsets.
inline constexpr std::uint32_t kCmdBytesReceived = 0xF0002100;
inline constexpr std::uint32_t kCmdBytesSent = 0xF0002108;
inline constexpr std::uint32_t kCmdPacketsReceived = 0xF0002110;
inline constexpr std::uint32_t kCmdPacketsLost = 0xF0002118;
inline constexpr std::uint32_t kCmdBandwidth = 0xF0002120;
inline constexpr std::uint32_t kCmdProcessing = 0xF0002128;
inline constexpr std::uint32_t kCmdPending = 0xF0002130;
inline constexpr std::uint32_t kDataBytesReceived = 0xF0002200;
inline constexpr std::uint32_t kDataBytesSent = 0xF0002208;
inline constexpr std::uint32_t kDataPacketsReceived = 0xF0002210;
inline constexpr std::uint32_t kDataPacketsLost = 0xF0002218;
inline constexpr std::uint32_t kDataBandwidth = 0xF0002220;
inline constexpr std::uint32_t kDataProcessing = 0xF0002228;
inline constexpr std::uint32_t kDataPending = 0xF0002230;

inline constexpr std::uint32_t kPacketLossUsb = 0xF0004000;
inline constexpr std::uint32_t kPacketLossTcp = 0xF0004100;
inline constexpr std::uint32_t kPacketLossUdp = 0xF0004200;
inline constexpr std::uint32_t kFifoLevel = 0xF0005008;
inline constexpr std::uint32_t kClockbase = 0xF0006000;

// The device loop's own pacing figures.
inline constexpr std::uint32_t kSleepStepping = 0xF0007000;
inline constexpr std::uint32_t kSleepCounter = 0xF0007004;
inline constexpr std::uint32_t kSleepShift = 0xF0007008;
inline constexpr std::uint32_t kAvgProcessing = 0xF000700C;
inline constexpr std::uint32_t kLoops = 0xF0007010;

inline constexpr std::uint32_t kOwner = 0xF1000000;
inline constexpr std::uint32_t kActiveInterface = 0xF1000008;

}  // namespace serverrow
}  // namespace norvex
