#pragma once
// Helpers of the LabVIEW layer's tests: hand-built events in a real event
// buffer, clusters whose arrays the host stand-in allocates and the test
// releases, and a view of a LabVIEW array as a vector.

#include "LVHostStandIn.h"
#include "vqLV.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace norvex {
namespace test {

// An event buffer of vqLvInit's size holding the given value data.
class TestEvent {
public:
  TestEvent(std::uint32_t valueType, std::uint32_t count, const std::string& path,
            const std::vector<std::uint8_t>& data = {})
      : event_i(vqAPIAllocateEventEx()) {
    EXPECT_NE(event_i, nullptr);
    event_i->valueType = valueType;
    event_i->count = count;
    std::memset(event_i->path, 0, sizeof event_i->path);
    std::memcpy(event_i->path, path.data(), std::min(path.size(), sizeof event_i->path));
    EXPECT_LE(data.size(), std::size_t{VQ_EVENT_DATA_SIZE});
    if (!data.empty()) std::memcpy(event_i->value.untyped, data.data(), data.size());
  }
  ~TestEvent() { vqAPIDeallocateEventEx(event_i); }
  TestEvent(const TestEvent&) = delete;
  TestEvent& operator=(const TestEvent&) = delete;

  VQEvent* get() const noexcept { return event_i; }
  operator VQEvent*() const noexcept { return event_i; }
  VQEvent* operator->() const noexcept { return event_i; }
  std::uint8_t* data() const noexcept { return static_cast<std::uint8_t*>(event_i->value.untyped); }

private:
  VQEvent* event_i;
};

// Appends the bytes of a record.
template <typename Record>
void append(std::vector<std::uint8_t>& bytes, const Record& record, std::size_t size = sizeof(Record)) {
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&record);
  bytes.insert(bytes.end(), raw, raw + size);
}

template <typename Element>
void appendAll(std::vector<std::uint8_t>& bytes, const std::vector<Element>& elements) {
  for (const Element& element : elements) append(bytes, element);
}

// The elements of a LabVIEW array; empty for a null handle.
template <typename Block>
auto elements(Block** handle) {
  using Element = std::remove_reference_t<decltype((*handle)->elements[0])>;
  std::vector<Element> values;
  if (handle == nullptr || *handle == nullptr) return values;
  values.assign((*handle)->elements, (*handle)->elements + (*handle)->count);
  return values;
}

template <typename Block>
std::int32_t countOf(Block** handle) {
  return handle == nullptr || *handle == nullptr ? 0 : (*handle)->count;
}

// Releases the arrays of a cluster when the test ends.
template <typename... Handles>
void disposeHandles(Handles&... handles) {
  (lvStandInDisposeHandle(handles), ...);
  ((handles = nullptr), ...);
}

inline void disposeArrays(VQLVByteArrayCluster& c) { disposeHandles(c.bytes); }
inline void disposeArrays(VQLVScopeCluster& c) {
  disposeHandles(c.channelEnable, c.channelInput, c.channelBWLimit, c.channelMath, c.channelScaling, c.extendedHeader,
                 c.samplesInt16, c.samplesInt32, c.samplesFloat);
}
inline void disposeArrays(VQLVPwaCluster& c) { disposeHandles(c.binPhase, c.x, c.y, c.countBin); }
inline void disposeArrays(VQLVDIOCluster& c) { disposeHandles(c.timeStamp, c.bits); }
inline void disposeArrays(VQLVDoubleTSCluster& c) { disposeHandles(c.timeStamp, c.value); }
inline void disposeArrays(VQLVDemodClusterEx& c) {
  disposeHandles(c.timeStamp, c.x, c.y, c.phase, c.frequency, c.bits, c.auxIn0, c.auxIn1, c.trigger);
}
inline void disposeArrays(VQLVDemodCluster& c) {
  disposeHandles(c.timeStamp, c.x, c.y, c.phase, c.frequency, c.bits, c.auxIn0, c.auxIn1);
}
inline void disposeArrays(VQLVAuxInCluster& c) { disposeHandles(c.timeStamp, c.ch0, c.ch1); }
inline void disposeArrays(VQLVTreeChangeCluster&) {}

// A cluster as a LabVIEW diagram holds it: zero-initialised, its arrays
// owned by the host.
template <typename Cluster>
class LVCluster {
public:
  LVCluster() = default;
  ~LVCluster() { disposeArrays(cluster_i); }
  LVCluster(const LVCluster&) = delete;
  LVCluster& operator=(const LVCluster&) = delete;

  Cluster* ptr() noexcept { return &cluster_i; }
  Cluster* operator->() noexcept { return &cluster_i; }
  Cluster& get() noexcept { return cluster_i; }

private:
  Cluster cluster_i{};
};

// The demodulator sample number i of a test stream: every field distinct.
inline VQDemodSample demodSample(std::uint32_t i) {
  VQDemodSample s{};
  s.timeStamp = 1000 + 16 * std::uint64_t{i};
  s.x = 0.5 + i;
  s.y = -1.5 - i;
  s.frequency = 1e3 + i;
  s.phase = 0.25 * i;
  s.bits = 0x100 + i;
  s.trigger = 0x200 + i;
  s.auxIn0 = 10.0 + i;
  s.auxIn1 = 20.0 + i;
  return s;
}

inline std::vector<std::uint8_t> demodSamples(std::uint32_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < count; ++i) append(bytes, demodSample(i));
  return bytes;
}

// Resets the host stand-in for each test.
class LVTest : public ::testing::Test {
protected:
  void SetUp() override { lvStandInReset(); }
  void TearDown() override { lvStandInReset(); }

  static std::vector<std::int32_t> resizeCodes() {
    std::vector<std::int32_t> codes(lvStandInCallCodes(nullptr, 0));
    lvStandInCallCodes(codes.data(), codes.size());
    return codes;
  }
};

}  // namespace test
}  // namespace norvex
