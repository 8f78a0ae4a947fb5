#pragma once
// What the server keeps of a browser session after it ends: why it ended and
// what its page reported. A new page names its previous session, and gets that
// session's errors shown.

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

namespace sesh_status {

struct StatusMessage {
  int level = 0;
  std::string text;
};

class HTTPSessionStatus {
public:
  // A page may report without end; the oldest messages go first once there
  // are this many or their texts pass kMaxTextBytes together.
  static constexpr std::size_t kMaxMessages = 256;
  static constexpr std::size_t kMaxTextBytes = std::size_t{64} * 1024;
  // A longer text is cut there (on a character boundary) and ends in "…".
  static constexpr std::size_t kMaxMessageBytes = 4096;

  // Maps the access token that a page reports as its previous session to
  // that session's number; empty for an unknown token.
  using TokenResolver = std::function<std::string(const std::string& token)>;

  explicit HTTPSessionStatus(const std::string& sessionId) : sessionId_i(sessionId) {}
  virtual ~HTTPSessionStatus() = default;

  // level 0 error, 1 warning, 2 message; an empty text is ignored.
  void addMessage(const int& level, const std::string& text);
  // The query between the first and the second '?' is one command: action
  // error, warning or message with its data value, or previousSessionId with
  // the previous session's token. Throws what the command parser throws, and
  // std::out_of_range for one of these actions without a data value.
  void handleCommand(const std::string& target, const TokenResolver& resolveToken);
  // `id` is a session number; throws boost::bad_lexical_cast when it (or the
  // own id) is not a 32-bit decimal number.
  void setPreviousSessionId(const std::string& id);
  // "[Previous Session Error] text\n" for every error message.
  std::string previousSessionMessages() const;

  const std::string& sessionId() const { return sessionId_i; }
  const std::deque<StatusMessage>& messages() const { return messages_i; }
  bool previousIsOlder() const { return previousIsOlder_i; }
  const std::string& previousSessionId() const { return previousSessionId_i; }

private:
  std::string sessionId_i;
  std::deque<StatusMessage> messages_i;
  std::size_t textBytes_i = 0;
  bool previousIsOlder_i = false;
  std::string previousSessionId_i;
};

using HTTPSessionStatusPtr = boost::shared_ptr<HTTPSessionStatus>;

}  // namespace sesh_status
