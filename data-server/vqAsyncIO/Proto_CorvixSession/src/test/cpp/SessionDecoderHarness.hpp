#pragma once
// Test support for the session decoder, shared by the GoogleTest suites and
// the libFuzzer target: an encoder for whole messages and a driver that feeds
// a stream to the decoder in blocks the way the read-buffer pool does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace test {

struct TestMessage {
  std::uint16_t type = 0;
  std::uint16_t reference = 0;
  std::string path;  // written as path prefix for path-bearing types only
  std::vector<std::uint8_t> data;
  bool bare = false;  // header only (length 12), whatever the type
};

// Byte offsets of one encoded message in the stream.
struct EncodedSpan {
  std::size_t begin = 0;
  std::size_t dataBegin = 0;
  std::size_t end = 0;
};

EncodedSpan appendMessage(std::vector<std::uint8_t>& stream, const TestMessage& message);
void appendHeader(std::vector<std::uint8_t>& stream, std::uint16_t type, std::uint32_t length, std::uint16_t reference);

// A record copied out of the queue before its buffer was given back.
struct DecodedMessage {
  std::uint16_t type = 0;
  std::uint16_t reference = 0;
  std::string path;
  std::vector<std::uint8_t> data;
  std::uint64_t messageNumber = 0;
  std::uint64_t bufferIndex = 0;  // not compared: it depends on the split
};
bool sameContent(const DecodedMessage& a, const DecodedMessage& b);

struct DecodeOutcome {
  std::vector<DecodedMessage> messages;
  std::string error;                // text of the refusal, empty when none
  std::vector<std::string> faults;  // broken decoder contract
};

// Decodes stream cut at the given offsets (ascending, may repeat) into blocks
// 0, 1, 2, ... Each block lives in its own exact-size allocation that is freed
// as soon as the decoder lets go of it, so a stale pointer shows up under ASan.
// Records are checked, copied and released right after each block.
DecodeOutcome decodeInBlocks(const std::vector<std::uint8_t>& stream, const std::vector<std::size_t>& cuts);

// The fuzz property: input = cut selector + stream. Decoding the stream whole
// and cut into blocks must give the same records and the same refusal, and
// keep the decoder contract. Returns a description of the first violation.
std::string checkDecoderOnInput(const std::uint8_t* data, std::size_t size);

}  // namespace test
}  // namespace norvex
