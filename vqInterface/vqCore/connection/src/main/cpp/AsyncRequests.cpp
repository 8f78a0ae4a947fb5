// The asynchronous requests a connection tracks until their replies come.

#include "AsyncRequests.hpp"

#include "AsyncCommands.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/regex.hpp>

#include <chrono>
#include <iterator>

namespace norvex {

namespace {

// Paths of streamed nodes whose asynchronous subscriptions get no reply.
bool isStreamingNode(const std::string& path) {
  // Static, so the pattern is compiled on the first call only.
  static const boost::regex pattern(
      "/dev[0-9]+/(aucarts/[0-9]+/sample|aupolars/[0-9]+/sample|auxins/[0-9]+/sample|boxcars/[0-9]+/sample|"
      "demods/[0-9]+/sample|dios/[0-9]+/input|inputpwas/[0-9]+/wave|outputpwas/[0-9]+/wave|"
      "pids/[0-9]+/stream/(shift|value|error)|scopes/[0-9]+/stream/sample|scopes/[0-9]+/wave|"
      "stats/cmdstream/packetslost|stats/datastream/packetslost)");
  // The whole path must match, in lower case: `/dev0/demods/0/sample` does,
  // `/dev0/demods/0/sample/x` does not.
  return boost::regex_match(path, pattern);
}

}  // namespace

void AsyncRequestsContainer::track(std::uint16_t command, const std::string& path, std::uint32_t tag,
                                   const std::shared_ptr<vqAPI_AsyncSocket::TimeTracker>& tracker) {
  // Checked before anything is stored, so a refused tag leaves the container unchanged.
  if (tag == 0 || byTag_i.count(tag) != 0) {
    VQ_THROW(VQException("Asynchronous request tag " + std::to_string(tag) + " is 0 or tracked already."));
  }
  AsyncRequest request;
  request.timer_i = tracker->startIntervalTimer(std::chrono::seconds(ASYNC_REQUEST_EXPIRATION_TIMEOUT));
  request.command_i = command;
  request.path_i = path;
  request.tag_i = tag;
  // Every request lives equally long, so the newest expires last.
  requests_i.push_back(std::move(request));
  // The map holds the request's position in the list, which must stay valid while other requests
  // come and go.
  byTag_i.emplace(tag, std::prev(requests_i.end()));
  // Drops the position of the last `find`, so a later `eraseFound` does nothing until the next
  // one.
  lastPosition_i = byTag_i.end();
}

// Remembers the position for `eraseFound`. An unknown tag gives the shared `noRequest_i`.
const AsyncRequest& AsyncRequestsContainer::find(std::uint32_t tag) {
  lastTag_i = tag;
  lastPosition_i = byTag_i.find(tag);
  return lastPosition_i == byTag_i.end() ? noRequest_i : *lastPosition_i->second;
}

void AsyncRequestsContainer::eraseFound() {
  if (lastPosition_i == byTag_i.end()) return;
  // The list entry goes first, because its position is read from the map entry.
  requests_i.erase(lastPosition_i->second);
  byTag_i.erase(lastPosition_i);
  lastPosition_i = byTag_i.end();
}

void AsyncRequestsContainer::eraseExpired(const std::shared_ptr<vqAPI_AsyncSocket::TimeTracker>& tracker) {
  tracker->update();
  // Oldest requests are in front, so the first one still running ends the search.
  while (!requests_i.empty() && requests_i.front().timer_i.hasExpired()) {
    const AsyncRequest& request = requests_i.front();
    // Only a `getAsEvent` on a streamed node expires silently; any other command is logged,
    // whatever its path.
    if (request.command_i != asynccommand::getAsEvent || !isStreamingNode(request.path_i)) {
      VQLOG(error) << "ASYNC: no reply for tag=" << request.tag_i
                   << " within timeout=" << ASYNC_REQUEST_EXPIRATION_TIMEOUT << "s"
                   << ", cmd=" << request.command_i << ", path=" << request.path_i << " - stop tracking";
    }
    // Must precede `pop_front`, which destroys the request that `request` refers to.
    byTag_i.erase(request.tag_i);
    requests_i.pop_front();
  }
  lastPosition_i = byTag_i.end();
}

}  // namespace norvex
