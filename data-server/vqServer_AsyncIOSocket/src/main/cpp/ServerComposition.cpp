// What the server thread's router is made of. Device lists, the device
// listener and the device workers plug in here as they become available;
// until then the server serves its pseudo-device alone.

#include "ServerComposition.hpp"

#include "DataServerProperties.hpp"
#include "DeviceList_PCIE.hpp"
#include "DeviceList_QMBUSB.hpp"
#include "DeviceList_TCP.hpp"
#include "DeviceListener.hpp"
#include "PseudoDevice.hpp"
#include "vqAsyncDeviceImpl.hpp"
#include "vqAsyncServer.hpp"

#include <memory>
#include <mutex>

namespace norvex {
namespace impl {

namespace {

// Function-local, so that a layer installed by a static initializer of
// another file finds them constructed.
struct Replacement {
  std::mutex mutex;
  DeviceLayerFactory factory;
};

Replacement& replacement() {
  static Replacement instance;
  return instance;
}

// The device lists of the enabled interfaces and the listener that merges
// what they report. List factories plug in here as their modules arrive:
// qmbUsb and tcp from data-server/vqAsyncIO/Device_QMB, pcie from data-server/vqAsyncIO/Device_RWN.
// kt7Usb stays empty: this server never searches the first family.
VQAsyncDeviceImplSrv::Factories realDiscovery() {
  VQAsyncDeviceImplSrv::Factories discovery;
  discovery.listener = DeviceListener::create;
  discovery.qmbUsb = []() -> std::shared_ptr<DeviceListBase> { return std::make_shared<DeviceList_QMBUSB>(); };
  discovery.tcp = [](const std::vector<std::string>& staticAddresses,
                     std::uint32_t port) -> std::shared_ptr<DeviceListBase> {
    return std::make_shared<DeviceList_TCP>(staticAddresses, std::int32_t(port));
  };
  discovery.pcie = []() -> std::shared_ptr<DeviceListBase> { return std::make_shared<DeviceList_PCIE>(); };
  return discovery;
}

DeviceLayerFactory installedLayer() {
  std::lock_guard<std::mutex> lock(replacement().mutex);
  return replacement().factory;
}

// Test-only: the pseudo-device of a layer that overrides the searched
// families. It owns the changed copy of the server's properties, which it and
// its listener read for as long as they run; the base holding the copy is
// destroyed last.
struct OwnedProperties {
  OwnedProperties(const DataServerProperties& properties, std::uint64_t families) : ownProperties_i(properties) {
    ownProperties_i.families_i = families;
  }
  DataServerProperties ownProperties_i;
};

class FamiliesOverrideSrv : private OwnedProperties, public VQAsyncDeviceImplSrv {
public:
  FamiliesOverrideSrv(exception::ExceptionCarrier& carrier, const DataServerProperties& properties,
                      std::uint64_t families, DeviceRequestQueues* queues, Factories factories)
      : OwnedProperties(properties, families),
        VQAsyncDeviceImplSrv("ServerNodes", carrier, &ownProperties_i, queues, std::move(factories)) {}
};

std::shared_ptr<vqAsyncServer> makeRouter(const DataServerProperties& properties, DeviceLayer layer) {
  auto discovery = layer.discovery;
  const auto families = layer.families;
  auto pseudoDevice = [discovery, families](exception::ExceptionCarrier& carrier, const DataServerProperties* props,
                                            DeviceRequestQueues* queues) -> vqAsyncServer::DeviceImplPtr {
    if (families && props) return std::make_shared<FamiliesOverrideSrv>(carrier, *props, *families, queues, discovery);
    return std::make_shared<VQAsyncDeviceImplSrv>("ServerNodes", carrier, props, queues, discovery);
  };
  return std::make_shared<vqAsyncServer>(&properties, pseudoDevice, std::move(layer.workers));
}

}  // namespace

void replaceDeviceLayer(DeviceLayerFactory factory) {
  std::lock_guard<std::mutex> lock(replacement().mutex);
  replacement().factory = std::move(factory);
}

std::shared_ptr<vqAsyncServer> makeServerRouter(const DataServerProperties& properties) {
  if (const DeviceLayerFactory layer = installedLayer()) return makeRouter(properties, layer());
  auto pseudoDevice = [discovery = realDiscovery()](exception::ExceptionCarrier& carrier,
                                                    const DataServerProperties* props,
                                                    DeviceRequestQueues* queues) -> vqAsyncServer::DeviceImplPtr {
    return std::make_shared<VQAsyncDeviceImplSrv>("ServerNodes", carrier, props, queues, discovery);
  };
  // One worker thread per connected device, with the model of its family.
  auto worker = [](exception::ExceptionCarrier& carrier,
                   const std::shared_ptr<DeviceID>& device) -> vqAsyncServer::DeviceImplPtr {
    return std::make_shared<vqAsyncDeviceImpl>("Device", carrier, device);
  };
  return std::make_shared<vqAsyncServer>(&properties, pseudoDevice, worker);
}

}  // namespace impl
}  // namespace norvex
