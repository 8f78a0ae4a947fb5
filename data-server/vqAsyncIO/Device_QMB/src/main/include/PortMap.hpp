#pragma once
// The pool of local UDP data ports of one device list, and the devices its
// transports are connected to. Each network transport reserves one port for
// its device's data stream; a port is reserved for as long as someone besides
// the pool holds its UdpPort. A transport that holds a connection to a device
// holds a mark of that device's address and port, so the list knows the
// device is there without connecting to it.

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace norvex {

struct UdpPort {
  explicit UdpPort(std::uint32_t port) : port_i(port) {}
  const std::uint32_t port_i;
};

// Held by a transport for as long as its connection to the device is open;
// closed by the transport (from any thread) once the connection failed.
struct ConnectionMark {
  ConnectionMark(const boost::asio::ip::address& address, std::int32_t port) : address_i(address), port_i(port) {}
  void close() noexcept { open_i = false; }
  const boost::asio::ip::address address_i;
  const std::int32_t port_i;
  std::atomic<bool> open_i{true};
};

class PortMap {
public:
  static constexpr std::uint32_t kBasePort = 8013;

  explicit PortMap(std::uint32_t basePort = kBasePort) : basePort_i(basePort) {}

  // The lowest free port, or a new one above the others. Thread-safe.
  std::shared_ptr<UdpPort> acquire();

  // A mark that a connection to the device at the address and port is open
  // (or about to be opened), for as long as it is held. Waits for a look of
  // lookUnlessConnected that runs. Thread-safe.
  std::shared_ptr<ConnectionMark> markConnected(const boost::asio::ip::address& address, std::int32_t port);
  // True when some transport holds an open mark of that device, else what
  // look (a connect of its own) tells; no mark is made while look runs, so
  // look never meets a connection being opened. Thread-safe.
  bool connectedOrLook(const boost::asio::ip::address& address, std::int32_t port, const std::function<bool()>& look);

private:
  std::vector<std::shared_ptr<UdpPort>> ports_i;  // never shrinks
  std::vector<std::weak_ptr<ConnectionMark>> marks_i;
  const std::uint32_t basePort_i;
  std::mutex mutex_i;
  std::mutex lookMutex_i;  // taken before mutex_i
};

}  // namespace norvex
