#pragma once
// A login's role, carried from the login to its session and its page, and
// what each role may do: the one rule every route and every command asks.

#include <cstddef>
#include <string>

namespace norvex {

class CmdParser;

// Ordered: a role may do all a lower one may, and a login that would take a
// higher one's place asks first. `none` is no login, and in a session a
// request's role is below (a guest there, see RoleRules::inSession).
enum class Role { none, view, full };

class RoleRules {
public:
  // Whether `role` may run `command`, parsed as the session parses it:
  // `view` the views of plots and pages, its own log line, the choices of
  // the session dialog and a session start that takes the user interface
  // settings only.
  static bool allows(Role role, const CmdParser& command);
  // The same of an item ("?<query>" or a command URI "/?<query>"): exactly
  // one command, unless `role` may send anything.
  static bool allowsItem(Role role, const std::string& item);
  // Of a poll's commands (";"-separated), those `role` may send; `refused`
  // tells whether any was left out.
  static std::string kept(Role role, const std::string& commands, bool& refused);
  // The same, where a poll runs them: `commands` itself when `role` may send
  // them all, else `filtered`, which then holds the kept ones.
  static const std::string& kept(Role role, const std::string& commands, std::string& filtered, bool& refused);
  // Sees everything and changes nothing: a session of this role sets no
  // device node, records nothing and writes, deletes or prunes no file, also
  // when its time runs out; an upload of it is refused.
  static bool readOnly(Role role);
  // What a user of `role` is told when a command would change something;
  // empty for a role that is refused nothing.
  static const char* refusal(Role role);
  // How the login pages and the log name it: "full", "view-only".
  static const char* name(Role role);
  // How a request of `login` acts in a session opened by `session`: with
  // the lower of the two, and as a guest (`none`) in a session above its
  // own, which it must neither end nor move (its views, dialog, modules),
  // nor take the replies its page polls for, nor read its command log or its
  // errors; a guest may still download the session's files.
  static Role inSession(Role session, Role login);

  // The bounds the server keeps by role (logins kept, connections,
  // sessions, a poll's body) ask these two, and nothing else of a role.
  // Whether logins of `role` take a table's smaller bounds (of one client,
  // of one message) and hold their places together in the watchers' share
  // of a bound in all: `view`.
  static bool watches(Role role);
  // Of `whole` places in all, how many the watching logins may hold
  // together: all but a quarter, rounded up, which stays for full logins, so
  // that the owner finds a place however many pages watch.
  static std::size_t watchersShare(std::size_t whole);
};

}  // namespace norvex
