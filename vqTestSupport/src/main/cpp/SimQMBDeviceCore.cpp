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
constexpr std::uint32_t kMaxReadWords = 0x8000;
constexpr std::uint32_t kReplyBlockWords = 256;
constexpr std::uint16_t kEndMarker = 0x1;
// Demodulator records produced by one advance at most, so that a stalled
// caller does not get one huge burst.
constexpr std::uint64_t kMaxRecordsPerAdvance = 200000;
constexpr std::size_t kDemodHeaderBytes = 24;
constexpr std::size_t kDemodBlockBytes = 24;

std::size_t demodRecordBytes(std::uint16_t mask) {
  std::size_t blocks = 0;
  for (unsigned bit = 0; bit < 8; ++bit) blocks += (mask >> bit) & 1u;
  return kDemodHeaderBytes + kDemodBlockBytes * blocks;
}

bool syncAt(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
  return std::memcmp(bytes.data() + pos, kSync, 4) == 0;
}
}  // namespace

SimQMBDeviceCore::SimQMBDeviceCore(const SimQMBConfig& config, Clock::time_point start)
    : config_i(config),
      start_i(start),
      description_i(makeBrandolSelfDescription(config.serial)),
      demodRate_i(config.demodRate),
      demodStart_i(start),
      nextStatus_i(start),
      lastData_i(start) {
  for (std::size_t i = 0; i + 4 <= description_i.size(); i += 4) {
    registers_i[std::uint32_t(i)] = le::getU32(description_i.data() + i);
  }
}

std::uint64_t SimQMBDeviceCore::ticksAt(Clock::time_point t) const {
  const long double ns = (long double)std::chrono::duration_cast<std::chrono::nanoseconds>(t - start_i).count();
  const auto ticks = std::uint64_t(std::llround(ns * (long double)config_i.clockHz / 1e9L));
  return ticks - clockBackTicks_i;
}

std::uint64_t SimQMBDeviceCore::deviceTime(Clock::time_point now) const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return ticksAt(now);
}

std::vector<std::uint8_t> SimQMBDeviceCore::frame(std::uint32_t flags, std::uint32_t lengthWords,
                                                  std::uint64_t timeStamp, std::uint16_t count,
                                                  std::uint16_t orthogonal) const {
  std::vector<std::uint8_t> out(kSync, kSync + 4);
  le::putU32(out, (lengthWords & 0xFFFFFF) | (flags << 24));
  le::putU64(out, timeStamp);
  le::putU16(out, count);
  le::putU16(out, orthogonal);
  return out;
}

// --- Host side -----------------------------------------------------------------

void SimQMBDeviceCore::consumeHostBytes(const std::uint8_t* data, std::size_t size, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_i);
  hostBytes_i.insert(hostBytes_i.end(), data, data + size);
  parseHostPackages(now);
}

void SimQMBDeviceCore::parseHostPackages(Clock::time_point now) {
  std::size_t pos = 0;
  while (hostBytes_i.size() - pos >= 4) {
    if (!syncAt(hostBytes_i, pos)) {
      ++counters_i.hostErrors;
      ++pos;
      while (hostBytes_i.size() - pos >= 4 && !syncAt(hostBytes_i, pos)) ++pos;
      continue;
    }
    if (hostBytes_i.size() - pos < 20) break;
    const std::uint32_t lengthBytes = (le::getU32(hostBytes_i.data() + pos + 4) & 0xFFFFFF) * 4;
    if (lengthBytes > kMaxPayloadBytes) {
      ++counters_i.hostErrors;
      pos += 4;
      continue;
    }
    if (hostBytes_i.size() - pos < 20 + std::size_t(lengthBytes)) break;

    // Everything due before the request goes out before its answer.
    emitDemodRecords(now);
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
      const std::uint64_t dataBytes = read ? 0 : std::uint64_t(words) * 4;
      if (offset + 12 + dataBytes > lengthBytes) {
        ++counters_i.hostErrors;
        break;
      }
      handleHostBlock(id, address, words, body + offset + 12, replies);
      offset += 12 + std::size_t(dataBytes);
    }
    ++counters_i.hostPackages;
    pos += 20 + lengthBytes;
    if (!replies.empty() && !silent_i) sendCommandPackage(replies, ticksAt(now));
  }
  hostBytes_i.erase(hostBytes_i.begin(), hostBytes_i.begin() + long(pos));
}

void SimQMBDeviceCore::handleHostBlock(std::uint16_t id, std::uint32_t address, std::uint32_t length,
                                       const std::uint8_t* data, std::vector<Block>& replies) {
  const std::uint32_t reg = address & ~0x3u;
  if (address & 0x1) {
    ++counters_i.readRequests;
    const std::uint32_t words = std::min(length, kMaxReadWords);
    for (std::uint32_t first = 0; first < words || (words == 0 && first == 0); first += kReplyBlockWords) {
      const std::uint32_t n = std::min(kReplyBlockWords, words - first);
      Block block{id, 0, reg | 0x1, {}};
      for (std::uint32_t i = 0; i < n; ++i) {
        const auto it = registers_i.find(reg + 4 * (first + i));
        le::putU32(block.data, it == registers_i.end() ? 0 : it->second);
      }
      replies.push_back(std::move(block));
      if (words == 0) break;
    }
    replies.back().flags = kEndMarker;
    return;
  }
  ++counters_i.registerWrites;
  for (std::uint32_t i = 0; i < length; ++i) registers_i[reg + 4 * i] = le::getU32(data + 4 * i);
  if (reg == kPortInfoAddress && length >= 1) udpPort_i = le::getU32(data);
  if (id != 0) replies.push_back(Block{id, kEndMarker, reg | 0x1, std::vector<std::uint8_t>(data, data + 4 * length)});
}

void SimQMBDeviceCore::resetHost() {
  std::lock_guard<std::mutex> lock(mutex_i);
  udpPort_i = 0;
  registers_i[kHostFlagAddress] = 0;
  hostBytes_i.clear();
  commandOut_i.clear();
  dataOut_i.clear();
}

// --- Device side ---------------------------------------------------------------

void SimQMBDeviceCore::advance(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_i);
  emitDemodRecords(now);
  emitPwaWave(now);
  emitStatus(now);
  if (!config_i.singleStream && now - lastData_i >= config_i.dataIdleInterval && !silent_i) {
    sendDataPackage({0, 0, 0, 0}, ticksAt(now), true);  // heart beat: counted by the host, never decoded
    lastData_i = now;
  }
}

void SimQMBDeviceCore::emitDemodRecords(Clock::time_point now) {
  if (demodRate_i <= 0) return;
  const double seconds = std::chrono::duration<double>(now - demodStart_i).count();
  const std::uint64_t due = demodBase_i + std::uint64_t(std::max(0.0, std::floor(seconds * demodRate_i)) + 1);
  if (due <= demodEmitted_i) return;
  if (silent_i) {
    demodEmitted_i = due;
    return;
  }
  const std::uint64_t last = std::min(due, demodEmitted_i + kMaxRecordsPerAdvance);
  const std::uint16_t mask = config_i.demodMask;
  const std::size_t recordBytes = demodRecordBytes(mask);
  std::vector<std::uint8_t> payload;
  payload.reserve(config_i.maxDataPackageBytes);
  std::uint64_t stamp = 0;
  const std::uint64_t startTicks = ticksAt(demodStart_i);
  for (std::uint64_t k = demodEmitted_i; k < last; ++k) {
    // Whole ticks apart, as a device clock counts them.
    stamp = startTicks + std::uint64_t(std::llround(double(k - demodBase_i) * config_i.clockHz / demodRate_i));
    if (!payload.empty() && payload.size() + 12 + recordBytes + 20 > config_i.maxDataPackageBytes) {
      sendDataPackage(payload, stamp, false);
      payload.clear();
    }
    le::putU16(payload, 0);
    le::putU16(payload, 0);
    le::putU32(payload, std::uint32_t(recordBytes / 4));
    le::putU32(payload, kDemodAddress);
    le::putU64(payload, stamp);
    le::putU16(payload, mask);
    le::putU16(payload, 0);
    le::putU32(payload, 0);                      // trigger
    le::putU32(payload, std::uint32_t(k));       // DIO: the record number, for order checks
    le::putU16(payload, std::uint16_t(k & 0x7FFF));  // aux 0
    le::putU16(payload, 0);                      // aux 1
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (!((mask >> bit) & 1u)) continue;
      le::putU64(payload, (std::uint64_t(k + 1) << 10) | 1u);       // X, harmonic 1
      le::putU64(payload, std::uint64_t(-std::int64_t(k + 1)) << 10);  // Y
      le::putU64(payload, (std::uint64_t(1000 + bit) << 16) | 0);   // frequency, phase
    }
    ++counters_i.demodRecords;
  }
  demodEmitted_i = last;
  if (!payload.empty()) sendDataPackage(payload, stamp, false);
  lastData_i = now;
}

void SimQMBDeviceCore::emitPwaWave(Clock::time_point now) {
  if (config_i.pwaInterval.count() <= 0 || now < nextPwa_i) return;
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

void SimQMBDeviceCore::emitStatus(Clock::time_point now) {
  if (now < nextStatus_i) return;
  nextStatus_i = std::max(nextStatus_i + config_i.statusInterval, now);
  if (silent_i) return;
  const std::uint64_t stamp = ticksAt(now);
  std::vector<std::uint8_t> data;
  for (std::uint32_t word : {0u, std::uint32_t(-100), 100u, std::uint32_t(-80), 80u}) le::putU32(data, word);
  le::putU64(data, stamp);  // the block ends with the time, as the status nodes take it
  for (std::size_t i = 0; i < data.size(); i += 4) {
    registers_i[kStatusAddress + std::uint32_t(i)] = le::getU32(data.data() + i);
  }
  sendCommandPackage({Block{0, 0, kStatusAddress, data}}, stamp);
}

void SimQMBDeviceCore::sendCommandPackage(const std::vector<Block>& blocks, std::uint64_t timeStamp) {
  if (junk_i > 0) {
    for (std::size_t i = 0; i < junk_i; ++i) commandOut_i.push_back(i % 3 == 0 ? 0x47 : std::uint8_t(0x5A + i));
    junk_i = 0;
  }
  for (const SimMalformed_enum kind : malformed_i) {
    std::vector<std::uint8_t> bad;
    switch (kind) {
      case MALFORMED_ZERO_LENGTH:
        bad = frame(0, 0, timeStamp, commandCount_i, lastDataCount_i);
        break;
      case MALFORMED_HUGE_LENGTH:
        bad = frame(0, 0x10001, timeStamp, commandCount_i, lastDataCount_i);
        for (int i = 0; i < 8; ++i) bad.push_back(0x11);
        break;
      case MALFORMED_BLOCK_OVERRUN:
        bad = frame(0, 4, timeStamp, commandCount_i, lastDataCount_i);
        for (std::uint32_t word : {0u, 2u, kStatusAddress, 1u, 2u}) le::putU32(bad, word);
        break;
    }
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
  if (config_i.singleStream) {
    if (skipped) return;
    lastCommandCount_i = commandCount_i;
    auto head = frame(0, std::uint32_t(payload.size() / 4), timeStamp, commandCount_i++, 0);
    commandOut_i.insert(commandOut_i.end(), head.begin(), head.end());
    commandOut_i.insert(commandOut_i.end(), payload.begin(), payload.end());
    ++counters_i.dataPackages;
    return;
  }
  dataCount_i = std::uint16_t(dataCount_i + pendingGap_i);
  pendingGap_i = 0;
  lastDataCount_i = dataCount_i;
  std::vector<std::uint8_t> package =
      frame(skipped ? 0x3 : 0x1, std::uint32_t(payload.size() / 4), timeStamp, dataCount_i++, lastCommandCount_i);
  package.insert(package.end(), payload.begin(), payload.end());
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
  std::vector<std::vector<std::uint8_t>> out(std::make_move_iterator(dataOut_i.begin()),
                                             std::make_move_iterator(dataOut_i.end()));
  dataOut_i.clear();
  return out;
}

// --- Faults and observation -------------------------------------------------------

void SimQMBDeviceCore::setSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mutex_i);
  silent_i = silent;
}

void SimQMBDeviceCore::skipDataCounts(std::uint16_t n) {
  std::lock_guard<std::mutex> lock(mutex_i);
  pendingGap_i = std::uint16_t(pendingGap_i + n);
}

void SimQMBDeviceCore::stepTimeBack(std::uint64_t ticks) {
  std::lock_guard<std::mutex> lock(mutex_i);
  clockBackTicks_i += ticks;
}

void SimQMBDeviceCore::sendMalformed(SimMalformed_enum kind) {
  std::lock_guard<std::mutex> lock(mutex_i);
  malformed_i.push_back(kind);
}

void SimQMBDeviceCore::junkBeforeNextPackage(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_i);
  junk_i += bytes;
}

void SimQMBDeviceCore::setDemodRate(double recordsPerSecond) {
  std::lock_guard<std::mutex> lock(mutex_i);
  demodBase_i = demodEmitted_i;
  demodStart_i = Clock::now();
  demodRate_i = recordsPerSecond;
}

std::uint32_t SimQMBDeviceCore::announcedUdpPort() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return udpPort_i;
}

bool SimQMBDeviceCore::hostConnected() const {
  return registerWord(kHostFlagAddress) == 1;
}

std::int64_t SimQMBDeviceCore::hostTime() const {
  return std::int64_t(std::uint64_t(registerWord(kHostTimeAddress)) |
                      (std::uint64_t(registerWord(kHostTimeAddress + 4)) << 32));
}

std::uint32_t SimQMBDeviceCore::registerWord(std::uint32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_i);
  const auto it = registers_i.find(address);
  return it == registers_i.end() ? 0 : it->second;
}

SimQMBCounters SimQMBDeviceCore::counters() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return counters_i;
}

std::vector<std::uint8_t> SimQMBDeviceCore::discoveryFeatureList() const {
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
