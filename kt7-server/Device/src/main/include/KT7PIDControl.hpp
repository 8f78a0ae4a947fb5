#pragma once
// The PID group's control register (input, output, their channels, enable)
// and the answers and pushes every PID handler shares.

#include "DeviceState.hpp"

#include <cstdint>

namespace norvex {
namespace kt7pid {

constexpr std::uint32_t kEnableBit = 0x80000000u;

// Positions in a controller's list of related endpoints.
enum ControllerEntry : std::uint32_t {
  kInput = 0,
  kInputChannel = 1,
  kOutput = 2,
  kOutputChannel = 3,
  kEnable = 12,
  kControllerEntries = 14
};

VQ_STATUS answerInteger(vqDevice* dev, std::uint16_t reference, std::uint16_t session, const DeviceStateEPNode& node,
                        bool changed, std::int64_t value);
VQ_STATUS pushInteger(vqDevice* dev, std::int32_t EPId, std::int64_t value);

VQ_STATUS PIDInputReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session);
VQ_STATUS PIDOutputReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session);
VQ_STATUS PIDInputChannelReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session);
VQ_STATUS PIDOutputChannelReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                   std::uint16_t session);
VQ_STATUS PIDEnableReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session);
VQ_STATUS PIDInputWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                                  DoubleType, IntegerType n);
VQ_STATUS PIDOutputWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                                   DoubleType, IntegerType n);
VQ_STATUS PIDInputChannelWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                         std::uint16_t session, DoubleType, IntegerType n);
VQ_STATUS PIDOutputChannelWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                          std::uint16_t session, DoubleType, IntegerType n);
VQ_STATUS PIDEnableWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                                   DoubleType, IntegerType n);
VQ_STATUS PIDControlRegisterReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                         std::uint32_t length);

}  // namespace kt7pid
}  // namespace norvex
