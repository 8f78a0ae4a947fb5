#include "Role.hpp"

#include "CmdParser.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <exception>
#include <set>
#include <vector>

namespace norvex {

namespace {

bool viewAllows(const CmdParser& command) {
  static const std::set<std::string> views = {"register",    "reload",      "resize",  "pan",  "select",
                                              "mousewheelh", "mousewheelv", "gesture", "hide", "unload"};
  static const std::set<std::string> viewPaths = {"/local/seshdialog/selecteddevice",
                                                  "/local/seshdialog/selectedinterface",
                                                  "/local/seshdialog/selectedsetting", "/local/logentrytransfer"};
  const std::string& action = command.getAction();
  if (views.count(action) > 0) return true;
  if (action != "set" || command.getPaths().size() != 1 || command.getData().size() != 1) return false;
  const std::string& target = command.getPaths().front();
  // A session start that takes the UI settings only (a saved layout's, 1, or
  // the default layout, 2) leaves the device as it is.
  const std::string& code = command.getData().front();
  return viewPaths.count(target) > 0 || (target == "/local/sessiondialog/start" && (code == "1" || code == "2"));
}

// The rule's rows, by role: a guest sends nothing; a view-only login
// watches, and changes nothing of the device nor of any file; a full login
// may do everything.
const RoleRights kNone{"no", "View-only access", false, false, nullptr, false};
const RoleRights kView{"view-only", "View-only access", true, false, nullptr, false};
const RoleRights kFull{"full", "", true, true, nullptr, true};

// "<access>: <what>", or empty for a role that is refused nothing.
std::string said(const RoleRights& rights, bool refused, const char* what) {
  return refused ? std::string(rights.access) + ": " + what : std::string();
}

}  // namespace

bool RoleRights::maySet(const std::string& path) const { return everyNode || (settable != nullptr && settable(path)); }

bool RoleRights::allows(const CmdParser& command) const {
  if (everyNode) return true;
  if (!sends) return false;
  if (viewAllows(command)) return true;
  const std::vector<std::string>& paths = command.getPaths();
  return command.getAction() == "set" && !paths.empty() &&
         std::all_of(paths.begin(), paths.end(), [this](const std::string& path) { return maySet(path); });
}

std::string RoleRights::setRefusal() const { return said(*this, !everyNode, "changes are refused."); }

std::string RoleRights::fileRefusal() const { return said(*this, !writesFiles, "changes are refused."); }

std::string RoleRights::entryRefusal() const { return settable == nullptr ? setRefusal() : std::string(); }

std::string RoleRights::fileLeft(const std::string& what) const {
  return std::string("A ") + name + " session writes no file: " + what + " was left as it is.";
}

std::string RoleRights::startNote() const {
  return everyNode ? std::string()
                   : "[Info] " + said(*this, true,
                                      "you may start with the default settings or with a saved file's UI settings "
                                      "and watch the device as it runs; the device's settings, recordings and files "
                                      "stay as they are.\n");
}

std::string RoleRights::connectRefusal(const std::string& serial) const {
  return said(*this, true, "the device ") + serial +
         " is not connected to the data server, and only a full login connects a device.";
}

std::string RoleRights::guestRefusal() const { return said(*this, true, "this session belongs to a full login."); }

const RoleRights& RoleRules::rights(Role role) {
  switch (role) {
    case Role::full: return kFull;
    case Role::view: return kView;
    case Role::none: break;
  }
  return kNone;
}

bool RoleRules::allows(Role role, const CmdParser& command) { return rights(role).allows(command); }

bool RoleRules::allowsItem(Role role, const std::string& item) {
  // A full page's item goes on as it came: the session parses it, and says
  // why when it is none.
  if (rights(role).everyNode) return true;
  try {
    return allows(role, CmdParser::parseItem(item));
  } catch (const std::exception&) {
    // Not exactly one command: nothing a page may send.
    return false;
  }
}

std::string RoleRules::kept(Role role, const std::string& commands, bool& refused) {
  std::string filtered;
  return kept(role, commands, filtered, refused);
}

const std::string& RoleRules::kept(Role role, const std::string& commands, std::string& filtered, bool& refused) {
  refused = false;
  // A full page's poll goes on as it came, uncopied: its body may be a
  // megabyte, and every poll of every page passes here.
  if (rights(role).everyNode) return commands;
  filtered.clear();
  std::vector<std::string> items;
  boost::algorithm::split(items, commands, [](char c) { return c == ';'; });
  for (std::string& item : items) {
    boost::algorithm::trim(item);
    if (item.empty()) continue;
    if (!allowsItem(role, item)) {
      refused = true;
      continue;
    }
    if (!filtered.empty()) filtered += ";";
    filtered += item;
  }
  return filtered;
}

bool RoleRules::maySet(Role role, const std::string& path) { return rights(role).maySet(path); }

bool RoleRules::maySetAll(Role role) { return rights(role).everyNode; }

bool RoleRules::writesFiles(Role role) { return rights(role).writesFiles; }

std::string RoleRules::refusal(Role role) { return rights(role).setRefusal(); }

std::string RoleRules::fileRefusal(Role role) { return rights(role).fileRefusal(); }

const char* RoleRules::name(Role role) { return rights(role).name; }

bool RoleRules::watches(Role role) { return role == Role::view; }

std::size_t RoleRules::watchersShare(std::size_t whole) { return whole - (whole + 3) / 4; }

Role RoleRules::inSession(Role session, Role login) {
  // A login below its session's is no user of that page's.
  return login < session ? Role::none : session;
}

}  // namespace norvex
