/*
 * Hands stream ends, kept by server and path, from the code that leaves them to the code that
 * takes them, and finds and words sample losses. A StreamEndsOffer registers a callback for its
 * server. takeLeftStreamEnds first runs those callbacks, which can add ends through
 * leaveStreamEnds, and then removes and returns what is kept. Both sides meet in one process-wide
 * record with its own mutex.
 */
#include "SampleLoss.hpp"

#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvex {

namespace {

struct LeftStreamEnds {
  std::mutex mutex;
  std::map<std::string, StreamEndsByPath> byServer;
  std::multimap<std::string, std::shared_ptr<StreamEndsOffer::Offered>> offers;
};

LeftStreamEnds& leftStreamEnds() {
  static LeftStreamEnds left;
  return left;
}

template <typename Header, typename Node>
Header* headerOf(Node& node) {
  Header* found = nullptr;
  StreamKinds::each([&](auto kind) {
    using T = decltype(kind);
    using Typed = std::conditional_t<std::is_const<Node>::value, const vqData<T>, vqData<T>>;
    auto* typed = dynamic_cast<Typed*>(&node);
    // Takes the header of the last chunk; a node of no listed kind or without chunks leaves the
    // result null.
    if (typed != nullptr && !typed->chunks().empty()) found = &typed->chunks().back()->header();
  });
  return found;
}

}  // namespace

struct StreamEndsOffer::Offered {
  std::mutex mutex;
  std::function<void()> leaveIfEnded;  // under mutex; empty once withdrawn
};

StreamEndsOffer::StreamEndsOffer(std::string server, std::function<void()> leaveIfEnded)
    : server_i(std::move(server)), offered_i(std::make_shared<Offered>()) {
  offered_i->leaveIfEnded = std::move(leaveIfEnded);
  LeftStreamEnds& left = leftStreamEnds();
  const std::lock_guard<std::mutex> lock(left.mutex);
  left.offers.emplace(server_i, offered_i);
}

StreamEndsOffer::~StreamEndsOffer() {
  {
    LeftStreamEnds& left = leftStreamEnds();
    const std::lock_guard<std::mutex> lock(left.mutex);
    const auto range = left.offers.equal_range(server_i);
    for (auto it = range.first; it != range.second; ++it) {
      // Several offers can share a server, so the right entry is found by its pointer.
      if (it->second == offered_i) {
        left.offers.erase(it);
        break;
      }
    }
  }
  // Waits for a callback that takeLeftStreamEnds is just running; afterwards it can no longer
  // start, even through a pointer copied earlier. The callback must not destroy its own offer, or
  // it would wait here for itself.
  const std::lock_guard<std::mutex> lock(offered_i->mutex);
  offered_i->leaveIfEnded = nullptr;
}

const ContinousTime* streamHeader(const vqNode& node) { return headerOf<const ContinousTime>(node); }
ContinousTime* streamHeader(vqNode& node) { return headerOf<ContinousTime>(node); }

void leaveStreamEnds(const std::string& server, StreamEndsByPath ends) {
  if (ends.empty()) return;
  LeftStreamEnds& left = leftStreamEnds();
  const std::lock_guard<std::mutex> lock(left.mutex);
  StreamEndsByPath& kept = left.byServer[server];
  // A later end replaces the one kept for the same path; other paths stay.
  for (auto& end : ends) kept[end.first] = std::move(end.second);
}

StreamEndsByPath takeLeftStreamEnds(const std::string& server) {
  LeftStreamEnds& left = leftStreamEnds();
  std::vector<std::shared_ptr<StreamEndsOffer::Offered>> offers;
  {
    const std::lock_guard<std::mutex> lock(left.mutex);
    const auto range = left.offers.equal_range(server);
    for (auto it = range.first; it != range.second; ++it) offers.push_back(it->second);
  }
  // Outside the record's lock: an offer leaves through it.
  for (const auto& offered : offers) {
    const std::lock_guard<std::mutex> lock(offered->mutex);
    if (offered->leaveIfEnded) offered->leaveIfEnded();
  }
  const std::lock_guard<std::mutex> lock(left.mutex);
  StreamEndsByPath ends;
  const auto found = left.byServer.find(server);
  if (found == left.byServer.end()) return ends;
  ends.swap(found->second);
  // Erased on handover, so a second call gets nothing until new ends are left.
  left.byServer.erase(found);
  return ends;
}

SampleLossFound sampleLossOf(const DAQNodeTree& tree) {
  SampleLossFound found;
  for (const auto& entry : tree) {
    StreamKinds::each([&](auto kind) {
      using T = decltype(kind);
      const auto* node = dynamic_cast<const vqData<T>*>(entry.second.get());
      // A return in this lambda ends one kind only, so the path already found is what keeps the
      // remaining kinds from replacing the first loss.
      if (node == nullptr || !found.path.empty()) return;
      for (const auto& chunk : node->chunks()) {
        if (chunk->dataloss) {
          found = {entry.first, chunk->lost_i};
          return;
        }
      }
    });
    if (!found.path.empty()) break;
  }
  return found;
}

std::string sampleLossText(const SampleLossFound& loss, const std::string& raised) {
  if (loss.path.empty()) return raised;
  // A count of 1 on path /a reads "1 sample of /a lost", a count of 3 "3 samples of /a lost".
  return std::to_string(loss.lost) + (loss.lost == 1 ? " sample" : " samples") + " of " + loss.path + " lost";
}

}  // namespace norvex
