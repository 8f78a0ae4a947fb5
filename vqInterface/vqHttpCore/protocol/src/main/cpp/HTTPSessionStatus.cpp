#include "HTTPSessionStatus.hpp"

#include "CmdParser.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <vector>

namespace sesh_status {

void HTTPSessionStatus::addMessage(const int& level, const std::string& text) {
  if (text.empty()) return;
  if (messages_i.size() >= kMaxMessages) messages_i.pop_front();
  messages_i.push_back({level, text});
}

void HTTPSessionStatus::handleCommand(const std::string& target, const TokenResolver& resolveToken) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, target, [](char c) { return c == '?'; });
  if (parts.size() < 2) return;
  const norvex::CmdParser command(parts[1]);
  const std::string& action = command.getAction();
  if (action == "error") {
    addMessage(0, command.getData().at(0));
  } else if (action == "warning") {
    addMessage(1, command.getData().at(0));
  } else if (action == "message") {
    addMessage(2, command.getData().at(0));
  } else if (action == "previousSessionId") {
    const std::string& token = command.getData().at(0);
    const std::string number = resolveToken ? resolveToken(token) : std::string();
    // A token of no session of this server run names nothing to show.
    if (!number.empty()) setPreviousSessionId(number);
  }
}

void HTTPSessionStatus::setPreviousSessionId(const std::string& id) {
  const bool older = boost::lexical_cast<std::int32_t>(id) < boost::lexical_cast<std::int32_t>(sessionId_i);
  previousIsOlder_i = older;
  previousSessionId_i = id;
}

std::string HTTPSessionStatus::previousSessionMessages() const {
  std::string text;
  for (const StatusMessage& message : messages_i) {
    if (message.level == 0) text += "[Previous Session Error] " + message.text + "\n";
  }
  return text;
}

}  // namespace sesh_status
