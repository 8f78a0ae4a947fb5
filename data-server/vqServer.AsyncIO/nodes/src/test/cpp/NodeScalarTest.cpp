// The scalar and text node types: conversions, appending device records,
// copies and the change handler.

#include "NodeTestSupport.hpp"

#include "GlobalState.hpp"
#include "LogRecorder.hpp"
#include "Node.hpp"
#include "VQException.hpp"

#include <boost/function.hpp>
#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <typeinfo>

namespace norvex {
namespace {

using nodetest::Record;
using test::LogRecorder;

// NaN is unequal to itself, so the tests check for it with std::isnan and never with EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// --- conversions -------------------------------------------------------------

TEST(NodeScalarConversion, DoubleToText) {
  struct Case {
    double in;
    const char* text;
  };
  // The texts carry up to 17 significant digits, enough to read the same double back. That is why
  // 0.1 shows its rounding error, while 1.0 and -2.5 stay short. The sign of a NaN is kept too.
  const Case cases[] = {
      {1.0, "1"},      {0.1, "0.10000000000000001"},
      {-2.5, "-2.5"},  {kNaN, "nan"},
      {-kNaN, "-nan"}, {kInf, "inf"},
      {-kInf, "-inf"}, {1e300, "1.0000000000000001e+300"},
      {0.0, "0"},
  };
  for (const Case& c : cases) {
    Node<StringDeviceAll> node("/VQ/TEXT", 1, 0);
    node.set(c.in, 7);
    EXPECT_EQ(node.current().value, c.text) << "input " << c.in;
    EXPECT_EQ(node.current().timeStamp, 7u);
    // A text node has no numeric value, even when its text is a number such as "1".
    EXPECT_TRUE(std::isnan(node.value()));
  }
}

TEST(NodeScalarConversion, DoubleToIntegers) {
  struct Case {
    double in;
    std::uint32_t asUnsigned;
    std::int32_t asSigned;
  };
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::uint32_t kUMax = std::numeric_limits<std::uint32_t>::max();
  // Truncated toward zero; beyond the type the end nearest to the number,
  // never a wrapped or "indefinite" value.
  const Case cases[] = {
      {-1.0, 0u, -1},
      {-5.0, 0u, -5},
      {3e9, 3000000000u, kMax},
      {1e12, kUMax, kMax},
      {-1e12, 0u, kMin},
      {2.9, 2u, 2},
      {-2.9, 0u, -2},
      {2147483647.9, 2147483647u, kMax},
      {-2147483648.5, 0u, kMin},
      {-2147483649.0, 0u, kMin},
      {4294967296.0 + 5.0, kUMax, kMax},
      {1e20, kUMax, kMax},
      {kInf, kUMax, kMax},
      {-kInf, 0u, kMin},
  };
  // Both nodes get the same input, so a number that fits only one of the types shows the
  // difference: 3e9 is stored exactly as unsigned, but becomes 2147483647 as signed. For 2^32 + 5
  // a wrapping cast would give 5, where the largest value is expected.
  for (const Case& c : cases) {
    Node<uint32DeviceAll> u("/DEV1/U", 1, 0);
    Node<int32DeviceAll> s("/DEV1/S", 2, 0);
    u.set(c.in, 1);
    s.set(c.in, 1);
    EXPECT_EQ(u.current().value, c.asUnsigned) << "input " << c.in;
    EXPECT_EQ(s.current().value, c.asSigned) << "input " << c.in;
    // A double holds each 32-bit integer exactly, so value() can be compared without a tolerance.
    EXPECT_EQ(u.value(), static_cast<double>(c.asUnsigned));
    EXPECT_EQ(s.value(), static_cast<double>(c.asSigned));
  }
  // NaN has no nearest integer: refused, the node keeps what it held.
  Node<uint32DeviceAll> u("/DEV1/U", 1, 0);
  Node<int32DeviceAll> s("/DEV1/S", 2, 0);
  EXPECT_THROW(u.set(kNaN, 1), VQException);
  EXPECT_THROW(s.set(kNaN, 1), VQException);
  // The refusal comes before anything is buffered, so the sample list is still empty after the
  // exception.
  EXPECT_TRUE(u.samples().empty());
  EXPECT_TRUE(s.samples().empty());
}

TEST(NodeScalarConversion, FloatAndUint64) {
  struct Case {
    double in;
    std::uint64_t asUint64;
    float asFloat;
  };
  // From here up a conversion by way of a signed 64-bit integer would overflow. Doubles between
  // 2^63 and 2^64 are 2048 apart, so adding 4096 is exact as a double, but it is lost in a float,
  // whose steps there are 2^40.
  const double twoTo63 = 9223372036854775808.0;
  const Case cases[] = {
      {-1.0, 0u, -1.0F},
      {twoTo63, 9223372036854775808u, 9.223372e18F},
      {twoTo63 + 4096.0, 9223372036854779904u, 9.223372e18F},
      {2.9, 2u, 2.9F},
      {0.1, 0u, 0.1F},
      {1e20, 18446744073709551615u, 1e20F},  // beyond 2^64: the largest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Node<uint64DeviceAll> u("/DEV1/U64", 1, 0);
    Node<floatDeviceAll> f("/DEV1/F", 2, 0);
    u.set(c.in, 1);
    f.set(c.in, 1);
    EXPECT_EQ(u.current().value, c.asUint64);
    EXPECT_EQ(u.value(), static_cast<double>(c.asUint64));
    EXPECT_EQ(f.current().value, c.asFloat);
    // The float is widened, not the input restored: for 0.1 the value is that of 0.1F, which
    // differs from the double 0.1.
    EXPECT_EQ(f.value(), static_cast<double>(c.asFloat));
  }

  Node<uint64DeviceAll> u("/DEV1/U64", 1, 0);
  // Text and number differ for negative input: the text "-1" wraps round to 2^64 - 1, while the
  // number -1.0 in the table above is held at 0.
  u.set(std::string("-1"), 2);
  EXPECT_EQ(u.current().value, 18446744073709551615u);
  // The text is 2^64, one more than the type can hold. Text beyond the range is refused, not cut
  // to the largest value as a double is, and the sample from the previous set stays the only one.
  EXPECT_THROW(u.set(std::string("18446744073709551616"), 3), boost::bad_lexical_cast);
  EXPECT_EQ(u.samples().size(), 1u);

  // Device forms: 8 bytes per uint64 value, 4 per float, oldest first.
  GlobalState global;
  Node<floatDeviceAll> f("/DEV1/F", 2, 0);
  f.set(1.0, 1);
  f.set(std::string("-2"), 2);
  std::vector<std::uint8_t> bytes;
  f.serializeAll(bytes, global);
  // Little-endian floats: 1.0 is 0x3F800000 and -2.0 is 0xC0000000.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}));
  // sampleWords() counts words of four bytes, so a float takes one and a uint64 two.
  EXPECT_EQ(f.sampleWords(), 1u);
  bytes.clear();
  u.serializeCurrent(bytes, global);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(8, 0xFF));
  EXPECT_EQ(u.sampleWords(), 2u);

  TimeStampGatingState gates;
  // The low word comes first in each pair: {1, 2} is the first value, and {3, 0x80000000} is the
  // second, 0x8000000000000003. The stamp 10 is later than the 2 already held, so the record is
  // not dropped as an inversion.
  Record record(nodetest::word32Bytes({1, 2, 3, 0x80000000u}), 10);
  EXPECT_EQ(u.append(record.seq, global, gates), 16u);  // not partial: the last of two values
  EXPECT_EQ(u.current().value, 0x8000000000000003u);
}

enum class Kind { Double, Uint32, Int32, Text };

// The initial record becomes the current value only. It is not buffered and does not count as new
// data, so isEmpty() is true and hasValue() false until a set succeeds.
std::shared_ptr<NodeBase> makeNode(Kind kind) {
  // Each starts from an initial record, so an unchanged node is recognisable.
  switch (kind) {
    case Kind::Double: return std::make_shared<Node<doubleDeviceAll>>("/DEV1/D", 1, doubleDeviceAll(9, 42.0), 0);
    case Kind::Uint32: return std::make_shared<Node<uint32DeviceAll>>("/DEV1/U", 1, uint32DeviceAll(9, 42), 0);
    case Kind::Int32: return std::make_shared<Node<int32DeviceAll>>("/DEV1/I", 1, int32DeviceAll(9, 42), 0);
    case Kind::Text: return std::make_shared<Node<StringDeviceAll>>("/DEV1/T", 1, StringDeviceAll(9, "42"), 0);
  }
  // Not reached for the four kinds above; it gives the function a return value on the path after
  // the switch.
  return nullptr;
}

TEST(NodeScalarConversion, TextToKind) {
  struct Case {
    Kind kind;
    const char* text;
    bool parses;
    // Rows that do not parse put 0 here as a filler; for them the test expects the initial 42
    // instead.
    double value;  // value() after a successful set
  };
  // The whole text must be the number: blanks at either end, trailing letters, a fraction for an
  // integer and a hexadecimal prefix are refused. Unsigned nodes do accept a minus sign and wrap,
  // so "-1" gives 4294967295.
  const Case cases[] = {
      {Kind::Double, "1.5", true, 1.5},
      {Kind::Double, "-2e3", true, -2000.0},
      {Kind::Double, "+.25", true, 0.25},
      {Kind::Double, "inf", true, kInf},
      {Kind::Double, "-INFINITY", true, -kInf},
      {Kind::Double, "NaN", true, kNaN},
      {Kind::Double, "", false, 0},
      {Kind::Double, " 1", false, 0},
      {Kind::Double, "1 ", false, 0},
      {Kind::Double, "1.5x", false, 0},
      {Kind::Double, "abc", false, 0},
      {Kind::Uint32, "4294967295", true, 4294967295.0},
      {Kind::Uint32, "-1", true, 4294967295.0},
      {Kind::Uint32, "+7", true, 7.0},
      {Kind::Uint32, "4294967296", false, 0},
      {Kind::Uint32, "12.5", false, 0},
      {Kind::Uint32, "", false, 0},
      {Kind::Int32, "-2147483648", true, -2147483648.0},
      {Kind::Int32, "2147483647", true, 2147483647.0},
      {Kind::Int32, "12", true, 12.0},
      {Kind::Int32, "2147483648", false, 0},
      {Kind::Int32, "-2147483649", false, 0},
      {Kind::Int32, " 12", false, 0},
      {Kind::Int32, "12.5", false, 0},
      {Kind::Int32, "0x10", false, 0},
  };
  for (const Case& c : cases) {
    auto node = makeNode(c.kind);
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    if (c.parses) {
      node->set(std::string(c.text), 77);
      EXPECT_FALSE(node->isEmpty());
      EXPECT_TRUE(node->hasValue());
      // A NaN result needs its own branch, since EXPECT_EQ would fail on two NaNs.
      if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(node->value()));
      } else {
        EXPECT_EQ(node->value(), c.value);
      }
    } else {
      EXPECT_THROW(node->set(std::string(c.text), 77), boost::bad_lexical_cast);
      // The exception leaves the node as it was made: nothing buffered, no new data, and still the
      // 42 from makeNode.
      EXPECT_TRUE(node->isEmpty());
      EXPECT_FALSE(node->hasValue());
      EXPECT_EQ(node->value(), 42.0);
    }
  }
}

TEST(NodeScalarConversion, TextKindStoresAnyText) {
  Node<StringDeviceAll> node("/VQ/NAME", 1, 0);
  // A text node made without an initial record starts with "0", not with an empty text.
  EXPECT_EQ(node.current().value, "0");
  EXPECT_FALSE(node.hasValue());
  // The length 3 keeps the zero byte inside the last text; without it the string would end after
  // "x".
  for (const std::string& text : {std::string(), std::string(" a b "), std::string("x\0y", 3)}) {
    node.set(text, 3);
    EXPECT_EQ(node.current().value, text);
    EXPECT_EQ(node.samples().back().value, text);
  }
  // The three calls share time stamp 3 and still give three samples: set() buffers each one,
  // whereas append() with an equal stamp replaces the newest.
  EXPECT_EQ(node.samples().size(), 3u);
}

// --- append ------------------------------------------------------------------

struct AppendCase {
  const char* name;
  std::uint32_t flags;
  bool priorSample;  // a sample at time stamp 100 is buffered; otherwise only last is at 100
  std::vector<double> values;
  std::uint64_t timeStamp;
  // Bytes taken from the record, at eight per double. A partial node takes one value and leaves
  // the rest in the record, so 8 of 16.
  std::size_t consumed;
  std::size_t samples;
  double newest;
  std::uint64_t lastTimeStamp;
  // What hasValue() returns after the append. It is also true for the empty record, which changes
  // neither the value nor the time stamp.
  bool newData;
  std::size_t droppedLines;
  std::size_t inversionLines;
};

TEST(NodeScalarAppend, DoubleRecords) {
  const std::string dropped = "Dropped all but last of multiple TS-less values in one network package";
  const std::string inversion =
      "Timestamp inversion detected, data with earlier timestamp is dropped (/DEV1/D, 99 < 100).";
  // The stamp is compared with the current record, which is at 100. A later one adds a sample. An
  // equal one overwrites in place, so the sample count stays 1 with a buffered sample and 0
  // without. An earlier one is skipped whole, also on a partial node: all 16 bytes are consumed
  // and one error is logged.
  const AppendCase cases[] = {
      {"two values keep the last", 0, false, {1.5, 2.5}, 101, 16, 1, 2.5, 101, true, 1, 0},
      {"partial keeps the first", PARTIAL, false, {1.5, 2.5}, 101, 8, 1, 1.5, 101, true, 0, 0},
      {"three values keep the third", 0, true, {1, 2, 3}, 101, 24, 2, 3.0, 101, true, 1, 0},
      {"equal stamp replaces newest sample", 0, true, {7.0}, 100, 8, 1, 7.0, 100, true, 0, 0},
      {"equal stamp replaces last", 0, false, {7.0}, 100, 8, 0, 7.0, 100, true, 0, 0},
      {"older stamp is dropped", 0, false, {7.0}, 99, 8, 0, 5.0, 100, false, 0, 1},
      {"older stamp on partial consumes all", PARTIAL, false, {7.0, 8.0}, 99, 16, 0, 5.0, 100, false, 0, 1},
      {"empty record takes nothing", PARTIAL, false, {}, 101, 0, 0, 5.0, 100, true, 0, 0},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.name);
    Node<doubleDeviceAll> node("/DEV1/D", 3, doubleDeviceAll(100, 5.0), c.flags);
    if (c.priorSample) {
      // Buffers the current record (100, 5.0), so that the equal-stamp case has a sample to
      // replace.
      node.pushCurrent();
    }
    Record record(nodetest::doubleBytes(c.values), c.timeStamp);
    GlobalState global;
    TimeStampGatingState gates;
    LogRecorder logs;
    EXPECT_EQ(node.append(record.seq, global, gates), c.consumed);
    EXPECT_EQ(node.samples().size(), c.samples);
    EXPECT_EQ(node.value(), c.newest);
    EXPECT_EQ(node.current().timeStamp, c.lastTimeStamp);
    // The newest sample and the current record must agree whenever something is buffered. With an
    // empty buffer back() would be undefined.
    if (!node.isEmpty()) {
      EXPECT_EQ(node.samples().back().value, node.current().value);
    }
    EXPECT_EQ(node.hasValue(), c.newData);
    EXPECT_EQ(logs.count(logging::status, dropped), c.droppedLines);
    EXPECT_EQ(logs.count(logging::error, inversion), c.inversionLines);
  }
}

TEST(NodeScalarAppend, IntegerRecordsAndLengths) {
  GlobalState global;
  TimeStampGatingState gates;

  Node<uint32DeviceAll> u("/DEV1/U", 1, 0);
  Record allOnes(nodetest::word32Bytes({0xFFFFFFFFu}), 10);
  EXPECT_EQ(u.append(allOnes.seq, global, gates), 4u);
  EXPECT_EQ(u.value(), 4294967295.0);

  Node<int32DeviceAll> s("/DEV1/S", 2, PARTIAL);
  // 0xFFFFFFFE read as a signed word is -2. The node is partial, so the second word is left and
  // only 4 of the 8 bytes are consumed.
  Record twoWords(nodetest::word32Bytes({0xFFFFFFFEu, 7u}), 10);
  EXPECT_EQ(s.append(twoWords.seq, global, gates), 4u);
  EXPECT_EQ(s.value(), -2.0);

  for (NodeBase* node : std::initializer_list<NodeBase*>{&u, &s}) {
    // Six bytes are one and a half words. The stamp 20 is later than the 10 held by both nodes, so
    // the length is the reason for the refusal and not the order of time.
    Record odd({1, 2, 3, 4, 5, 6}, 20);
    const auto before = node->value();
    try {
      node->append(odd.seq, global, gates);
      ADD_FAILURE() << "a 6-byte record was accepted by " << node->path();
    } catch (const VQIOInternalException& e) {
      EXPECT_STREQ(e.what(), "Illegal length.");
      EXPECT_EQ(e.errorClass(), 0x8000u);
    }
    // The length error must leave the value from the earlier record in place.
    EXPECT_EQ(node->value(), before);
  }

  Node<doubleDeviceAll> d("/DEV1/D", 3, 0);
  // Twelve bytes would be three whole words for the 32-bit kinds, but for doubles they are one and
  // a half values.
  Record twelve(std::vector<std::uint8_t>(12, 0), 10);
  EXPECT_THROW(d.append(twelve.seq, global, gates), VQIOInternalException);
  EXPECT_TRUE(d.isEmpty());
  EXPECT_FALSE(d.hasValue());
}

TEST(NodeScalarAppend, TextKindTakesNoDeviceData) {
  Node<StringDeviceAll> node("/DEV1/T", 1, 0);
  GlobalState global;
  TimeStampGatingState gates;
  Record record({1, 2, 3, 4, 5, 6}, 10);
  // The record is consumed in full although nothing is stored, so a caller can go on to the data
  // behind it.
  EXPECT_EQ(node.append(record.seq, global, gates), 6u);
  EXPECT_TRUE(node.isEmpty());
  EXPECT_FALSE(node.hasValue());
  EXPECT_EQ(node.current().value, "0");
  node.set(std::string("abc"), 1);
  std::vector<std::uint8_t> bytes;
  // Even with a text buffered, neither of the two calls adds a byte: text has no device form here.
  node.serializeAll(bytes, global);
  node.serializeCurrent(bytes, global);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(node.sampleWords(), 1u);
}

TEST(NodeScalarAppend, ChannelAppendIsRefused) {
  Node<doubleDeviceAll> node("/DEV1/D", 1, 0);
  GlobalState global;
  TimeStampGatingState gates;
  Record record(nodetest::doubleBytes({1.0}), 10);
  // The extra 0 selects the overload that takes a channel. A scalar node refuses it with
  // VQInternalException, not with the VQIOInternalException used for a bad length.
  EXPECT_THROW(node.append(record.seq, 0, global, gates), VQInternalException);
  EXPECT_TRUE(node.isEmpty());
}

// --- device encoding -----------------------------------------------------------

TEST(NodeScalarSerialize, DeviceBytesInBufferOrder) {
  GlobalState global;
  Node<doubleDeviceAll> d("/DEV1/D", 1, 0);
  d.set(1.0, 1);
  d.set(-0.5, 2);
  std::vector<std::uint8_t> bytes;
  d.serializeAll(bytes, global);
  // 1.0 is 0x3FF0000000000000 and -0.5 is 0xBFE0000000000000, each with its lowest byte first and
  // in the order in which they were set.
  const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0xE0, 0xBF};
  EXPECT_EQ(bytes, expected);
  bytes.clear();
  d.serializeCurrent(bytes, global);
  // The current value is the one set last, so only the second half of the bytes is expected.
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(expected.begin() + 8, expected.end()));
  EXPECT_EQ(d.sampleWords(), 2u);
  EXPECT_EQ(d.requestSizeBytes(), 8u);

  Node<uint32DeviceAll> u("/DEV1/U", 2, 0);
  u.set(0x01020304u, 1);
  Node<int32DeviceAll> s("/DEV1/S", 3, 0);
  s.set(-2.0, 1);
  bytes.clear();
  u.serializeAll(bytes, global);
  // Both nodes write to the same vector: serializeAll() adds at the end and keeps what is there,
  // which is why the test clears the vector between its parts.
  s.serializeAll(bytes, global);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(u.requestSizeBytes(), 4u);
}

// --- value, copies, flags ------------------------------------------------------

TEST(NodeScalarState, ConstructionAndFlags) {
  Node<uint32DeviceAll> node("/VQ/PORT", 5, SERVER_SIDE | READ_ONLY | HOLD_WHILE_PENDING);
  EXPECT_EQ(node.path(), "/VQ/PORT");
  EXPECT_EQ(node.listOrder(), 5u);
  // The three flags combine to 0x89. PARTIAL is not among them, as the check of isPartial()
  // confirms.
  EXPECT_EQ(node.flags(), 0x89u);
  EXPECT_TRUE(node.hasFlag(READ_ONLY));
  EXPECT_FALSE(node.isPartial());
  EXPECT_EQ(node.bufferCapacity(), NodeBase::minBufferCapacity);
  EXPECT_TRUE(node.isEmpty());
  // An empty buffer counts as sent, so allSent() turns false only once the set below adds a
  // sample.
  EXPECT_TRUE(node.allSent());
  EXPECT_FALSE(node.hasValue());
  EXPECT_EQ(node.value(), 0.0);
  node.set(8004.0, 1);
  EXPECT_FALSE(node.allSent());
  // Five are asked for with one sample buffered, so the count stops at 1.
  node.advanceSentCount(5);  // never past the buffer's end
  EXPECT_EQ(node.sentCount(), 1u);
  EXPECT_TRUE(node.allSent());
  EXPECT_FALSE(node.isUnsubscribed());
  node.markUnsubscribed();
  EXPECT_TRUE(node.isUnsubscribed());
  node.clearUnsubscribed();
  EXPECT_FALSE(node.isUnsubscribed());
}

TEST(NodeScalarState, UpdateTimeStampAndPushValue) {
  Node<doubleDeviceAll> node("/DEV1/D", 1, doubleDeviceAll(3, 1.25), 0);
  node.updateTimeStamp(50);  // nothing buffered: nothing at all changes
  EXPECT_EQ(node.current().timeStamp, 3u);
  EXPECT_FALSE(node.hasValue());

  // Copies the current record with its own stamp 3 into the buffer; no new stamp is made.
  node.pushCurrent();
  ASSERT_EQ(node.samples().size(), 1u);
  EXPECT_EQ(node.samples()[0].timeStamp, 3u);
  EXPECT_EQ(node.samples()[0].value, 1.25);

  // With a sample buffered, the newest sample and the current record both move to 50, and the node
  // now reports new data.
  node.updateTimeStamp(50);
  EXPECT_EQ(node.samples()[0].timeStamp, 50u);
  EXPECT_EQ(node.current().timeStamp, 50u);
  EXPECT_TRUE(node.hasValue());

  // Empties the buffer only; the current value outlives it.
  node.clear();
  EXPECT_TRUE(node.isEmpty());
  EXPECT_EQ(node.value(), 1.25);
}

TEST(NodeScalarState, Copies) {
  Node<StringDeviceAll> node("/VQ/NAME", 4, NOT_SETTING);
  node.set(std::string("first"), 10);
  node.set(std::string("abc"), 11);
  // The tag is there to show that a copy leaves it behind.
  node.pushAsyncTag(9);
  int calls = 0;
  node.setChangeHandler([&calls](Node<StringDeviceAll>&) { ++calls; });

  // The clone comes back as a pointer to the base class, so the cast also checks that the copy has
  // the same node type.
  auto plain = std::dynamic_pointer_cast<Node<StringDeviceAll>>(node.cloneValue());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->path(), "/VQ/NAME");
  EXPECT_EQ(plain->listOrder(), 4u);
  EXPECT_EQ(plain->flags(), static_cast<std::uint32_t>(NOT_SETTING));
  EXPECT_EQ(plain->current().value, "abc");
  EXPECT_EQ(plain->current().timeStamp, 11u);
  // The new-data state is copied along with the value, while the buffered samples and the tags are
  // not.
  EXPECT_TRUE(plain->hasValue());
  EXPECT_TRUE(plain->isEmpty());
  EXPECT_TRUE(plain->asyncTags().empty());
  plain->callChangeHandler();  // copies never carry the handler
  EXPECT_EQ(calls, 0);

  auto withLast = std::dynamic_pointer_cast<Node<StringDeviceAll>>(node.cloneWithLast());
  // One sample out of two: the newest goes along. It counts as unsent in the copy, so it is still
  // due to be delivered.
  ASSERT_EQ(withLast->samples().size(), 1u);
  EXPECT_EQ(withLast->samples()[0].value, "abc");
  EXPECT_EQ(withLast->sentCount(), 0u);

  auto taken = std::dynamic_pointer_cast<Node<StringDeviceAll>>(node.moveValue());
  EXPECT_EQ(taken->current().value, "abc");
  EXPECT_TRUE(taken->hasValue());
  EXPECT_TRUE(taken->isEmpty());
  // The value is taken out of the source, which falls back to the "0" at stamp 0 of a new text
  // node and no longer reports new data.
  EXPECT_EQ(node.current().value, "0");
  EXPECT_EQ(node.current().timeStamp, 0u);
  EXPECT_FALSE(node.hasValue());
  EXPECT_EQ(node.samples().size(), 2u);  // moveValue leaves the samples
  node.callChangeHandler();
  // The source keeps its handler after the move. This is its first call, as set() and the copies
  // did not run it.
  EXPECT_EQ(calls, 1);
}

TEST(NodeScalarState, ChangeHandler) {
  Node<doubleDeviceAll> node("/VQ/DEVICES/DISCOVER", 1, SERVER_SIDE);
  node.callChangeHandler();  // none installed, not enabled: nothing

  double seen = 0;
  node.setChangeHandler([&seen](Node<doubleDeviceAll>& n) { seen = n.value(); });
  node.set(3.0, 1);
  // set() does not run the handler by itself; the caller has to do so afterwards.
  node.callChangeHandler();
  EXPECT_EQ(seen, 3.0);

  node.setChangeHandlerEnabled(false);
  node.set(4.0, 2);
  node.callChangeHandler();
  EXPECT_EQ(seen, 3.0);

  // Installing a handler also enables it, which undoes the setChangeHandlerEnabled(false) above.
  // The empty function is therefore called and throws, where the new node without a handler did
  // nothing.
  node.setChangeHandler(Node<doubleDeviceAll>::ChangeHandler());
  EXPECT_THROW(node.callChangeHandler(), boost::bad_function_call);
}

}  // namespace
}  // namespace norvex
