#pragma once
// The one view-only rule every route of a session asks: how a request acts
// in the session it names, and what it is told when that refuses it.

#include "access_gate.hpp"
#include "session_registry.hpp"

#include <string>

namespace http {
namespace server {

// What a request may do in the session it names: all (`full`), what a
// view-only page may send (`view`), or nothing there (`guest`: a view-only
// request naming a full login's session, which must neither end that page's
// session nor move its views, dialog or modules, nor take the replies its
// page polls for, nor read its command log or its errors); a guest may
// still download the session's files.
enum class acting { full, view, guest };

class session_access {
public:
  using session_entry = session_registry::session_entry;

  // A request acts with the lower of its own access and its session's, and
  // as a guest in a session whose login is above its own; decided on the
  // server thread, as the request comes.
  static acting acting_of(const session_entry& entry, access_gate::level access) {
    if (access == access_gate::level::full) return entry.view_only ? acting::view : acting::full;
    return entry.view_only ? acting::view : acting::guest;
  }
  // Logs a guest's refusal; the text its reply carries.
  static const char* guest_refused(const session_entry& entry);
  // What a view may not do, said in the page's dialog and in the 403 reply.
  static void refuse_view(session_entry& entry, reply& rep);
  // The text of the page's message dialog; on the session's strand.
  static void set_dialog_text(session_entry& entry, const std::string& text);
};

}  // namespace server
}  // namespace http
