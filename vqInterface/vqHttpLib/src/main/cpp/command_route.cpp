/*
 * Turns a page's commands into calls on its session and fills the reply. A plot's command runs at
 * once on the session's strand, after a check of the role; a status message goes to the registry
 * first, and only text it hands back is posted to the strand as a job.
 */
#include "command_route.hpp"

#include "CmdParser.hpp"
#include "LogText.hpp"
#include "VQLogger.hpp"
#include "handler_support.hpp"

namespace http {
namespace server {

using detail::standard_headers;

// False only when the role is refused: a command that fails still gives true, with not_found and
// its error text as the reply.
bool command_route::route(reply& rep, const std::string& path, session_entry& entry, Role as) {
  // Refused before it reaches the session, which asks again: a view's
  // unload of a closing page passes.
  if (!RoleRules::allowsItem(as, path)) {
    session_access::refuse(entry, RoleRules::refusal(as), rep);
    return false;
  }
  const std::string error = detail::command_error([&] {
    registry_i.check_session_thread(entry);
    entry.session->linkSVG(path, as);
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

void command_route::route_message(reply& rep, const std::string& path, const entry_ptr& entry) {
  if (!registry_i.session_running(*entry)) {
    error_reply(rep, reply::bad_request,
                "Illegal session ID '" + entry->token + "' or session not running on current server.");
    return;
  }
  std::string previous_text;
  try {
    // Fills previous_text; left empty, there is nothing to show and no job is posted.
    registry_i.status_command(entry->number, entry->role, path, previous_text);
  } catch (const std::exception& e) {
    error_reply(rep, reply::bad_request, e.what());
    return;
  }
  if (!previous_text.empty()) {
    // The page's next poll queues behind it and shows it.
    registry_i.post_job(
        entry, true,
        [entry, previous_text] {
          // The job runs later, when the session may have ended.
          if (!entry->session) return;
          try {
            entry->session->linkSVG("/?action=set&path=/local/seshdialog/previoussessionmessage&format=string&data=" +
                                    norvex::CmdParser::encodeValue(previous_text));
          } catch (const std::exception&) {
            // Only logged: the job does not touch the reply, which is filled without waiting for
            // it.
            VQLOG(error) << "Unable to set message to the path /local/seshdialog/message";
          }
        },
        nullptr);
  }
  rep.status = reply::ok;
  rep.content.clear();
  standard_headers(rep, "xml", "no-cache, no-store");
}

}  // namespace server
}  // namespace http
