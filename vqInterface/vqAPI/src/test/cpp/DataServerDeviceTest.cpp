// The session backend against the real data server program serving a
// simulated network device on a loopback address: device connect, samples
// and the demodulator stream at API levels 1, 4 and 5.

#include "ApiTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace norvex::test;

namespace {

constexpr const char* kSerial = "dev0";  // a device at a static address is listed with serial 0
constexpr const char* kSamplePath = "/dev0/demods/0/sample";

class DataServerDeviceTest : public ::testing::Test {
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

  // Connects the simulated device through the C API, once it is visible.
  static void connectDevice(VQConnectionProxy* conn) {
    ASSERT_TRUE(connectVisibleDevice(conn, kSerial)) << server_s->output();
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
};

std::unique_ptr<SimDeviceProcess> DataServerDeviceTest::device_s;
std::unique_ptr<DataServerProcess> DataServerDeviceTest::server_s;

TEST_F(DataServerDeviceTest, DemodulatorSamplesStreamInTimeStampOrderAtEachLevel) {
  {
    ApiConnection conn;
    ASSERT_EQ(conn.connect(server_s->port()), VQ_RESULT_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(connectDevice(conn));
    VQDemodSample sample{};
    EXPECT_EQ(vqAPIGetDemodSample(conn, kSamplePath, &sample), VQ_RESULT_SUCCESS);
    EXPECT_EQ(vqAPISync(conn), VQ_RESULT_SUCCESS) << "the device answers the sync";
  }
  for (VQAPIVersion_enum level : {VQ_API_VERSION_1, VQ_API_VERSION_4, VQ_API_VERSION_5}) {
    SCOPED_TRACE(level);
    ApiConnection conn;
    ApiEvent event = allocateEvent();
    ASSERT_EQ(conn.connect(server_s->port(), level), VQ_RESULT_SUCCESS);
    ASSERT_EQ(vqAPISubscribe(conn, kSamplePath), VQ_RESULT_SUCCESS);

    std::vector<VQDemodSample> samples;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < until) {
      ASSERT_EQ(vqAPIPollDataEx(conn, event.get(), 100), VQ_RESULT_SUCCESS);
      if (event->valueType == VQ_VALUE_TYPE_NONE) continue;
      ASSERT_EQ(event->valueType, VQ_VALUE_TYPE_DEMOD_SAMPLE) << event->path;
      EXPECT_STREQ(event->path, "/DEV0/DEMODS/0/SAMPLE");
      samples.insert(samples.end(), event->value.demodSample, event->value.demodSample + event->count);
    }
    EXPECT_EQ(vqAPIUnSubscribe(conn, kSamplePath), VQ_RESULT_SUCCESS);

    ASSERT_GT(samples.size(), 100u);
    for (std::size_t i = 1; i < samples.size(); ++i) {
      ASSERT_GT(samples[i].timeStamp, samples[i - 1].timeStamp) << "sample " << i;
      // The simulated device numbers its records in the digital-input word.
      ASSERT_EQ(samples[i].bits, samples[i - 1].bits + 1) << "a sample was lost or reordered at " << i;
    }
  }
}

TEST_F(DataServerDeviceTest, SyncDropsTheSamplesReceivedBeforeIt) {
  ApiConnection conn;
  ApiEvent event = allocateEvent();
  ASSERT_EQ(conn.connect(server_s->port()), VQ_RESULT_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(connectDevice(conn));
  ASSERT_EQ(vqAPISubscribe(conn, kSamplePath), VQ_RESULT_SUCCESS);
  auto pollSamples = [&] {
    for (int i = 0; i < 50; ++i) {
      if (vqAPIPollDataEx(conn, event.get(), 100) != VQ_RESULT_SUCCESS) return false;
      if (event->valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE) return true;
    }
    return false;
  };
  ASSERT_TRUE(pollSamples());
  const std::uint64_t before = event->value.demodSample[event->count - 1].timeStamp;
  // 300 ms of samples pile up unpolled, then the sync drops them.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(vqAPISync(conn), VQ_RESULT_SUCCESS);
  ASSERT_TRUE(pollSamples());
  const std::uint64_t after = event->value.demodSample[0].timeStamp;
  EXPECT_GT(after, before + static_cast<std::uint64_t>(0.2 * 1.8e9)) << "samples from before the sync came through";
}

}  // namespace
