#pragma once
// What the gate counts of each client: its logins, logouts and refusals of
// a minute, for the log, and its wrong tokens, whose answers it holds for a
// wait that doubles, one try of a client at a time.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace http {
namespace server {

class login_tries {
public:
  static constexpr unsigned free_wrong_logins = 5;
  static constexpr std::int64_t longest_hold = std::int64_t{30} * 1000000000;
  // The answer of a wrong try held: until when (monotonic ns, 0 for at
  // once), and which try of which client record it is.
  struct hold {
    std::int64_t until = 0;
    std::uint64_t ticket = 0;
    std::string client;
  };
  // What one client's logins and refusals are counted as, for the log.
  enum class event { wrong, login, logout, foreign, no_room };

  // Counts an event of `peer`'s client; true for its first of the minute,
  // which the caller logs.
  bool count(event what, const std::string& peer, std::int64_t now);
  // Counts a wrong try of `peer` and holds its answer (take_hold) as its
  // client's count asks: the seconds left of the wait of the client's try
  // that waits already (answered at once with 429), 0 when there is none.
  std::int64_t wrong(const std::string& peer, std::int64_t now);
  // The hold of the try just looked at; reset by the call.
  hold take_hold();
  // The held try's connection closed unanswered: its client may try again.
  void give_back(const hold& held);
  // Of each client the first login, logout and refusal of a minute is
  // logged at once (by the caller of count), the others one line a minute
  // ("N refused logins from ADDR in the last minute", "N logins from ...",
  // ...). Called with every request.
  void log_refusals(std::int64_t now);

private:
  static constexpr std::size_t kEvents = 5;
  // One client's wrong logins, and its events of the minute.
  struct client_record {
    std::int64_t window_start = 0;  // of the minute its events are counted in
    std::uint32_t counts[kEvents] = {};
    std::uint32_t wrong = 0;  // wrong tokens since it was last quiet for a minute
    // The answer of its wrong try that waits is held until (0: none waits),
    // and which try that is.
    std::int64_t held_until = 0;
    std::uint64_t ticket = 0;
    // The addresses its events came from, for the log (a few).
    std::vector<std::string> addresses;
    // When it was last looked at: of the records with the fewest wrong
    // tries the least recently seen makes room for a new client.
    std::int64_t seen = 0;
  };
  // The record of `peer`'s client and its key.
  std::pair<const std::string, client_record>& record_of(const std::string& peer, std::int64_t now);
  hold hold_i;
  std::uint64_t tickets_i = 0;
  std::map<std::string, client_record> clients_i;
  std::int64_t next_flush_i = 0;
};

}  // namespace server
}  // namespace http
