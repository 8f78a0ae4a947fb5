#include "login_tries.hpp"

#include "LogText.hpp"
#include "VQLogger.hpp"
#include "client_address.hpp"

#include <algorithm>
#include <sstream>

namespace http {
namespace server {

namespace {

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kMinute = 60 * kSecond;
// Clients whose wrong logins are remembered; past them a new client's
// record takes the place of another's.
constexpr std::size_t kClientRecords = 4096;

}  // namespace

// Counted by client, as the places are: a program on this computer is one
// client whichever loopback address it sends from.
std::pair<const std::string, login_tries::client_record>& login_tries::record_of(const std::string& peer,
                                                                                 std::int64_t now) {
  const std::string client = client_of(peer);
  auto found = clients_i.find(client);
  if (found == clients_i.end()) {
    // No room: the record of the fewest wrong tries (the least recently
    // seen of those) makes it, so that a new client's first typo is its
    // own and a client that keeps trying stays slowed.
    if (clients_i.size() >= kClientRecords) {
      const auto least = std::min_element(clients_i.begin(), clients_i.end(), [](const auto& a, const auto& b) {
        return std::make_pair(a.second.wrong, a.second.seen) < std::make_pair(b.second.wrong, b.second.seen);
      });
      clients_i.erase(least);
    }
    found = clients_i.emplace(client, client_record()).first;
    found->second.window_start = now;
  }
  found->second.seen = now;
  return *found;
}

bool login_tries::count(event what, const std::string& peer, std::int64_t now) {
  client_record& record = record_of(peer, now).second;
  // A few addresses name the client in its minute's line; a /64's many would
  // make the line, not the record, the thing that grows.
  if (record.addresses.size() < 4 &&
      std::find(record.addresses.begin(), record.addresses.end(), peer) == record.addresses.end()) {
    record.addresses.push_back(peer);
  }
  return record.counts[static_cast<std::size_t>(what)]++ == 0;
}

login_tries::hold login_tries::take_hold() {
  hold held;
  std::swap(held, hold_i);
  return held;
}

void login_tries::give_back(const hold& held) {
  const auto found = clients_i.find(held.client);
  if (found == clients_i.end() || found->second.ticket != held.ticket || found->second.held_until == 0) return;
  found->second.held_until = 0;
  // One a wait of a client at the most.
  VQLOG(status) << "A held wrong try of the client " << norvex::escapeForLog(held.client)
                << " closed before its answer: its wait is given back.";
}

void login_tries::log_refusals(std::int64_t now) {
  if (clients_i.empty() || now < next_flush_i) return;
  // Every request calls it: the records are walked once a second at most.
  next_flush_i = now + kSecond;
  // What the lines of a minute say, by event.
  static const char* const kWhat[kEvents] = {"refused logins", "logins", "logouts",
                                             "logins or logouts from pages of other sites refused",
                                             "logins refused for want of room"};
  for (auto it = clients_i.begin(); it != clients_i.end();) {
    client_record& record = it->second;
    if (now - record.window_start < kMinute) {
      ++it;
      continue;
    }
    // Named by the addresses they came from: "loopback" would not tell
    // which program on this computer sent them.
    std::string from;
    for (const std::string& address : record.addresses) from += (from.empty() ? "" : ", ") + address;
    bool quiet = true;
    for (std::size_t what = 0; what < kEvents; ++what) {
      if (record.counts[what] > 1) {
        std::ostringstream line;
        line << record.counts[what] << " " << kWhat[what] << " from "
             << norvex::escapeForLog(from.empty() ? it->first : from) << " in the last minute.";
        // Logins and logouts are no fault: as their single lines are.
        if (what == 1 || what == 2) {
          VQLOG(status) << line.str();
        } else {
          VQLOG(warning) << line.str();
        }
      }
      quiet = quiet && record.counts[what] == 0;
      record.counts[what] = 0;
    }
    record.addresses.clear();
    if (quiet && now >= record.held_until) {
      it = clients_i.erase(it);
      continue;
    }
    record.window_start = now;
    ++it;
  }
}

std::int64_t login_tries::wrong(const std::string& peer, std::int64_t now) {
  auto& [client, record] = record_of(peer, now);
  // The first of a minute is logged at once, the others counted.
  if (count(event::wrong, peer, now)) {
    VQLOG(warning) << "A login from " << norvex::escapeForLog(peer) << " with a wrong token was refused.";
  }
  ++record.wrong;
  // One try of a client waits at a time: the others learn at once when to
  // try again, and hold no connection meanwhile.
  if (record.held_until > now) return (record.held_until - now + kSecond - 1) / kSecond;
  if (record.wrong > free_wrong_logins) {
    // Doubled from 1 s with each wrong try, up to the longest hold: a typo
    // costs little, a guesser a lot.
    const unsigned doubling = std::min(record.wrong - free_wrong_logins - 1, 5u);
    const std::int64_t wait = std::min<std::int64_t>(kSecond << doubling, longest_hold);
    record.held_until = now + wait;
    record.ticket = ++tickets_i;
    hold_i = hold{record.held_until, record.ticket, client};
  }
  return 0;
}

}  // namespace server
}  // namespace http
