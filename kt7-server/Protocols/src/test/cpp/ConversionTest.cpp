// Records and bursts as protocol bytes: text lines and type-15 messages, at
// the edges of their payloads and of the output buffer.

#include "AsciiConvert.hpp"
#include "BinaryInterface.hpp"
#include "DispatcherOld.hpp"
#include "LittleEndian.hpp"
#include "SessionActions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Packs the values back to back, 8 bytes apiece, as the payload of a run of kDouble records: three
// values make 24 bytes, a size the burst tests below rely on.
Bytes doubles(std::initializer_list<double> values) {
  Bytes out;
  for (double v : values) le::putF64(out, v);
  return out;
}

// Formats one record and returns the text written. A null decimals pointer asks for the default
// precision, which the tests below show to be ten places.
std::string asciiValue(std::uint16_t type, const Bytes& payload, const std::uint16_t* decimals = nullptr,
                       const std::string& path = "/VQ/X") {
  std::vector<std::uint8_t> out(kConversionBufferSize);
  // Starts at a wrong length on purpose: the converter has to set it, not add to it. Text placed
  // after byte 99 would leave zero bytes in front of the path and fail the comparisons.
  std::uint32_t length = 99;
  EXPECT_EQ(ConvertAsciiValue(&path, decimals, 0, type, out.data(), &length, payload.data(),
                              static_cast<std::uint32_t>(payload.size())),
            0);
  return std::string(out.begin(), out.begin() + length);
}

TEST(ConversionTest, AsciiValueLines) {
  const std::uint16_t six = 6;
  const std::uint16_t zero = 0;
  Bytes demod;
  le::putU64(demod, 210000000);
  // With the 8-byte timestamp this makes a full 64-byte sample. The first four doubles come out as
  // X, Y, F and Phi; the last three do not appear in the line. 210000000 ticks print as
  // TS=1.000000000, so the clock here runs at 210 million ticks a second.
  for (double v : {0.5, -0.25, 1000.0, 90.0, 0.0, 0.0, 0.0}) le::putF64(demod, v);
  Bytes dio;
  // 420000000 / 210000000 gives TS=2.000000000. Of the two 32-bit words that follow, the first is
  // printed as Val.
  le::putU64(dio, 420000000);
  le::putU32(dio, 7);
  le::putU32(dio, 0);
  Bytes chunks;
  // Two chunks, each a 32-bit length and then its bytes. The line joins the bytes without the
  // lengths: "ab" and "cd" print as "abcd".
  le::putU32(chunks, 2);
  chunks.push_back('a');
  chunks.push_back('b');
  le::putU32(chunks, 2);
  chunks.push_back('c');
  chunks.push_back('d');
  Bytes lying;  // a chunk length past the payload is cut to it
  le::putU32(lying, 1000);
  lying.push_back('z');
  Bytes tree;
  // The leading word selects the verb: 1 prints "add", and the 5 used below prints "remove". The
  // name runs up to its zero byte.
  le::putU32(tree, 1);
  for (char c : std::string("dev123")) tree.push_back(static_cast<std::uint8_t>(c));
  tree.push_back(0);
  Bytes unterminated;  // name bounded by the payload
  le::putU32(unterminated, 5);
  for (char c : std::string("dev9")) unterminated.push_back(static_cast<std::uint8_t>(c));
  Bytes integer;
  le::putI64(integer, -42);

  EXPECT_EQ(asciiValue(record::kDouble, doubles({0.25}), &six), "/VQ/X: 0.250000\r\n");
  EXPECT_EQ(asciiValue(record::kDouble, doubles({0.25})), "/VQ/X: 0.2500000000\r\n");
  // Zero decimals drops the point as well, so a given 0 differs from a null pointer.
  EXPECT_EQ(asciiValue(record::kDouble, doubles({10.0}), &zero), "/VQ/X: 10\r\n");
  EXPECT_EQ(asciiValue(record::kInteger, integer), "/VQ/X: -42\r\n");
  EXPECT_EQ(asciiValue(record::kDemodSample, demod),
            "/VQ/X: TS=1.000000000, X=0.5000000000, Y=-0.2500000000, F=1000.00000, Phi=90.00000\r\n");
  EXPECT_EQ(asciiValue(record::kDioSample, dio), "/VQ/X: TS=2.000000000, Val=7\r\n");
  // Byte arrays end in a bare \n, while the other complete lines here end in \r\n.
  EXPECT_EQ(asciiValue(record::kByteArray, chunks), "/VQ/X: abcd\n");
  EXPECT_EQ(asciiValue(record::kByteArray, lying), "/VQ/X: z\n");
  EXPECT_EQ(asciiValue(record::kTreeChange, tree), "/VQ/X: add dev123\r\n");
  EXPECT_EQ(asciiValue(record::kTreeChange, unterminated), "/VQ/X: remove dev9\r\n");
  // A type the converter has no text for still succeeds and leaves the path prefix, without a line
  // end.
  EXPECT_EQ(asciiValue(8, {}), "/VQ/X: ");
  // 10 bytes cannot hold a 64-byte sample: the fields are left out, but the line end is kept and
  // the status stays 0.
  EXPECT_EQ(asciiValue(record::kDemodSample, Bytes(10, 0)), "/VQ/X: \r\n");
}

TEST(ConversionTest, AsciiBurstLines) {
  const std::string path = "/P";
  std::vector<std::uint8_t> out(kConversionBufferSize);
  std::uint32_t length = 0;
  const Bytes three = doubles({1.0, 2.0, 3.0});
  // 12 bytes hold one whole double and half of the next. The half is dropped without an error,
  // unlike in the binary burst, where a remainder gives VQ_LENGTH.
  EXPECT_EQ(ConvertAsciiBurst(&path, nullptr, record::kDouble, out.data(), &length, three.data(), 12), 0);
  EXPECT_EQ(std::string(out.begin(), out.begin() + length), "/P:\r\n1.0000000000\r\n");
  // Appends; a buffer that fills up reports 0x8010 with whole lines before it.
  length = kConversionBufferSize - 20;
  EXPECT_EQ(ConvertAsciiBurst(&path, nullptr, record::kDouble, out.data(), &length, three.data(), 24), VQ_LENGTH);
  EXPECT_LE(length, kConversionBufferSize);
  // With no room even for the heading, the status is the same.
  length = kConversionBufferSize;
  EXPECT_EQ(ConvertAsciiBurst(&path, nullptr, record::kDouble, out.data(), &length, three.data(), 24), VQ_LENGTH);
}

struct BinaryMessage {
  std::uint16_t type, reference, valueType;
  std::uint32_t total, count;
  std::string path;
  Bytes data;
};

// Reads the fields at fixed offsets: type at 0, total at 4, reference at 8, value type at 12,
// count at 14, path length at 18, path from 20, and the data from there to length. The length must
// cover the header and path, or the last range would run backwards.
BinaryMessage parseData(const std::vector<std::uint8_t>& out, std::uint32_t length) {
  BinaryMessage m;
  m.type = le::getU16(out.data());
  m.total = le::getU32(out.data() + 4);
  m.reference = le::getU16(out.data() + 8);
  m.valueType = le::getU16(out.data() + 12);
  m.count = le::getU32(out.data() + 14);
  const std::uint16_t p = le::getU16(out.data() + 18);
  m.path.assign(out.begin() + 20, out.begin() + 20 + p);
  m.data.assign(out.begin() + 20 + p, out.begin() + length);
  return m;
}

TEST(ConversionTest, BinaryValueAndBurstMessages) {
  const std::string path = "/VQ/ABOUT/REVISION";
  std::vector<std::uint8_t> out(kConversionBufferSize);
  std::uint32_t length = 0;
  Bytes value;
  le::putI64(value, 28460);
  // ASSERT, not EXPECT, because parseData needs a complete message. The total is 20 header bytes +
  // 18 of path + 8 of value = 46.
  ASSERT_EQ(ConvertBinaryValue(&path, nullptr, 77, record::kInteger, out.data(), &length, value.data(), 8), 0);
  BinaryMessage m = parseData(out, length);
  EXPECT_EQ(m.type, 15);
  EXPECT_EQ(m.total, length);
  EXPECT_EQ(m.reference, 77);
  EXPECT_EQ(m.count, 1u);
  EXPECT_EQ(m.path, path);
  EXPECT_EQ(m.data, value);

  // Byte arrays 2, 0 and 3 long: one count, the sum, then the bytes.
  Bytes arrays;
  le::putU32(arrays, 2);
  arrays.insert(arrays.end(), {'a', 'b'});
  le::putU32(arrays, 0);
  le::putU32(arrays, 3);
  arrays.insert(arrays.end(), {'c', 'd', 'e'});
  // length still holds 46 from the message before, yet the new message is parsed from the start of
  // the buffer: the binary burst overwrites, where the ASCII burst appends.
  ASSERT_EQ(ConvertBinaryBurst(&path, nullptr, record::kByteArray, out.data(), &length, arrays.data(),
                               static_cast<std::uint32_t>(arrays.size())),
            0);
  m = parseData(out, length);
  EXPECT_EQ(m.count, 1u);
  Bytes expected;
  le::putU32(expected, 5);
  expected.insert(expected.end(), {'a', 'b', 'c', 'd', 'e'});
  EXPECT_EQ(m.data, expected);
}

TEST(ConversionTest, BinaryBurstsAreCutAtWholeRecordsThatFitTheBuffer) {
  const std::string path(100, 'p');
  std::vector<std::uint8_t> out(kConversionBufferSize);
  const Bytes demods(kConversionBufferSize, 1);  // more than a message can carry
  // Input length, expected status and expected record count. 192 bytes are three samples; 202
  // leave 10 bytes over, so three are sent with VQ_LENGTH. In the last case the header and path
  // take 120 bytes and 32766 samples 2097024, and another 64 would not fit.
  struct Case {
    std::uint32_t length;
    std::int32_t status;
    std::uint32_t count;
  } cases[] = {{64 * 3, 0, 3}, {64 * 3 + 10, VQ_LENGTH, 3}, {kConversionBufferSize, VQ_LENGTH, 32766}};
  for (const Case& c : cases) {
    std::uint32_t length = 0;
    EXPECT_EQ(ConvertBinaryBurst(&path, nullptr, record::kDemodSample, out.data(), &length, demods.data(), c.length),
              c.status);
    // Parsed after VQ_LENGTH too: a cut burst is still a well-formed message whose total and count
    // describe what was kept.
    const BinaryMessage m = parseData(out, length);
    EXPECT_EQ(m.count, c.count);
    EXPECT_EQ(m.total, length);
    EXPECT_LE(length, kConversionBufferSize);
    EXPECT_EQ(m.data.size() % 64, 0u);
  }
  // Whole-record prefixes, for the dispatcher's batches.
  Bytes arrays;
  le::putU32(arrays, 4);
  arrays.insert(arrays.end(), 4, 'x');
  le::putU32(arrays, 4);
  arrays.insert(arrays.end(), 4, 'y');
  // Each array takes 4 + 4 = 8 bytes. A limit of 15 cuts into the second, so the prefix ends at 8;
  // a limit of 16 takes both.
  EXPECT_EQ(wholeRecordsPrefix(record::kByteArray, arrays.data(), 16, 15), 8u);
  EXPECT_EQ(wholeRecordsPrefix(record::kByteArray, arrays.data(), 16, 16), 16u);
  // The limit of 100 does not bind here: the 16 bytes present are less than one record of this
  // type, so the prefix is empty.
  EXPECT_EQ(wholeRecordsPrefix(record::kAuxInSample, arrays.data(), 16, 100), 0u);
}

}  // namespace
}  // namespace norvex
