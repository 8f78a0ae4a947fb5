// libvqLV.so as a LabVIEW program uses it, against the real data server
// serving a simulated device on loopback. The process provides
// NumericArrayResize from the test stand-in library, loaded before
// libvqLV.so, as the LabVIEW process does.

#include "ApiTestConnection.hpp"
#include "DataServerProcess.hpp"
#include "LVHostStandIn.h"
#include "vqLV.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using namespace norvex::test;

namespace {

constexpr double kClock = 1.8e9;
constexpr double kDemodRate = 2000;

template <typename Block>
auto elements(Block** handle) {
  using Element = std::remove_reference_t<decltype((*handle)->elements[0])>;
  if (handle == nullptr || *handle == nullptr) return std::vector<Element>();
  return std::vector<Element>((*handle)->elements, (*handle)->elements + (*handle)->count);
}

// Gives the arrays back to the host.
template <typename... Handles>
void dispose(Handles... handles) {
  (lvStandInDisposeHandle(handles), ...);
}

// What a LabVIEW program holds: the connection and the event buffer of vqLvInit.
class LVSession {
public:
  LVSession() { EXPECT_EQ(vqLvInit(&conn_i, &event_i), 0); }
  ~LVSession() {
    vqAPIDestroy(conn_i);
    vqLvDestroy(&event_i);
  }
  LVSession(const LVSession&) = delete;
  LVSession& operator=(const LVSession&) = delete;

  VQConnectionProxy* conn() const { return conn_i; }
  VQEvent* event() const { return event_i; }

  // Polls until an event of the value type arrives, within a bound.
  bool pollFor(std::uint32_t wanted, std::uint32_t& count) {
    for (int i = 0; i < 50; ++i) {
      char path[256];
      std::uint32_t valueType = 0;
      std::uint32_t headerSize = 0;
      std::int32_t intValue = 0;
      double doubleValue = 0;
      std::uint64_t timeStamp = 0;
      if (vqAPILVPollData(conn_i, event_i, 100, path, &valueType, &count, &headerSize, &intValue, &doubleValue,
                          &timeStamp) != 0) {
        return false;
      }
      if (valueType == wanted) return true;
    }
    return false;
  }

private:
  VQConnectionProxy* conn_i = nullptr;
  VQEvent* event_i = nullptr;
};

class LibraryEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    device_s = std::make_unique<SimDeviceProcess>(VQ_SIMDEVICE_PATH,
                                                  std::vector<std::string>{"--demod-rate", "2000", "--clock", "1.8e9"});
    server_s = std::make_unique<DataServerProcess>(VQ_DATASERVER_PATH, std::vector<std::string>{},
                                                   std::chrono::seconds(30), device_s->address());
  }
  static void TearDownTestSuite() {
    server_s.reset();
    device_s.reset();
  }

  // Connects through the library and has the server connect the device.
  static void connect(LVSession& session) {
    ASSERT_EQ(vqAPIConnectEx(session.conn(), "127.0.0.1", server_s->port(), VQ_API_VERSION_5, nullptr),
              VQ_RESULT_SUCCESS);
    // A device at a static address is listed with serial 0. The server takes
    // the device's data on a fixed UDP port, which a test run of another
    // checkout on this machine may hold for a while: try again, within a bound.
    ::testing::AssertionResult connected = ::testing::AssertionFailure();
    for (int attempt = 0; attempt < 6 && !connected; ++attempt) {
      connected = connectVisibleDevice(session.conn(), "dev0");
    }
    ASSERT_TRUE(connected) << server_s->output();
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
};

std::unique_ptr<SimDeviceProcess> LibraryEndToEnd::device_s;
std::unique_ptr<DataServerProcess> LibraryEndToEnd::server_s;

TEST_F(LibraryEndToEnd, DemodulatorEventsConvertInTimeStampOrderWithoutAGap) {
  LVSession session;
  ASSERT_NO_FATAL_FAILURE(connect(session));
  ASSERT_EQ(vqAPISubscribe(session.conn(), "/dev0/demods/3/sample"), VQ_RESULT_SUCCESS);
  VQLVDemodClusterEx ex{};
  VQLVDemodCluster plain{};
  plain.demodIndex = -1;

  std::uint64_t lastTime = 0;
  std::uint32_t lastNumber = 0;
  std::size_t samples = 0;
  const double ticksPerSample = kClock / kDemodRate;
  for (int events = 0; events < 15; ++events) {
    std::uint32_t count = 0;
    ASSERT_TRUE(session.pollFor(VQ_VALUE_TYPE_DEMOD_SAMPLE, count)) << "no demodulator event";
    ASSERT_EQ(count, session.event()->count);
    ASSERT_EQ(vqDemodSampleToLVEx(session.event(), &ex), 0);
    ASSERT_EQ(vqDemodSampleToLV(session.event(), &plain), 0);
    EXPECT_EQ(plain.demodIndex, 3);
    const auto timeStamps = elements(ex.timeStamp);
    const auto bits = elements(ex.bits);
    ASSERT_EQ(timeStamps.size(), count);
    ASSERT_EQ(bits.size(), count);
    EXPECT_EQ(elements(plain.timeStamp), timeStamps);
    EXPECT_EQ(elements(plain.x), elements(ex.x));
    EXPECT_EQ(elements(plain.auxIn1), elements(ex.auxIn1));
    EXPECT_EQ(elements(ex.trigger).size(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (samples > 0) {
        ASSERT_GT(timeStamps[i], lastTime) << "sample " << samples;
        // The simulated device numbers its records in the digital-input word.
        ASSERT_EQ(bits[i], lastNumber + 1) << "a sample went missing at " << samples;
        EXPECT_NEAR(static_cast<double>(timeStamps[i] - lastTime), ticksPerSample, ticksPerSample * 0.01);
      }
      lastTime = timeStamps[i];
      lastNumber = bits[i];
      ++samples;
    }
  }
  EXPECT_GT(samples, 15u);
  EXPECT_EQ(vqAPIUnSubscribe(session.conn(), "/dev0/demods/3/sample"), VQ_RESULT_SUCCESS);
  dispose(ex.timeStamp, ex.x, ex.y, ex.phase, ex.frequency, ex.bits, ex.auxIn0, ex.auxIn1, ex.trigger);
  dispose(plain.timeStamp, plain.x, plain.y, plain.phase, plain.frequency, plain.bits, plain.auxIn0, plain.auxIn1);
}

TEST_F(LibraryEndToEnd, ADoubleNodeFetchedAsEventGivesTheValueSet) {
  LVSession session;
  ASSERT_NO_FATAL_FAILURE(connect(session));
  const char* path = "/dev0/oscs/0/freq";
  const double value = 12345.5;
  ASSERT_EQ(vqAPISetValueD(session.conn(), path, value), VQ_RESULT_SUCCESS);
  ASSERT_EQ(vqAPIGetValueAsPollData(session.conn(), path), VQ_RESULT_SUCCESS);

  char polledPath[256] = {};
  std::uint32_t valueType = 0;
  std::uint32_t count = 0;
  std::uint32_t headerSize = 0;
  std::int32_t intValue = 0;
  double doubleValue = 0;
  std::uint64_t timeStamp = 0;
  bool seen = false;
  for (int i = 0; i < 50 && !seen; ++i) {
    ASSERT_EQ(vqAPILVPollData(session.conn(), session.event(), 100, polledPath, &valueType, &count, &headerSize,
                              &intValue, &doubleValue, &timeStamp),
              0);
    seen = std::strcmp(polledPath, "/DEV0/OSCS/0/FREQ") == 0;
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(valueType, VQ_VALUE_TYPE_DOUBLE_DATA_TS);
  EXPECT_EQ(headerSize, 272u);
  // The device keeps frequencies in steps of clock / 2^48.
  const double step = kClock * std::ldexp(1.0, -48);
  EXPECT_NEAR(doubleValue, value, step);
  EXPECT_EQ(intValue, 12345);
  EXPECT_GT(timeStamp, 0u);

  VQLVDoubleTSCluster cluster{};
  ASSERT_EQ(vqDoubleDataTSToLV(session.event(), &cluster), 0);
  ASSERT_EQ(elements(cluster.value).size(), count);
  EXPECT_EQ(elements(cluster.value).back(), elements(cluster.value).front());
  EXPECT_NEAR(elements(cluster.value).front(), value, step);
  EXPECT_EQ(elements(cluster.timeStamp).front(), timeStamp);
  dispose(cluster.timeStamp, cluster.value);
}

}  // namespace
