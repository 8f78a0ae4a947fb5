/*
 * Simulates a device connection in memory. Written blocks are gathered, then processed into
 * register changes and queued replies; poll() hands out those replies together with stream records
 * worked out from the elapsed time. One mutex guards the shared state: the public calls that touch
 * it take the lock, while process(), control(), queueRecord() and stream() expect the caller to
 * hold it. Headers from poll() point into buffers owned by the transport, which a later poll()
 * reuses, so they must be consumed before that.
 */
#include "FakeDeviceTransport.hpp"

#include "LittleEndian.hpp"
#include "MonotonicClock.hpp"
#include "SelfDescription.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <cstring>

namespace norvex {
namespace test {

namespace {

constexpr std::size_t kDescriptionBytes = 3200;
// At this many queued blocks write() processes them itself; fewer wait for flush().
constexpr std::size_t kGatherBlocks = 14;
// Past this count the oldest block is dropped, so sentBlocks() shows the latest ones.
constexpr std::size_t kSentKept = 4096;
// Framing bytes a real transport counts with every record.
constexpr std::uint64_t kRecordOverhead = 16;

}  // namespace

FakeDeviceTransport::FakeDeviceTransport(std::uint32_t serial, FakeDeviceSettings settings)
    : serial_i(serial), origin_i(monotonicNs()), settings_i(std::move(settings)) {
  nextHeartbeat_i = settings_i.heartbeatNs;
  registers_i = settings_i.registers;
}

// The added one keeps the time above zero even when the clock has not moved since construction.
std::uint64_t FakeDeviceTransport::now() const { return monotonicNs() - origin_i + 1; }

std::uint64_t FakeDeviceTransport::deviceTime() const { return now(); }

void FakeDeviceTransport::poll(std::vector<Seq_t>& commands, std::vector<Seq_t>& data) {
  std::lock_guard<std::mutex> lock(mutex_i);
  const std::uint64_t time = now();
  // A silent device delivers nothing, not even replies already queued. The timeout counts from the
  // last poll before the silence, as that is where lastSoundNs_i stops moving.
  if (silent_i) {
    if (time - lastSoundNs_i > settings_i.silenceTimeoutNs) {
      VQ_THROW(VQIOConnectionResetException("TCP receive timeout"));
    }
    return;
  }
  lastSoundNs_i = time;
  if (settings_i.heartbeatNs != 0 && time >= nextHeartbeat_i) {
    std::vector<std::uint8_t> stamp;
    // Microseconds cut to 32 bits, so the status word wraps after about 71 minutes.
    le::putU32(stamp, static_cast<std::uint32_t>(time / 1000));
    queueRecord(settings_i.statusAddress, std::move(stamp), 0, 0);
    // Counted from now rather than from the missed slot, so a late poll gets one heartbeat and no
    // burst. With a period of 100 and a first poll at 350, one record is queued and the next is
    // due at 450.
    nextHeartbeat_i = time + settings_i.heartbeatNs;
  }
  // The batch is a member so that the bytes behind the headers outlive this call. Clearing it ends
  // the life of the command records from the previous batch.
  commandBatch_i.clear();
  while (!replies_i.empty()) {
    commandBatch_i.push_back(std::move(replies_i.front()));
    replies_i.pop_front();
  }
  for (Record& record : commandBatch_i) {
    record.header.data_i = record.bytes.data();
    commands.push_back(record.header);
    command_i.bytesReceived += record.bytes.size() + kRecordOverhead;
    ++command_i.packetsReceived;
  }
  stream(data);
}

// Must agree with what stream() and fillDemodRecord() write, since the arena is sized from it. Two
// demodulators give 24 + 48 = 72 bytes.
std::size_t FakeDeviceTransport::recordBytes(std::uint32_t address) const {
  if (address == FakeDeviceSettings::kDemodStream) return 24 + 24 * std::size_t{settings_i.demodCount};
  if (address == FakeDeviceSettings::kPidStream) return 24;
  return 8;
}

void FakeDeviceTransport::stream(std::vector<Seq_t>& data) {
  if (settings_i.streamRate <= 0.0 || settings_i.streamAddresses.empty()) return;
  const std::uint64_t time = now();
  if (time < streamStart_i + settings_i.streamLagNs) return;
  const double period = 1e9 / settings_i.streamRate;
  // The added one counts record 0, which is due as soon as the lag has passed. At 1000 records per
  // second and no lag, 2.5 ms after the start gives 2 + 1 = 3 records due: 0, 1 and 2.
  const auto due =
      static_cast<std::uint64_t>(static_cast<double>(time - settings_i.streamLagNs - streamStart_i) / period) + 1;
  // The comparison avoids an unsigned wrap when a raised lag puts the due count behind what was
  // already sent. Records over the cap are not lost: nextIndex_i advances by the capped count, and
  // later polls catch up.
  const std::uint64_t count = std::min<std::uint64_t>(due > nextIndex_i ? due - nextIndex_i : 0,
                                                      settings_i.maxRecordsPerPoll);
  if (count == 0) return;

  std::size_t perIndex = 0;
  for (const std::uint32_t address : settings_i.streamAddresses) perIndex += recordBytes(address);
  // Sized for the whole batch before any pointer into it is taken; growing it inside the loop
  // could move the memory under records already pushed.
  dataArena_i.resize(static_cast<std::size_t>(count) * perIndex);
  std::uint8_t* at = dataArena_i.data();
  for (std::uint64_t i = 0; i < count; ++i, ++nextIndex_i) {
    // Derived from the index and not from the time of delivery, so lag and late polls do not show
    // in the stamps, and rounding errors do not add up.
    const std::uint64_t stamp = streamStart_i + static_cast<std::uint64_t>(static_cast<double>(nextIndex_i) * period);
    // Each address gets a record with the same index and stamp, so nextIndex_i counts rounds over
    // the addresses, not single records.
    for (const std::uint32_t address : settings_i.streamAddresses) {
      const std::size_t size = recordBytes(address);
      if (address == FakeDeviceSettings::kDemodStream) {
        fillDemodRecord(at, nextIndex_i, stamp);
      } else if (address == FakeDeviceSettings::kPidStream) {
        const auto value = static_cast<std::int64_t>(nextIndex_i);
        const std::int64_t error = -value;
        std::memcpy(at, &stamp, 8);
        std::memcpy(at + 8, &value, 8);
        std::memcpy(at + 16, &error, 8);
      } else {
        const double value = static_cast<double>(nextIndex_i);
        std::memcpy(at, &value, sizeof value);
      }
      Seq_t record;
      record.data_i = at;
      record.length_i = size;
      record.address_i = address;
      record.timeStamp_i = stamp;
      data.push_back(record);
      data_i.bytesReceived += size + kRecordOverhead;
      ++data_i.packetsReceived;
      at += size;
    }
  }
}

// Time stamp, mask of the present demodulators, trigger, DIO and aux words,
// then X, Y and a third word for each demodulator; X and Y carry the record's
// running number.
void FakeDeviceTransport::fillDemodRecord(std::uint8_t* at, std::uint64_t index, std::uint64_t timeStamp) const {
  // Words not written below, such as trigger, DIO and the third word of each demodulator, must
  // read as zero, and the arena may hold old data.
  std::memset(at, 0, recordBytes(FakeDeviceSettings::kDemodStream));
  std::memcpy(at, &timeStamp, 8);
  // One low bit for each demodulator: a count of 4 gives 16 - 1 = 15, binary 1111.
  const auto mask = static_cast<std::uint16_t>((1u << settings_i.demodCount) - 1u);
  std::memcpy(at + 8, &mask, 2);
  // The running number sits above ten zero bits, so index 3 is stored as 3072.
  const auto word = static_cast<std::int64_t>(index << 10);
  for (std::uint32_t k = 0; k < settings_i.demodCount; ++k) {
    std::memcpy(at + 24 + 24 * std::size_t(k), &word, 8);
    std::memcpy(at + 32 + 24 * std::size_t(k), &word, 8);
  }
}

void FakeDeviceTransport::write(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& bytes,
                                std::uint16_t flags) {
  std::lock_guard<std::mutex> lock(mutex_i);
  queued_i.push_back(Block{address, length, bytes, flags});
  // Until the batch is full a block has no effect: no register changes, no reply is queued and
  // sentBlocks() does not show it.
  if (queued_i.size() < kGatherBlocks) return;
  for (const Block& block : queued_i) process(block);
  queued_i.clear();
}

void FakeDeviceTransport::flush() {
  std::lock_guard<std::mutex> lock(mutex_i);
  for (const Block& block : queued_i) process(block);
  queued_i.clear();
}

void FakeDeviceTransport::process(const Block& block) {
  // Logged before the silence check, so a test can still see what was sent to a silent device.
  sent_i.push_back(block);
  if (sent_i.size() > kSentKept) sent_i.pop_front();
  if (silent_i) return;
  // Length zero marks a write, which is stored and may trigger a control action. Any other length
  // is a read, counted in 32-bit words.
  if (block.length == 0) {
    registers_i[block.address] = block.bytes;
    control(block.address, block.bytes);
    // Nonzero flags ask for an answer and come back as its reference; a write with zero flags gets
    // no reply.
    if (block.flags != 0) queueRecord(block.address | Seq_t::kAddressResponse, block.bytes, block.flags, 0);
    return;
  }
  if (block.address == 0) {
    queueDescription(block.flags);
    return;
  }
  std::vector<std::uint8_t> value;
  if (block.address == settings_i.statusAddress) {
    le::putU32(value, static_cast<std::uint32_t>(now() / 1000));
  } else {
    const auto known = registers_i.find(block.address);
    if (known != registers_i.end()) value = known->second;
  }
  // The reply has exactly the requested size: a length of 3 gives 12 bytes. Longer values are cut,
  // and unknown registers read as zeros.
  value.resize(std::size_t{block.length} * 4, 0);
  queueRecord(block.address | Seq_t::kAddressResponse, std::move(value), block.flags, 0);
}

// Just what the stub model reads: revisions, the demodulator block, the
// status word, the PID stream of unit 0, and no other units.
std::vector<std::uint8_t> FakeDeviceTransport::description() const {
  SelfDescriptionBuilder builder;
  builder.values("FW_VER", {28929})
      .values("VERSION", {1})
      .values("DEV_SFC", {0})
      .block("PID", 0, 0, 0)
      .block("BOX", 0, 0, 0)
      .block("AUXINRNG", 0, 0, 0)
      .block("DEMOD", 0x10000, 0x100, settings_i.demodCount)
      .block("STATUS", settings_i.statusAddress, 4, 1)
      .block("PID_DAT", FakeDeviceSettings::kPidStream, 0x100, 1);
  return builder.bytes(kDescriptionBytes);
}

void FakeDeviceTransport::queueDescription(std::uint16_t reference) {
  const std::vector<std::uint8_t> whole = description();
  const auto block = [&](std::size_t offset, std::size_t size, bool endMarker) {
    std::vector<std::uint8_t> bytes(whole.begin() + offset, whole.begin() + offset + size);
    queueRecord(Seq_t::kAddressResponse, std::move(bytes), reference, endMarker ? Seq_t::kFlagEndMarker : 0);
  };
  switch (settings_i.description) {
    case FakeDeviceSettings::DESCRIPTION_SILENT: return;
    // The whole description goes out, but no record carries the end marker.
    case FakeDeviceSettings::DESCRIPTION_GARBAGE: block(0, kDescriptionBytes, false); return;
    // Half a description closed by an end marker, then the break leads to a full one below, under
    // the same reference.
    case FakeDeviceSettings::DESCRIPTION_RESTARTED: block(0, kDescriptionBytes / 2, true); break;
    case FakeDeviceSettings::DESCRIPTION_COMPLETE: break;
  }
  const std::size_t records = std::max<std::size_t>(1, settings_i.descriptionRecords);
  // Rounded down to whole 32-bit words, with the last record taking the rest. Three records carry
  // 1064, 1064 and 1072 bytes, 3200 in all.
  const std::size_t size = kDescriptionBytes / records / 4 * 4;
  for (std::size_t i = 0; i < records; ++i) {
    const bool last = i + 1 == records;
    block(i * size, last ? kDescriptionBytes - size * (records - 1) : size, last);
  }
}

// Leaves the data pointer for poll() to set once the record has reached its batch. The time stamp
// is that of queueing, not of delivery.
void FakeDeviceTransport::queueRecord(std::uint32_t address, std::vector<std::uint8_t> bytes, std::uint16_t reference,
                                      std::uint16_t flags) {
  Record record;
  record.header.length_i = bytes.size();
  record.header.address_i = address;
  record.header.id_i = reference;
  record.header.flags_i = flags;
  record.header.timeStamp_i = now();
  record.bytes = std::move(bytes);
  replies_i.push_back(std::move(record));
}

// Applies the side effects of the few control registers; other addresses and values that are too
// short are ignored here.
void FakeDeviceTransport::control(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  if (address == FakeDeviceSettings::kRateRegister && bytes.size() >= 8) {
    settings_i.streamRate = le::getF64(bytes.data());
    // A new rate starts a new run: the time base moves to now and the numbering begins again at
    // zero, which also resets streamed().
    streamStart_i = now();
    nextIndex_i = 0;
  } else if (address == FakeDeviceSettings::kLagRegister && bytes.size() >= 8) {
    // The register holds seconds, so 0.25 becomes 250000000 ns; negative values count as zero.
    settings_i.streamLagNs = static_cast<std::uint64_t>(std::max(0.0, le::getF64(bytes.data())) * 1e9);
  } else if (address == FakeDeviceSettings::kSilentRegister && bytes.size() >= 4) {
    // Writing zero does not wake a device that is already silent.
    if (le::getI32(bytes.data()) != 0) silent_i = true;
  }
}

IOStatistics FakeDeviceTransport::getStatistics(IOProtoType_enum protocol) {
  std::lock_guard<std::mutex> lock(mutex_i);
  IOStatistics statistics;
  if (protocol == IO_PROTO_TCP) {
    statistics = command_i;
  } else if (protocol == IO_PROTO_UDP) {
    statistics = data_i;
  } else {
    VQ_THROW(VQIOException("Illegal protocol for statistics."));
  }
  // These two come from the settings and are the same for both protocols; the other counters are
  // kept per channel.
  statistics.pending = settings_i.pending;
  statistics.processing = settings_i.processing;
  return statistics;
}

void FakeDeviceTransport::keepAlive(bool, std::uint64_t) {
  std::lock_guard<std::mutex> lock(mutex_i);
  ++keepAlives_i;
}

void FakeDeviceTransport::setStreamRate(double recordsPerSecond) {
  std::vector<std::uint8_t> bytes;
  le::putF64(bytes, recordsPerSecond);
  std::lock_guard<std::mutex> lock(mutex_i);
  // Takes the same path as a register write, so the stream restarts, but the stored register value
  // stays as it was.
  control(FakeDeviceSettings::kRateRegister, bytes);
}

void FakeDeviceTransport::setStreamLag(std::uint64_t nanoseconds) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Start and index stay, unlike with a new rate. Raising the lag in a running stream pauses it
  // until the due count passes the records already sent.
  settings_i.streamLagNs = nanoseconds;
}

void FakeDeviceTransport::goSilent() {
  std::lock_guard<std::mutex> lock(mutex_i);
  silent_i = true;
}

void FakeDeviceTransport::losePackets(std::uint64_t command, std::uint64_t data) {
  std::lock_guard<std::mutex> lock(mutex_i);
  command_i.packetsLost += command;
  data_i.packetsLost += data;
}

void FakeDeviceTransport::injectCommand(std::uint32_t address, std::vector<std::uint8_t> bytes, std::uint16_t reference,
                                        std::uint16_t flags) {
  std::lock_guard<std::mutex> lock(mutex_i);
  queueRecord(address, std::move(bytes), reference, flags);
}

std::vector<FakeDeviceTransport::Block> FakeDeviceTransport::sentBlocks() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return std::vector<Block>(sent_i.begin(), sent_i.end());
}

std::uint64_t FakeDeviceTransport::streamed() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return nextIndex_i;
}

std::uint64_t FakeDeviceTransport::keepAlives() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return keepAlives_i;
}

}  // namespace test
}  // namespace norvex
