#include "session_access.hpp"

#include "CmdParser.hpp"
#include "VQLogger.hpp"
#include "handler_support.hpp"

namespace http {
namespace server {

std::string session_access::guest_refused(const session_entry& entry) {
  // Said in the log only: the dialog is the full page's own, and the request
  // is none of its user's.
  VQLOG(warning) << "Refused a view-only request naming session " << entry.number << ", which belongs to a full login.";
  return RoleRules::rights(Role::none).guestRefusal();
}

void session_access::refuse(session_entry& entry, const std::string& why, reply& rep) {
  set_dialog_text(entry, why);
  error_reply(rep, reply::forbidden, why);
}

void session_access::set_dialog_text(session_entry& entry, const std::string& text) {
  entry.session->linkSVG("/?action=set&path=/local/msgdialog/text&format=string&data=" +
                         norvex::CmdParser::encodeValue(text));
}

}  // namespace server
}  // namespace http
