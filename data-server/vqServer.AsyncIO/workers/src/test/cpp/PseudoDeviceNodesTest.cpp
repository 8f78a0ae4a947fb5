// The /VQ node table, the sets of the pseudo-device and its per-device nodes.

#include "PseudoDeviceTestSupport.hpp"

#include "LogRecorder.hpp"
#include "VQException.hpp"

#include <boost/lexical_cast.hpp>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace norvex {
namespace pseudotest {
namespace {

// Exposes the pseudo-device's own nodes, which no client sees directly.
class InspectablePseudoDevice : public VQAsyncDeviceImplSrv {
public:
  using VQAsyncDeviceImplSrv::VQAsyncDeviceImplSrv;
  NodeBase& own(std::uint32_t address) { return *nodes_i.at(address); }
};

TEST(PseudoDeviceNodesTest, TableHoldsKindsFlagsAndInitialValues) {
  PseudoDeviceRig rig;
  rig.properties.port_i = 8123;
  rig.properties.openOverride_i = true;
  auto& device = rig.build();

  struct Case {
    const char* path;
    std::uint32_t flags;
    std::int32_t creation;
    bool text;
    double number;
    const char* value;
  };
  const Case cases[] = {
      {"/VQ/CONFIG/PORT", 0x01, 1, false, 8123, ""},     {"/VQ/CONFIG/OPEN", 0x01, 2, false, 1, ""},
      {"/VQ/ABOUT/REVISION", 0x89, 3, false, 28929, ""}, {"/VQ/ABOUT/VERSION", 0x09, 4, true, 0, "15.01"},
      {"/VQ/ABOUT/FWREVISION", 0x09, 6, false, 0, ""},   {"/VQ/ABOUT/DATASERVER", 0x09, 7, true, 0, "vqDataServer"},
      {"/VQ/CLOCKBASE", 0x09, 8, false, 1000000, ""},    {"/VQ/DEVICES/VISIBLE", 0x09, 9, true, 0, ""},
      {"/VQ/DEVICES/CONNECTED", 0x09, 10, true, 0, ""},  {"/VQ/DEVICES/DISCOVER", 0x11, 11, true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto node = device.getVirtualNode(c.path);
    EXPECT_EQ(node->path(), c.path);
    EXPECT_EQ(node->flags(), c.flags);
    EXPECT_EQ(node->listOrder(), c.creation);
    if (c.text) {
      EXPECT_EQ(textOf(node), c.value);
    } else {
      EXPECT_EQ(node->value(), c.number);
    }
  }
  const auto copyright = device.getVirtualNode("/VQ/ABOUT/COPYRIGHT");
  EXPECT_EQ(copyright->listOrder(), 5);
  EXPECT_FALSE(textOf(copyright).empty());
  EXPECT_EQ(textOf(copyright).find('\n'), std::string::npos);
  EXPECT_NE(dynamic_cast<Node<doubleDeviceAll>*>(device.getVirtualNode("/VQ/CLOCKBASE").get()), nullptr);
  EXPECT_NE(dynamic_cast<Node<uint32DeviceAll>*>(device.getVirtualNode("/VQ/ABOUT/REVISION").get()), nullptr);

  PseudoDeviceRig closed;
  EXPECT_EQ(numberAt(closed.build(), "/VQ/CONFIG/OPEN"), 0);
  EXPECT_EQ(numberAt(closed.build(), "/VQ/CONFIG/PORT"), 8004);
}

TEST(PseudoDeviceNodesTest, NumberAndTextSetsFollowTheRulesOfEachNode) {
  PseudoDeviceRig rig;
  auto& device = rig.build();
  auto& session = unusedSession();

  EXPECT_EQ(device.set("/vq/config/open", 1.0, false, session), 0.0);
  EXPECT_EQ(numberAt(device, "/VQ/CONFIG/OPEN"), 1);
  EXPECT_EQ(device.set("/VQ/CONFIG/PORT", std::string("8005"), false, session), "");
  EXPECT_EQ(numberAt(device, "/VQ/CONFIG/PORT"), 8005);
  EXPECT_THROW(device.set("/VQ/CONFIG/PORT", std::string("80x5"), false, session), boost::bad_lexical_cast);
  EXPECT_EQ(numberAt(device, "/VQ/CONFIG/PORT"), 8005);

  try {
    device.set("/VQ/ABOUT/REVISION", 1.0, false, session);
    ADD_FAILURE() << "a read-only node was set";
  } catch (const VQReadOnlyException& e) {
    EXPECT_STREQ(e.what(), "The path /VQ/ABOUT/REVISION is read-only.");
    EXPECT_EQ(e.errorClass(), 0x8013u);
  }
  EXPECT_EQ(numberAt(device, "/VQ/ABOUT/REVISION"), 28929);

  try {
    device.set("/vq/foo", std::string("1"), false, session);
    ADD_FAILURE() << "an unknown path was set";
  } catch (const VQNotFoundException& e) {
    EXPECT_STREQ(e.what(), "Path /VQ/FOO not found.");
  }

  test::LogRecorder log;
  EXPECT_EQ(device.set("/VQ/DEVICES/DISCOVER", 1.0, false, session), 0.0);
  EXPECT_EQ(textAt(device, "/VQ/DEVICES/DISCOVER"), "1");
  EXPECT_EQ(log.startingWith(logging::status, "Callback for onChangeDiscover").size(), 1u);
  device.set("/VQ/DEVICES/DISCOVER", std::string("go\nforged"), false, session);
  EXPECT_EQ(log.startingWith(logging::status, "Callback for onChangeDiscover").back(),
            "Callback for onChangeDiscover 'go\\nforged'");
}

TEST(PseudoDeviceNodesTest, WildcardSetsWalkThePathsInOrder) {
  PseudoDeviceRig rig;
  auto& device = rig.build();
  auto& session = unusedSession();

  EXPECT_EQ(device.set("/VQ/CONFIG/*", 2.0, false, session), 0.0);
  EXPECT_EQ(numberAt(device, "/VQ/CONFIG/OPEN"), 2);
  EXPECT_EQ(numberAt(device, "/VQ/CONFIG/PORT"), 2);

  // The first path in path order is read-only: nothing changes.
  try {
    device.set("/VQ/*", 3.0, false, session);
    ADD_FAILURE() << "a wildcard over read-only nodes succeeded";
  } catch (const VQReadOnlyException& e) {
    EXPECT_STREQ(e.what(), "The path /VQ/ABOUT/COPYRIGHT is read-only.");
  }
  EXPECT_EQ(numberAt(device, "/VQ/CONFIG/PORT"), 2);

  EXPECT_EQ(device.set("/VQ/NOTHING/*", 4.0, false, session), 0.0);
  EXPECT_EQ(device.set("/VQ/NOTHING/*", std::string("4"), false, session), "");
  // A pattern covers whole elements: OPE is not a prefix of OPEN.
  device.set("/VQ/*/OPE", 5.0, false, session);
  EXPECT_EQ(numberAt(device, "/VQ/CONFIG/OPEN"), 2);
}

TEST(PseudoDeviceNodesTest, TimeStampsCountMicrosecondsSinceConstruction) {
  PseudoDeviceRig rig;
  auto& device = rig.build();
  const auto first = device.getTimeStamp();
  EXPECT_LT(first, 1000000u);
  sleepMs(50);
  const auto later = device.getTimeStamp();
  EXPECT_GE(later - first, 50000u);
  EXPECT_LT(later - first, 5000000u);
  device.set("/VQ/CONFIG/OPEN", 1.0, false, unusedSession());
  const auto stamped = dynamic_cast<Node<uint32DeviceAll>&>(*device.getVirtualNode("/VQ/CONFIG/OPEN")).current();
  EXPECT_GE(stamped.timeStamp, later);
}

TEST(PseudoDeviceNodesTest, PerDeviceSetsReachTheListenerOrAreNotFound) {
  PseudoDeviceRig rig;
  auto& device = rig.build();
  auto& session = unusedSession();
  // No listener before the thread started: the device nodes do not exist yet.
  try {
    device.set("/VQ/DEVICES/DEV1234/CONNECT", 1.0, false, session);
    ADD_FAILURE() << "a per-device set without listener succeeded";
  } catch (const VQNotFoundException& e) {
    EXPECT_STREQ(e.what(), "Path /VQ/DEVICES/DEV1234/CONNECT not found.");
  }

  rig.listeners.script([](RecordingDeviceListener& listener) { listener.addDevice("DEV1234", {}, {}); });
  const auto listener = rig.start();
  ASSERT_TRUE(listener);

  EXPECT_EQ(device.set("/vq/devices/dev1234/connect", 0.7, false, session), 0.0);
  EXPECT_EQ(device.set("/VQ/DEVICES/DEV1234/CONNECT", 1.0, false, session), 0.0);
  EXPECT_EQ(device.set("/VQ/DEVICES/DEV1234/INTERFACE", std::string("ethernet"), false, session), "");
  EXPECT_EQ(device.set("/VQ/DEVICES/DEV1234/interfaceparams", std::string("a=b"), false, session), "");

  const auto calls = listener->setCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].serial, "DEV1234");
  EXPECT_EQ(calls[0].key, "CONNECT");
  EXPECT_EQ(calls[0].number, 0);
  EXPECT_EQ(calls[1].number, 1);
  EXPECT_TRUE(calls[2].isText);
  EXPECT_EQ(calls[2].key, "INTERFACE");
  EXPECT_EQ(calls[2].text, "ethernet");
  EXPECT_EQ(calls[3].key, "INTERFACEPARAMS");
  EXPECT_EQ(calls[3].text, "a=b");

  struct Refused {
    const char* path;
    bool text;
    const char* message;
  };
  const Refused refused[] = {
      // The handler of the other value kind does not take these.
      {"/VQ/DEVICES/DEV1234/INTERFACE", false, "Path /VQ/DEVICES/DEV1234/INTERFACE not found."},
      {"/VQ/DEVICES/DEV1234/CONNECT", true, "Path /VQ/DEVICES/DEV1234/CONNECT not found."},
      {"/VQ/DEVICES/DEV1234/ID", true, "Path /VQ/DEVICES/DEV1234/ID not found."},
      // A device the listener does not know.
      {"/VQ/DEVICES/DEV999/CONNECT", false, "Path /VQ/DEVICES/DEV999/CONNECT not found."},
      {"/vq/devices/dev999/interface", true, "Path /VQ/DEVICES/DEV999/INTERFACE not found."},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    try {
      if (r.text) {
        device.set(r.path, std::string("1"), false, session);
      } else {
        device.set(r.path, 1.0, false, session);
      }
      ADD_FAILURE() << "set succeeded";
    } catch (const VQNotFoundException& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
  EXPECT_EQ(listener->setCalls().size(), 4u);
}

TEST(PseudoDeviceNodesTest, PerDeviceReadsAskTheListener) {
  PseudoDeviceRig rig;
  auto& device = rig.build();
  EXPECT_THROW(device.getVirtualNode("/VQ/DEVICES/DEV1234/ID"), VQNotFoundException);

  rig.listeners.script([](RecordingDeviceListener& listener) {
    listener.setJson("{\"DEV1234\":{}}");
    listener.addDevice("DEV1234", {{"ID", "dev1234"}, {"INTERFACE", "1GbE"}}, {{"CONNECT", 1}, {"AVAILABLE", 0}});
  });
  rig.start();

  const auto list = device.getVirtualNode("/vq/devices");
  EXPECT_EQ(list->path(), "/vq/devices");
  EXPECT_EQ(textOf(list), "{\"DEV1234\":{}}");
  EXPECT_EQ(textAt(device, "/VQ/DEVICES/DEV1234/ID"), "dev1234");
  EXPECT_EQ(textAt(device, "/vq/devices/dev1234/interface"), "1GbE");
  const auto connect = device.getVirtualNode("/VQ/DEVICES/DEV1234/CONNECT");
  ASSERT_NE(dynamic_cast<Node<int32DeviceAll>*>(connect.get()), nullptr);
  EXPECT_EQ(connect->value(), 1);
  EXPECT_EQ(numberAt(device, "/VQ/DEVICES/DEV1234/AVAILABLE"), 0);
  try {
    device.getVirtualNode("/VQ/DEVICES/DEV1234/FOO");
    ADD_FAILURE() << "an unknown device node was read";
  } catch (const VQNotFoundException& e) {
    EXPECT_STREQ(e.what(), "Path /VQ/DEVICES/DEV1234/FOO not found.");
  }

  // Reads hand out copies: changing one leaves the pseudo-device's node alone.
  auto first = device.getVirtualNode("/VQ/CONFIG/OPEN");
  const auto second = device.getVirtualNode("/VQ/CONFIG/OPEN");
  first->set(7.0, 1);
  EXPECT_EQ(second->value(), 0);
  EXPECT_EQ(numberAt(device, "/VQ/CONFIG/OPEN"), 0);
}

TEST(PseudoDeviceNodesTest, ConcurrentSetsAndReadsKeepTheNodesSound) {
  PseudoDeviceRig rig;
  auto device = std::make_shared<InspectablePseudoDevice>("ServerNodes", rig.carrier, &rig.properties, &rig.queues,
                                                          rig.factories);
  rig.device = device;
  rig.listeners.script([](RecordingDeviceListener& listener) { listener.setConnected("DEV1"); });
  auto listener = rig.start();
  ASSERT_TRUE(listener);

  std::atomic<bool> failed{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      SessionDataImpl::NodeMap none;
      SessionDataImpl session(none);
      for (int i = 0; i < 300; ++i) {
        try {
          device->set("/VQ/CONFIG/PORT", std::to_string(1000 * t + i), false, session);
          device->set("/VQ/DEVICES/DISCOVER", "x" + std::to_string(i), false, session);
          if (textAt(*device, "/VQ/DEVICES/DISCOVER").empty()) failed = true;
          listener->setConnected(i % 2 ? "DEV1" : "DEV1,DEV2");
        } catch (...) {
          failed = true;
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_FALSE(failed);
  const double port = numberAt(*device, "/VQ/CONFIG/PORT");
  EXPECT_EQ(std::fmod(port, 1000.0), 299);
  // The node keeps its current value only; the sessions got the samples.
  EXPECT_TRUE(device->own(0xFE000000).isEmpty());
  EXPECT_TRUE(device->own(0xFFFF0040).isEmpty());
}

}  // namespace
}  // namespace pseudotest
}  // namespace norvex
