// End to end: the simulated device streams demodulator samples through the
// real data server and the C API into a node; dropped records come back as
// the loss flag and placeholders on exactly the missing timestamps.

#include "DAQNode.hpp"
#include "DataServerProcess.hpp"
#include "SkipCheck.hpp"
#include "vqAPI.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace norvex;
using namespace norvex::test;

namespace {

// Must stay in lower case, because polled paths are lowered before they are compared with it.
constexpr const char* kSamplePath = "/dev0/demods/0/sample";
// The port is only probed here, to know whether the data server can have it.
constexpr std::uint16_t kDeviceUdpPort = 8011;

// Tests the port by binding it for a moment. The answer holds only for that moment, since the
// socket is closed again before the caller acts on it, so callers must be ready to try again.
bool udpPortFree(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  // Without a socket nothing can be said about the port, and it counts as held.
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Binding on all local addresses also collides with a holder that bound just one of them.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// Owns the API connection for the length of a test. A failed ASSERT returns from the test early,
// and the destructor still disconnects first and then destroys.
struct Connection {
  VQConnectionProxy* conn = nullptr;
  Connection() { vqAPIInit(&conn); }
  ~Connection() {
    vqAPIDisconnect(conn);
    vqAPIDestroy(conn);
  }
  // Lets the object be passed straight to the C API calls, which take the plain pointer.
  operator VQConnectionProxy*() const { return conn; }
};

// Reads a node as text. An error gives the same empty string as an empty value, so a caller can
// poll a path that does not exist yet without handling errors.
std::string text(VQConnectionProxy* conn, const std::string& path) {
  std::vector<unsigned char> buffer(65536);
  std::uint32_t length = 0;
  if (vqAPIGetValueB(conn, path.c_str(), buffer.data(), &length, std::uint32_t(buffer.size())) != VQ_RESULT_SUCCESS) {
    return std::string();
  }
  // The length reported by the call decides the end, so no terminating zero is needed in the
  // buffer.
  return std::string(buffer.begin(), buffer.begin() + length);
}

std::string lower(std::string s) {
  // The parameter is unsigned because std::tolower is undefined for negative values other than
  // EOF, which a plain char above 127 may be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Polls for `duration`, appending every event of the sample path.
void pollInto(VQConnectionProxy* conn, VQEvent* event, vqNode& node, std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    // A failed ASSERT only leaves this function, not the test, so callers have to wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(VQ_RESULT_SUCCESS, vqAPIPollDataEx(conn, event, 100));
    // A poll that brings nothing is no failure; the loop goes on until the time is over.
    if (event->valueType == VQ_VALUE_TYPE_NONE || event->count == 0) continue;
    if (lower(event->path) != kSamplePath) continue;
    node.appendData(*event);
  }
}

}  // namespace

TEST(DeviceStream, SamplesArriveInOrderAndDroppedRecordsBecomePlaceholders) {
  // The device is started first because the server is given its address. 2000 samples per second
  // on a 1.8e9 Hz clock put 1.8e9 / 2000 = 900000 ticks between samples, which the checks on the
  // grid use.
  SimDeviceProcess device(VQ_SIMDEVICE_PATH, {"--demod-rate", "2000", "--clock", "1.8e9"});
  DataServerProcess server(VQ_DATASERVER_PATH, {}, std::chrono::seconds(30), device.address());
  Connection conn;
  ASSERT_EQ(VQ_RESULT_SUCCESS, vqAPIConnectEx(conn, "127.0.0.1", server.port(), VQ_API_VERSION_5, nullptr));
  // The server needs time to find the device. Running out of the 15 seconds is not reported here,
  // but by the check on the interfaces below, which prints the server's output.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (text(conn, "/vq/devices/visible").find("DEV0") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string interfaces = text(conn, "/vq/devices/dev0/interfaces");
  ASSERT_FALSE(interfaces.empty()) << server.output();
  // The data server takes the device's stream on one fixed UDP port per
  // machine, which a test run in another build tree may hold for a while.
  VQResult_enum connected = VQ_RESULT_ERROR;
  // Tells two outcomes apart: if the port was held all the time the test is skipped, but once it
  // was free a device that does not connect is a failure.
  bool portWasFree = false;
  const auto connectDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (connected != VQ_RESULT_SUCCESS && std::chrono::steady_clock::now() < connectDeadline) {
    if (!udpPortFree(kDeviceUdpPort)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    portWasFree = true;
    // The interfaces are a list separated by commas, and the first is used. With a single entry
    // find returns npos, and substr then gives the whole text.
    connected = vqAPIConnectDevice(conn, "dev0", interfaces.substr(0, interfaces.find(',')).c_str(), nullptr);
  }
  if (!portWasFree) VQ_SKIP_CHECK("UDP port " << kDeviceUdpPort << " stayed held by another process");
  ASSERT_EQ(VQ_RESULT_SUCCESS, connected) << server.output();

  double clockBase = 0;
  ASSERT_EQ(VQ_RESULT_SUCCESS, vqAPIGetValueD(conn, "/dev0/clockbase", &clockBase));
  ASSERT_EQ(1.8e9, clockBase);
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->resize(1);
  // The time base is the length of one tick in seconds, the inverse of the clock rate.
  node->updateTimeBase(1 / clockBase);
  // Has to be set before the first data arrives, as the placeholders are put in while events are
  // appended.
  node->fillHoles(true);
  std::unique_ptr<VQEvent, void (*)(VQEvent*)> event(vqAPIAllocateEventEx(), &vqAPIDeallocateEventEx);
  ASSERT_EQ(VQ_RESULT_SUCCESS, vqAPISubscribe(conn, kSamplePath));

  ASSERT_NO_FATAL_FAILURE(pollInto(conn, event.get(), *node, std::chrono::milliseconds(500)));
  // A reference to the live chunk, not a copy: the second round of polling appends to it, and the
  // later checks read the new samples through it.
  const auto& chunk = *node->chunks().back();
  // Half a second at 2000 per second is about 1000 samples; asking for 200 leaves room for a slow
  // start of the stream.
  ASSERT_GT(chunk.samples.size(), 200u);
  const tickType interval = tickType(std::llround(clockBase / 2000));
  EXPECT_EQ(interval, chunk.interval_i);
  // No loss may be flagged yet, or the flag checked after the drop would prove nothing.
  EXPECT_FALSE(chunk.dataloss || chunk.blockloss || chunk.invalidtimestamp);
  for (std::size_t i = 1; i < chunk.samples.size(); ++i) {
    ASSERT_EQ(chunk.samples[i - 1].timestamp + interval, chunk.samples[i].timestamp) << i;
  }
  EXPECT_EQ(1 / 1.8e9, node->getTimeBase());

  // Kept as a number because the chunk grows; the holes are searched only among samples that came
  // after the drop was ordered.
  const std::size_t before = chunk.samples.size();
  ASSERT_EQ("OK", device.command("drop 7"));
  ASSERT_NO_FATAL_FAILURE(pollInto(conn, event.get(), *node, std::chrono::milliseconds(500)));
  EXPECT_EQ(VQ_RESULT_SUCCESS, vqAPIUnSubscribe(conn, kSamplePath));
  EXPECT_TRUE(chunk.dataloss);
  std::vector<std::size_t> holes;
  for (std::size_t i = before; i < chunk.samples.size(); ++i) {
    // A placeholder has a timestamp but no measured value, so its x is NaN.
    if (std::isnan(chunk.samples[i].x)) holes.push_back(i);
  }
  ASSERT_EQ(7u, holes.size());
  // The seven placeholders must form one run, which also lets the last check take the samples
  // right before and after them as real ones.
  for (std::size_t k = 0; k < holes.size(); ++k) EXPECT_EQ(holes[0] + k, holes[k]);
  // Every timestamp is on the grid: the placeholders sit where records went missing.
  for (std::size_t i = 1; i < chunk.samples.size(); ++i) {
    ASSERT_EQ(chunk.samples[i - 1].timestamp + interval, chunk.samples[i].timestamp) << i;
  }
  // The device numbers its records: the real sample after the hole is 8 further on.
  EXPECT_EQ(chunk.samples[holes.front() - 1].bits + 8, chunk.samples[holes.back() + 1].bits);
}
