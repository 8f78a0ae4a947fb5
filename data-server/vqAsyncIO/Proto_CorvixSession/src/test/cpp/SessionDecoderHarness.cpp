/*
 * Encodes test messages into a byte stream, runs the stream through a decoder in blocks cut at
 * chosen offsets and collects the records. decodeInBlocks passes each piece to BlockDriver, which
 * calls process(), checks the block and the records against the decoder's contract, copies the
 * records out and gives temporary buffers back before the next piece. Breaches of the contract are
 * gathered in faults, while the text of a refused stream goes to error. checkDecoderOnInput builds
 * on this by decoding one input both whole and split and comparing the outcomes.
 */
#include "SessionDecoderHarness.hpp"

#include "SessionMessage.hpp"
#include "StateEngineRD_SessionRaw.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>

namespace norvex {
namespace test {

// Returns the message's offsets in the stream, end exclusive. A type 2 message with path "/dev1/x"
// and 2 data bytes has length 12 + 2 + 7 + 2 = 23, and its dataBegin lies 21 bytes after begin. A
// bare message ignores path and data and has dataBegin equal to end.
EncodedSpan appendMessage(std::vector<std::uint8_t>& stream, const TestMessage& message) {
  EncodedSpan span;
  span.begin = stream.size();
  if (message.bare) {
    appendHeader(stream, message.type, kSessionHeaderSize, message.reference);
    span.dataBegin = span.end = stream.size();
    return span;
  }
  const bool withPath = isPathBearing(message.type);
  // For a type without a path the prefix is 0 and message.path is not sent.
  const std::size_t prefix = withPath ? kSessionPathLengthSize + message.path.size() : 0;
  const std::size_t length = kSessionHeaderSize + prefix + message.data.size();
  appendHeader(stream, message.type, static_cast<std::uint32_t>(length), message.reference);
  if (withPath) {
    stream.push_back(static_cast<std::uint8_t>(message.path.size()));
    stream.push_back(static_cast<std::uint8_t>(message.path.size() >> 8));
    stream.insert(stream.end(), message.path.begin(), message.path.end());
  }
  span.dataBegin = stream.size();
  stream.insert(stream.end(), message.data.begin(), message.data.end());
  span.end = stream.size();
  return span;
}

void appendHeader(std::vector<std::uint8_t>& stream, std::uint16_t type, std::uint32_t length,
                  std::uint16_t reference) {
  const std::size_t at = stream.size();
  stream.resize(at + kSessionHeaderSize);
  // The pointer is taken after the resize, which may have moved the storage.
  writeHeader(stream.data() + at, type, length, reference);
}

// bufferIndex is left out because it depends on where the stream was cut, not on the message.
bool sameContent(const DecodedMessage& a, const DecodedMessage& b) {
  return a.type == b.type && a.reference == b.reference && a.path == b.path && a.data == b.data &&
         a.messageNumber == b.messageNumber;
}

namespace {

// Drives one decoder through one stream. The decoder's state carries over from one feed to the
// next, so each stream needs its own driver. The outcome is held by reference and must outlive it.
class BlockDriver {
public:
  explicit BlockDriver(DecodeOutcome& outcome) : outcome_i(outcome) {}

  // Returns false once the decoder has refused the stream.
  bool feed(const std::uint8_t* bytes, std::size_t size, std::uint64_t index) {
    // Exact-size storage: any read past the block's end is caught by ASan.
    auto storage = std::make_unique<std::uint8_t[]>(size);
    // An empty stream may have a null data pointer, which memcpy must not receive even for 0
    // bytes.
    if (size > 0) std::memcpy(storage.get(), bytes, size);
    ByteBlock block{storage.get(), size, 0};
    // Stays true when process() throws: records appended before the throw may point into the
    // block, so its storage has to last until drain has copied them.
    bool kept = true;
    bool refused = false;
    try {
      kept = decoder_i.process(block, queue_i, index);
    } catch (const VQIOInternalException& e) {
      outcome_i.error = e.what();
      refused = true;
    }
    if (!refused) checkBlockAfterProcess(block, size, kept, index);
    if (!kept) storage.reset();  // the decoder let go: records must not point here
    drain(storage.get(), size, index);
    if (refused) checkRefusalSticks();
    return !refused;
  }

private:
  void fault(const std::string& text) { outcome_i.faults.push_back(text); }

  void checkBlockAfterProcess(const ByteBlock& block, std::size_t size, bool kept, std::uint64_t index) {
    if (kept && block.position != size) fault("kept block " + std::to_string(index) + " not used up");
    if (!kept && (block.size != 0 || block.position != 0))
      fault("released block " + std::to_string(index) + " not rewound");
  }

  // Consumes the new records as a caller of poll does and gives their buffers back.
  void drain(const std::uint8_t* storage, std::size_t size, std::uint64_t index) {
    // All data is copied before the second loop releases anything, because a release empties the
    // very buffer start_i points into.
    for (const SessionRawSeqRD_t& record : queue_i) {
      checkRecord(record, storage, size, index);
      DecodedMessage message;
      message.type = record.type_i;
      message.reference = record.reference_i;
      message.path = record.path_i;
      if (record.start_i != nullptr) message.data.assign(record.start_i, record.start_i + record.length_i);
      message.messageNumber = record.messageNumber_i;
      message.bufferIndex = record.bufferIndex_i;
      outcome_i.messages.push_back(std::move(message));
    }
    for (const SessionRawSeqRD_t& record : queue_i) {
      if (record.bufferIndex_i >= kTemporaryBufferIndexBase) decoder_i.releaseTemporary(record.bufferIndex_i);
    }
    queue_i.clear();
  }

  void checkRecord(const SessionRawSeqRD_t& record, const std::uint8_t* storage, std::size_t size,
                   std::uint64_t index) {
    const std::string where = "record " + std::to_string(record.messageNumber_i) + ": ";
    // drain adds each record to the outcome right after this check, so the number of messages
    // gathered so far is the number this record must carry.
    if (record.messageNumber_i != outcome_i.messages.size()) fault(where + "message number out of sequence");
    if ((record.length_i == 0) != (record.start_i == nullptr)) fault(where + "start and length disagree");
    if (record.flags_i != 0) fault(where + "flags not 0");
    // Reassembled data lies in a temporary buffer, so the checks against the current block do not
    // apply.
    if (record.bufferIndex_i >= kTemporaryBufferIndexBase) return;
    if (record.bufferIndex_i != index) {
      fault(where + "points to block " + std::to_string(record.bufferIndex_i) + " while decoding " +
            std::to_string(index));
      return;
    }
    // The storage is null once process() has returned false, and then no record may name the
    // block, not even one without data.
    if (storage == nullptr) {
      fault(where + "refers to a block the decoder let go");
      return;
    }
    if (record.start_i != nullptr && (record.start_i < storage || record.start_i + record.length_i > storage + size)) {
      fault(where + "data outside its block");
    }
  }

  // Feeds one more byte after a refusal. The decoder must throw again with the same text; carrying
  // on or changing the message counts as a fault.
  void checkRefusalSticks() {
    std::uint8_t byte = 0;
    ByteBlock more{&byte, 1, 0};
    try {
      decoder_i.process(more, queue_i, 0);
      fault("decoder went on after refusing the stream");
    } catch (const VQIOInternalException& e) {
      if (outcome_i.error != e.what()) fault("second refusal differs: " + std::string(e.what()));
    }
  }

  DecodeOutcome& outcome_i;
  StateEngineRD_SessionRaw decoder_i;
  std::deque<SessionRawSeqRD_t> queue_i;
};

std::string describe(const DecodedMessage& m) {
  std::ostringstream text;
  text << "#" << m.messageNumber << " type " << m.type << " ref " << m.reference << " path '" << m.path << "' data "
       << m.data.size() << " bytes";
  return text.str();
}

}  // namespace

// n cuts give n + 1 blocks, numbered from 0 without gaps, empty ones included. Feeding stops at
// the first refusal, with the records delivered up to then kept.
DecodeOutcome decodeInBlocks(const std::vector<std::uint8_t>& stream, const std::vector<std::size_t>& cuts) {
  DecodeOutcome outcome;
  BlockDriver driver(outcome);
  std::size_t begin = 0;
  std::uint64_t index = 0;
  for (std::size_t cut : cuts) {
    // Keeps each cut between the previous one and the end. For a stream of 10 bytes, cuts {4, 20}
    // give blocks of 4, 6 and 0 bytes.
    cut = std::min(std::max(cut, begin), stream.size());
    if (!driver.feed(stream.data() + begin, cut - begin, index++)) return outcome;
    begin = cut;
  }
  driver.feed(stream.data() + begin, stream.size() - begin, index);
  return outcome;
}

// The first byte modulo 4 is the number of cuts, each cut takes two bytes, low byte first, and the
// rest is the stream. Returns an empty string if the contract held, and also if the input is too
// short to hold its cuts.
std::string checkDecoderOnInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const std::size_t cutCount = data[0] % 4;
  const std::size_t selector = 1 + 2 * cutCount;
  if (size < selector) return {};
  const std::vector<std::uint8_t> stream(data + selector, data + size);
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < cutCount; ++i) {
    const std::size_t raw = data[1 + 2 * i] | (data[2 + 2 * i] << 8);
    // The + 1 allows a cut at the very end and avoids a modulo by 0 for an empty stream. With 100
    // stream bytes, the pair 05 01 is 261, and 261 % 101 puts the cut at 59.
    cuts.push_back(raw % (stream.size() + 1));
  }
  std::sort(cuts.begin(), cuts.end());

  const DecodeOutcome whole = decodeInBlocks(stream, {});
  const DecodeOutcome split = decodeInBlocks(stream, cuts);
  for (const DecodeOutcome* outcome : {&whole, &split}) {
    // Faults come first, since a breach counts even when both runs show the same one.
    if (!outcome->faults.empty()) return outcome->faults.front();
  }
  // Both errors are empty if neither run was refused. If one was, the other must fail with the
  // same text.
  if (whole.error != split.error) return "refusal differs: '" + whole.error + "' vs '" + split.error + "'";
  if (whole.messages.size() != split.messages.size()) {
    return "record count differs: " + std::to_string(whole.messages.size()) + " vs " +
           std::to_string(split.messages.size());
  }
  for (std::size_t i = 0; i < whole.messages.size(); ++i) {
    if (!sameContent(whole.messages[i], split.messages[i]))
      return "record differs: " + describe(whole.messages[i]) + " vs " + describe(split.messages[i]);
  }
  return {};
}

}  // namespace test
}  // namespace norvex
