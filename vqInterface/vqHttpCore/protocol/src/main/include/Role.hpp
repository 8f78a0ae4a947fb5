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

// What one role may do, each right one question. The rule keeps a row of
// these for each role (Role.cpp), and every question of RoleRules is asked
// of its role's row: a new role is one row.
struct RoleRights {
  // How the login pages and the log name it: "full", "view-only".
  const char* name;
  // How its refusals begin ("View-only access"); empty for a role refused
  // nothing.
  const char* access;
  // Whether its page sends commands at all (views, the session dialog's
  // choices); a guest's sends none.
  bool sends;
  // Whether it may do everything: send any command, set every device node
  // and so change the device itself (load a file's device part, connect a
  // device or connect it again).
  bool everyNode;
  // Otherwise the device nodes it may set beyond none: those this takes, or
  // none when it is null.
  bool (*settable)(const std::string& path);
  // Whether a session of it writes, deletes or prunes files: uploads,
  // setting files, recordings.
  bool writesFiles;

  // Whether it may set the device node `path`.
  bool maySet(const std::string& path) const;
  // Whether it may run `command`, parsed as the session parses it: besides
  // the sets of nodes it may set, the views of plots and pages, its own log
  // line, the choices of the session dialog and a session start that takes
  // the user interface settings only.
  bool allows(const CmdParser& command) const;
  // What its user is told of a refused change, and of a refused upload or
  // file; empty where it is refused none.
  std::string setRefusal() const;
  std::string fileRefusal() const;
  // What its page says of every entry the user types, before the session
  // sees it: the set refusal for a role that may set no node; empty for one
  // that may set some, which the session refuses field by field.
  std::string entryRefusal() const;
  // The log's line of a file it would write (`what`, "Settings file ...")
  // left as it is.
  std::string fileLeft(const std::string& what) const;
  // What the session dialog tells it before its start when it may not
  // change the device (empty otherwise).
  std::string startNote() const;
  // Why it may not connect the device `serial` the data server has not.
  std::string connectRefusal(const std::string& serial) const;
  // Why its request naming a session of a higher login is refused.
  std::string guestRefusal() const;
};

class RoleRules {
public:
  // The row of `role`'s rights; each function below asks it.
  static const RoleRights& rights(Role role);

  // Whether `role` may run `command` (RoleRights::allows).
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
  // Whether a session of `role` may set the device node `path`; what it may
  // not set is refused before it reaches the data server, also when its
  // time runs out.
  static bool maySet(Role role, const std::string& path);
  // Whether it may set every node and so change the device itself: load a
  // file's device part, connect a device or connect it again.
  static bool maySetAll(Role role);
  // Whether a session of `role` writes, deletes or prunes files (uploads,
  // setting files, recordings); an upload of a role that does not is
  // refused.
  static bool writesFiles(Role role);
  // What a user of `role` is told when a command would change something;
  // empty for a role that is refused nothing.
  static std::string refusal(Role role);
  // What a user of `role` is told of a refused upload or file.
  static std::string fileRefusal(Role role);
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
