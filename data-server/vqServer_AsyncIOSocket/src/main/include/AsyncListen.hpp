#pragma once
// The TCP acceptor of client sessions. It has no thread of its own: the
// server thread starts an accept, and `take` runs the ready completions
// without waiting and hands over the connections accepted since.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

class HandleTCPIP;

namespace impl {
class AsyncListenImpl;
}

class AsyncListen {
public:
  // Listens on all interfaces when open, else on 127.0.0.1 only. Throws the
  // system error of the failing step (open, set_option, bind, listen).
  AsyncListen(std::uint32_t port, bool open);
  ~AsyncListen();
  AsyncListen(const AsyncListen&) = delete;
  AsyncListen& operator=(const AsyncListen&) = delete;

  // Listens on the other address when open differs from the current mode.
  // A new address that cannot be bound is logged and the previous mode kept.
  void setOpen(bool open);
  bool isOpen() const;
  // Starts an asynchronous accept unless one is outstanding.
  void accept();
  std::vector<std::shared_ptr<HandleTCPIP>> take();
  // Waits until a connection has been accepted (take then hands it over) or
  // the limit has passed, whichever comes first.
  void waitForAccept(std::chrono::milliseconds limit);
  // Cancels the outstanding accept for good; safe from another thread.
  void close();

  // Port the acceptor is bound to (useful when constructed with port 0).
  std::uint16_t localPort() const;

private:
  std::shared_ptr<impl::AsyncListenImpl> impl_i;
};

}  // namespace norvex
