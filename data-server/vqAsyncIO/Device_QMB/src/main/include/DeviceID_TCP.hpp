#pragma once
// The identifier of one second-family device found on the network: its
// address, its TCP port and the device list's pool of local UDP data ports.
// createIO opens the device's network transport.

#include "DeviceID.hpp"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class PortMap;

class DeviceID_TCP : public DeviceID {
public:
  static constexpr std::uint16_t kInterfaceCode = 2;
  static constexpr std::uint16_t kFamilyCode = 2;

  // Must be owned by a shared pointer before createIO is called.
  DeviceID_TCP(const boost::asio::ip::address& address, std::int32_t port, std::weak_ptr<PortMap> portMap);

  // The key id of an address and port: the hash of the address text
  // combined with the port.
  static std::uint32_t computeId(const boost::asio::ip::address& address, std::int32_t port);

  std::shared_ptr<IODeviceBase> createIO() override;
  std::uint16_t getFamily() const override { return kFamilyCode; }
  std::uint16_t getInterfaceType() const override { return std::uint16_t(getDeviceInfo().interfaceType); }

  const boost::asio::ip::address& address() const noexcept { return address_i; }
  std::int32_t port() const noexcept { return port_i; }
  // Empty when the list that made the identifier is gone.
  std::shared_ptr<PortMap> portMap() const { return portMap_i.lock(); }

private:
  const boost::asio::ip::address address_i;
  const std::int32_t port_i;
  const std::weak_ptr<PortMap> portMap_i;
};

}  // namespace norvex
