#pragma once
// The session message decoder of one session: turns the byte stream, handed
// over one read buffer at a time, into SessionRawSeqRD_t records. It knows no
// socket and no buffer class; the read-buffer pool hands it ByteBlocks.
//
// Contract with the pool:
//  - Blocks are passed in the order their bytes arrived. Headers, path counts,
//    paths and data may be split across blocks; the decoder keeps its state.
//  - process() decodes block.data[block.position, block.size) and appends one
//    record per message to the back of the queue.
//      true:  a record points into this block (data in place, or a record
//             without data). block.position == block.size. The pool keeps
//             the buffer in use until all its records are consumed.
//      false: no record refers to the block. The decoder has rewound the view
//             (size 0, position 0); the pool rewinds its buffer the same way
//             and may reuse it at once.
//    The decoder never keeps a pointer into a block after process() returns.
//  - A record with bufferIndex_i >= 0x8000 holds data reassembled into a
//    temporary buffer; the pool gives it back with releaseTemporary().
//  - Protocol faults that can be skipped are logged and decoding resumes at
//    the next byte. A header announcing a length the decoder must not follow
//    (below 12 for a type without path, above kMaxSessionMessageLength) makes
//    process() throw VQIOInternalException. Records appended before the throw
//    may point into the block, so keep it until they are consumed or the
//    queue is dropped with the session. The stream cannot be resynchronised
//    after that, so every later process() throws the same error: the session
//    must end.
//  - Misuse by the caller (index >= 0x8000, position beyond size, releasing
//    an index that names no temporary buffer) throws VQIOInternalException
//    and changes nothing.
//
// Not thread-safe: one decoder belongs to the one thread that polls its session.

#include "SessionMessage.hpp"
#include "TemporaryBuffers.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace norvex {

// A view of one read buffer: valid bytes [0, size), decoding resumes at position.
struct ByteBlock {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
};

class StateEngineRD_SessionRaw {
public:
  // index names the block in the pool; it must be below 0x8000.
  bool process(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue, std::uint64_t index);

  // Gives back the temporary buffer of a consumed record (index >= 0x8000).
  void releaseTemporary(std::uint64_t index);

private:
  enum State_enum : int {
    header_enum = 0,         // at a message boundary
    partialHeader_enum = 1,  // header split between blocks
    pathLength1_enum = 2,    // low byte of the path count
    pathLength2_enum = 3,    // high byte of the path count
    path_enum = 4,           // path bytes
    data_enum = 5,           // message data
  };

  void step(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue);
  void decodeBlockHeader(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue);
  void decodePartialBlockHeader(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue);
  void decodeHeaderBytes(const std::uint8_t* bytes, std::deque<SessionRawSeqRD_t>& queue);
  void decodePathLength1(ByteBlock& block);
  void decodePathLength2(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue);
  void decodePath(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue);
  void decodeDataState(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue);

  std::size_t dataLength() const noexcept;
  void appendRecord(std::deque<SessionRawSeqRD_t>& queue, const std::uint8_t* start, std::size_t length,
                    std::uint64_t bufferIndex);
  // A record that keeps the current block in use: data in place, or no data.
  void appendInPlace(std::deque<SessionRawSeqRD_t>& queue, const std::uint8_t* start, std::size_t length);
  [[noreturn]] void fail(const std::string& text);

  State_enum state_i = header_enum;
  SessionMessageHeader header_i;
  std::string path_i;
  std::uint16_t pathLength_i = 0;
  std::uint16_t pathRemaining_i = 0;
  std::uint8_t partialHeader_i[kSessionHeaderSize] = {};
  std::size_t partialHeaderSize_i = 0;
  std::vector<std::uint8_t> partialData_i;
  std::size_t collected_i = 0;
  TemporaryBuffers temporaryBuffers_i;
  std::uint64_t currentBufferIndex_i = 0;
  bool referenced_i = false;
  std::uint64_t messageCounter_i = 0;
  // Set once the stream is beyond repair; every later call throws it again.
  std::string failure_i;
};

}  // namespace norvex
