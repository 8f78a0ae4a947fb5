// PID stream nodes: the value, error and shift of each unit's stream record,
// units beyond the first four, the gates, and the scaling record.

#include "NodeKindsSupport.hpp"

#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace norvex {
namespace {

using nodetest::Bytes;
using nodetest::DeviceState;
using test::PidEntry;

constexpr std::uint32_t kUnit0 = 0xA800;
constexpr std::uint32_t kStride = 0x100;

DeviceState pidDevice(std::uint32_t units) {
  DeviceState device;
  for (std::uint32_t u = 0; u < units; ++u) device.global.addressPIDs_i.push_back(kUnit0 + u * kStride);
  return device;
}

struct StreamNodes {
  Node<StreamPIDValueDeviceQMB> value{"/DEV1/PIDS/1/STREAM/VALUE", 1, 76};
  Node<StreamPIDErrorDeviceQMB> error{"/DEV1/PIDS/1/STREAM/ERROR", 2, 76};
  Node<StreamPIDShiftDeviceQMB> shift{"/DEV1/PIDS/1/STREAM/SHIFT", 3, 76};

  // The worker hands a unit's record to all three nodes.
  void append(DeviceState& device, const Bytes& bytes, std::uint32_t address) {
    EXPECT_EQ(device.append(value, bytes, 0, address), bytes.size());
    EXPECT_EQ(device.append(error, bytes, 0, address), bytes.size());
    EXPECT_EQ(device.append(shift, bytes, 0, address), bytes.size());
  }
};

template <class T>
std::vector<double> valuesOf(const Node<T>& node) {
  std::vector<double> out;
  for (const T& s : node.samples()) out.push_back(s.value);
  return out;
}

TEST(NodePid, EachNodeTakesItsQuantity) {
  struct Case {
    const char* name;
    std::uint32_t units;
    std::uint32_t unit;
    std::vector<PidEntry> entries;
    std::vector<double> values, errors, shifts;
  };
  const Case cases[] = {
      {"unit 1", 4, 1, {{10, 1000, -4}, {11, 1000, -4}}, {500, 500}, {-8, -8}, {300, 300}},
      {"stamps going back stay in record order", 4, 1, {{11, 1000, 0}, {10, 200, 0}}, {500, 100}, {0, 0}, {300, -100}},
      {"unit 5 of a six-unit device", 6, 5, {{10, 1000, -4}}, {1000}, {-4}, {1000}},
      {"wrapping shift",
       4,
       1,
       {{10, INT64_MIN, 0}},
       {0.5 * -9223372036854775808.0},
       {0},
       {0.5 * 9223372036854775408.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceState device = pidDevice(c.units);
    Node<scalingPIDDeviceQMB> scaling("/DEV1/RAW/SCALING/PIDS", 1, 76);
    device.append(scaling, test::pidScalingRecord({{1, 1, 0}, {0.5F, 2.0F, 400}}), 5);
    StreamNodes nodes;
    nodes.append(device, test::pidStreamRecord(c.entries), kUnit0 + c.unit * kStride);
    EXPECT_EQ(valuesOf(nodes.value), c.values);
    EXPECT_EQ(valuesOf(nodes.error), c.errors);
    EXPECT_EQ(valuesOf(nodes.shift), c.shifts);
    EXPECT_EQ(nodes.value.current().timeStamp, c.entries.back().timeStamp);
  }
}

TEST(NodePid, GatesRecordShapesAndAddresses) {
  DeviceState device = pidDevice(4);
  device.gates.armAll(100);
  Node<StreamPIDValueDeviceQMB> value("/DEV1/PIDS/0/STREAM/VALUE", 1, 76);
  device.append(value, test::pidStreamRecord({{90, 1, 0}, {100, 2, 0}, {101, 3, 0}, {95, 4, 0}}), 0, kUnit0);
  EXPECT_EQ(valuesOf(value), (std::vector<double>{3, 4}));
  EXPECT_FALSE(device.gates.gates_i[GATE_PID_VALUE].armed_i);
  EXPECT_TRUE(device.gates.gates_i[GATE_PID_ERROR].armed_i);
  EXPECT_TRUE(device.gates.gates_i[GATE_PID_SHIFT].armed_i);

  Node<StreamPIDErrorDeviceQMB> error("/DEV1/PIDS/0/STREAM/ERROR", 2, 76);
  EXPECT_EQ(device.append(error, {}, 0, kUnit0), 0u);
  EXPECT_TRUE(error.hasValue());
  try {
    device.append(error, Bytes(25, 0), 0, kUnit0);
    ADD_FAILURE() << "a 25-byte record was taken";
  } catch (const VQIOInternalException& e) {
    EXPECT_STREQ(e.what(), "Illegal length of StreamPIDDeviceQMB.");
  }
  Node<StreamPIDShiftDeviceQMB> shift("/DEV1/PIDS/9/STREAM/SHIFT", 3, 76);
  try {
    device.append(shift, test::pidStreamRecord({{1, 1, 1}}), 0, kUnit0 + 9 * kStride);
    ADD_FAILURE() << "a record at no unit's address was taken";
  } catch (const VQIOInternalException& e) {
    EXPECT_STREQ(e.what(), "Illegal address for StreamPIDShiftDeviceQMB");
  }
  EXPECT_FALSE(shift.hasValue());

  Node<StreamPIDDeviceQMB> raw("/DEV1/RAW/PIDS/0/STREAM/SAMPLES", 4, 76);
  EXPECT_THROW(device.append(raw, test::pidStreamRecord({{1, 1, 1}}), 0, kUnit0), VQInternalException);
  raw.set(std::string("7"), 12);  // the text is not read
  EXPECT_EQ(raw.value(), 0.0);
  EXPECT_EQ(raw.current().timeStamp, 12u);
}

TEST(NodePid, ScalingRecords) {
  struct Case {
    const char* name;
    std::size_t entries;
    std::uint64_t secondStamp;
    std::size_t sampleEntries;
  };
  const Case cases[] = {
      {"four units", 4, 20, 4},
      {"six entries, four units applied", 6, 20, 6},
      {"same stamp replaces the lists", 4, 10, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceState device = pidDevice(0);
    test::LogRecorder logs;
    Node<scalingPIDDeviceQMB> node("/DEV1/RAW/SCALING/PIDS", 1, 76);
    device.append(node, test::pidScalingRecord(std::vector<test::PidScale>(4, {9, 9, 9})), 10);
    std::vector<test::PidScale> units;
    for (std::size_t k = 0; k < c.entries; ++k) {
      units.push_back({static_cast<float>(k + 1), 0.25F, 100 * k});
    }
    device.append(node, test::pidScalingRecord(units), c.secondStamp);
    EXPECT_EQ(node.current().value_i.size(), c.sampleEntries);
    EXPECT_EQ(node.current().error_i.size(), c.sampleEntries);
    EXPECT_EQ(node.current().centerPoint_i.size(), c.sampleEntries);
    EXPECT_EQ(device.global.scalingPIDValues_i, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(device.global.centerPointPIDs_i, (std::vector<std::int64_t>{0, 100, 200, 300}));
    const auto logged = logs.startingWith(logging::debug, "Updated pid scaling ");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1], "Updated pid scaling 1 0.25 0 2 0.25 100 3 0.25 200 4 0.25 300 ");
  }

  DeviceState device = pidDevice(0);
  test::LogRecorder logs;
  Node<scalingPIDDeviceQMB> node("/DEV1/RAW/SCALING/PIDS", 1, 76);
  device.append(node, test::pidScalingRecord({{2, 2, 2}}), 10);
  device.append(node, test::pidScalingRecord({{3, 3, 3}}), 5);  // older: dropped
  EXPECT_EQ(device.global.scalingPIDValues_i[0], 2.0);
  EXPECT_EQ(logs.startingWith(logging::error, "Timestamp inversion detected").size(), 1u);
  EXPECT_THROW(device.append(node, Bytes(20, 0), 30), VQIOInternalException);
  device.append(node, {}, 40);  // no entries: an empty list has no value
  EXPECT_TRUE(std::isnan(node.value()));

  Node<scalingPIDDeviceQMB> fresh("/DEV1/RAW/SCALING/PIDS", 1, 76);
  EXPECT_EQ(fresh.value(), 0.0);
  fresh.set(2.5, 1);
  std::vector<std::uint8_t> out;
  fresh.serializeAll(out, device.global);
  EXPECT_EQ(out.size(), 256u);
  EXPECT_EQ(out, test::pidScalingRecord(std::vector<test::PidScale>(16, {2.5F, 1.0F, 0})));
}

TEST(NodePid, StreamsReachClientsAsDoubles) {
  DeviceState device = pidDevice(1);
  Node<StreamPIDValueDeviceQMB> value("/DEV1/PIDS/0/STREAM/VALUE", 1, 76);
  device.append(value, test::pidStreamRecord({{3, 7, 0}}), 0, kUnit0);
  const nodetest::Visit inVisit = nodetest::visitNode(value, 65536, false, true);
  nodetest::BodyReader in(inVisit.body);
  EXPECT_EQ(nodetest::readHead(in).valueType, 32);
  EXPECT_EQ(in.u64(), 3u);
  EXPECT_EQ(in.f64(), 7.0);
  Node<scalingPIDDeviceQMB> scaling("/DEV1/RAW/SCALING/PIDS", 1, 76);
  scaling.set(1.0, 1);
  EXPECT_TRUE(nodetest::visitNode(scaling).body.empty());
}

}  // namespace
}  // namespace norvex
