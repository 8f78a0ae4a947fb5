#pragma once
// The nodes every device model's tree gets from the server itself: values the
// server keeps (no device register has these addresses) and the per-unit
// sample nodes it fills from the shared stream records.

#include "DeviceRow.hpp"
#include "NodeBase.hpp"
#include "ServerRowAddresses.hpp"

#include <cstdint>

namespace norvex {
namespace detail {

// Values the server keeps itself; no device register has these addresses.
struct ServerRowSpec {
  const char* path;
  std::uint32_t address;
  NodeKind_enum kind;
  InitialValue_enum initial;
};

inline const ServerRowSpec kServerRows[] = {
    {"/FEATURES/SERIAL", serverrow::kSerial, KIND_STRING, INITIAL_SERIAL},
    {"/FEATURES/DEVTYPE", serverrow::kDeviceType, KIND_STRING, INITIAL_DEVICE_TYPE},
    {"/SYSTEM/FPGAREVISION", serverrow::kFpgaRevision, KIND_UINT32, INITIAL_BITSTREAM_REVISION},
    {"/SYSTEM/FWREVISION", serverrow::kFirmwareRevision, KIND_UINT32, INITIAL_FIRMWARE_REVISION},
    {"/STATS/CMDSTREAM/BYTESRECEIVED", serverrow::kCmdBytesReceived, KIND_UINT64, INITIAL_DEFAULT},
    {"/STATS/CMDSTREAM/BYTESSENT", serverrow::kCmdBytesSent, KIND_UINT64, INITIAL_DEFAULT},
    {"/STATS/CMDSTREAM/PACKETSRECEIVED", serverrow::kCmdPacketsReceived, KIND_UINT64, INITIAL_DEFAULT},
    {"/STATS/CMDSTREAM/PACKETSLOST", serverrow::kCmdPacketsLost, KIND_UINT64, INITIAL_DEFAULT},
    {"/STATS/CMDSTREAM/BANDWIDTH", serverrow::kCmdBandwidth, KIND_FLOAT, INITIAL_DEFAULT},
    {"/STATS/CMDSTREAM/PROCESSING", serverrow::kCmdProcessing, KIND_UINT32, INITIAL_DEFAULT},
    {"/STATS/CMDSTREAM/PENDING", serverrow::kCmdPending, KIND_UINT32, INITIAL_DEFAULT},
    {"/STATS/DATASTREAM/BYTESRECEIVED", serverrow::kDataBytesReceived, KIND_UINT64, INITIAL_DEFAULT},
    {"/STATS/DATASTREAM/BYTESSENT", serverrow::kDataBytesSent, KIND_UINT64, INITIAL_DEFAULT},
    {"/STATS/DATASTREAM/PACKETSRECEIVED", serverrow::kDataPacketsReceived, KIND_UINT64, INITIAL_DEFAULT},
    {"/STATS/DATASTREAM/PACKETSLOST", serverrow::kDataPacketsLost, KIND_UINT64, INITIAL_DEFAULT},
    {"/STATS/DATASTREAM/BANDWIDTH", serverrow::kDataBandwidth, KIND_FLOAT, INITIAL_DEFAULT},
    {"/STATS/DATASTREAM/PROCESSING", serverrow::kDataProcessing, KIND_UINT32, INITIAL_DEFAULT},
    {"/STATS/DATASTREAM/PENDING", serverrow::kDataPending, KIND_UINT32, INITIAL_DEFAULT},
    {"/STATUS/FLAGS/PACKETLOSSUSB", serverrow::kPacketLossUsb, KIND_UINT32, INITIAL_DEFAULT},
    {"/STATUS/FLAGS/PACKETLOSSTCP", serverrow::kPacketLossTcp, KIND_UINT32, INITIAL_DEFAULT},
    {"/STATUS/FLAGS/PACKETLOSSUDP", serverrow::kPacketLossUdp, KIND_UINT32, INITIAL_DEFAULT},
    {"/STATUS/FIFOLEVEL", serverrow::kFifoLevel, KIND_FLOAT, INITIAL_DEFAULT},
    {"/CLOCKBASE", serverrow::kClockbase, KIND_DOUBLE, INITIAL_CLOCKBASE},
    {"/RAW/SYSTEM/SLEEPSTEPPING", serverrow::kSleepStepping, KIND_UINT32, INITIAL_DEFAULT},
    {"/RAW/SYSTEM/SLEEPCOUNTER", serverrow::kSleepCounter, KIND_UINT32, INITIAL_DEFAULT},
    {"/RAW/SYSTEM/SLEEPSHIFT", serverrow::kSleepShift, KIND_UINT32, INITIAL_DEFAULT},
    {"/RAW/SYSTEM/AVGPROCESSING", serverrow::kAvgProcessing, KIND_FLOAT, INITIAL_DEFAULT},
    {"/RAW/SYSTEM/LOOPS", serverrow::kLoops, KIND_UINT32, INITIAL_DEFAULT},
    {"/SYSTEM/OWNER", serverrow::kOwner, KIND_STRING, INITIAL_OWNER},
    {"/SYSTEM/ACTIVEINTERFACE", serverrow::kActiveInterface, KIND_STRING, INITIAL_ACTIVE_INTERFACE},
};
// The server keeps these values; a client reads them and never sets them.
inline constexpr std::uint32_t kServerRowFlags = SERVER_SIDE | READ_ONLY;

inline constexpr std::uint32_t kDemodSampleBase = 0xF0000000;
inline constexpr std::uint32_t kPidStreamBase = 0xF000A800;
inline constexpr std::uint32_t kPidStreamStride = 0x100;
inline constexpr std::uint32_t kServerStreamFlags = SERVER_SIDE | NO_REQUEST | READ_ONLY;

}  // namespace detail
}  // namespace norvex
