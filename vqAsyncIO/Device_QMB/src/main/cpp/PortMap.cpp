/*
 * Reserves UDP ports through shared_ptr use counts: a count of one means that only the pool holds
 * the port.
 */
#include "PortMap.hpp"

#include "VQLogger.hpp"

namespace norvex {

std::shared_ptr<UdpPort> PortMap::acquire() {
  std::lock_guard<std::mutex> lock(mutex_i);
  for (const auto& port : ports_i) {
    if (port.use_count() == 1) {
      VQLOG(debug) << "Using UDP port " << port->port_i;
      return port;
    }
  }
  // With base 8013 and two held ports, the new one is 8015.
  auto port = std::make_shared<UdpPort>(basePort_i + std::uint32_t(ports_i.size()));
  ports_i.push_back(port);
  VQLOG(debug) << "Using UDP port " << port->port_i;
  return port;
}

}  // namespace norvex
