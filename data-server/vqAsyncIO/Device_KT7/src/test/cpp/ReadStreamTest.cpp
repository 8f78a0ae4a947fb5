// The read engine against streams cut at every point a USB read may end.

#include "LogRecorder.hpp"
#include "SimLibUSB.hpp"
#include "StateEngineRD_USB.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The low byte goes out first, so 0x5A47 becomes 0x47, 0x5A on the wire.
void putU16(Bytes& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void putU32(Bytes& out, std::uint32_t v) {
  putU16(out, std::uint16_t(v));
  putU16(out, std::uint16_t(v >> 16));
}

// The payload and the length word are set independently, so a test can build a package whose
// length word disagrees with its data. The zero defaults of reserved and spacer are the values the
// engine accepts.
struct Package {
  std::uint32_t address = 0;
  std::uint32_t lengthWord = 0;
  Bytes payload;
  std::uint16_t counter = 0;
  std::uint16_t reserved = 0;
  std::uint16_t spacer = 0;
};

// The layout is a 12-byte header (sync, reserved, length, address), the payload and a 4-byte
// trailer, so n payload bytes make a package of 16 + n bytes. Nothing is padded or checked here.
Bytes encode(const Package& p) {
  Bytes out;
  putU16(out, 0x5A47);
  putU16(out, p.reserved);
  putU32(out, p.lengthWord);
  putU32(out, p.address);
  out.insert(out.end(), p.payload.begin(), p.payload.end());
  putU16(out, p.spacer);
  putU16(out, p.counter);
  return out;
}

// The flags share the length word with the length and use its low two bits, so length has to be a
// multiple of 4. The payload depends on address and position, so lost or shifted bytes show up:
// address 0x10 with length 4 gives 0x10, 0x17, 0x1E, 0x25.
Package make(std::uint32_t address, std::size_t length, std::uint16_t counter, std::uint32_t flags = 0) {
  Package p;
  p.address = address;
  p.lengthWord = std::uint32_t(length) | flags;
  for (std::size_t i = 0; i < length; ++i) p.payload.push_back(std::uint8_t(address + i * 7));
  p.counter = counter;
  return p;
}

// What a test can compare after decoding. The counter is left out because the engine reports it
// separately, through packetCount().
struct Decoded {
  std::uint32_t address;
  std::uint32_t lengthWord;
  Bytes payload;
  bool operator==(const Decoded& o) const {
    return address == o.address && lengthWord == o.lengthWord && payload == o.payload;
  }
};

class ReadStream : public ::testing::Test {
protected:
  // This sets the capacity of the block, into which feed copies a chunk whole, so it has to exceed
  // the longest chunk a test uses.
  ReadStream() : sim(std::make_shared<SimLibUSB>()), block(sim) { block.updateMaxSize(262144); }

  // Hands the chunks to the engine one read at a time and collects every
  // completed package.
  std::vector<Decoded> feed(const std::vector<Bytes>& chunks, std::uint32_t bufferSize = 8192) {
    std::vector<Decoded> out;
    // The payload buffer lives for one call while the engine keeps its state between calls, so a
    // package whose payload is cut has to be fed completely within one call.
    Bytes payload(bufferSize);
    for (const Bytes& chunk : chunks) {
      block.setSize(chunk.size());
      // Two equal split points produce an empty chunk, whose data() may be null, and memcpy must
      // not get a null pointer even for zero bytes.
      if (!chunk.empty()) std::memcpy(block.data(), chunk.data(), chunk.size());
      // One call to process need not use up the block, so it is repeated until no bytes remain.
      // The guard turns an engine that stops advancing into a failed comparison instead of a
      // hanging test.
      for (int guard = 0; guard < 10000 && block.blockSize() != 0; ++guard) {
        // A rise of the package count is the sign of a completed package. Its payload is copied
        // out at once, because the next package is written to the same offset 0.
        const std::uint64_t before = engine.packages();
        engine.process(block, payload.data(), bufferSize, 0);
        if (engine.packages() == before) continue;
        // The low two bits are flags: a length word of 1 means an empty payload with one flag set.
        const std::uint32_t length = engine.lengthWord() & ~3u;
        out.push_back({engine.address(), engine.lengthWord(), Bytes(payload.begin(), payload.begin() + length)});
      }
    }
    return out;
  }

  static std::vector<Decoded> expected(const std::vector<Package>& packages) {
    std::vector<Decoded> out;
    for (const auto& p : packages) out.push_back({p.address, p.lengthWord, p.payload});
    return out;
  }

  std::shared_ptr<SimLibUSB> sim;
  StateEngineRD_USB::ReadBuffer block;
  StateEngineRD_USB engine;
};

Bytes join(const std::vector<Package>& packages, std::size_t gapZeros = 2) {
  Bytes out;
  for (const auto& p : packages) {
    const Bytes one = encode(p);
    out.insert(out.end(), one.begin(), one.end());
  }
  // The engine looks at the word behind a package before accepting it. Zero is accepted there, so
  // this gap lets the last package complete.
  out.insert(out.end(), gapZeros, 0);
  return out;
}

// Where a read may end without cutting a 16-bit word: anywhere inside a
// payload, elsewhere on even offsets.
std::vector<std::size_t> splitPoints(const std::vector<Package>& packages, std::size_t total) {
  std::vector<bool> inPayload(total + 1, false);
  std::size_t at = 0;
  for (const auto& p : packages) {
    // Both ends of the payload range are included. A first package with 24 payload bytes therefore
    // allows every cut from 12 to 36, odd ones too.
    for (std::size_t k = at + 12; k <= at + 12 + p.payload.size(); ++k) inPayload[k] = true;
    at += encode(p).size();
  }
  std::vector<std::size_t> points;
  for (std::size_t k = 1; k < total; ++k) {
    if (k % 2 == 0 || inPayload[k]) points.push_back(k);
  }
  return points;
}

TEST_F(ReadStream, EveryPairOfSplitPointsYieldsTheSamePackages) {
  const std::vector<Package> packages = {make(0x100, 6 * 4, 41), make(0x200, 0, 42, 1), make(0x300, 4, 43)};
  const Bytes stream = join(packages);
  const auto points = splitPoints(packages, stream.size());
  // The stream has 40 + 16 + 20 + 2 = 78 bytes, which gives 38 even and 14 odd split points. The
  // check keeps the loops below from passing with hardly anything to try.
  ASSERT_GT(points.size(), 40u);
  for (std::size_t a = 0; a < points.size(); ++a) {
    // Starting at b = a includes the empty middle chunk, which amounts to a stream cut only once.
    for (std::size_t b = a; b < points.size(); ++b) {
      SCOPED_TRACE("split at " + std::to_string(points[a]) + " and " + std::to_string(points[b]));
      engine = StateEngineRD_USB();
      const auto i = stream.begin() + std::ptrdiff_t(points[a]);
      const auto j = stream.begin() + std::ptrdiff_t(points[b]);
      const auto got = feed({Bytes(stream.begin(), i), Bytes(i, j), Bytes(j, stream.end())});
      ASSERT_EQ(got, expected(packages));
      ASSERT_EQ(engine.skipped(), 0u);
      // The two zero bytes behind the last package are not counted as package bytes.
      ASSERT_EQ(engine.bytes(), stream.size() - 2);
    }
  }
}

// The first counter is taken as it comes and later ones are compared with the previous counter
// plus one, in 16 bits. The report names the received value first: after 5, a 7 gives (7, 6).
TEST_F(ReadStream, CounterWrapsFromFFFFToZeroAndAMismatchIsReportedButAccepted) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> counters;
    bool resync;  // first-package flag set again before the last package
    const char* report;
  };
  const Case cases[] = {
      {"wrap", {0xFFFE, 0xFFFF, 0x0000, 0x0001}, false, ""},
      {"first taken as it comes", {0x1234, 0x1235}, false, ""},
      {"gap", {5, 7}, false, "Incorrect packet count (7, 6)."},
      {"gap after resync", {5, 9}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine = StateEngineRD_USB();
    std::vector<Package> packages;
    for (std::uint16_t counter : c.counters) packages.push_back(make(0x40, 8, counter));
    // The last package is fed on its own so that setFirstPackage can be called between it and its
    // predecessors.
    const Bytes last = join({packages.back()});
    packages.pop_back();
    ::testing::internal::CaptureStdout();
    auto got = feed({join(packages)});
    if (c.resync) engine.setFirstPackage();
    const auto tail = feed({last});
    const std::string out = ::testing::internal::GetCapturedStdout();
    got.insert(got.end(), tail.begin(), tail.end());
    EXPECT_EQ(got.size(), c.counters.size());
    // The engine continues from the received counter, not from the expected one, so a single gap
    // causes a single report.
    EXPECT_EQ(engine.packetCount(), c.counters.back());
    if (std::string(c.report).empty()) {
      EXPECT_EQ(out, "");
    } else {
      // rfind with position 0 is a prefix test, so text after the report does not matter.
      EXPECT_EQ(out.rfind(c.report, 0), 0u) << out;
    }
  }
}

struct FaultCase {
  const char* name;
  Package bad;
  const char* skipReason;
};

// The reserved word lies before the payload and the spacer behind it, so the two cases break a
// package on either side of its data. Both have to leave the engine able to find the good package
// in the same read.
TEST_F(ReadStream, BrokenPackagesAreSkippedAndTheNextOneDecodes) {
  Package reserved = make(0x10, 8, 1);
  reserved.reserved = 0x0101;
  Package spacer = make(0x10, 8, 1);
  spacer.spacer = 7;
  const FaultCase cases[] = {
      {"reserved word", reserved, "Message skipped! (Wrong reserved word) - 1 total."},
      {"spacer", spacer, "Message skipped! (Incorrect space before packetcount) - 1 total."},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine = StateEngineRD_USB();
    LogRecorder log;
    const Package good = make(0x20, 4, 0);
    Bytes stream = encode(c.bad);
    const Bytes rest = join({good});
    stream.insert(stream.end(), rest.begin(), rest.end());
    ::testing::internal::CaptureStdout();
    const auto got = feed({stream});
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, expected({good}));
    EXPECT_EQ(engine.skipped(), 1u);
    // Comparing the whole vector demands exactly one skip record. The "1 total" in its text
    // depends on the fresh engine made for this case.
    EXPECT_EQ(log.startingWith(logging::error, "Message skipped!"), std::vector<std::string>{c.skipReason});
  }
}

// The package itself is complete and valid, but 0x1111 is neither a zero gap nor a sync word, so
// it is not delivered.
TEST_F(ReadStream, AWrongWordAfterAPackageSkipsIt) {
  LogRecorder log;
  Bytes stream = encode(make(0x10, 8, 1));
  putU16(stream, 0x1111);
  const auto got = feed({stream});
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(engine.skipped(), 1u);
  EXPECT_EQ(log.startingWith(logging::error, "Message skipped! (validate wrong nextRD)").size(), 1u);
}

TEST_F(ReadStream, ATooLongLengthThrowsAndTheEngineSearchesTheNextSyncWord) {
  // Whole header in one read, and the header cut between its words.
  for (std::size_t cut : {std::size_t(0), std::size_t(6)}) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    engine = StateEngineRD_USB();
    Package bad = make(0x10, 0, 1);
    // 4097 is the smallest length word above the limit of 4096.
    bad.lengthWord = 4097;
    // The filler contains no 0x47, so it cannot be mistaken for the start of a sync word during
    // the search.
    bad.payload.assign(16, 0xAA);
    const Package good = make(0x20, 8, 2);
    Bytes stream = encode(bad);
    const Bytes rest = join({good});
    stream.insert(stream.end(), rest.begin(), rest.end());
    Bytes payload(64);
    // Six bytes cover sync, reserved and the low half of the length word. The engine can judge the
    // length only after the second read brings the high half.
    if (cut != 0) {
      block.setSize(cut);
      std::memcpy(block.data(), stream.data(), cut);
      engine.process(block, payload.data(), 64, 0);
      stream.erase(stream.begin(), stream.begin() + std::ptrdiff_t(cut));
    }
    block.setSize(stream.size());
    std::memcpy(block.data(), stream.data(), stream.size());
    try {
      engine.process(block, payload.data(), 64, 0);
      FAIL() << "accepted";
    } catch (const VQIOInternalException& e) {
      EXPECT_STREQ(e.what(), "Too long package length detected (>4096).");
    }
    EXPECT_EQ(engine.state(), StateEngineRD_USB::STATE_SYNC);
    // The rest of the read: the bad payload is searched through, not copied.
    for (int guard = 0; guard < 10 && engine.packages() == 0; ++guard) engine.process(block, payload.data(), 64, 0);
    EXPECT_EQ(engine.packages(), 1u);
    EXPECT_EQ(engine.address(), 0x20u);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 8), good.payload);
  }
}

// The end of the payload has to be strictly below the buffer size, so offset 4 plus 16 bytes is
// refused for size 20. The vector really holds 32 bytes, so a write past the stated size would
// still be seen.
TEST_F(ReadStream, PayloadMustEndBelowTheBufferSizeAndANullBufferSkipsIt) {
  const Package p = make(0x10, 16, 1);
  const Bytes stream = join({p});
  Bytes payload(32, 0);
  block.setSize(stream.size());
  std::memcpy(block.data(), stream.data(), stream.size());
  try {
    engine.process(block, payload.data(), 20, 4);  // 4 + 16 == 20
    FAIL() << "accepted";
  } catch (const VQIOInternalException& e) {
    EXPECT_STREQ(e.what(), "Too small write buffer.");
  }
  // The refusal consumes no payload and keeps the state, so the caller can repeat the call with
  // another buffer. A null buffer passes over the payload and still completes the package.
  EXPECT_EQ(engine.state(), StateEngineRD_USB::STATE_DATA);
  EXPECT_EQ(payload, Bytes(32, 0));
  engine.process(block, nullptr, 0, 0);
  EXPECT_EQ(engine.packages(), 1u);
  EXPECT_EQ(payload, Bytes(32, 0));
}

// 0x47 matches the low byte of the sync word but 0x41 is not its high byte. The intact package
// behind it in the same read is given up as well.
TEST_F(ReadStream, ABrokenSyncCandidateDropsTheRestOfTheRead) {
  Bytes stream = {0x47, 0x41, 0, 0};
  const Bytes one = join({make(0x10, 4, 1)});
  stream.insert(stream.end(), one.begin(), one.end());
  EXPECT_TRUE(feed({stream}).empty());
  // The same package in the next read decodes.
  EXPECT_EQ(feed({one}).size(), 1u);
  // No package had been started when the candidate failed, so this does not count as a skipped
  // message.
  EXPECT_EQ(engine.skipped(), 0u);
}

// Five bytes end after the low byte of the length word, so a 16-bit word is torn apart. The second
// package shows that the engine finds its way back within the following read.
TEST_F(ReadStream, AnOddByteAtTheEndOfAReadResynchronises) {
  const Package p = make(0x10, 4, 1);
  const Bytes stream = join({p, make(0x20, 4, 2)});
  // Cut inside the first package's header word: the first package is lost.
  const auto got = feed({Bytes(stream.begin(), stream.begin() + 5), Bytes(stream.begin() + 5, stream.end())});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].address, 0x20u);
  EXPECT_EQ(engine.skipped(), 1u);
}

TEST_F(ReadStream, LogStateWritesFourStatusRecords) {
  LogRecorder log;
  engine.logState();
  // The prefix "RD " also matches the skip counter line, so that line is one of the four.
  EXPECT_EQ(log.startingWith(logging::status, "RD ").size(), 4u);
  EXPECT_EQ(log.startingWith(logging::status, "RD msg skipped:0").size(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
