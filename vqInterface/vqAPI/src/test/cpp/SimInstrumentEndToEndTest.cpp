// The simulated instrument through the real data server and the C API: what a
// module test sees when it sets the instrument up and reads its signals.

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

constexpr double kClock = 1.8e9;
// A record at 2000 records/s lasts 1.8e9 / 2000 = 900000 ticks, so this constant has to change
// together with the --demod-rate option given to the device.
constexpr std::uint64_t kRecordTicks = 900000;  // 2000 records/s
constexpr double kAmplitude = 0.5;
constexpr int kLatency = 200;  // records: 100 ms

// The device and the server are started once for the whole suite, while the connection and the
// event belong to a single test. A value that one test writes may therefore still be in the device
// when the next one runs, so tests should set what they depend on.
class SimInstrumentEndToEndTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    device_s = std::make_unique<SimDeviceProcess>(
        VQ_SIMDEVICE_PATH,
        std::vector<std::string>{"--demod-rate", "2000", "--resonance", "100000,10,0.5", "--tc-limits", "1e-6,100",
                                 "--freq-latency", std::to_string(kLatency), "--aux0", "square:1:50:0.5", "--aux1",
                                 "sine:0.5:20", "--dio", "3:0.01,12:0.01", "--trigger", "1:0.005,2:0.005", "--plant",
                                 "2,0.001,0"});
    // The server is given the address of the running device, so the device has to be started
    // first.
    server_s = std::make_unique<DataServerProcess>(VQ_DATASERVER_PATH, std::vector<std::string>{},
                                                   std::chrono::seconds(30), device_s->address());
  }
  static void TearDownTestSuite() {
    // Taken down in reverse order, so that the server does not outlive the device it was pointed
    // at.
    server_s.reset();
    device_s.reset();
  }

  void SetUp() override {
    ASSERT_EQ(conn_i.connect(server_s->port()), VQ_RESULT_SUCCESS);
    // A fatal failure in SetUp keeps the test body from running, so the tests can take a visible
    // dev0 for granted.
    ASSERT_TRUE(connectVisibleDevice(conn_i, "dev0")) << server_s->output();
  }

  // Polls for `duration`, handing every event that carries data to `take`.
  void pollFor(std::chrono::milliseconds duration, const std::function<void(const VQEvent&)>& take) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
      // The assertion leaves only pollFor, not the test that called it: after a failed poll the
      // caller goes on with the samples gathered so far. The time limit is looked at between
      // polls, so the last poll can run a little past it.
      ASSERT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 50), VQ_RESULT_SUCCESS);
      if (event_i->valueType != VQ_VALUE_TYPE_NONE && event_i->count > 0) take(*event_i);
    }
  }

  std::vector<VQDemodSample> demodSamples(std::chrono::milliseconds duration) {
    // The samples are copied out because the same event is handed to the next poll.
    std::vector<VQDemodSample> samples;
    pollFor(duration, [&](const VQEvent& e) {
      if (e.valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE)
        samples.insert(samples.end(), e.value.demodSample, e.value.demodSample + e.count);
    });
    return samples;
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  ApiConnection conn_i;
  ApiEvent event_i = allocateEvent();
};

std::unique_ptr<SimDeviceProcess> SimInstrumentEndToEndTest::device_s;
std::unique_ptr<DataServerProcess> SimInstrumentEndToEndTest::server_s;

// Sets a short first-order filter, records a stretch of samples at frequency 0, moves the
// oscillator onto the resonance and then checks when the change shows and how the signal settles.
TEST_F(SimInstrumentEndToEndTest, OscillatorWriteShowsTheResonanceOnlyAfterTheLatency) {
  ASSERT_EQ(vqAPISetValueI(conn_i, "/dev0/demods/0/order", 1), VQ_RESULT_SUCCESS);
  ASSERT_EQ(vqAPISetValueD(conn_i, "/dev0/demods/0/timeconstant", 2e-4), VQ_RESULT_SUCCESS);
  ASSERT_EQ(vqAPISync(conn_i), VQ_RESULT_SUCCESS);
  double tc = 0;
  // The value read back, not the 2e-4 that was written, goes into the expected curve: the device
  // may hold a rounded value, and the curve is compared to within 1e-9.
  ASSERT_EQ(vqAPIGetValueD(conn_i, "/dev0/demods/0/timeconstant", &tc), VQ_RESULT_SUCCESS);
  ASSERT_EQ(vqAPISubscribe(conn_i, "/dev0/demods/0/sample"), VQ_RESULT_SUCCESS);
  std::vector<VQDemodSample> before = demodSamples(std::chrono::milliseconds(300));
  ASSERT_FALSE(before.empty());
  // The newest sample seen before the write is the reference for the latency. The write happens
  // after it was received, so the measured distance can only be longer than the true delay.
  const std::uint64_t lastBeforeWrite = before.back().timeStamp;
  ASSERT_EQ(vqAPISetValueD(conn_i, "/dev0/oscs/0/freq", 100000.0), VQ_RESULT_SUCCESS);
  std::vector<VQDemodSample> samples = demodSamples(std::chrono::milliseconds(600));
  samples.insert(samples.begin(), before.begin(), before.end());

  std::size_t first = 0;
  while (first < samples.size() && samples[first].frequency == 0.0) ++first;
  ASSERT_LT(first, samples.size()) << "the new frequency never showed";
  // At least one record must precede the jump, since the checks below read samples[first - 1].
  ASSERT_GT(first, 0u);
  for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(samples[i].x, 0.0) << "the signal changed before the frequency";
  const std::uint64_t jumpTicks = samples[first].timeStamp - lastBeforeWrite;
  // The lower bound is 201 * 900000 = 180900000 ticks, or 100.5 ms. The upper bound of 600
  // records, 300 ms, leaves 200 ms for polling and for the write to reach the device.
  EXPECT_GE(jumpTicks, (kLatency + 1) * kRecordTicks) << "the write showed before its latency";
  EXPECT_LE(jumpTicks, (kLatency + 400) * kRecordTicks);
  for (std::size_t i = first; i < samples.size(); ++i) {
    ASSERT_NEAR(samples[i].frequency, 100000.0, 1e-4);
    // Equal spacing across the jump also shows that no record was lost there or at the seam
    // between the two recordings.
    ASSERT_EQ(samples[i].timeStamp - samples[i - 1].timeStamp, kRecordTicks);
    // Time counts from the last record at the old frequency. The first new record is at t = 0.5
    // ms, which with a time constant of 0.2 ms gives 0.5 * (1 - exp(-2.5)), about 0.459.
    const double t = double(samples[i].timeStamp - samples[first - 1].timeStamp) / kClock;
    ASSERT_NEAR(samples[i].x, kAmplitude * (1 - std::exp(-t / tc)), 1e-9) << "sample " << i - first;
  }
  EXPECT_NEAR(std::hypot(samples.back().x, samples.back().y), kAmplitude, 1e-8) << "|H(f0)| = A";
}

TEST_F(SimInstrumentEndToEndTest, RegistersReadBackWhatTheDeviceTook) {
  // The request lies far below the lower limit of 1e-6 from --tc-limits, so the limit itself must
  // be read back. The sync before the read makes sure the write has been through the device.
  ASSERT_EQ(vqAPISetValueD(conn_i, "/dev0/demods/1/timeconstant", 1e-12), VQ_RESULT_SUCCESS);
  ASSERT_EQ(vqAPISync(conn_i), VQ_RESULT_SUCCESS);
  double readBack = 0;
  ASSERT_EQ(vqAPIGetValueD(conn_i, "/dev0/demods/1/timeconstant", &readBack), VQ_RESULT_SUCCESS);
  // The expected value passes through float because the register comes back in single precision; a
  // plain 1e-6 would not compare equal.
  EXPECT_EQ(readBack, double(float(1e-6)));
  ASSERT_EQ(vqAPISetValueI(conn_i, "/dev0/demods/1/order", 12), VQ_RESULT_SUCCESS);
  ASSERT_EQ(vqAPISync(conn_i), VQ_RESULT_SUCCESS);
  std::int64_t order = 0;
  ASSERT_EQ(vqAPIGetValueI(conn_i, "/dev0/demods/1/order", &order), VQ_RESULT_SUCCESS);
  EXPECT_EQ(order, 8);
  ASSERT_EQ(vqAPISetValueD(conn_i, "/dev0/demods/1/rate", 7000), VQ_RESULT_SUCCESS);
  ASSERT_EQ(vqAPISync(conn_i), VQ_RESULT_SUCCESS);
  double rate = 0;
  ASSERT_EQ(vqAPIGetValueD(conn_i, "/dev0/demods/1/rate", &rate), VQ_RESULT_SUCCESS);
  // 1.8e9 / 7000 is 257142.86 ticks, rounded to 257143, so the rate read back is about 6999.996
  // and not 7000.
  EXPECT_EQ(rate, double(float(kClock / 257143))) << "a whole number of ticks";
}

TEST_F(SimInstrumentEndToEndTest, StreamsCarryTheirPatternsAndTheStepTimeStampIsWhereAux0Changes) {
  const double kp = 0.5;
  for (const auto& [path, value] : std::vector<std::pair<std::string, double>>{
           {"/dev0/pids/0/stream/rate", 10000}, {"/dev0/pids/0/setpoint", 1}, {"/dev0/pids/0/p", kp}}) {
    ASSERT_EQ(vqAPISetValueD(conn_i, path.c_str(), value), VQ_RESULT_SUCCESS) << path;
  }
  // The controller is switched on only after its setpoint and gain are written, so it starts with
  // the values under test.
  ASSERT_EQ(vqAPISetValueI(conn_i, "/dev0/pids/0/enable", 1), VQ_RESULT_SUCCESS);
  for (const char* path :
       {"/dev0/auxins/0/sample", "/dev0/dios/0/input", "/dev0/demods/2/sample", "/dev0/pids/0/stream/error"}) {
    ASSERT_EQ(vqAPISubscribe(conn_i, path), VQ_RESULT_SUCCESS) << path;
  }
  std::vector<VQAuxInSample> aux;
  std::vector<VQDIOSample> dio;
  std::vector<VQDemodSample> demod;
  std::vector<VQTimedDouble> error;
  std::string stepAnswer;
  // The four subscriptions arrive mixed in one event stream; the value type alone tells them
  // apart, which works because no two of the subscribed paths share a type.
  const auto collect = [&](const VQEvent& e) {
    if (e.valueType == VQ_VALUE_TYPE_AUXIN_SAMPLE)
      aux.insert(aux.end(), e.value.auxInSample, e.value.auxInSample + e.count);
    if (e.valueType == VQ_VALUE_TYPE_DIO_SAMPLE) dio.insert(dio.end(), e.value.dioSample, e.value.dioSample + e.count);
    if (e.valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE)
      demod.insert(demod.end(), e.value.demodSample, e.value.demodSample + e.count);
    if (e.valueType == VQ_VALUE_TYPE_DOUBLE_DATA_TS)
      error.insert(error.end(), e.value.doubleDataTS, e.value.doubleDataTS + e.count);
  };
  pollFor(std::chrono::milliseconds(500), collect);
  // The step is sent straight to the device process and not through the server. Polling before and
  // after it puts records from both sides of the step into the same vectors.
  stepAnswer = device_s->command("step aux0 3");
  pollFor(std::chrono::milliseconds(300), collect);
  ASSERT_GT(aux.size(), 500u);
  ASSERT_GT(dio.size(), 500u);
  ASSERT_GT(demod.size(), 500u);
  // At 10000 values per second the 800 ms of polling yield about 8000, so 5000 leaves room for a
  // slow start.
  ASSERT_GT(error.size(), 5000u);

  // The step: the printed time stamp is the first record with aux 0 raised.
  ASSERT_EQ(stepAnswer.compare(0, 5, "STEP "), 0) << stepAnswer;
  const std::uint64_t stepStamp = std::stoull(stepAnswer.substr(5));
  // Before the step the square wave peaks at 1 V and after it the lowest level is -1 + 3 = 2 V, so
  // 1.5 V separates the two in either half of the period.
  std::size_t stepAt = 0;
  while (stepAt < aux.size() && aux[stepAt].ch0 < 1.5) ++stepAt;
  ASSERT_LT(stepAt, aux.size());
  EXPECT_EQ(aux[stepAt].timeStamp, stepStamp);

  // Aux 0: a 50 Hz square of +-1 V (3 V higher after the step); aux 1: a 20 Hz sine of 0.5 V.
  const double count = 10.0 / 32768;
  for (std::size_t i = 0; i < aux.size(); ++i) {
    const VQAuxInSample& s = aux[i];
    // Half a period of 50 Hz is 10 ms, or 18000000 ticks, and the pattern is tied to time stamp 0.
    // A stamp of 27000000 gives 27000000 / 18000000 = 1, which is odd, so the level is -1 V.
    const double level = ((s.timeStamp / 18000000) % 2 == 0 ? 1.0 : -1.0) + (i >= stepAt ? 3.0 : 0.0);
    ASSERT_NEAR(s.ch0, level, count) << i;
    ASSERT_NEAR(s.ch1, 0.5 * std::sin(2 * M_PI * 20 * double(s.timeStamp) / kClock), count) << i;
  }
  // DIO: 3 for 10 ms, 12 for 10 ms; trigger word: 1 for 5 ms, 2 for 5 ms.
  for (const VQDIOSample& s : dio) ASSERT_EQ(s.bits, (s.timeStamp / 18000000) % 2 == 0 ? 3u : 12u);
  for (const VQDemodSample& s : demod) {
    // Demodulator records carry the trigger word and the DIO bits too, and both must fit the
    // record's own time stamp; 5 ms are 9000000 ticks.
    ASSERT_EQ(s.trigger, (s.timeStamp / 9000000) % 2 == 0 ? 1u : 2u);
    ASSERT_EQ(s.bits, (s.timeStamp / 18000000) % 2 == 0 ? 3u : 12u);
  }
  // PID 0 at 10 kS/s on the plant of gain 2: P alone leaves 1 / (1 + 2 P) of the setpoint.
  for (std::size_t i = 1; i < error.size(); ++i) ASSERT_EQ(error[i].timeStamp - error[i - 1].timeStamp, 180000u) << i;
  // With P = 0.5 the remaining error is 1 / (1 + 1) = 0.5. Only the last value is checked, since
  // earlier ones may come from before the loop settled.
  EXPECT_NEAR(error.back().value, 1.0 / (1.0 + 2.0 * kp), 1e-6);
}

TEST_F(SimInstrumentEndToEndTest, HundredThousandRecordsAreEvenlySpacedInTicks) {
  // 21000 records/s is 85714.29 ticks: the device takes 85714.
  ASSERT_EQ(vqAPISetValueD(conn_i, "/dev0/demods/0/rate", 21000), VQ_RESULT_SUCCESS);
  ASSERT_EQ(vqAPISetValueI(conn_i, "/dev0/demods/0/enable", 1), VQ_RESULT_SUCCESS);
  // The new rate must be in force before the subscription, because a single record at the former
  // spacing would fail the check below.
  ASSERT_EQ(vqAPISync(conn_i), VQ_RESULT_SUCCESS);
  ASSERT_EQ(vqAPISubscribe(conn_i, "/dev0/demods/0/sample"), VQ_RESULT_SUCCESS);
  std::vector<VQDemodSample> samples;
  // 100001 records take about 4.8 s at this rate; the limit of 15 s only keeps the test from
  // hanging when the stream stalls.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // One sample more than 100000 gives 100000 intervals to compare.
  while (samples.size() < 100001 && std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 50), VQ_RESULT_SUCCESS);
    if (event_i->valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE) {
      samples.insert(samples.end(), event_i->value.demodSample, event_i->value.demodSample + event_i->count);
    }
  }
  ASSERT_GE(samples.size(), 100001u);
  for (std::size_t i = 1; i < samples.size(); ++i) {
    // The spacing must not alternate between 85714 and 85715 to meet the requested rate on
    // average, and a lost record would show up as twice the spacing.
    ASSERT_EQ(samples[i].timeStamp - samples[i - 1].timeStamp, 85714u) << "sample " << i;
  }
}

}  // namespace
