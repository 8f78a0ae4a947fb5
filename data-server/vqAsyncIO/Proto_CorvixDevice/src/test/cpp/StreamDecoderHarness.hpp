#pragma once
// Feeds a byte stream to a StateEngineRD_QMB the way a read-buffer ring does
// (several buffers per poll, records consumed only at the end of the poll)
// and collects what it decoded, so tests can compare cuts of one stream.

#include "StateEngineRD_QMB.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norvex {
namespace test {

struct DecodedRecord {
  std::uint32_t address = 0;
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::uint32_t count = 0;
  std::uint64_t timeStamp = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const DecodedRecord& o) const {
    return address == o.address && id == o.id && flags == o.flags && count == o.count && timeStamp == o.timeStamp &&
           data == o.data;
  }
};

struct DecodeResult {
  std::vector<DecodedRecord> records;
  IOStatistics tcp;
  IOStatistics udp;
  // what() of the exception that ended decoding, empty when none did.
  std::string failure;
};

// Sizes of the successive buffers: called with the buffer number, returns a size >= 1.
using ChunkPlan = std::function<std::size_t(std::size_t index)>;

DecodeResult decodeStream(const std::vector<std::uint8_t>& stream, const ChunkPlan& plan,
                          std::size_t buffersPerPoll = 4);
DecodeResult decodeInChunksOf(const std::vector<std::uint8_t>& stream, std::size_t chunk);

// Empty when decoding whole, in 1-byte buffers and in buffers cut at sizes
// drawn from the input all agree; else a description of the difference.
std::string checkDecoderOnInput(const std::uint8_t* data, std::size_t size);

// Builds device streams for tests.
class StreamBuilder {
public:
  struct Block {
    std::uint32_t address;
    std::vector<std::uint8_t> data;
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
  };
  // One package; lengthOverride replaces the header's length field (words).
  StreamBuilder& package(std::uint16_t count, std::uint64_t timeStamp, const std::vector<Block>& blocks,
                         std::uint32_t flags = 0, long lengthOverride = -1, std::uint16_t orthogonalCount = 0);
  StreamBuilder& raw(const std::vector<std::uint8_t>& bytes);
  const std::vector<std::uint8_t>& bytes() const { return bytes_i; }

private:
  std::vector<std::uint8_t> bytes_i;
};

std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values);

}  // namespace test
}  // namespace norvex
