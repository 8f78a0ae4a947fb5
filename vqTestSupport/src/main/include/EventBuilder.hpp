#pragma once
// Builds polled events as the C API hands them over: one allocated event
// block whose data area is filled with the C API's record structs.

#include "DAQNode.hpp"
#include "vqAPI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

class EventBuilder {
public:
  EventBuilder() : event_i(vqAPIAllocateEventEx(), &vqAPIDeallocateEventEx) {}

  VQEvent& event() { return *event_i; }
  std::uint8_t* data() { return static_cast<std::uint8_t*>(event_i->value.untyped); }

  // count records of type R copied from `records`.
  template <typename R>
  VQEvent& records(std::uint32_t valueType, const std::vector<R>& records, const std::string& path = "/dev0/x") {
    head(valueType, std::uint32_t(records.size()), path);
    if (!records.empty()) std::memcpy(data(), records.data(), records.size() * sizeof(R));
    return *event_i;
  }

  // Head only; the caller writes the data area itself.
  VQEvent& head(std::uint32_t valueType, std::uint32_t count, const std::string& path = "/dev0/x") {
    event_i->valueType = valueType;
    event_i->count = count;
    std::memset(event_i->path, 0, sizeof event_i->path);
    std::strncpy(event_i->path, path.c_str(), sizeof event_i->path - 1);
    return *event_i;
  }

  VQEvent& demod(const std::vector<tickType>& timestamps, const std::string& path = "/dev0/demods/0/sample") {
    std::vector<VQDemodSample> samples;
    for (tickType t : timestamps) {
      VQDemodSample s{};
      s.timeStamp = t;
      s.x = double(t);
      s.y = 1.0;
      samples.push_back(s);
    }
    return records(VQ_VALUE_TYPE_DEMOD_SAMPLE, samples, path);
  }

private:
  std::unique_ptr<VQEvent, void (*)(VQEvent*)> event_i;
};

template <typename T>
std::shared_ptr<vqData<T>> makeNode(std::size_t chunks = 1, bool timestamped = true) {
  auto node = std::make_shared<vqData<T>>(timestamped);
  node->resize(chunks);
  return node;
}

// The timestamps of the latest chunk.
template <typename T>
std::vector<tickType> timestamps(const vqData<T>& node) {
  std::vector<tickType> out;
  for (const T& s : node.chunks().back()->samples) out.push_back(sampleTime(s));
  return out;
}

template <typename T>
std::vector<tickType> timestamps(const vqDataChunk<T>& chunk) {
  std::vector<tickType> out;
  for (const T& s : chunk.samples) out.push_back(sampleTime(s));
  return out;
}

// A CoreDouble node whose chunks hold the given timestamps (value = timestamp).
inline std::shared_ptr<vqData<CoreDouble>> doubleNode(const std::vector<std::vector<tickType>>& chunks) {
  auto node = std::make_shared<vqData<CoreDouble>>(true);
  for (const auto& stamps : chunks) {
    node->grow(1);
    for (tickType t : stamps) node->chunks().back()->append(CoreDouble{t, double(t)});
  }
  return node;
}

// The call throws an E with exactly this message.
template <typename E = VQException>
void expectMessage(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(message, e.what());
  }
}

}  // namespace test
}  // namespace norvex
