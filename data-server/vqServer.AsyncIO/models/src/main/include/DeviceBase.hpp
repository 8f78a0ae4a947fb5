#pragma once
// The model of one connected device as the device worker uses it: the
// self-description, the feature services that turn it into unit counts and
// register addresses, the firmware and bitstream checks, the node tree
// builders and the background tasks.
//
// Threading: the model holds no lock. It changes only on the device worker's
// thread while the device connects (and when a background task ends); after
// that it is only read.

#include "DeviceBackgroundTask.hpp"
#include "FeatureList.hpp"
#include "NodeDeviceModel.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class DeviceID;
class NodeBase;
namespace impl {
class SessionDataImpl;
}  // namespace impl

class DeviceBase : public NodeDeviceModel {
public:
  using PathMap = std::map<std::string, std::uint32_t>;
  using NodeMap = std::map<std::uint32_t, std::shared_ptr<NodeBase>>;
  using TaskList = std::list<std::shared_ptr<DeviceBackgroundTask>>;
  using SessionList = std::vector<std::shared_ptr<impl::SessionDataImpl>>;

  // Family code of the PCIe devices (DeviceID::getFamily).
  static constexpr std::uint16_t kFamilyPCIe = 4;

  DeviceBase(const DeviceBase&) = delete;
  DeviceBase& operator=(const DeviceBase&) = delete;
  ~DeviceBase() override;

  // The model for the identifier's device family: DeviceVosmer for the PCIe
  // family, DeviceBrandol for every other. The identifier must be set.
  static std::shared_ptr<DeviceBase> create(std::shared_ptr<DeviceID> device);

  // --- Model operations -------------------------------------------------
  // Device clock ticks per second.
  double getClockBase() const override = 0;
  // Frequency of one step of a 48-bit frequency word.
  double getFrequencyScale() const override = 0;
  // Angle of one step of a 16-bit phase word.
  double getPhaseScale() const override = 0;
  // Path (upper case) to device address of every node.
  virtual void createTree(PathMap& paths) = 0;
  // A complete set of new node objects, one per device address.
  virtual void subscribeNodes(NodeMap& nodes) = 0;
  // Appends the model's background tasks and the private sessions they use.
  virtual void createBackgroundTasks(TaskList& tasks, SessionList& sessions) = 0;

  // --- Self-description ---------------------------------------------------
  // Parses the description block read from the device and takes over the
  // revisions, the device flags, the device properties and the demodulator
  // count. Throws VQIOInternalException for a malformed block (the model
  // then stays unchanged) and for a firmware older than the model accepts.
  virtual void parseFeatureList(const std::vector<std::uint8_t>& description);

  // The key of a feature; VQException for 7 and anything above 61.
  const char* featureId(Feature_enum feature) const;
  // The description entry of the feature (empty and logged when absent).
  const Feature& getFeature(Feature_enum feature) const;
  // Units of the feature; 0 when absent or while an update is pending.
  std::uint32_t getFeatureCount(Feature_enum feature) const override;
  // Address of a unit: base + index * stride, wrapping; the index is not
  // compared with the count. Throws when the feature has no register block.
  std::uint32_t getFeatureAddress(Feature_enum feature, std::uint32_t index) const override;
  virtual std::uint32_t getFeatureBaseAddress(Feature_enum feature) const;

  // The device's revision is below the one the server has available (logged
  // at debug level). Both answer false: a device is never put into the update
  // mode, and the firmware check of parseFeatureList refuses devices that
  // are too old.
  bool needsBitstreamUpdate() const;
  bool needsFirmwareUpdate() const;

  // Removes the first entry that is this very task; VQNotFoundException
  // "task not in the device's list" when there is none.
  virtual void backgroundTaskFinished(const std::shared_ptr<DeviceBackgroundTask>& task);

  // The rows every model shares (clock base, serial, revisions, upgrade
  // registers), for the update mode.
  void createTreeCommon(PathMap& paths) const;
  void subscribeNodesCommon(NodeMap& nodes) const;

  // "/" + the serial text in upper case: the first element of every path.
  std::string pathPrefix() const;

  const std::shared_ptr<DeviceID>& deviceId() const noexcept { return deviceId_i; }
  const FeatureList& featureList() const noexcept { return featureList_i; }
  const TaskList& backgroundTasks() const noexcept { return backgroundTasks_i; }
  std::uint64_t deviceFlags() const noexcept { return deviceFlags_i; }
  std::uint32_t bitstreamRevision() const noexcept { return bitstreamRevision_i; }
  std::uint32_t firmwareRevision() const noexcept { return firmwareRevision_i; }
  std::uint32_t scopeFrameType() const noexcept override { return scopeFrameType_i; }
  double scopeClockBase() const noexcept override { return scopeClockBase_i; }
  bool hasAdcSelect() const noexcept { return hasAdcSelect_i; }
  bool hasOscSelect() const noexcept { return hasOscSelect_i; }

  // Set by the device worker when it connects; read by the tree builders.
  std::uint32_t serial_i = 0;
  // "dev" followed by the decimal serial number.
  std::string serialText_i;
  // Device type name, set by initDeviceProperties.
  std::string deviceType_i;
  // Channels in one demodulator-stream record.
  std::uint64_t demodCount_i = 6;

protected:
  DeviceBase(std::shared_ptr<DeviceID> device, std::uint32_t minFirmwareRevision,
             std::uint32_t availableBitstreamRevision, std::uint32_t availableFirmwareRevision);

  // Sets deviceType_i, scopeFrameType_i and scopeClockBase_i from the
  // parsed description; called by parseFeatureList.
  virtual void initDeviceProperties() = 0;

  std::shared_ptr<DeviceID> deviceId_i;
  FeatureList featureList_i;
  TaskList backgroundTasks_i;
  std::uint64_t deviceFlags_i = 0;
  std::uint32_t bitstreamRevision_i = 0;
  std::uint32_t firmwareRevision_i = 0;
  const std::uint32_t minFirmwareRevision_i;
  const std::uint32_t availableBitstreamRevision_i;
  const std::uint32_t availableFirmwareRevision_i;
  // Format of the device's scope frames (a scope frame type code).
  std::uint32_t scopeFrameType_i = 0;
  double scopeClockBase_i = 0.0;
  // The demodulator input-select and oscillator-select rows exist.
  bool hasAdcSelect_i = false;
  bool hasOscSelect_i = false;
};

}  // namespace norvex
