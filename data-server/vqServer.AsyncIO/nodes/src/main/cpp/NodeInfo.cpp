// Device information nodes (MAC, IPv4, preset label, firmware log) and the
// board version node.
#include "NodeImpl.hpp"
#include "NodeSupport.hpp"

#include "LogText.hpp"

#include <boost/regex.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace norvex {

namespace {

// Splits a text already known to be well formed at every separator.
std::vector<std::string> fields(const std::string& text, char separator) {
  std::vector<std::string> out(1);
  for (char ch : text) {
    if (ch == separator) {
      out.emplace_back();
    } else {
      out.back() += ch;
    }
  }
  return out;
}

}  // namespace

// --- MAC address -------------------------------------------------------------

std::string MacDeviceAll::text(std::uint64_t address) {
  char out[18];
  std::snprintf(out, sizeof out, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>(address & 0xFF),
                static_cast<unsigned>((address >> 8) & 0xFF), static_cast<unsigned>((address >> 16) & 0xFF),
                static_cast<unsigned>((address >> 24) & 0xFF), static_cast<unsigned>((address >> 32) & 0xFF),
                static_cast<unsigned>((address >> 40) & 0xFF));
  return out;
}

// An address is a bit pattern, not a number to clamp: -1 is all ones.
std::string MacDeviceAll::fromDouble(double v) {
  constexpr double twoTo63 = 9223372036854775808.0;
  constexpr std::uint64_t topBit = std::uint64_t{1} << 63;
  if (v >= twoTo63) return text(static_cast<std::uint64_t>(truncateToInt64(v - twoTo63)) + topBit);
  return text(static_cast<std::uint64_t>(truncateToInt64(v)));
}

double MacDeviceAll::toDouble(const std::string&) noexcept { return detail::quietNaN(); }

std::string MacDeviceAll::getDevice(const std::uint8_t* in) { return text(le::getU64(in)); }

void MacDeviceAll::putDevice(std::vector<std::uint8_t>& out, const std::string& v) {
  // A group of three digits would spill into the neighbouring byte.
  static const boost::regex pattern("(?:[0-9a-f]{1,2}:){5}[0-9a-f]{1,2}", boost::regex::perl | boost::regex::icase);
  if (!boost::regex_match(v, pattern)) {
    VQ_THROW(VQIOInternalException("Illegal format of mac address."));
  }
  const std::vector<std::string> groups = fields(v, ':');
  std::uint64_t address = 0;
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    address = address * 256 + std::strtoull(group->c_str(), nullptr, 16);
  }
  le::putU64(out, address);
}

void MacDeviceAll::serialize(std::vector<std::uint8_t>& bytes, const GlobalState&) const { putDevice(bytes, value); }

// --- IPv4 address ------------------------------------------------------------

std::string Ip4DeviceAll::text(std::uint32_t address) {
  return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
         std::to_string((address >> 16) & 0xFF) + "." + std::to_string((address >> 24) & 0xFF);
}

std::string Ip4DeviceAll::fromDouble(double v) {
  return text(static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncateToInt64(v))));
}

double Ip4DeviceAll::toDouble(const std::string&) noexcept { return detail::quietNaN(); }

std::string Ip4DeviceAll::getDevice(const std::uint8_t* in) { return text(le::getU32(in)); }

void Ip4DeviceAll::putDevice(std::vector<std::uint8_t>& out, const std::string& v) {
  static const boost::regex pattern("(?:[0-9]{1,3}\\.){3}[0-9]{1,3}", boost::regex::perl);
  if (!boost::regex_match(v, pattern)) {
    VQ_THROW(VQIOInternalException("Illegal format of ip4 address."));
  }
  std::uint32_t address = 0;
  const std::vector<std::string> groups = fields(v, '.');
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    const unsigned long byte = std::strtoul(group->c_str(), nullptr, 10);
    // A group above 255 would spill into the neighbouring byte.
    if (byte > 255) {
      VQ_THROW(VQIOInternalException("Illegal format of ip4 address."));
    }
    address = address * 256 + static_cast<std::uint32_t>(byte);
  }
  le::putU32(out, address);
}

void Ip4DeviceAll::serialize(std::vector<std::uint8_t>& bytes, const GlobalState&) const { putDevice(bytes, value); }

// --- Preset label ------------------------------------------------------------

double PresetLabelDeviceAll::toDouble(const std::string&) noexcept { return detail::quietNaN(); }

namespace {
constexpr VQException::ErrorClass kTooLarge = 0x8010;
}  // namespace

std::string PresetLabelDeviceAll::fromText(const std::string& text) {
  if (text.size() > kLabelBytes) {
    VQ_THROW(VQException("A preset label holds at most " + std::to_string(kLabelBytes) + " bytes, not " +
                             std::to_string(text.size()) + ".",
                         kTooLarge));
  }
  return text;
}

void PresetLabelDeviceAll::putDevice(std::vector<std::uint8_t>& out, const std::string& v) {
  const std::size_t kept = std::min(v.size(), kLabelBytes);
  out.insert(out.end(), v.begin(), v.begin() + static_cast<std::ptrdiff_t>(kept));
  out.insert(out.end(), kLabelBytes - kept, 0);
}

template <>
std::size_t Node<PresetLabelDeviceAll>::append(const Seq_t& record, GlobalState&, TimeStampGatingState&) {
  detail::requireWholeItems(record, PresetLabelDeviceAll::kLabelBytes, PresetLabelDeviceAll::kTypeName);
  PresetLabelDeviceAll* target = stampedTarget(record.timeStamp_i);
  if (target == nullptr) {
    return record.length_i;
  }
  const auto* begin = reinterpret_cast<const char*>(record.data_i);
  const auto length = static_cast<std::size_t>(record.length_i);
  const void* nul = length == 0 ? nullptr : std::memchr(begin, 0, length);
  target->value.assign(begin, nul != nullptr ? static_cast<const char*>(nul) : begin + length);
  settle();
  return record.length_i;
}

// --- Firmware log ------------------------------------------------------------

std::string FwLogDeviceQMB::fromDouble(double v) { return doubleText(v); }

double FwLogDeviceQMB::toDouble(const std::string&) noexcept { return detail::quietNaN(); }

template <>
std::size_t Node<FwLogDeviceQMB>::append(const Seq_t& record, GlobalState&, TimeStampGatingState&) {
  const std::uint64_t length = record.length_i;
  if (length < 4 || length - 4 < le::getU32(record.data_i)) {
    VQ_THROW(VQIOInternalException("Too small length value."));
  }
  const std::uint32_t textBytes = le::getU32(record.data_i);
  std::string text(reinterpret_cast<const char*>(record.data_i + 4), textBytes);
  // Nothing is dropped: a record that is not newer replaces the last text.
  if (record.timeStamp_i > current_i.timeStamp) {
    samples_i.emplace_back(record.timeStamp_i, text);
  } else {
    (samples_i.empty() ? current_i : samples_i.back()).value = text;
  }
  // The device's text reaches the server log escaped and bounded, so it can
  // neither forge log lines nor flood the log.
  VQLOG(debug) << escapeForLog(text, FwLogDeviceQMB::kMaxLoggedBytes);
  settle();
  return length;
}

// --- Board version -----------------------------------------------------------

std::string BoardVersionDeviceAll::text(std::uint32_t word) {
  const unsigned letter = word & 0xFF;
  std::string out = std::to_string((word >> 16) & 0xFF) + "." + std::to_string((word >> 8) & 0xFF);
  if (letter != 0) {
    out += '.';
    out += static_cast<char>((letter + 64) & 0xFF);
  }
  return out;
}

double BoardVersionDeviceAll::toDouble(const std::string&) noexcept { return detail::quietNaN(); }

std::string BoardVersionDeviceAll::getDevice(const std::uint8_t* in) { return text(le::getU32(in)); }

template <>
void Node<BoardVersionDeviceAll>::serializeAll(std::vector<std::uint8_t>&, const GlobalState&) const {
  for (std::size_t i = 0; i < samples_i.size(); ++i) {
    VQLOG(error) << "Serialization of the board version is not supported.";
  }
}

template <>
void Node<BoardVersionDeviceAll>::serializeCurrent(std::vector<std::uint8_t>&, const GlobalState&) const {
  VQLOG(error) << "Serialization of the board version is not supported.";
}

template class Node<MacDeviceAll>;
template class Node<Ip4DeviceAll>;
template class Node<PresetLabelDeviceAll>;
template class Node<FwLogDeviceQMB>;
template class Node<BoardVersionDeviceAll>;

}  // namespace norvex
