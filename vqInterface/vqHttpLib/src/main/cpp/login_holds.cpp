#include "login_holds.hpp"

#include "request_tools.hpp"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>

namespace http {
namespace server {

void login_holds::answer(reply_ready done) {
  const login_tries::hold held = gate_i.tries().take_hold();
  const std::int64_t wait = held.until - monotonic_ns();
  if (held.until == 0 || wait <= 0) {
    done(false);
    return;
  }
  // The connection keeps its place meanwhile; a client's further tries are
  // looked at as they come. One closed before its answer gives its wait
  // back (on the server thread, where the gate is used).
  abandon_i = [this, held] { gate_i.tries().give_back(held); };
  auto timer = std::make_shared<boost::asio::steady_timer>(holds_i, std::chrono::nanoseconds(wait));
  timer->async_wait([timer, done = std::move(done)](const boost::system::error_code&) { done(false); });
}

}  // namespace server
}  // namespace http
