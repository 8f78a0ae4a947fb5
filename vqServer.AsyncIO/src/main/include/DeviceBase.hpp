#pragma once
// The model of one connected device as the device worker uses it: the node
// tree builders, the self-description parser and the background tasks.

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
class vqAsyncDeviceImpl;
}  // namespace impl

class DeviceBackgroundTask {
public:
  virtual ~DeviceBackgroundTask() = default;
  // One step on the worker thread; false once the task has finished.
  virtual bool execute(impl::vqAsyncDeviceImpl& worker) = 0;
};

class DeviceBase {
public:
  // Device blocks whose counts and addresses the worker asks for.
  enum Feature_enum : std::uint32_t {
    FEATURE_PID = 8,
    FEATURE_BOX = 11,
    FEATURE_STATUS = 43,
    FEATURE_AUXINRNG = 61,
  };

  using PathMap = std::map<std::string, std::uint32_t>;
  using NodeMap = std::map<std::uint32_t, std::shared_ptr<NodeBase>>;

  virtual ~DeviceBase() = default;

  // The model for the identifier's device family.
  static std::shared_ptr<DeviceBase> create(std::shared_ptr<DeviceID> device);

  // Parses the self-description block (at least 3200 bytes).
  virtual void parseFeatureList(const std::vector<std::uint8_t>& description) = 0;
  // Units of the feature; 0 when absent or while an update is pending.
  virtual std::uint32_t getFeatureCount(Feature_enum feature) const = 0;
  virtual std::uint32_t getFeatureBaseAddress(Feature_enum feature) const = 0;
  // Path (upper case) to device address of every node.
  virtual void createTree(PathMap& paths) = 0;
  // A complete set of new node objects, one per device address.
  virtual void subscribeNodes(NodeMap& nodes) = 0;
  virtual void createBackgroundTasks(std::list<std::shared_ptr<DeviceBackgroundTask>>& tasks,
                                     std::vector<std::shared_ptr<impl::SessionDataImpl>>& sessions) = 0;
  virtual void backgroundTaskFinished(std::shared_ptr<DeviceBackgroundTask> task) = 0;

  std::uint32_t serial_i = 0;
  // "dev" followed by the decimal serial number.
  std::string serialText_i;
  // Channels in one demodulator-stream record.
  std::uint64_t demodCount_i = 0;
};

}  // namespace norvex
