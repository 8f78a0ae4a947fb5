/*
 * Decodes a byte stream, delivered in blocks cut anywhere, into session message records. A state
 * machine goes from the header through an optional path length and path to the data, and keeps its
 * state between calls, so a message may begin in one block and end in a later one. A body that
 * lies whole in one block is referenced in place; one spread over blocks is collected in a
 * temporary buffer. Blocks must therefore arrive in stream order, and a block or temporary buffer
 * must outlive the records that point into it.
 */
#include "StateEngineRD_SessionRaw.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cstring>

namespace norvex {

// Consumes the whole block. True means that at least one record carries this block's index, so the
// caller must keep the block until those records are done; false means it has been reset to empty.
bool StateEngineRD_SessionRaw::process(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue, std::uint64_t index) {
  // After a protocol error the stream has no message boundary left to find:
  // every later call fails the same way, until the session is closed.
  if (!failure_i.empty()) VQ_THROW(VQIOInternalException(failure_i));
  // Indexes from this base upwards are refused for read blocks before any byte is read.
  if (index >= kTemporaryBufferIndexBase) {
    VQ_THROW(VQIOInternalException("Read buffer index " + std::to_string(index) + " is out of range."));
  }
  if (block.position > block.size) {
    VQ_THROW(
        VQIOInternalException("Read position beyond the valid bytes of read buffer " + std::to_string(index) + "."));
  }
  currentBufferIndex_i = index;
  while (block.position < block.size) step(block, queue);

  if (referenced_i) {
    referenced_i = false;
    return true;
  }
  // No record points into the block: the caller may refill it at once.
  block.size = 0;
  block.position = 0;
  return false;
}

void StateEngineRD_SessionRaw::releaseTemporary(std::uint64_t index) { temporaryBuffers_i.release(index); }

// Runs only while unread bytes remain, so every state handler can count on at least one byte.
void StateEngineRD_SessionRaw::step(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue) {
  switch (state_i) {
    case header_enum: return decodeBlockHeader(block, queue);
    case partialHeader_enum: return decodePartialBlockHeader(block, queue);
    case pathLength1_enum: return decodePathLength1(block);
    case pathLength2_enum: return decodePathLength2(block, queue);
    case path_enum: return decodePath(block, queue);
    case data_enum: return decodeDataState(block, queue);
  }
}

// A header that lies whole in the block is read in place; otherwise the bytes at hand are saved
// and the next block completes them.
void StateEngineRD_SessionRaw::decodeBlockHeader(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue) {
  collected_i = 0;
  const std::size_t remaining = block.size - block.position;
  const std::uint8_t* bytes = block.data + block.position;
  if (remaining >= kSessionHeaderSize) {
    block.position += kSessionHeaderSize;
    decodeHeaderBytes(bytes, queue);
    return;
  }
  std::memcpy(partialHeader_i, bytes, remaining);
  partialHeaderSize_i = remaining;
  block.position = block.size;
  state_i = partialHeader_enum;
}

void StateEngineRD_SessionRaw::decodePartialBlockHeader(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue) {
  // Takes no more than the header still lacks: with 5 of 12 bytes saved and 100 available, it
  // takes 7 and leaves 93 for the next state.
  const std::size_t taken = std::min(kSessionHeaderSize - partialHeaderSize_i, block.size - block.position);
  std::memcpy(partialHeader_i + partialHeaderSize_i, block.data + block.position, taken);
  partialHeaderSize_i += taken;
  block.position += taken;
  if (partialHeaderSize_i < kSessionHeaderSize) return;
  partialHeaderSize_i = 0;
  decodeHeaderBytes(partialHeader_i, queue);
}

// Clears what the previous message left behind, then picks the next state from type and length.
// The bytes may be in the block or in the partial header buffer, so this method leaves the read
// position alone.
void StateEngineRD_SessionRaw::decodeHeaderBytes(const std::uint8_t* bytes, std::deque<SessionRawSeqRD_t>& queue) {
  header_i = readHeader(bytes);
  path_i.clear();
  pathLength_i = 0;
  pathRemaining_i = 0;
  // Set up front, so a path that returns without choosing a state expects a new header next.
  state_i = header_enum;
  const std::uint16_t type = header_i.type_i;
  const std::uint32_t length = header_i.length_i;

  // A message of just a header is complete here, whatever its type, and gives a record with an
  // empty path and no data.
  if (length == kSessionHeaderSize) {
    appendInPlace(queue, nullptr, 0);
    return;
  }
  // Checked before any body byte is collected, so a corrupt length cannot make the engine gather
  // data without bound.
  if (length > kMaxSessionMessageLength) {
    fail("Message length " + std::to_string(length) + " of message type " + std::to_string(type) +
         " exceeds the limit of " + std::to_string(kMaxSessionMessageLength) + " bytes. Serious protocol error.");
  }
  if (!isPathBearing(type)) {
    // Without a path there is nothing to resynchronise on: a length below
    // the header would be read as an enormous body.
    if (length < kSessionHeaderSize) {
      fail("Illegal message length " + std::to_string(length) + " for message type " + std::to_string(type) +
           ". Serious protocol error.");
    }
    state_i = data_enum;
    return;
  }
  if (length >= kSessionMinPathMessageLength) {
    state_i = pathLength1_enum;
    return;
  }
  VQLOG(error) << "Illegal path length detected. Serious protocol error.";
}

// The two length bytes have a state each, because a block may end between them.
void StateEngineRD_SessionRaw::decodePathLength1(ByteBlock& block) {
  pathLength_i = block.data[block.position++];
  state_i = pathLength2_enum;
}

void StateEngineRD_SessionRaw::decodePathLength2(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue) {
  // The low byte came first: 0x05 followed by 0x01 gives a path of 261 bytes.
  pathLength_i = static_cast<std::uint16_t>(pathLength_i | (block.data[block.position++] << 8));
  pathRemaining_i = pathLength_i;
  const std::uint64_t pathMessageLength = std::uint64_t{kSessionMinPathMessageLength} + pathLength_i;
  if (header_i.length_i < pathMessageLength) {
    VQLOG(error) << "Block length too short. Serious protocol error.";
    state_i = header_enum;
    return;
  }
  if (pathLength_i > 0) {
    state_i = path_enum;
  } else if (header_i.length_i != kSessionMinPathMessageLength) {
    state_i = data_enum;
  } else {
    appendInPlace(queue, nullptr, 0);
    state_i = header_enum;
  }
}

// Appends to the path across as many blocks as it takes. If the message length leaves nothing
// after the path, the record is complete here, so the data state is entered only with at least one
// byte to read.
void StateEngineRD_SessionRaw::decodePath(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue) {
  const std::size_t taken = std::min<std::size_t>(pathRemaining_i, block.size - block.position);
  path_i.append(reinterpret_cast<const char*>(block.data + block.position), taken);
  block.position += taken;
  pathRemaining_i = static_cast<std::uint16_t>(pathRemaining_i - taken);
  if (pathRemaining_i > 0) return;
  if (header_i.length_i == std::uint64_t{kSessionMinPathMessageLength} + pathLength_i) {
    appendInPlace(queue, nullptr, 0);
    state_i = header_enum;
    return;
  }
  state_i = data_enum;
}

void StateEngineRD_SessionRaw::decodeDataState(ByteBlock& block, std::deque<SessionRawSeqRD_t>& queue) {
  const std::size_t total = dataLength();
  const std::size_t remaining = block.size - block.position;
  const std::uint8_t* bytes = block.data + block.position;

  // A non-zero count marks a body begun in an earlier block. It is always above 0 in that case,
  // since a handler never runs without a byte to take.
  if (collected_i > 0) {
    // Stops at the end of this message: with 70 of 100 bytes collected and 50 available, it takes
    // 30, and the other 20 belong to the next header.
    const std::size_t taken = std::min(remaining, total - collected_i);
    partialData_i.insert(partialData_i.end(), bytes, bytes + taken);
    collected_i += taken;
    block.position += taken;
    if (collected_i < total) return;
    // A message spread over blocks cannot point into any of them: its bytes
    // move into a buffer of their own, which the queue releases when done.
    const std::uint16_t index = temporaryBuffers_i.swapIn(partialData_i);
    // Does not mark the current block as referenced, because the record points into the temporary
    // buffer. A block holding only the tail of a message can thus be refilled at once.
    appendRecord(queue, temporaryBuffers_i.buffer(index).data(), total, index);
    collected_i = 0;
    state_i = header_enum;
    return;
  }
  if (remaining < total) {
    // The rest arrives with later blocks; the data is reassembled there.
    partialData_i.clear();
    partialData_i.insert(partialData_i.end(), bytes, bytes + remaining);
    collected_i = remaining;
    block.position = block.size;
    return;
  }
  // The whole body is in this block: the record points into it, no copy.
  appendInPlace(queue, bytes, total);
  block.position += total;
  state_i = header_enum;
}

// Valid only when the length covers header and path, which the earlier states check; otherwise the
// subtraction would wrap. With a 12-byte header and 2 length bytes, a length of 30 and a path of 4
// leave 12.
std::size_t StateEngineRD_SessionRaw::dataLength() const noexcept {
  std::size_t length = header_i.length_i - kSessionHeaderSize;
  if (isPathBearing(header_i.type_i)) length -= kSessionPathLengthSize + pathLength_i;
  return length;
}

// An empty body always gets a null start. The message number rises by one per record, in stream
// order, for in-place and reassembled messages alike.
void StateEngineRD_SessionRaw::appendRecord(std::deque<SessionRawSeqRD_t>& queue, const std::uint8_t* start,
                                            std::size_t length, std::uint64_t bufferIndex) {
  SessionRawSeqRD_t& record = queue.emplace_back();
  record.type_i = header_i.type_i;
  record.length_i = static_cast<std::uint32_t>(length);
  record.reference_i = header_i.reference_i;
  record.start_i = length > 0 ? start : nullptr;
  record.path_i = path_i;
  record.bufferIndex_i = static_cast<std::uint16_t>(bufferIndex);
  record.flags_i = 0;
  record.messageNumber_i = messageCounter_i++;
}

// Marks the block as referenced even for an empty body, because the record still carries the
// block's index.
void StateEngineRD_SessionRaw::appendInPlace(std::deque<SessionRawSeqRD_t>& queue, const std::uint8_t* start,
                                             std::size_t length) {
  appendRecord(queue, start, length, currentBufferIndex_i);
  referenced_i = true;
}

// Stores the text before throwing, so that process throws it again on each later call. The text
// must not be empty, since an empty one means no failure.
void StateEngineRD_SessionRaw::fail(const std::string& text) {
  failure_i = text;
  VQ_THROW(VQIOInternalException(text));
}

}  // namespace norvex
