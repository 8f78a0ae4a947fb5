// The signal path of the simulated first-family instrument: its feature
// records, calibration replies, accessory registers, scope waves and status
// blocks (see SimKT7Signals).

#include "SimKT7USBDevice.hpp"

#include <cstring>

namespace norvex {
namespace test {

namespace {

// Copies the bytes as they lie in memory, so the records and answers are low byte first only on a
// little-endian host.
void put(std::vector<std::uint8_t>& out, const void* value, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(value);
  out.insert(out.end(), bytes, bytes + size);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) { put(out, &v, 4); }
// A payload too short for the word gives 0 instead of a read past its end, so callers need no
// length check.
std::uint32_t at32(const std::vector<std::uint8_t>& in, std::size_t at) {
  std::uint32_t v = 0;
  if (in.size() >= at + 4) std::memcpy(&v, in.data() + at, 4);
  return v;
}
std::vector<std::uint8_t> join(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

constexpr std::uint32_t kTypeCAmp = 0x81;
constexpr std::uint32_t kTypeTAmp = 0x82;

}  // namespace

// Each name is padded to eight characters because record() copies exactly eight. The scope data
// stride of 2 * scopeSamples must match the address step in spontaneousSignals(), or the waves
// land outside the announced slots.
std::vector<std::uint8_t> SimKT7Signals::records() const {
  using I = SimKT7Instrument;
  std::vector<std::uint8_t> qctrl;
  // Unlike the other records this one holds six plain words, the last two being the accessory
  // types of ports 0 and 1.
  for (std::uint32_t v : {kQCtrl, 8u, 8u, 1u, qctrlTypes[0], qctrlTypes[1]}) put32(qctrl, v);
  return join({
      I::record(5, "SIGINS  ", I::descriptor(kSigIns, kSigInStride, inputs)),
      I::record(6, "SIGOUTS ",
                join({I::descriptor(kSigOuts, kSigOutStride, 2), I::descriptor(kMixer, kMixerStride, 2)})),
      I::record(
          7, "SCOPES  ",
          join({I::descriptor(kScopes, kScopeStride, scopes), I::descriptor(kScopeData, 2 * scopeSamples, scopes)})),
      I::record(11, "STATUS  ", I::descriptor(kStatus, 32, 1)),
      I::record(14, "QCTRL   ", qctrl),
  });
}

// Runs at the end of makeInstrument(), with mutex_i held and setup_i already filled in, and stores
// the start values straight into words_i without triggering written().
void SimKT7USBDevice::initSignalRegisters() {
  const SimKT7Signals& s = setup_i.signals;
  const bool table = (setup_i.boardWord & 7) != 0;
  for (std::uint32_t i = 0; i < s.inputs; ++i) {
    // With a table, input 1 gets 1 * 128 + 5 = 133 in the upper half and 0x15 in the lower, so the
    // word is 0x00850015.
    const std::uint32_t base = SimKT7Signals::kSigIns + i * SimKT7Signals::kSigInStride;
    // AC coupling, the 1 V entry (or gain code 10 on revision-0 boards), single-ended.
    words_i[base] = table ? (((i * 128 + 5) << 16) | (0x10 + 5)) : 0x0A;
    words_i[base + 4] = 1;
    words_i[base + 12] = 1;
  }
  for (std::uint32_t o = 0; o < 2; ++o) {
    words_i[SimKT7Signals::kSigOuts + o * SimKT7Signals::kSigOutStride + 8] = 2;
    for (std::uint32_t c = 0; c < 8; ++c) {
      words_i[SimKT7Signals::kMixer + o * SimKT7Signals::kMixerStride + 8 * c + 4] = 131071;
    }
  }
  for (std::uint32_t i = 0; i < s.scopes; ++i) {
    const std::uint32_t base = SimKT7Signals::kScopes + i * SimKT7Signals::kScopeStride;
    words_i[base + 4] = 1;
    // Any value but 0x80000000 lets spontaneousSignals() send waves for this scope, so scopes run
    // from the start.
    words_i[base + 12] = 0x40000000;
    words_i[base + 16] = 1;
    words_i[base + 24] = 250;
  }
  for (std::uint32_t port = 0; port < 2; ++port) {
    if (s.qctrlTypes[port] == kTypeCAmp) {
      // 10 Ohm, single-ended, 10x gain.
      words_i[SimKT7Signals::kQCtrl + 8 * port] = 0x02410241;
      words_i[SimKT7Signals::kQCtrl + 8 * port + 4] = 0x02410241;
    }
    // Both ports get these values whatever is plugged in; the type is checked only when command 22
    // reads them.
    auto& r = accessory_i[port];
    r[1] = 29490;
    r[2] = 3;
    r[3] = 0;
    r[4] = 1;
    r[5] = 32767;
    r[6] = 1;
    r[7] = 1;
    r[8] = 0;
    r[9] = 32767;
  }
}

// Called from answerCommand() with mutex_i held. False means the command is not handled here, and
// the caller then answers with four zero bytes.
bool SimKT7USBDevice::answerSignalCommand(const Command& command, std::vector<std::uint8_t>& answer) {
  const SimKT7Signals& s = setup_i.signals;
  if (!s.enabled) return false;
  switch (command.code) {
    case 13:
      for (int j = 0; j < 64; ++j) put(answer, &s.gainCorrection, 4);
      // A nonzero size cuts or zero-pads the regular 256-byte answer, which lets a test send a
      // reply of the wrong length.
      if (s.calibrationReplyBytes != 0) answer.resize(s.calibrationReplyBytes, 0);
      return true;
    case 16:
      for (std::uint32_t k = 0; k < 8; ++k) {
        // One command returns eight consecutive entries, so argument 8 covers t = 64 to 71. The
        // mask makes arguments from 32 on wrap round to the first entries.
        const std::uint32_t t = (8 * command.argument + k) & 0xFF;
        const std::uint32_t slot = t & 63;
        std::uint8_t entry[24] = {};
        if (slot < SimKT7Signals::kRanges.size()) {
          // The table is sent last range first; slots beyond it stay all zero.
          const std::uint32_t e = std::uint32_t(SimKT7Signals::kRanges.size()) - 1 - slot;
          const float factor = 1.0f;
          const std::uint16_t bits = std::uint16_t(0x10 + e);
          // The offset makes each entry recognisable: t = 192 has slot 0 and both upper bits set,
          // which gives 1000 + 100 + e.
          const std::uint32_t offset = 1000 * (t >> 7) + 100 * ((t >> 6) & 1) + e;
          std::memcpy(entry, &SimKT7Signals::kRanges[e], 4);
          std::memcpy(entry + 4, &bits, 2);
          std::memcpy(entry + 8, &offset, 4);
          std::memcpy(entry + 12, &factor, 4);
        }
        answer.insert(answer.end(), entry, entry + 24);
      }
      if (s.calibrationReplyBytes != 0) answer.resize(s.calibrationReplyBytes, 0);
      return true;
    case 21: {
      const std::uint32_t port = at32(command.payload, 0);
      const std::uint32_t reg = at32(command.payload, 4);
      // A port or register out of range is ignored, yet the command is still acknowledged with
      // zeros.
      if (port < 2 && reg < 16) accessory_i[port][reg] = at32(command.payload, 8);
      answer = {0, 0, 0, 0};
      return true;
    }
    case 22: {
      const std::uint32_t port = at32(command.payload, 0);
      const std::uint32_t reg = at32(command.payload, 4);
      // The first word tells whether the register exists; when it does not, the value is sent as
      // 0.
      const bool present = port < 2 && reg < 16 && s.qctrlTypes[port] == kTypeTAmp;
      put32(answer, present ? 1 : 0);
      put32(answer, present ? accessory_i[port][reg] : 0);
      return true;
    }
    case 23:
      // The state is reported before the count drops: with busyPolls at 2, the two polls after
      // command 24 answer 1 and the third answers 0.
      put32(answer, accessoryBusy_i > 0 ? 1 : 0);
      put32(answer, 0);
      if (accessoryBusy_i > 0) --accessoryBusy_i;
      return true;
    case 24:
      accessoryBusy_i = s.busyPolls;
      answer = {0, 0, 0, 0};
      return true;
    default: return false;
  }
}

// Called through bulkIn() with mutex_i held, so waves and status blocks arise only while the host
// reads. A period of 0 turns that kind off.
void SimKT7USBDevice::spontaneousSignals() {
  const SimKT7Signals& s = setup_i.signals;
  const auto now = std::chrono::steady_clock::now();
  if (s.scopeMs != 0 && now >= nextWave_i) {
    // Counted from now and not from the missed time, so a late reader gets one round of waves and
    // no burst.
    nextWave_i = now + std::chrono::milliseconds(s.scopeMs);
    for (std::uint32_t i = 0; i < s.scopes; ++i) {
      const auto trigger = words_i.find(SimKT7Signals::kScopes + i * SimKT7Signals::kScopeStride + 12);
      if (trigger != words_i.end() && trigger->second == 0x80000000u) continue;
      std::vector<std::uint8_t> wave(2 * std::size_t(s.scopeSamples));
      for (std::uint32_t k = 0; k < s.scopeSamples; ++k) {
        // The pattern shifts by 3 with every wave sent: after two waves, samples 0 and 1 are 6 and
        // 23. A repeated or lost wave therefore shows in the data.
        const std::uint16_t sample = std::uint16_t((std::size_t(k) * 17 + wavesSent_i * 3) & 0xFFFF);
        std::memcpy(wave.data() + 2 * std::size_t(k), &sample, 2);
      }
      sendMessage(SimKT7Signals::kScopeData + i * 2 * s.scopeSamples, wave);
      lastWave_i = std::move(wave);
      ++wavesSent_i;
    }
  }
  if (s.statusMs != 0 && now >= nextStatus_i) {
    nextStatus_i = now + std::chrono::milliseconds(s.statusMs);
    // The clock moves by the nominal period, however late the block is: 100 ms adds 21,000,000
    // ticks.
    statusTicks_i += 210000ull * s.statusMs;
    std::vector<std::uint8_t> block;
    put(block, &statusTicks_i, 8);
    put32(block, statusFlags_i);
    for (std::uint8_t b : {std::uint8_t(128), std::uint8_t(0), std::uint8_t(0), std::uint8_t(0), std::uint8_t(0x80),
                           std::uint8_t(0x7F), std::uint8_t(0xFF), std::uint8_t(0)}) {
      block.push_back(b);
    }
    sendMessage(SimKT7Signals::kStatus, block);
  }
}

void SimKT7USBDevice::setStatusFlags(std::uint32_t flags) {
  std::lock_guard<std::mutex> lock(mutex_i);
  statusFlags_i = flags;
}

// Shows the stored value for any accessory type, without the check command 22 makes; out of range
// gives 0.
std::uint32_t SimKT7USBDevice::accessoryRegister(std::uint32_t port, std::uint32_t reg) const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return port < 2 && reg < 16 ? accessory_i[port][reg] : 0;
}

// Counts waves over all scopes together, so a round with two active scopes adds 2.
std::size_t SimKT7USBDevice::wavesSent() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return wavesSent_i;
}

std::vector<std::uint8_t> SimKT7USBDevice::lastWave() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return lastWave_i;
}

}  // namespace test
}  // namespace norvex
