#pragma once
// The answers of logins the gate holds: a wrong token is answered once its
// wait is over, the connection keeping its place meanwhile; one that closes
// before gives its wait back. Their timers run on a thread of their own.

#include "access_gate.hpp"
#include "route_common.hpp"

#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <utility>

namespace http {
namespace server {

class login_holds {
public:
  // `gate`: the request handler's, kept by reference.
  explicit login_holds(access_gate& gate) : gate_i(gate) {}
  login_holds(const login_holds&) = delete;
  login_holds& operator=(const login_holds&) = delete;

  // The answer of a login or a program's token: at once, or, for a wrong
  // token the gate holds, once its wait is over.
  void answer(reply_ready done);
  // Of the request just answered, when its answer is held: what the
  // connection calls, on the server thread, when it closes before the
  // answer is written; empty otherwise.
  std::function<void()> take_abandon() { return std::exchange(abandon_i, nullptr); }

private:
  access_gate& gate_i;
  std::function<void()> abandon_i;
  // The held answers' timers; first to go, so that no timer outlives the
  // handler.
  boost::asio::thread_pool holds_i{1};
};

}  // namespace server
}  // namespace http
