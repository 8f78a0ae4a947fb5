/*
 * Collects the messages a page is to show about its session, within fixed limits on count and
 * bytes, and remembers which session came before. handleCommand() parses a request target and, by
 * its action, either stores a text with level 0, 1 or 2 through addMessage() or resolves a token
 * to a session number. previousSessionMessages() later reads the level 0 texts back, oldest first.
 */
#include "HTTPSessionStatus.hpp"

#include "CmdParser.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <vector>

namespace sesh_status {

namespace {

// At most kMaxMessageBytes, cut between characters of UTF-8 text so that
// what the page shows stays valid text.
std::string bounded(const std::string& text) {
  constexpr std::size_t limit = HTTPSessionStatus::kMaxMessageBytes;
  if (text.size() <= limit) return text;
  const char ellipsis[] = "\xE2\x80\xA6";
  // sizeof counts the closing null, so 3 bytes are set aside for the ellipsis. Stepping back over
  // continuation bytes only shortens the text, which keeps the result within the limit.
  std::size_t cut = limit - (sizeof ellipsis - 1);
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + ellipsis;
}

}  // namespace

void HTTPSessionStatus::addMessage(const int& level, const std::string& text) {
  if (text.empty()) return;
  std::string kept = bounded(text);
  // The oldest messages go first, until both the count and the bytes leave room for the new one.
  // The size is subtracted before the pop, while the message still exists.
  while (!messages_i.empty() && (messages_i.size() >= kMaxMessages || textBytes_i + kept.size() > kMaxTextBytes)) {
    textBytes_i -= messages_i.front().text.size();
    messages_i.pop_front();
  }
  textBytes_i += kept.size();
  messages_i.push_back({level, std::move(kept)});
}

void HTTPSessionStatus::handleCommand(const std::string& target, const TokenResolver& resolveToken) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, target, [](char c) { return c == '?'; });
  if (parts.size() < 2) return;
  const norvex::CmdParser command(parts[1]);
  const std::string& action = command.getAction();
  if (action == "error") {
    // Throws std::out_of_range when the command carries no data; the caller has to expect that.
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
  // Compared as numbers, since as text "10" would sort before "9". Both conversions run before any
  // field changes, so an id that is no number throws and leaves the old state.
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
