// The request handler's browser sessions: creation, lookup, the checks of
// their threads, the time-out sweep and the stop of all.

#include "request_handler.hpp"

#include "LogText.hpp"
#include "handler_support.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include <chrono>
#include <new>
#include <sstream>
#include <thread>

namespace http {
namespace server {

namespace {

// Header values that grant access or identify the user never reach the log.
std::string loggable_header_value(const header& h) {
  if (boost::algorithm::iequals(h.name, "Cookie") || boost::algorithm::iequals(h.name, "Authorization") ||
      boost::algorithm::iequals(h.name, "vqSessionId")) {
    return "<redacted>";
  }
  return norvex::escapeForLog(h.value);
}

}  // namespace

void log_request_headers(const request& req) {
  for (const header& h : req.headers) {
    VQLOG(status) << "HTTP Header: " << norvex::escapeForLog(h.name) << ": " << loggable_header_value(h);
  }
}

sesh_status::HTTPSessionStatusPtr request_handler::status_of(const std::string& number) const {
  boost::shared_lock<boost::shared_mutex> lock(session_lock_i);
  const auto found = status_i.find(number);
  return found == status_i.end() ? sesh_status::HTTPSessionStatusPtr() : found->second;
}

std::string request_handler::resolve_token(const std::string& token) const {
  const auto found = token_numbers_i.find(token);
  return found == token_numbers_i.end() ? std::string() : found->second;
}

void request_handler::addSessionMessage(const std::string& number, int level, const std::string& text) {
  const auto found = status_i.find(number);
  if (found != status_i.end()) found->second->addMessage(level, text);
}

request_handler::session_entry* request_handler::find_session(const std::string& token) {
  const auto found = sessions_i.find(token);
  return found == sessions_i.end() ? nullptr : &found->second;
}

request_handler::session_entry* request_handler::lookup_session(const request& req, reply& rep) {
  std::string token;
  if (const std::string* value = req.find_header("vqSessionId")) token = *value;
  if (token.empty()) {
    std::size_t found = req.uri.find("&vqSessionId=");
    if (found == std::string::npos) found = req.uri.find("?vqSessionId=");
    if (found != std::string::npos) {
      token = req.uri.substr(found + 13);
      const std::size_t amp = token.find('&');
      if (amp != std::string::npos) token.resize(amp);
    }
  }
  if (token.empty()) {
    error_reply(rep, reply::bad_request, "Missing session key vqHTTPSession.");
    return nullptr;
  }
  session_entry* entry = find_session(token);
  if (entry == nullptr) {
    error_reply(rep, reply::bad_request,
                "Illegal session ID '" + token + "' or session not running on current server.");
  }
  return entry;
}

void request_handler::check_session_thread(session_entry& entry) {
  norvex::exception::reportThreadException(*entry.carrier);
}

void request_handler::check_session_thread_converting(session_entry& entry, const char* separator) {
  try {
    check_session_thread(entry);
  } catch (const norvex::VQException& e) {
    const std::string text = "Exception in one of the session threads, will terminate the session.";
    VQLOG(error) << text << "\n" << e.getInfo();
    addSessionMessage(entry.number, 0, text + separator + e.getInfo());
    throw norvex::VQHTTPSessionException(e);
  } catch (const std::bad_alloc&) {
    VQLOG(error) << "Memory allocation error in session (" << entry.number << ")";
    throw norvex::VQHTTPSessionException(detail::kMemoryText);
  } catch (...) {
    const std::string text = "Unknown exception in one of the session threads, will terminate the process.";
    VQLOG(error) << text;
    addSessionMessage(entry.number, 0, text);
    throw;
  }
}

// A session that failed while it was being set up is of no use to anyone:
// its thread and its data-server connection end now, not at the time-out.
void request_handler::remove_failed_session(const std::string& token) {
  const auto found = sessions_i.find(token);
  if (found == sessions_i.end()) return;
  try {
    found->second.session->stop();
  } catch (const std::exception& e) {
    VQLOG(error) << "Stopping the failed session " << found->second.number << ": " << e.what();
  }
  retiring_i.push_back(std::move(found->second));
  sessions_i.erase(found);
}

bool request_handler::route_new_session(const request& req, reply& rep, std::int64_t now) {
  {
    boost::shared_lock<boost::shared_mutex> lock(session_lock_i);
    if (sessions_i.size() >= max_sessions_i) {
      VQLOG(warning) << "Refused a new session: " << sessions_i.size() << " sessions are open.";
      rep = reply::stock_reply(reply::service_unavailable);
      return false;
    }
    std::size_t held = 0;
    for (const auto& item : sessions_i) held += item.second.client == peer_address_i ? 1 : 0;
    if (held >= max_sessions_per_client) {
      VQLOG(warning) << "Refused a new session: the client " << norvex::escapeForLog(peer_address_i) << " holds "
                     << held << " sessions.";
      rep = reply::stock_reply(reply::service_unavailable);
      return false;
    }
  }
  const std::string number = std::to_string(session_counter_i);
  const std::string token = random_token();
  log_request_headers(req);
  ++session_counter_i;

  boost::unique_lock<boost::shared_mutex> lock(session_lock_i);
  try {
    status_i[number] = boost::make_shared<sesh_status::HTTPSessionStatus>(number);
    token_numbers_i[token] = number;
    if (!factory_i) throw norvex::VQHTTPSessionException("Browser sessions are not available in this build.");
    session_entry entry;
    entry.number = number;
    entry.client = peer_address_i;
    entry.view_only = access_i == access_gate::level::view;
    entry.carrier = std::make_unique<norvex::exception::ExceptionCarrier>();
    entry.session = factory_i(*entry.carrier, properties_i, number);
    norvex::HTTPSession& session = *entry.session;
    sessions_i.emplace(token, std::move(entry));
    session.setLastAccessTime(now);
    session.start();
    session.linkSVG("/?action=set&path=/local/sessionid&format=string&data=" + token);
    session.linkSVG("/?action=set&path=/local/webserver/ipaddress&format=string&data=" + local_address_i);
    session.linkSVG("/?action=set&path=/local/webserver/port&format=int&data=" + std::to_string(local_port_i));
    VQLOG(status) << "Creating new session with id '" << number << "', active sessions: " << sessions_i.size();
    check_session_thread(sessions_i.at(token));
    std::stringstream page;
    session.init(page);
    rep.status = reply::ok;
    rep.content = page.str();
    detail::standard_headers(rep, "xml", "no-cache, no-store");
    detail::add_page_headers(rep);
    return true;
  } catch (const norvex::VQException& e) {
    VQLOG(error) << e.getInfo();
    remove_failed_session(token);
    const std::string text = std::string("Starting of new session failed due to following exception: ") + e.what();
    error_reply(rep, reply::internal_server_error, text);
    addSessionMessage(number, 0, text);
  } catch (const std::exception& e) {
    remove_failed_session(token);
    const std::string text = std::string("Starting of new session failed due to following exception: ") + e.what();
    error_reply(rep, reply::internal_server_error, text);
    addSessionMessage(number, 0, text);
  }
  return false;
}

// Drops the failed sessions whose threads have ended; true when none is left.
bool request_handler::drop_retired() {
  for (auto it = retiring_i.begin(); it != retiring_i.end();) {
    if (it->session->stopped()) {
      it = retiring_i.erase(it);
    } else {
      it->session->stop();
      ++it;
    }
  }
  return retiring_i.empty();
}

void request_handler::sweep_sessions(std::int64_t request_time) {
  boost::unique_lock<boost::shared_mutex> lock(session_lock_i);
  drop_retired();
  for (auto it = sessions_i.begin(); it != sessions_i.end();) {
    session_entry& entry = it->second;
    if (entry.session->stopped()) {
      const std::string number = entry.number;
      // A thread that failed after the session's last poll: its failure
      // reaches the log and the session's status messages, not nowhere.
      std::exception_ptr failure;
      if (entry.carrier->error(failure)) {
        const std::string text = "Exception in one of the session threads, will terminate the session.";
        VQLOG(error) << text << "\n" << boost::diagnostic_information(failure);
        addSessionMessage(number, 0, text + "\n" + boost::diagnostic_information(failure));
      }
      try {
        entry.session->autoSaveSettings();
        VQLOG(status) << "Deleting HTTP session with id " << number;
        addSessionMessage(number, 2, "HTTP session disconected by the client");
        it = sessions_i.erase(it);
      } catch (const norvex::VQException& e) {
        const std::string text =
            "VQException during session deletion, presumably unhandled exception from one of the session threads\n" +
            e.getInfo();
        VQLOG(error) << text;
        addSessionMessage(number, 0, text);
        it = sessions_i.erase(it);
      } catch (...) {
        VQLOG(error) << "Unknown exception during session deletion";
        addSessionMessage(number, 0, "Unknown exception during session deletion");
        throw;
      }
      continue;
    }
    if (entry.session->lastAccessTime() + session_timeout_i * 1000 < request_time) {
      VQLOG(status) << "Stopping HTTP session with id " << entry.number;
      addSessionMessage(entry.number, 2, "HTTP session stopped due to timeout");
      entry.session->stop();
    }
    ++it;
  }
}

bool request_handler::terminate_all() {
  boost::unique_lock<boost::shared_mutex> lock(session_lock_i);
  VQLOG(status) << "Calling terminate on session";
  const std::string stars(46, '*');
  for (auto& item : sessions_i) {
    std::exception_ptr failure;
    if (item.second.carrier->error(failure)) {
      VQLOG(error) << stars;
      VQLOG(error) << "Error: " << boost::diagnostic_information(failure);
      VQLOG(error) << stars;
    }
  }
  bool all_ended = drop_retired();
  for (auto& item : sessions_i) {
    item.second.session->stop();
    if (!item.second.session->stopped()) all_ended = false;
  }
  if (!all_ended) return false;
  VQLOG(status) << "Request Handler: Terminated " << std::string(35, '*');
  sessions_i.clear();
  VQLOG(status) << "Request Handler: Session cleared " << std::string(35, '*');
  return true;
}

bool request_handler::terminate_all_bounded(double seconds, int step_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!terminate_all()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      boost::unique_lock<boost::shared_mutex> lock(session_lock_i);
      for (auto& item : sessions_i) {
        if (!item.second.session->stopped()) {
          VQLOG(error) << "Request Handler: session " << item.second.number << " did not end within " << seconds
                       << " s; left behind.";
        }
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    VQLOG(status) << "Request Handler: Waiting for child threads to terminate in vqHttp.";
  }
  return true;
}

}  // namespace server
}  // namespace http
