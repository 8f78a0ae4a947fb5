// The watched gets of a connection: their values, replies and answers.

#include "AnswerWatches.hpp"

#include "AsciiCase.hpp"
#include "AsyncCommands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace norvex {

namespace {

// Polled paths are lower case.
std::string polledPath(const std::string& path) { return lowerAscii(path); }

// A setting's value as its exact text: an integer's digits, a double's 17
// significant digits; empty for another kind of node.
std::string settingText(const vqNode& node) {
  if (const auto* integer = dynamic_cast<const vqData<CoreInteger>*>(&node)) {
    const CoreInteger& sample = !integer->empty() && !integer->latestChunk().samples.empty()
                                    ? integer->latestChunk().samples.back()
                                    : integer->lastSample();
    return std::to_string(sample.value);
  }
  const double value = node.toDouble();
  if (std::isnan(value)) return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

void AnswerWatches::watch(std::uint32_t tag, const std::string& path) {
  Watch watch;
  watch.tag_i = tag;
  watch.path_i = polledPath(path);
  watches_i.push_back(std::move(watch));
}

DAQConnection::WatchedReply AnswerWatches::take(std::uint32_t tag, const AsyncRequestsContainer& requests) {
  DAQConnection::WatchedReply reply;
  const auto watch = std::find_if(watches_i.begin(), watches_i.end(), [tag](const Watch& w) { return w.tag_i == tag; });
  if (tag == 0 || watch == watches_i.end()) return reply;
  if (!watch->replied_i && requests.tracks(tag)) {
    reply.state = WatchedAnswer_enum::awaited;
    return reply;
  }
  // A successful reply comes after the value it answers with; one that
  // failed sends none, though an older answer of the path may have come
  // meanwhile.
  const bool answered = watch->replied_i && watch->succeeded_i && watch->valueSeen_i;
  if (answered) {
    reply.state = WatchedAnswer_enum::value;
    reply.value = watch->answer_i;
    reply.overtaken = watch->overtaken_i;
  }
  watches_i.erase(watch);
  return reply;
}

std::vector<std::string> AnswerWatches::since(std::uint32_t tag) const {
  std::vector<std::string> paths;
  for (const Watch& watch : watches_i) {
    // Tags count up and wrap past 0: "after" is the distance forward.
    if (tag == 0 || static_cast<std::uint32_t>(watch.tag_i - tag) - 1U < 0x80000000U) paths.push_back(watch.path_i);
  }
  return paths;
}

void AnswerWatches::forget(std::uint32_t tag) noexcept {
  watches_i.erase(std::remove_if(watches_i.begin(), watches_i.end(), [tag](const Watch& w) { return w.tag_i == tag; }),
                  watches_i.end());
}

std::vector<std::string> AnswerWatches::awaited(const AsyncRequestsContainer& requests) const {
  std::vector<std::string> paths;
  for (const Watch& watch : watches_i) {
    if (!watch.replied_i && requests.tracks(watch.tag_i)) paths.push_back(watch.path_i);
  }
  return paths;
}

void AnswerWatches::noteValue(const std::string& path, tickType stamp, const vqNode& node) noexcept {
  for (Watch& watch : watches_i) {
    if (watch.path_i != path) continue;
    if (watch.replied_i) {
      // A value after the reply: the answer is no longer what the node holds.
      watch.overtaken_i = true;
      continue;
    }
    watch.valueSeen_i = true;
    watch.newestSeen_i = std::max(watch.newestSeen_i, stamp);
    try {
      watch.values_i.emplace_back(stamp, settingText(node));
    } catch (...) {
      // Without its values the watch still tells whether one came.
      watch.values_i.clear();
    }
  }
}

void AnswerWatches::noteReply(const VQAsyncReply& reply, const AsyncRequest& request) {
  // A reply names the stamp of the sample that answered it, and one push
  // carries a node's samples before its replies: a later get's answer may
  // have come before an earlier get's reply, and one sample may answer both.
  // Where the stamps are known, a get is answered when a sample that new
  // has come.
  const bool stamped = reply.sampleTimeStamp != 0;
  std::string path;
  for (Watch& watch : watches_i) {
    if (watch.replied_i) continue;
    if (watch.tag_i == reply.tag) {
      watch.replied_i = true;
      watch.succeeded_i = reply.resultCode == 0;
      if (stamped && watch.newestSeen_i != 0) watch.valueSeen_i = watch.newestSeen_i >= reply.sampleTimeStamp;
      // One push may carry a later value of the node (another client's
      // change) before this reply: the answer is the sample it names.
      for (const auto& [at, text] : watch.values_i) {
        if (!stamped || at == 0 || at <= reply.sampleTimeStamp) {
          watch.answer_i = text;
        } else {
          watch.overtaken_i = true;
        }
      }
      watch.values_i.clear();
      continue;
    }
    if (request.command_i != asynccommand::getAsEvent) continue;
    if (path.empty()) path = polledPath(request.path_i);
    // Without stamps: the server answers the gets of one node in their
    // order, so what came of the path so far answered the earlier get (the
    // value before the set).
    if (watch.path_i == path && !(stamped && watch.newestSeen_i != 0)) {
      watch.valueSeen_i = false;
      watch.values_i.clear();
    }
  }
}

}  // namespace norvex
