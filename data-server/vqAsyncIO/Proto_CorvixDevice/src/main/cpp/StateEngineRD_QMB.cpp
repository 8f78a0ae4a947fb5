/*
 * Turns a device's byte stream into records by running a state machine over one buffer view at a
 * time. A package passes from sync search and match to its header, then through block headers and
 * data, or through a skip, and back to the search. Headers cut by a buffer's end are gathered in
 * partial_i and cut block data in temporary_i, while uncut data is handed out as pointers into the
 * buffer. The package and block headers last accepted, with their byte counters, are shared by the
 * steps, so each must be set before the state that relies on it.
 */
#include "StateEngineRD_QMB.hpp"

#include "LittleEndian.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace norvex {

void StateEngineRD_QMB::decode(ReadViewQMB& view, std::vector<Seq_t>& out) {
  if (holdAfterAssembly_i) {
    // The caller still holds a record in temporary_i: give it back control first.
    if (view.position < view.size) holdAfterAssembly_i = false;
    return;
  }
  for (;;) {
    // Replayed bytes come before the buffer because they arrived earlier. A replay is 16 bytes and
    // a sync word uses 4 of them, so it can never complete a package header. Block data, and so
    // record pointers, therefore always come from the buffer or temporary_i.
    const bool replaying = replayView_i.position < replayView_i.size;
    ReadViewQMB& source = replaying ? replayView_i : view;
    if (source.position >= source.size) return;
    // When no block can be taken, the single step below runs instead and makes the progress, so
    // the loop cannot spin here.
    if (state_i == RD_BLOCK_HEADER && !replaying && takeWholeBlocks(view, out)) continue;
    if (step(source, out) == STEP_STOP) return;
  }
}

// The blocks that lie whole in the buffer, each as the block header and
// block data steps would take it, in one loop on locals. The first block
// that any other rule touches (a cut by the buffer's end, a fault, a block
// without data) is left to the steps. True when a block was taken.
bool StateEngineRD_QMB::takeWholeBlocks(ReadViewQMB& view, std::vector<Seq_t>& out) {
  const std::uint64_t packageLength = packageHeader_i.getLength();
  std::uint64_t packageBytes = packageBytes_i;
  std::size_t position = view.position;
  std::uint64_t taken = 0;
  Seq_t record;
  record.packageCount_i = packageHeader_i.count_i;
  record.timeStamp_i = packageHeader_i.timeStamp_i;
  while (view.size - position >= BlockHeaderQMB::sizeBytes()) {
    const std::uint8_t* head = view.data + position;
    const auto flags = le::getUnsigned<std::uint16_t>(head + 2);
    const std::uint64_t length = std::uint64_t(le::getUnsigned<std::uint32_t>(head + 4)) * 4;
    // Computed in 64 bits, since a length field of 0xFFFFFFFF words would overflow 32 bits once
    // turned into bytes.
    const std::uint64_t end = packageBytes + BlockHeaderQMB::sizeBytes() + length;
    // The last test cannot underflow, because the loop condition has already ensured that 12
    // header bytes are left. On a break nothing of this block has been counted, so the steps start
    // again at its header.
    if ((flags & qmb::kBlockFlagIllegalAccess) != 0 || length == 0 || end > packageLength ||
        view.size - position - BlockHeaderQMB::sizeBytes() < length) {
      break;
    }
    record.data_i = head + BlockHeaderQMB::sizeBytes();
    record.length_i = length;
    record.address_i = le::getUnsigned<std::uint32_t>(head + 8);
    record.id_i = le::getUnsigned<std::uint16_t>(head);
    record.flags_i = flags;
    out.push_back(record);
    position += BlockHeaderQMB::sizeBytes() + std::size_t(length);
    taken += BlockHeaderQMB::sizeBytes() + length;
    packageBytes = end;
    if (packageBytes >= packageLength) break;
  }
  // Nothing in the engine has changed up to this point, so the steps find the state as it was.
  if (taken == 0) return false;
  const Seq_t& last = out.back();
  // Leaves the members as the single steps would have left them after the last block. The division
  // is exact because length_i was made by multiplying words by 4.
  blockHeader_i = BlockHeaderQMB(last.id_i, last.flags_i, std::uint32_t(last.length_i / 4), last.address_i);
  blockBytes_i = last.length_i;
  packageBytes_i = packageBytes;
  statistics_i[streamIndex_i].bytesReceived += taken;
  view.position = position;
  // With a package length of 20, one block of 8 data bytes uses 12 + 8 = 20 and ends the package.
  // At 40 the next block header is expected.
  state_i = packageBytes >= packageLength ? RD_SYNC_SEARCH : RD_BLOCK_HEADER;
  return true;
}

StateEngineRD_QMB::Step_enum StateEngineRD_QMB::step(ReadViewQMB& view, std::vector<Seq_t>& out) {
  switch (state_i) {
    case RD_SYNC_SEARCH: syncSearch(view); return STEP_CONTINUE;
    case RD_SYNC_MATCH: syncMatch(view); return STEP_CONTINUE;
    case RD_PACKAGE_HEADER: return decodePackageHeader(view);
    case RD_PARTIAL_PACKAGE_HEADER: return decodePartialPackageHeader(view);
    case RD_BLOCK_HEADER: return decodeBlockHeader(view, out);
    case RD_PARTIAL_BLOCK_HEADER: return decodePartialBlockHeader(view, out);
    case RD_BLOCK_DATA: return decodeDataState(view, out);
    case RD_SKIP_PAYLOAD: skipPayload(view); return STEP_CONTINUE;
  }
  VQ_THROW(VQInternalException("Illegal state of RD engine."));
}

void StateEngineRD_QMB::syncSearch(ReadViewQMB& view) {
  syncIndex_i = 0;
  // decode calls a step only while bytes are left, so the searched range is never empty.
  const void* hit = std::memchr(view.data + view.position, qmb::kSyncBytes[0], view.size - view.position);
  if (!hit) {
    view.position = view.size;
    return;
  }
  view.position = std::size_t(static_cast<const std::uint8_t*>(hit) - view.data) + 1;
  syncIndex_i = 1;
  state_i = RD_SYNC_MATCH;
}

void StateEngineRD_QMB::syncMatch(ReadViewQMB& view) {
  // syncIndex_i lives in the engine, so a sync word cut between two buffers goes on matching in
  // the next one.
  if (view.data[view.position] != qmb::kSyncBytes[syncIndex_i]) {
    // No later byte of the sync word equals its first, so the byte that broke
    // the match is the only place a new match can start: try it again.
    state_i = RD_SYNC_SEARCH;
    return;
  }
  ++view.position;
  if (++syncIndex_i == sizeof qmb::kSyncBytes) state_i = RD_PACKAGE_HEADER;
}

// The caller sets partialSize_i to 0 before the first piece; later calls append behind it. With 16
// bytes wanted and 10 already held, a buffer of 50 gives 6 and the other 44 stay for the next
// step.
bool StateEngineRD_QMB::collectPartial(ReadViewQMB& view, std::size_t wanted) {
  const std::size_t n = std::min(wanted - partialSize_i, view.size - view.position);
  std::memcpy(partial_i.data() + partialSize_i, view.data + view.position, n);
  partialSize_i += n;
  view.position += n;
  return partialSize_i == wanted;
}

StateEngineRD_QMB::Step_enum StateEngineRD_QMB::decodePackageHeader(ReadViewQMB& view) {
  if (view.size - view.position < PackageHeaderQMB::sizeBytes()) {
    partialSize_i = 0;
    collectPartial(view, PackageHeaderQMB::sizeBytes());
    state_i = RD_PARTIAL_PACKAGE_HEADER;
    return STEP_CONTINUE;
  }
  // The position is not moved yet, so a rejected header is still ahead of it and gets searched
  // again.
  return acceptPackageHeader(PackageHeaderQMB::decode(view.data + view.position), view, false);
}

StateEngineRD_QMB::Step_enum StateEngineRD_QMB::decodePartialPackageHeader(ReadViewQMB& view) {
  if (!collectPartial(view, PackageHeaderQMB::sizeBytes())) return STEP_CONTINUE;
  return acceptPackageHeader(PackageHeaderQMB::decode(partial_i.data()), view, true);
}

StateEngineRD_QMB::Step_enum StateEngineRD_QMB::acceptPackageHeader(const PackageHeaderQMB& header, ReadViewQMB& view,
                                                                    bool assembled) {
  const std::uint64_t length = header.getLength();
  if (length < qmb::kMinPayloadBytes || length > qmb::kMaxPayloadBytes) {
    logBufferDump(view.data, view.size, view.position);
    header.log();
    VQLOG(error) << "Illegal package length of " << length << " bytes (allowed " << qmb::kMinPayloadBytes << " to "
                 << qmb::kMaxPayloadBytes << "). Searching for the next package.";
    rejectPackageHeader(assembled);
    return STEP_CONTINUE;
  }
  const std::size_t stream = header.streamIndex();
  // The unsigned difference read as signed gives the direction: a last stamp of 1000 and a new one
  // of 900 give -100, which is rejected. A step back beyond the limit is accepted and becomes the
  // new reference.
  const std::int64_t back = std::int64_t(header.timeStamp_i - lastTimeStamp_i[stream]);
  if (back < 0 && back >= -kFragmentAssemblyLimit) {
    VQLOG(error) << "Found package timestamp within fragment assembly limit. "
                 << "This is likely due to fragment loss and ID mixing.";
    header.log();
    rejectPackageHeader(assembled);
    return STEP_CONTINUE;
  }

  // State is stored only after both checks, so a rejected header cannot shift the time reference
  // or the package counter.
  lastTimeStamp_i[stream] = header.timeStamp_i;
  packageHeader_i = header;
  streamIndex_i = stream;
  packageBytes_i = 0;
  // For an assembled header collectPartial has already moved the position.
  if (!assembled) view.position += PackageHeaderQMB::sizeBytes();
  IOStatistics& statistics = statistics_i[stream];
  statistics.packetsReceived += 1;
  if (header.skipsPayload()) {
    // The 20 bytes are the sync word and the package header. The skipped payload is counted here
    // in advance, so skipPayload must not count it again.
    statistics.bytesReceived += length + 20;
    skipRemaining_i = length;
    state_i = RD_SKIP_PAYLOAD;
  } else {
    statistics.bytesReceived += 20;
    state_i = RD_BLOCK_HEADER;
  }
  checkPackageCounter(header);

  // Keep the TCP and UDP streams in the order the device sent them.
  if (otherStreamTimeStamp_i && header.orthogonalCount_i != otherStreamCount_i) {
    // If the other stream stands at 500 and this header at 700, ahead is -200 and this stream
    // stops. The header is already accepted, so the next call goes on with its blocks and does not
    // repeat this check.
    const std::int64_t ahead = std::int64_t(*otherStreamTimeStamp_i - header.timeStamp_i);
    if (ahead < 0) return STEP_STOP;
    if (ahead > (assembled ? kCrossStreamWarnAssembled : kCrossStreamWarnWhole)) {
      VQLOG(warning) << "!!!! Too big delta between TCP and UDP data " << ahead;
    }
  }
  return STEP_CONTINUE;
}

void StateEngineRD_QMB::rejectPackageHeader(bool assembled) {
  // Search again from the header's first byte: a false sync word may hide a
  // real one inside the bytes taken for its header. A whole header is still
  // in the buffer; an assembled one is searched from its copy first.
  state_i = RD_SYNC_SEARCH;
  if (!assembled) return;
  // A separate copy is needed because searching the replay may start a new partial header, which
  // overwrites partial_i while these bytes are still being read.
  replay_i = partial_i;
  replayView_i = ReadViewQMB{replay_i.data(), replay_i.size(), 0};
}

void StateEngineRD_QMB::checkPackageCounter(const PackageHeaderQMB& header) {
  const std::size_t stream = header.streamIndex();
  if (lastPackageValid_i[stream]) {
    // The 16-bit difference survives the counter's wrap: 65535 followed by 1 gives 2, so one
    // package was lost. A negative delta adds no loss, yet its count still becomes the new
    // reference.
    const auto delta = std::int16_t(std::uint16_t(header.count_i - lastPackageHeader_i[stream].count_i));
    if (delta > 1) {
      statistics_i[stream].packetsLost += std::uint64_t(delta - 1);
    } else if (delta == 0) {
      VQLOG(error) << "Illegal package counter (delta = 0): " << header.count_i
                   << ", packageLossCounter=" << statistics_i[stream].packetsLost;
    }
  }
  lastPackageHeader_i[stream] = header;
  lastPackageValid_i[stream] = true;
}

StateEngineRD_QMB::Step_enum StateEngineRD_QMB::decodeBlockHeader(ReadViewQMB& view, std::vector<Seq_t>& out) {
  // The header is counted against the package before its bytes are complete, so the partial path
  // must not add it again. With 16 of 24 payload bytes used, 28 exceeds 24 and the search resumes
  // at the current byte.
  packageBytes_i += BlockHeaderQMB::sizeBytes();
  blockBytes_i = 0;
  if (packageBytes_i > packageHeader_i.getLength()) {
    VQLOG(error) << "Found block header outside package.";
    logBufferDump(view.data, view.size, view.position);
    packageHeader_i.log();
    state_i = RD_SYNC_SEARCH;
    return STEP_CONTINUE;
  }
  if (view.size - view.position < BlockHeaderQMB::sizeBytes()) {
    partialSize_i = 0;
    collectPartial(view, BlockHeaderQMB::sizeBytes());
    state_i = RD_PARTIAL_BLOCK_HEADER;
    return STEP_CONTINUE;
  }
  blockHeader_i = BlockHeaderQMB::decode(view.data + view.position);
  view.position += BlockHeaderQMB::sizeBytes();
  return acceptBlockHeader(view, out);
}

StateEngineRD_QMB::Step_enum StateEngineRD_QMB::decodePartialBlockHeader(ReadViewQMB& view, std::vector<Seq_t>& out) {
  if (!collectPartial(view, BlockHeaderQMB::sizeBytes())) return STEP_CONTINUE;
  blockHeader_i = BlockHeaderQMB::decode(partial_i.data());
  return acceptBlockHeader(view, out);
}

StateEngineRD_QMB::Step_enum StateEngineRD_QMB::acceptBlockHeader(ReadViewQMB& view, std::vector<Seq_t>& out) {
  statistics_i[streamIndex_i].bytesReceived += BlockHeaderQMB::sizeBytes();
  const std::uint64_t length = blockHeader_i.getLength();
  if (blockHeader_i.flags_i & qmb::kBlockFlagIllegalAccess) {
    state_i = RD_SYNC_SEARCH;
    if (!logging::isEnabled(logging::error)) return STEP_CONTINUE;
    char text[64];
    std::snprintf(text, sizeof text, "Block header: %" PRIu64 ", 0x%08x.", length, unsigned(blockHeader_i.address_i));
    VQLOG(error) << "Detected access to illegal address space on FW. " << text;
    return STEP_CONTINUE;
  }
  // Decided here, before any data is taken, so that where the buffers are
  // cut does not change the outcome.
  // One bad package must not cost the connection: its remaining data is
  // dropped like any other bad header and counted as a lost package.
  if (packageBytes_i + length > packageHeader_i.getLength()) {
    VQLOG(error) << "Illegal package size detected. "
                 << "Package size " << packageBytes_i + length << " is larger than " << packageHeader_i.getLength()
                 << " specified in header. "
                 << "Searching for the next package.";
    packageHeader_i.log();
    blockHeader_i.log();
    statistics_i[streamIndex_i].packetsLost += 1;
    state_i = RD_SYNC_SEARCH;
    return STEP_CONTINUE;
  }
  // Finished here, not in the data state: if the buffer ends at this point, decode would return
  // and the record would wait for the next buffer. Its pointer may be the buffer's end and has no
  // bytes to read.
  if (length == 0) {
    appendRecord(out, view.data + view.position);
    return blockComplete(view, false);
  }
  state_i = RD_BLOCK_DATA;
  return STEP_CONTINUE;
}

StateEngineRD_QMB::Step_enum StateEngineRD_QMB::decodeDataState(ReadViewQMB& view, std::vector<Seq_t>& out) {
  const std::uint64_t length = blockHeader_i.getLength();
  const std::size_t available = view.size - view.position;
  std::size_t taken = 0;
  bool assembled = false;
  // A block that lies whole in the buffer is passed on without a copy.
  if (blockBytes_i == 0 && available >= length) {
    appendRecord(out, view.data + view.position);
    taken = std::size_t(length);
  } else {
    // Cleared only for the first piece. A 100-byte block cut after 40 bytes is stored as 40, then
    // 60 are added.
    if (blockBytes_i == 0) temporary_i.clear();
    taken = std::size_t(std::min<std::uint64_t>(length - blockBytes_i, available));
    temporary_i.insert(temporary_i.end(), view.data + view.position, view.data + view.position + taken);
    if (blockBytes_i + taken == length) {
      assembled = true;
      // The pointer is taken only after the last insert, since growing the vector can move its
      // data.
      appendRecord(out, temporary_i.data());
    }
  }
  view.position += taken;
  packageBytes_i += taken;
  blockBytes_i += taken;
  statistics_i[streamIndex_i].bytesReceived += taken;
  if (blockBytes_i < length) return STEP_CONTINUE;  // the buffer ended inside the block
  return blockComplete(view, assembled);
}

StateEngineRD_QMB::Step_enum StateEngineRD_QMB::blockComplete(const ReadViewQMB& view, bool assembled) {
  // The next state is set before any stop, so a later call resumes in the right place.
  state_i = packageBytes_i >= packageHeader_i.getLength() ? RD_SYNC_SEARCH : RD_BLOCK_HEADER;
  if (!assembled) return STEP_CONTINUE;
  // One assembly buffer: the caller consumes this record before the next.
  if (view.position >= view.size) holdAfterAssembly_i = true;
  return STEP_STOP;
}

void StateEngineRD_QMB::skipPayload(ReadViewQMB& view) {
  const std::size_t n = std::size_t(std::min<std::uint64_t>(skipRemaining_i, view.size - view.position));
  view.position += n;
  skipRemaining_i -= n;
  if (skipRemaining_i == 0) state_i = RD_SYNC_SEARCH;
}

// Takes everything but the data pointer from blockHeader_i and packageHeader_i, so both must
// already describe this block. The data itself is not copied.
void StateEngineRD_QMB::appendRecord(std::vector<Seq_t>& out, const std::uint8_t* data) const {
  Seq_t record;
  record.data_i = data;
  record.length_i = blockHeader_i.getLength();
  record.address_i = blockHeader_i.address_i;
  record.packageCount_i = packageHeader_i.count_i;
  record.id_i = blockHeader_i.id_i;
  record.flags_i = blockHeader_i.flags_i;
  record.timeStamp_i = packageHeader_i.timeStamp_i;
  out.push_back(record);
}

IOStatistics StateEngineRD_QMB::getStatistics(IOProtoType_enum protocol) const {
  switch (protocol) {
    case IO_PROTO_TCP: return statistics_i[0];
    case IO_PROTO_UDP: return statistics_i[1];
  }
  VQ_THROW(VQIOException("Illegal protocol for statistics."));
}

void StateEngineRD_QMB::setBufferFigures(std::uint32_t pending, std::uint32_t ready) noexcept {
  // Goes to the stream of the last accepted package header, or to stream 0 before the first one.
  statistics_i[streamIndex_i].pending = pending;
  statistics_i[streamIndex_i].processing = ready;
}

void logBufferDump(const std::uint8_t* data, std::size_t size, std::size_t position) {
  if (!logging::isEnabled(logging::status)) return;
  const long p = long(position);
  // Shows up to 100 bytes on each side: position 250 in a 300-byte buffer prints bytes 150 to 299.
  // Negative indexes print as blanks and never reach data.
  const long first = std::max(p - 100, -19L);
  const long last = std::min(p + 100, long(size));
  std::string text;
  char field[16];
  for (long i = first; i < last; ++i) {
    if (i % 20 == 0) {
      std::snprintf(field, sizeof field, "0x%04lx:", i);
      text += field;
    }
    if (i < 0) {
      text += "   ";
    } else {
      // The byte at position is marked with #. A position equal to size gets no mark, as the loop
      // ends before it.
      std::snprintf(field, sizeof field, i == p ? "#%02x" : " %02x", unsigned(data[i]));
      text += field;
    }
    if (i % 20 == 19) text += '\n';
  }
  VQLOG(status) << text;
}

}  // namespace norvex
