#pragma once
// The UDP socket of one device's data stream with its own Asio event loop and
// deadline timer: the counterpart of HandleTCPIP. No thread runs the loop;
// handlers run only inside updateEvent and runOne, in the thread that uses
// the transport.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace norvex {

class EventHandleTCPIP;

class HandleUDP {
public:
  using udp = boost::asio::ip::udp;

  HandleUDP();
  ~HandleUDP();
  HandleUDP(const HandleUDP&) = delete;
  HandleUDP& operator=(const HandleUDP&) = delete;

  boost::asio::io_context& ioService() noexcept { return ioService_i; }
  udp::socket& socket() noexcept { return socket_i; }

  // Runs at most one ready handler, never blocks; returns how many ran.
  std::size_t updateEvent();
  // Runs exactly one handler, blocking until one is ready.
  void runOne();

  void armDeadline(std::chrono::steady_clock::duration timeout, const std::shared_ptr<EventHandleTCPIP>& event);
  void cancelDeadline() noexcept;

  // Only datagrams from this address are taken; others are dropped and counted.
  void setPeerAddress(const boost::asio::ip::address& address) { peer_i = address; }
  // True when the datagram's sender may feed the stream; counts and logs the rest.
  bool acceptSender(const udp::endpoint& sender);
  std::uint64_t droppedDatagrams() const noexcept { return dropped_i; }

  void close() noexcept;

private:
  boost::asio::io_context ioService_i;
  udp::socket socket_i;
  boost::asio::steady_timer deadline_i;
  bool deadlineArmed_i = false;
  std::optional<boost::asio::ip::address> peer_i;
  std::uint64_t dropped_i = 0;
};

}  // namespace norvex
