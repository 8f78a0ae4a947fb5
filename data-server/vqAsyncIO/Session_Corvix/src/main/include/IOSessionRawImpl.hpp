#pragma once
// The session transport behind the IOSessionRaw facade: writer, reader and
// the TCP side of one session.

#include "Interface_sessionRaw.hpp"
#include "SessionMessage.hpp"
#include "StateEngineRD_SessionRaw.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

class IOSessionRawImpl {
public:
  // Connects to the endpoint.
  explicit IOSessionRawImpl(const boost::asio::ip::tcp::endpoint& endpoint);
  // Takes over a connection the acceptor opened; its socket options stay as they are.
  explicit IOSessionRawImpl(const std::weak_ptr<HandleTCPIP>& accepted);
  ~IOSessionRawImpl();
  IOSessionRawImpl(const IOSessionRawImpl&) = delete;
  IOSessionRawImpl& operator=(const IOSessionRawImpl&) = delete;

  void write(std::uint16_t type, std::uint16_t reference, std::vector<std::uint8_t>& payload);
  void write(const std::uint8_t* bytes, std::uint32_t count);
  void flush();
  bool almostFull() const noexcept;

  void poll(std::deque<SessionRawSeqRD_t>& queue);
  bool waitForData(std::chrono::nanoseconds timeout);
  std::function<void()> waker() const;
  std::function<void()> closer() const;
  std::function<bool()> endedCheck() const;
  bool endedReadingAhead(std::deque<SessionRawSeqRD_t>& queue);
  std::string readLineSync(std::chrono::milliseconds timeout = Interface_sessionRaw::kLineTimeout);
  bool emptyRD() const noexcept { return true; }
  void synchronize();

  Interface_sessionRaw& transport() noexcept { return interface_i; }

private:
  // Shared with the wakers, closers and end checks handed out. The descriptor is an
  // eventfd the session's wait watches beside its socket; it closes with the
  // session. The socket's number is forgotten before the socket closes: a
  // closer never reaches a descriptor reused by another connection.
  struct WakeSignal {
    std::atomic<bool> raised{false};
    std::mutex mutex;
    int descriptor = -1;  // under mutex
    int socket = -1;      // under mutex
  };

  void openWakeSignal();
  void release(std::deque<SessionRawSeqRD_t>& queue);
  int socket() noexcept;

  Interface_sessionRaw interface_i;
  StateEngineRD_SessionRaw decoder_i;
  std::shared_ptr<WakeSignal> wake_i;
  // The last wait saw the socket without data: the next poll need not look.
  bool socketQuiet_i = false;
};

}  // namespace impl
}  // namespace norvex
