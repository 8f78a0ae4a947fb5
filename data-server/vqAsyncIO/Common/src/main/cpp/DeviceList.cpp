#include "DeviceList.hpp"

#include "DeviceListBase.hpp"
#include "VQException.hpp"

#include <algorithm>

namespace norvex {

namespace impl {

class DeviceListImpl {
public:
  void addDeviceLists(const std::vector<std::shared_ptr<DeviceListBase>>& lists) {
    lists_i.insert(lists_i.end(), lists.begin(), lists.end());
  }

  void discover(std::uint64_t interfaceMask, std::uint64_t familyMask) {
    for (const auto& list : lists_i) {
      if (selected(*list, interfaceMask, familyMask)) list->discover();
    }
  }

  void update(std::uint64_t interfaceMask, std::uint64_t familyMask) {
    for (const auto& list : lists_i) {
      if (selected(*list, interfaceMask, familyMask)) list->update();
    }
  }

  std::vector<DeviceUID> getDeviceUIDs() const {
    std::vector<DeviceUID> uids;
    for (const auto& list : lists_i) {
      const auto keys = list->getDeviceUIDs();
      uids.insert(uids.end(), keys.begin(), keys.end());
    }
    return uids;
  }

  // The first list whose bits fit the key and that holds it; lists that fit
  // but do not hold it are passed over.
  std::shared_ptr<DeviceListBase> getDeviceListInterface(const DeviceUID& uid) const {
    for (const auto& list : lists_i) {
      if ((list->getInterfaces() & uid.interfaceType) == 0 || (list->getFamilies() & uid.family) == 0) continue;
      const auto keys = list->getDeviceUIDs();
      if (std::find(keys.begin(), keys.end(), uid) != keys.end()) return list;
    }
    VQ_THROW(VQIOException("Invalid DeviceUID."));
  }

private:
  static bool selected(const DeviceListBase& list, std::uint64_t interfaceMask, std::uint64_t familyMask) {
    return (static_cast<std::uint64_t>(list.getInterfaces()) & interfaceMask) != 0 &&
           (static_cast<std::uint64_t>(list.getFamilies()) & familyMask) != 0;
  }

  std::vector<std::shared_ptr<DeviceListBase>> lists_i;
};

}  // namespace impl

std::string deviceName(std::uint32_t serial) { return "DEV" + std::to_string(serial); }

DeviceList::DeviceList() : impl_i(std::make_shared<impl::DeviceListImpl>()) {}

void DeviceList::addDeviceLists(const std::vector<std::shared_ptr<DeviceListBase>>& lists) {
  impl_i->addDeviceLists(lists);
}

void DeviceList::discover(std::uint64_t interfaceMask, std::uint64_t familyMask) {
  impl_i->discover(interfaceMask, familyMask);
}

void DeviceList::update(std::uint64_t interfaceMask, std::uint64_t familyMask) {
  impl_i->update(interfaceMask, familyMask);
}

void DeviceList::update() { impl_i->update(0xFF, 0xFF); }

std::vector<DeviceUID> DeviceList::getDeviceUIDs() const { return impl_i->getDeviceUIDs(); }

std::shared_ptr<DeviceID> DeviceList::getDeviceId(const DeviceUID& uid) const {
  return impl_i->getDeviceListInterface(uid)->getDeviceId(uid);
}

std::uint32_t DeviceList::getSerial(const DeviceUID& uid) const { return getDeviceId(uid)->getSerial(); }

std::string DeviceList::getSerialString(const DeviceUID& uid) const { return deviceName(getSerial(uid)); }

DeviceInfo DeviceList::getDeviceInfo(const DeviceUID& uid) const { return getDeviceId(uid)->getDeviceInfo(); }

bool DeviceList::isAvailable(const DeviceUID& uid) const { return getDeviceInfo(uid).active == 0; }

std::string DeviceList::getOwner(const DeviceUID& uid) const { return getDeviceInfo(uid).host; }

}  // namespace norvex
