#include "websocket_route.hpp"

#include "Base64.hpp"
#include "LogText.hpp"
#include "PollReply.hpp"
#include "VQLogger.hpp"
#include "handler_support.hpp"
#include "head_checks.hpp"
#include "poll_route.hpp"
#include "request_tools.hpp"
#include "session_access.hpp"
#include "ws_deflate.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/uuid/detail/sha1.hpp>

#include <map>
#include <new>
#include <vector>

namespace http {
namespace server {

namespace {

// One "key:value" pair per line, split at the line's first colon only: a
// poll's commands may hold colons of their own. A line without a colon
// names nothing and is dropped; a later key replaces an earlier one.
std::map<std::string, std::string> message_pairs(const std::string& message) {
  std::map<std::string, std::string> pairs;
  std::size_t start = 0;
  while (start < message.size()) {
    std::size_t end = message.find('\n', start);
    if (end == std::string::npos) end = message.size();
    const std::size_t colon = message.find(':', start);
    if (colon < end) {
      pairs[boost::algorithm::trim_copy(message.substr(start, colon - start))] = boost::algorithm::trim_copy(
          message.substr(colon + 1, end - colon - 1));
    }
    start = end + 1;
  }
  return pairs;
}

}  // namespace

std::string websocket_route::accept_of(const std::string& key) {
  boost::uuids::detail::sha1 sha;
  const std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  sha.process_bytes(input.data(), input.size());
  boost::uuids::detail::sha1::digest_type digest;
  sha.get_digest(digest);
  unsigned char bytes[20];
  for (std::size_t i = 0; i < 5; ++i) {
    bytes[4 * i] = static_cast<unsigned char>(digest[i] >> 24);
    bytes[4 * i + 1] = static_cast<unsigned char>(digest[i] >> 16);
    bytes[4 * i + 2] = static_cast<unsigned char>(digest[i] >> 8);
    bytes[4 * i + 3] = static_cast<unsigned char>(digest[i]);
  }
  return norvex::base64(bytes, sizeof bytes);
}

void websocket_route::route(const request& req, reply& rep) {
  log_request_headers(req);
  std::string key;
  for (const header& h : req.headers) {
    if (h.name == "Sec-WebSocket-Key") key = h.value;
  }
  const std::string accept = accept_of(key);
  VQLOG(debug) << "Encoded: " << accept;
  rep.status = reply::switching_protocols;
  rep.content.clear();
  rep.headers = {{"Upgrade", "websocket"},
                 {"Connection", "Upgrade"},
                 {"Sec-WebSocket-Accept", accept},
                 {"Sec-WebSocket-Protocol", "vq-ui-protocol"}};
  const std::string agreement = deflate_agreement(extensions_of(req));
  if (!agreement.empty()) rep.headers.push_back({"Sec-WebSocket-Extensions", agreement});
}

std::string websocket_route::extensions_of(const request& req) {
  std::string offers;
  for (const header& h : req.headers) {
    if (!boost::algorithm::iequals(h.name, "Sec-WebSocket-Extensions")) continue;
    if (!offers.empty()) offers += ',';
    offers += h.value;
  }
  return offers;
}

void websocket_route::error_chunk(norvex::BinaryResponse_t& blocks, int status, const std::string& text) {
  VQLOG(error) << norvex::escapeForLog(text);
  if (!blocks) return;
  std::vector<std::uint8_t> block;
  block.reserve(text.size() + 4);
  block.push_back(2);
  block.push_back(static_cast<std::uint8_t>(status & 0xFF));
  block.push_back(static_cast<std::uint8_t>((status >> 8) & 0xFF));
  block.insert(block.end(), text.begin(), text.end());
  block.push_back(0);
  blocks->push_back(std::move(block));
}

request websocket_route::login_of(const request& req) {
  request login;
  for (const header& h : req.headers) {
    if (boost::algorithm::iequals(h.name, "Cookie") || boost::algorithm::iequals(h.name, "Authorization")) {
      login.headers.push_back(h);
    }
  }
  return login;
}

void websocket_route::handle_request_ws(const std::string& message, const request& login, frames_ready done) {
  std::map<std::string, std::string> pairs = message_pairs(message);
  const std::int64_t now = monotonic_ns();
  const std::string token = pairs["vqSessionId"];
  norvex::BinaryResponse_t blocks(new std::vector<std::vector<std::uint8_t>>());
  // A socket opened before a logout (or before its login's end) steers
  // nothing after it.
  const Role access = gate_i.of(login, now);
  if (access == Role::none) {
    error_chunk(blocks, 401, "The login has ended: log in again.");
    done(std::string(), std::move(blocks));
    return;
  }
  if (RoleRules::watches(access) && message.size() > head_checks::max_view_poll_body) {
    error_chunk(blocks, 413, "A view-only page sends no message this large.");
    done(std::string(), std::move(blocks));
    return;
  }
  const entry_ptr entry = registry_i.find_session(token);
  if (!entry) {
    error_chunk(blocks, 400, "Illegal session ID '" + token + "' or session not running on current server.");
    done(std::string(), std::move(blocks));
    return;
  }
  const Role as = session_access::acting_of(*entry, access);
  // Before the quiet session's shortcut, which would answer it.
  if (as == Role::none) {
    error_chunk(blocks, 403, session_access::guest_refused(*entry));
    done(std::string(), std::move(blocks));
    return;
  }
  entry->last_access = now;
  entry->called_in = true;
  const std::string& data = pairs["data"];
  if (registry_i.answers_nothing_new(*entry, data, now)) {
    done(norvex::emptyPollReply(), std::move(blocks));
    registry_i.sweep_sessions(now);
    return;
  }
  // Made by the work, handed on by the answer, one after the other on the
  // strand; shared because a job is copyable.
  auto out = std::make_shared<std::stringstream>();
  auto answer = std::make_shared<norvex::BinaryResponse_t>(std::move(blocks));
  registry_i.post_job(
      entry, true, [this, entry, as, data, now, out, answer] { poll(*entry, as, data, now, *out, *answer); },
      [out, answer, done = std::move(done)] { done(out->str(), std::move(*answer)); });
  registry_i.sweep_sessions(now);
}

void websocket_route::poll(session_entry& entry, Role as, const std::string& data, std::int64_t now,
                           std::stringstream& out, norvex::BinaryResponse_t& blocks) {
  try {
    if (!entry.session) {
      error_chunk(blocks, 400, "Illegal session ID '" + entry.token + "' or session not running on current server.");
      return;
    }
    entry.session->updateStatistics(now);
    registry_i.check_session_thread_converting(entry, " ");
    poll_route::poll(entry, as, out, blocks, data);
  } catch (const norvex::VQHTTPSessionClosedException& e) {
    VQLOG(status) << "Session " << entry.number << ": " << e.what();
    entry.session->stop();
    registry_i.addSessionMessage(entry.number, 2, e.what());
  } catch (const norvex::VQHTTPSessionException& e) {
    VQLOG(error) << e.getInfo();
    entry.session->stop();
    error_chunk(blocks, 500, "HTTP Server (session id " + entry.number + "): " + e.what());
    registry_i.addSessionMessage(entry.number, 0, e.what());
  } catch (const std::bad_alloc&) {
    VQLOG(error) << "Memory allocation error in session (" << entry.number << ")";
    entry.session->stop();
    registry_i.addSessionMessage(entry.number, 0, detail::kMemoryText);
  } catch (...) {
    VQLOG(error) << "WebSocket message failed: " << boost::current_exception_diagnostic_information();
    error_chunk(blocks, 500, "HTTP Server: the message could not be handled.");
  }
}

// The session a socket may serve: a running one its own login made; the
// socket's caps in all are the connection manager's.
bool websocket_route::fits(const std::string& message, const request& login, std::string& bound) {
  if (!gate_i.required()) return true;
  const std::int64_t now = monotonic_ns();
  const Role access = gate_i.of(login, now);
  if (access == Role::none) return false;
  if (RoleRules::watches(access) && message.size() > head_checks::max_view_poll_body) {
    VQLOG(warning) << "WS: a view-only message of " << message.size() << " bytes; the socket closes.";
    return false;
  }
  const std::string token = message_pairs(message)["vqSessionId"];
  if (!bound.empty()) return token == bound;
  const entry_ptr entry = registry_i.find_session(token);
  if (!entry || !registry_i.session_running(*entry) || session_access::acting_of(*entry, access) == Role::none ||
      entry->login != gate_i.login_id(login, now)) {
    VQLOG(warning) << "WS: the first message names no running session of the socket's login; the socket closes.";
    return false;
  }
  bound = token;
  return true;
}

bool websocket_route::alive(const request& login, const std::string& bound) {
  const std::int64_t now = monotonic_ns();
  const entry_ptr entry = registry_i.find_session(bound);
  return entry && registry_i.session_running(*entry) && gate_i.of(login, now) != Role::none &&
         entry->login == gate_i.login_id(login, now);
}

}  // namespace server
}  // namespace http
