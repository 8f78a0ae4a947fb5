#pragma once
// The sockets, buffers and rings of one network transport.

#include "GatherBufferQMB.hpp"
#include "HandleTCPIP.hpp"
#include "HandleUDP.hpp"
#include "ScatterBufferQMB.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

namespace norvex {
namespace impl {

class Interface_TCPIP {
public:
  static constexpr std::uint32_t kFixedUdpPort = 8011;

  Interface_TCPIP(std::chrono::microseconds tcpTimeout, std::chrono::microseconds udpTimeout,
                  const TransferDeadlines& writeDeadlines);
  // Closes both sockets first, so that nothing in flight touches the buffers.
  ~Interface_TCPIP();
  Interface_TCPIP(const Interface_TCPIP&) = delete;
  Interface_TCPIP& operator=(const Interface_TCPIP&) = delete;

  // False, with the socket closed again, when another socket holds the port.
  bool openUdp(const boost::asio::ip::udp::endpoint& endpoint);
  void connectTcp(const boost::asio::ip::tcp::endpoint& endpoint);
  void start();
  void sendUdpPortInfo(std::uint32_t port);

  std::shared_ptr<HandleTCPIP> tcpHandle_i;
  std::shared_ptr<HandleUDP> udpHandle_i;
  std::uint32_t udpPortNumber_i = kFixedUdpPort;
  std::unique_ptr<GatherBufferQMB<TCPQMB>> gatherCurrent_i;
  std::unique_ptr<GatherBufferQMB<TCPQMB>> gatherSent_i;
  ScatterBufferQMB<TCPQMB> ringTcp_i;
  ScatterBufferQMB<UDPQMB> ringUdp_i;
};

}  // namespace impl
}  // namespace norvex
