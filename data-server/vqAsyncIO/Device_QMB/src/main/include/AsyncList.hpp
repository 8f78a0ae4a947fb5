#pragma once
// One discovery pass over UDP: send a query, collect answers until a silence
// or a datagram count ends the pass.

#include "DeviceID.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace norvex {
namespace impl {

struct AsyncListDevice {
  boost::asio::ip::address address_i;
  std::int32_t port_i = 0;
  DeviceInfo info_i;
};

class AsyncList : public std::enable_shared_from_this<AsyncList> {
public:
  static constexpr std::size_t kAnswerBytes = 800;
  static constexpr std::size_t kMaxDatagrams = 1000;

  AsyncList(std::int32_t devicePort, std::uint16_t queryPort, std::chrono::milliseconds silence);
  ~AsyncList();

  // Sends the query. A unicast probe takes answers from the probed address only.
  void sendQuery(const boost::asio::ip::address& address);
  // One pass; the devices that answered, in address order.
  std::vector<std::shared_ptr<AsyncListDevice>> collect();

private:
  void openSocket();
  void handleReceive(const boost::system::error_code& error, std::size_t bytes);
  void handleTimeout(const boost::system::error_code& error);
  void takeAnswer(std::size_t bytes);

  boost::asio::io_context ioService_i;
  const std::int32_t devicePort_i;
  const std::uint16_t queryPort_i;
  const std::chrono::milliseconds silence_i;
  boost::asio::ip::udp::socket socket_i;
  boost::asio::ip::udp::endpoint sender_i;
  std::optional<boost::asio::ip::address> probed_i;
  std::map<boost::asio::ip::address, std::shared_ptr<AsyncListDevice>> knownDevices_i;
  std::map<boost::asio::ip::address, std::shared_ptr<AsyncListDevice>> currentDevices_i;
  std::shared_ptr<std::vector<std::uint8_t>> answerBuffer_i;
  bool received_i = false;
  bool timedOut_i = false;
  // Timer waits of earlier datagrams must not end the pass.
  std::uint64_t waitGeneration_i = 0;
  boost::asio::steady_timer timer_i;
};

}  // namespace impl
}  // namespace norvex
