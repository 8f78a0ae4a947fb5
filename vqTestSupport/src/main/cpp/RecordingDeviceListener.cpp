/*
 * Replaces a device listener with one that answers from scripted texts and logs the set calls it
 * receives. The factory's function builds a listener, applies the script and publishes it, so that
 * a test thread can wait for it and then steer it. Set calls are checked and recorded but do not
 * change the scripted answers. Factory and listener each guard their state with their own mutex,
 * and device serials are matched without regard to case.
 */
#include "RecordingDeviceListener.hpp"

#include "NodePaths.hpp"
#include "SleepMs.hpp"
#include "VQBaseImpl.hpp"
#include "VQException.hpp"

namespace norvex {
namespace test {

namespace {

// Gives the base class an implementation to hold. The short sleep keeps a loop around run() from
// spinning.
class IdleListenerImpl : public impl::VQBaseImpl {
public:
  explicit IdleListenerImpl(exception::ExceptionCarrier& carrier) : VQBaseImpl("DeviceListener", carrier) {}
  void pre() override {}
  void run() override { sleepMs(1); }
};

void throwIllegalName() {
  VQ_THROW(VQException("Illegal node name. This should never happen as the node name is tested before."));
}

}  // namespace

// --- Factory ------------------------------------------------------------------

DeviceListenerFactory RecordingDeviceListener::Factory::function() {
  // The function captures this, so the factory must outlive it and any copies of it.
  return [this](exception::ExceptionCarrier& carrier, const DataServerProperties*, DeviceRequestQueues*,
                const std::string& serial, const std::vector<std::shared_ptr<DeviceListBase>>& lists) {
    auto listener = std::make_shared<RecordingDeviceListener>(carrier);
    std::lock_guard<std::mutex> lock(mutex_i);
    // The script runs before the listener is published, so waitForListener() cannot return one
    // that is half set up. The factory mutex is held here, so a script must not call the factory's
    // own methods, which lock it too.
    if (setUp_i) setUp_i(*listener);
    // A later build replaces the earlier listener, serial and lists; the factory remembers just
    // the newest.
    listener_i = listener;
    serial_i = serial;
    lists_i = lists;
    built_i.notify_all();
    return std::shared_ptr<DeviceListenerBase>(listener);
  };
}

std::shared_ptr<RecordingDeviceListener> RecordingDeviceListener::Factory::waitForListener(
    std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_i);
  // The wait result is not needed: on a timeout the pointer is still null and is returned as such.
  // Once a listener exists, the call returns at once.
  built_i.wait_for(lock, timeout, [this] { return listener_i != nullptr; });
  return listener_i;
}

std::string RecordingDeviceListener::Factory::serial() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return serial_i;
}

std::vector<std::shared_ptr<DeviceListBase>> RecordingDeviceListener::Factory::lists() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return lists_i;
}

void RecordingDeviceListener::Factory::script(std::function<void(RecordingDeviceListener&)> setUp) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Takes effect for listeners built from now on; one that already exists is left alone.
  setUp_i = std::move(setUp);
}

// --- Script -----------------------------------------------------------------------

RecordingDeviceListener::RecordingDeviceListener(exception::ExceptionCarrier& carrier)
    : DeviceListenerBase(std::make_shared<IdleListenerImpl>(carrier)) {}

void RecordingDeviceListener::pre() { impl()->pre(); }
void RecordingDeviceListener::run() { impl()->run(); }

void RecordingDeviceListener::setConnected(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_i);
  connected_i = text;
}

void RecordingDeviceListener::setVisible(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_i);
  visible_i = text;
}

void RecordingDeviceListener::setJson(const std::string& json) {
  std::lock_guard<std::mutex> lock(mutex_i);
  json_i = json;
}

void RecordingDeviceListener::addDevice(const std::string& serial, std::map<std::string, std::string> texts,
                                        std::map<std::string, std::int32_t> numbers) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Stored under the upper-case serial, so adding "dev1" after "DEV1" replaces the whole entry,
  // texts and numbers alike.
  devices_i[impl::upperCase(serial)] = Device{std::move(texts), std::move(numbers)};
}

std::vector<RecordingDeviceListener::SetCall> RecordingDeviceListener::setCalls() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return setCalls_i;
}

std::size_t RecordingDeviceListener::changeQueries() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return changeQueries_i;
}

// --- Seam -----------------------------------------------------------------------------

DeviceListChanges RecordingDeviceListener::getDeviceListChanges() {
  std::lock_guard<std::mutex> lock(mutex_i);
  ++changeQueries_i;
  DeviceListChanges changes;
  // Changed means different from what the previous query returned. After "A" was reported, setting
  // "B" gives true once and false on the next query; going to "B" and back to "A" between two
  // queries goes unreported.
  changes.connectedChanged = connected_i != reportedConnected_i;
  changes.connected = connected_i;
  changes.visibleChanged = visible_i != reportedVisible_i;
  changes.visible = visible_i;
  // Remembered under the same lock as the comparison, so a text set by another thread in between
  // cannot be missed.
  reportedConnected_i = connected_i;
  reportedVisible_i = visible_i;
  return changes;
}

std::string RecordingDeviceListener::getDeviceListJson() {
  std::lock_guard<std::mutex> lock(mutex_i);
  return json_i;
}

// An unknown serial or name gives an empty string, not an exception. Unlike the serial, the name
// must match in case.
std::string RecordingDeviceListener::getDeviceInfoString(const std::string& serial, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_i);
  const auto device = devices_i.find(impl::upperCase(serial));
  if (device == devices_i.end()) return std::string();
  const auto item = device->second.texts.find(name);
  return item == device->second.texts.end() ? std::string() : item->second;
}

// Zero stands for an unknown serial or name as well as for a scripted zero.
std::int32_t RecordingDeviceListener::getDeviceInfoInt(const std::string& serial, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_i);
  const auto device = devices_i.find(impl::upperCase(serial));
  if (device == devices_i.end()) return 0;
  const auto item = device->second.numbers.find(name);
  return item == device->second.numbers.end() ? 0 : item->second;
}

// Does not lock, so the caller must hold mutex_i, also for as long as it uses the returned
// reference into the map.
const RecordingDeviceListener::Device& RecordingDeviceListener::known(const std::string& serial) const {
  const auto device = devices_i.find(impl::upperCase(serial));
  if (device == devices_i.end()) VQ_THROW(VQNotFoundException("Device " + serial + " not in device list."));
  return device->second;
}

void RecordingDeviceListener::setDeviceInfoString(const std::string& serial, const std::string& key,
                                                  const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Called for its exception alone. An unknown device is thus reported ahead of an illegal key,
  // and neither leaves an entry in the log.
  known(serial);
  const std::string upperKey = impl::upperCase(key);
  if (upperKey != "INTERFACE" && upperKey != "INTERFACEPARAMS") throwIllegalName();
  SetCall call;
  call.serial = serial;
  // The key is checked in upper case but logged as the caller spelled it.
  call.key = key;
  call.text = value;
  call.isText = true;
  setCalls_i.push_back(call);
}

void RecordingDeviceListener::setDeviceInfoInt(const std::string& serial, const std::string& key, std::int64_t value) {
  std::lock_guard<std::mutex> lock(mutex_i);
  known(serial);
  // CONNECT is the one numeric key accepted, in any letter case; the text keys are refused here.
  if (impl::upperCase(key) != "CONNECT") throwIllegalName();
  SetCall call;
  call.serial = serial;
  call.key = key;
  call.number = value;
  setCalls_i.push_back(call);
}

}  // namespace test
}  // namespace norvex
