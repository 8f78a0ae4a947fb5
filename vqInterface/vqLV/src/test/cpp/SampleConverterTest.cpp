// Converters of fixed-size records, byte arrays and tree changes: hand-built
// events into clusters, checked field by field.

#include "LVTestSupport.hpp"

#include <gtest/gtest.h>

using namespace norvex::test;

namespace {

class SampleConverters : public LVTest {};

// A template because it serves both demodulator clusters, with and without a trigger array. What
// differs between them, the trigger and the demodulator index, is left to the callers. A failing
// ASSERT leaves this helper but not the test that called it.
template <typename Cluster>
void expectDemodArrays(Cluster& c, std::uint32_t count) {
  ASSERT_EQ(countOf(c.timeStamp), static_cast<std::int32_t>(count));
  const auto timeStamps = elements(c.timeStamp);
  const auto x = elements(c.x);
  const auto y = elements(c.y);
  const auto phase = elements(c.phase);
  const auto frequency = elements(c.frequency);
  const auto bits = elements(c.bits);
  const auto auxIn0 = elements(c.auxIn0);
  const auto auxIn1 = elements(c.auxIn1);
  // The sizes are settled before the loop, which indexes these vectors without a bounds check. The
  // six double arrays can share one loop; bits has another element type and is compared on its
  // own.
  for (const auto* size : {&x, &y, &phase, &frequency, &auxIn0, &auxIn1}) ASSERT_EQ(size->size(), count);
  ASSERT_EQ(bits.size(), count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const VQDemodSample s = demodSample(i);
    EXPECT_EQ(timeStamps[i], s.timeStamp) << i;
    EXPECT_EQ(x[i], s.x) << i;
    EXPECT_EQ(y[i], s.y) << i;
    EXPECT_EQ(phase[i], s.phase) << i;
    EXPECT_EQ(frequency[i], s.frequency) << i;
    EXPECT_EQ(bits[i], s.bits) << i;
    EXPECT_EQ(auxIn0[i], s.auxIn0) << i;
    EXPECT_EQ(auxIn1[i], s.auxIn1) << i;
  }
}

TEST_F(SampleConverters, DemodulatorSamplesWithTriggerFillAllNineArrays) {
  struct Case {
    const char* what;
    std::uint32_t valueType;
    std::uint32_t count;
    std::int32_t result;
  };
  const Case cases[] = {
      {"three samples", VQ_VALUE_TYPE_DEMOD_SAMPLE, 3, 0},
      {"empty event", VQ_VALUE_TYPE_DEMOD_SAMPLE, 0, 0},
      {"aux-input event", VQ_VALUE_TYPE_AUXIN_SAMPLE, 3, VQ_RESULT_TYPE_MISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three samples are supplied in each case, so the empty event proves that the count decides
    // and that leftover data is not converted.
    TestEvent event(c.valueType, c.count, "/DEV0/DEMODS/0/SAMPLE", demodSamples(3));
    LVCluster<VQLVDemodClusterEx> cluster;
    ASSERT_EQ(vqDemodSampleToLVEx(event, cluster.ptr()), c.result);
    if (c.result != 0) {
      EXPECT_EQ(cluster->timeStamp, nullptr) << "refused before any array is touched";
      // A refused event left the arrays null, so there is nothing more to compare.
      continue;
    }
    expectDemodArrays(cluster.get(), c.count);
    const auto trigger = elements(cluster->trigger);
    ASSERT_EQ(trigger.size(), c.count);
    for (std::uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(trigger[i], demodSample(i).trigger);
  }
  LVCluster<VQLVDemodClusterEx> cluster;
  EXPECT_EQ(vqDemodSampleToLVEx(nullptr, cluster.ptr()), VQLV_RESULT_NULL_EVENT);
}

// The marker is a capital S followed by a slash, and the index is read from the digits right after
// it. In /DEV0/DEMODS/2/SAMPLE that is the end of DEMODS, giving 2. /DEV0/AUXIN/0/SAMPLE has no
// such pair and is refused. A marker without digits gives 0, and 99999999999 is held at the
// largest 32-bit value instead of wrapping.
TEST_F(SampleConverters, DemodulatorIndexComesFromTheFirstSlashSOfThePath) {
  struct Case {
    const char* path;
    std::int32_t result;
    std::int32_t index;
  };
  const Case cases[] = {
      {"/DEV0/DEMODS/2/SAMPLE", 0, 2},
      {"/DEV0/DEMODS/13/SAMPLE", 0, 13},
      {"/XS/7/DEMODS/3/SAMPLE", 0, 7},  // the first occurrence counts
      {"/DEV0/DEMODS/SAMPLE", 0, 0},    // no digits follow
      {"/DEV0/DEMODS/99999999999/SAMPLE", 0, 2147483647},
      {"/dev0/demods/2/sample", VQLV_RESULT_NO_DEMOD_INDEX, -1},  // case-sensitive
      {"/DEV0/AUXIN/0/SAMPLE", VQLV_RESULT_NO_DEMOD_INDEX, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TestEvent event(VQ_VALUE_TYPE_DEMOD_SAMPLE, 2, c.path, demodSamples(2));
    LVCluster<VQLVDemodCluster> cluster;
    // Preset to a value no accepted path yields, so an index left alone can be told from the 0 of
    // a path without digits.
    cluster->demodIndex = -1;
    ASSERT_EQ(vqDemodSampleToLV(event, cluster.ptr()), c.result);
    // For a refused path this checks that the preset -1 is still there.
    EXPECT_EQ(cluster->demodIndex, c.index);
    if (c.result == 0) {
      expectDemodArrays(cluster.get(), 2);
    } else {
      // Sized, not filled: the stand-in's fill pattern is still there.
      EXPECT_EQ(countOf(cluster->x), 2);
      // The arrays are sized before the path is searched, so a refused path leaves them with the
      // new length but without the event's samples. Callers must go by the result code and not by
      // the array sizes.
      EXPECT_NE(elements(cluster->timeStamp)[0], demodSample(0).timeStamp);
    }
  }
  // A path that fills its whole field is read no further than the field.
  TestEvent full(VQ_VALUE_TYPE_DEMOD_SAMPLE, 1, std::string(VQ_EVENT_PATH_SIZE - 1, 'x') + "S", demodSamples(1));
  // Puts an S into the very last byte, so the field has no terminator. A search that ran past the
  // field would look for the slash in whatever memory follows.
  full->path[VQ_EVENT_PATH_SIZE - 1] = 'S';
  LVCluster<VQLVDemodCluster> cluster;
  EXPECT_EQ(vqDemodSampleToLV(full, cluster.ptr()), VQLV_RESULT_NO_DEMOD_INDEX);
  EXPECT_EQ(vqDemodSampleToLV(nullptr, cluster.ptr()), VQLV_RESULT_NULL_EVENT);
  // The path carries a usable index, so the value type is what gets this event refused.
  TestEvent dio(VQ_VALUE_TYPE_DIO_SAMPLE, 1, "/DEV0/DEMODS/0/SAMPLE", demodSamples(1));
  EXPECT_EQ(vqDemodSampleToLV(dio, cluster.ptr()), VQ_RESULT_TYPE_MISMATCH);
}

// Time stamps start at 500, 600 and 700 and the two aux channels have opposite signs, so data that
// lands in the wrong array or comes from the wrong record shows at once. The factors are exact in
// binary, which allows comparing for equality.
TEST_F(SampleConverters, TimedRecordsOfDIOAuxInputsAndDoublesFillTheirArrays) {
  std::vector<std::uint8_t> dio;
  std::vector<std::uint8_t> aux;
  std::vector<std::uint8_t> doubles;
  for (std::uint32_t i = 0; i < 4; ++i) {
    // The third value has no array in the cluster. It is set to something conspicuous so that a
    // wrong stride or offset would bring it into the time stamps or bits.
    append(dio, VQDIOSample{500 + i, 0xF0 + i, 0xDEAD});
    append(aux, VQAuxInSample{600 + i, 1.25 * i, -2.5 * i});
    append(doubles, VQTimedDouble{700 + i, 3.75 * i});
  }
  // The same four records are offered with count 4 and then with count 0, each time to new
  // clusters. The second pass must succeed and leave the arrays empty.
  for (std::uint32_t count : {4u, 0u}) {
    SCOPED_TRACE(count);
    TestEvent dioEvent(VQ_VALUE_TYPE_DIO_SAMPLE, count, "/DEV0/DIOS/0/INPUT", dio);
    LVCluster<VQLVDIOCluster> dioCluster;
    ASSERT_EQ(vqDIOSampleToLV(dioEvent, dioCluster.ptr()), 0);
    TestEvent auxEvent(VQ_VALUE_TYPE_AUXIN_SAMPLE, count, "/DEV0/AUXINS/0/SAMPLE", aux);
    LVCluster<VQLVAuxInCluster> auxCluster;
    ASSERT_EQ(vqAUXInSampleToLV(auxEvent, auxCluster.ptr()), 0);
    TestEvent doubleEvent(VQ_VALUE_TYPE_DOUBLE_DATA_TS, count, "/DEV0/OSCS/0/FREQ", doubles);
    LVCluster<VQLVDoubleTSCluster> doubleCluster;
    ASSERT_EQ(vqDoubleDataTSToLV(doubleEvent, doubleCluster.ptr()), 0);

    const auto n = static_cast<std::int32_t>(count);
    EXPECT_EQ(countOf(dioCluster->timeStamp), n);
    EXPECT_EQ(countOf(dioCluster->bits), n);
    EXPECT_EQ(countOf(auxCluster->ch1), n);
    EXPECT_EQ(countOf(doubleCluster->value), n);
    for (std::uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(elements(dioCluster->timeStamp)[i], 500 + i);
      EXPECT_EQ(elements(dioCluster->bits)[i], 0xF0 + i);
      EXPECT_EQ(elements(auxCluster->timeStamp)[i], 600 + i);
      EXPECT_EQ(elements(auxCluster->ch0)[i], 1.25 * i);
      EXPECT_EQ(elements(auxCluster->ch1)[i], -2.5 * i);
      EXPECT_EQ(elements(doubleCluster->timeStamp)[i], 700 + i);
      EXPECT_EQ(elements(doubleCluster->value)[i], 3.75 * i);
    }
  }

  // Each takes its own value type only; time-stamped integers are not doubles.
  TestEvent integers(VQ_VALUE_TYPE_INTEGER_DATA_TS, 1, "/DEV0/X", doubles);
  TestEvent demod(VQ_VALUE_TYPE_DEMOD_SAMPLE, 1, "/DEV0/X", doubles);
  LVCluster<VQLVDIOCluster> dioCluster;
  LVCluster<VQLVAuxInCluster> auxCluster;
  LVCluster<VQLVDoubleTSCluster> doubleCluster;
  EXPECT_EQ(vqDoubleDataTSToLV(integers, doubleCluster.ptr()), VQ_RESULT_TYPE_MISMATCH);
  EXPECT_EQ(vqDIOSampleToLV(demod, dioCluster.ptr()), VQ_RESULT_TYPE_MISMATCH);
  EXPECT_EQ(vqAUXInSampleToLV(demod, auxCluster.ptr()), VQ_RESULT_TYPE_MISMATCH);
  EXPECT_EQ(vqDIOSampleToLV(nullptr, dioCluster.ptr()), VQLV_RESULT_NULL_EVENT);
  EXPECT_EQ(vqAUXInSampleToLV(nullptr, auxCluster.ptr()), VQLV_RESULT_NULL_EVENT);
  EXPECT_EQ(vqDoubleDataTSToLV(nullptr, doubleCluster.ptr()), VQLV_RESULT_NULL_EVENT);
  // The cluster pointer is null here, so the type has to be refused before the cluster is used.
  EXPECT_EQ(vqDIOSampleToLV(integers, nullptr), VQ_RESULT_TYPE_MISMATCH);
  // The refused integer event and the null event must not have sized anything in this cluster.
  EXPECT_EQ(doubleCluster->timeStamp, nullptr);
  // 2 + 3 + 2 arrays for the events of four records; empty events leave
  // empty arrays alone, refused ones touch none.
  EXPECT_EQ(lvStandInResizeCalls(), 7u);
}

TEST_F(SampleConverters, ByteArraysTakeTheFirstItemWithItsTimeStamp) {
  std::vector<std::uint8_t> plain;
  // A byte array item is a 4-byte length followed by that many bytes; the time-stamped kind puts 8
  // bytes of time stamp in front.
  append(plain, std::uint32_t{5});
  for (char ch : std::string("hello")) plain.push_back(static_cast<std::uint8_t>(ch));
  std::vector<std::uint8_t> empty;
  append(empty, std::uint32_t{0});
  std::vector<std::uint8_t> timed;
  // Needs more than 32 bits, so a time stamp cut to its low half would come out as 0x22334455. The
  // length and content of this item are appended further down, after those of previous.
  append(timed, std::uint64_t{0x1122334455});
  std::vector<std::uint8_t> previous;
  append(previous, std::uint64_t{77});
  append(previous, std::uint32_t{2});
  previous.push_back('x');
  previous.push_back('y');
  append(timed, std::uint32_t{3});
  for (char ch : std::string("abc")) timed.push_back(static_cast<std::uint8_t>(ch));

  struct Case {
    const char* what;
    std::uint32_t valueType;
    std::uint32_t count;
    // References, so the vectors above must outlive the table and be complete before the loop
    // reads them.
    const std::vector<std::uint8_t>& data;
    std::int32_t result;
    std::uint64_t timeStamp;
    std::string bytes;
  };
  // An accepted plain item has no time stamp and must set 0 over the earlier 77. Length 0 is a
  // valid item that empties the bytes, whereas an event with count 0 has no item at all: it is an
  // error and leaves 77 and xy in place.
  const Case cases[] = {
      {"plain", VQ_VALUE_TYPE_BYTE_ARRAY, 1, plain, 0, 0, "hello"},
      {"length 0", VQ_VALUE_TYPE_BYTE_ARRAY, 1, empty, 0, 0, ""},
      {"time-stamped", VQ_VALUE_TYPE_BYTE_ARRAY_TS, 1, timed, 0, 0x1122334455, "abc"},
      {"no item", VQ_VALUE_TYPE_BYTE_ARRAY, 0, plain, VQ_RESULT_ERROR, 77, "xy"},
      {"demodulator event", VQ_VALUE_TYPE_DEMOD_SAMPLE, 1, plain, VQ_RESULT_TYPE_MISMATCH, 77, "xy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What a previous conversion left stays when the event is refused.
    TestEvent before(VQ_VALUE_TYPE_BYTE_ARRAY_TS, 1, "/DEV0/FEATURES/CODE", previous);
    // Each case starts from a cluster that already holds 77 and xy. In an empty cluster, a refused
    // event that wiped the old content would go unnoticed.
    LVCluster<VQLVByteArrayCluster> cluster;
    ASSERT_EQ(vqByteArrayToLV(before, cluster.ptr()), 0);
    TestEvent event(c.valueType, c.count, "/DEV0/FEATURES/CODE", c.data);
    ASSERT_EQ(vqByteArrayToLV(event, cluster.ptr()), c.result);
    const auto bytes = elements(cluster->bytes);
    EXPECT_EQ(cluster->timeStamp, c.timeStamp);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
  }
  LVCluster<VQLVByteArrayCluster> cluster;
  EXPECT_EQ(vqByteArrayToLV(nullptr, cluster.ptr()), VQLV_RESULT_NULL_EVENT);
}

TEST_F(SampleConverters, TreeChangesGiveActionTimeStampAndATerminatedName) {
  VQTimedTreeChange timed{};
  timed.timeStamp = 4242;
  timed.action = 2;
  std::memset(timed.name, 'N', sizeof timed.name);  // fills the field, no terminator
  VQTreeChange plain{};
  plain.action = 1;
  // The record was zeroed, so the rest of the name field behind this short name is zero.
  std::strcpy(plain.name, "DEV1234");
  std::vector<std::uint8_t> timedBytes;
  append(timedBytes, timed);
  std::vector<std::uint8_t> plainBytes;
  append(plainBytes, plain);

  struct Case {
    const char* what;
    std::uint32_t valueType;
    const std::vector<std::uint8_t>& data;
    std::int32_t result;
    std::uint64_t timeStamp;
    std::uint32_t action;
    std::string name;
  };
  // A full name comes back as 31 characters, because the last of the 32 bytes of the output buffer
  // is needed for the terminator. The plain record has no time stamp and gives 0, replacing the
  // preset 9; the refused event keeps 9, 9 and old.
  const Case cases[] = {
      {"time-stamped, full name", VQ_VALUE_TYPE_TREE_CHANGE_TS, timedBytes, 0, 4242, 2, std::string(31, 'N')},
      {"plain", VQ_VALUE_TYPE_TREE_CHANGE, plainBytes, 0, 0, 1, "DEV1234"},
      {"byte array", VQ_VALUE_TYPE_BYTE_ARRAY, plainBytes, VQ_RESULT_TYPE_MISMATCH, 9, 9, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEvent event(c.valueType, 1, "/ZI/TREECHANGES", c.data);
    VQLVTreeChangeCluster cluster{9, 9};
    // 32 bytes for the converter and 8 guard bytes behind them. The memset has to come before the
    // strcpy, or it would wipe the old name.
    char name[32 + 8];
    std::memset(name, '#', sizeof name);
    std::strcpy(name, "old");
    ASSERT_EQ(vqTreeChangeToLV(event, &cluster, name), c.result);
    EXPECT_EQ(cluster.timeStamp, c.timeStamp);
    EXPECT_EQ(cluster.action, c.action);
    EXPECT_EQ(std::string(name), c.name);
    EXPECT_EQ(name[32], '#') << "wrote beyond the 32-byte name buffer";
  }
  VQLVTreeChangeCluster cluster{};
  char name[32];
  EXPECT_EQ(vqTreeChangeToLV(nullptr, &cluster, name), VQLV_RESULT_NULL_EVENT);
  // The data holds a valid record, but the count of 0 says there is none to convert.
  TestEvent none(VQ_VALUE_TYPE_TREE_CHANGE_TS, 0, "/ZI/TREECHANGES", timedBytes);
  EXPECT_EQ(vqTreeChangeToLV(none, &cluster, name), VQ_RESULT_ERROR) << "an event without an item";
}

}  // namespace
