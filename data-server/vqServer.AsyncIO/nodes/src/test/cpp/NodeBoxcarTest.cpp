// Boxcar nodes: the conversion of raw samples with each unit's scale and
// offset, units beyond the first two, the gate, and the scaling record.

#include "NodeKindsSupport.hpp"

#include "VQException.hpp"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace norvex {
namespace {

using nodetest::Bytes;
using nodetest::DeviceState;
using test::BoxcarEntry;

// Unit u sits at kUnit0 + u * kStride, so unit 3 is at 0x8300. The stride leaves the low address
// bits free for flags.
constexpr std::uint32_t kUnit0 = 0x8000;
constexpr std::uint32_t kStride = 0x100;

// A device with `units` boxcar units whose addresses are known.
DeviceState boxcarDevice(std::uint32_t units) {
  DeviceState device;
  // The position in this list is the unit number, so the addresses must be pushed in unit order.
  for (std::uint32_t u = 0; u < units; ++u) device.global.addressBoxcars_i.push_back(kUnit0 + u * kStride);
  return device;
}

TEST(NodeBoxcar, RawValuesScaledPerUnit) {
  struct Case {
    std::int64_t raw;
    float scale;
    std::int64_t offset;
    double value;
  };
  // The value is (raw / 65536, rounded down, + offset) * scale. Rounding down matters below zero:
  // -1 gives -1.0, while 65535 gives 0.0. With scale 0.5 and offset 2, raw 65536 gives (1 + 2) *
  // 0.5 = 1.5.
  const Case cases[] = {
      {65536, 1.0F, 0, 1.0}, {-65536, 1.0F, 0, -1.0}, {-1, 1.0F, 0, -1.0},
      {65535, 1.0F, 0, 0.0}, {65536, 0.5F, 2, 1.5},   {std::int64_t{1} << 40, 2.0F, -1, 2.0 * ((1 << 24) - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    DeviceState device = boxcarDevice(2);
    Node<scalingBoxcarDeviceQMB> scaling("/DEV1/RAW/SCALING/BOXCARS", 1, 76);
    // The scaling record has to arrive before the samples, since they are converted as they are
    // appended. Unit 0 gets neutral factors, so using the wrong unit's entry would show in the
    // cases with another scale or offset.
    device.append(scaling, test::boxcarScalingRecord({{1.0F, 0}, {c.scale, c.offset}}), 5);
    Node<BoxcarDeviceQMB> node("/DEV1/BOXCARS/1/SAMPLE", 2, 76);
    // Flag bits of the address word do not change the unit.
    EXPECT_EQ(device.append(node, test::boxcarRecord({{10, c.raw}}), 0, kUnit0 + kStride + 1), 16u);
    ASSERT_EQ(node.samples().size(), 1u);
    EXPECT_EQ(node.samples()[0].timeStamp, 10u);
    EXPECT_EQ(node.value(), c.value);
  }
}

TEST(NodeBoxcar, EveryUnitOfTheDeviceProducesSamples) {
  DeviceState device = boxcarDevice(4);
  Node<scalingBoxcarDeviceQMB> scaling("/DEV1/RAW/SCALING/BOXCARS", 1, 76);
  device.append(scaling, test::boxcarScalingRecord({{1, 0}, {1, 0}, {1, 0}, {3.0F, 0}}), 5);
  EXPECT_EQ(device.global.scalingBoxcars_i, (std::vector<double>{1, 1, 1, 3}));

  Node<BoxcarDeviceQMB> unit3("/DEV1/BOXCARS/3/SAMPLE", 2, 76);
  // The record's address selects the unit and with it the scale, here 1 * 3.0. The node's path
  // plays no part in the test helper's call.
  device.append(unit3, test::boxcarRecord({{10, 65536}}), 0, kUnit0 + 3 * kStride);
  ASSERT_EQ(unit3.samples().size(), 1u);
  EXPECT_EQ(unit3.value(), 3.0);

  Node<BoxcarDeviceQMB> stray("/DEV1/BOXCARS/9/SAMPLE", 3, 76);
  try {
    // Address 0x8900 matches none of the four known units. The record is refused instead of being
    // converted with some other unit's factors, and the node stays without a value.
    device.append(stray, test::boxcarRecord({{10, 65536}}), 0, kUnit0 + 9 * kStride);
    ADD_FAILURE() << "a record at no unit's address was taken";
  } catch (const VQIOInternalException& e) {
    EXPECT_STREQ(e.what(), "Illegal address for BoxcarDeviceQMB");
  }
  EXPECT_FALSE(stray.hasValue());
}

TEST(NodeBoxcar, GateAndRecordShapes) {
  DeviceState device = boxcarDevice(2);
  Node<BoxcarDeviceQMB> node("/DEV1/BOXCARS/0/SAMPLE", 1, 76);
  device.gates.armAll(100);
  // The gate wants a stamp later than 100, so 90 and 100 are dropped and 101 opens it. No scaling
  // record was sent, and the unit's starting factors leave 3 * 65536 as 3.0.
  const std::vector<BoxcarEntry> entries = {{90, 65536}, {100, 65536}, {101, 2 * 65536}, {95, 3 * 65536}};
  device.append(node, test::boxcarRecord(entries), 0, kUnit0);
  ASSERT_EQ(node.samples().size(), 2u);
  EXPECT_EQ(node.samples()[0].timeStamp, 101u);
  EXPECT_EQ(node.samples()[1].timeStamp, 95u);  // after the gate, arrival order
  EXPECT_EQ(node.current().value, 3.0);
  EXPECT_FALSE(device.gates.gates_i[GATE_BOXCAR].armed_i);

  Node<BoxcarDeviceQMB> empty("/DEV1/BOXCARS/0/SAMPLE", 1, 76);
  // An empty record consumes nothing and adds no sample but still marks the node as having a
  // value. The 24 bytes tried next are one and a half 16-byte entries and are refused.
  EXPECT_EQ(device.append(empty, {}, 0, kUnit0), 0u);
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_TRUE(empty.hasValue());
  try {
    device.append(empty, Bytes(24, 0), 0, kUnit0);
    ADD_FAILURE() << "a 24-byte record was taken";
  } catch (const VQIOInternalException& e) {
    EXPECT_STREQ(e.what(), "Illegal length of BoxcarDeviceQMB.");
  }

  // Boxcar values are never written to the device.
  std::vector<std::uint8_t> out;
  // With nothing buffered serializeAll has nothing to refuse and returns quietly. serializeCurrent
  // throws even then, because there is always a current value to write.
  empty.serializeAll(out, device.global);
  EXPECT_THROW(empty.serializeCurrent(out, device.global), VQIOInternalException);
  EXPECT_THROW(node.serializeAll(out, device.global), VQIOInternalException);
  EXPECT_TRUE(out.empty());
}

TEST(NodeBoxcar, ScalingRecords) {
  struct Case {
    const char* name;
    std::uint64_t secondStamp;
    std::size_t samples;
    double scale1;  // scalingBoxcars_i[1] afterwards
    std::size_t inversions;
  };
  // The first record is stamped 10, and the second stamp decides: 20 appends, 10 overwrites, 5 is
  // dropped with an error in the log. A dropped record must not touch the device-wide scale
  // either, so that one stays 2.0.
  const Case cases[] = {
      {"later record adds a sample", 20, 2, 4.0, 0},
      {"same stamp replaces the lists", 10, 1, 4.0, 0},
      {"older record is dropped", 5, 1, 2.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceState device = boxcarDevice(2);
    test::LogRecorder logs;
    Node<scalingBoxcarDeviceQMB> node("/DEV1/RAW/SCALING/BOXCARS", 1, 76);
    device.append(node, test::boxcarScalingRecord({{1.0F, 7}, {2.0F, -7}}), 10);
    device.append(node, test::boxcarScalingRecord({{3.0F, 8}, {4.0F, -8}}), c.secondStamp);
    EXPECT_EQ(node.samples().size(), c.samples);
    // Two entries mean that a record replaces the lists; if they were appended to, there would be
    // four after the second record.
    EXPECT_EQ(node.current().scale.size(), 2u);
    EXPECT_EQ(node.current().offset.size(), 2u);
    EXPECT_EQ(device.global.scalingBoxcars_i[1], c.scale1);
    EXPECT_EQ(logs.startingWith(logging::error, "Timestamp inversion detected").size(), c.inversions);
  }

  DeviceState device = boxcarDevice(2);
  Node<scalingBoxcarDeviceQMB> node("/DEV1/RAW/SCALING/BOXCARS", 1, 76);
  EXPECT_EQ(node.value(), 0.0);
  // The text is converted before anything is stored, so a bad one leaves the buffer empty.
  EXPECT_THROW(node.set(std::string("abc"), 1), boost::bad_lexical_cast);
  EXPECT_TRUE(node.isEmpty());
  node.set(std::string("2.5"), 1);
  EXPECT_EQ(node.value(), 2.5);
  std::vector<std::uint8_t> out;
  node.serializeCurrent(out, device.global);
  // A single number set by a client becomes the scale of both units, with offset 0.
  EXPECT_EQ(out, test::boxcarScalingRecord({{2.5F, 0}, {2.5F, 0}}));
  device.append(node, {}, 30);  // an empty newer record: no scale, no failure
  EXPECT_TRUE(std::isnan(node.value()));
  EXPECT_THROW(device.append(node, Bytes(20, 0), 31), VQIOInternalException);
}

TEST(NodeBoxcar, ClientRecordsAreStampedDoubles) {
  DeviceState device = boxcarDevice(1);
  Node<BoxcarDeviceQMB> node("/DEV1/BOXCARS/0/SAMPLE", 1, 76);
  device.append(node, test::boxcarRecord({{7, 65536}, {8, 2 * 65536}}), 0, kUnit0);
  // The last argument asks for stamped values: the body then has value type 32, and each double is
  // preceded by its stamp.
  const nodetest::Visit visit = nodetest::visitNode(node, 65536, false, true);
  nodetest::BodyReader in(visit.body);
  const nodetest::BodyHead head = nodetest::readHead(in);
  EXPECT_EQ(head.valueType, 32);
  EXPECT_EQ(head.count, 2u);
  EXPECT_EQ(in.u64(), 7u);
  EXPECT_EQ(in.f64(), 1.0);
  EXPECT_EQ(in.u64(), 8u);
  EXPECT_EQ(in.f64(), 2.0);
  Node<scalingBoxcarDeviceQMB> scaling("/DEV1/RAW/SCALING/BOXCARS", 1, 76);
  scaling.set(1.0, 1);
  // Scaling records stay internal to the server: even with a value set, the visit produces no
  // body.
  EXPECT_TRUE(nodetest::visitNode(scaling).body.empty());
}

}  // namespace
}  // namespace norvex
