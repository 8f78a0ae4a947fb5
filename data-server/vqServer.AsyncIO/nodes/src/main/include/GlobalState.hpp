#pragma once
// Decoding state that a device worker hands to every append and serialise of
// its nodes. GlobalState is per device: scale factors and address caches that
// one record type writes and others read. TimeStampGatingState exists once
// for the device's own nodes and once per client session. Both are used only
// on the device worker's thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

class NodeDeviceModel;

struct GlobalState {
  std::uint64_t reserved_i = 0;
  // Written by the scaling nodes, read by the sample nodes. The boxcar and
  // PID tables grow to the device's unit count once the unit addresses below
  // are known, so that every unit that has a node also gets samples.
  std::vector<double> scalingDemods_i = std::vector<double>(8, 1.0);
  std::vector<double> scalingBoxcars_i = std::vector<double>(2, 1.0);
  std::vector<std::int64_t> offsetBoxcars_i = std::vector<std::int64_t>(2, 0);
  std::vector<double> scalingPIDValues_i = std::vector<double>(4, 1.0);
  std::vector<double> scalingPIDErrors_i = std::vector<double>(4, 1.0);
  std::vector<std::int64_t> centerPointPIDs_i = std::vector<std::int64_t>(4, 0);
  std::vector<double> scalingAuxIns_i = std::vector<double>(2, 10.0);
  // Assigned by the worker once it has created the device model; always set
  // while nodes receive records.
  std::shared_ptr<NodeDeviceModel> deviceModel_i;
  // Unit addresses of the boxcar and PID stream features, filled on first use.
  std::vector<std::uint32_t> addressBoxcars_i;
  std::vector<std::uint32_t> addressPIDs_i;
};

// Gate owners: the index of each node type's gate.
enum TimeStampGate_enum : std::size_t {
  GATE_BOXCAR = 0,
  GATE_PID_VALUE = 1,
  GATE_PID_ERROR = 2,
  GATE_PID_SHIFT = 3,
  GATE_PWA = 4,
  GATE_AU = 5,
  GATE_SCOPE = 6,
  GATE_DEMOD = 7,
  GATE_AUXIN = 8,
  GATE_DIO = 9,
};

struct TimeStampGatingState {
  static constexpr std::size_t kGateCount = 10;

  struct Gate {
    bool armed_i = false;
    std::uint64_t timeStamp_i = 0;

    // Data stamped at or before an armed gate is dropped; the first later
    // sample disarms the gate and passes.
    bool drops(std::uint64_t timeStamp) noexcept {
      if (!armed_i) {
        return false;
      }
      if (timeStamp_i >= timeStamp) {
        return true;
      }
      armed_i = false;
      return false;
    }
  };

  // After a synchronisation every gate is armed with the answering record's
  // time stamp; each node type that gates owns one gate and applies its rule.
  void armAll(std::uint64_t timeStamp) noexcept {
    for (Gate& gate : gates_i) {
      gate.armed_i = true;
      gate.timeStamp_i = timeStamp;
    }
  }

  Gate& gate(TimeStampGate_enum owner) noexcept { return gates_i[owner]; }

  std::array<Gate, kGateCount> gates_i{};
};

}  // namespace norvex
