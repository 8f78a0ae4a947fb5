#include "ScriptedDeviceListener.hpp"

#include "DeviceID.hpp"
#include "DeviceRequestQueues.hpp"
#include "NodePaths.hpp"
#include "SleepMs.hpp"
#include "VQBaseImpl.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

namespace norvex {
namespace test {

namespace {

std::string serialText(const DeviceID& device) { return "DEV" + std::to_string(device.getSerial()); }

// The listener's thread only idles: the script is changed by the test.
class IdleThreadImpl : public impl::VQBaseImpl {
public:
  IdleThreadImpl(exception::ExceptionCarrier& carrier) : VQBaseImpl("DeviceListener", carrier) {}
  void pre() override {}
  void run() override { sleepMs(1); }
};

void throwIllegalName() {
  VQ_THROW(VQException("Illegal node name. This should never happen as the node name is tested before."));
}

}  // namespace

std::shared_ptr<IODeviceBase> ScriptedDeviceID::createIO() {
  VQ_THROW(VQIOException("A scripted device has no transport."));
}

DeviceInfo freeDeviceInfo(std::uint32_t serial, std::uint32_t interfaceCode) {
  DeviceInfo info;
  info.serial = serial;
  info.availability = static_cast<std::uint8_t>(interfaceCode);
  info.fwRevision = 28929;
  info.interfaceType = interfaceCode;
  return info;
}

ScriptedDeviceList::ScriptedDeviceList(std::uint16_t interfaces, std::uint16_t families)
    : DeviceListBase(interfaces, families) {}

void ScriptedDeviceList::add(std::shared_ptr<DeviceID> device) {
  std::lock_guard<std::mutex> lock(mutex_i);
  devices_i.push_back(std::move(device));
}

void ScriptedDeviceList::remove(const DeviceUID& uid) {
  std::lock_guard<std::mutex> lock(mutex_i);
  for (auto it = devices_i.begin(); it != devices_i.end();) {
    it = (*it)->getUID() == uid ? devices_i.erase(it) : it + 1;
  }
}

void ScriptedDeviceList::failNextDiscover(std::exception_ptr failure) {
  std::lock_guard<std::mutex> lock(mutex_i);
  discoverFailure_i = std::move(failure);
}

void ScriptedDeviceList::failNextUpdate(std::exception_ptr failure) {
  std::lock_guard<std::mutex> lock(mutex_i);
  updateFailure_i = std::move(failure);
}

std::size_t ScriptedDeviceList::updates() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return updates_i;
}

void ScriptedDeviceList::discover() {
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    failure.swap(discoverFailure_i);
  }
  if (failure) std::rethrow_exception(failure);
}

void ScriptedDeviceList::update() {
  std::lock_guard<std::mutex> lock(mutex_i);
  ++updates_i;
  if (updateFailure_i) {
    std::exception_ptr failure;
    failure.swap(updateFailure_i);
    std::rethrow_exception(failure);
  }
  deviceIds_i.clear();
  for (const auto& device : devices_i) deviceIds_i[device->getUID()] = device;
}

std::shared_ptr<DeviceID> ScriptedDeviceList::find(const std::string& serial) const {
  std::lock_guard<std::mutex> lock(mutex_i);
  for (const auto& device : devices_i) {
    if (serialText(*device) == serial) return device;
  }
  return nullptr;
}

std::vector<std::shared_ptr<DeviceID>> ScriptedDeviceList::devices() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return devices_i;
}

ScriptedDeviceListener::ScriptedDeviceListener(exception::ExceptionCarrier& carrier, const DataServerProperties*,
                                               DeviceRequestQueues* queues, const std::string& serial,
                                               std::vector<std::shared_ptr<DeviceListBase>> lists)
    : DeviceListenerBase(std::make_shared<IdleThreadImpl>(carrier)),
      queues_i(queues),
      serial_i(serial),
      lists_i(std::move(lists)) {}

std::shared_ptr<DeviceListenerBase> ScriptedDeviceListener::create(
    exception::ExceptionCarrier& carrier, const DataServerProperties* properties, DeviceRequestQueues* queues,
    const std::string& serial, const std::vector<std::shared_ptr<DeviceListBase>>& lists) {
  return std::make_shared<ScriptedDeviceListener>(carrier, properties, queues, serial, lists);
}

void ScriptedDeviceListener::pre() { impl()->pre(); }
void ScriptedDeviceListener::run() { impl()->run(); }

std::shared_ptr<DeviceID> ScriptedDeviceListener::find(const std::string& serial) const {
  const std::string upper = impl::upperCase(serial);
  for (const auto& list : lists_i) {
    const auto* scripted = dynamic_cast<const ScriptedDeviceList*>(list.get());
    if (!scripted) continue;
    if (auto device = scripted->find(upper)) return device;
  }
  return nullptr;
}

std::string ScriptedDeviceListener::visibleText() const {
  std::string text;
  for (const auto& list : lists_i) {
    const auto* scripted = dynamic_cast<const ScriptedDeviceList*>(list.get());
    if (!scripted) continue;
    for (const auto& device : scripted->devices()) {
      if (!text.empty()) text += ",";
      text += serialText(*device);
    }
  }
  return text;
}

DeviceListChanges ScriptedDeviceListener::getDeviceListChanges() {
  DeviceListChanges changes;
  changes.connected = queues_i ? queues_i->connectedDevices() : std::string();
  changes.visible = visibleText();
  std::lock_guard<std::mutex> lock(mutex_i);
  changes.connectedChanged = changes.connected != lastConnected_i;
  changes.visibleChanged = changes.visible != lastVisible_i;
  lastConnected_i = changes.connected;
  lastVisible_i = changes.visible;
  return changes;
}

std::string ScriptedDeviceListener::getDeviceListJson() {
  std::string json = "{";
  bool first = true;
  for (const std::string& serial : {visibleText()}) {
    std::size_t start = 0;
    while (start < serial.size()) {
      const std::size_t end = std::min(serial.find(',', start), serial.size());
      json += std::string(first ? "" : ",") + "\"" + serial.substr(start, end - start) + "\":{}";
      first = false;
      start = end + 1;
    }
  }
  return json + "}";
}

std::string ScriptedDeviceListener::getDeviceInfoString(const std::string& serial, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_i);
  const auto device = texts_i.find(impl::upperCase(serial));
  if (device == texts_i.end()) return std::string();
  const auto item = device->second.find(impl::upperCase(name));
  return item == device->second.end() ? std::string() : item->second;
}

std::int32_t ScriptedDeviceListener::getDeviceInfoInt(const std::string& serial, const std::string& name) {
  const std::string key = impl::upperCase(name);
  if (key == "AVAILABLE") return find(serial) ? 1 : 0;
  if (key != "CONNECT") return 0;
  const std::string connected = "," + (queues_i ? queues_i->connectedDevices() : std::string()) + ",";
  return connected.find("," + impl::upperCase(serial) + ",") == std::string::npos ? 0 : 1;
}

void ScriptedDeviceListener::setDeviceInfoString(const std::string& serial, const std::string& key,
                                                 const std::string& value) {
  if (!find(serial)) {
    VQLOG(warning) << "Device " << serial << " not in device list. This could happen if the device was turned off.";
    return;
  }
  const std::string name = impl::upperCase(key);
  if (name != "INTERFACE" && name != "INTERFACEPARAMS") throwIllegalName();
  std::lock_guard<std::mutex> lock(mutex_i);
  texts_i[impl::upperCase(serial)][name] = name == "INTERFACE" ? impl::upperCase(value) : value;
}

void ScriptedDeviceListener::setDeviceInfoInt(const std::string& serial, const std::string& key, std::int64_t value) {
  const auto device = find(serial);
  if (!device) {
    VQLOG(warning) << "Device " << serial << " not in device list. This could happen if the device was turned off.";
    return;
  }
  if (impl::upperCase(key) != "CONNECT") throwIllegalName();
  if (!queues_i) return;
  if (value != 0) {
    queues_i->pushConnect(device);
  } else {
    queues_i->pushDisconnect(serialText(*device));
  }
}

}  // namespace test
}  // namespace norvex
