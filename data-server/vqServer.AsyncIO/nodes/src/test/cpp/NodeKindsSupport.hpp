#pragma once
// What the tests of the node data types share: a device model with the first
// model's clock, the device's decoding state, and a session visitor run.

#include "APINodeVisitor.hpp"
#include "DeviceRecords.hpp"
#include "GlobalState.hpp"
#include "LogRecorder.hpp"
#include "Node.hpp"
#include "NodeDeviceModel.hpp"
#include "NodeTestSupport.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace nodetest {

using test::Bytes;
using test::DeviceRecord;

constexpr double kClockBase = 1.8e9;

// The node types read only the clock, the scales and the scope format of the
// model; unit addresses come from GlobalState's caches, which tests fill.
class ClockModel : public NodeDeviceModel {
public:
  double getClockBase() const override { return kClockBase; }
  double getFrequencyScale() const override { return kClockBase * std::ldexp(1.0, -48); }
  double getPhaseScale() const override { return 6.283185307179586 / 65536.0; }
  std::uint32_t getFeatureCount(Feature_enum) const override { return 0; }
  // No units, so no unit has an address.
  std::uint32_t getFeatureAddress(Feature_enum, std::uint32_t) const override { return 0; }
  std::uint32_t scopeFrameType() const noexcept override { return 5; }
  double scopeClockBase() const noexcept override { return 6e7; }
};

// One device's decoding state and one session's gates.
struct DeviceState {
  GlobalState global;
  TimeStampGatingState gates;

  DeviceState() { global.deviceModel_i = std::make_shared<ClockModel>(); }

  template <class T>
  std::size_t append(Node<T>& node, const Bytes& bytes, std::uint64_t timeStamp = 0, std::uint32_t address = 0) {
    DeviceRecord record(bytes, address, timeStamp);
    return node.append(record.seq, global, gates);
  }
};

// One streaming visit (or a get reply) of the session's visitor.
struct Visit {
  std::vector<std::uint8_t> body;
  std::uint64_t lastTimestamp = 0;
};

inline Visit visitNode(NodeBase& node, std::uint64_t maxPayload = 65536, bool lastValueOnly = false,
                       bool withTimestamps = false) {
  Visit visit;
  APINodeVisitor visitor(visit.body, maxPayload, lastValueOnly, withTimestamps);
  node.accept(visitor);
  visit.lastTimestamp = visitor.lastTimestamp_i;
  return visit;
}

}  // namespace nodetest
}  // namespace norvex
