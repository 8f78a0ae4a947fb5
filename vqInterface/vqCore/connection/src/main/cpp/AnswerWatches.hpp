#pragma once
// The gets of a connection whose answers are watched (DAQConnection::
// watchedGetAsEvent), until told: a few at a time, one per page object's set
// whose answer is out. The values of a watched path that the polls take
// after the get count towards its answer; its reply tells which of them
// answered, and whether a later one overtook it.
//
// Used by one thread at a time, as its connection.

#include "DAQConnection.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class AnswerWatches {
public:
  bool empty() const noexcept { return watches_i.empty(); }
  void clear() noexcept { watches_i.clear(); }

  // Watches the get of `tag` on `path`.
  void watch(std::uint32_t tag, const std::string& path);
  // DAQConnection::takeAnswer; `requests`: those whose replies are out.
  DAQConnection::WatchedReply take(std::uint32_t tag, const AsyncRequestsContainer& requests);
  // DAQConnection::watchedSince.
  std::vector<std::string> since(std::uint32_t tag) const;
  void forget(std::uint32_t tag) noexcept;
  // DAQConnection::awaitedAnswers.
  std::vector<std::string> awaited(const AsyncRequestsContainer& requests) const;

  // A polled value (the node's newest stamp after it) or reply of a watched get.
  void noteValue(const std::string& path, tickType stamp, const vqNode& node) noexcept;
  // `request`: the tracked request the reply answers.
  void noteReply(const VQAsyncReply& reply, const AsyncRequest& request);

private:
  struct Watch {
    std::uint32_t tag_i = 0;
    std::string path_i;
    bool valueSeen_i = false;
    // The newest stamp of the path's values since the get went out.
    tickType newestSeen_i = 0;
    bool replied_i = false;
    bool succeeded_i = false;
    // The values of the path since the get went out, by their stamps (0
    // where unstamped): the answer is the last one not newer than the
    // reply's sample, and one after it overtook the answer.
    std::vector<std::pair<tickType, std::string>> values_i;
    std::string answer_i;
    bool overtaken_i = false;
  };

  std::vector<Watch> watches_i;
};

}  // namespace norvex
