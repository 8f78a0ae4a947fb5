// The session's check of its device on the real data server with the
// simulated device: a data server that does not answer is no lost device; a
// device that vanishes is waited for, then the session ends saying so.

#include "DeviceLossCheck.hpp"

#include "DeviceServerSuite.hpp"
#include "HTTPSession.hpp"
#include "PageFixture.hpp"
#include "WebServerProperties.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

namespace norvex {
namespace test {
namespace {

using impl::DeviceLossCheck;

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A page session on the suite's data server with dev0 as its device.
struct CheckedSession {
  explicit CheckedSession(std::uint16_t port)
      : s(port), props("127.0.0.1", 0, false, "127.0.0.1", port, s.folder, s.folder, s.folder, 0, 5, "") {
    s.context.props_i = &props;
    s.connection.connect();
    s.device = Device(s.context);
    s.device.detectFeatures(s.connection, "dev0");
  }
  PageSession s;
  WebServerProperties props;
};

class DeviceCheck : public DeviceServerSuite<DeviceCheck> {
protected:
  static void SetUpTestSuite() { startSuite(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH); }
};

// While the data server is stopped and answers nothing: no failure reaches
// the page as if the user had changed something; the check is tried again
// at its next turn.
TEST_F(DeviceCheck, ADataServerThatDoesNotAnswerIsNoLostDevice) {
  CheckedSession d(server_s->port());
  ASSERT_EQ(d.s.device.deviceSerial(), "dev0");
  int told = 0;
  DeviceLossCheck check(d.s.context, [&told] { ++told; });
  d.s.context.deviceCheckCountdown_i = 1;
  ASSERT_EQ(::kill(server_s->pid(), SIGSTOP), 0);
  struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } resume{server_s->pid()};
  EXPECT_NO_THROW(check.tick());
  EXPECT_EQ(d.s.context.deviceAwaySince_i, 0) << "a silent data server is no lost device";
  EXPECT_EQ(told, 0);
}

// The device's status time keeps the check away (countdown 5: the ticks at
// 3 and 1 do not ask). Once the device is gone from the data server, a
// session that waits for its device is told at the next tick and goes on
// for the web server's device wait, then ends saying so; a check with
// nobody to wait ends at once.
TEST_F(DeviceCheck, ASessionWhoseDeviceVanishesWaitsThenEnds) {
  CheckedSession d(server_s->port());
  ASSERT_EQ(d.s.device.deviceSerial(), "dev0");
  d.props.deviceWaitSeconds = 1.5;
  int told = 0;
  DeviceLossCheck check(d.s.context, [&told] { ++told; });
  d.s.context.deviceCheckCountdown_i = 5;
  for (const std::int32_t left : {3, 1, -1}) {
    EXPECT_NO_THROW(check.tick()) << left;
    EXPECT_EQ(d.s.context.deviceCheckCountdown_i, left);
  }
  EXPECT_EQ(told, 0);
  EXPECT_EQ(d.s.context.deviceAwaySince_i, 0);

  device_s.reset();
  std::string ended;
  const auto tick = [&](DeviceLossCheck& checked) {
    try {
      checked.tick();
    } catch (const VQHTTPSessionDeviceLostException& e) {
      ended = e.what();
    }
  };
  ASSERT_TRUE(waitFor(
      [&] {
        tick(check);
        return told > 0 || !ended.empty();
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(ended, "") << "ended without waiting for the device";
  const auto since = std::chrono::steady_clock::now();
  EXPECT_NE(d.s.context.deviceAwaySince_i, 0);
  ASSERT_TRUE(waitFor(
      [&] {
        tick(check);
        return !ended.empty();
      },
      std::chrono::seconds(60)));
  EXPECT_GE(std::chrono::steady_clock::now() - since, std::chrono::milliseconds(1400));
  EXPECT_EQ(told, 1) << "told once for one absence";
  EXPECT_EQ(ended, "Lost device connection on the data server. The device dev0 did not come back within 1.5 s.");

  // Nobody to wait: the old end at once.
  DeviceLossCheck alone(d.s.context, nullptr);
  ended.clear();
  tick(alone);
  EXPECT_EQ(ended, "Lost device connection on the data server.");
}

}  // namespace
}  // namespace test
}  // namespace norvex
