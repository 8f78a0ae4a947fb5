// Router: the passes that give sessions their missing records.

#include "RecordRetries.hpp"

#include "MonotonicClock.hpp"
#include "SessionDataImpl.hpp"
#include "SessionRecords.hpp"
#include "VQLogger.hpp"
#include "vqAsyncDevice.hpp"
#include "vqAsyncSession.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace norvex {

RecordRetries::RecordRetries(std::mutex& sessionsMutex, const SessionList& sessions, std::recursive_mutex& devicesMutex,
                             const DeviceList& devices, std::int64_t retryNs)
    : sessionsMutex_i(sessionsMutex),
      sessions_i(sessions),
      devicesMutex_i(devicesMutex),
      devices_i(devices),
      retryNs_i(retryNs) {}

void RecordRetries::wait() {
  if (running_i.valid()) running_i.wait();
}

void RecordRetries::step() {
  if (running_i.valid()) {
    // A pass that still waits on a device: the next step looks again.
    if (running_i.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    retried_i = running_i.get();
  }
  // A session that attaches holds the list while it waits for its records,
  // as long as a device that does not serve makes it: the step goes on.
  std::unique_lock<std::mutex> sessionsLock(sessionsMutex_i, std::try_to_lock);
  if (!sessionsLock.owns_lock()) return;
  const auto now = static_cast<std::int64_t>(monotonicNs());
  if (!retried_i.empty()) {
    take(retried_i, now);
    retried_i.clear();
    nextRetry_i = now + retryNs_i;
    return;
  }
  if (now < nextRetry_i) return;
  nextRetry_i = now + retryNs_i;
  std::vector<Turn> turns = nextTurns(now);
  sessionsLock.unlock();
  for (auto it = streaks_i.begin(); it != streaks_i.end();) {
    it = it->first.expired() ? streaks_i.erase(it) : std::next(it);
  }
  if (!turns.empty()) running_i = std::async(std::launch::async, &RecordRetries::retry, std::move(turns));
}

std::vector<RecordRetries::Turn> RecordRetries::nextTurns(std::int64_t now) {
  std::vector<Turn> turns;
  std::lock_guard<std::recursive_mutex> lock(devicesMutex_i);
  for (const auto& device : devices_i) {
    if (!isUsableDevice(device)) continue;
    Turn turn{device, {}, device->sessionSteps()};
    // A device that refused is asked again only once its thread has
    // stepped since (one that does not step would hold the try for its
    // whole time-out) and its wait is over.
    const auto streak = streaks_i.find(device);
    if (streak != streaks_i.end() && (turn.steps == streak->second.steps || now < streak->second.nextTryNs)) {
      continue;
    }
    // A session without a record on a device it is attached to is deaf
    // to it: its kept subscriptions come back only with a record.
    for (const auto& entry : sessions_i) {
      const auto session = entry.lock();
      if (session && !session->sessionData().find(device)) turn.sessions.push_back(entry);
    }
    if (!turn.sessions.empty()) turns.push_back(std::move(turn));
  }
  return turns;
}

std::vector<RecordRetries::Outcome> RecordRetries::retry(std::vector<Turn> turns) {
  std::vector<Outcome> outcomes;
  for (auto& turn : turns) {
    Outcome outcome;
    // A refusal ends the device's turn: the next try of a device that does
    // not serve would wait for its time-out again.
    for (std::size_t i = 0; i < turn.sessions.size() && !outcome.refused; ++i) {
      auto record = createSessionRecord(turn.device, &outcome.reason);
      if (record) {
        outcome.records.push_back(std::move(record));
      } else {
        outcome.refused = true;
      }
    }
    outcome.turn = std::move(turn);
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

void RecordRetries::take(const std::vector<Outcome>& outcomes, std::int64_t now) {
  for (const auto& outcome : outcomes) {
    const auto& device = outcome.turn.device;
    std::size_t given = 0;
    for (std::size_t i = 0; i < outcome.records.size(); ++i) {
      // A session that ended meanwhile leaves its record to the device's
      // clean-up of records nobody holds.
      const auto session = outcome.turn.sessions[i].lock();
      if (!session || session->sessionData().find(device)) continue;
      session->sessionData().append(outcome.records[i]);
      ++given;
    }
    const auto streak = streaks_i.find(device);
    if (given != 0) {
      VQLOG(status) << "Gave " << given << " session(s) their missing record on device '" << device->getSerialStr()
                    << "'.";
    }
    if (!outcome.refused) {
      if (streak != streaks_i.end()) streaks_i.erase(streak);
      continue;
    }
    // Every few seconds for as long as a device refuses is a log nobody can
    // read: the first refusal in a row is logged, and the records given.
    Streak& row = streaks_i[device];
    if (row.failures == 0) {
      if (!outcome.reason.empty()) VQLOG(error) << outcome.reason;
      VQLOG(error) << "Failed to create session on device '" << device->getSerialStr() << "'";
      VQLOG(status) << "Sessions without a record on device '" << device->getSerialStr()
                    << "' get one once it serves; further refusals are not logged.";
    }
    // The wait doubles with each refusal in a row, up to 16 times the retry time.
    constexpr std::uint32_t kMostDoublings = 4;
    row.nextTryNs = now + (retryNs_i << std::min(row.failures, kMostDoublings));
    row.steps = outcome.turn.steps;
    ++row.failures;
  }
}

}  // namespace norvex
