#pragma once
// The device model of the PCIe family: its revisions, clock, device type
// names and scope frame format. Its full node tree is not built yet; the
// common rows of the update mode are.

#include "DeviceBase.hpp"

#include <cstdint>
#include <memory>

namespace norvex {

class DeviceVosmer : public DeviceBase {
public:
  static constexpr std::uint32_t kMinFirmwareRevision = 28576;
  static constexpr std::uint32_t kAvailableBitstreamRevision = 28320;
  static constexpr std::uint32_t kAvailableFirmwareRevision = 28343;
  static constexpr double kClockBase = 6e7;

  explicit DeviceVosmer(std::shared_ptr<DeviceID> device);

  double getClockBase() const override { return kClockBase; }
  double getFrequencyScale() const override;
  double getPhaseScale() const override;
  void createTree(PathMap& paths) override;
  void subscribeNodes(NodeMap& nodes) override;
  // The PCIe devices run no background task.
  void createBackgroundTasks(TaskList&, SessionList&) override {}

protected:
  void initDeviceProperties() override;

private:
  [[noreturn]] void refuseFullTree() const;
};

}  // namespace norvex
