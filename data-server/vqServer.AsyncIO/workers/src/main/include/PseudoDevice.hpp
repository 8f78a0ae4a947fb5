#pragma once
// The server pseudo-device "VQ": the server's own nodes below /VQ (version,
// clock base, network configuration, visible and connected devices, the
// discovery trigger and, through the device listener, a few nodes per
// discovered device). Its thread starts the device lists and the listener,
// copies the listener's device texts into its nodes and hands every value
// change to the sessions.
//
// Threads: session threads call the sets, listing, subscription and request
// operations; the pseudo-device thread runs pre, run and createInternalSession.
// The path map and the node map do not change after construction; the node
// values do, under nodeMutex_i. Lock order: nodeMutex_i before the base's
// change lock; a session's data lock is never held together with nodeMutex_i.

#include "DeviceListenerBase.hpp"
#include "VQAsyncDeviceImplBase.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class DeviceListBase;
class DeviceRequestQueues;
struct DataServerProperties;
template <class T>
class Node;
struct StringDeviceAll;

namespace impl {

class VQAsyncDeviceImplSrv : public VQAsyncDeviceImplBase {
public:
  using ListFactory = std::function<std::shared_ptr<DeviceListBase>()>;
  // Static address texts (at most one) and the device TCP port.
  using TcpListFactory = std::function<std::shared_ptr<DeviceListBase>(const std::vector<std::string>& staticAddresses,
                                                                       std::uint32_t port)>;

  // Where the device lists and the listener come from. A missing factory
  // leaves that list (or the listener) out.
  struct Factories {
    ListFactory kt7Usb;
    ListFactory qmbUsb;
    TcpListFactory tcp;
    ListFactory pcie;
    DeviceListenerFactory listener;
  };

  // TCP port of the devices of the second family.
  static constexpr std::uint32_t deviceTcpPort = 8010;
  // Time-stamp ticks per second (the value of /VQ/CLOCKBASE).
  static constexpr double clockBase = 1000000.0;

  // Builds the node tables; the thread is not started.
  VQAsyncDeviceImplSrv(const std::string& name, exception::ExceptionCarrier& carrier,
                       const DataServerProperties* properties, DeviceRequestQueues* queues,
                       Factories factories = Factories());
  ~VQAsyncDeviceImplSrv() override;

  void pre() override;
  void run() override;
  void post() override {}

  std::string getSerialStr() override { return "VQ"; }
  bool isConnected() override { return true; }
  std::shared_ptr<SessionDataImpl> createSession() override;
  void subscribe(const std::string& path, SessionDataImpl& session) override;
  void unsubscribe(const std::string& path, SessionDataImpl& session) override;
  std::string listNodes(const std::string& path, std::uint32_t flags) override;
  void write(const std::string&, const std::vector<std::uint32_t>&) override {}
  void requestRaw(const std::string&, std::uint32_t) override {}
  void request(const std::string& path, SessionDataImpl& session, VQAsyncTag tag) override;
  void flush() override {}
  double set(const std::string& path, double value, bool sync, SessionDataImpl& session) override;
  std::string set(const std::string& path, const std::string& value, bool sync, SessionDataImpl& session) override;
  void sync(SessionDataImpl&) override {}
  std::shared_ptr<NodeBase> get(const std::string& path, SessionDataImpl& session) override;
  std::shared_ptr<NodeBase> getVirtualNode(const std::string& path) override;
  void createInternalSession() override;

  // The eleven static paths with their addresses.
  void createTree(PathMap& paths) const;
  // Eleven new nodes with their initial values, stored under their addresses.
  void subscribeNodes(NodeMap& nodes);

  // Per-device set handlers: true when the path is a settable per-device
  // node (INTERFACE, INTERFACEPARAMS; CONNECT) and the listener took it.
  // Throws VQNotFoundException when there is no listener yet or the listener
  // does not know the device.
  bool setDeviceString(const std::string& path, const std::string& value);
  bool setDeviceInt(const std::string& path, std::int64_t value);

  // Microseconds of the monotonic clock since construction.
  std::uint64_t getTimeStamp() const;

  // Writes a text node without the read-only check and queues the change;
  // nothing happens when change.first is false.
  void setVirtualString(const std::string& path, const std::pair<bool, std::string>& change);

  void onChangeDiscover(Node<StringDeviceAll>& node);

  // The listener, empty before pre has created it.
  std::shared_ptr<DeviceListenerBase> listener() const;

private:
  struct DeviceTexts {
    std::string connected;
    std::string visible;
  };

  void fillNodes(NodeMap& nodes, const DeviceTexts& texts);
  template <class Value>
  void setNode(const std::string& upperPath, const Value& value);
  // Under nodeMutex_i: hands the node's new value to the pseudo-device thread.
  void queueChange(std::uint32_t address, NodeBase& node);
  template <class Value>
  void setMatching(const std::string& upperPattern, const Value& value, bool sync, SessionDataImpl& session);
  void selectDevice(std::string& serial, std::string& address) const;
  std::vector<std::shared_ptr<DeviceListBase>> createDeviceLists(const std::vector<std::string>& staticAddresses);
  // Any thread: hands the pending node changes to every session's copies.
  void handChangesToSessions();

  exception::ExceptionCarrier& ownerCarrier_i;
  const DataServerProperties* properties_i;
  DeviceRequestQueues* queues_i;
  Factories factories_i;
  const std::uint64_t startTime_i;

  mutable std::mutex listenerMutex_i;
  std::shared_ptr<DeviceListenerBase> listener_i;

  // Guards the values of the pseudo-device's own nodes: sets come from any
  // number of session threads, the refresh from the pseudo-device thread.
  std::mutex nodeMutex_i;
  std::mutex handChangesMutex_i;  // one hand-over of changes at a time
};

}  // namespace impl
}  // namespace norvex
