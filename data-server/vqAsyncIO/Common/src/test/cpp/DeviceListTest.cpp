// The device list front over several per-interface lists: selection by
// masks, the order of combined listings, and lookup of one device by key.

#include "DeviceList.hpp"
#include "DeviceListBase.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace {

class TestDeviceID : public DeviceID {
public:
  TestDeviceID(const DeviceUID& uid, std::uint32_t serial, std::uint8_t active, const std::string& host)
      : DeviceID(uid) {
    DeviceInfo info;
    info.serial = serial;
    info.active = active;
    info.host = host;
    setDeviceInfo(info);
  }
  std::shared_ptr<IODeviceBase> createIO() override { return nullptr; }
};

// A list whose next entries the test sets; update makes them current.
class TestList : public DeviceListBase {
public:
  TestList(std::string name, std::uint16_t interfaces, std::uint16_t families, std::vector<std::string>& calls)
      : DeviceListBase(interfaces, families), name_i(std::move(name)), calls_i(calls) {}

  void put(const DeviceUID& uid, std::uint32_t serial, std::uint8_t active = 0, const std::string& host = "") {
    next_i[uid] = std::make_shared<TestDeviceID>(uid, serial, active, host);
  }
  void failUpdates() { fail_i = true; }

  void discover() override { calls_i.push_back("discover " + name_i); }
  void update() override {
    calls_i.push_back("update " + name_i);
    if (fail_i) VQ_THROW(VQIOException("List " + name_i + " failed."));
    deviceIds_i = next_i;
  }

private:
  std::string name_i;
  std::vector<std::string>& calls_i;
  std::map<DeviceUID, std::shared_ptr<DeviceID>> next_i;
  bool fail_i = false;
};

// The four lists of the data server, with their interface and family bits.
struct Lists {
  std::vector<std::string> calls;
  std::shared_ptr<TestList> kt7Usb = std::make_shared<TestList>("KT7USB", 1, 1, calls);
  std::shared_ptr<TestList> qmbUsb = std::make_shared<TestList>("QMBUSB", 1, 2, calls);
  std::shared_ptr<TestList> tcp = std::make_shared<TestList>("TCP", 6, 2, calls);
  std::shared_ptr<TestList> pcie = std::make_shared<TestList>("PCIE", 8, 4, calls);
  DeviceList front;

  Lists() { front.addDeviceLists({kt7Usb, qmbUsb, tcp, pcie}); }
};

void expectThrowsWithText(const std::function<void()>& call, const std::string& text) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected " << text;
  } catch (const VQIOException& e) {
    EXPECT_EQ(std::string(e.what()), text);
    EXPECT_EQ(e.errorClass(), 0x8000u);
  }
}

TEST(DeviceListTest, MasksSelectTheListsInListOrder) {
  struct Case {
    const char* name;
    std::uint64_t interfaces;
    std::uint64_t families;
    std::vector<std::string> updated;
  };
  const Case cases[] = {
      {"all", 0xFF, 0xFF, {"KT7USB", "QMBUSB", "TCP", "PCIE"}},
      {"1GbE only", 0x2, 0xFF, {"TCP"}},
      {"10GbE only", 0x4, 0xFF, {"TCP"}},
      {"server families", 0xFF, 0xFFFFFFFE, {"QMBUSB", "TCP", "PCIE"}},
      {"usb, second family", 0x1, 0x2, {"QMBUSB"}},
      {"bits above 16 only", 0xFF0000, 0xFF0000, {}},
      {"nothing", 0, 0xFF, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lists lists;
    lists.front.discover(c.interfaces, c.families);
    lists.front.update(c.interfaces, c.families);
    std::vector<std::string> expected;
    for (const auto& name : c.updated) expected.push_back("discover " + name);
    for (const auto& name : c.updated) expected.push_back("update " + name);
    EXPECT_EQ(lists.calls, expected);
  }

  Lists lists;
  lists.front.update();  // without masks: every list
  EXPECT_EQ(lists.calls.size(), 4u);
}

TEST(DeviceListTest, AFailingListStopsTheCallAtOnce) {
  Lists lists;
  lists.qmbUsb->failUpdates();
  EXPECT_THROW(lists.front.update(0xFF, 0xFF), VQIOException);
  EXPECT_EQ(lists.calls, (std::vector<std::string>{"update KT7USB", "update QMBUSB"}));
}

TEST(DeviceListTest, KeysAreListedListAfterListEachInKeyOrder) {
  Lists lists;
  // Put in reverse key order: id, then family, then interface decide.
  lists.tcp->put({4, 2, 1}, 30);
  lists.tcp->put({2, 2, 9}, 20);
  lists.tcp->put({2, 2, 3}, 10);
  lists.qmbUsb->put({1, 2, 0xFFFFFFFF}, 5);
  lists.qmbUsb->put({1, 2, 7}, 4);
  lists.pcie->put({8, 4, 0}, 1);
  lists.front.update();

  const std::vector<DeviceUID> expected = {{1, 2, 7}, {1, 2, 0xFFFFFFFF}, {2, 2, 3}, {2, 2, 9}, {4, 2, 1}, {8, 4, 0}};
  EXPECT_EQ(lists.front.getDeviceUIDs(), expected);
  std::vector<std::string> names;
  for (const auto& uid : expected) names.push_back(lists.front.getSerialString(uid));
  EXPECT_EQ(names, (std::vector<std::string>{"DEV4", "DEV5", "DEV10", "DEV20", "DEV30", "DEV1"}));
}

TEST(DeviceListTest, PerKeyAnswersComeFromTheListThatHoldsTheKey) {
  std::vector<std::string> calls;
  auto first = std::make_shared<TestList>("first", 1, 2, calls);
  auto second = std::make_shared<TestList>("second", 1, 2, calls);
  auto ethernet = std::make_shared<TestList>("ethernet", 6, 2, calls);
  // The key fits the first list's bits, but only the second holds it.
  second->put({1, 2, 42}, 1234, 0, "");
  // The same device seen over Ethernet, in use by another host.
  ethernet->put({2, 2, 42}, 1234, 2, "host-a");
  DeviceList front;
  front.addDeviceLists({first, second, ethernet});
  front.update();

  EXPECT_EQ(front.getDeviceUIDs().size(), 2u);
  EXPECT_EQ(front.getSerial({1, 2, 42}), 1234u);
  EXPECT_EQ(front.getSerialString({1, 2, 42}), "DEV1234");
  EXPECT_EQ(front.getSerialString({2, 2, 42}), "DEV1234");
  EXPECT_TRUE(front.isAvailable({1, 2, 42}));
  EXPECT_FALSE(front.isAvailable({2, 2, 42}));
  EXPECT_EQ(front.getOwner({2, 2, 42}), "host-a");
  EXPECT_EQ(front.getDeviceInfo({2, 2, 42}).active, 2u);
  EXPECT_EQ(front.getDeviceId({2, 2, 42})->getUID(), (DeviceUID{2, 2, 42}));
  EXPECT_EQ(DeviceList::getInterface({2, 2, 42}), 2u);
  EXPECT_EQ(DeviceList::getFamily({2, 2, 42}), 2u);

  // A key held by nobody, and one whose bits fit no list.
  for (const DeviceUID uid : {DeviceUID{1, 2, 43}, DeviceUID{8, 4, 42}}) {
    expectThrowsWithText([&] { front.getDeviceId(uid); }, "Invalid DeviceUID.");
    expectThrowsWithText([&] { front.getSerialString(uid); }, "Invalid DeviceUID.");
    expectThrowsWithText([&] { front.isAvailable(uid); }, "Invalid DeviceUID.");
  }
  // Asked directly, a list names the key unknown.
  expectThrowsWithText([&] { first->getDeviceId({1, 2, 42}); }, "DeviceUID not known.");

  // Identifiers handed out outlive their list's next update.
  const auto held = front.getDeviceId({1, 2, 42});
  second->put({1, 2, 42}, 9999);
  front.update();
  EXPECT_EQ(held->getSerial(), 1234u);
  EXPECT_EQ(front.getSerial({1, 2, 42}), 9999u);
}

TEST(DeviceListTest, EmptyFrontAndSerialTexts) {
  DeviceList front;
  EXPECT_TRUE(front.getDeviceUIDs().empty());
  expectThrowsWithText([&] { front.getSerial({1, 2, 3}); }, "Invalid DeviceUID.");
  expectThrowsWithText([&] { front.getOwner({1, 2, 3}); }, "Invalid DeviceUID.");
  EXPECT_EQ(deviceName(0), "DEV0");
  EXPECT_EQ(deviceName(4294967295u), "DEV4294967295");
}

}  // namespace
}  // namespace norvex
