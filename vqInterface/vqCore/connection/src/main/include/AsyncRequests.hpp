#pragma once
// The asynchronous requests of a connection that await their replies: each
// tagged request is tracked from the moment it goes out until its reply
// comes with the polled data, or until it expires.

#include "TimeTracker.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace norvex {

// Seconds after which an asynchronous request without a reply is forgotten.
constexpr std::int64_t ASYNC_REQUEST_EXPIRATION_TIMEOUT = 60;

// One asynchronous request awaiting its reply; tag 0 means not tracked.
struct AsyncRequest {
  vqAPI_AsyncSocket::IntervalTimer timer_i;
  std::uint16_t command_i = 0;
  std::string path_i;
  std::uint32_t tag_i = 0;
};

// Tracked asynchronous requests in the order of their expiry, found by tag.
class AsyncRequestsContainer {
public:
  AsyncRequestsContainer() : lastPosition_i(byTag_i.end()) {}
  AsyncRequestsContainer(const AsyncRequestsContainer&) = delete;
  AsyncRequestsContainer& operator=(const AsyncRequestsContainer&) = delete;

  // Tracks a request that expires ASYNC_REQUEST_EXPIRATION_TIMEOUT seconds
  // after the tracker's stored time. Tag 0 and a tag already tracked are
  // refused with VQException.
  void track(std::uint16_t command, const std::string& path, std::uint32_t tag,
             const std::shared_ptr<vqAPI_AsyncSocket::TimeTracker>& tracker);
  // The request of `tag`, or the empty request; remembered for eraseFound.
  const AsyncRequest& find(std::uint32_t tag);
  // Forgets the request the last find returned, if any.
  void eraseFound();
  // Stores the steady clock's time in the tracker and forgets the requests
  // whose timers ran out, logging those a reply was expected for.
  void eraseExpired(const std::shared_ptr<vqAPI_AsyncSocket::TimeTracker>& tracker);
  std::size_t size() const noexcept { return requests_i.size(); }
  bool tracks(std::uint32_t tag) const { return byTag_i.count(tag) != 0; }
  void clear() noexcept {
    byTag_i.clear();
    requests_i.clear();
    lastTag_i = 0;
    lastPosition_i = byTag_i.end();
  }

private:
  using List = std::list<AsyncRequest>;
  using Index = std::map<std::uint32_t, List::iterator>;

  AsyncRequest noRequest_i;
  List requests_i;
  Index byTag_i;
  std::uint32_t lastTag_i = 0;
  Index::iterator lastPosition_i;
};

}  // namespace norvex
