#pragma once
// The page's commands: the command list of a poll and single command URIs,
// each dispatched on its action; a device node's set, whose answer the field
// that typed it waits for; and why a field's entry was refused, told beside
// that field with the next reply; and the operator's command batch. The page
// root holds one and runs every command through it.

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

  // Before the fields' values: the page returns a refused field to the
  // value it showed, and a value after that is the device's.
  void writeRefusals(ResponseBuilder& builder);
  // After the fields' values: the fields whose set has its answer now, so
  // that the page compares with what was typed only the value its own set
  // left on the device, never a change made elsewhere.
  void writeAnswers(ResponseBuilder& builder);

private:
  void run(const CmdParser& command, const std::string& text, CommandSource source);
  void runSet(const CmdParser& command, CommandSource source);
  bool refusedFromBrowser(const std::string& path, CommandSource source) const;
  // A device node's set; a value that is no number, or that the data server
  // refuses, is refused for the page's field `field`.
  void setDevicePath(const std::string& path, const std::string& format, const std::string& value,
                     const std::string& field);
  // The answer to a set of a session path (/local/, /module/) from the
  // field `field`: `before` is the connection's last tag before the set.
  struct SessionAnswer;
  void awaitSessionAnswer(const std::string& field, const std::string& path, std::uint32_t before);
  void forgetSessionAnswer(const std::string& field);
  void forgetDeviceAnswer(const std::string& field);
  // Writes the answer once it is in; false when the entry is done with.
  bool answerSession(ResponseBuilder& builder, ResponseChunk*& out, const std::string& field, SessionAnswer& answer);
  // The page's field `field` (an element id; none when empty) is told why
  // its entry was refused with the next reply.
  void refuseEntry(const std::string& field, const std::string& why);

  HTMLObjectRoot& root_i;
  SessionContext& context_i;
  MessageArea& messages_i;
  // The last command the client connection's API command log wrote.
  std::shared_ptr<LocalParameterString> footerMessage_i;
  std::shared_ptr<LocalParameterInt> batch_i;
  // The fields whose entries were refused since the last reply, and why.
  std::vector<std::pair<std::string, std::string>> entryRefusals_i;
  // The fields whose device set waits for its answer: the tag of the get
  // sent after the set, and when it went.
  struct AwaitedAnswer {
    std::uint32_t tag = 0;
    std::chrono::steady_clock::time_point sent;
    std::string path;
    // The device's reply, kept for a few updates: the change handlers it
    // sets off may bound the node again, one handler a pass.
    int passes = 0;
    std::string value;
    // Whether the session set the node again since the get went out.
    bool boundAgain = false;
  };
  std::map<std::string, AwaitedAnswer> awaitedAnswers_i;
  // The fields whose set of a session path waits for its answer. A local
  // path's change handlers set device nodes: the answer is the path's value
  // once gets of the entry's own (`tags`) are answered, none when another
  // value of those nodes came after them. A module's answers are the values
  // it leaves until another set of the module.
  struct SessionAnswer {
    std::string path;
    std::uint32_t since = 0;
    std::chrono::steady_clock::time_point sent;
    bool module = false;
    bool told = false;
    std::string value;
    bool gathered = false;
    bool overtaken = false;
    std::vector<std::uint32_t> tags;
  };
  std::map<std::string, SessionAnswer> sessionAnswers_i;
  // The fields that set a session path with the poll being answered: a
  // change handler's refusal is told beside the field.
  std::map<std::string, std::string> fieldsOfSets_i;
};

}  // namespace detail
}  // namespace norvex
