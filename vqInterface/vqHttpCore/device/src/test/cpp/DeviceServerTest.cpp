// Device detection against real servers, one per family: the data server
// with the simulated network device (second family), the test build of the
// data server with a simulated PCIe device (third family), and the test
// build of the older server with a simulated USB device (first family).
// Everything stays on 127.0.0.1.

#include "ConnectionDevice.hpp"
#include "DAQConnection.hpp"
#include "DataServerProcess.hpp"
#include "Device.hpp"
#include "PageFixture.hpp"
#include "ServerProcesses.hpp"
#include "UnitCalculator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {
namespace {

TEST(DeviceDetection, SecondFamilyOnTheDataServer) {
  std::unique_ptr<SimDeviceProcess> simDevice;
  std::unique_ptr<DataServerProcess> server;
  const std::string failure = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, simDevice, server);
  ASSERT_EQ(failure, "") << (server ? server->output() : std::string());
  DAQConnection conn("127.0.0.1", server->port(), VQ_API_VERSION_5);
  conn.connect();
  Device device;
  device.detectFeatures(conn, "dev0");
  EXPECT_EQ(device.deviceFamily(), "QMB") << device.deviceType();
  EXPECT_EQ(device.familyCode(), kFamilyQMB);
  EXPECT_DOUBLE_EQ(device.timeBase(), 1 / 1.8e9);
  EXPECT_FALSE(device.activeInterface().empty());
  EXPECT_TRUE(device.hasHardwareFeature("IP"));
  EXPECT_GT(device.featureCount(FEATURE_DEMODS), 0u);
  EXPECT_GT(device.featureCount(FEATURE_OSCS), 0u);
  EXPECT_EQ(device.serverPort(), server->port());

  // A tagged request for a value comes back with the polled data.
  EXPECT_TRUE(conn.asyncGetAsEvent("/dev0/oscs/0/freq"));
  DAQNodeTree tree;
  EXPECT_TRUE(eventually(
      [&] {
        conn.poll(0.1, 20, tree, 0, 1);
        return tree.count("/dev0/oscs/0/freq") == 1 && conn.asyncRequests().size() == 0;
      },
      std::chrono::seconds(10)));
}

// Whether a logged listing is of the device's whole tree (recursive and
// absolute, flags 3) rather than of its top branches.
bool listsTheWholeTree(const std::string& entry) {
  std::istringstream words(entry);
  std::string command, path;
  double flags = 0;
  return static_cast<bool>(words >> command >> path >> flags) && flags == 3;
}

// A device's whole tree is listed once per data server: a second session on
// the same device lists only its top branches, finds them as they were,
// takes the tables and gets the same ones; once the data server is
// forgotten (it went away) the next detection lists again.
TEST(DeviceDetection, TheListingIsReadOncePerDeviceOfADataServer) {
  std::unique_ptr<SimDeviceProcess> simDevice;
  std::unique_ptr<DataServerProcess> server;
  const std::string failure = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, simDevice, server);
  ASSERT_EQ(failure, "") << (server ? server->output() : std::string());
  const std::string logFile = ::testing::TempDir() + "device_listing_" + std::to_string(server->port()) + ".txt";
  // What detecting dev0 on a new connection lists, and the device it makes.
  const auto detect = [&](Device& device) {
    DAQConnection conn("127.0.0.1", server->port(), VQ_API_VERSION_5);
    conn.connect();
    conn.logOn(logcode::listNodes, logFile, 0);
    device.detectFeatures(conn, "dev0");
    std::string listed;
    conn.getLastLogEntry(listed);
    conn.logOff();
    return listed;
  };
  Device first;
  EXPECT_TRUE(listsTheWholeTree(detect(first))) << "the first detection lists the device";
  Device second;
  EXPECT_FALSE(listsTheWholeTree(detect(second))) << "the second takes what the first listed";
  EXPECT_EQ(second.deviceType(), first.deviceType());
  EXPECT_EQ(second.activeInterface(), first.activeInterface());
  EXPECT_DOUBLE_EQ(second.timeBase(), first.timeBase());
  for (const Feature_enum feature : {FEATURE_DEMODS, FEATURE_OSCS, FEATURE_SIGINS, FEATURE_SIGOUTS, FEATURE_EXTREFS,
                                     FEATURE_MODS, FEATURE_PIDS, FEATURE_AUXINS}) {
    EXPECT_EQ(second.featureCount(feature), first.featureCount(feature)) << feature;
  }
  EXPECT_GT(second.featureCount(FEATURE_DEMODS), 0u);

  Device::forgetDescriptions("127.0.0.1", server->port());
  Device third;
  EXPECT_TRUE(listsTheWholeTree(detect(third))) << "a forgotten data server is listed again";
  EXPECT_EQ(third.featureCount(FEATURE_DEMODS), first.featureCount(FEATURE_DEMODS));
  std::remove(logFile.c_str());
}

// The session's device binds its unit calculator at detection; a setting
// that decides a unit, changed by another client, reaches the calculator's
// selector and pulses "/local/unitchange".
TEST(DeviceDetection, UnitCalculatorFollowsTheDevice) {
  std::unique_ptr<SimDeviceProcess> simDevice;
  std::unique_ptr<DataServerProcess> server;
  const std::string failure = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, simDevice, server);
  ASSERT_EQ(failure, "") << (server ? server->output() : std::string());
  PageSession s(server->port());
  s.connection.connect();
  s.device = Device(s.context);
  s.device.detectFeatures(s.connection, "dev0");
  const UnitCalculator& calculator = *s.device.unitCalculator();
  ASSERT_TRUE(calculator.initialized());
  ASSERT_EQ(calculator.demodInputSelects().size(), s.device.featureCount(FEATURE_DEMODS));
  EXPECT_GE(calculator.inputScalingUnits().size(),
            s.device.featureCount(FEATURE_SIGINS) + s.device.featureCount(FEATURE_AUXINS) + 1);
  const std::shared_ptr<LocalParameterInt> selector = calculator.demodInputSelects().front();
  ASSERT_EQ(selector->paths(), std::vector<std::string>{"/dev0/demods/0/adcselect"});

  std::vector<std::int64_t> pulses;
  const auto listener = std::make_shared<Recorder>(&s.context, "int");
  listener->onChange = [&](const std::string& path) { pulses.push_back(s.paths.getInt(path)); };
  listener->addPath(kUnitChangePath);
  listener->activateSubscriptions();

  DAQConnection other("127.0.0.1", server->port(), VQ_API_VERSION_5);
  other.connect();
  const std::int64_t before = other.getInt("/dev0/demods/0/adcselect");
  const std::int64_t after = before == 0 ? 1 : 0;
  // The device's own value arrives first; only then is a change a change.
  const auto pollOnce = [&] {
    s.connection.poll(0.05, 20, s.pollTree, 0, 1);
    s.update();
  };
  ASSERT_TRUE(eventually(
      [&] {
        pollOnce();
        return selector->get() == before && s.connection.asyncRequests().size() == 0;
      },
      std::chrono::seconds(20)));
  // Let a pulse of the first value run out.
  pollOnce();
  pollOnce();
  pulses.clear();
  other.setInt("/dev0/demods/0/adcselect", after);
  other.sync();
  EXPECT_TRUE(eventually(
      [&] {
        pollOnce();
        return selector->get() == after && !pulses.empty() && pulses.back() == 0;
      },
      std::chrono::seconds(20)))
      << "selector " << selector->get() << ", pulses " << pulses.size();
  EXPECT_EQ(pulses.front(), 1);

  // The unit of the demodulator's samples follows: the text typed for the
  // input it now reads.
  s.paths.set(calculator.inputScalingUnits().at(static_cast<std::size_t>(after))->paths().front(), std::string("mV"));
  s.update();
  EXPECT_EQ(calculator.calculateUnit("/dev0/demods/0/sample.X", s.connection).first, "mV");
  EXPECT_EQ(calculator.calculateUnit("/dev0/demods/0/sample.Theta", s.connection).first, "deg");
}

TEST(DeviceDetection, ThirdFamilyOverSimulatedPCIe) {
  const ScopedVariable pcie("VQ_TEST_SIM_PCIE", "dev3012");
  DataServerProcess server(VQ_DATASERVER_FAKEDEVICES_PATH, {"--interface-pcie", "1"});
  DAQConnection conn("127.0.0.1", server.port(), VQ_API_VERSION_5);
  conn.connect();
  ASSERT_NO_THROW(connectListedDevice(conn, "dev3012")) << server.output();
  Device device;
  ASSERT_TRUE(eventually(
      [&] {
        device = Device();
        device.detectFeatures(conn, "dev3012");
        return true;
      },
      std::chrono::seconds(20)))
      << server.output();
  EXPECT_EQ(device.deviceFamily(), "WXLI") << device.deviceType();
  EXPECT_EQ(device.familyCode(), kFamilyWX);
  EXPECT_TRUE(device.hasHardwareFeature("DIFFOUT"));
  EXPECT_GT(device.featureCount(FEATURE_DEMODS), 0u);
  EXPECT_EQ(device.extRefGetFeature("extrefdemod", 1), 3u);
}

TEST(DeviceDetection, FirstFamilyOnTheOlderServer) {
  KT7Server server("4361");
  ASSERT_TRUE(server.started());
  DAQConnection conn("127.0.0.1", server.port(), VQ_API_VERSION_1);
  ASSERT_TRUE(eventually(
      [&] {
        conn.connect();
        return conn.getDouble("/dev4361/clockbase") > 0 && !byteText(conn, "/dev4361/features/devtype").empty();
      },
      std::chrono::seconds(60)));
  Device device;
  device.detectFeatures(conn, "dev4361");
  EXPECT_EQ(device.familyCode(), kFamilyKT7) << device.deviceType();
  EXPECT_EQ(device.deviceFamily(), "");
  EXPECT_EQ(device.activeInterface(), "usb");
  EXPECT_GT(device.featureCount(FEATURE_DEMODS), 0u);
  EXPECT_FALSE(device.hasHardwareFeature("IP"));

  // The older server takes no tagged requests: nothing is kept, no error.
  EXPECT_FALSE(conn.asyncGetAsEvent("/dev4361/oscs/0/freq"));
  EXPECT_FALSE(conn.asyncSubscribe("/dev4361/demods/0/sample"));
  EXPECT_EQ(conn.asyncRequests().size(), 0u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
