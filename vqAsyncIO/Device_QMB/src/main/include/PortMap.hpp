#pragma once
// The pool of local UDP data ports of one device list. Each network transport
// reserves one port for its device's data stream; a port is reserved for as
// long as someone besides the pool holds its UdpPort.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace norvex {

struct UdpPort {
  explicit UdpPort(std::uint32_t port) : port_i(port) {}
  const std::uint32_t port_i;
};

class PortMap {
public:
  static constexpr std::uint32_t kBasePort = 8013;

  explicit PortMap(std::uint32_t basePort = kBasePort) : basePort_i(basePort) {}

  // The lowest free port, or a new one above the others. Thread-safe.
  std::shared_ptr<UdpPort> acquire();

private:
  std::vector<std::shared_ptr<UdpPort>> ports_i;  // never shrinks
  const std::uint32_t basePort_i;
  std::mutex mutex_i;
};

}  // namespace norvex
