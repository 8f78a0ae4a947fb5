#pragma once
// A device model with a small node tree, for tests of the device worker and
// of the server over the fake transport. It reads the fake device's
// self-description with the real parser (demodulator count, status block,
// PID stream addresses) and builds its two maps from one row table: a few
// settings, the status word, a scalar sample stream, the demodulator sample
// and PID stream nodes, the statistics nodes, RAW and calibration nodes, and
// the fake device's three test registers.

#include "DeviceBase.hpp"
#include "FakeDeviceTransport.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

class StubDeviceModel : public DeviceBase {
public:
  // Device addresses of the tree, for tests.
  static constexpr std::uint32_t kDemodRate = 0x10000;
  static constexpr std::uint32_t kDemodEnable = 0x10010;
  static constexpr std::uint32_t kDemodRate1 = 0x10100;
  static constexpr std::uint32_t kAmplitude = 0x20000;  // partial, followed by
  static constexpr std::uint32_t kOffset = 0x20008;     // this partial node
  static constexpr std::uint32_t kReset = 0x21000;      // write-only
  static constexpr std::uint32_t kStatusTime = 0x3000;
  static constexpr std::uint32_t kScalingDemods = 0x5000;
  static constexpr std::uint32_t kCalibrationGain = 0x6000;
  static constexpr std::uint32_t kAuxSample = 0x9000;  // streamed double on the data stream
  static constexpr std::uint32_t kDemodSample0 = 0xF0000000;
  static constexpr std::uint32_t kPidValue0 = 0xF000A800;

  explicit StubDeviceModel(std::shared_ptr<DeviceID> device);

  // Ticks of the fake device clock are nanoseconds.
  double getClockBase() const override { return 1e9; }
  double getFrequencyScale() const override;
  double getPhaseScale() const override;
  void createTree(PathMap& paths) override;
  void subscribeNodes(NodeMap& nodes) override;
  void createBackgroundTasks(TaskList& tasks, SessionList& sessions) override;

  // Handed to the worker by createBackgroundTasks.
  void addBackgroundTask(std::shared_ptr<DeviceBackgroundTask> task);

protected:
  void initDeviceProperties() override { deviceType_i = "STUB"; }
};

// Settings of a fake device that fit the stub tree: it streams the scalar
// samples, the demodulator records and PID unit 0, and its demodulator scale
// factors read as 1.
FakeDeviceSettings stubDeviceSettings();

}  // namespace test
}  // namespace norvex
