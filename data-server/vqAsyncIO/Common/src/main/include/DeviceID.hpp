#pragma once
// Identifier of one found device, shared between the device lists, the
// request queues and the device worker. Identifiers handed out stay valid
// after their list dropped them, for as long as somebody holds them.

#include "DeviceUID.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace norvex {

class IODeviceBase;

// What a device reports about itself when it is discovered.
struct DeviceInfo {
  std::uint32_t serial = 0;
  // 1: the device is not ready yet.
  std::uint8_t version = 0;
  // An interface code, not 0 when the device offers itself for connection.
  std::uint8_t availability = 0;
  // Interface bits over which a host already holds the device; 0 when free.
  std::uint8_t active = 0;
  std::uint32_t hwRevision = 0;
  std::uint32_t fwRevision = 0;
  std::uint8_t factory = 0;
  std::string device;
  // The host that uses the device.
  std::string host;
  std::uint64_t sfc = 0;
  std::uint32_t deviceType = 0;
  // An interface code.
  std::uint32_t interfaceType = 0;
  // The lowest server revision the device accepts.
  std::uint32_t minServerVersion = 0;
  // In 32-bit words.
  std::uint32_t featureListLength = 0;
};

class DeviceID : public std::enable_shared_from_this<DeviceID> {
public:
  DeviceID() = default;
  explicit DeviceID(const DeviceUID& uid) : uid_i(uid) {}
  DeviceID(const DeviceID&) = delete;
  DeviceID& operator=(const DeviceID&) = delete;
  virtual ~DeviceID() = default;

  // Opens the transport of the identified device.
  virtual std::shared_ptr<IODeviceBase> createIO() = 0;
  // The family code (1, 2 or 4) and interface code of the key.
  virtual std::uint16_t getFamily() const { return uid_i.family; }
  virtual std::uint16_t getInterfaceType() const { return uid_i.interfaceType; }
  // The serial number of the information record.
  virtual std::uint32_t getSerial() const { return getDeviceInfo().serial; }

  const DeviceUID& getUID() const noexcept { return uid_i; }

  // The information record is refreshed by the listener's thread while the
  // router reads it, hence copies under a lock.
  DeviceInfo getDeviceInfo() const {
    std::lock_guard<std::mutex> lock(infoMutex_i);
    return info_i;
  }
  virtual void setDeviceInfo(const DeviceInfo& info) {
    std::lock_guard<std::mutex> lock(infoMutex_i);
    info_i = info;
  }

  // Set by the device lists whenever they create or refresh the identifier;
  // cleared by the device worker when it lets go of the device.
  void setListed(bool listed) noexcept { listed_i = listed; }
  bool isListed() const noexcept { return listed_i; }

private:
  const DeviceUID uid_i{};
  mutable std::mutex infoMutex_i;
  DeviceInfo info_i;
  std::atomic<bool> listed_i{true};
};

}  // namespace norvex
