#pragma once
// The page's commands: the command list of a poll and single command URIs,
// each dispatched on its action; a device node's set, whose answer the field
// that typed it waits for; and why a field's entry was refused, told beside
// that field with the next reply (both kept by EntryAnswers); and the
// operator's command batch. The page root holds one and runs every command
// through it.

#include "EntryAnswers.hpp"
#include "Role.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class CmdParser;
class HTMLObjectRoot;
class LocalParameterInt;
class LocalParameterString;
class ResponseBuilder;
class ResponseChunk;
class SessionContext;

// Who sent a command: a page, with the role its request acts with, whose
// command runs as RoleRules allows it; or the web server's own set-up,
// which may set what a page must not (the session number).
struct CommandSource {
  Role role = Role::full;
  bool setUp = false;
  static CommandSource page(Role role) { return CommandSource{role, false}; }
  static const CommandSource server;
};

namespace detail {

class MessageArea;

class RootCommands {
public:
  RootCommands(HTMLObjectRoot& root, SessionContext& context, MessageArea& messages);
  // "/local/footermessage" and "/local/batch", bound by `root`; and a page
  // object's failed change handler said beside the field whose set it ran,
  // else in the message area.
  void bind(HTMLObjectRoot& root);

  // The commands of one poll (";"-separated URIs); an empty list runs one
  // delayed command instead. A page's commands only.
  void processCommands(const std::string& commands, CommandSource source);
  // One command URI ("/?action=set&path=..."). An item that is not exactly
  // one command is refused (VQAPIException), as is one its sender's role
  // may not send.
  void link(const std::string& command, CommandSource source);
  // Runs one command of the page: a failure other than a session's (device
  // lost, memory, unload) is shown (unless `shown` is false: the caller
  // tells it elsewhere) and returned, and goes no further.
  std::string runGuarded(const std::function<void()>& command, const std::string& action, bool shown);
  // Replays the operator's command batch; refused unless one is configured.
  void onChangeBatch(const std::string& path);

  // EntryAnswers' writeRefusals and writeAnswers.
  void writeRefusals(ResponseBuilder& builder);
  void writeAnswers(ResponseBuilder& builder);

private:
  void run(const CmdParser& command, const std::string& text, CommandSource source);
  void runSet(const CmdParser& command, CommandSource source);
  bool refusedFromBrowser(const std::string& path, CommandSource source) const;
  // A device node's set; a value that is no number, or that the data server
  // refuses, is refused for the page's field `field`.
  void setDevicePath(const std::string& path, const std::string& format, const std::string& value,
                     const std::string& field);

  HTMLObjectRoot& root_i;
  SessionContext& context_i;
  MessageArea& messages_i;
  // The last command the client connection's API command log wrote.
  std::shared_ptr<LocalParameterString> footerMessage_i;
  std::shared_ptr<LocalParameterInt> batch_i;
  EntryAnswers answers_i;
  // The fields that set a session path with the poll being answered: a
  // change handler's refusal is told beside the field.
  std::map<std::string, std::string> fieldsOfSets_i;
};

}  // namespace detail
}  // namespace norvex
