#pragma once
// How a request acts in the session it names, as RoleRules decides it, and
// what it is told when its role refuses it.

#include "access_gate.hpp"
#include "session_registry.hpp"

#include <string>

namespace http {
namespace server {

class session_access {
public:
  using session_entry = session_registry::session_entry;

  // The role a request acts with in its session (RoleRules::inSession;
  // `none`: a guest); decided on the server thread, as the request comes.
  static Role acting_of(const session_entry& entry, Role access) { return RoleRules::inSession(entry.role, access); }
  // Logs a guest's refusal; the text its reply carries.
  static std::string guest_refused(const session_entry& entry);
  // Why a request is refused (the rule's words for what its role may not
  // do), said in the page's dialog and in the 403 reply.
  static void refuse(session_entry& entry, const std::string& why, reply& rep);
  // The text of the page's message dialog; on the session's strand.
  static void set_dialog_text(session_entry& entry, const std::string& text);
};

}  // namespace server
}  // namespace http
