// Device information nodes (MAC, IPv4, preset label, firmware log) and the
// board version node: device forms both ways, time-stamp handling, the log
// line of the firmware log, and their client byte arrays.

#include "NodeKindsSupport.hpp"

#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace norvex {
namespace {

using nodetest::Bytes;
using nodetest::DeviceState;

template <class T>
std::string appended(const Bytes& bytes, std::uint32_t flags = 0) {
  DeviceState device;
  Node<T> node("/DEV1/SYSTEM/INFO", 1, flags);
  device.append(node, bytes, 5);
  return node.current().value;
}

// The device form of a text written to the node, or the error text.
template <class T>
std::string written(const std::string& text) {
  DeviceState device;
  Node<T> node("/DEV1/SYSTEM/INFO", 1, 0);
  node.set(text, 0);  // a set stores any text; the write checks it
  std::vector<std::uint8_t> out;
  try {
    node.serializeAll(out, device.global);
  } catch (const VQIOInternalException& e) {
    EXPECT_TRUE(out.empty());
    return e.what();
  }
  std::string hex;
  for (std::uint8_t b : out) {
    static const char digits[] = "0123456789ABCDEF";
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  return hex;
}

TEST(NodeInfo, AddressesFromTheDevice) {
  EXPECT_EQ(appended<MacDeviceAll>(test::macRecord(0xFFFFAB8967452301u)), "01:23:45:67:89:AB");
  EXPECT_EQ(appended<Ip4DeviceAll>(test::ip4Record(0x0A01A8C0u)), "192.168.1.10");
  // Several values without stamps: the last, or the first for a partial node.
  Bytes two = test::ip4Record(0x01000000u);
  const Bytes second = test::ip4Record(0x02000000u);
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_EQ(appended<Ip4DeviceAll>(two), "0.0.0.2");
  EXPECT_EQ(appended<Ip4DeviceAll>(two, PARTIAL), "0.0.0.1");
  DeviceState device;
  Node<MacDeviceAll> mac("/DEV1/SYSTEM/NICS/0/MAC", 1, 12);
  EXPECT_EQ(mac.current().value, "00:00:00:00:00:00");
  EXPECT_THROW(device.append(mac, Bytes(12, 0)), VQIOInternalException);
  EXPECT_TRUE(std::isnan(mac.value()));
}

TEST(NodeInfo, AddressesToTheDevice) {
  struct Case {
    const char* text;
    std::string mac;
    std::string ip4;
  };
  const std::string badMac = "Illegal format of mac address.";
  const std::string badIp = "Illegal format of ip4 address.";
  const Case cases[] = {
      {"01:23:45:67:89:ab", "0123456789AB0000", badIp},
      {"1:2:3:4:5:6", "0102030405060000", badIp},
      {"01-23-45-67-89-AB", badMac, badIp},
      {"01:23:45:67:89", badMac, badIp},
      {"", badMac, badIp},
      {"100:2:3:4:5:6", badMac, badIp},  // three digits would spill into the next byte
      {"10.0.0.1", badMac, "0A000001"},
      {"192.168.1.10", badMac, "C0A8010A"},
      {"255.255.255.255", badMac, "FFFFFFFF"},
      {"10.0.0", badMac, badIp},
      {" 10.0.0.1", badMac, badIp},
      {"10.0.0.1.", badMac, badIp},
      {"10.0.0.256", badMac, badIp},  // above 255 would spill into the next byte
      {"999.0.0.1", badMac, badIp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(written<MacDeviceAll>(c.text), c.mac);
    EXPECT_EQ(written<Ip4DeviceAll>(c.text), c.ip4);
  }
}

TEST(NodeInfo, NumbersAsAddressText) {
  Node<Ip4DeviceAll> ip("/DEV1/SYSTEM/NICS/0/DEFAULTIP4", 1, 0);
  ip.set(static_cast<double>(0xC0A8010A), 0);
  EXPECT_EQ(ip.current().value, "10.1.168.192");
  ip.set(-1.0, 0);
  EXPECT_EQ(ip.current().value, "255.255.255.255");
  Node<MacDeviceAll> mac("/DEV1/SYSTEM/NICS/0/MAC", 1, 0);
  mac.set(-1.0, 0);
  EXPECT_EQ(mac.current().value, "FF:FF:FF:FF:FF:FF");
}

TEST(NodeInfo, PresetLabels) {
  EXPECT_EQ(appended<PresetLabelDeviceAll>(test::presetLabelRecord("Sweep")), "Sweep");
  // A label without NUL runs on into the next item.
  EXPECT_EQ(appended<PresetLabelDeviceAll>(test::presetLabelRecord(std::string(30, 'x'))), std::string(30, 'x'));
  DeviceState device;
  Node<PresetLabelDeviceAll> label("/DEV1/SYSTEM/PRESET/RECORDS/0/LABEL", 1, 0);
  try {
    device.append(label, Bytes(20, 0), 1);
    ADD_FAILURE() << "a 20-byte record was taken";
  } catch (const VQIOInternalException& e) {
    EXPECT_STREQ(e.what(), "Illegal length of PresetLabelDeviceAll.");
  }
  device.append(label, test::presetLabelRecord("A"), 10);
  device.append(label, test::presetLabelRecord("B"), 10);  // same stamp: replaces
  device.append(label, test::presetLabelRecord("C"), 9);   // older: dropped
  ASSERT_EQ(label.samples().size(), 1u);
  EXPECT_EQ(label.current().value, "B");

  label.set(3.0, 0);  // a number is no label
  std::vector<std::uint8_t> out;
  label.serializeCurrent(out, device.global);
  EXPECT_EQ(out, Bytes(24, 0));
}

// A label is filled up to the device's 24 bytes; one longer than that is
// refused and leaves the node as it was, never cut without a word.
TEST(NodeInfo, PresetLabelsAreFilledTo24BytesAndLongerOnesRefused) {
  DeviceState device;
  Node<PresetLabelDeviceAll> label("/DEV1/SYSTEM/PRESET/RECORDS/0/LABEL", 1, 0);
  label.set(std::string(24, 'L'), 0);
  for (const std::size_t length : {25, 30, 200}) {
    try {
      label.set(std::string(length, 'M'), 0);
      ADD_FAILURE() << length << " bytes were taken";
    } catch (const VQException& e) {
      EXPECT_EQ(e.errorClass(), 0x8010u);
      EXPECT_STREQ(e.what(), ("A preset label holds at most 24 bytes, not " + std::to_string(length) + ".").c_str());
    }
  }
  label.set(std::string("ab"), 0);
  std::vector<std::uint8_t> out;
  label.serializeAll(out, device.global);
  Bytes expected(24, 'L');
  const Bytes short_ = test::presetLabelRecord("ab");
  expected.insert(expected.end(), short_.begin(), short_.end());
  EXPECT_EQ(out, expected);
}

TEST(NodeInfo, FirmwareLog) {
  DeviceState device;
  test::LogRecorder logs;
  Node<FwLogDeviceQMB> log("/DEV1/SYSTEM/FWLOG", 1, 8);
  EXPECT_EQ(log.current().value, "0");
  device.append(log, test::fwLogRecord("hello"), 10);
  EXPECT_EQ(log.current().value, "hello");
  device.append(log, test::fwLogRecord("again"), 10);  // not newer: replaces, keeps the stamp
  device.append(log, test::fwLogRecord("older"), 3);
  ASSERT_EQ(log.samples().size(), 1u);
  EXPECT_EQ(log.samples()[0].value, "older");
  EXPECT_EQ(log.samples()[0].timeStamp, 10u);

  // The text reaches the server log escaped and bounded.
  device.append(log, test::fwLogRecord("line\nforged [error] \x1b[31m"), 20);
  device.append(log, test::fwLogRecord(std::string(10000, 'z')), 21);
  const auto lines = logs.startingWith(logging::debug, "");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "line\\nforged [error] \\x1B[31m");
  EXPECT_EQ(lines.back(), std::string(FwLogDeviceQMB::kMaxLoggedBytes, 'z') + "... (10000 bytes)");
  EXPECT_EQ(log.current().value.size(), 10000u);  // the node keeps it whole

  Bytes lying = test::fwLogRecord("hello");
  lying[0] = 20;
  for (const Bytes& bad : {lying, Bytes(2, 0)}) {
    try {
      device.append(log, bad, 30);
      ADD_FAILURE() << "the record was taken";
    } catch (const VQIOInternalException& e) {
      EXPECT_STREQ(e.what(), "Too small length value.");
    }
  }
  log.set(0.1, 40);
  EXPECT_EQ(log.current().value, "0.10000000000000001");
  std::vector<std::uint8_t> out;
  log.serializeAll(out, device.global);
  EXPECT_TRUE(out.empty());
}

TEST(NodeInfo, BoardVersion) {
  struct Case {
    Bytes bytes;
    const char* text;
  };
  const Case cases[] = {
      {test::boardVersionRecord(1, 5, 0), "1.5"},
      {test::boardVersionRecord(1, 5, 2), "1.5.B"},
      {test::boardVersionRecord(0, 0, 0), "0.0"},
      {test::boardVersionRecord(10, 12, 0), "10.12"},
      {Bytes{1, 5, 1, 0xFF}, "1.5.A"},  // byte 3 is not used
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appended<BoardVersionDeviceAll>(c.bytes), c.text);
  }
  DeviceState device;
  test::LogRecorder logs;
  Node<BoardVersionDeviceAll> version("/DEV1/SYSTEM/BOARDREVISIONS/0", 1, 8);
  Bytes two = test::boardVersionRecord(1, 0, 0);
  const Bytes second = test::boardVersionRecord(2, 0, 0);
  two.insert(two.end(), second.begin(), second.end());
  device.append(version, two, 5);
  EXPECT_EQ(version.current().value, "2.0");
  EXPECT_EQ(logs.startingWith(logging::status, "Dropped all but last of multiple TS-less values").size(), 1u);
  device.append(version, test::boardVersionRecord(3, 0, 0), 5);  // same stamp replaces
  EXPECT_EQ(version.samples().size(), 1u);
  EXPECT_EQ(version.current().value, "3.0");
  EXPECT_THROW(device.append(version, Bytes(6, 0), 6), VQIOInternalException);
  EXPECT_TRUE(std::isnan(version.value()));
  std::vector<std::uint8_t> out;
  version.serializeAll(out, device.global);
  version.serializeCurrent(out, device.global);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(logs.startingWith(logging::error, "Serialization of the board version is not supported.").size(), 2u);
}

TEST(NodeInfo, TextsReachClientsAsByteArrays) {
  DeviceState device;
  Node<MacDeviceAll> mac("/DEV1/SYSTEM/NICS/0/MAC", 1, 12);
  // Nothing buffered: the current value.
  const nodetest::Visit currentVisit = nodetest::visitNode(mac, 65536, false, true);
  nodetest::BodyReader current(currentVisit.body);
  EXPECT_EQ(nodetest::readHead(current).valueType, 38);
  EXPECT_EQ(current.u64(), 0u);
  EXPECT_EQ(current.text(current.u32()), "00:00:00:00:00:00");

  Node<FwLogDeviceQMB> log("/DEV1/SYSTEM/FWLOG", 1, 8);
  device.append(log, test::fwLogRecord("one"), 1);
  device.append(log, test::fwLogRecord("two"), 2);
  const nodetest::Visit visit = nodetest::visitNode(log);
  nodetest::BodyReader in(visit.body);
  const nodetest::BodyHead head = nodetest::readHead(in);
  EXPECT_EQ(head.valueType, 7);
  EXPECT_EQ(head.count, 2u);
  EXPECT_EQ(in.text(in.u32()), "one");
  EXPECT_EQ(in.text(in.u32()), "two");
  EXPECT_EQ(visit.lastTimestamp, 2u);
  EXPECT_TRUE(log.allSent());
}

}  // namespace
}  // namespace norvex
