// The routes of a session: the new page, and whatever names a session
// (status messages, polls, uploads, downloads, the log, commands), which
// runs on the session's strand with the mapping of session errors.

#include "request_handler.hpp"

#include "CmdParser.hpp"
#include "LogText.hpp"
#include "PollReply.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "handler_support.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <new>
#include <sstream>

namespace http {
namespace server {

using detail::kMemoryText;
using detail::standard_headers;
using detail::starts_with;

request_handler::entry_ptr request_handler::lookup_session(const request& req, reply& rep, std::int64_t now, bool use) {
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
  if (use && acting_of(*entry, access_i) != acting::guest) entry->last_access = now;
  return entry;
}

// The server thread takes the place in the registry; the session is built
// on its strand, where a data server that does not answer keeps only this
// page waiting.
void request_handler::route_new_session(const request& req, reply& rep, std::int64_t now, reply_ready done) {
  log_request_headers(req);
  const entry_ptr entry = registry_i.admit(rep, peer_address_i, access_i == access_gate::level::view, now);
  if (!entry) {
    done(false);
    return;
  }
  entry->login = gate_i.login_id(req, now);
  registry_i.post_job(
      entry, false,
      [this, entry, &rep, address = local_address_i, port = local_port_i] {
        registry_i.create_session(entry, rep, address, port);
      },
      [done = std::move(done)] { done(false); });
}

// Path: the decoded target; prepared: with "index.html" after a final '/'.
// Files and the help are served here; whatever uses a session goes to its
// strand.
void request_handler::session_routes(const request& req, reply& rep, const std::string& path,
                                     const std::string& prepared, const std::string& extension, std::int64_t now,
                                     reply_ready done) {
  const bool uses_session = starts_with(path, "/message") || starts_with(path, "/pollAJAX") ||
                            starts_with(path, "/upload") || starts_with(path, "/download") ||
                            starts_with(path, "/netlink") || starts_with(path, "/log") ||
                            (!starts_with(path, "/help") && extension.empty());
  if (!uses_session) {
    if (starts_with(path, "/help")) {
      resources_i.route_help(rep, path);
    } else {
      resources_i.route_file(rep, prepared, extension);
    }
    done(false);
    return;
  }
  if (starts_with(path, "/upload") && !boost::algorithm::iequals(req.method, "POST")) {
    rep = reply::stock_reply(reply::bad_request);
    done(false);
    return;
  }
  // Status messages and uploads do not keep a session from its time-out.
  const bool use = !starts_with(path, "/message") && !starts_with(path, "/upload");
  const entry_ptr entry = lookup_session(req, rep, now, use);
  if (!entry) {
    if (starts_with(path, "/upload")) VQLOG(error) << "Failed to get sessionId for upload";
    done(false);
    return;
  }
  const acting as = acting_of(*entry, access_i);
  // A guest may download, nothing else (the net link a full page hands out
  // names its session): decided before the status record's messages and the
  // quiet session's shortcut. The command log is that page's own record of
  // what it did, not the guest's to read.
  if (as == acting::guest && !starts_with(path, "/download") && !starts_with(path, "/netlink")) {
    error_reply(rep, reply::forbidden, guest_refused(*entry));
    done(false);
    return;
  }
  if (starts_with(path, "/message")) {
    // It reads and writes the status records only: it does not queue behind
    // the session's own calls.
    route_message(rep, path, entry);
    done(false);
    return;
  }
  const bool poll = starts_with(path, "/pollAJAX");
  if (poll && registry_i.answers_nothing_new(*entry, req.content, now)) {
    rep.status = reply::ok;
    rep.content = norvex::emptyPollReply();
    standard_headers(rep, "xml", "no-cache, no-store");
    done(false);
    return;
  }
  registry_i.post_job(
      entry, poll, [this, &req, &rep, path, now, entry, as] { run_session_route(req, rep, path, now, *entry, as); },
      [done = std::move(done)] { done(false); });
}

bool request_handler::run_session_route(const request& req, reply& rep, const std::string& path, std::int64_t now,
                                        session_entry& entry, acting as) {
  const std::string& number = entry.number;
  try {
    if (!entry.session) {
      error_reply(rep, reply::bad_request,
                  "Illegal session ID '" + entry.token + "' or session not running on current server.");
      return false;
    }
    if (starts_with(path, "/pollAJAX")) return route_poll(req, rep, now, entry, as);
    if (starts_with(path, "/upload")) return route_upload(req, rep, entry, as);
    if (starts_with(path, "/download") || starts_with(path, "/netlink")) {
      return route_download(rep, path, entry, as != acting::guest);
    }
    if (starts_with(path, "/log")) return route_log(rep, entry);
    return route_command(rep, path, entry, as);
  } catch (const norvex::VQHTTPSessionClosedException& e) {
    // The page ended its session: an orderly end, not a failure.
    VQLOG(status) << "Session " << number << ": " << e.what();
    entry.session->stop();
    rep.status = reply::ok;
    rep.content.clear();
    standard_headers(rep, "", "no-cache, no-store");
    addSessionMessage(number, 2, e.what());
  } catch (const norvex::VQHTTPSessionException& e) {
    VQLOG(error) << e.getInfo();
    entry.session->stop();
    error_reply(rep, reply::internal_server_error, "HTTP Server (session id " + number + "): " + e.what());
    addSessionMessage(number, 0, e.what());
  } catch (const std::bad_alloc& e) {
    VQLOG(error) << "Memory allocation error in session (" << number << ")";
    entry.session->stop();
    error_reply(rep, reply::internal_server_error, "HTTP Server (session id " + number + "): " + kMemoryText);
    addSessionMessage(number, 0, e.what());
  } catch (...) {
    // Whatever a session's thread left behind must not end the server: this
    // request fails, the others go on.
    VQLOG(error) << "Request failed: " << boost::current_exception_diagnostic_information();
    rep = reply::stock_reply(reply::internal_server_error);
  }
  return true;
}

void request_handler::route_message(reply& rep, const std::string& path, const entry_ptr& entry) {
  if (!registry_i.session_running(*entry)) {
    error_reply(rep, reply::bad_request,
                "Illegal session ID '" + entry->token + "' or session not running on current server.");
    return;
  }
  std::string previous_text;
  try {
    registry_i.status_command(entry->number, entry->view_only, path, previous_text);
  } catch (const std::exception& e) {
    error_reply(rep, reply::bad_request, e.what());
    return;
  }
  if (!previous_text.empty()) {
    // The page's next poll queues behind it and shows it.
    registry_i.post_job(
        entry, true,
        [entry, previous_text] {
          if (!entry->session) return;
          try {
            entry->session->linkSVG("/?action=set&path=/local/seshdialog/previoussessionmessage&format=string&data=" +
                                    norvex::CmdParser::encodeValue(previous_text));
          } catch (const std::exception&) {
            VQLOG(error) << "Unable to set message to the path /local/seshdialog/message";
          }
        },
        nullptr);
  }
  rep.status = reply::ok;
  rep.content.clear();
  standard_headers(rep, "xml", "no-cache, no-store");
}

bool request_handler::route_poll(const request& req, reply& rep, std::int64_t now, session_entry& entry, acting as) {
  entry.session->updateStatistics(now);
  registry_i.check_session_thread_converting(entry, "");
  std::stringstream out;
  norvex::BinaryResponse_t none;
  poll_session(entry, as, out, none, req.content);
  rep.status = reply::ok;
  rep.content = out.str();
  standard_headers(rep, "xml", "no-cache, no-store");
  return true;
}

void request_handler::poll_session(session_entry& entry, acting as, std::stringstream& out,
                                   norvex::BinaryResponse_t& blocks, const std::string& commands) {
  if (as == acting::full) {
    entry.session->pollAJAX(out, blocks, commands);
    return;
  }
  bool refused = false;
  const std::string kept = access_gate::view_commands(commands, refused);
  if (refused) set_dialog_text(entry, access_gate::view_refusal());
  entry.session->viewOnlyPoll(out, blocks, kept);
}

const char* request_handler::guest_refused(const session_entry& entry) {
  // Said in the log only: the dialog is the full page's own, and the request
  // is none of its user's.
  VQLOG(warning) << "Refused a view-only request naming session " << entry.number << ", which belongs to a full login.";
  return "View-only access: this session belongs to a full login.";
}

bool request_handler::route_command(reply& rep, const std::string& path, session_entry& entry, acting as) {
  // Only a view's command passes, such as the unload a closing page sends.
  if (as == acting::view && !access_gate::view_command(path)) {
    set_dialog_text(entry, access_gate::view_refusal());
    error_reply(rep, reply::forbidden, access_gate::view_refusal());
    return false;
  }
  const std::string error = detail::command_error([&] {
    registry_i.check_session_thread(entry);
    if (as == acting::view) {
      entry.session->viewOnlyCommand(path);
    } else {
      entry.session->linkSVG(path);
    }
  });
  if (error.empty()) {
    rep.status = reply::ok;
    rep.content.clear();
  } else {
    VQLOG(error) << "HTTP Server: " << norvex::escapeForLog(error);
    rep.status = reply::not_found;
    rep.content = error;
  }
  standard_headers(rep, "", "max-age=2000, must-revalidate");
  return true;
}

}  // namespace server
}  // namespace http
