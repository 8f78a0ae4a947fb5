// The device listener's update pass: what the lists report merged into one
// state per device, the visible and connected texts with their change flags,
// the JSON text, the status rules, and failing lists.

#include "DeviceListenerTestSupport.hpp"

#include "LogRecorder.hpp"
#include "PropertyTreeJson.hpp"
#include "SleepMs.hpp"
#include "VQException.hpp"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace norvex {
namespace listenertest {
namespace {

boost::property_tree::ptree parseJson(const std::string& text) {
  std::istringstream in(text);
  boost::property_tree::ptree tree;
  boost::property_tree::read_json(in, tree);
  return tree;
}

TEST(DeviceListenerMerge, VisibleTextAndJsonFollowTheLists) {
  ListenerRig rig;
  rig.pass();
  EXPECT_EQ(rig.listener->getDeviceListJson(), "{\n}");
  DeviceListChanges changes = rig.listener->getDeviceListChanges();
  EXPECT_FALSE(changes.visibleChanged);
  EXPECT_EQ(changes.visible, "");

  rig.show(1234, 8);
  rig.pass();
  EXPECT_EQ(rig.listener->getDeviceListJson(),
            "{\n"
            "  \"DEV1234\":{\n"
            "     \"AVAILABLE\":1,\n"
            "     \"INTERFACE\":\"PCIe\",\n"
            "     \"INTERFACEPARAMS\":\"\",\n"
            "     \"INTERFACES\":\"PCIe\",\n"
            "     \"OWNER\":\"\",\n"
            "     \"STATUS\":\"Free\"\n"
            "  }\n"
            "}");
  changes = rig.listener->getDeviceListChanges();
  EXPECT_TRUE(changes.visibleChanged);
  EXPECT_EQ(changes.visible, "DEV1234");
  EXPECT_FALSE(rig.listener->getDeviceListChanges().visibleChanged);  // cleared by the call

  // One device over USB and 1GbE is one state; a pass without change sets no flag.
  rig.show(2001, 1);
  rig.show(2001, 2);
  rig.pass();
  rig.pass();
  changes = rig.listener->getDeviceListChanges();
  EXPECT_TRUE(changes.visibleChanged);
  EXPECT_EQ(changes.visible, "DEV1234,DEV2001");
  EXPECT_EQ(rig.listener->getDeviceInfoString("DEV2001", "INTERFACES"), "USB,1GbE");
  EXPECT_EQ(rig.listener->getDeviceInfoString("DEV2001", "INTERFACE"), "USB");
  const auto tree = parseJson(rig.listener->getDeviceListJson());
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree.get<std::string>("DEV2001.INTERFACES"), "USB,1GbE");
  EXPECT_EQ(tree.get<int>("DEV1234.AVAILABLE"), 1);

  // A device that vanishes leaves the texts; seen on one interface less, it stays.
  rig.hide(1234, 8);
  rig.hide(2001, 1);
  rig.pass();
  changes = rig.listener->getDeviceListChanges();
  EXPECT_TRUE(changes.visibleChanged);
  EXPECT_EQ(changes.visible, "DEV2001");
  EXPECT_EQ(rig.listener->getDeviceInfoString("DEV2001", "INTERFACES"), "1GbE");
  EXPECT_EQ(parseJson(rig.listener->getDeviceListJson()).count("DEV1234"), 0u);
}

TEST(DeviceListenerMerge, ConnectedTextIsReportedOncePerChange) {
  ListenerRig rig;
  EXPECT_FALSE(rig.listener->getDeviceListChanges().connectedChanged);
  rig.queues.setConnectedDevices("DEV1,DEV2");
  DeviceListChanges changes = rig.listener->getDeviceListChanges();
  EXPECT_TRUE(changes.connectedChanged);
  EXPECT_EQ(changes.connected, "DEV1,DEV2");
  changes = rig.listener->getDeviceListChanges();
  EXPECT_FALSE(changes.connectedChanged);
  EXPECT_EQ(changes.connected, "DEV1,DEV2");
}

TEST(DeviceListenerMerge, OwnerStatusAndAvailabilityFollowTheDeviceRecord) {
  struct Case {
    const char* name;
    std::function<void(DeviceInfo&)> change;
    int available;
    const char* owner;
    const char* status;
  };
  const Case cases[] = {
      {"free", nullptr, 1, "", "Free"},
      {"not ready", [](DeviceInfo& i) { i.version = 1; }, 1, "Device not yet ready", "Device not yet ready"},
      {"old firmware", [](DeviceInfo& i) { i.fwRevision = 28857; }, 0, "Please upgrade device FW",
       "Please upgrade device FW"},
      {"old firmware, type 4",
       [](DeviceInfo& i) {
         i.fwRevision = 28857;
         i.deviceType = 4;
       },
       1, "", "Free"},
      {"type 4 below its minimum",
       [](DeviceInfo& i) {
         i.fwRevision = 28575;
         i.deviceType = 4;
       },
       0, "Please upgrade device FW", "Please upgrade device FW"},
      {"needs a newer server", [](DeviceInfo& i) { i.minServerVersion = 28930; }, 0, "Please downgrade device FW",
       "Please downgrade device FW"},
      {"in use over 1GbE",
       [](DeviceInfo& i) {
         i.active = 2;
         i.host = "lab-pc";
       },
       0, "lab-pc", "In Use by lab-pc"},
      {"in use over USB", [](DeviceInfo& i) { i.active = 1; }, 0, "USB", "In Use by USB"},
      {"in use over USB and 1GbE",
       [](DeviceInfo& i) {
         i.active = 3;
         i.host = "lab-pc";
       },
       0, "lab-pc", "In Use by lab-pc"},
      {"not offered, firmware fine",
       [](DeviceInfo& i) {
         i.availability = 0;
         i.active = 1;
       },
       1, "", ""},
      {"not offered, old firmware",
       [](DeviceInfo& i) {
         i.availability = 0;
         i.fwRevision = 1;
       },
       0, "Please upgrade device FW", "Please upgrade device FW"},
  };
  ListenerRig rig;
  std::uint32_t serial = 100;
  for (const auto& c : cases) rig.show(++serial, 1, c.change);
  rig.pass();
  serial = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "DEV" + std::to_string(++serial);
    EXPECT_EQ(rig.listener->getDeviceInfoInt(name, "AVAILABLE"), c.available);
    EXPECT_EQ(rig.listener->getDeviceInfoString(name, "OWNER"), c.owner);
    EXPECT_EQ(rig.listener->getDeviceInfoString(name, "STATUS"), c.status);
  }
}

TEST(DeviceListenerMerge, TextsInTheJsonAreEscaped) {
  const std::string host = "lab \"A\" \\ share\n\t\x01 caf\xC3\xA9";
  const std::string params = "ip=\"10.0.0.1\"; path=C:\\dev\r\n\x1F";
  ListenerRig rig;
  rig.show(77, 2, [&](DeviceInfo& info) {
    info.active = 2;
    info.host = host;
  });
  rig.show(78, 2, [](DeviceInfo& info) {
    info.active = 2;
    info.host = "bad \xFF\xC3 utf8 \xED\xA0\x80";
  });
  rig.pass();
  rig.listener->setDeviceInfoString("DEV77", "INTERFACEPARAMS", params);

  const std::string json = rig.listener->getDeviceListJson();
  EXPECT_NE(json.find("\"OWNER\":\"lab \\\"A\\\" \\\\ share\\n\\t\\u0001 caf\xC3\xA9\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"INTERFACEPARAMS\":\"ip=\\\"10.0.0.1\\\"; path=C:\\\\dev\\r\\n\\u001f\""), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"OWNER\":\"bad \\ufffd\\ufffd utf8 \\ufffd\\ufffd\\ufffd\""), std::string::npos) << json;

  // A JSON reader gets back exactly what the device and the client wrote.
  const auto tree = parseJson(json);
  EXPECT_EQ(tree.get<std::string>("DEV77.OWNER"), host);
  EXPECT_EQ(tree.get<std::string>("DEV77.STATUS"), "In Use by " + host);
  EXPECT_EQ(tree.get<std::string>("DEV77.INTERFACEPARAMS"), params);
  // The getters hand the texts over unchanged; only the JSON text escapes.
  EXPECT_EQ(rig.listener->getDeviceInfoString("DEV77", "INTERFACEPARAMS"), params);
}

TEST(DeviceListenerMerge, NewDevicesAreLoggedOncePerDetection) {
  ListenerRig rig;
  rig.show(1234, 8);
  rig.show(55, 1, [](DeviceInfo& info) {
    info.active = 2;
    info.host = "other\nhost";
  });
  test::LogRecorder log;
  rig.pass();
  rig.pass();
  EXPECT_EQ(log.startingWith(logging::status, "Detected devices:").size(), 1u);
  EXPECT_EQ(log.startingWith(logging::status, "  - dev"),
            (std::vector<std::string>{"  - dev55: interface=1, type=2, available=0, owner=other\\nhost",
                                      "  - dev1234: interface=8, type=4, available=1, owner="}));
}

TEST(DeviceListenerMerge, AFailingListIsLoggedAndThePassGoesOn) {
  ListenerRig rig;
  rig.show(1, 1);
  rig.show(2, 2);
  rig.pass();
  rig.show(3, 1);
  rig.hide(2, 2);
  rig.ethernet->failNextDiscover(std::make_exception_ptr(VQIOException("Probe failed.")));
  test::LogRecorder log;
  rig.pass();
  EXPECT_EQ(log.startingWith(logging::error, "DeviceList "), std::vector<std::string>{"DeviceList Probe failed."});
  // The lists were not updated in this pass; their entries stand.
  EXPECT_EQ(rig.listener->getDeviceListChanges().visible, "DEV1,DEV2");

  rig.usb->failNextUpdate(std::make_exception_ptr(std::runtime_error("usb gone")));
  rig.pass();
  const auto lines = log.startingWith(logging::error, "DeviceList caught non-VQ exception:\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("usb gone"), std::string::npos);

  rig.pass();
  EXPECT_EQ(rig.listener->getDeviceListChanges().visible, "DEV1,DEV3");
}

TEST(DeviceListenerMerge, TheThreadRunsPassesAtItsPeriod) {
  ListenerRig rig("", false, std::chrono::milliseconds(20));
  rig.listener->start();
  rig.show(9, 1);
  bool seen = false;
  for (int i = 0; i < 300 && !seen; ++i) {
    seen = rig.listener->getDeviceListChanges().visible == "DEV9";
    if (!seen) sleepMs(10);
  }
  EXPECT_TRUE(seen);
  rig.hide(9, 1);
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = rig.listener->getDeviceListChanges().visible.empty();
    if (!gone) sleepMs(10);
  }
  EXPECT_TRUE(gone);
  EXPECT_GE(rig.usb->updates(), 2u);
  rig.listener->stop();
  for (int i = 0; i < 300 && !rig.listener->stopped(); ++i) sleepMs(10);
  EXPECT_TRUE(rig.listener->stopped());
  EXPECT_FALSE(rig.carrier.holdsException());
}

}  // namespace
}  // namespace listenertest
}  // namespace norvex
