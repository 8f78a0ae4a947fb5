#include "KT7VendorRequests.hpp"

#include "VQException.hpp"

#include <algorithm>
#include <string>

namespace norvex {

namespace detail {

std::uint16_t ioctlValue(std::uint64_t request, const std::vector<std::uint8_t>& p) {
  switch (request) {
    case 3:
      // The USB controller's CPU control and status register.
      return 0xE600;
    case 210:
    case 213: return static_cast<std::uint16_t>(p.at(0) + 256 * p.at(1));
    case 218:
    case 220:
    case 221:
    case 222: return p.at(0);
    default: return 0;
  }
}

std::uint16_t ioctlIndex(std::uint64_t request, const std::vector<std::uint8_t>& p) {
  if (request == 210) return static_cast<std::uint16_t>(p.at(2) + 256 * p.at(3));
  return 0;
}

}  // namespace detail

KT7Reply transferIOCTL(InterfaceLibUSBCore& usb, std::uint8_t request, std::uint16_t value, std::uint16_t index) {
  KT7Reply reply{};
  // A reply without its status and data bytes is an error, not a success.
  usb.transferControl(true, request, value, index, reply.data(), static_cast<std::uint16_t>(reply.size()));
  return reply;
}

template <std::uint64_t N>
KT7Reply KT7VendorRequests::issue(const IOCTL<N>& request, const char* failText) {
  const KT7Reply reply = transferIOCTL(usb_i, request);
  // Byte 1 is the controller's status: the transfer can succeed while the
  // request it carried failed.
  if (reply[1] != 0) {
    if (failText == nullptr) VQ_THROW(VQIOInternalException());
    VQ_THROW(VQIOInternalException(failText));
  }
  return reply;
}

Version KT7VendorRequests::getVersions(const char* failText) {
  const KT7Reply r = issue(IOCTL<223>(), failText);
  return Version{r[2], r[3], r[4], r[5], std::uint32_t(r[6]) * 256 + r[7]};
}

void KT7VendorRequests::clearPipe(std::uint8_t pipe) {
  issue(IOCTL<1>({pipe}), "The IOCTL for clearing the USB bulk pipes failed.");
}

void KT7VendorRequests::reset(std::uint8_t unit) { issue(IOCTL<3>({unit}), "The IOCTL reset failed."); }

DeviceStats KT7VendorRequests::getStats(std::uint8_t endpoint) {
  const std::uint8_t selector = endpoint & 0x7F;
  const KT7Reply r = issue(IOCTL<221>({selector}), "The IOCTL for getting the device statistic failed.");
  DeviceStats stats;
  stats.status = r[2];
  stats.packets = static_cast<std::uint8_t>((r[2] >> 4) & 0x7);
  stats.value = static_cast<std::uint16_t>(r[3] * 256 + r[4]);
  return stats;
}

void KT7VendorRequests::readRegister(std::uint8_t address, std::vector<std::uint8_t>& data) {
  // Position and address are 8-bit on the device side; a longer read would never end.
  if (data.size() > 255) VQ_THROW(VQIOInternalException("A register read must be shorter than 256 bytes."));
  std::uint8_t at = address;
  for (std::size_t p = 0; p < data.size();) {
    // At most four bytes a request: the first four of the eight-byte reply
    // are its own.
    const std::uint8_t n = static_cast<std::uint8_t>(std::min<std::size_t>(4, data.size() - p));
    const KT7Reply r = issue(IOCTL<213>({n, at}), "The IOCTL for reading device registers failed.");
    std::copy(r.begin() + 4, r.begin() + 4 + n, data.begin() + std::ptrdiff_t(p));
    p += n;
    at = static_cast<std::uint8_t>(at + n);
  }
}

void KT7VendorRequests::readRegister(std::uint8_t address, std::vector<std::uint16_t>& words) {
  if (words.size() > 255) VQ_THROW(VQIOInternalException("A register read must be shorter than 256 words."));
  std::uint8_t at = address;
  for (std::size_t p = 0; p < words.size();) {
    const std::size_t w = std::min<std::size_t>(2, words.size() - p);
    const std::uint8_t n = static_cast<std::uint8_t>(2 * w);
    const KT7Reply r = issue(IOCTL<213>({n, at}), "The IOCTL for reading device registers failed.");
    for (std::size_t k = 0; k < w; ++k) {
      words[p + k] = static_cast<std::uint16_t>(r[4 + 2 * k] | (r[5 + 2 * k] << 8));
    }
    p += w;
    at = static_cast<std::uint8_t>(at + n);
  }
}

void KT7VendorRequests::lockIn(std::uint8_t on) { issue(IOCTL<220>({on}), nullptr); }

ConfigStatus KT7VendorRequests::getConfigStatus() {
  const KT7Reply r = issue(IOCTL<211>(), nullptr);
  ConfigStatus status;
  status.requestedBytes = r[3] + 256u * r[4];
  status.picFlags = r[2];
  status.configFlags = r[7];
  return status;
}

void KT7VendorRequests::startProgram(std::size_t size, std::uint8_t mode) {
  const std::vector<std::uint8_t> p{std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(size >> 16), mode};
  issue(IOCTL<210>(p), nullptr);
}

void KT7VendorRequests::dummyRead() { issue(IOCTL<219>(), nullptr); }

std::uint32_t KT7VendorRequests::getVQValue(std::uint32_t index) {
  const KT7Reply r = issue(IOCTL<222>({std::uint8_t(index)}), nullptr);
  return (std::uint32_t(r[2]) << 24) | (std::uint32_t(r[3]) << 16) | (std::uint32_t(r[4]) << 8) | r[5];
}

void KT7VendorRequests::vendorReset(std::uint8_t on) { issue(IOCTL<218>({on}), nullptr); }

std::array<std::uint16_t, 3> KT7VendorRequests::getRequest0Words() {
  // Request 0 answers three words and no status byte: nothing to check.
  const KT7Reply r = transferIOCTL(usb_i, IOCTL<0>());
  return {std::uint16_t(r[0] | (r[1] << 8)), std::uint16_t(r[2] | (r[3] << 8)), std::uint16_t(r[4] | (r[5] << 8))};
}

namespace {
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
         (std::uint32_t(b[at + 3]) << 24);
}
}  // namespace

std::pair<std::uint32_t, std::uint32_t> KT7VendorRequests::readVersionWords() {
  std::vector<std::uint8_t> bytes(8);
  readRegister(32, bytes);
  return {le32(bytes, 4), le32(bytes, 0)};
}

std::array<std::uint8_t, 4> KT7VendorRequests::readVersionBytes() {
  std::vector<std::uint8_t> bytes(4);
  readRegister(40, bytes);
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

VersionInfoKT7 KT7VendorRequests::readVersionInfo(const char* versionFailText) {
  const Version version = getVersions(versionFailText);
  const auto words = readVersionWords();
  VersionInfoKT7 info;
  info.partNumber = words.first;
  info.serial = words.second;
  info.firmwareMajor = std::uint8_t(version.firmwareMajor);
  info.firmwareMinor = std::uint8_t(version.firmwareMinor);
  info.picMajor = std::uint8_t(version.picMajor);
  info.picMinor = std::uint8_t(version.picMinor);
  info.registers40 = readVersionBytes();
  return info;
}

std::int32_t KT7VendorRequests::getCardStateValue(ENCFX2_CARDSTATE state) {
  if (state < 1 || state > 6) VQ_THROW(VQIOException("Illegal state."));
  std::vector<std::uint8_t> bytes(2);
  readRegister(static_cast<std::uint8_t>(2 * state + 14), bytes);
  if (state == 6) return bytes[0];
  return bytes[0] + 256 * bytes[1];
}

ENCFX2_CARDSTATE_FLAG KT7VendorRequests::getCardstateFlag(ENCFX2_CARDSTATE state) {
  if (state < 1 || state > 6) VQ_THROW(VQIOException("Illegal state."));
  std::vector<std::uint8_t> byte(1);
  const bool low = state <= 4;
  readRegister(low ? 30 : 31, byte);
  const unsigned shift = 2 * (low ? state - 1 : state - 5);
  return static_cast<ENCFX2_CARDSTATE_FLAG>((byte[0] >> shift) & 0x3);
}

}  // namespace norvex
