#pragma once
// Two sessions over a real loopback connection: the client connects to an
// endpoint, the server side wraps a connection taken by a plain acceptor.

#include "HandleTCPIP.hpp"
#include "IOSessionRaw.hpp"
#include "IOSessionRawImpl.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace norvex {
namespace test {

using tcp = boost::asio::ip::tcp;
using Queue = std::deque<SessionRawSeqRD_t>;
using Clock = std::chrono::steady_clock;

struct LoopbackSessions {
  LoopbackSessions() {
    tcp::acceptor acceptor(acceptorService, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    client = std::make_unique<IOSessionRaw>(acceptor.local_endpoint());
    acceptor.accept(accepted->socket());
    server = std::make_unique<IOSessionRaw>(std::weak_ptr<HandleTCPIP>(accepted));
  }

  impl::IOSessionRawImpl& clientImpl() { return *client->implementation(); }
  HandleTCPIP& clientHandle() { return clientImpl().transport().handle(); }
  impl::IOSessionRawImpl& serverImpl() { return *server->implementation(); }

  boost::asio::io_context acceptorService;
  std::shared_ptr<HandleTCPIP> accepted = std::make_shared<HandleTCPIP>();
  std::unique_ptr<IOSessionRaw> client;
  std::unique_ptr<IOSessionRaw> server;
};

// Polls the receiver until count new records have arrived, letting the
// sender's outstanding write progress meanwhile (unless the sender is null:
// another thread owns it). onRecord sees every new record once, before the
// next poll may release it. False on time-out.
inline bool receive(IOSessionRaw* sender, IOSessionRaw& receiver, Queue& queue, std::size_t count,
                    const std::function<void(SessionRawSeqRD_t&)>& onRecord = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  Queue senderQueue;
  const std::uint64_t first = queue.empty() ? 0 : queue.back().messageNumber_i + 1;
  std::uint64_t next = first;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (sender) sender->poll(senderQueue);
    receiver.poll(queue);
    for (SessionRawSeqRD_t& record : queue) {
      if (record.messageNumber_i < next) continue;
      next = record.messageNumber_i + 1;
      if (onRecord) onRecord(record);
    }
    if (next - first >= count) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Waits until the accepted socket has at least bytes readable (nothing reads it meanwhile).
inline bool awaitAvailable(HandleTCPIP& handle, std::size_t bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    if (handle.socket().available() >= bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 11)) & 0xFF);
  return bytes;
}

inline std::vector<std::uint8_t> dataOf(const SessionRawSeqRD_t& record) {
  if (record.length_i == 0) return {};
  return std::vector<std::uint8_t>(record.start_i, record.start_i + record.length_i);
}

}  // namespace test
}  // namespace norvex
