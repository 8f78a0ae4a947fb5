// What the simulated device's instrument model costs: demodulator records per
// second from SimQMBDeviceCore::advance with eight demodulators of order 8, the
// resonance, a tone and noise on, beside the same generator without the model
// (records that only count themselves), in the same run; and PID samples per
// second per controller with four closed loops. The device clock is driven by
// the benchmark, so the figure is the generator's own speed.

#include "LittleEndian.hpp"
#include "SimQMBDevice.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using norvex::test::SimQMBConfig;
using norvex::test::SimQMBDeviceCore;
using Clock = SimQMBDeviceCore::Clock;
namespace le = norvex::le;

constexpr double kRecordRate = 1e6;
constexpr auto kStep = std::chrono::milliseconds(20);  // 20000 records per advance

std::uint32_t floatWord(float f) {
  std::uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

void writeRegister(SimQMBDeviceCore& core, std::uint32_t address, std::uint32_t word, Clock::time_point now) {
  std::vector<std::uint8_t> out = {0x47, 0x5A, 0x00, 0x00};
  le::putU32(out, 4);
  le::putU64(out, 0);
  le::putU32(out, 0);
  le::putU32(out, 0);  // block id and flags
  le::putU32(out, 1);
  le::putU32(out, address);
  le::putU32(out, word);
  core.consumeHostBytes(out.data(), out.size(), now);
}

SimQMBConfig config(bool model) {
  SimQMBConfig c;
  c.demodRate = kRecordRate;
  c.demodMask = 0xFF;
  c.statusInterval = std::chrono::hours(1);
  c.instrument.enabled = model;
  c.instrument.resonanceF0 = 100e3;
  c.instrument.resonanceQ = 20;
  c.instrument.toneOffset = 1000;
  c.instrument.toneAmplitude = 0.01;
  c.instrument.noiseDensity = 1e-6;
  return c;
}

// Seconds that `steps` advances of the generator take, and the records they made.
double runGenerator(bool model, int steps, std::uint64_t& records) {
  const Clock::time_point start{};
  SimQMBDeviceCore core(config(model), start);
  if (model) {
    for (std::uint32_t n = 0; n < 8; ++n) {
      writeRegister(core, 0x3500 + 0x40 * n + 0x04, 8, start);
      writeRegister(core, 0x3500 + 0x40 * n + 0x24, floatWord(1e-4f), start);
    }
    writeRegister(core, 0x3400, std::uint32_t(std::uint64_t(99e3 / 1.8e9 * 281474976710656.0)), start);
    writeRegister(core, 0x3410, std::uint32_t(std::uint64_t(101e3 / 1.8e9 * 281474976710656.0)), start);
  }
  Clock::time_point now = start;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i) {
    now += kStep;
    core.advance(now);
    benchmark::DoNotOptimize(core.takeDataPackages());
  }
  records = core.counters().demodRecords;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

void BM_DemodRecordsFromAdvance(benchmark::State& state) {
  double modelSeconds = 0, plainSeconds = 0;
  std::uint64_t modelRecords = 0, plainRecords = 0;
  for (auto _ : state) {
    std::uint64_t records = 0;
    modelSeconds += runGenerator(true, 10, records);
    modelRecords += records;
    plainSeconds += runGenerator(false, 10, records);
    plainRecords += records;
  }
  const double model = double(modelRecords) / modelSeconds;
  const double plain = double(plainRecords) / plainSeconds;
  state.counters["model_records_per_s"] = model;
  state.counters["plain_records_per_s"] = plain;
  state.counters["model_over_plain"] = model / plain;
}
BENCHMARK(BM_DemodRecordsFromAdvance)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PidSamplesPerController(benchmark::State& state) {
  double seconds = 0;
  std::uint64_t samples = 0;
  for (auto _ : state) {
    const Clock::time_point start{};
    SimQMBConfig c = config(true);
    c.demodRate = 0;  // the loops alone
    SimQMBDeviceCore core(c, start);
    for (std::uint32_t n = 0; n < 4; ++n) {
      const std::uint32_t base = 0x2000 + 0x100 * n;
      writeRegister(core, base + 0x5C, floatWord(220000.0f), start);
      writeRegister(core, base + 0x10, floatWord(1.0f), start);
      writeRegister(core, base + 0x20, floatWord(0.5f), start);
      writeRegister(core, base + 0x24, floatWord(100.0f), start);
      writeRegister(core, base + 0x28, floatWord(1e-6f), start);
      writeRegister(core, base + 0x14, floatWord(1e-5f), start);
      writeRegister(core, base, 1, start);
    }
    Clock::time_point now = start;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) {
      now += kStep;
      core.advance(now);
      // Each package: its 20-byte header, one 12-byte block header, 24 bytes a sample.
      for (const auto& package : core.takeDataPackages()) {
        if (package.size() > 32) samples += (package.size() - 32) / 24;
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  }
  state.counters["pid_samples_per_s_per_controller"] = double(samples) / 4 / seconds;
  state.counters["goal"] = 220000;
}
BENCHMARK(BM_PidSamplesPerController)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
