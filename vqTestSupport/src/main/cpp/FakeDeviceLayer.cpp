/*
 * Builds a device layer from fake devices: discovery goes through a scripted list, and workers run
 * the device implementation over a stub model. The lambdas share ownership of what they need, so
 * the layer can outlive the object that made it.
 */
#include "FakeDeviceLayer.hpp"

#include "NodePaths.hpp"
#include "ScriptedDeviceListener.hpp"
#include "StubDeviceModel.hpp"
#include "VQException.hpp"
#include "vqAsyncDeviceImpl.hpp"

#include <cctype>

namespace norvex {
namespace test {

FakeDeviceLayer::FakeDeviceLayer(const std::vector<std::uint32_t>& serials, const FakeDeviceSettings& settings) {
  for (const std::uint32_t serial : serials) devices_i.push_back(std::make_shared<FakeDeviceID>(serial, settings));
}

DeviceLayer FakeDeviceLayer::operator()() const {
  // A new list for each call, but filled with the same device objects, so layers from one instance
  // share devices.
  auto list = std::make_shared<ScriptedDeviceList>();
  for (const auto& device : devices_i) list->add(device);

  DeviceLayer layer;
  layer.discovery.listener = [list](exception::ExceptionCarrier& carrier, const DataServerProperties* properties,
                                    DeviceRequestQueues* queues, const std::string& serial,
                                    const std::vector<std::shared_ptr<DeviceListBase>>&) {
    return ScriptedDeviceListener::create(carrier, properties, queues, serial, {list});
  };
  layer.workers = [](exception::ExceptionCarrier& carrier,
                     std::shared_ptr<DeviceID> device) -> vqAsyncServer::DeviceImplPtr {
    // The model takes the device first, because the next line moves the pointer away.
    auto model = std::make_shared<StubDeviceModel>(device);
    return std::make_shared<impl::vqAsyncDeviceImpl>("Device", carrier, std::move(device), std::move(model));
  };
  return layer;
}

std::vector<std::uint32_t> parseFakeDeviceSerials(const std::string& text) {
  std::vector<std::uint32_t> serials;
  std::size_t start = 0;
  while (start <= text.size()) {
    // The last item has no comma, so the end is clamped to the text size and the next start lies
    // past it, which ends the loop. "DEV12,7" gives 12 and 7.
    const std::size_t end = std::min(text.find(',', start), text.size());
    std::string item = impl::upperCase(text.substr(start, end - start));
    if (item.compare(0, 3, "DEV") == 0) item.erase(0, 3);
    // Nine digits are at most 999999999, which fits 32 bits. An empty text or a trailing comma
    // yields an empty item and is rejected.
    if (item.empty() || item.size() > 9 || item.find_first_not_of("0123456789") != std::string::npos) {
      VQ_THROW(VQException("Not a device serial: '" + text.substr(start, end - start) + "'."));
    }
    serials.push_back(static_cast<std::uint32_t>(std::stoul(item)));
    start = end + 1;
  }
  return serials;
}

}  // namespace test
}  // namespace norvex
