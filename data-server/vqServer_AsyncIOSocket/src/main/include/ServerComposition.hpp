#pragma once
// What the server thread's router is made of: the device lists and the
// listener that the pseudo-device starts, and the factory of the device
// workers. The server ships with the real ones; the test-only fake-device
// build of the server and in-process tests install another layer.

#include "PseudoDevice.hpp"
#include "vqAsyncServer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace norvex {

struct DataServerProperties;

struct DeviceLayer {
  impl::VQAsyncDeviceImplSrv::Factories discovery;
  vqAsyncServer::DeviceFactory workers;
  // Test-only: the device families the pseudo-device and its listener search
  // instead of the server's setting, so that a test build can search the
  // first family. The shipped layer never sets it.
  std::optional<std::uint64_t> families;
};
using DeviceLayerFactory = std::function<DeviceLayer()>;

namespace impl {

// Test seam: every router made afterwards takes its device layer from the
// factory instead of the real one. An empty factory restores the real layer.
// Call it before the server thread starts.
void replaceDeviceLayer(DeviceLayerFactory factory);

std::shared_ptr<vqAsyncServer> makeServerRouter(const DataServerProperties& properties);

}  // namespace impl
}  // namespace norvex
