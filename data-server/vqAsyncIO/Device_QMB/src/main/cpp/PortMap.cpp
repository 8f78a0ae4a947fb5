#include "PortMap.hpp"

#include "VQLogger.hpp"

#include <algorithm>

namespace norvex {

std::shared_ptr<UdpPort> PortMap::acquire() {
  std::lock_guard<std::mutex> lock(mutex_i);
  for (const auto& port : ports_i) {
    if (port.use_count() == 1) {
      VQLOG(debug) << "Using UDP port " << port->port_i;
      return port;
    }
  }
  auto port = std::make_shared<UdpPort>(basePort_i + std::uint32_t(ports_i.size()));
  ports_i.push_back(port);
  VQLOG(debug) << "Using UDP port " << port->port_i;
  return port;
}

std::shared_ptr<ConnectionMark> PortMap::markConnected(const boost::asio::ip::address& address, std::int32_t port) {
  auto mark = std::make_shared<ConnectionMark>(address, port);
  std::lock_guard<std::mutex> look(lookMutex_i);
  std::lock_guard<std::mutex> lock(mutex_i);
  marks_i.erase(std::remove_if(marks_i.begin(), marks_i.end(), [](const auto& held) { return held.expired(); }),
                marks_i.end());
  marks_i.push_back(mark);
  return mark;
}

bool PortMap::connectedOrLook(const boost::asio::ip::address& address, std::int32_t port,
                              const std::function<bool()>& look) {
  std::lock_guard<std::mutex> looking(lookMutex_i);
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    const bool connected = std::any_of(marks_i.begin(), marks_i.end(), [&](const std::weak_ptr<ConnectionMark>& held) {
      const auto mark = held.lock();
      return mark && mark->open_i && mark->address_i == address && mark->port_i == port;
    });
    if (connected) return true;
  }
  return look();
}

}  // namespace norvex
