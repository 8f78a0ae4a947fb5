#pragma once
// The device model of every device that is not of the PCIe family: its
// revisions, clock, device type names and scope frame format, and its full
// node tree, walked from one table of rows (DeviceBrandolRows.cpp).

#include "DeviceBase.hpp"
#include "DeviceRow.hpp"

#include <cstdint>
#include <memory>

namespace norvex {

class DeviceBrandol : public DeviceBase {
public:
  static constexpr std::uint32_t kMinFirmwareRevision = 28858;
  static constexpr std::uint32_t kAvailableBitstreamRevision = 28329;
  static constexpr std::uint32_t kAvailableFirmwareRevision = 28434;
  static constexpr double kClockBase = 1.8e9;
  // Unit indices are written as one digit.
  static constexpr std::uint32_t kMaxUnits = 10;

  explicit DeviceBrandol(std::shared_ptr<DeviceID> device);

  double getClockBase() const override { return kClockBase; }
  double getFrequencyScale() const override;
  double getPhaseScale() const override;
  // The full tree, or the common rows while an update is pending.
  void createTree(PathMap& paths) override;
  void subscribeNodes(NodeMap& nodes) override;
  void createBackgroundTasks(TaskList& tasks, SessionList& sessions) override;

  // Every row of the full tree, in listing order.
  void createTreeNormal(PathMap& paths) const;
  void subscribeNodesNormal(NodeMap& nodes) const;
  // The row table behind both: hands each row that exists for this device
  // to the sink, in listing order. Throws the feature services' exception
  // for a feature a row needs and the description lacks; the rows handed
  // out before stay handed out.
  void walkRows(const detail::RowSink& sink) const;

protected:
  void initDeviceProperties() override;
};

}  // namespace norvex
