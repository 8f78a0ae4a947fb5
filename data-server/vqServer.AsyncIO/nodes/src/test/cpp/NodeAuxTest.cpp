// Aux-input, DIO and arithmetic-unit nodes and the aux-input scale factors:
// record decoding, gates, device forms and client records.

#include "NodeKindsSupport.hpp"

#include "VQException.hpp"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace norvex {
namespace {

using nodetest::Bytes;
using nodetest::DeviceState;

// Each kind of node has its own gate, armed here with stamp 100, and only a later stamp opens it:
// the entries at 90 and 100 are dropped, 110 opens the gate, and 95 is then taken although it is
// older. Volts are count * scale / 32768, so 16384 reads as 5.0 at the starting scale of 10.
TEST(NodeAux, AuxInputAndDioRecordsPassTheirGates) {
  DeviceState device;
  device.gates.armAll(100);
  Node<AuxInNodeDeviceQMB> aux("/DEV1/AUXINS/0/SAMPLE", 1, 76);
  device.append(aux, test::auxInRecord({{90, 1, 1}, {100, 2, 2}, {110, 16384, -16384}, {95, 3, 3}}));
  ASSERT_EQ(aux.samples().size(), 2u);
  EXPECT_EQ(aux.samples()[0].timeStamp, 110u);
  EXPECT_EQ(aux.samples()[0].ch0, 5.0);
  EXPECT_EQ(aux.samples()[0].ch1, -5.0);
  EXPECT_EQ(aux.current().timeStamp, 95u);  // arrival order, no stamp check
  // A sample holds two channels, so there is no one number for value() to return and it gives NaN.
  EXPECT_TRUE(std::isnan(aux.value()));
  EXPECT_FALSE(device.gates.gates_i[GATE_AUXIN].armed_i);
  EXPECT_TRUE(device.gates.gates_i[GATE_DIO].armed_i);

  Node<DioNodeDeviceQMB> dio("/DEV1/DIOS/0/INPUT", 1, 76);
  // The aux-input entries left the DIO gate armed, so the entry at 100 is still dropped and 101 is
  // the first one taken. The bits must convert as unsigned: 0xDEADBEEF has its top bit set and
  // would turn negative as a signed number.
  device.append(dio, test::dioRecord({{100, 1}, {101, 0xDEADBEEF}}));
  ASSERT_EQ(dio.samples().size(), 1u);
  EXPECT_EQ(dio.value(), static_cast<double>(0xDEADBEEFu));

  struct Case {
    NodeBase* node;
    const char* error;
  };
  Node<AuxInNodeDeviceQMB> emptyAux("/DEV1/AUXINS/1/SAMPLE", 1, 76);
  Node<DioNodeDeviceQMB> emptyDio("/DEV1/DIOS/1/INPUT", 1, 76);
  const Case cases[] = {{&emptyAux, "Illegal length of AuxInNodeDeviceQMB."},
                        {&emptyDio, "Illegal length of DioNodeDeviceQMB."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // An empty record is legal: it consumes 0 bytes and buffers no sample, yet the node counts as
    // having a value afterwards. That makes isEmpty() and hasValue() independent questions.
    test::DeviceRecord nothing({}, 0, 1);
    EXPECT_EQ(c.node->append(nothing.seq, device.global, device.gates), 0u);
    EXPECT_TRUE(c.node->isEmpty());
    EXPECT_TRUE(c.node->hasValue());
    test::DeviceRecord odd(Bytes(16, 0), 0, 1);
    try {
      c.node->append(odd.seq, device.global, device.gates);
      ADD_FAILURE() << "a 16-byte record was taken";
    } catch (const VQIOInternalException& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    // The refused record must leave nothing behind, not even a partly decoded entry.
    EXPECT_TRUE(c.node->isEmpty());
  }
}

// A scale record has two effects: the node keeps the full list, here eight words, while only the
// first two go to the device-wide scales that aux-input samples are converted with.
TEST(NodeAux, AuxInputScaleAndDeviceForm) {
  DeviceState device;
  Node<scalingAuxInDeviceQMB> scaling("/DEV1/RAW/SCALING/AUXINS", 1, 76);
  device.append(scaling, test::floatRecord({5.0F, 2.5F, 9, 9, 9, 9, 9, 9}), 10);
  EXPECT_EQ(device.global.scalingAuxIns_i, (std::vector<double>{5.0, 2.5}));
  EXPECT_EQ(scaling.current().factors.size(), 8u);
  device.append(scaling, test::floatRecord({1, 1, 1, 1, 1, 1, 1, 1}), 10);  // same stamp replaces the list
  EXPECT_EQ(scaling.samples().size(), 1u);
  EXPECT_EQ(scaling.current().factors, std::vector<float>(8, 1.0F));
  // A newer record without words is accepted, but its empty list has no first factor, so value()
  // becomes NaN. The 6-byte record after it fails because it is not a whole number of 4-byte
  // floats.
  device.append(scaling, {}, 20);
  EXPECT_TRUE(std::isnan(scaling.value()));
  EXPECT_THROW(device.append(scaling, Bytes(6, 0), 30), VQIOInternalException);
  EXPECT_THROW(scaling.set(std::string("ten"), 40), boost::bad_lexical_cast);
  // A short list overwrites only the scales it has words for: the first becomes 10.0, while the
  // second keeps the 1.0 left by the earlier record of eight ones.
  device.append(scaling, test::floatRecord({10.0F}), 50);
  EXPECT_EQ(device.global.scalingAuxIns_i, (std::vector<double>{10.0, 1.0}));

  // The device form counts volts at the scale in force when serialising:
  // 16-bit wrap within 32 bits, 0 beyond them.
  struct Case {
    double volts;
    std::int16_t count;
  };
  // At scale 1.0 the count is volts * 32768. 1.220703125 V gives 40000, which does not fit 16
  // signed bits and wraps to 40000 - 65536 = -25536. 1e12 V exceeds even 32 bits and NaN has no
  // count, so both give 0.
  const Case cases[] = {{0.5, 16384}, {-1.0, -32768}, {1.220703125, -25536}, {1e12, 0}, {NAN, 0}};
  device.global.scalingAuxIns_i = {1.0, 1.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volts);
    AuxInNodeDeviceQMB sample;
    sample.timeStamp = 7;
    sample.ch0 = c.volts;
    // The sample is passed as the node's initial value, so serializeCurrent has something to write
    // although nothing was appended.
    Node<AuxInNodeDeviceQMB> aux("/DEV1/AUXINS/0/SAMPLE", 1, sample, 76);
    std::vector<std::uint8_t> out;
    aux.serializeCurrent(out, device.global);
    EXPECT_EQ(out, test::auxInRecord({{7, c.count, 0}}));
  }
  // Counts read at scale 10 give the same count back at scale 10; samples
  // already buffered keep their volts when the scale changes.
  device.global.scalingAuxIns_i = {10.0, 10.0};
  Node<AuxInNodeDeviceQMB> aux("/DEV1/AUXINS/0/SAMPLE", 1, 76);
  device.append(aux, test::auxInRecord({{7, 16384, -3}}));
  std::vector<std::uint8_t> out;
  aux.serializeAll(out, device.global);
  EXPECT_EQ(out, test::auxInRecord({{7, 16384, -3}}));
  // Scaling happens while decoding, so a change affects later records only: count 16384 now gives
  // 2.5 V, next to the buffered 5.0 V.
  device.global.scalingAuxIns_i[0] = 5.0;
  device.append(aux, test::auxInRecord({{8, 16384, 0}}));
  EXPECT_EQ(aux.samples()[0].ch0, 5.0);
  EXPECT_EQ(aux.samples()[1].ch0, 2.5);
  aux.set(3.0, 9);  // a set does not take the number
  EXPECT_EQ(aux.current().ch0, 0.0);
}

TEST(NodeAux, DioSetsAndForms) {
  struct Case {
    double number;
    std::uint32_t bits;
  };
  // The number is cut to an integer and its low 32 bits are kept: -1 sets all bits, 4294967297 is
  // 2^32 + 1 and leaves 1, and 5.9 loses its fraction.
  const Case cases[] = {{-1.0, 0xFFFFFFFFu}, {4294967297.0, 1}, {5.9, 5}};
  DeviceState device;
  for (const Case& c : cases) {
    Node<DioNodeDeviceQMB> dio("/DEV1/DIOS/0/INPUT", 1, 76);
    dio.set(c.number, 9);
    EXPECT_EQ(dio.current().bits, c.bits) << c.number;
    std::vector<std::uint8_t> out;
    dio.serializeAll(out, device.global);
    EXPECT_EQ(out, test::dioRecord({{9, c.bits}}));
  }
  Node<DioNodeDeviceQMB> dio("/DEV1/DIOS/0/INPUT", 1, 76);
  // A text set still makes a current sample, but the text is not converted, so the bits stay 0.
  dio.set(std::string("7"), 9);
  EXPECT_EQ(dio.current().bits, 0u);
}

TEST(NodeAux, ArithmeticUnitRecords) {
  // Comparing the bit pattern proves that the decimal literal rounds to exactly this float; memcpy
  // reads the bits without an aliasing cast.
  std::uint32_t factorBits;
  const float factor = 3.1401849e-16F;
  std::memcpy(&factorBits, &factor, 4);
  EXPECT_EQ(factorBits, 0x25B504F3u);

  const std::uint64_t one = std::uint64_t{1} << 52;  // 2^52: times 2^-51/sqrt(2) is sqrt(2)
  struct Case {
    const char* name;
    float scale;
    std::vector<std::uint64_t> words;
    std::vector<double> values;  // NaN for invalid
  };
  // The expected value is built from the float factor, not from an exact sqrt(2): the float is off
  // by about 2 parts in 10^8, far more than EXPECT_DOUBLE_EQ tolerates.
  const double root2 = static_cast<double>(one) * static_cast<double>(factor);
  // 0x2FF sets bits 0 to 7 and bit 9 but not bit 8, so that value stays valid. The flags would add
  // 767 to 2^52, a visible change, so the node has to strip them before scaling.
  const Case cases[] = {
      // Bit 8 marks an invalid value; the other flag bits are ignored.
      {"plain and flagged", 1.0F, {one, one | 0x100, one | 0x2FF}, {root2, NAN, root2}},
      {"scale zero", 0.0F, {one, one | 0x100}, {0.0, NAN}},
      {"no values", 1.0F, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceState device;
    Node<AuDeviceQMB> node("/DEV1/AUCARTS/0/SAMPLE", 1, 76);
    const Bytes bytes = test::auRecord(1000, 10, c.scale, c.words);
    EXPECT_EQ(device.append(node, bytes), bytes.size());
    ASSERT_EQ(node.samples().size(), c.values.size());
    EXPECT_TRUE(node.hasValue());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      // The record carries one start stamp and a spacing, from which each value's stamp is
      // derived: 1000, 1010, 1020.
      EXPECT_EQ(node.samples()[i].timeStamp, 1000u + 10 * i);
      if (std::isnan(c.values[i])) {
        EXPECT_TRUE(std::isnan(node.samples()[i].value));
      } else {
        EXPECT_DOUBLE_EQ(node.samples()[i].value, c.values[i]);
      }
    }
  }

  DeviceState device;
  Node<AuDeviceQMB> node("/DEV1/AUCARTS/0/SAMPLE", 1, 76);
  device.gates.armAll(100);
  // The second value would be stamped 150, past the gate, but the first stamp is 100 and so the
  // whole record is dropped. Unlike an empty record, a dropped one leaves hasValue() false.
  device.append(node, test::auRecord(100, 50, 1.0F, {one, one}));  // decided on the first stamp
  EXPECT_TRUE(node.isEmpty());
  EXPECT_FALSE(node.hasValue());
  EXPECT_THROW(device.append(node, Bytes(19, 0)), VQIOInternalException);
  Bytes wrongCount = test::auRecord(200, 1, 1.0F, {one});
  // The count starts in byte 0. It must agree with the bytes that follow, otherwise the node would
  // read past the end of the record.
  wrongCount[0] = 2;  // announces two values, carries one
  EXPECT_THROW(device.append(node, wrongCount), VQIOInternalException);
  EXPECT_TRUE(node.isEmpty());
  node.set(std::string("3"), 5);  // the text is not read
  EXPECT_EQ(node.value(), 0.0);
  node.set(2.5, 6);
  EXPECT_EQ(node.value(), 2.5);
}

TEST(NodeAux, ClientRecords) {
  DeviceState device;
  Node<AuxInNodeDeviceQMB> aux("/DEV1/AUXINS/0/SAMPLE", 1, 76);
  device.append(aux, test::auxInRecord({{7, 16384, -16384}, {8, 0, 0}}));
  const nodetest::Visit auxBodyVisit = nodetest::visitNode(aux);
  nodetest::BodyReader auxBody(auxBodyVisit.body);
  nodetest::BodyHead head = nodetest::readHead(auxBody);
  EXPECT_EQ(head.valueType, 5);
  EXPECT_EQ(head.count, 2u);
  EXPECT_EQ(auxBody.u64(), 7u);
  EXPECT_EQ(auxBody.f64(), 5.0);
  EXPECT_EQ(auxBody.f64(), -5.0);
  // An aux-input record is 24 bytes, a stamp and two doubles, so exactly the second sample is
  // left.
  EXPECT_EQ(auxBody.remaining(), 24u);

  Node<DioNodeDeviceQMB> dio("/DEV1/DIOS/0/INPUT", 1, 76);
  device.append(dio, test::dioRecord({{9, 0x12345678}}));
  // Streaming and a get request must give the same single record. The get comes second, so it also
  // shows that a sample already streamed can still be fetched.
  for (bool get : {false, true}) {
    const nodetest::Visit inVisit = nodetest::visitNode(dio, 65536, get);
    nodetest::BodyReader in(inVisit.body);
    head = nodetest::readHead(in);
    EXPECT_EQ(head.valueType, 6);
    EXPECT_EQ(in.u64(), 9u);
    EXPECT_EQ(in.u32(), 0x12345678u);
    // Four zero bytes follow the 32 data bits and fill the record up to 16 bytes.
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.remaining(), 0u);
  }

  Node<AuDeviceQMB> au("/DEV1/AUCARTS/0/SAMPLE", 1, 76);
  au.set(1.5, 4);
  const nodetest::Visit auBodyVisit = nodetest::visitNode(au);
  nodetest::BodyReader auBody(auBodyVisit.body);
  EXPECT_EQ(nodetest::readHead(auBody).valueType, 1);
  // Value type 1 is a bare double: it follows the head directly, with no stamp before it.
  EXPECT_EQ(auBody.f64(), 1.5);

  Node<scalingAuxInDeviceQMB> scaling("/DEV1/RAW/SCALING/AUXINS", 1, 76);
  scaling.set(1.0, 1);
  // The node has a value, but scale factors have no client form, so the visit writes nothing, not
  // even a head.
  EXPECT_TRUE(nodetest::visitNode(scaling).body.empty());
}

}  // namespace
}  // namespace norvex
