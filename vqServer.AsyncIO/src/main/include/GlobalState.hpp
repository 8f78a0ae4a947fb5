#pragma once
// Decoding state that a device worker hands to every append and serialize of
// its nodes. GlobalState is per device; TimeStampGatingState exists once for
// the device's own nodes and once per client session. Both are used only on
// the device worker's thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace norvex {

class DeviceBase;

struct GlobalState {
  // Assigned by the worker once it has created the device model; empty before.
  std::shared_ptr<DeviceBase> deviceModel_i;
};

struct TimeStampGatingState {
  static constexpr std::size_t kGateCount = 10;

  struct Gate {
    bool armed_i = false;
    std::uint64_t timeStamp_i = 0;
  };

  // After a synchronisation every gate is armed with the answering record's
  // time stamp; each node kind that gates owns one gate and applies its rule.
  void armAll(std::uint64_t timeStamp) noexcept {
    for (Gate& gate : gates_i) {
      gate.armed_i = true;
      gate.timeStamp_i = timeStamp;
    }
  }

  std::array<Gate, kGateCount> gates_i{};
};

}  // namespace norvex
