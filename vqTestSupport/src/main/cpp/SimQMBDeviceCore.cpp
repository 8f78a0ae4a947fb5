/*
 * Simulates the device end of the host protocol. Host bytes are parsed into packages whose blocks
 * read or write a register map, while advance() produces what has come due by the given time:
 * demodulator records, PID samples, acquisitions, status and heart beats. Finished packages wait
 * in commandOut_i and dataOut_i until the take calls fetch them; with singleStream set, both kinds
 * go to commandOut_i. In two-stream mode each package also names the latest count of the other
 * stream. Entry points lock the mutex, and the parse, emit and send helpers rely on that.
 */
#include "SelfDescription.hpp"
#include "SimQMBDevice.hpp"

#include "DeviceRecords.hpp"
#include "LittleEndian.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvex {
namespace test {

namespace {
constexpr std::uint8_t kSync[4] = {0x47, 0x5A, 0x00, 0x00};
constexpr std::uint32_t kMaxPayloadBytes = 0x40000;
// A longer read request is cut to this many words, which then go out as at most 128 reply blocks.
constexpr std::uint32_t kMaxReadWords = 0x8000;
constexpr std::uint32_t kReplyBlockWords = 256;
constexpr std::uint16_t kEndMarker = 0x1;
// Demodulator records produced by one advance at most, so that a stalled
// caller does not get one huge burst.
constexpr std::uint64_t kMaxRecordsPerAdvance = 200000;
// How many records the device lets its stream fall behind its clock before
// it drops the oldest due: a held-up thread catches up on a short stall in a
// few advances, while a rate beyond what this host computes costs records,
// not an ever later stream.
constexpr std::uint64_t kMostRecordsBehind = 500000;
constexpr std::size_t kDemodHeaderBytes = 24;
constexpr std::size_t kDemodBlockBytes = 24;
// With the instrument model each record also feeds the aux-input and the DIO
// stream: one 12-byte block header and one 12-byte entry each.
constexpr std::size_t kModelStreamBytes = std::size_t{2} * (12 + 12);
constexpr std::size_t kPidEntryBytes = 24;
constexpr std::size_t kPackageHeaderBytes = 20;
constexpr std::size_t kMaxPidSamplesPerAdvance = 200000;
// Sent packages kept for reuse: more than a fast stream sends between two
// advances.
constexpr std::size_t kMostSparePackages = 256;

// Each set bit among the low eight adds one block: mask 0x05 gives 24 + 2 * 24 = 72 bytes.
std::size_t demodRecordBytes(std::uint16_t mask) {
  std::size_t blocks = 0;
  for (unsigned bit = 0; bit < 8; ++bit) blocks += (mask >> bit) & 1u;
  return kDemodHeaderBytes + kDemodBlockBytes * blocks;
}

// Ticks between records at this rate: the device counts whole ticks.
std::uint64_t recordInterval(double clockHz, double rate) {
  // Written as a negation so that NaN ends here as well. The result 0 stands for no stream at all;
  // a valid rate gets at least 1 tick. At a 60 MHz clock, 7000 records per second give 8571 ticks.
  if (!(rate > 0.0)) return 0;
  return std::max<std::uint64_t>(1, std::uint64_t(std::llround(clockHz / rate)));
}

// The nearest whole number of steps (1 / step given), held within 64 bits.
std::int64_t fixedPoint(double value, double perStep) {
  const double raw = std::nearbyint(value * perStep);
  if (!(raw > -9.2e18)) return raw > 0 ? INT64_MAX : INT64_MIN;  // NaN gives the lowest
  // The limit lies just below 2^63 (about 9.223e18), because casting a double outside the 64-bit
  // range is undefined.
  return raw < 9.2e18 ? std::int64_t(raw) : INT64_MAX;
}

std::uint16_t auxCount(double volts) {
  // Half of full scale gives 16384. Full scale would give 32768, one more than 16 bits can hold,
  // and is clipped to 32767; NaN becomes 0.
  const double count = std::round(volts / SimInstrumentModel::kAuxFullScale * 32768.0);
  return std::uint16_t(std::int16_t(std::max(-32768.0, std::min(32767.0, std::isnan(count) ? 0.0 : count))));
}

// Little-endian fields into room made once per record: the record path is
// the generator's hot loop.
class FieldWriter {
public:
  // Writing starts at the old end of the vector. The pointer is fetched after the resize, which
  // may move the data, and nothing else may grow the vector while the writer is in use. The size
  // has to cover all the fields written, as put() does not check it.
  FieldWriter(std::vector<std::uint8_t>& out, std::size_t bytes) : at_i(out.size()) {
    out.resize(at_i + bytes);
    data_i = out.data();
  }
  FieldWriter& u16(std::uint16_t v) { return put(v); }
  FieldWriter& u32(std::uint32_t v) { return put(v); }
  FieldWriter& u64(std::uint64_t v) { return put(v); }
  // A block header: id and flags 0, the length in words, the address.
  FieldWriter& blockHeader(std::size_t dataBytes, std::uint32_t address) {
    return u16(0).u16(0).u32(std::uint32_t(dataBytes / 4)).u32(address);
  }

private:
  template <class Unsigned>
  FieldWriter& put(Unsigned v) {
    // Shifts out the lowest byte first, so the result does not depend on the byte order of the
    // machine.
    for (std::size_t i = 0; i < sizeof v; ++i) data_i[at_i + i] = std::uint8_t(v >> (8 * i));
    at_i += sizeof v;
    return *this;
  }

  std::uint8_t* data_i = nullptr;
  std::size_t at_i;
};

// Overwrites bytes that already exist, where FieldWriter adds new ones. The copy also works at
// addresses that are not aligned for the type.
template <class Unsigned>
void storeLE(std::uint8_t* at, Unsigned v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(at, &v, sizeof v);
#else
  for (std::size_t i = 0; i < sizeof v; ++i) at[i] = std::uint8_t(v >> (8 * i));
#endif
}

// The host's connection block (start-up flags, data port, host time):
// the host's own state, no setting of the instrument.
bool isHostRegister(std::uint32_t address) {
  return address >= SimQMBDeviceCore::kHostFlagAddress && address < SimQMBDeviceCore::kHostFlagAddress + 0x100;
}

// Needs four bytes from pos on; the callers check this first.
bool syncAt(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
  return std::memcmp(bytes.data() + pos, kSync, 4) == 0;
}
}  // namespace

SimQMBDeviceCore::SimQMBDeviceCore(const SimQMBConfig& config, Clock::time_point start)
    : config_i(config),
      start_i(start),
      description_i(makeBrandolSelfDescription(config.serial)),
      demodTicks_i(recordInterval(config.clockHz, config.demodRate)),
      demodStart_i(start),
      nextStatus_i(start),
      lastData_i(start) {
  // The description fills the registers from address 0 up, one word for each 4 bytes; a tail of
  // fewer bytes is left out.
  for (std::size_t i = 0; i + 4 <= description_i.size(); i += 4) {
    registers_i[std::uint32_t(i)] = le::getU32(description_i.data() + i);
  }
  SimInstrumentModel::powerOnRegisters(config.instrument, registers_i);
  if (config.instrument.enabled) {
    model_i = std::make_unique<SimInstrumentModel>(config.instrument, config.clockHz, config.demodRate);
    model_i->initialRegisters(registers_i);
    // The model has the last word on the interval and replaces the one computed from the
    // configured rate.
    demodTicks_i = model_i->recordTicks();
    const auto ticksOf = [&](std::chrono::milliseconds interval) {
      // 50 ms at a 60 MHz clock make 3000000 ticks.
      return std::uint64_t(std::llround(double(interval.count()) * 1e-3 * config.clockHz));
    };
    const auto pwaInterval = config.pwaInterval.count() > 0 ? config.pwaInterval : std::chrono::milliseconds(50);
    acquisition_i = std::make_unique<SimAcquisition>(*model_i, ticksOf(config.scopeInterval), ticksOf(pwaInterval));
    acquisition_i->initialRegisters(registers_i);
  }
}

std::uint64_t SimQMBDeviceCore::ticksAt(Clock::time_point t) const {
  const long double ns = (long double)std::chrono::duration_cast<std::chrono::nanoseconds>(t - start_i).count();
  // The product is formed in floating point, since it outgrows 64 bits: one day is 8.64e13 ns, and
  // times 60 MHz that is about 5e21.
  const auto ticks = std::uint64_t(std::llround(ns * (long double)config_i.clockHz / 1e9L));
  // The steps made by stepTimeBack come off every time converted here, past ones too, so the
  // stream start moves along with the present.
  return ticks - clockBackTicks_i;
}

std::uint64_t SimQMBDeviceCore::deviceTime(Clock::time_point now) const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return ticksAt(now);
}

std::vector<std::uint8_t> SimQMBDeviceCore::frame(std::uint32_t flags, std::uint32_t lengthWords,
                                                  std::uint64_t timeStamp, std::uint16_t count,
                                                  std::uint16_t orthogonal) const {
  std::vector<std::uint8_t> out(kPackageHeaderBytes);
  writeFrame(out.data(), flags, lengthWords, timeStamp, count, orthogonal);
  return out;
}

void SimQMBDeviceCore::writeFrame(std::uint8_t* at, std::uint32_t flags, std::uint32_t lengthWords,
                                  std::uint64_t timeStamp, std::uint16_t count, std::uint16_t orthogonal) {
  std::memcpy(at, kSync, 4);
  // The length takes the low 24 bits and the flags the top byte: flags 0x1 with 7 words give
  // 0x01000007.
  storeLE<std::uint32_t>(at + 4, (lengthWords & 0xFFFFFF) | (flags << 24));
  storeLE<std::uint64_t>(at + 8, timeStamp);
  storeLE<std::uint16_t>(at + 16, count);
  storeLE<std::uint16_t>(at + 18, orthogonal);
}

// --- Host side -----------------------------------------------------------------

void SimQMBDeviceCore::consumeHostBytes(const std::uint8_t* data, std::size_t size, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Bytes stay here until their package is whole, so the host may deliver it in pieces of any
  // size.
  hostBytes_i.insert(hostBytes_i.end(), data, data + size);
  parseHostPackages(now);
}

void SimQMBDeviceCore::parseHostPackages(Clock::time_point now) {
  std::size_t pos = 0;
  while (hostBytes_i.size() - pos >= 4) {
    if (!syncAt(hostBytes_i, pos)) {
      // One error for a whole stretch of junk, however long: the loop below skips on to the next
      // sync. Up to three bytes at the end are kept, since they may be the start of one.
      ++counters_i.hostErrors;
      ++pos;
      while (hostBytes_i.size() - pos >= 4 && !syncAt(hostBytes_i, pos)) ++pos;
      continue;
    }
    // The header is not all there yet, so the parser waits for more bytes.
    if (hostBytes_i.size() - pos < 20) break;
    const std::uint32_t lengthBytes = (le::getU32(hostBytes_i.data() + pos + 4) & 0xFFFFFF) * 4;
    if (lengthBytes > kMaxPayloadBytes) {
      ++counters_i.hostErrors;
      // Steps over the sync alone and not the claimed length, which cannot be believed, so that a
      // genuine package close behind is still found.
      pos += 4;
      continue;
    }
    if (hostBytes_i.size() - pos < 20 + std::size_t(lengthBytes)) break;

    // Everything due before the request goes out before its answer.
    emitDemodRecords(now, true);
    emitPidRecords(now);
    std::vector<Block> replies;
    const std::uint8_t* body = hostBytes_i.data() + pos + 20;
    std::size_t offset = 0;
    while (offset < lengthBytes) {
      if (lengthBytes - offset < 12) {
        ++counters_i.hostErrors;
        break;
      }
      const std::uint16_t id = le::getU16(body + offset);
      const std::uint32_t words = le::getU32(body + offset + 4);
      const std::uint32_t address = le::getU32(body + offset + 8);
      const bool read = (address & 0x1) != 0;
      // For a read the length says how many words are asked for, and no data follows the block
      // header.
      const std::uint64_t dataBytes = read ? 0 : std::uint64_t(words) * 4;
      // The sum is done in 64 bits: 0x40000000 words are 2^32 bytes, which would wrap to 0 in 32
      // bits and pass as an empty block.
      if (offset + 12 + dataBytes > lengthBytes) {
        ++counters_i.hostErrors;
        // Leaves the rest of this package unread. Blocks before it have taken effect, and their
        // replies still go out.
        break;
      }
      handleHostBlock(id, address, words, body + offset + 12, replies, now);
      offset += 12 + std::size_t(dataBytes);
    }
    ++counters_i.hostPackages;
    pos += 20 + lengthBytes;
    // All replies to one host package share one command package. A silent device has still carried
    // out the writes.
    if (!replies.empty() && !silent_i) sendCommandPackage(replies, ticksAt(now));
  }
  // Drops what has been parsed; an unfinished package stays at the front for the next call.
  hostBytes_i.erase(hostBytes_i.begin(), hostBytes_i.begin() + long(pos));
}

void SimQMBDeviceCore::handleHostBlock(std::uint16_t id, std::uint32_t address, std::uint32_t length,
                                       const std::uint8_t* data, std::vector<Block>& replies, Clock::time_point now) {
  // The low two bits are flags, of which bit 0 marks a read.
  const std::uint32_t reg = address & ~0x3u;
  if (address & 0x1) {
    ++counters_i.readRequests;
    const std::uint32_t words = std::min(length, kMaxReadWords);
    // A long read is split: 600 words come back as blocks of 256, 256 and 88. A read of no words
    // still gets one empty block, so the request has an answer and replies.back() below has a
    // block to mark.
    for (std::uint32_t first = 0; first < words || (words == 0 && first == 0); first += kReplyBlockWords) {
      const std::uint32_t n = std::min(kReplyBlockWords, words - first);
      // Every block of a split reply carries the start address of the request, so the host has to
      // put them together in order.
      Block block{id, 0, reg | 0x1, {}};
      for (std::uint32_t i = 0; i < n; ++i) {
        const auto it = registers_i.find(reg + 4 * (first + i));
        le::putU32(block.data, it == registers_i.end() ? 0 : it->second);
      }
      replies.push_back(std::move(block));
      if (words == 0) break;
    }
    // The marker on the last block tells the host that the answer is complete.
    replies.back().flags = kEndMarker;
    return;
  }
  ++counters_i.registerWrites;
  std::vector<std::uint8_t> taken(data, data + 4 * std::size_t(length));
  // Remembered so that the stream restarts once after all the words are in, and only if they
  // changed the interval.
  const std::uint64_t recordTicks = model_i ? model_i->recordTicks() : 0;
  bool changed = false;
  for (std::uint32_t i = 0; i < length; ++i) {
    std::uint32_t word = le::getU32(data + 4 * std::size_t(i));
    if (model_i) {
      // The instrument takes what it can; the register and the echo say what it took.
      model_i->writeWord(reg + 4 * i, word, demodEmitted_i, ticksAt(now));
      acquisition_i->writeWord(reg + 4 * i, word, ticksAt(now));
      for (unsigned b = 0; b < 4; ++b) taken[4 * i + b] = std::uint8_t(word >> (8 * b));
    }
    std::uint32_t& stored = registers_i[reg + 4 * i];  // a register never written reads 0
    changed |= stored != word;
    stored = word;
  }
  // By now the registers hold the new values. The restart first sends what is owed at the old
  // rate.
  if (model_i && model_i->recordTicks() != recordTicks) restartDemodStream(now, model_i->recordTicks());
  if (reg == kPortInfoAddress && length >= 1) udpPort_i = le::getU32(data);
  // Writing the same value again is no change, and the host's own block is no setting, so neither
  // is announced.
  const bool setting = changed && !isHostRegister(reg);
  // Every host hears of a changed setting, as the value taken, after the
  // writer's own reply.
  if (id != 0) replies.push_back(Block{id, kEndMarker, reg | 0x1, taken});
  if (setting) replies.push_back(Block{0, 0, reg, std::move(taken)});
}

void SimQMBDeviceCore::resetHost() {
  // Drops everything that belongs to the old connection, including bytes half received and
  // packages not yet fetched. Settings, package counts and the clock carry on.
  std::lock_guard<std::mutex> lock(mutex_i);
  udpPort_i = 0;
  registers_i[kHostFlagAddress] = 0;
  hostBytes_i.clear();
  commandOut_i.clear();
  dataOut_i.clear();
  demodPackage_i.clear();
  // A fill of 0 means that no package is open, so it has to be reset along with the buffer.
  demodFill_i = 0;
}

// --- Device side ---------------------------------------------------------------

void SimQMBDeviceCore::advance(Clock::time_point now) {
  // Nothing runs by itself: everything falls due by the time given here, so after a late call the
  // missed records are made up, within the limits set at the top.
  std::lock_guard<std::mutex> lock(mutex_i);
  emitDemodRecords(now, false);
  emitPidRecords(now);
  emitPwaWave(now);
  emitAcquisition(now);
  emitDemodFrequencies(now);
  emitStatus(now);
  // Sent only when no data has gone out for the idle interval. With a single stream there is no
  // separate data stream to keep alive.
  if (!config_i.singleStream && now - lastData_i >= config_i.dataIdleInterval && !silent_i) {
    sendDataPackage({0, 0, 0, 0}, ticksAt(now), true);  // heart beat: counted by the host, never decoded
    lastData_i = now;
  }
}

// Turns the time since the stream began into record numbers and writes those not yet sent. With
// `flush` the part-filled package goes out too, as needed before a reply to the host.
void SimQMBDeviceCore::emitDemodRecords(Clock::time_point now, bool flush) {
  if (silent_i) {  // a silent device sends nothing, not even what it kept back
    demodPackage_i.clear();
    demodFill_i = 0;
  }
  if (demodTicks_i == 0) {
    flushDemodPackage();
    return;
  }
  const std::uint64_t due = demodRecordsDue(now);
  const std::uint16_t mask = model_i ? model_i->carried(config_i.demodMask) : config_i.demodMask;
  const std::size_t recordBytes = demodRecordBytes(mask) + (model_i ? kModelStreamBytes : 0);
  // With 1472 bytes allowed and one demodulator without the model, a record takes 12 + 48 bytes
  // and (1472 - 20) / 60 = 24 fit. At least one is assumed, so a record larger than the limit
  // still goes out alone.
  const std::size_t perPackage = std::max<std::size_t>(1, (config_i.maxDataPackageBytes - 20) / (12 + recordBytes));
  // A stream that fills a datagram within a millisecond goes out in full
  // datagrams only: the last, partial one waits for the next records.
  const bool hold = !flush && !config_i.singleStream &&
                    double(perPackage) * double(demodTicks_i) < config_i.clockHz / 1000.0;
  if (due <= demodEmitted_i || silent_i) {
    if (silent_i) {
      // Records that fall due during silence count as done; otherwise they would all burst out
      // once the device speaks again.
      demodEmitted_i = std::max(demodEmitted_i, due);
    } else if (!hold) {
      flushDemodPackage();
    }
    return;
  }
  // A device keeps to its clock: records this host could not make in time
  // (a rate beyond what it computes, or its thread starved) are never sent,
  // as a device drops what its link cannot carry. Sent late instead, their
  // stamps would fall ever further behind the command stream, which the host
  // holds back until the data stream has caught up with it.
  if (due - demodEmitted_i > kMostRecordsBehind) {
    // With 800000 due and 100000 emitted, 200000 are skipped and sending goes on at record 300000.
    counters_i.demodRecordsSkipped += due - kMostRecordsBehind - demodEmitted_i;
    demodEmitted_i = due - kMostRecordsBehind;
  }
  // The rest of the backlog is left for later advances: 500000 records take three of them.
  const std::uint64_t last = std::min(due, demodEmitted_i + kMaxRecordsPerAdvance);
  std::vector<std::uint8_t>& package = demodPackage_i;
  std::uint64_t stamp = demodPackageStamp_i;
  const std::uint64_t startTicks = ticksAt(demodStart_i);
  // Rebuilt only when the mask or the record size differs from the stored one.
  if (!model_i && (recordTemplate_i.size() != 12 + recordBytes || templateMask_i != mask)) {
    // Every record without the model differs from this one only in its
    // counting fields, which are written over a copy.
    recordTemplate_i.clear();
    FieldWriter out(recordTemplate_i, 12 + recordBytes);
    out.blockHeader(recordBytes, kDemodAddress).u64(0).u16(mask).u16(0).u32(0).u32(0).u16(0).u16(0);
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((mask >> bit) & 1u) out.u64(0).u64(0).u64((std::uint64_t(1000 + bit) << 16) | 0);  // frequency, phase
    }
    templateMask_i = mask;
  }
  const std::size_t blocks = (recordBytes - kDemodHeaderBytes) / kDemodBlockBytes;
  // Without the model the package is sized once and the records are copied
  // into it: the generator's hot loop.
  const auto startPackage = [&] {
    // At least one record must fit, even where the configured limit is smaller.
    const std::size_t room = std::max(config_i.maxDataPackageBytes, kPackageHeaderBytes + 12 + recordBytes);
    std::vector<std::uint8_t> fresh = newPackage(room);
    // With the model, records are appended behind the header. Without it the package has its full
    // size from the start, and demodFill_i tells how much of it is in use.
    fresh.resize(model_i ? kPackageHeaderBytes : room);
    demodFill_i = kPackageHeaderBytes;
    return fresh;
  };
  for (std::uint64_t k = demodEmitted_i; k < last; ++k) {
    // Whole ticks apart, as a device clock counts them: a rounded time would
    // jitter by a tick whenever the interval is not whole.
    stamp = startTicks + (k - demodBase_i) * demodTicks_i;
    // A dropped record still uses up its number and its time, so the host sees a gap in the
    // stream.
    if (pendingDrops_i > 0) {
      --pendingDrops_i;
      continue;
    }
    // A package leaves when the next record no longer fits, but not while it holds just its
    // header.
    if (demodFill_i > kPackageHeaderBytes && demodFill_i + 12 + recordBytes > config_i.maxDataPackageBytes) {
      package.resize(demodFill_i);
      sendFramedDataPackage(std::move(package), stamp, false);
      package = startPackage();
    } else if (demodFill_i == 0) {
      package = startPackage();
    }
    ++counters_i.demodRecords;
    if (model_i) {
      appendModelRecord(k, stamp, package);
      demodFill_i = package.size();
      continue;
    }
    // The copy brings the block header and the fixed fields; the stores below overwrite what
    // changes from record to record.
    std::memcpy(package.data() + demodFill_i, recordTemplate_i.data(), recordTemplate_i.size());
    std::uint8_t* record = package.data() + demodFill_i + 12;
    demodFill_i += recordTemplate_i.size();
    storeLE<std::uint64_t>(record, stamp);
    storeLE<std::uint32_t>(record + 16, std::uint32_t(k));           // DIO: the record number, for order checks
    // Cut to 15 bits, so that the value stays positive when read as a signed number.
    storeLE<std::uint16_t>(record + 20, std::uint16_t(k & 0x7FFF));  // aux 0
    std::uint8_t* block = record + kDemodHeaderBytes;
    for (std::size_t b = 0; b < blocks; ++b, block += kDemodBlockBytes) {
      // The low ten bits belong to the harmonic, so the value sits above them: record 4 gives (5
      // << 10) | 1 = 5121.
      storeLE<std::uint64_t>(block, (std::uint64_t(k + 1) << 10) | 1u);              // X, harmonic 1
      // The negative value becomes unsigned before the shift.
      storeLE<std::uint64_t>(block + 8, std::uint64_t(-std::int64_t(k + 1)) << 10);  // Y
    }
  }
  demodEmitted_i = last;
  // Kept for a package that stays open: flushDemodPackage may send it in a later call, with the
  // time of its last record.
  demodPackageStamp_i = stamp;
  if (!hold) flushDemodPackage();
  lastData_i = now;
}

std::uint64_t SimQMBDeviceCore::demodRecordsDue(Clock::time_point now) const {
  // Without a stream nothing new is due, which also ends the loop in restartDemodStream.
  if (demodTicks_i == 0) return demodEmitted_i;
  const long double ns = (long double)std::chrono::duration_cast<std::chrono::nanoseconds>(now - demodStart_i).count();
  const long double elapsed = std::max(0.0L, std::floor(ns * (long double)config_i.clockHz / 1e9L));
  // The extra 1 is the record at the very start: after 2500 ticks at an interval of 1000, the
  // records at 0, 1000 and 2000 are due. A time before the start counts as 0 elapsed.
  return demodBase_i + std::uint64_t(elapsed) / demodTicks_i + 1;
}

void SimQMBDeviceCore::flushDemodPackage() {
  if (demodFill_i > kPackageHeaderBytes) {
    // Cuts off the unused tail of a package that was made at full size.
    demodPackage_i.resize(demodFill_i);
    sendFramedDataPackage(std::move(demodPackage_i), demodPackageStamp_i, false);
  }
  demodPackage_i.clear();
  demodFill_i = 0;
}

// Takes over the memory of a spare package to avoid a new allocation. Its old bytes may still be
// in it, so callers set the size and overwrite the contents.
std::vector<std::uint8_t> SimQMBDeviceCore::newPackage(std::size_t bytes) {
  std::vector<std::uint8_t> package;
  if (!spare_i.empty()) {
    package.swap(spare_i.back());
    spare_i.pop_back();
  }
  package.reserve(bytes);
  return package;
}

void SimQMBDeviceCore::emitAcquisition(Clock::time_point now) {
  if (!acquisition_i) return;
  acquired_i.clear();
  unitReports_i.clear();
  // Called on a silent device as well, so that the acquisition keeps pace with the clock; only the
  // sending is left out.
  acquisition_i->produce(ticksAt(now), acquired_i, unitReports_i);
  if (!unitReports_i.empty()) {
    std::vector<Block> blocks;
    for (const SimAcquisition::Report& r : unitReports_i) {
      // The register takes the reported value even in silence, so a later read shows the present
      // state.
      registers_i[r.address] = r.word;
      std::vector<std::uint8_t> data;
      le::putU32(data, r.word);
      blocks.push_back(Block{0, 0, r.address, std::move(data)});
    }
    if (!silent_i) sendCommandPackage(blocks, ticksAt(now));
  }
  if (silent_i || acquired_i.empty()) return;
  // As many records per datagram as fit.
  std::vector<std::uint8_t> payload;
  std::uint64_t stamp = 0;
  for (const SimAcquisition::Record& r : acquired_i) {
    // The check for an empty payload lets a record larger than the limit go out alone and keeps an
    // empty package from being sent.
    if (!payload.empty() && kPackageHeaderBytes + payload.size() + 12 + r.bytes.size() > config_i.maxDataPackageBytes) {
      sendDataPackage(payload, stamp, false);
      payload.clear();
    }
    FieldWriter(payload, 12).blockHeader(r.bytes.size(), r.address);
    payload.insert(payload.end(), r.bytes.begin(), r.bytes.end());
    // A package carries the time of the last record in it.
    stamp = r.timeStamp;
  }
  sendDataPackage(payload, stamp, false);
  lastData_i = now;
}

void SimQMBDeviceCore::emitPwaWave(Clock::time_point now) {
  // With the model the analysers measure its signals instead.
  if (model_i || config_i.pwaInterval.count() <= 0 || now < nextPwa_i) return;
  // Counts from now and not from the time missed, so a late call sends one wave and no burst.
  nextPwa_i = now + config_i.pwaInterval;
  if (silent_i) return;
  constexpr std::uint32_t kInputPwaAddress = 0xC600;
  constexpr std::uint16_t kBins = 4;
  const std::uint64_t stamp = ticksAt(now);
  PwaFrame frame;
  frame.type = 1;
  frame.oscSelect = 1;
  frame.inputSelect = 2;
  frame.harmonic = 3;
  frame.counterEnd = 5000;
  frame.counterStart = 1000;
  frame.binCount = kBins;
  frame.frequencyWord = 1u << 20;
  frame.timeStamp = stamp;
  std::vector<PwaEntry> bins;
  // Fixed values that a host can check: the bins hold 10 to 13 and 100 to 400.
  for (std::uint32_t i = 0; i < kBins; ++i) bins.push_back({10 + i, 100 * std::int64_t(i + 1), 0});
  const Bytes record = pwaFrame(frame, bins);
  std::vector<std::uint8_t> payload;
  le::putU16(payload, 0);
  le::putU16(payload, 0);
  le::putU32(payload, std::uint32_t(record.size() / 4));
  le::putU32(payload, kInputPwaAddress);
  payload.insert(payload.end(), record.begin(), record.end());
  sendDataPackage(payload, stamp, false);
}

void SimQMBDeviceCore::appendModelRecord(std::uint64_t k, std::uint64_t stamp, std::vector<std::uint8_t>& payload) {
  // The model fills a record kept as a member, whose memory is used again for each record.
  model_i->nextRecord(k, stamp, modelRecord_i);
  const SimInstrumentModel::RecordValues& r = modelRecord_i;
  const std::uint16_t mask = model_i->carried(config_i.demodMask);
  const std::size_t recordBytes = demodRecordBytes(mask);
  const std::uint16_t aux0 = auxCount(r.aux[0]);
  const std::uint16_t aux1 = auxCount(r.aux[1]);
  // One record writes three blocks, for the demodulator, the aux-input and the DIO stream, all
  // with the same time. The room made here must match them exactly.
  FieldWriter out(payload, 12 + recordBytes + kModelStreamBytes);
  out.blockHeader(recordBytes, kDemodAddress).u64(stamp).u16(mask).u16(0).u32(r.trigger).u32(r.dio).u16(aux0).u16(aux1);
  for (unsigned bit = 0; bit < 8; ++bit) {
    if (!((mask >> bit) & 1u)) continue;
    const SimInstrumentModel::DemodValues& d = r.demod[bit];
    const double step = 1.0 / SimInstrumentModel::kDemodFixedPoint;
    // The low ten bits of the fixed-point value make way for the harmonic. In the second word they
    // are cleared, and the third carries the low 48 bits of the frequency above 16 zero bits.
    out.u64((std::uint64_t(fixedPoint(d.x, step)) & ~std::uint64_t{0x3FF}) | (d.harmonic & 0x3FFu))
        .u64(std::uint64_t(fixedPoint(d.y, step)) & ~std::uint64_t{0x3FF})
        .u64((d.frequencyWord & 0xFFFFFFFFFFFFull) << 16);
  }
  out.blockHeader(12, SimInstrumentModel::kAuxInStream).u64(stamp).u16(aux0).u16(aux1);
  out.blockHeader(12, SimInstrumentModel::kDioStream).u64(stamp).u32(r.dio);
}

void SimQMBDeviceCore::emitPidRecords(Clock::time_point now) {
  if (!model_i) return;
  const std::uint64_t nowTicks = ticksAt(now);
  // What is left after the package and block headers: with 1472 bytes, (1472 - 32) / 24 = 60
  // entries.
  const std::size_t perPackage = (config_i.maxDataPackageBytes - 20 - 12) / kPidEntryBytes;
  const double scale = std::ldexp(1.0, SimInstrumentModel::kPidFractionBits);
  for (unsigned n = 0; n < SimInstrumentModel::kPids; ++n) {
    if (!model_i->pidEnabled(n)) continue;
    pidSamples_i.clear();
    // Samples are drawn even when silent, so that they do not pile up for later.
    model_i->pidSamples(n, nowTicks, kMaxPidSamplesPerAdvance, pidSamples_i);
    if (silent_i) continue;
    const std::uint32_t address = SimInstrumentModel::kPidStreamBase + SimInstrumentModel::kPidStreamStride * n;
    std::vector<std::uint8_t> payload;
    for (std::size_t first = 0; first < pidSamples_i.size(); first += perPackage) {
      const std::size_t count = std::min(perPackage, pidSamples_i.size() - first);
      payload.clear();
      FieldWriter out(payload, 12 + count * kPidEntryBytes);
      out.blockHeader(count * kPidEntryBytes, address);
      for (std::size_t i = first; i < first + count; ++i) {
        out.u64(pidSamples_i[i].timeStamp)
            .u64(std::uint64_t(fixedPoint(pidSamples_i[i].value * scale, 1.0)))
            .u64(std::uint64_t(fixedPoint(pidSamples_i[i].error * scale, 1.0)));
      }
      // Stamped with the time of its last sample.
      sendDataPackage(payload, pidSamples_i[first + count - 1].timeStamp, false);
      lastData_i = now;
    }
  }
}

void SimQMBDeviceCore::restartDemodStream(Clock::time_point now, std::uint64_t intervalTicks) {
  // A device late with its records (its thread starved on a busy host) still
  // owes those due at the old rate (at most kMostRecordsBehind): they go out
  // before the new rate counts from now, in as many rounds as they take.
  while (!silent_i && demodEmitted_i < demodRecordsDue(now)) emitDemodRecords(now, false);
  // Record numbers run on across a change of rate. The base makes the next record fall on the new
  // start, as stamps count from k - demodBase_i. It has to be set after the loop above, which
  // still needs the old base, start and interval.
  demodBase_i = demodEmitted_i;
  demodStart_i = now;
  demodTicks_i = intervalTicks;
}

// A demodulator's frequency follows its oscillator and harmonic; every host
// hears of a change as of any other setting's.
void SimQMBDeviceCore::emitDemodFrequencies(Clock::time_point now) {
  if (!model_i) return;
  std::vector<Block> blocks;
  for (unsigned n = 0; n < SimInstrumentModel::kDemods; ++n) {
    // The 64-bit word spans two registers, the low half first. Both halves are compared, and a
    // change announces the whole word in one block.
    const std::uint64_t word = model_i->demodFrequencyWord(n);
    const std::uint32_t address = SimInstrumentModel::demodRegister(n, SimInstrumentModel::kDemodFrequency);
    std::uint32_t& low = registers_i[address];
    std::uint32_t& high = registers_i[address + 4];
    if ((std::uint64_t(high) << 32 | low) == word) continue;
    low = std::uint32_t(word);
    high = std::uint32_t(word >> 32);
    std::vector<std::uint8_t> data;
    le::putU32(data, low);
    le::putU32(data, high);
    blocks.push_back(Block{0, 0, address, std::move(data)});
  }
  if (!blocks.empty() && !silent_i) sendCommandPackage(blocks, ticksAt(now));
}

void SimQMBDeviceCore::emitStatus(Clock::time_point now) {
  if (now < nextStatus_i) return;
  // A late status does not bring a backlog: with an interval of 100 ms and a call at 350 ms after
  // one due at 0, the next is due at 350 and not at 100.
  nextStatus_i = std::max(nextStatus_i + config_i.statusInterval, now);
  if (silent_i) return;
  const std::uint64_t stamp = ticksAt(now);
  std::vector<std::uint8_t> data;
  for (std::uint32_t word : {0u, std::uint32_t(-100), 100u, std::uint32_t(-80), 80u}) le::putU32(data, word);
  le::putU64(data, stamp);  // the block ends with the time, as the status nodes take it
  for (std::size_t i = 0; i < data.size(); i += 4) {
    // The registers get the same words as the block, so a host that reads them finds the status
    // last sent.
    registers_i[kStatusAddress + std::uint32_t(i)] = le::getU32(data.data() + i);
  }
  sendCommandPackage({Block{0, 0, kStatusAddress, data}}, stamp);
}

void SimQMBDeviceCore::sendCommandPackage(const std::vector<Block>& blocks, std::uint64_t timeStamp) {
  // A held stamp also goes into the malformed packages below.
  if (heldCommandStamp_i) timeStamp = *heldCommandStamp_i;
  if (junk_i > 0) {
    // The junk begins 0x47, 0x5B, 0x5C and then 0x47 again, so a host looking for the sync meets
    // false starts.
    for (std::size_t i = 0; i < junk_i; ++i) commandOut_i.push_back(i % 3 == 0 ? 0x47 : std::uint8_t(0x5A + i));
    junk_i = 0;
  }
  for (const SimMalformed_enum kind : malformed_i) {
    std::vector<std::uint8_t> bad;
    switch (kind) {
      case MALFORMED_ZERO_LENGTH: bad = frame(0, 0, timeStamp, commandCount_i, lastDataCount_i); break;
      case MALFORMED_HUGE_LENGTH:
        // Claims 0x10001 words, or 262148 bytes, while only 8 follow.
        bad = frame(0, 0x10001, timeStamp, commandCount_i, lastDataCount_i);
        for (int i = 0; i < 8; ++i) bad.push_back(0x11);
        break;
      case MALFORMED_BLOCK_OVERRUN:
        // The package claims 4 words, but its block needs 3 for the header and 2 for the data, one
        // more than there are.
        bad = frame(0, 4, timeStamp, commandCount_i, lastDataCount_i);
        for (std::uint32_t word : {0u, 2u, kStatusAddress, 1u, 2u}) le::putU32(bad, word);
        break;
    }
    // A malformed package uses a count of its own, so the good one after it shows no gap.
    lastCommandCount_i = commandCount_i++;
    commandOut_i.insert(commandOut_i.end(), bad.begin(), bad.end());
  }
  malformed_i.clear();

  std::vector<std::uint8_t> payload;
  for (const Block& b : blocks) {
    le::putU16(payload, b.id);
    le::putU16(payload, b.flags);
    le::putU32(payload, std::uint32_t(b.data.size() / 4));
    le::putU32(payload, b.address);
    payload.insert(payload.end(), b.data.begin(), b.data.end());
  }
  // The count of the other stream's latest package orders the two streams.
  lastCommandCount_i = commandCount_i;
  const auto head = frame(0, std::uint32_t(payload.size() / 4), timeStamp, commandCount_i++, lastDataCount_i);
  commandOut_i.insert(commandOut_i.end(), head.begin(), head.end());
  commandOut_i.insert(commandOut_i.end(), payload.begin(), payload.end());
  ++counters_i.commandPackages;
}

void SimQMBDeviceCore::sendDataPackage(const std::vector<std::uint8_t>& payload, std::uint64_t timeStamp,
                                       bool skipped) {
  // Leaves the header's 20 bytes free in front of the payload; sendFramedDataPackage fills them
  // in.
  std::vector<std::uint8_t> package = newPackage(kPackageHeaderBytes + payload.size());
  package.resize(kPackageHeaderBytes);
  package.insert(package.end(), payload.begin(), payload.end());
  sendFramedDataPackage(std::move(package), timeStamp, skipped);
}

void SimQMBDeviceCore::sendFramedDataPackage(std::vector<std::uint8_t>&& package, std::uint64_t timeStamp,
                                             bool skipped) {
  // The package arrives with blank room for its header, which is written here because the counts
  // are settled only on sending.
  const auto words = std::uint32_t((package.size() - kPackageHeaderBytes) / 4);
  if (config_i.singleStream) {
    // Heart beats have no use in a single stream and take no count.
    if (skipped) return;
    lastCommandCount_i = commandCount_i;
    writeFrame(package.data(), 0, words, timeStamp, commandCount_i++, 0);
    commandOut_i.insert(commandOut_i.end(), package.begin(), package.end());
    ++counters_i.dataPackages;
    // The bytes were copied, so the buffer can be used again at once. With two streams it leaves
    // through takeDataPackages and comes back by recyclePackages.
    if (spare_i.size() < kMostSparePackages) spare_i.push_back(std::move(package));
    return;
  }
  // Several streams share the data packages with the model: a package never
  // claims an earlier time than the one before it, which a host would reject.
  if (model_i) timeStamp = std::max(timeStamp, lastDataStamp_i);
  lastDataStamp_i = timeStamp;
  // A gap makes the count jump as if packages had been lost: with 10 next and a gap of 3, the
  // package carries 13.
  dataCount_i = std::uint16_t(dataCount_i + pendingGap_i);
  pendingGap_i = 0;
  lastDataCount_i = dataCount_i;
  // Flag 0x1 marks a data package, and the added 0x2 one whose payload is to be skipped.
  writeFrame(package.data(), skipped ? 0x3 : 0x1, words, timeStamp, dataCount_i++, lastCommandCount_i);
  dataOut_i.push_back(std::move(package));
  ++counters_i.dataPackages;
}

std::vector<std::uint8_t> SimQMBDeviceCore::takeCommandBytes() {
  std::lock_guard<std::mutex> lock(mutex_i);
  std::vector<std::uint8_t> out;
  out.swap(commandOut_i);
  return out;
}

std::vector<std::vector<std::uint8_t>> SimQMBDeviceCore::takeDataPackages() {
  std::lock_guard<std::mutex> lock(mutex_i);
  std::vector<std::vector<std::uint8_t>> out;
  out.swap(dataOut_i);
  return out;
}

void SimQMBDeviceCore::recyclePackages(std::vector<std::vector<std::uint8_t>>&& packages) {
  std::lock_guard<std::mutex> lock(mutex_i);
  for (std::vector<std::uint8_t>& package : packages) {
    // Packages beyond the limit are freed by the clear below.
    if (spare_i.size() >= kMostSparePackages) break;
    spare_i.push_back(std::move(package));
  }
  packages.clear();
}

// --- Faults and observation -------------------------------------------------------

void SimQMBDeviceCore::setSilent(bool silent) {
  // A silent device still takes writes and its clock runs on; what falls due in the meantime is
  // mostly lost, not sent later.
  std::lock_guard<std::mutex> lock(mutex_i);
  silent_i = silent;
}

void SimQMBDeviceCore::skipDataCounts(std::uint16_t n) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Gaps add up until the next data package uses them, and wrap at 65536 like the count.
  pendingGap_i = std::uint16_t(pendingGap_i + n);
}

void SimQMBDeviceCore::stepTimeBack(std::uint64_t ticks) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Steps add up and apply to all times from now on. With the model, data stamps wait at the last
  // one sent until the clock has passed it again.
  clockBackTicks_i += ticks;
}

void SimQMBDeviceCore::holdCommandStamps(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_i);
  if (!hold) {
    // Command stamps follow the clock again from the next package on.
    heldCommandStamp_i.reset();
  } else if (!heldCommandStamp_i) {
    // Asking again while held keeps the first stamp.
    heldCommandStamp_i = ticksAt(Clock::now());
  }
}

void SimQMBDeviceCore::dropDemodRecords(std::uint64_t n) {
  std::lock_guard<std::mutex> lock(mutex_i);
  pendingDrops_i += n;
}

void SimQMBDeviceCore::sendMalformed(SimMalformed_enum kind) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Kept until the next command package, which it then precedes; several go out in the order they
  // were asked for.
  malformed_i.push_back(kind);
}

void SimQMBDeviceCore::junkBeforeNextPackage(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_i);
  junk_i += bytes;
}

void SimQMBDeviceCore::setDemodRate(double recordsPerSecond) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // A rate of 0 or less gives 0 ticks, which stops the stream unless the model sets an interval of
  // its own.
  std::uint64_t ticks = recordInterval(config_i.clockHz, recordsPerSecond);
  if (model_i) {
    // The instrument's rate while none of its demodulators asks for one.
    model_i->setDefaultRecordTicks(ticks);
    ticks = model_i->recordTicks();
  }
  restartDemodStream(Clock::now(), ticks);
}

std::uint64_t SimQMBDeviceCore::armStep(SimInstrumentModel::StepTarget_enum target, double value) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Without a model nothing is armed and the serial is 0.
  return model_i ? model_i->armStep(target, value) : 0;
}

bool SimQMBDeviceCore::stepTimeStamp(std::uint64_t serial, std::uint64_t& timeStamp) const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return model_i && model_i->stepTimeStamp(serial, timeStamp);
}

std::uint32_t SimQMBDeviceCore::announcedUdpPort() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return udpPort_i;
}

// Takes no lock, here or in hostTime, because registerWord locks for itself.
bool SimQMBDeviceCore::hostConnected() const { return registerWord(kHostFlagAddress) == 1; }

std::int64_t SimQMBDeviceCore::hostTime() const {
  // The low word lies at the address and the high word four bytes on.
  return std::int64_t(std::uint64_t(registerWord(kHostTimeAddress)) |
                      (std::uint64_t(registerWord(kHostTimeAddress + 4)) << 32));
}

std::uint32_t SimQMBDeviceCore::registerWord(std::uint32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_i);
  const auto it = registers_i.find(address);
  // A register never written reads 0 and is not created by the look-up.
  return it == registers_i.end() ? 0 : it->second;
}

SimQMBCounters SimQMBDeviceCore::counters() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return counters_i;
}

std::vector<std::uint8_t> SimQMBDeviceCore::discoveryFeatureList() const {
  // Built afresh on each call from the configured serial and fixed values, with no state that
  // would need the lock.
  SelfDescriptionBuilder list;
  list.values("DEVICEID", {config_i.serial})
      .values("CONNECT", {0})
      .values("INTERFAC", {0x00000002})
      .values("FW_VER", {28900})
      .values("VERSION", {28400})
      .values("DEV_TYPE", {2})
      .values("DEV_SFC", {0x40})
      .values("REQ_IFCE", {2})
      .values("SERV_VER", {20000});
  return list.bytes(list.words().size() * 4);
}

}  // namespace test
}  // namespace norvex
