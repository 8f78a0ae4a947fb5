#pragma once
// Device information nodes, shown to clients as text: a network interface's
// MAC address, IPv4 addresses, preset labels and the firmware log.
//
// Device forms: MAC, u64 whose six low bytes are the address bytes in text
// order; IPv4, u32 whose four bytes are the groups in text order; preset
// label, 24 bytes of text filled up with NUL; firmware log, u32 length n and
// n bytes of text.

#include "NodeTemplate.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

struct MacDeviceAll {
  static constexpr const char* kTypeName = "MacDeviceAll";
  static constexpr std::size_t kSampleWords = 2;

  MacDeviceAll() = default;
  MacDeviceAll(std::uint64_t ts, std::string v) : timeStamp(ts), value(std::move(v)) {}

  // "01:23:45:67:89:AB" from the six low bytes, least significant first.
  static std::string text(std::uint64_t address);
  static std::string fromDouble(double v);
  static std::string fromText(const std::string& text) { return text; }
  static double toDouble(const std::string& v) noexcept;
  // VQIOInternalException "Illegal format of mac address." for a text that
  // is not six groups of one or two hexadecimal digits.
  static void putDevice(std::vector<std::uint8_t>& out, const std::string& v);
  static std::string getDevice(const std::uint8_t* in);

  // The device form of this sample, appended to bytes.
  void serialize(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;

  std::uint64_t timeStamp = 0;
  std::string value = "00:00:00:00:00:00";
};

struct Ip4DeviceAll {
  static constexpr const char* kTypeName = "Ip4DeviceAll";
  static constexpr std::size_t kSampleWords = 1;

  Ip4DeviceAll() = default;
  Ip4DeviceAll(std::uint64_t ts, std::string v) : timeStamp(ts), value(std::move(v)) {}

  // "192.168.1.10" from the four bytes, least significant first.
  static std::string text(std::uint32_t address);
  static std::string fromDouble(double v);
  static std::string fromText(const std::string& text) { return text; }
  static double toDouble(const std::string& v) noexcept;
  // VQIOInternalException "Illegal format of ip4 address." for a text that
  // is not four decimal groups of 0 to 255.
  static void putDevice(std::vector<std::uint8_t>& out, const std::string& v);
  static std::string getDevice(const std::uint8_t* in);

  void serialize(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;

  std::uint64_t timeStamp = 0;
  std::string value = "0.0.0.0";
};

struct PresetLabelDeviceAll {
  static constexpr const char* kTypeName = "PresetLabelDeviceAll";
  static constexpr std::size_t kSampleWords = 6;
  static constexpr std::size_t kLabelBytes = 24;

  PresetLabelDeviceAll() = default;
  PresetLabelDeviceAll(std::uint64_t ts, std::string v) : timeStamp(ts), value(std::move(v)) {}

  static std::string fromDouble(double) { return std::string(); }
  // A label longer than the device holds is refused (a VQException of class
  // 0x8010, the C API's code for a value too large) rather than cut without
  // a word.
  static std::string fromText(const std::string& text);
  static double toDouble(const std::string& v) noexcept;
  // The first 24 bytes of the text, filled up with NUL bytes.
  static void putDevice(std::vector<std::uint8_t>& out, const std::string& v);

  std::uint64_t timeStamp = 0;
  std::string value;
};

struct FwLogDeviceQMB {
  static constexpr const char* kTypeName = "FwLogDeviceQMB";
  static constexpr std::size_t kSampleWords = 1;
  // Longest firmware-log text written to the server log in one record.
  static constexpr std::size_t kMaxLoggedBytes = 4096;

  FwLogDeviceQMB() = default;
  FwLogDeviceQMB(std::uint64_t ts, std::string v) : timeStamp(ts), value(std::move(v)) {}

  static std::string fromDouble(double v);
  static std::string fromText(const std::string& text) { return text; }
  static double toDouble(const std::string& v) noexcept;
  static void putDevice(std::vector<std::uint8_t>&, const std::string&) {}

  std::uint64_t timeStamp = 0;
  std::string value = "0";
};

template <>
std::size_t Node<PresetLabelDeviceAll>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);
template <>
std::size_t Node<FwLogDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

extern template class Node<MacDeviceAll>;
extern template class Node<Ip4DeviceAll>;
extern template class Node<PresetLabelDeviceAll>;
extern template class Node<FwLogDeviceQMB>;

}  // namespace norvex
