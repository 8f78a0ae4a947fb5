#include "DeviceID_TCP.hpp"

#include "IOQMB_TCP.hpp"

namespace norvex {

namespace {
std::uint64_t combine(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9E3779B9ULL + (seed << 6) + (seed >> 2));
}
}  // namespace

DeviceID_TCP::DeviceID_TCP(const boost::asio::ip::address& address, std::int32_t port, std::weak_ptr<PortMap> portMap)
    : DeviceID(DeviceUID{kInterfaceCode, kFamilyCode, computeId(address, port)}),
      address_i(address),
      port_i(port),
      portMap_i(std::move(portMap)) {
  DeviceInfo info;
  info.deviceType = 2;
  info.interfaceType = kInterfaceCode;
  info.minServerVersion = 0xFFFFFFFF;
  info.featureListLength = 512;
  setDeviceInfo(info);
}

std::uint32_t DeviceID_TCP::computeId(const boost::asio::ip::address& address, std::int32_t port) {
  std::uint64_t text = 0;
  for (const char c : address.to_string())
    text = combine(text, std::uint64_t(std::int64_t(static_cast<signed char>(c))));
  std::uint64_t seed = combine(0, text);
  seed = combine(seed, std::uint64_t(std::int64_t(port)));
  return std::uint32_t(seed);
}

std::shared_ptr<IODeviceBase> DeviceID_TCP::createIO() { return std::make_shared<IOQMB_TCP>(weak_from_this()); }

}  // namespace norvex
