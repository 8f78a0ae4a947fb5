// What a login may make the server hold for it: the answers of wrong
// tokens, the bodies it sends.

#include "request_handler.hpp"

#include "LogText.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>

namespace http {
namespace server {

void request_handler::answer_login(reply_ready done) {
  const access_gate::hold held = gate_i.take_hold();
  const std::int64_t wait = held.until - monotonic_ns();
  if (held.until == 0 || wait <= 0) {
    done(false);
    return;
  }
  // The connection keeps its place meanwhile; a client's further tries are
  // looked at as they come. One closed before its answer gives its wait
  // back (on the server thread, where the gate is used).
  abandon_i = [this, held] { gate_i.give_back(held); };
  auto timer = std::make_shared<boost::asio::steady_timer>(holds_i, std::chrono::nanoseconds(wait));
  timer->async_wait([timer, done = std::move(done)](const boost::system::error_code&) { done(false); });
}

bool request_handler::refused_body(const request& req, const std::string& path, std::uint64_t body_length,
                                   reply& rep) const {
  if (body_length == 0) return false;
  const access_gate::level access = gate_i.of(req, monotonic_ns());
  const bool view = access == access_gate::level::view;
  // An upload of a view login is refused anyway: nothing of it is stored.
  if (view && streams_body(req)) {
    VQLOG(warning) << "Refused an upload of " << body_length << " bytes of a view-only login.";
    error_reply(rep, reply::forbidden, access_gate::view_refusal());
    return true;
  }
  const std::uint64_t bound = view ? max_view_poll_body : max_poll_body;
  if (!boost::algorithm::starts_with(path, "/pollAJAX") || body_length <= bound) return false;
  VQLOG(warning) << "Refused a poll of " << body_length << " bytes" << (view ? " of a view-only login" : "")
                 << ": a page sends at most " << bound << ".";
  rep = reply::stock_reply(reply::payload_too_large);
  return true;
}

}  // namespace server
}  // namespace http
