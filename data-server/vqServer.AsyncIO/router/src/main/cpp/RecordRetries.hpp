#pragma once
// The router's retries for session records a device did not give: a session
// without a record on a device it is attached to is deaf to it, so every
// few seconds the sessions that lack one are asked for again. The tries run
// on a thread of their own, since a device that does not serve holds each up
// to its hand-over time-out; a step only starts a pass and takes in what the
// last one brought, without waiting. A device that keeps refusing is asked
// ever less often, and only its first refusal in a row is logged.
//
// Threads. The server thread steps it; the sessions and devices are the
// router's, walked under its locks (session list before device list).

#include <cstdint>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {

class vqAsyncDevice;
namespace impl {
class SessionDataImpl;
class vqAsyncSession;
}  // namespace impl

class RecordRetries {
public:
  using DeviceList = std::list<std::shared_ptr<vqAsyncDevice>>;
  using SessionList = std::vector<std::weak_ptr<impl::vqAsyncSession>>;

  // `retryNs`: the time between two passes, and the first wait of a device
  // that refused.
  RecordRetries(std::mutex& sessionsMutex, const SessionList& sessions, std::recursive_mutex& devicesMutex,
                const DeviceList& devices, std::int64_t retryNs);

  // Gives every session that lacks a record on a usable listed device one.
  void step();
  // Waits for a pass still running; it ends with its device's thread.
  void wait();

private:
  // Work of one pass on one device: the sessions that lack a record on it.
  struct Turn {
    std::shared_ptr<vqAsyncDevice> device;
    std::vector<std::weak_ptr<impl::vqAsyncSession>> sessions;
    std::uint64_t steps = 0;  // the device's session steps before its first try
  };
  struct Outcome {
    Turn turn;
    // For the turn's first sessions, in order; a refusal ends the turn.
    std::vector<std::shared_ptr<impl::SessionDataImpl>> records;
    bool refused = false;
    std::string reason;  // what the device said, if anything
  };
  // A device's tries that failed in a row.
  struct Streak {
    std::uint32_t failures = 0;
    std::uint64_t steps = 0;  // the device's session steps before the last failed try
    std::int64_t nextTryNs = 0;
  };

  // Under the session-list lock: the turns of the next pass.
  std::vector<Turn> nextTurns(std::int64_t now);
  static std::vector<Outcome> retry(std::vector<Turn> turns);
  // Under the session-list lock.
  void take(const std::vector<Outcome>& outcomes, std::int64_t now);

  std::mutex& sessionsMutex_i;
  const SessionList& sessions_i;
  std::recursive_mutex& devicesMutex_i;
  const DeviceList& devices_i;
  const std::int64_t retryNs_i;

  std::int64_t nextRetry_i = 0;
  std::future<std::vector<Outcome>> running_i;
  // What the last pass brought and no step could take in yet.
  std::vector<Outcome> retried_i;
  std::map<std::weak_ptr<vqAsyncDevice>, Streak, std::owner_less<std::weak_ptr<vqAsyncDevice>>> streaks_i;
};

}  // namespace norvex
