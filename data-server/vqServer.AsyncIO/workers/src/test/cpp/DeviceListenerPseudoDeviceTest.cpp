// The real device listener behind the pseudo-device: the device nodes below
// /VQ/DEVICES are served from it, and per-device sets reach it or fail.

#include "PropertyTreeJson.hpp"
#include "PseudoDeviceTestSupport.hpp"

#include "DeviceListener.hpp"
#include "ScriptedDeviceListener.hpp"
#include "VQException.hpp"

#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace norvex {
namespace pseudotest {
namespace {

TEST(DeviceListenerPseudoDevice, DeviceNodesAreServedFromTheListener) {
  auto usb = std::make_shared<test::ScriptedDeviceList>(1, 2);
  usb->add(std::make_shared<test::ScriptedDeviceID>(DeviceUID{1, 2, 3}, test::freeDeviceInfo(5, 1)));

  PseudoDeviceRig rig;
  rig.properties.interfaces_i = 0x1;
  rig.properties.autoConnect_i = false;
  rig.factories.qmbUsb = [usb] { return usb; };
  rig.factories.listener = [](exception::ExceptionCarrier& carrier, const DataServerProperties* properties,
                              DeviceRequestQueues* queues, const std::string& serial,
                              const std::vector<std::shared_ptr<DeviceListBase>>& lists) {
    return std::make_shared<DeviceListener>(carrier, properties, queues, serial, lists, std::chrono::milliseconds(20));
  };
  VQAsyncDeviceImplSrv& device = rig.build();
  rig.handle = std::make_shared<vqAsyncDevice>(rig.device);
  rig.handle->start();

  ASSERT_TRUE(waitUntil([&] { return textAt(device, "/VQ/DEVICES/VISIBLE") == "DEV5"; }));
  std::istringstream json(textAt(device, "/vq/devices"));
  boost::property_tree::ptree tree;
  boost::property_tree::read_json(json, tree);
  EXPECT_EQ(tree.get<std::string>("DEV5.STATUS"), "Free");
  EXPECT_EQ(textAt(device, "/vq/devices/dev5/interface"), "USB");
  EXPECT_EQ(numberAt(device, "/vq/devices/dev5/available"), 1.0);

  device.set("/vq/devices/dev5/interfaceparams", std::string("speed=high"), false, unusedSession());
  EXPECT_EQ(textAt(device, "/vq/devices/dev5/interfaceparams"), "speed=high");
  device.set("/vq/devices/dev5/connect", 1.0, false, unusedSession());
  const auto requested = rig.queues.popConnect();
  ASSERT_TRUE(requested);
  EXPECT_EQ(requested->getSerial(), 5u);
  EXPECT_EQ(numberAt(device, "/vq/devices/dev5/connect"), 1.0);

  // A device the listener does not list: the client hears that the path is not there.
  EXPECT_THROW(device.set("/vq/devices/dev9/connect", 1.0, false, unusedSession()), VQNotFoundException);
  EXPECT_THROW(device.set("/vq/devices/dev9/interface", std::string("usb"), false, unusedSession()),
               VQNotFoundException);
  EXPECT_FALSE(rig.queues.popConnect());

  // Once the device is gone from its list, it is gone from the texts.
  usb->remove(DeviceUID{1, 2, 3});
  EXPECT_TRUE(waitUntil([&] { return textAt(device, "/VQ/DEVICES/VISIBLE").empty(); }));
  EXPECT_EQ(textAt(device, "/vq/devices"), "{\n}");
}

}  // namespace
}  // namespace pseudotest
}  // namespace norvex
