#pragma once
// The device list of the IP interface for second-family devices. discover
// (slow, outside the listener's lock) probes the static addresses, or with
// none sends one multicast query to 239.253.1.1 port 8012 and collects the
// answers until 3 s of silence; update makes the identifiers of that pass the
// visible ones. A loopback static address is taken as a device while a
// transport of this list is connected to it, or else while something accepts
// on its device port (a local connect, closed at once), without sending
// anything else.

#include "DeviceID.hpp"
#include "DeviceListBase.hpp"

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class PortMap;

namespace impl {
class AsyncList;
struct AsyncListDevice;
}  // namespace impl

class DeviceList_TCP : public DeviceListBase {
public:
  static constexpr std::uint16_t kInterfaces = 6;
  static constexpr std::uint16_t kFamilies = 2;

  // Ports and pauses of a pass; tests move them off the well-known ports.
  struct Options {
    std::uint16_t queryPort = 8012;
    std::uint32_t basePort = 8013;
    std::chrono::milliseconds silence{3000};
    std::chrono::milliseconds loopbackPause{2000};
    // Longest wait for the local connect that shows a loopback device is there.
    std::chrono::milliseconds loopbackConnectLimit{1000};
    std::string multicastGroup = "239.253.1.1";
  };

  DeviceList_TCP(std::vector<std::string> deviceIps, std::int32_t devicePort);
  DeviceList_TCP(std::vector<std::string> deviceIps, std::int32_t devicePort, const Options& options);
  ~DeviceList_TCP() override;

  void discover() override;
  void update() override;

  const std::shared_ptr<PortMap>& portMap() const noexcept { return portMap_i; }

private:
  using IdMap = std::map<DeviceUID, std::shared_ptr<DeviceID>>;
  IdMap createDeviceIds(const std::vector<std::shared_ptr<impl::AsyncListDevice>>& devices) const;
  void probeStatic(const std::string& text);

  const std::vector<std::string> deviceIps_i;
  const std::int32_t devicePort_i;
  const Options options_i;
  std::shared_ptr<PortMap> portMap_i;
  std::shared_ptr<impl::AsyncList> asyncList_i;
  IdMap pendingIds_i;
};

}  // namespace norvex
