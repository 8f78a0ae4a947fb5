// The session backend against the real data server program serving a
// simulated network device on a loopback address: device connect, samples,
// set and read back, the demodulator stream at API levels 1, 4 and 5, and a
// waveform analyser wave.

#include "ApiTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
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
    device_s = std::make_unique<SimDeviceProcess>(
        VQ_SIMDEVICE_PATH,
        std::vector<std::string>{"--demod-rate", "2000", "--clock", "1.8e9", "--pwa-interval-ms", "200"});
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
    // Polls until more than 100 samples came (at most 20 s).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (samples.size() <= 100 && std::chrono::steady_clock::now() < until) {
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

TEST_F(DataServerDeviceTest, AValueSetIsReadBackAtEachLevel) {
  struct Case {
    const char* path;
    bool integer;
  };
  const Case cases[] = {
      {"/dev0/demods/1/harmonic", true},        // 32-bit register
      {"/dev0/inputpwas/0/samplecount", true},  // 64-bit register
      {"/dev0/demods/1/timeconstant", false},   // single-precision register
      {"/dev0/oscs/1/freq", false},             // frequency word
  };
  {
    ApiConnection conn;
    ASSERT_EQ(conn.connect(server_s->port()), VQ_RESULT_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(connectDevice(conn));
  }
  int round = 0;
  for (VQAPIVersion_enum level : {VQ_API_VERSION_1, VQ_API_VERSION_4, VQ_API_VERSION_5}) {
    ApiConnection conn;
    ASSERT_EQ(conn.connect(server_s->port(), level), VQ_RESULT_SUCCESS);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " at level " + std::to_string(level));
      ++round;
      if (c.integer) {
        // The first get leaves the device's answer in the server's tree.
        std::int64_t before = 0;
        ASSERT_EQ(vqAPIGetValueI(conn, c.path, &before), VQ_RESULT_SUCCESS);
        const std::int64_t value = before + 17 * round;
        ASSERT_EQ(vqAPISetValueI(conn, c.path, value), VQ_RESULT_SUCCESS);
        std::int64_t after = 0;
        ASSERT_EQ(vqAPIGetValueI(conn, c.path, &after), VQ_RESULT_SUCCESS);
        EXPECT_EQ(after, value);
      } else {
        double before = 0;
        ASSERT_EQ(vqAPIGetValueD(conn, c.path, &before), VQ_RESULT_SUCCESS);
        const double value = std::floor(before) + 0.5 * round + 1000.0;
        ASSERT_EQ(vqAPISetValueD(conn, c.path, value), VQ_RESULT_SUCCESS);
        double after = 0;
        ASSERT_EQ(vqAPIGetValueD(conn, c.path, &after), VQ_RESULT_SUCCESS);
        EXPECT_NEAR(after, value, 1e-6 * value);
      }
    }
  }
}

TEST_F(DataServerDeviceTest, WaveformAnalyserWaveArrivesWithItsFieldsInPlace) {
  constexpr const char* kWavePath = "/dev0/inputpwas/0/wave";
  ApiConnection conn;
  ApiEvent event = allocateEvent();
  ASSERT_EQ(conn.connect(server_s->port()), VQ_RESULT_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(connectDevice(conn));
  ASSERT_EQ(vqAPISubscribe(conn, kWavePath), VQ_RESULT_SUCCESS);
  bool got = false;
  for (int i = 0; i < 50 && !got; ++i) {
    ASSERT_EQ(vqAPIPollDataEx(conn, event.get(), 100), VQ_RESULT_SUCCESS);
    got = event->valueType == VQ_VALUE_TYPE_PWA_WAVE;
  }
  EXPECT_EQ(vqAPIUnSubscribe(conn, kWavePath), VQ_RESULT_SUCCESS);
  ASSERT_TRUE(got) << "no wave arrived:\n" << server_s->output();
  EXPECT_STREQ(event->path, "/DEV0/INPUTPWAS/0/WAVE");
  ASSERT_EQ(event->count, 1u);

  // What the simulated device sends: see its pwaInterval setting.
  const VQPwaWaveRecord& wave = *event->value.pwaWave;
  EXPECT_EQ(wave.type, 1);
  EXPECT_EQ(wave.mode, 0);
  EXPECT_EQ(wave.inputSelect, 2u);
  EXPECT_EQ(wave.oscSelect, 1u);
  EXPECT_EQ(wave.harmonic, 3u);
  EXPECT_EQ(wave.sampleCount, 4000u);
  EXPECT_EQ(wave.overflow, 0);
  ASSERT_EQ(wave.binCount, 4u);
  for (std::uint32_t i = 0; i < wave.binCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(wave.bins[i].countBin, 10 + i);
    EXPECT_DOUBLE_EQ(wave.bins[i].x, 100.0 * (i + 1) / (10 + i));
    EXPECT_EQ(wave.bins[i].y, 0.0);
  }
}

// A synchronous set hands back the value the device then holds: an
// oscillator frequency rounded to the device's step of clock / 2^48 Hz, as a
// get reads it.
TEST_F(DataServerDeviceTest, SynchronousSetsReturnTheValueTheDeviceHolds) {
  ApiConnection conn;
  ASSERT_EQ(conn.connect(server_s->port()), VQ_RESULT_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(connectDevice(conn));
  const double step = 1.8e9 / std::ldexp(1.0, 48);
  for (const double wanted : {642050.0, 100000.0, 1234.5678}) {
    SCOPED_TRACE(wanted);
    double value = wanted;
    ASSERT_EQ(vqAPISyncSetValueD(conn, "/dev0/oscs/0/freq", &value), VQ_RESULT_SUCCESS);
    double held = 0;
    ASSERT_EQ(vqAPIGetValueD(conn, "/dev0/oscs/0/freq", &held), VQ_RESULT_SUCCESS);
    EXPECT_EQ(value, held);
    EXPECT_NEAR(value, std::round(wanted / step) * step, step * 1e-3);
    EXPECT_NE(value, wanted) << "the device's rounding shows";
  }
}

// The server's threads wait for work between requests (a session's wait runs
// a second): a session that has been quiet for seconds must still be served
// at once, not after a wait runs out. Back to back, each request but the first
// meets a wait that has just begun; twelve of them take milliseconds when the
// request ends the wait and at least eleven seconds when it does not. The
// bound lies far from both.
TEST_F(DataServerDeviceTest, SessionIdleForSecondsIsAnsweredAtOnce) {
  ApiConnection conn;
  ASSERT_EQ(conn.connect(server_s->port()), VQ_RESULT_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(connectDevice(conn));
  double frequency = 0;
  ASSERT_EQ(vqAPIGetValueD(conn, "/dev0/oscs/0/freq", &frequency), VQ_RESULT_SUCCESS);
  std::this_thread::sleep_for(std::chrono::seconds(2));

  const auto bound = std::chrono::seconds(5);
  const struct {
    const char* name;
    std::function<VQResult_enum()> call;
  } requests[] = {
      {"get of a server node", [&] { return vqAPIGetValueD(conn, "/vq/clockbase", &frequency); }},
      {"get of a device node", [&] { return vqAPIGetValueD(conn, "/dev0/oscs/0/freq", &frequency); }},
      {"synchronous set of a device node",
       [&] {
         double value = 1000.0;
         return vqAPISyncSetValueD(conn, "/dev0/oscs/0/freq", &value);
       }},
      {"sync", [&] { return vqAPISync(conn); }},
  };
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 3; ++round) {
    for (const auto& request : requests) {
      SCOPED_TRACE(request.name);
      EXPECT_EQ(request.call(), VQ_RESULT_SUCCESS);
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
}

// Requests that arrive while the device streams fast are answered in the
// order they were made, each tagged answer after the value it asked for.
TEST(DataServerFullRate, RequestsWhileStreamingAreAnsweredInOrder) {
  SimDeviceProcess device(VQ_SIMDEVICE_PATH, {"--demod-rate", "100000", "--clock", "1.8e9"});
  DataServerProcess server(VQ_DATASERVER_PATH, {}, std::chrono::seconds(30), device.address());
  ApiConnection conn;
  ApiEvent event = allocateEvent();
  ASSERT_EQ(conn.connect(server.port()), VQ_RESULT_SUCCESS);
  ASSERT_TRUE(connectVisibleDevice(conn, kSerial)) << server.output();
  ASSERT_EQ(vqAPISubscribe(conn, kSamplePath), VQ_RESULT_SUCCESS);

  constexpr std::uint32_t kRequests = 20;
  for (std::uint32_t tag = 1; tag <= kRequests; ++tag) {
    double value = 1000.0 + tag;
    ASSERT_EQ(vqAPISyncSetValueD(conn, "/dev0/oscs/0/freq", &value), VQ_RESULT_SUCCESS) << tag;
    ASSERT_EQ(vqAPIAsyncGetValueAsPollData(conn, "/dev0/oscs/0/freq", tag), VQ_RESULT_SUCCESS) << tag;
  }

  std::vector<std::uint32_t> tags;
  std::vector<double> valuesBeforeFirstReply;
  std::size_t samples = 0;
  // Bounded by time, not by polls: every poll may return stream data at once.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (tags.size() < kRequests && std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(vqAPIPollDataEx(conn, event.get(), 100), VQ_RESULT_SUCCESS);
    if (event->valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE) samples += event->count;
    if (std::string(event->path) == "/DEV0/OSCS/0/FREQ" && tags.empty()) {
      const double value = event->valueType == VQ_VALUE_TYPE_DOUBLE_DATA_TS ? event->value.doubleDataTS[0].value
                                                                            : event->value.doubleData[0];
      valuesBeforeFirstReply.push_back(value);
    }
    if (event->valueType == VQ_VALUE_TYPE_ASYNC_REPLY) {
      for (std::uint32_t i = 0; i < event->count; ++i) {
        EXPECT_EQ(event->value.asyncReply[i].command, 6);
        EXPECT_EQ(event->value.asyncReply[i].resultCode, 0);
        tags.push_back(event->value.asyncReply[i].tag);
      }
    }
  }
  ASSERT_EQ(tags.size(), kRequests) << server.output();
  for (std::uint32_t i = 0; i < kRequests; ++i) EXPECT_EQ(tags[i], i + 1) << "answers out of order";
  ASSERT_FALSE(valuesBeforeFirstReply.empty()) << "the first answer came before its value";
  // Queued reads go out with the worker's next step, sets at once: the first
  // read may already see a later set, never an earlier value. The device
  // keeps the frequency in its own resolution.
  EXPECT_GT(valuesBeforeFirstReply.front(), 1000.5);
  EXPECT_LT(valuesBeforeFirstReply.front(), 1000.5 + kRequests);
  EXPECT_GT(samples, 0u) << "the stream stopped while requests were answered";
}

// Many subscribed clients that set and get while the device streams: the
// session threads write to the device while its worker reads from it. Every
// synchronous set answers a value the clients wrote (the device's then), and
// every client keeps receiving samples. (The ThreadSanitizer build runs this too.)
TEST(DataServerManyClients, SubscribedClientsSetAndGetWhileTheDeviceStreams) {
  constexpr int kClients = 20;
  constexpr int kRounds = 15;
  constexpr const char* kPath = "/dev0/demods/1/harmonic";
  SimDeviceProcess device(VQ_SIMDEVICE_PATH, {"--demod-rate", "20000", "--clock", "1.8e9"});
  DataServerProcess server(VQ_DATASERVER_PATH, {}, std::chrono::seconds(30), device.address());
  {
    ApiConnection conn;
    ASSERT_EQ(conn.connect(server.port()), VQ_RESULT_SUCCESS);
    ASSERT_TRUE(connectVisibleDevice(conn, kSerial)) << server.output();
  }

  struct Outcome {
    std::vector<std::string> failures;
    std::size_t samples = 0;
  };
  std::vector<Outcome> outcomes(kClients);
  const auto client = [&](int index, Outcome& outcome) {
    const auto fail = [&](const std::string& what, VQResult_enum result) {
      outcome.failures.push_back(what + " gave " + std::to_string(static_cast<int>(result)));
    };
    ApiConnection conn;
    ApiEvent event = allocateEvent();
    if (const auto result = conn.connect(server.port()); result != VQ_RESULT_SUCCESS) return fail("connect", result);
    if (const auto result = vqAPISubscribe(conn, kSamplePath); result != VQ_RESULT_SUCCESS) {
      return fail("subscribe", result);
    }
    const auto drain = [&](int timeoutMs) {
      if (vqAPIPollDataEx(conn, event.get(), timeoutMs) != VQ_RESULT_SUCCESS) return;
      if (event->valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE) outcome.samples += event->count;
    };
    for (int round = 0; round < kRounds; ++round) {
      const std::int64_t wanted = 1 + (index + round) % 64;
      std::int64_t value = wanted;
      if (const auto result = vqAPISyncSetValueI(conn, kPath, &value); result != VQ_RESULT_SUCCESS) {
        return fail("sync set in round " + std::to_string(round), result);
      }
      // The node read back: the value written, or one another client wrote
      // right after.
      if (value < 1 || value > 64) {
        outcome.failures.push_back("sync set of " + std::to_string(wanted) + " answered " + std::to_string(value));
      }
      std::int64_t read = 0;
      if (const auto result = vqAPIGetValueI(conn, kPath, &read); result != VQ_RESULT_SUCCESS) {
        return fail("get in round " + std::to_string(round), result);
      }
      drain(0);
    }
    // A hang guard only: samples arrive every millisecond.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (outcome.samples == 0 && std::chrono::steady_clock::now() < until) drain(100);
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) threads.emplace_back(client, i, std::ref(outcomes[i]));
  for (auto& thread : threads) thread.join();

  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    EXPECT_TRUE(outcomes[i].failures.empty()) << outcomes[i].failures.front() << "\n" << server.output();
    EXPECT_GT(outcomes[i].samples, 0u) << "the client received no samples";
  }
}

// Stopping the server while clients are connected and their sessions wait for
// device data ends within the bound the fixture gives any server.
TEST(DataServerShutdown, EndsWithinItsBoundWhileClientsWait) {
  SimDeviceProcess device(VQ_SIMDEVICE_PATH, {"--demod-rate", "2000", "--clock", "1.8e9"});
  DataServerProcess server(VQ_DATASERVER_PATH, {}, std::chrono::seconds(30), device.address());
  std::vector<std::unique_ptr<ApiConnection>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<ApiConnection>());
    ASSERT_EQ(clients.back()->connect(server.port()), VQ_RESULT_SUCCESS);
  }
  ASSERT_TRUE(connectVisibleDevice(*clients.front(), kSerial)) << server.output();
  for (auto& client : clients) ASSERT_EQ(vqAPISubscribe(*client, kSamplePath), VQ_RESULT_SUCCESS);
  // Let the sessions settle into their reads; nobody polls the data.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(server.stopWithin(std::chrono::seconds(10))) << server.output();
}

}  // namespace
