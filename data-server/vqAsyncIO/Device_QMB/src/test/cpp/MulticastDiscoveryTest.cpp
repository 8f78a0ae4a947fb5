// Multicast discovery, run only inside a private network namespace that this
// test creates (unshare -n): there the loopback interface is the only one,
// so the query to 239.253.1.1 cannot leave the machine. Without the rights
// for a namespace the test is skipped, never run on the host's interfaces.

#include "DeviceList_TCP.hpp"
#include "LogRecorder.hpp"
#include "NetDeviceFixture.hpp"
#include "SkipCheck.hpp"

#include <net/if.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace norvex {
namespace test {
namespace {

constexpr const char* kChildVariable = "VQ_QMB_NETNS_CHILD";

// True when lo is the only interface this process can see.
bool onlyLoopback() {
  struct if_nameindex* names = if_nameindex();
  if (!names) return false;
  bool only = true;
  for (auto* n = names; n->if_index != 0; ++n) only = only && std::string(n->if_name) == "lo";
  if_freenameindex(names);
  return only;
}

void discoverInsideTheNamespace() {
  ASSERT_TRUE(onlyLoopback()) << "not inside a private network namespace: refusing to send multicast";
  ASSERT_EQ(std::system("ip link set lo up && ip link set lo multicast on && ip route add 239.0.0.0/8 dev lo"), 0);

  SimQMBConfig config;
  config.serial = 3141;
  SimQMBNetDevice::Endpoints endpoints;
  endpoints.address = "127.0.0.1";
  endpoints.tcpPort = 0;
  endpoints.discoveryPort = 8012;
  endpoints.multicastGroup = "239.253.1.1";
  SimQMBNetDevice device(config, endpoints);

  LogRecorder logs;
  DeviceList_TCP::Options options;
  options.silence = std::chrono::milliseconds(500);
  DeviceList_TCP list({}, 8010, options);
  list.discover();
  list.update();
  ASSERT_EQ(list.getDeviceUIDs().size(), 1u);
  const auto id = list.getDeviceId(list.getDeviceUIDs()[0]);
  EXPECT_EQ(id->getDeviceInfo().serial, 3141u);
  EXPECT_EQ(id->getDeviceInfo().device, "127.0.0.1");
  EXPECT_EQ(device.discoveryQueries(), 1u);
}

TEST(MulticastDiscovery, FindsADeviceInsideAPrivateNetworkNamespace) {
  if (std::getenv(kChildVariable)) {
    discoverInsideTheNamespace();
    return;
  }
  if (std::system("unshare -n true > /dev/null 2>&1") != 0) {
    VQ_SKIP_CHECK("no private network namespace available (unshare -n needs root); multicast discovery not tested");
  }
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string command = std::string("unshare -n -- env ") + kChildVariable + "=1 '" + self +
                              "' --gtest_filter=MulticastDiscovery.FindsADeviceInsideAPrivateNetworkNamespace";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace test
}  // namespace norvex
