// A stream of messages of every type must decode to the same records however
// the socket happens to cut it into reads; only data that is itself cut goes
// through a temporary buffer.

#include "SessionDecoderHarness.hpp"
#include "SessionMessage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace norvex {
namespace test {
namespace {

// Adding 31 per byte, modulo 256, makes neighbours differ and repeats only after 256 bytes, so a
// lost, doubled or shifted byte shows up. Seed 7 gives 7, 38, 69.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 31 * i);
  return bytes;
}

// Every type 0..27 in each shape it can take.
std::vector<TestMessage> messageTable() {
  std::vector<TestMessage> table;
  std::uint16_t reference = 1;
  // Each message in this loop gets its own reference, so a record that picked up another message's
  // header fields does not match.
  for (std::uint16_t type = 0; type <= 27; ++type) {
    const auto seed = static_cast<std::uint8_t>(type * 7);
    table.push_back({type, reference++, "", {}, true});  // length 12
    if (isPathBearing(type)) {
      table.push_back({type, reference++, "/dev1234/demods/0/sample", pattern(9, seed), false});
      table.push_back({type, reference++, "/dev1234/sigouts/0/on", {}, false});  // path, no data
      table.push_back({type, reference++, "", pattern(3, seed), false});         // empty path, data
      table.push_back({type, reference++, "", {}, false});                       // length 14
    } else {
      table.push_back({type, reference++, "", pattern(1, seed), false});  // length 13
      table.push_back({type, reference++, "", pattern(17, seed), false});
    }
  }
  // A data message carries its path inside the data: the decoder must keep the whole body.
  std::vector<std::uint8_t> dataBody = {5, 0, '/', 'd', 'e', 'v', '1', 0xAA, 0xBB};
  table.push_back({15, 0, "", dataBody, false});
  // A path of 300 bytes needs both count bytes: 300 is 0x012C, sent as 2C 01. A decoder that used
  // only the low byte would take 44.
  table.push_back({2, 0xFFFF, std::string(300, 'p'), pattern(5, 9), false});
  return table;
}

// One message larger than a writer batch is still one message.
std::vector<TestMessage> tableWithBigMessage() {
  std::vector<TestMessage> table = messageTable();
  // The position matters: the test for large messages finds this one again as spans[10].
  table.insert(table.begin() + 10, TestMessage{15, 0, "", pattern(200000, 3), false});
  return table;
}

// Entry i of spans and of expected both describe message i of the stream.
struct EncodedTable {
  std::vector<std::uint8_t> stream;
  std::vector<EncodedSpan> spans;
  std::vector<DecodedMessage> expected;
};

EncodedTable encode(const std::vector<TestMessage>& table) {
  EncodedTable encoded;
  for (const TestMessage& message : table) {
    encoded.spans.push_back(appendMessage(encoded.stream, message));
    DecodedMessage expected;
    expected.type = message.type;
    expected.reference = message.reference;
    // A bare message is sent as a header only, so path and data stay empty in the expectation too.
    if (!message.bare) {
      expected.path = message.path;
      expected.data = message.data;
    }
    expected.messageNumber = encoded.expected.size();
    encoded.expected.push_back(expected);
  }
  return encoded;
}

// Counts the cuts at or before offset, since a cut is the offset of the next block's first byte.
// With cuts {5}, offset 4 is in block 0 and offset 5 in block 1. Repeated cuts count separately
// because the empty block between them also takes an index. The cuts must be ascending.
std::size_t blockOf(std::size_t offset, const std::vector<std::size_t>& cuts) {
  return static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), offset) - cuts.begin());
}

class DecoderSplitTest : public ::testing::Test {
protected:
  // Records equal the table; data lies in place exactly when no cut falls inside it.
  void expectDecoded(const std::vector<std::size_t>& cuts) {
    const DecodeOutcome outcome = decodeInBlocks(encoded_i.stream, cuts);
    std::string where = "cuts:";
    for (std::size_t cut : cuts) where += " " + std::to_string(cut);
    SCOPED_TRACE(where);
    EXPECT_EQ(outcome.faults, std::vector<std::string>{});
    EXPECT_EQ(outcome.error, "");
    ASSERT_EQ(outcome.messages.size(), encoded_i.expected.size());
    for (std::size_t i = 0; i < outcome.messages.size(); ++i) {
      const DecodedMessage& got = outcome.messages[i];
      const EncodedSpan& span = encoded_i.spans[i];
      ASSERT_TRUE(sameContent(got, encoded_i.expected[i])) << "message " << i << " type " << got.type;
      // The block with the message's last byte is the one that completes the record. Without data,
      // that byte belongs to the header or the path prefix.
      const std::size_t lastBlock = blockOf(span.end - 1, cuts);
      // A cut exactly at dataBegin does not split the data: all of it lies in the later block and
      // must be used in place there.
      const bool dataCut = span.dataBegin < span.end && blockOf(span.dataBegin, cuts) != lastBlock;
      if (dataCut) {
        ASSERT_GE(got.bufferIndex, kTemporaryBufferIndexBase) << "message " << i;
      } else {
        ASSERT_EQ(got.bufferIndex, lastBlock) << "message " << i;
      }
    }
  }

  EncodedTable encoded_i = encode(messageTable());
};

TEST_F(DecoderSplitTest, WholeStreamDecodesToTheTable) {
  expectDecoded({});
  encoded_i = encode(tableWithBigMessage());
  expectDecoded({});
}

TEST_F(DecoderSplitTest, EveryTwoBlockSplitDecodesTheSame) {
  for (std::size_t cut = 0; cut <= encoded_i.stream.size(); ++cut) {
    expectDecoded({cut});
    // An ASSERT inside expectDecoded leaves only that function, so the loop has to stop itself
    // after the first failure.
    if (HasFatalFailure()) return;
  }
}

TEST_F(DecoderSplitTest, MessageLargerThanAWriterBatchSurvivesCuts) {
  encoded_i = encode(tableWithBigMessage());
  const EncodedSpan big = encoded_i.spans[10];
  // Cuts inside the header, just before the data, after its first byte, in its middle and before
  // its last byte. The second cut in the loop can lie beyond the stream; decodeInBlocks then
  // limits it to the end.
  for (std::size_t cut : {big.begin + 5, big.dataBegin, big.dataBegin + 1, big.dataBegin + 100000, big.end - 1}) {
    expectDecoded({cut});
    expectDecoded({cut, cut + 70000});
  }
}

TEST_F(DecoderSplitTest, ManyBlockSplitsDecodeTheSame) {
  encoded_i = encode(tableWithBigMessage());
  std::mt19937 random(12345);
  std::uniform_int_distribution<std::size_t> anywhere(0, encoded_i.stream.size());
  for (int trial = 0; trial < 200; ++trial) {
    // 3 to 8 cuts, so 4 to 9 blocks, some possibly empty.
    std::vector<std::size_t> cuts(3 + trial % 6);
    for (std::size_t& cut : cuts) cut = anywhere(random);
    // blockOf searches the cuts by bisection and decodeInBlocks walks them forward, so both need
    // ascending order.
    std::sort(cuts.begin(), cuts.end());
    expectDecoded(cuts);
    if (HasFatalFailure()) return;
  }
}

// Uses the table without the big message: each byte takes a block index, and 200000 more would run
// past the 0x8000 limit for pool indices.
TEST_F(DecoderSplitTest, OneByteBlocksDecodeTheSame) {
  std::vector<std::size_t> cuts;
  for (std::size_t cut = 1; cut < encoded_i.stream.size(); ++cut) cuts.push_back(cut);
  expectDecoded(cuts);
}

TEST_F(DecoderSplitTest, EmptyBlocksChangeNothing) {
  const std::size_t middle = encoded_i.spans[40].dataBegin + 1;
  // Gives six blocks, of which only 2 and 4 hold bytes. The others are empty: two at the start,
  // one at the middle cut and one at the end.
  expectDecoded({0, 0, middle, middle, encoded_i.stream.size()});
}

}  // namespace
}  // namespace test
}  // namespace norvex
