// What the server thread's router is made of. Device lists, the device
// listener and the device workers plug in here as they become available;
// until then the server serves its pseudo-device alone.

#include "DataServerProperties.hpp"
#include "VQAsyncDeviceImplSrv.hpp"
#include "vqAsyncServer.hpp"

#include <memory>

namespace norvex {
namespace impl {


std::shared_ptr<vqAsyncServer> makeServerRouter(const DataServerProperties& properties) {
  auto pseudoDevice = [](exception::ExceptionCarrier& carrier, const DataServerProperties* props,
                         DeviceRequestQueues* queues) -> vqAsyncServer::DeviceImplPtr {
    return std::make_shared<VQAsyncDeviceImplSrv>("ServerNodes", carrier, props, queues);
  };
  // No device worker yet: the router logs a connect request it cannot serve.
  return std::make_shared<vqAsyncServer>(&properties, pseudoDevice, vqAsyncServer::DeviceFactory());
}

}  // namespace impl
}  // namespace norvex
