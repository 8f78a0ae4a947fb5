#pragma once
// The PID advisor's model of one feedback loop: input stage, demodulator,
// PID controller, output stage and device under test in a ring, each a
// continuous transfer function with its own delay.

#include "PidAdvisorRecords.hpp"
#include "TransferFn.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace norvex {
namespace impl {

// Type 1 is a direct input (no demodulator); the others are demodulated.
enum PidInputSignalType_enum : int {
  PidInput0,
  PidInputDirect,
  PidInput2,
  PidInput3,
  PidInput4,
  PidInput5,
  PidInput6,
  PidInput7,
  PidInput8,
  PidInput9
};
enum PidOutputSignalType_enum : int { PidOutput0, PidOutput1, PidOutput2, PidOutput3, PidOutput4, PidOutput5 };

class PidModel {
public:
  // Throws VQException for an input or output selection the device type
  // does not support.
  PidModel(const DeviceParams& deviceParams, const PidAdvisorParams& params);

  // Stages after tfInput up to tfOutput, around the ring.
  control::TransferFn openPathTf() const;
  // The remaining stages that close the ring.
  control::TransferFn feedbackPathTf() const;
  // 0 Input, 1 Demodulator, 2 PID, 3 Output, 4 DUT.
  const control::TransferFn& getSystemByIdx(std::size_t index) const;
  PidInputSignalType_enum getInputSignalType(const std::string& deviceType, std::int64_t index) const;
  PidOutputSignalType_enum getOutputSignalType(const std::string& deviceType, std::int64_t index) const;

  using InputMap = std::map<std::pair<std::string, std::int64_t>, PidInputSignalType_enum>;
  using OutputMap = std::map<std::pair<std::string, std::int64_t>, PidOutputSignalType_enum>;
  static const InputMap pidInputMap_i;
  static const OutputMap pidOutputMap_i;

  DeviceParams deviceParams_i;
  PidAdvisorParams params_i;
  double sumTimeConstants_i = 0;
  double dominantTimeConstant_i = 0;
  std::int64_t dominantOrder_i = 1;
  std::int64_t integratorCount_i = 0;
  control::TransferFn inputTf_i;
  control::TransferFn demodTf_i;
  control::TransferFn pidTf_i;
  control::TransferFn outputTf_i;
  control::TransferFn dutTf_i;

private:
  // A time constant of a stage: counted in the sum, and dominant when the
  // largest so far.
  void addTimeConstant(double tau, std::int64_t order);
  control::TransferFn product(std::uint64_t first, std::uint64_t last) const;
};

}  // namespace impl
}  // namespace norvex
