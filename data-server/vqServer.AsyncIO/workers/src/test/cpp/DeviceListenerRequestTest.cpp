// What the device listener does with the per-device properties: connect and
// disconnect requests, interface selection, automatic connection of new
// devices, and the answers for unknown devices and keys.

#include "DeviceListenerTestSupport.hpp"

#include "LogRecorder.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace listenertest {
namespace {

// Each test builds a ListenerRig, scripts which devices its lists show, and runs update passes by
// hand. A pass is what lets the listener notice a device shown or hidden since the last one, so
// the property calls come after it. Requests are read back by draining the rig's queues, which
// also clears them for the next check. Warnings are captured by a LogRecorder living in the test's
// scope.
const char* const kNotListed = "Device DEV9 not in device list. This could happen if the device was turned off.";

TEST(DeviceListenerRequests, ConnectQueuesTheDeviceOnItsSelectedInterface) {
  ListenerRig rig;
  rig.show(2001, 1);
  rig.show(2001, 2);
  rig.pass();
  EXPECT_EQ(rig.listener->getDeviceInfoInt("DEV2001", "CONNECT"), 0);

  rig.listener->setDeviceInfoInt("DEV2001", "CONNECT", 1);
  // No interface was chosen yet, so the request carries code 1, the lower of the two codes shown.
  // Taking it empties the queue, so later checks see only newer requests.
  EXPECT_EQ(rig.takeConnects(), std::vector<std::string>{"DEV2001@1"});
  EXPECT_EQ(rig.listener->getDeviceInfoInt("DEV2001", "CONNECT"), 1);

  // Interface texts in any case; one the device was not seen on changes nothing.
  rig.listener->setDeviceInfoString("DEV2001", "interface", "pcie");
  EXPECT_EQ(rig.listener->getDeviceInfoString("DEV2001", "INTERFACE"), "USB");
  rig.listener->setDeviceInfoString("DEV2001", "INTERFACE", "1gbe");
  EXPECT_EQ(rig.listener->getDeviceInfoString("DEV2001", "INTERFACE"), "1GbE");
  rig.listener->setDeviceInfoString("DEV2001", "INTERFACE", "ethernet");
  EXPECT_EQ(rig.listener->getDeviceInfoString("DEV2001", "INTERFACE"), "1GbE");
  // A negative value also counts as a connect request. It now carries code 2, because 1GbE was
  // chosen above.
  rig.listener->setDeviceInfoInt("DEV2001", "CONNECT", -5);
  EXPECT_EQ(rig.takeConnects(), std::vector<std::string>{"DEV2001@2"});

  // The choice survives the next passes.
  rig.pass();
  EXPECT_EQ(rig.listener->getDeviceInfoString("DEV2001", "INTERFACE"), "1GbE");

  rig.listener->setDeviceInfoInt("DEV2001", "connect", 0);
  EXPECT_EQ(rig.takeDisconnects(), std::vector<std::string>{"DEV2001"});
  EXPECT_TRUE(rig.takeConnects().empty());
  // CONNECT does not echo the last write: after the 0 it still reads 1, although the disconnect
  // request has been queued and taken.
  EXPECT_EQ(rig.listener->getDeviceInfoInt("DEV2001", "CONNECT"), 1);

  // Gone from the interface it was chosen for: nothing is queued.
  rig.hide(2001, 2);
  // The device is still shown over USB, so it stays listed and the write below does not throw. The
  // request is not moved to USB either.
  rig.pass();
  rig.listener->setDeviceInfoInt("DEV2001", "CONNECT", 1);
  EXPECT_TRUE(rig.takeConnects().empty());
}

TEST(DeviceListenerRequests, NewDevicesAreConnectedAutomaticallyOncePerDetection) {
  struct Case {
    const char* name;
    bool autoConnect;
    const char* deviceSerial;
    std::uint32_t serial;
    std::uint32_t interfaceCode;
    std::uint8_t active;
    bool connected;
  };
  // Of the four codes, 2 is the one that auto-connect leaves alone, yet a device named by serial
  // is connected over it even with auto-connect off and its name in lower case. A non-zero active
  // stops both ways, and naming DEV11 stops auto-connect for DEV10.
  const Case cases[] = {
      {"usb", true, "", 10, 1, 0, true},
      {"1GbE", true, "", 10, 2, 0, false},
      {"10GbE", true, "", 10, 4, 0, true},
      {"PCIe", true, "", 10, 8, 0, true},
      {"usb, in use", true, "", 10, 1, 1, false},
      {"auto-connect off", false, "", 10, 1, 0, false},
      {"chosen serial over 1GbE", false, "dev10", 10, 2, 0, true},
      {"chosen serial, in use", true, "DEV10", 10, 1, 2, false},
      {"another serial chosen", true, "DEV11", 10, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each row keeps queued requests and earlier detections from reaching the next
    // one.
    ListenerRig rig(c.deviceSerial, c.autoConnect);
    rig.show(c.serial, c.interfaceCode, [&](DeviceInfo& info) { info.active = c.active; });
    rig.pass();
    const std::string expected = "DEV" + std::to_string(c.serial) + "@" + std::to_string(c.interfaceCode);
    EXPECT_EQ(rig.takeConnects(), c.connected ? std::vector<std::string>{expected} : std::vector<std::string>{});
    EXPECT_EQ(rig.listener->getDeviceInfoInt("DEV10", "CONNECT"), c.connected ? 1 : 0);

    // The device is still shown and its request was already taken; a listener that queued by
    // presence instead of by detection would queue it again here.
    rig.pass();
    EXPECT_TRUE(rig.takeConnects().empty()) << "second pass";

    // Gone for one pass and back: a new detection.
    rig.hide(c.serial, c.interfaceCode);
    // This pass runs while the device is hidden, so the listener sees it gone before it is shown
    // again.
    rig.pass();
    rig.show(c.serial, c.interfaceCode, [&](DeviceInfo& info) { info.active = c.active; });
    rig.pass();
    EXPECT_EQ(rig.takeConnects(), c.connected ? std::vector<std::string>{expected} : std::vector<std::string>{});
  }
}

TEST(DeviceListenerRequests, ANewDeviceSeenTwiceIsConnectedOnItsLowestInterface) {
  ListenerRig rig("", true);
  // Code 4 is shown before code 1, so the expected DEV7@1 cannot come from the order of showing.
  // Both sightings together give one request.
  rig.show(7, 4);
  rig.show(7, 1);
  rig.pass();
  EXPECT_EQ(rig.takeConnects(), std::vector<std::string>{"DEV7@1"});
  EXPECT_EQ(rig.listener->getDeviceInfoString("DEV7", "INTERFACES"), "USB,10GbE");
}

TEST(DeviceListenerRequests, KeysIgnoreCaseDeviceNamesDoNot) {
  ListenerRig rig;
  rig.show(1234, 8);
  rig.pass();
  EXPECT_EQ(rig.listener->getDeviceInfoInt("DEV1234", "available"), 1);
  EXPECT_EQ(rig.listener->getDeviceInfoString("DEV1234", "Id"), "DEV1234");
  EXPECT_EQ(rig.listener->getDeviceInfoString("DEV1234", "interfaces"), "PCIe");

  test::LogRecorder log;
  // Reads for an unlisted device do not throw: a number read gives 0 and a text read an empty
  // string, each with one warning. The lower-case dev1234 counts as unlisted.
  EXPECT_EQ(rig.listener->getDeviceInfoInt("dev1234", "AVAILABLE"), 0);
  EXPECT_EQ(rig.listener->getDeviceInfoString("DEV9", "OWNER"), "");
  EXPECT_EQ(log.startingWith(logging::warning, "Device "),
            (std::vector<std::string>{
                "Device dev1234 not in device list. This could happen if the device was turned off.", kNotListed}));

  const std::string illegal = "Illegal node name. This should never happen as the node name is tested before.";
  struct Call {
    const char* name;
    std::function<void()> call;
  };
  // DEV1234 is listed, so the exception comes from the key: two calls read with the wrong type,
  // two write a key that does not accept that write.
  const Call calls[] = {
      {"text read of a number key", [&] { rig.listener->getDeviceInfoString("DEV1234", "AVAILABLE"); }},
      {"number read of a text key", [&] { rig.listener->getDeviceInfoInt("DEV1234", "OWNER"); }},
      {"text write of OWNER", [&] { rig.listener->setDeviceInfoString("DEV1234", "OWNER", "me"); }},
      {"number write of AVAILABLE", [&] { rig.listener->setDeviceInfoInt("DEV1234", "AVAILABLE", 1); }},
  };
  for (const auto& c : calls) {
    try {
      c.call();
      // This records the failure and lets the remaining rows run.
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const VQException& e) {
      EXPECT_EQ(std::string(e.what()), illegal) << c.name;
    }
  }
  EXPECT_TRUE(rig.takeConnects().empty());
}

TEST(DeviceListenerRequests, WritesForAnUnlistedDeviceFailAsNotFound) {
  ListenerRig rig;
  rig.show(1234, 8);
  rig.pass();
  test::LogRecorder log;
  // Unlike the reads, writes to an unlisted device throw, for connect and disconnect alike. Each
  // one logs the warning as well, hence the three copies expected below.
  EXPECT_THROW(rig.listener->setDeviceInfoInt("DEV9", "CONNECT", 1), VQNotFoundException);
  EXPECT_THROW(rig.listener->setDeviceInfoInt("DEV9", "CONNECT", 0), VQNotFoundException);
  EXPECT_THROW(rig.listener->setDeviceInfoString("DEV9", "INTERFACEPARAMS", "x"), VQNotFoundException);
  EXPECT_EQ(log.startingWith(logging::warning, "Device DEV9"), std::vector<std::string>(3, kNotListed));
  EXPECT_TRUE(rig.takeConnects().empty());
  EXPECT_TRUE(rig.takeDisconnects().empty());
}

TEST(DeviceListenerRequests, ANamedDeviceNotFoundIsWarnedOfOnceWithWhereItWasLookedFor) {
  struct Case {
    const char* name;
    const char* deviceIp;
    std::uint64_t interfaces;
    const char* where;
  };
  const Case cases[] = {
      {"static address", "127.0.0.248", 0xF, "nothing answered at --device-ip 127.0.0.248 port 8010"},
      {"no address", "", 0xF, "no device search (network, USB, PCIe) found it"},
      {"usb", "usb", 0xF, "no USB device is it (--device-ip usb)"},
      {"ip interface off", "127.0.0.248", 0x1, "--device-ip 127.0.0.248 is not probed with --interface-ip 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerRig rig("dev0");
    // The rig's constructor has already set interfaces_i and handed the listener a pointer to the
    // options, so the row's values must be in place before the first pass.
    rig.options.deviceIp_i = c.deviceIp;
    rig.options.interfaces_i = c.interfaces;
    test::LogRecorder log;
    // Another device is shown, so the warning has to come from the named serial being absent and
    // not from empty lists.
    rig.show(1234, 2);
    rig.pass();
    rig.pass();
    EXPECT_TRUE(log.startingWith(logging::warning, "The device").empty()) << "a search may take a pass or two";
    // With the two silent passes above this makes seven, yet exactly one warning may be logged,
    // and its text counts 3 searches.
    for (int i = 0; i < 5; ++i) rig.pass();
    EXPECT_EQ(log.startingWith(logging::warning, "The device"),
              std::vector<std::string>{std::string("The device dev0 named by --device-serial is not found after 3 "
                                                   "searches: ") +
                                       c.where + ". Clients that connect it wait until it answers."});
  }
  // Found in time: nothing said, also when it goes away later.
  ListenerRig rig("DEV0");
  test::LogRecorder log;
  rig.pass();
  // Serial 0 is an ordinary device here. It is found on the second search, one before the warning
  // would fall due.
  rig.show(0, 2);
  rig.pass();
  rig.hide(0, 2);
  for (int i = 0; i < 5; ++i) rig.pass();
  EXPECT_TRUE(log.startingWith(logging::warning, "The device").empty());
}

}  // namespace
}  // namespace listenertest
}  // namespace norvex
