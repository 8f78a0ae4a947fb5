#pragma once
// The transport statistics the device worker publishes once a second: bytes,
// packets, losses, bandwidths and pending records of both streams, the
// pacing's figures and the steps taken, each as a row of the server-side
// block. It keeps the counts at the last publication, which the bandwidths,
// the loss flags and the step count are taken against.
//
// Worker thread only.

#include "IODeviceBase.hpp"
#include "ServerRowAddresses.hpp"
#include "StepPacing.hpp"

#include <cstdint>

namespace norvex {
namespace impl {

class TransportStatistics {
public:
  void countStep() noexcept { ++loops_i; }
  bool due(std::uint64_t now) const noexcept { return now > nextUpdate_i; }

  // Hands store(address, value) every row of the figures.
  template <class Store>
  void rows(const IOStatistics& command, const IOStatistics& data, const StepPacing& pacing, Store&& store) const;
  // The figures are out: the next ones count from them, in a second.
  void published(std::uint64_t now, const IOStatistics& command, const IOStatistics& data);

private:
  std::uint64_t nextUpdate_i = 0;
  std::uint64_t cmdBytesAtStats_i = 0;
  std::uint64_t dataBytesAtStats_i = 0;
  std::uint64_t cmdLostAtStats_i = 0;
  std::uint64_t dataLostAtStats_i = 0;
  std::uint64_t loops_i = 0;
  std::uint64_t loopsAtStats_i = 0;
};

template <class Store>
void TransportStatistics::rows(const IOStatistics& command, const IOStatistics& data, const StepPacing& pacing,
                               Store&& store) const {
  // Bandwidth in Mibit/s (bytes * 8 / 2^20) since the last publication.
  const float cmdBandwidth = static_cast<float>(command.bytesReceived - cmdBytesAtStats_i) / 131072.0f;
  const float dataBandwidth = static_cast<float>(data.bytesReceived - dataBytesAtStats_i) / 131072.0f;
  const std::uint32_t cmdLoss = command.packetsLost != cmdLostAtStats_i ? 1 : 0;
  const std::uint32_t dataLoss = data.packetsLost != dataLostAtStats_i ? 1 : 0;
  const auto loops = static_cast<std::uint32_t>(loops_i - loopsAtStats_i);

  store(serverrow::kCmdBytesReceived, command.bytesReceived);
  store(serverrow::kCmdPacketsReceived, command.packetsReceived);
  store(serverrow::kCmdPacketsLost, command.packetsLost);
  store(serverrow::kCmdBandwidth, cmdBandwidth);
  store(serverrow::kCmdProcessing, command.processing);
  store(serverrow::kCmdPending, command.pending);
  store(serverrow::kPacketLossTcp, cmdLoss);
  store(serverrow::kDataBytesReceived, data.bytesReceived);
  store(serverrow::kDataPacketsReceived, data.packetsReceived);
  store(serverrow::kDataPacketsLost, data.packetsLost);
  store(serverrow::kDataBandwidth, dataBandwidth);
  store(serverrow::kDataProcessing, data.processing);
  store(serverrow::kPacketLossUdp, dataLoss);
  store(serverrow::kDataPending, data.pending);
  store(serverrow::kSleepStepping, pacing.sleepStepping());
  store(serverrow::kSleepCounter, pacing.sleepCounter());
  store(serverrow::kSleepShift, pacing.sleepShift());
  store(serverrow::kAvgProcessing, pacing.avgProcessing());
  store(serverrow::kLoops, loops);
}

}  // namespace impl
}  // namespace norvex
