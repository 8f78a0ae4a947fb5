#include "DeviceList_TCP.hpp"

#include "AsyncList.hpp"
#include "DeviceID_TCP.hpp"
#include "PortMap.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <thread>

namespace norvex {

namespace {

// Whether something accepts connections at the endpoint: one connect, closed
// at once, bounded by `limit`.
bool accepts(const boost::asio::ip::tcp::endpoint& endpoint, std::chrono::milliseconds limit) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket socket(context);
  bool done = false;
  boost::system::error_code result = boost::asio::error::timed_out;
  socket.async_connect(endpoint, [&](const boost::system::error_code& error) {
    done = true;
    result = error;
  });
  context.run_for(limit);
  boost::system::error_code ignored;
  socket.close(ignored);
  return done && !result;
}

}  // namespace

DeviceList_TCP::DeviceList_TCP(std::vector<std::string> deviceIps, std::int32_t devicePort)
    : DeviceList_TCP(std::move(deviceIps), devicePort, Options()) {}

DeviceList_TCP::DeviceList_TCP(std::vector<std::string> deviceIps, std::int32_t devicePort, const Options& options)
    : DeviceListBase(kInterfaces, kFamilies),
      deviceIps_i(std::move(deviceIps)),
      devicePort_i(devicePort),
      options_i(options),
      portMap_i(std::make_shared<PortMap>(options.basePort)),
      asyncList_i(std::make_shared<impl::AsyncList>(devicePort, options.queryPort, options.silence)) {}

DeviceList_TCP::~DeviceList_TCP() = default;

void DeviceList_TCP::discover() {
  pendingIds_i.clear();
  if (deviceIps_i.empty()) {
    asyncList_i->sendQuery(boost::asio::ip::make_address(options_i.multicastGroup));
    pendingIds_i = createDeviceIds(asyncList_i->collect());
    return;
  }
  for (const std::string& text : deviceIps_i) probeStatic(text);
}

void DeviceList_TCP::probeStatic(const std::string& text) {
  try {
    const auto address = boost::asio::ip::make_address(text);
    if (address.is_loopback()) {
      // A device on this machine (or a simulation of one) is there while one
      // of our transports holds its connection, or else while it accepts on
      // its port: a lost one disappears, a restarted one comes back as new.
      // No look while connected: a device that serves one host at a time
      // takes the look for a new host and drops ours. Nothing leaves the
      // machine.
      const boost::asio::ip::tcp::endpoint port(address, std::uint16_t(devicePort_i));
      const bool there = portMap_i->connectedOrLook(address, devicePort_i,
                                                    [&] { return accepts(port, options_i.loopbackConnectLimit); });
      if (!there) {
        VQLOG(debug) << "Nothing accepts on the device port " << devicePort_i << " of " << text << ".";
        return;
      }
      auto device = std::make_shared<DeviceID_TCP>(address, devicePort_i, portMap_i);
      DeviceInfo info;
      info.availability = 2;
      info.fwRevision = 28929;
      info.deviceType = 2;
      info.interfaceType = 2;
      info.minServerVersion = 24000;
      info.featureListLength = 512;
      device->setDeviceInfo(info);
      pendingIds_i.emplace(device->getUID(), device);
      std::this_thread::sleep_for(options_i.loopbackPause);
      return;
    }
    asyncList_i->sendQuery(address);
    pendingIds_i = createDeviceIds(asyncList_i->collect());
  } catch (const VQException& e) {
    VQLOG(error) << "Device static IP probe " << e.getInfo();
    VQLOG(status) << "Is device turned on? Check network connectivity to the device (firewall?). Device expected on IP "
                  << text;
  } catch (...) {
    VQLOG(error) << "Non-VQ exception during device probing on static address:\n"
                 << boost::current_exception_diagnostic_information();
  }
}

DeviceList_TCP::IdMap DeviceList_TCP::createDeviceIds(
    const std::vector<std::shared_ptr<impl::AsyncListDevice>>& devices) const {
  IdMap ids;
  for (const auto& device : devices) {
    auto id = std::make_shared<DeviceID_TCP>(device->address_i, device->port_i, portMap_i);
    const DeviceUID key{std::uint16_t(device->info_i.interfaceType), DeviceID_TCP::kFamilyCode, id->getUID().id};
    id->setDeviceInfo(device->info_i);
    ids[key] = id;
  }
  return ids;
}

void DeviceList_TCP::update() { std::swap(pendingIds_i, deviceIds_i); }

}  // namespace norvex
