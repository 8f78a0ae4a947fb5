// Bad input from a peer: skippable faults are logged and decoding resumes at
// the next byte; lengths the decoder must not follow end the session with a
// clear error. Neither may depend on where the reads were cut.

#include "LogRecorder.hpp"
#include "SessionDecoderHarness.hpp"
#include "SessionMessage.hpp"
#include "StateEngineRD_SessionRaw.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace norvex {
namespace test {
namespace {

// Sound messages on either side of the bad bytes. The second has a path and data, so decoding it
// correctly shows that the decoder resumed exactly at its first header byte.
const TestMessage before{3, 11, "", {1, 2, 3}, false};
const TestMessage after{2, 12, "/dev1/x", {4, 5}, false};

struct ResyncCase {
  const char* name;
  std::vector<std::uint8_t> bad;  // bytes the decoder reads before it resumes at a header
  const char* logText;
};

// Only type and length vary between the cases; the reference is a fixed 77.
std::vector<std::uint8_t> header(std::uint16_t type, std::uint32_t length) {
  std::vector<std::uint8_t> bytes;
  appendHeader(bytes, type, length, 77);
  return bytes;
}

// Appends the count low byte first, as on the wire: 5 becomes 05 00.
std::vector<std::uint8_t> withPathCount(std::vector<std::uint8_t> bytes, std::uint16_t pathLength) {
  bytes.push_back(static_cast<std::uint8_t>(pathLength));
  bytes.push_back(static_cast<std::uint8_t>(pathLength >> 8));
  return bytes;
}

// The first four lengths are below 14, the least a path-bearing message with a body can have, and
// are not the bare 12 either. In the last two the count does not fit: length 16 leaves 16 - 12 - 2
// = 2 bytes for a path of 5, and length 100 leaves 86 for 65535. No body follows the bad bytes,
// because the decoder resumes right after them whatever length was announced.
const ResyncCase resyncCases[] = {
    {"length 13", header(2, 13), "Illegal path length detected. Serious protocol error."},
    {"length 0", header(4, 0), "Illegal path length detected. Serious protocol error."},
    {"type 0 length 11", header(0, 11), "Illegal path length detected. Serious protocol error."},
    {"type 26 length 1", header(26, 1), "Illegal path length detected. Serious protocol error."},
    {"path longer than message", withPathCount(header(2, 16), 5), "Block length too short. Serious protocol error."},
    {"path count 0xFFFF", withPathCount(header(9, 100), 0xFFFF), "Block length too short. Serious protocol error."},
};

std::vector<std::uint8_t> streamAround(const std::vector<std::uint8_t>& bad) {
  std::vector<std::uint8_t> stream;
  appendMessage(stream, before);
  stream.insert(stream.end(), bad.begin(), bad.end());
  appendMessage(stream, after);
  return stream;
}

TEST(DecoderProtocolErrorTest, SkippableFaultsAreLoggedAndDecodingResumes) {
  LogRecorder log;
  for (const ResyncCase& c : resyncCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> stream = streamAround(c.bad);
    // Both ends are included: cut 0 makes the first block empty, and a cut at stream.size() makes
    // the last one empty.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      log.clear();
      const DecodeOutcome outcome = decodeInBlocks(stream, {cut});
      SCOPED_TRACE("cut " + std::to_string(cut));
      // Exactly one text per run, so a cut inside the bad bytes may neither repeat the report nor
      // add a second one.
      EXPECT_EQ(log.texts(), std::vector<std::string>{c.logText});
      EXPECT_EQ(outcome.faults, std::vector<std::string>{});
      EXPECT_EQ(outcome.error, "");
      ASSERT_EQ(outcome.messages.size(), 2u);
      EXPECT_EQ(outcome.messages[0].data, before.data);
      // The skipped message takes no number: the message after it is 1, directly following 0.
      EXPECT_EQ(outcome.messages[1].messageNumber, 1u);
      EXPECT_EQ(outcome.messages[1].type, after.type);
      EXPECT_EQ(outcome.messages[1].path, after.path);
      EXPECT_EQ(outcome.messages[1].data, after.data);
    }
  }
}

struct RefusalCase {
  const char* name;
  std::uint16_t type;
  std::uint32_t length;
  const char* text;
};

// Without a path, a length below the 12 header bytes is refused. The upper limit holds for both
// kinds of type: 256 * 1024 * 1024 = 268435456 is the last accepted length, so the third case
// exceeds it by one.
const RefusalCase refusalCases[] = {
    {"no path, length 11", 1, 11, "Illegal message length 11 for message type 1. Serious protocol error."},
    {"no path, length 0", 15, 0, "Illegal message length 0 for message type 15. Serious protocol error."},
    {"no path, far too long", 15, kMaxSessionMessageLength + 1,
     "Message length 268435457 of message type 15 exceeds the limit of 268435456 bytes. Serious protocol error."},
    {"path, far too long", 2, 0xFFFFFFFF,
     "Message length 4294967295 of message type 2 exceeds the limit of 268435456 bytes. Serious protocol error."},
};

TEST(DecoderProtocolErrorTest, UnfollowableLengthsEndTheSession) {
  for (const RefusalCase& c : refusalCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> stream = streamAround(header(c.type, c.length));
    // The refused header may itself be split, and the error text has to stay the same when it is
    // put together from two blocks.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      SCOPED_TRACE("cut " + std::to_string(cut));
      // The driver also checks that every later call throws the same again.
      const DecodeOutcome outcome = decodeInBlocks(stream, {cut});
      EXPECT_EQ(outcome.faults, std::vector<std::string>{});
      EXPECT_EQ(outcome.error, c.text);
      // The message before the fault is still delivered, even if it shared a block with the
      // refused header. The one behind it is not, although its bytes are in the stream.
      ASSERT_EQ(outcome.messages.size(), 1u);
      EXPECT_EQ(outcome.messages[0].data, before.data);
    }
  }
}

// Calls the decoder directly because the driver keeps only the text of the exception, while this
// test also looks at its error class.
TEST(DecoderProtocolErrorTest, RefusalIsAnInternalIOError) {
  StateEngineRD_SessionRaw decoder;
  std::deque<SessionRawSeqRD_t> queue;
  std::vector<std::uint8_t> bytes = header(6, 5);
  ByteBlock block{bytes.data(), bytes.size(), 0};
  try {
    decoder.process(block, queue, 0);
    FAIL() << "no exception";
  } catch (const VQIOInternalException& e) {
    EXPECT_STREQ(e.what(), "Illegal message length 5 for message type 6. Serious protocol error.");
    EXPECT_EQ(e.errorClass(), 0x8000u);
  }
  EXPECT_TRUE(queue.empty());
}

TEST(DecoderProtocolErrorTest, LargestAcceptedLengthIsCollectedNotRefused) {
  // The limit itself is legal: the decoder starts collecting and holds only what arrived.
  StateEngineRD_SessionRaw decoder;
  std::deque<SessionRawSeqRD_t> queue;
  std::vector<std::uint8_t> bytes = header(15, kMaxSessionMessageLength);
  // Only 1000 of the announced 268435444 body bytes arrive, so the message stays incomplete.
  bytes.resize(bytes.size() + 1000, 0x5A);
  ByteBlock block{bytes.data(), bytes.size(), 0};
  // False because no record refers to the block: the bytes received so far have been copied out
  // and the view is rewound to 0, 0.
  EXPECT_FALSE(decoder.process(block, queue, 3));
  EXPECT_EQ(block.size, 0u);
  EXPECT_EQ(block.position, 0u);
  EXPECT_TRUE(queue.empty());
}

// Each misuse must throw before any decoder state changes. The same block is then passed
// correctly, which would fail if a refused call had consumed bytes or counted a message.
TEST(DecoderProtocolErrorTest, CallerErrorsAreRefusedWithoutDecoding) {
  StateEngineRD_SessionRaw decoder;
  std::deque<SessionRawSeqRD_t> queue;
  std::vector<std::uint8_t> bytes = header(1, 12);
  ByteBlock block{bytes.data(), bytes.size(), 0};
  EXPECT_THROW(decoder.process(block, queue, kTemporaryBufferIndexBase), VQIOInternalException);
  ByteBlock beyond{bytes.data(), bytes.size(), bytes.size() + 1};
  EXPECT_THROW(decoder.process(beyond, queue, 0), VQIOInternalException);
  EXPECT_THROW(decoder.releaseTemporary(kTemporaryBufferIndexBase), VQIOInternalException);
  EXPECT_TRUE(queue.empty());
  // Neither left a trace in the decoder.
  EXPECT_TRUE(decoder.process(block, queue, 0));
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.front().messageNumber_i, 0u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
