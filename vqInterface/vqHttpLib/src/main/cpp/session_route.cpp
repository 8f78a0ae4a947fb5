#include "session_route.hpp"

#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "handler_support.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <new>

namespace http {
namespace server {

using detail::kMemoryText;
using detail::standard_headers;
using detail::starts_with;

bool session_route::uses_session(const std::string& path, const std::string& extension) {
  return starts_with(path, "/message") || starts_with(path, "/pollAJAX") || starts_with(path, "/upload") ||
         starts_with(path, "/download") || starts_with(path, "/netlink") || starts_with(path, "/log") ||
         (!starts_with(path, "/help") && extension.empty());
}

session_route::entry_ptr session_route::lookup_session(const request& req, reply& rep, Role access, std::int64_t now,
                                                       bool use) {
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
    return entry_ptr();
  }
  entry_ptr entry = registry_i.find_session(token);
  if (!entry) {
    error_reply(rep, reply::bad_request,
                "Illegal session ID '" + token + "' or session not running on current server.");
    return entry;
  }
  // A guest's request (refused) keeps no other login's session from its
  // time-out.
  if (use && session_access::acting_of(*entry, access) != Role::none) {
    entry->last_access = now;
    entry->called_in = true;
  }
  return entry;
}

// Path: the decoded target. Whatever uses a session goes to its strand.
void session_route::route(const request& req, reply& rep, const std::string& path, Role access, std::int64_t now,
                          reply_ready done) {
  if (starts_with(path, "/upload") && !boost::algorithm::iequals(req.method, "POST")) {
    rep = reply::stock_reply(reply::bad_request);
    done(false);
    return;
  }
  // Status messages and uploads do not keep a session from its time-out.
  const bool use = !starts_with(path, "/message") && !starts_with(path, "/upload");
  const entry_ptr entry = lookup_session(req, rep, access, now, use);
  if (!entry) {
    if (starts_with(path, "/upload")) VQLOG(error) << "Failed to get sessionId for upload";
    done(false);
    return;
  }
  const Role as = session_access::acting_of(*entry, access);
  // A guest may download, nothing else (the net link a full page hands out
  // names its session): decided before the status record's messages and the
  // quiet session's shortcut. The command log is that page's own record of
  // what it did, not the guest's to read.
  if (as == Role::none && !starts_with(path, "/download") && !starts_with(path, "/netlink")) {
    error_reply(rep, reply::forbidden, session_access::guest_refused(*entry));
    done(false);
    return;
  }
  if (starts_with(path, "/message")) {
    // It reads and writes the status records only: it does not queue behind
    // the session's own calls.
    commands_i.route_message(rep, path, entry);
    done(false);
    return;
  }
  const bool poll = starts_with(path, "/pollAJAX");
  if (poll && polls_i.answered_quiet(req, rep, *entry, now)) {
    done(false);
    return;
  }
  registry_i.post_job(
      entry, poll, [this, &req, &rep, path, now, entry, as] { run(req, rep, path, now, *entry, as); },
      [done = std::move(done)] { done(false); });
}

bool session_route::run(const request& req, reply& rep, const std::string& path, std::int64_t now, session_entry& entry,
                        Role as) {
  const std::string& number = entry.number;
  try {
    if (!entry.session) {
      error_reply(rep, reply::bad_request,
                  "Illegal session ID '" + entry.token + "' or session not running on current server.");
      return false;
    }
    if (starts_with(path, "/pollAJAX")) return polls_i.route(req, rep, now, entry, as);
    if (starts_with(path, "/upload")) return files_i.route_upload(req, rep, entry, as);
    if (starts_with(path, "/download") || starts_with(path, "/netlink")) {
      return files_i.route_download(rep, path, entry, as != Role::none);
    }
    if (starts_with(path, "/log")) return files_i.route_log(rep, entry);
    return commands_i.route(rep, path, entry, as);
  } catch (const norvex::VQHTTPSessionClosedException& e) {
    // The page ended its session: an orderly end, not a failure.
    VQLOG(status) << "Session " << number << ": " << e.what();
    entry.session->stop();
    rep.status = reply::ok;
    rep.content.clear();
    standard_headers(rep, "", "no-cache, no-store");
    registry_i.addSessionMessage(number, 2, e.what());
  } catch (const norvex::VQHTTPSessionException& e) {
    VQLOG(error) << e.getInfo();
    entry.session->stop();
    error_reply(rep, reply::internal_server_error, "HTTP Server (session id " + number + "): " + e.what());
    registry_i.addSessionMessage(number, 0, e.what());
  } catch (const std::bad_alloc& e) {
    VQLOG(error) << "Memory allocation error in session (" << number << ")";
    entry.session->stop();
    error_reply(rep, reply::internal_server_error, "HTTP Server (session id " + number + "): " + kMemoryText);
    registry_i.addSessionMessage(number, 0, e.what());
  } catch (...) {
    // Whatever a session's thread left behind must not end the server: this
    // request fails, the others go on.
    VQLOG(error) << "Request failed: " << boost::current_exception_diagnostic_information();
    rep = reply::stock_reply(reply::internal_server_error);
  }
  return true;
}

}  // namespace server
}  // namespace http
