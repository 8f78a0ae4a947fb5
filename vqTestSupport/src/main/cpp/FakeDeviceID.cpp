/*
 * Describes one fake device by its serial and builds a fake transport on request. The newest
 * transport and the count of those built sit behind one mutex, so another thread can fetch them.
 */
#include "FakeDeviceID.hpp"

#include "DeviceUID.hpp"

namespace norvex {
namespace test {

FakeDeviceID::FakeDeviceID(std::uint32_t serial, FakeDeviceSettings settings)
    : DeviceID(DeviceUID{INTERFACE_1GBE, FAMILY_QMB, serial}), settings_i(std::move(settings)) {
  DeviceInfo info;
  info.serial = serial;
  info.availability = INTERFACE_1GBE;
  info.interfaceType = INTERFACE_1GBE;
  info.fwRevision = 28929;
  setDeviceInfo(info);
}

std::shared_ptr<IODeviceBase> FakeDeviceID::createIO() {
  auto transport = std::make_shared<FakeDeviceTransport>(getSerial(), settings_i);
  // The transport is built before locking, so the mutex covers just the pointer and count, which
  // change together.
  std::lock_guard<std::mutex> lock(mutex_i);
  transport_i = transport;
  ++opened_i;
  return transport;
}

std::shared_ptr<FakeDeviceTransport> FakeDeviceID::transport() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return transport_i;
}

std::size_t FakeDeviceID::opened() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return opened_i;
}

}  // namespace test
}  // namespace norvex
