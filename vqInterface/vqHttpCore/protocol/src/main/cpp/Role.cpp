#include "Role.hpp"

#include "CmdParser.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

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

}  // namespace

bool RoleRules::allows(Role role, const CmdParser& command) {
  switch (role) {
    case Role::full: return true;
    case Role::view: return viewAllows(command);
    case Role::none: break;
  }
  return false;
}

bool RoleRules::allowsItem(Role role, const std::string& item) {
  // A full page's item goes on as it came: the session parses it, and says
  // why when it is none.
  if (role == Role::full) return true;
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
  if (role == Role::full) return commands;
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

bool RoleRules::readOnly(Role role) { return role != Role::full; }

const char* RoleRules::refusal(Role role) { return role == Role::full ? "" : "View-only access: changes are refused."; }

const char* RoleRules::name(Role role) {
  switch (role) {
    case Role::full: return "full";
    case Role::view: return "view-only";
    case Role::none: break;
  }
  return "no";
}

bool RoleRules::watches(Role role) { return role == Role::view; }

std::size_t RoleRules::watchersShare(std::size_t whole) { return whole - (whole + 3) / 4; }

Role RoleRules::inSession(Role session, Role login) {
  // A login below its session's is no user of that page's.
  return login < session ? Role::none : session;
}

}  // namespace norvex
