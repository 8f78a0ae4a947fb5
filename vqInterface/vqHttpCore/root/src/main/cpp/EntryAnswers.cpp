// The answers and refusals the page's fields are told of their entries.
#include "EntryAnswers.hpp"

#include "DAQConnection.hpp"
#include "Escape.hpp"
#include "PageMessages.hpp"
#include "PathSubscription.hpp"
#include "ResponseChunk.hpp"
#include "SessionContext.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace norvex {
namespace detail {

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

EntryAnswers::EntryAnswers(SessionContext& context) : context_i(context) {}

void EntryAnswers::writeRefusals(ResponseBuilder& builder) {
  if (entryRefusals_i.empty()) return;
  ResponseChunk& out = builder.createResponseChunk();
  for (const auto& [field, why] : entryRefusals_i) {
    writeDataStart(out, field, "refusal");
    out << escapeXmlText(why) << "</data>\n";
  }
  entryRefusals_i.clear();
}

namespace {

// The measurement module a module path belongs to ("/module/tab0/sweep/"),
// empty for another path.
std::string moduleOf(const std::string& path) {
  if (!startsWith(path, "/module/")) return std::string();
  std::size_t end = path.find('/', 8);
  if (end != std::string::npos) end = path.find('/', end + 1);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

void writeAnswer(ResponseBuilder& builder, ResponseChunk*& out, const std::string& field, const std::string& value) {
  if (out == nullptr) out = &builder.createResponseChunk();
  writeDataStart(*out, field, "answer");
  *out << escapeXmlText(value) << "</data>\n";
}

// A reply that never comes (a data server gone meanwhile) is given up.
constexpr std::chrono::seconds kGiveUp(30);
// The updates a device's answer waits for the change handlers it sets off.
constexpr int kHandlerPasses = 3;
// The rounds a local value's answer waits at most for the changes its
// handlers left (local values, device sets), a round an update.
constexpr int kLocalPasses = 8;

}  // namespace

void EntryAnswers::awaitDeviceAnswer(const std::string& field, const std::string& path, std::uint32_t tag) {
  forgetSessionAnswer(field);
  forgetDeviceAnswer(field);
  if (tag != 0)
    awaitedAnswers_i[field] = AwaitedAnswer{tag, std::chrono::steady_clock::now(), path, 0, std::string(), false};
}

void EntryAnswers::awaitSessionAnswer(const std::string& field, const std::string& path, std::uint32_t before) {
  forgetDeviceAnswer(field);
  forgetSessionAnswer(field);
  SessionAnswer answer;
  answer.path = path;
  answer.since = before;
  answer.sent = std::chrono::steady_clock::now();
  const std::string module = moduleOf(path);
  if (!module.empty()) {
    // A set of one parameter may move another (a sweep's start below its new
    // stop): what the module does after it is this entry's, not the other
    // field's earlier one.
    for (auto it = sessionAnswers_i.begin(); it != sessionAnswers_i.end();) {
      it = moduleOf(it->second.path) == module ? sessionAnswers_i.erase(it) : std::next(it);
    }
    answer.module = true;
  }
  sessionAnswers_i[field] = std::move(answer);
}

void EntryAnswers::forgetDeviceAnswer(const std::string& field) {
  const auto earlier = awaitedAnswers_i.find(field);
  if (earlier == awaitedAnswers_i.end()) return;
  context_i.connection_i.forgetAnswer(earlier->second.tag);
  awaitedAnswers_i.erase(earlier);
}

void EntryAnswers::forgetSessionAnswer(const std::string& field) {
  const auto earlier = sessionAnswers_i.find(field);
  if (earlier == sessionAnswers_i.end()) return;
  for (const std::uint32_t tag : earlier->second.tags) context_i.connection_i.forgetAnswer(tag);
  sessionAnswers_i.erase(earlier);
}

void EntryAnswers::writeAnswers(ResponseBuilder& builder) {
  if (awaitedAnswers_i.empty() && sessionAnswers_i.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  DAQConnection& connection = context_i.connection_i;
  ResponseChunk* out = nullptr;
  std::vector<std::pair<std::string, AwaitedAnswer>> bounded;
  // Whether the session set the entry's node again since its get (a get
  // whose reply was told is no longer listed: asked at each update).
  const auto setAgain = [&connection](const AwaitedAnswer& awaited) {
    const std::vector<std::string> later = connection.watchedSince(awaited.tag);
    return std::find(later.begin(), later.end(), awaited.path) != later.end();
  };
  for (auto it = awaitedAnswers_i.begin(); it != awaitedAnswers_i.end();) {
    const bool givenUp = now - it->second.sent > kGiveUp;
    // The node's value may come before the get's reply and set the handlers
    // off first: their set, seen while the reply is out, makes the later
    // value the session's own, not another client's.
    if (setAgain(it->second)) it->second.boundAgain = true;
    DAQConnection::WatchedReply answer;
    if (it->second.passes > 0) {
      answer.state = WatchedAnswer_enum::value;
      answer.value = it->second.value;
    } else {
      answer = connection.takeAnswer(it->second.tag);
      if (answer.state == WatchedAnswer_enum::awaited && !givenUp) {
        ++it;
        continue;
      }
      it->second.value = answer.value;
    }
    if (answer.state == WatchedAnswer_enum::awaited) connection.forgetAnswer(it->second.tag);
    // The session's change handlers set the node again when the device's
    // value came (a bound of the session's own, as a time constant kept
    // through its bandwidth): the value they left answers the entry. They
    // run with this update and the next few, and are waited for.
    if (answer.state == WatchedAnswer_enum::value && (!answer.overtaken || it->second.boundAgain)) {
      const bool again = it->second.boundAgain;
      if (!again && ++it->second.passes <= kHandlerPasses && !givenUp) {
        ++it;
        continue;
      }
      if (again) {
        bounded.emplace_back(it->first, it->second);
        it = awaitedAnswers_i.erase(it);
        continue;
      }
    }
    // The answer names the value the set left; overtaken by another
    // client's change, it names none, and nothing is said of the entry.
    if (answer.state == WatchedAnswer_enum::value) {
      writeAnswer(builder, out, it->first, answer.overtaken ? std::string() : answer.value);
    }
    it = awaitedAnswers_i.erase(it);
  }
  for (const auto& [field, awaited] : bounded) {
    SessionAnswer answer;
    answer.path = awaited.path;
    answer.since = awaited.tag;
    answer.sent = awaited.sent;
    sessionAnswers_i[field] = std::move(answer);
  }
  for (auto it = sessionAnswers_i.begin(); it != sessionAnswers_i.end();) {
    if (!answerSession(builder, out, it->first, it->second) || now - it->second.sent > kGiveUp) {
      for (const std::uint32_t tag : it->second.tags) connection.forgetAnswer(tag);
      it = sessionAnswers_i.erase(it);
    } else {
      ++it;
    }
  }
}

bool EntryAnswers::answerSession(ResponseBuilder& builder, ResponseChunk*& out, const std::string& field,
                                 SessionAnswer& answer) {
  DAQConnection& connection = context_i.connection_i;
  std::string value;
  try {
    value = context_i.paths_i.getString(answer.path);
  } catch (const VQException&) {
    return false;
  }
  if (answer.module) {
    // Only the module writes its parameters besides this session: the value
    // the set left, and every value the module makes of it at its next steps
    // until another set of the module, answer the entry.
    if (!answer.told || value != answer.value) writeAnswer(builder, out, field, value);
    answer.told = true;
    answer.value = value;
    return true;
  }
  // The change handlers the set started run with the updates after it, one
  // pass each: a local value they change runs its own handlers with the
  // next update, a device node they set runs the node's handlers once its
  // value comes back. The answer waits until they have run out, so that it
  // is the value the field holds after them (a width stepped to a whole
  // part of the period), not the value typed.
  for (auto tag = answer.tags.begin(); tag != answer.tags.end();) {
    const DAQConnection::WatchedReply reply = connection.takeAnswer(*tag);
    if (reply.state == WatchedAnswer_enum::awaited) {
      ++tag;
      continue;
    }
    answer.overtaken = answer.overtaken || reply.overtaken || reply.state != WatchedAnswer_enum::value;
    tag = answer.tags.erase(tag);
  }
  if (!answer.tags.empty()) return true;
  // Handlers another road keeps busy (a node set at every update) hold the
  // answer a few rounds at most.
  if (answer.passes <= kLocalPasses && handlersRunOn(answer)) {
    ++answer.passes;
    return true;
  }
  writeAnswer(builder, out, field, answer.overtaken ? std::string() : value);
  return false;
}

bool EntryAnswers::handlersRunOn(SessionAnswer& answer) {
  DAQConnection& connection = context_i.connection_i;
  // The device sets the handlers made since the last look are watched again
  // with gets of this entry's own, so that a value another client sets
  // after them is told apart.
  std::vector<std::string> paths = connection.watchedSince(answer.since);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (const std::string& path : paths) {
    try {
      const std::uint32_t tag = connection.watchedGetAsEvent(path);
      if (tag != 0) answer.tags.push_back(tag);
    } catch (const VQException&) {
      answer.overtaken = true;
    }
  }
  answer.since = connection.lastTag();
  return !answer.tags.empty() || context_i.paths_i.localChangesPending();
}

void EntryAnswers::refuseEntry(const std::string& field, const std::string& why) {
  if (!field.empty()) entryRefusals_i.emplace_back(field, entryRefusal(why, context_i.deviceAwaySince_i != 0));
}

}  // namespace detail
}  // namespace norvex
