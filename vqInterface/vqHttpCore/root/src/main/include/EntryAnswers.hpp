#pragma once
// What the page's fields are told of their entries: why an entry was
// refused, and the answer a set waits for (a device node's, or a session
// path's whose change handlers set device nodes, or a module's). The page's
// commands (RootCommands) hold one; the reply writes what is due.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class ResponseBuilder;
class ResponseChunk;
class SessionContext;

namespace detail {

class EntryAnswers {
public:
  explicit EntryAnswers(SessionContext& context);

  // Before the fields' values: the page returns a refused field to the
  // value it showed, and a value after that is the device's.
  void writeRefusals(ResponseBuilder& builder);
  // After the fields' values: the fields whose set has its answer now, so
  // that the page compares with what was typed only the value its own set
  // left on the device, never a change made elsewhere.
  void writeAnswers(ResponseBuilder& builder);
  // The field `field` set a device node's `path`; `tag` is the watched get
  // sent after the set (0: none).
  void awaitDeviceAnswer(const std::string& field, const std::string& path, std::uint32_t tag);
  // The answer to a set of a session path (/local/, /module/) from the
  // field `field`: `before` is the connection's last tag before the set.
  void awaitSessionAnswer(const std::string& field, const std::string& path, std::uint32_t before);
  // The page's field `field` (an element id; none when empty) is told why
  // its entry was refused with the next reply.
  void refuseEntry(const std::string& field, const std::string& why);

private:
  struct SessionAnswer;
  void forgetSessionAnswer(const std::string& field);
  void forgetDeviceAnswer(const std::string& field);
  // Writes the answer once it is in; false when the entry is done with.
  bool answerSession(ResponseBuilder& builder, ResponseChunk*& out, const std::string& field, SessionAnswer& answer);
  // Whether the change handlers of a local entry's set still run: device
  // sets they made since the last look (now watched with the entry's own
  // gets) or local values they changed for the next update.
  bool handlersRunOn(SessionAnswer& answer);

  SessionContext& context_i;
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
  // path's change handlers set other local values and device nodes, whose
  // handlers run in later updates: the answer is the path's value once
  // they have run out and gets of the entry's own (`tags`) for the nodes
  // they set are answered, none when another value of those nodes came
  // after them. A module's answers are the values it leaves until another
  // set of the module.
  struct SessionAnswer {
    std::string path;
    std::uint32_t since = 0;
    std::chrono::steady_clock::time_point sent;
    bool module = false;
    bool told = false;
    std::string value;
    // The updates waited for local changes the handlers left.
    int passes = 0;
    bool overtaken = false;
    std::vector<std::uint32_t> tags;
  };
  std::map<std::string, SessionAnswer> sessionAnswers_i;
};

}  // namespace detail
}  // namespace norvex
