// Discovery of network devices: static loopback addresses (nothing sent),
// unicast probes (answers from the probed address only), the information an
// answer carries, and the identifiers' keys.

#include "AsyncList.hpp"
#include "DeviceList_TCP.hpp"
#include "DiscoveryInfo.hpp"
#include "FeatureList.hpp"
#include "LogRecorder.hpp"
#include "NetDeviceFixture.hpp"
#include "SelfDescription.hpp"

#include <boost/asio/ip/udp.hpp>

namespace norvex {
namespace test {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::udp;

DeviceList_TCP::Options quickOptions(std::uint16_t queryPort) {
  DeviceList_TCP::Options options;
  options.queryPort = queryPort;
  options.basePort = freeUdpPort();
  options.silence = std::chrono::milliseconds(300);
  options.loopbackPause = std::chrono::milliseconds(10);
  return options;
}

TEST(DeviceListTcp, LoopbackAddressIsListedWithoutSendingAndConnects) {
  const std::string address = someLoopbackAddress();
  SimQMBConfig config;
  SimQMBNetDevice::Endpoints endpoints;
  endpoints.address = address;
  endpoints.tcpPort = 0;
  SimQMBNetDevice device(config, endpoints);

  // Listens where a query to the device would arrive.
  boost::asio::io_context ctx;
  udp::socket watch(ctx, udp::endpoint(make_address(address), 0));
  watch.non_blocking(true);
  DeviceList_TCP list({address}, device.tcpPort(), quickOptions(watch.local_endpoint().port()));
  list.discover();
  list.update();

  std::array<std::uint8_t, 64> any;
  udp::endpoint from;
  boost::system::error_code error;
  watch.receive_from(boost::asio::buffer(any), from, 0, error);
  EXPECT_EQ(error, boost::asio::error::would_block) << "a datagram was sent";

  const auto keys = list.getDeviceUIDs();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].interfaceType, 2);
  EXPECT_EQ(keys[0].family, 2);
  EXPECT_EQ(keys[0].id, DeviceID_TCP::computeId(make_address(address), device.tcpPort()));
  const auto id = list.getDeviceId(keys[0]);
  const DeviceInfo info = id->getDeviceInfo();
  EXPECT_EQ(info.serial, 0u);
  EXPECT_EQ(info.fwRevision, 28929u);
  EXPECT_EQ(info.minServerVersion, 24000u);
  EXPECT_EQ(info.availability, 2);
  EXPECT_EQ(info.featureListLength, 512u);

  auto io = id->createIO();
  Polled polled;
  EXPECT_TRUE(pollUntil(*io, polled, [](const Polled& p) { return !p.tcp.empty(); }));
  EXPECT_EQ(device.connections(), 1u);
}

// A loopback device is listed only while something accepts on its port: a
// lost one disappears and one started again on its address is back. The
// look does not count as a host of the device.
TEST(DeviceListTcp, LoopbackAddressIsListedWhileSomethingAcceptsOnItsPort) {
  const std::string address = someLoopbackAddress();
  SimQMBNetDevice::Endpoints endpoints;
  endpoints.address = address;
  endpoints.tcpPort = 0;
  auto device = std::make_unique<SimQMBNetDevice>(SimQMBConfig(), endpoints);
  endpoints.tcpPort = device->tcpPort();
  DeviceList_TCP list({address}, endpoints.tcpPort, quickOptions(std::uint16_t(freeUdpPort())));
  const auto listed = [&list] {
    list.discover();
    list.update();
    return list.getDeviceUIDs().size();
  };
  EXPECT_EQ(listed(), 1u);
  device.reset();
  EXPECT_EQ(listed(), 0u) << "nothing accepts";
  device = std::make_unique<SimQMBNetDevice>(SimQMBConfig(), endpoints);
  EXPECT_EQ(listed(), 1u) << "started again";

  // While a host is connected, a look at the device leaves it alone.
  auto io = list.getDeviceId(list.getDeviceUIDs()[0])->createIO();
  Polled polled;
  ASSERT_TRUE(pollUntil(*io, polled, [](const Polled& p) { return !p.tcp.empty(); }));
  EXPECT_EQ(listed(), 1u);
  polled = Polled();
  EXPECT_TRUE(pollUntil(*io, polled, [](const Polled& p) { return !p.tcp.empty(); }))
      << "the host still hears the device";
  EXPECT_EQ(device->connections(), 1u);
  EXPECT_TRUE(device->hostPresent());
}

// A device that serves one host at a time takes any connect as its new host
// and drops the one before: while a transport of the list holds the device,
// the list does not look at it, and the host keeps hearing the device. Once
// the transport is gone, the look is back, so a lost device still disappears.
TEST(DeviceListTcp, ALoopbackDeviceThatServesOneHostIsNotTakenFromItsHostByTheLook) {
  const std::string address = someLoopbackAddress();
  SimQMBNetDevice::Endpoints endpoints;
  endpoints.address = address;
  endpoints.tcpPort = 0;
  endpoints.singleHost = true;
  auto device = std::make_unique<SimQMBNetDevice>(SimQMBConfig(), endpoints);
  DeviceList_TCP list({address}, device->tcpPort(), quickOptions(std::uint16_t(freeUdpPort())));
  const auto listed = [&list] {
    list.discover();
    list.update();
    return list.getDeviceUIDs().size();
  };
  ASSERT_EQ(listed(), 1u);
  auto io = list.getDeviceId(list.getDeviceUIDs()[0])->createIO();
  Polled polled;
  ASSERT_TRUE(pollUntil(*io, polled, [](const Polled& p) { return !p.tcp.empty(); }));
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(listed(), 1u) << "pass " << pass;
    polled = Polled();
    EXPECT_NO_THROW(EXPECT_TRUE(pollUntil(*io, polled, [](const Polled& p) { return !p.tcp.empty(); })))
        << "the host lost the device at pass " << pass;
    EXPECT_TRUE(device->hostPresent()) << "pass " << pass;
  }
  EXPECT_EQ(device->connections(), 1u);

  io.reset();
  EXPECT_EQ(listed(), 1u) << "without a transport the device is looked at and found";
  device.reset();
  EXPECT_EQ(listed(), 0u) << "nothing accepts";
}

TEST(DeviceListTcp, StaticTextThatIsNoAddressIsLoggedAndSkipped) {
  LogRecorder logs;
  DeviceList_TCP list({"no.such.address"}, 8010, quickOptions(std::uint16_t(freeUdpPort())));
  list.discover();
  list.update();
  EXPECT_TRUE(list.getDeviceUIDs().empty());
  EXPECT_EQ(logs.startingWith(logging::error, "Non-VQ exception during device probing on static address:\n").size(),
            1u);
}

// A unicast probe takes the answer of the probed device and ignores a
// stranger's, even a well-formed one.
TEST(AsyncListProbe, TakesAnswersFromTheProbedAddressOnly) {
  const std::uint16_t queryPort = std::uint16_t(freeUdpPort());
  const std::string address = someLoopbackAddress();
  SimQMBConfig config;
  config.serial = 4711;
  SimQMBNetDevice::Endpoints endpoints;
  endpoints.address = address;
  endpoints.tcpPort = 0;
  endpoints.discoveryPort = queryPort;
  SimQMBNetDevice device(config, endpoints);

  LogRecorder logs;
  auto list = std::make_shared<impl::AsyncList>(8010, queryPort, std::chrono::milliseconds(300));
  list->sendQuery(make_address(address));
  {
    boost::asio::io_context ctx;
    const std::string stranger = address == "127.0.0.1" ? "127.0.0.3" : "127.0.0.1";
    udp::socket s(ctx, udp::endpoint(make_address(stranger), 0));
    std::vector<std::uint8_t> answer(32, 0);
    const auto features = device.core().discoveryFeatureList();
    answer.insert(answer.end(), features.begin(), features.end());
    s.send_to(boost::asio::buffer(answer), udp::endpoint(make_address("127.0.0.1"), queryPort));
  }
  const auto devices = list->collect();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]->address_i.to_string(), address);
  EXPECT_EQ(devices[0]->info_i.serial, 4711u);
  EXPECT_EQ(devices[0]->port_i, 8010);
  EXPECT_EQ(device.discoveryQueries(), 1u);
  EXPECT_EQ(logs.startingWith(logging::warning, "AsyncList: Ignored an answer from ").size(), 1u);
  EXPECT_EQ(logs.startingWith(logging::debug, "AsyncList: Found new device ip=" + address).size(), 1u);

  // A device seen in the previous pass is not new.
  list->sendQuery(make_address(address));
  EXPECT_EQ(list->collect().size(), 1u);
  EXPECT_EQ(logs.startingWith(logging::debug, "AsyncList: Found new device ip=").size(), 1u);
}

TEST(DiscoveryAnswer, FieldsOfTheInformationRecord) {
  LogRecorder quiet;
  struct Case {
    const char* name;
    SelfDescriptionBuilder list;
    std::string text;
  };
  auto base = [] { return SelfDescriptionBuilder().values("DEVICEID", {2047}).values("CONNECT", {0x0501A8C0}); };
  const Case cases[] = {
      {"all keys",
       base()
           .values("INTERFAC", {0x00020003})
           .values("FW_VER", {0x80009C40})
           .values("VERSION", {1})
           .values("DEV_SFC", {1, 2})
           .values("DEV_TYPE", {4})
           .values("REQ_IFCE", {1})
           .values("SERV_VER", {20000}),
       "Device 2047, available 3, active 2, hwRev 1, fwRev 40000 (FACTORY), device 192.168.1.10, host 192.168.1.5, "
       "SFC 8589934593, deviceType 4, interfaceType 1, minServVer 20000, flLength 49"},
      {"defaults of absent keys", base(),
       "Device 2047, available 0, active 0, hwRev 0, fwRev 0, device 192.168.1.10, host 192.168.1.5, SFC 0, "
       "deviceType 2, interfaceType 2, minServVer 4294967295, flLength 13"},
      {"DEV_SFC of three words", base().values("DEV_SFC", {1, 2, 3}),
       "Device 2047, available 0, active 0, hwRev 0, fwRev 0, device 192.168.1.10, host 192.168.1.5, SFC 0, "
       "deviceType 2, interfaceType 2, minServVer 4294967295, flLength 20"},
  };
  for (const Case& c : cases) {
    const auto words = c.list.words();
    const auto bytes = c.list.bytes(words.size() * 4);
    const FeatureList list(bytes.data(), bytes.size());
    EXPECT_EQ(deviceInfoText(deviceInfoFromAnswer(list, "192.168.1.10")), c.text) << c.name;
  }
}

TEST(DeviceIdTcp, KeyIdComesFromAddressTextAndPort) {
  EXPECT_EQ(DeviceID_TCP::computeId(make_address("192.168.1.10"), 8010), 0xFB3C1256u);
  EXPECT_EQ(DeviceID_TCP::computeId(make_address("127.0.0.2"), 8010), 0x226782DFu);
  EXPECT_NE(DeviceID_TCP::computeId(make_address("127.0.0.2"), 8011), 0x226782DFu);
  DeviceID_TCP id(make_address("127.0.0.2"), 8010, {});
  EXPECT_EQ(id.getFamily(), 2);
  DeviceInfo info = id.getDeviceInfo();
  EXPECT_EQ(id.getInterfaceType(), 2);
  info.interfaceType = 1;
  id.setDeviceInfo(info);
  EXPECT_EQ(id.getInterfaceType(), 1);
  EXPECT_EQ(id.getUID().interfaceType, 2);
}

}  // namespace
}  // namespace test
}  // namespace norvex
