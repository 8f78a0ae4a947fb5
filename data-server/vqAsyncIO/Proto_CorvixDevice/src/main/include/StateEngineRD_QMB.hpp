#pragma once
// The read state engine of one second-family stream: turns the bytes a device
// sends, handed over one read buffer at a time, into decoded device records
// (Seq_t). One engine per stream: the network transport runs two (TCP and UDP
// stream), the USB and PCIe transports one each.
//
// Contract with the transport (any read buffer type B with
//     std::uint8_t* data();  std::size_t blockSize() const;
//     std::size_t position() const;  void setPosition(std::size_t);
//     void rewind();   // blockSize 0, position 0: the buffer is free
// ):
//  - process(buffer, out, index) decodes buffer bytes [position, blockSize)
//    and appends one record per accepted block to `out`. Buffers are handed
//    over in the order their bytes arrived; sync words, headers and block
//    data may be cut anywhere.
//  - On return either the buffer was consumed and rewound (blockSize 0), or
//    the engine stopped early with bytes left: the caller stops handing over
//    buffers, consumes `out`, and later calls again with the same buffer. The
//    engine stops early (a) after a record whose data was assembled across
//    buffers (it lives in the engine and is overwritten by the next such
//    block), and (b) when the cross-stream check holds this stream back.
//    After (a) with the buffer consumed, the next call returns at once
//    without taking bytes, so the caller again stops before `out` is stale.
//  - Records point into the buffer or into the engine; both stay valid until
//    the caller rewinds/reuses that buffer or calls process after stopping.
//  - Protocol faults are logged and decoding resumes with a sync search: junk
//    between packages, a payload length outside 4..0x40000 bytes, a package
//    time stamp that went back within the fragment assembly limit, a block
//    header outside its package, a block the firmware flagged as an illegal
//    access. A rejected package header is searched again from its first
//    byte, so the outcome never depends on where the buffers were cut.
//  - A block whose data would run past its package throws
//    VQIOInternalException ("Illegal package size. ..."); records appended
//    before stay valid.
//
// Not thread-safe: an engine belongs to the thread that polls its transport.

#include "IODeviceBase.hpp"
#include "PackageHeaderQMB.hpp"
#include "Seq_t.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace norvex {

// A view of one read buffer: valid bytes [0, size), decoding resumes at position.
struct ReadViewQMB {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
};

class StateEngineRD_QMB {
public:
  enum State_enum : int {
    RD_SYNC_SEARCH = 0,
    RD_SYNC_MATCH = 1,
    RD_PACKAGE_HEADER = 2,
    RD_PARTIAL_PACKAGE_HEADER = 3,
    RD_BLOCK_HEADER = 4,
    RD_PARTIAL_BLOCK_HEADER = 5,
    RD_BLOCK_DATA = 6,
    RD_SKIP_PAYLOAD = 7,  // the rest of a package whose payload is not decoded
  };

  // A package time stamp this far behind its stream's last one is taken as a
  // stale fragment and dropped; further back counts as a device restart.
  static constexpr std::int64_t kFragmentAssemblyLimit = 108000000000LL;
  // Cross-stream distance above which a warning is logged.
  static constexpr std::int64_t kCrossStreamWarnWhole = 7200000000LL;
  static constexpr std::int64_t kCrossStreamWarnAssembled = 3600000000LL;

  template <class Buffer>
  void process(Buffer& buffer, std::vector<Seq_t>& out, std::size_t /*bufferIndex*/ = 0) {
    ReadViewQMB view{buffer.data(), buffer.blockSize(), buffer.position()};
    decode(view, out);
    if (view.position >= view.size) {
      buffer.rewind();
    } else {
      buffer.setPosition(view.position);
    }
  }

  // The same on a plain view: view.position ends at view.size when consumed.
  void decode(ReadViewQMB& view, std::vector<Seq_t>& out);

  // Statistics of stream 0 (IO_PROTO_TCP) or 1 (IO_PROTO_UDP); any other value
  // throws VQIOException "Illegal protocol for statistics.".
  IOStatistics getStatistics(IOProtoType_enum protocol) const;
  // The read-buffer ring's figures, into the record of the current stream.
  void setBufferFigures(std::uint32_t pending, std::uint32_t ready) noexcept;

  // Position of the other stream of a TCP/UDP pair, set by the transport
  // before each run; empty until the other engine has run once.
  void setOtherStream(std::optional<std::uint64_t> timeStamp, std::uint16_t count) noexcept {
    otherStreamTimeStamp_i = timeStamp;
    otherStreamCount_i = count;
  }
  // The last accepted package header (all zero before the first).
  const PackageHeaderQMB& packageHeader() const noexcept { return packageHeader_i; }
  State_enum state() const noexcept { return state_i; }

private:
  enum Step_enum { STEP_CONTINUE, STEP_STOP };

  Step_enum step(ReadViewQMB& view, std::vector<Seq_t>& out);
  bool takeWholeBlocks(ReadViewQMB& view, std::vector<Seq_t>& out);
  void syncSearch(ReadViewQMB& view);
  void syncMatch(ReadViewQMB& view);
  Step_enum decodePackageHeader(ReadViewQMB& view);
  Step_enum decodePartialPackageHeader(ReadViewQMB& view);
  Step_enum acceptPackageHeader(const PackageHeaderQMB& header, ReadViewQMB& view, bool assembled);
  void rejectPackageHeader(bool assembled);
  Step_enum decodeBlockHeader(ReadViewQMB& view, std::vector<Seq_t>& out);
  Step_enum decodePartialBlockHeader(ReadViewQMB& view, std::vector<Seq_t>& out);
  Step_enum acceptBlockHeader(ReadViewQMB& view, std::vector<Seq_t>& out);
  Step_enum decodeDataState(ReadViewQMB& view, std::vector<Seq_t>& out);
  void skipPayload(ReadViewQMB& view);
  Step_enum blockComplete(const ReadViewQMB& view, bool assembled);
  void appendRecord(std::vector<Seq_t>& out, const std::uint8_t* data) const;
  void checkPackageCounter(const PackageHeaderQMB& header);
  // Copies up to `wanted` header bytes into partial_i; true once complete.
  bool collectPartial(ReadViewQMB& view, std::size_t wanted);

  State_enum state_i = RD_SYNC_SEARCH;
  std::array<IOStatistics, 2> statistics_i{};
  std::size_t streamIndex_i = 0;
  std::uint64_t packageBytes_i = 0;  // payload of the current package taken so far
  std::uint64_t blockBytes_i = 0;    // data of the current block taken so far
  std::uint64_t skipRemaining_i = 0;
  std::size_t syncIndex_i = 0;
  std::vector<std::uint8_t> temporary_i;  // block data assembled across buffers
  std::array<std::uint8_t, PackageHeaderQMB::sizeBytes()> partial_i{};
  std::size_t partialSize_i = 0;
  // Bytes of a rejected assembled header, searched again before the buffer.
  std::array<std::uint8_t, PackageHeaderQMB::sizeBytes()> replay_i{};
  ReadViewQMB replayView_i;
  bool holdAfterAssembly_i = false;
  std::array<std::uint64_t, 2> lastTimeStamp_i{};
  std::array<PackageHeaderQMB, 2> lastPackageHeader_i{};
  std::array<bool, 2> lastPackageValid_i{};
  std::optional<std::uint64_t> otherStreamTimeStamp_i;
  std::uint16_t otherStreamCount_i = 0;
  PackageHeaderQMB packageHeader_i;
  BlockHeaderQMB blockHeader_i;
};

// Logs, as one status record, the bytes around position in rows of 20.
void logBufferDump(const std::uint8_t* data, std::size_t size, std::size_t position);

}  // namespace norvex
