#include "SelfDescription.hpp"

#include "LittleEndian.hpp"

#include <algorithm>
#include <stdexcept>

namespace norvex {
namespace test {

namespace {

// An 8-character key, blank-padded, as two little-endian words.
void putKey(std::vector<std::uint32_t>& words, const std::string& key) {
  std::string padded = key;
  padded.resize(8, ' ');
  const auto* text = reinterpret_cast<const std::uint8_t*>(padded.data());
  words.push_back(le::getU32(text));
  words.push_back(le::getU32(text + 4));
}

std::vector<std::uint32_t> entryWords(const std::string& key, std::uint16_t version,
                                      const std::vector<std::uint32_t>& body) {
  std::vector<std::uint32_t> words;
  words.push_back(static_cast<std::uint32_t>(version) << 16);
  words.push_back(static_cast<std::uint32_t>(4 * (4 + body.size())));
  putKey(words, key);
  words.insert(words.end(), body.begin(), body.end());
  return words;
}

}  // namespace

SelfDescriptionBuilder& SelfDescriptionBuilder::block(const std::string& key, std::uint32_t base, std::uint32_t stride,
                                                      std::uint32_t count, std::uint16_t version) {
  entries_i.push_back({key, entryWords(key, version, {base, 0, stride, count})});
  return *this;
}

SelfDescriptionBuilder& SelfDescriptionBuilder::values(const std::string& key, const std::vector<std::uint32_t>& values,
                                                       std::uint16_t version) {
  entries_i.push_back({key, entryWords(key, version, values)});
  return *this;
}

SelfDescriptionBuilder& SelfDescriptionBuilder::raw(const std::vector<std::uint32_t>& words) {
  entries_i.push_back({std::string(), words});
  return *this;
}

SelfDescriptionBuilder& SelfDescriptionBuilder::without(const std::string& key) {
  entries_i.erase(std::remove_if(entries_i.begin(), entries_i.end(), [&](const Entry& e) { return e.key == key; }),
                  entries_i.end());
  return *this;
}

SelfDescriptionBuilder& SelfDescriptionBuilder::withCount(const std::string& key, std::uint32_t count) {
  for (Entry& entry : entries_i) {
    if (entry.key == key && entry.words.size() == 8) {
      entry.words[7] = count;
    }
  }
  return *this;
}

std::vector<std::uint32_t> SelfDescriptionBuilder::words() const {
  std::vector<std::uint32_t> words;
  putKey(words, "FEATURE ");
  words.push_back(0);
  for (const Entry& entry : entries_i) {
    words.insert(words.end(), entry.words.begin(), entry.words.end());
  }
  words[2] = static_cast<std::uint32_t>(4 * words.size());
  return words;
}

std::vector<std::uint8_t> SelfDescriptionBuilder::bytes(std::size_t size) const {
  std::vector<std::uint8_t> out;
  for (std::uint32_t word : words()) {
    le::putU32(out, word);
  }
  if (out.size() > size) {
    throw std::length_error("self-description of " + std::to_string(out.size()) + " bytes exceeds " +
                            std::to_string(size));
  }
  out.resize(size, 0);
  return out;
}

SelfDescriptionBuilder brandolDescription(std::uint32_t serial) {
  SelfDescriptionBuilder d;
  d.values("DEVICEID", {serial})
      .values("CONNECT", {0})
      .values("INTERFAC", {3})
      .values("DEV_TYPE", {2})
      .values("FW_VER", {28900})
      .values("VERSION", {28400})
      .values("DEV_SFC", {0x40});
  // key, base, stride, units
  d.block("OUTMUX", 0x1800, 0x40, 2)
      .block("AUXADC", 0x1100, 0x10, 4)
      .block("AUXADCDA", 0xC100, 0x10, 1)
      .block("AUXDAC", 0x1200, 0x40, 4)
      .block("HFIN", 0x1400, 0x80, 2)
      .block("HFADCIO", 0x1500, 0, 1)
      .block("HFOUT", 0x1600, 0x40, 2)
      .block("PID", 0x2000, 0x100, 4)
      .block("PID_DAT", 0xA800, 0x100, 4)
      .block("MOD", 0x2400, 0x100, 2)
      .block("BOX", 0x2600, 0x80, 2)
      .block("BOX_DAT", 0xC400, 0x10, 2)
      .block("BOX_RNG", 0x2F00, 0, 1)
      .block("EXTREF", 0x2800, 0x10, 2)
      .block("PLL", 0x2A00, 0x80, 2)
      .block("OUTPFA", 0x2C00, 0x40, 2)
      .block("OPFA_DAT", 0xC500, 0x10, 2)
      .block("INPFA", 0x2D00, 0x40, 2)
      .block("IPFA_DAT", 0xC600, 0x10, 2)
      .block("LOG_DAT", 0xC700, 0, 1)
      .block("COM_ETH", 0x3000, 0x40, 1)
      .block("COM", 0x3100, 0, 1)
      .block("XYAU", 0x3200, 0x40, 2)
      .block("XYAU_DAT", 0xC800, 0x10, 2)
      .block("RTAU", 0x3300, 0x40, 2)
      .block("RTAU_DAT", 0xC900, 0x10, 2)
      .block("OSC", 0x3400, 0x10, 4)
      .block("DEMOD", 0x3500, 0x40, 8)
      .block("DEMODDAT", 0xC000, 0, 1)
      .block("TRIGIN", 0x3800, 0x10, 2)
      .block("TRIGOUT", 0x3900, 0x20, 2)
      .block("AUXDIO", 0x3A00, 0x10, 1)
      .block("AUXDIODA", 0xCA00, 0x10, 1)
      .block("AUXINCAL", 0x3B00, 0x10, 4)
      .block("AUXOUTCA", 0x3C00, 0x20, 4)
      .block("SYSMON", 0x4000, 0, 1)
      .block("SCOPE", 0x4200, 0x100, 1)
      .block("SCOPEDAT", 0xCB00, 0x10, 1, 5)
      .block("HFOUTCAL", 0x4400, 0x40, 2)
      .block("HFINCAL", 0x10000, 0, 1)
      .block("STATUS", 0x4500, 0, 1)
      .block("SYSTEM", 0x4600, 0, 1)
      .block("CALIB", 0x4700, 0, 1)
      .block("DEMODRNG", 0x4800, 0, 1)
      .block("PID_RNG", 0x4900, 0, 1)
      .block("BIT", 0x4A00, 0, 1)
      .block("PRESET", 0x4B00, 0, 1)
      .block("PRESETS", 0x4C00, 0x20, 6)
      .block("BIST", 0x4D00, 0, 1)
      .block("SCSTR", 0x4E00, 0, 1)
      .block("SCSTRDAT", 0xCC00, 0, 1)
      .block("AUXINRNG", 0x4F00, 0, 1);
  return d;
}

SelfDescriptionBuilder vosmerDescription(std::uint32_t serial) {
  SelfDescriptionBuilder d;
  d.values("DEVICEID", {serial})
      .values("CONNECT", {0})
      .values("INTERFAC", {8})
      .values("DEV_TYPE", {4})
      .values("FW_VER", {28600})
      .values("VERSION", {28400})
      .values("DEV_SFC", {0x40});
  // key, base, stride, units; no two units overlap.
  d.block("OUTMUX", 0x1800, 0x40, 2)
      .block("AUXADC", 0x1100, 0x20, 4)
      .block("AUXADCDA", 0xC100, 0x10, 2)
      .block("AUXDAC", 0x1200, 0x40, 2)
      .block("HFIN", 0x1400, 0x80, 2)
      .block("HFADCIO", 0x1500, 0, 1)
      .block("HFOUT", 0x1600, 0x40, 2)
      .block("CURRIN", 0x1700, 0x40, 1)
      .block("PID", 0x2000, 0x100, 2)
      .block("PID_DAT", 0xA800, 0x100, 2)
      .block("MOD", 0x2400, 0x100, 1)
      .block("BOX", 0x2600, 0x80, 2)
      .block("BOX_DAT", 0xC400, 0x10, 1)
      .block("BOX_RNG", 0x2F00, 0, 1)
      .block("EXTREF", 0x2800, 0x10, 1)
      .block("PLL", 0x2A00, 0x80, 1)
      .block("OUTPFA", 0x2C00, 0x40, 1)
      .block("OPFA_DAT", 0xC500, 0x10, 1)
      .block("INPFA", 0x2D00, 0x40, 1)
      .block("IPFA_DAT", 0xC600, 0x10, 1)
      .block("LOG_DAT", 0xC700, 0, 1)
      .block("COM_ETH", 0x3000, 0x40, 1)
      .block("COM", 0x3100, 0, 1)
      .block("XYAU", 0x3200, 0x40, 1)
      .block("XYAU_DAT", 0xC800, 0x10, 1)
      .block("RTAU", 0x3300, 0x40, 1)
      .block("RTAU_DAT", 0xC900, 0x10, 1)
      .block("OSC", 0x3400, 0x10, 2)
      .block("DEMOD", 0x3500, 0x40, 4)
      .block("DEMODDAT", 0xC000, 0, 1)
      .block("TRIGIN", 0x3800, 0x10, 2)
      .block("TRIGOUT", 0x3900, 0x20, 2)
      .block("AUXDIO", 0x3A00, 0x40, 1)
      .block("AUXDIODA", 0xCA00, 0x10, 1)
      .block("AUXINCAL", 0x3B00, 0x10, 2)
      .block("AUXOUTCA", 0x3C00, 0x10, 2)
      .block("SYSMON", 0x4000, 0, 1)
      .block("SCOPE", 0x4200, 0x100, 2)
      .block("SCOPEDAT", 0xCB00, 0x10, 2, 3)
      .block("HFOUTCAL", 0x4400, 0x40, 2)
      .block("HFINCAL", 0x10000, 0x40, 2)
      .block("CURRICAL", 0x10100, 0x20, 2)
      .block("BISTCAL", 0x10200, 0x10, 11)
      .block("DEBUG", 0x10400, 0, 12)
      .block("STATUS", 0x4500, 0, 1)
      .block("SYSTEM", 0x4600, 0, 1)
      .block("CALIB", 0x4700, 0, 1)
      .block("DEMODRNG", 0x4800, 0, 1)
      .block("PID_RNG", 0x4900, 0, 1)
      .block("BIT", 0x4A00, 0, 1)
      .block("PRESET", 0x4B00, 0, 1)
      .block("PRESETS", 0x4C00, 0x20, 2)
      .block("BIST", 0x4D00, 0, 1)
      .block("SCSTR", 0x4E00, 0, 1)
      .block("SCSTRDAT", 0xCC00, 0, 1)
      .block("AUXINRNG", 0x4F00, 0, 1);
  return d;
}

std::vector<std::uint8_t> makeBrandolSelfDescription(std::uint32_t serial) {
  return brandolDescription(serial).bytes(3200);
}

}  // namespace test
}  // namespace norvex
