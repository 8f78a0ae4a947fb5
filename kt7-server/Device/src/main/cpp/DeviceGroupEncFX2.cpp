#include "DeviceEncFX2.hpp"

#include "DeviceList_KT7USB.hpp"
#include "VQLogger.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/thread/locks.hpp>

namespace norvex {

DeviceGroupEncFX2::DeviceGroupEncFX2(exception::ExceptionCarrier& carrier, std::shared_ptr<DeviceListBase> list)
    : carrier_i(carrier) {
  if (!list) list = std::make_shared<DeviceList_KT7USB>();
  list_i.addDeviceLists({list});
}

void DeviceGroupEncFX2::forgetEnded() {
  bool anyEnded = false;
  for (const auto& entry : devices_i) anyEnded = anyEnded || entry.second.use_count() == 1;
  if (!anyEnded) return;
  std::map<std::uint32_t, std::shared_ptr<DeviceEncFX2>> kept;
  for (auto& entry : devices_i) {
    if (entry.second.use_count() > 1) {
      kept.emplace(entry.first, std::move(entry.second));
    } else if (entry.second->needProgram()) {
      ++pendingProgram_i;
    }
  }
  devices_i.swap(kept);
}

void DeviceGroupEncFX2::removeZombies() {
  boost::unique_lock<boost::shared_mutex> lock(lock_i);
  forgetEnded();
}

void DeviceGroupEncFX2::update(std::vector<std::shared_ptr<DeviceEncFX2>>& created) {
  boost::unique_lock<boost::shared_mutex> lock(lock_i);
  forgetEnded();
  list_i.update(1, 1);
  const std::vector<DeviceUID> uids = list_i.getDeviceUIDs();
  if (uids.size() == devices_i.size()) return;
  std::uint32_t i = 0;
  for (const DeviceUID& uid : uids) {
    const std::uint32_t serial = list_i.getSerial(uid);
    if (devices_i.count(serial) != 0) continue;
    std::shared_ptr<DeviceEncFX2> device;
    try {
      device = std::make_shared<DeviceEncFX2>(carrier_i, list_i.getDeviceId(uid));
    } catch (const VQException& e) {
      // Busy or not accessible now: the next scan tries again.
      VQLOG(error) << "Can't open device " << serial << ": " << e.what();
      continue;
    }
    device->setProgAlways(progAlways_i || i < pendingProgram_i);
    created.push_back(device);
    devices_i.emplace(serial, device);
    ++i;
  }
  pendingProgram_i = pendingProgram_i > i ? pendingProgram_i - i : 0;
}

void DeviceGroupEncFX2::newDevices(std::vector<std::shared_ptr<VQBase>>& found) {
  std::vector<std::shared_ptr<DeviceEncFX2>> created;
  try {
    update(created);
  } catch (const VQException& e) {
    VQLOG(error) << "Device scan failed: " << e.what();
  }
  found.insert(found.end(), created.begin(), created.end());
}

void DeviceGroupEncFX2::setProgAlways(bool progAlways) {
  boost::unique_lock<boost::shared_mutex> lock(lock_i);
  progAlways_i = progAlways;
  for (const auto& entry : devices_i) entry.second->setProgAlways(progAlways);
}

std::uint32_t DeviceGroupEncFX2::pendingProgram() const {
  boost::shared_lock<boost::shared_mutex> lock(lock_i);
  return pendingProgram_i;
}

std::size_t DeviceGroupEncFX2::size() const {
  boost::shared_lock<boost::shared_mutex> lock(lock_i);
  return devices_i.size();
}

}  // namespace norvex
