// The simulated device's byte side with and without its instrument model:
// records as before without the model, whole-tick spacing, echoes of the
// values taken, and the model's extra streams.

#include "LittleEndian.hpp"
#include "SimQMBDevice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace norvex::test;
using namespace norvex;

namespace {

using Clock = SimQMBDeviceCore::Clock;
using Bytes = std::vector<std::uint8_t>;

struct Block {
  std::uint32_t address;
  Bytes data;
};

// Blocks of the device's packages (data packages, or a command byte stream).
std::vector<Block> blocksOf(const Bytes& stream) {
  std::vector<Block> blocks;
  std::size_t at = 0;
  while (at + 20 <= stream.size()) {
    const std::size_t length = (le::getU32(stream.data() + at + 4) & 0xFFFFFF) * 4;
    std::size_t offset = at + 20;
    const std::size_t end = offset + length;
    while (offset + 12 <= end) {
      const std::size_t bytes = std::size_t(le::getU32(stream.data() + offset + 4)) * 4;
      const std::uint32_t address = le::getU32(stream.data() + offset + 8);
      blocks.push_back(
          Block{address, Bytes(stream.begin() + long(offset) + 12, stream.begin() + long(offset + 12 + bytes))});
      offset += 12 + bytes;
    }
    at = end;
  }
  return blocks;
}

std::vector<Block> dataBlocks(SimQMBDeviceCore& core) {
  std::vector<Block> all;
  for (const Bytes& package : core.takeDataPackages()) {
    const auto blocks = blocksOf(package);
    all.insert(all.end(), blocks.begin(), blocks.end());
  }
  return all;
}

Bytes writePackage(std::uint16_t id, std::uint32_t address, const std::vector<std::uint32_t>& words) {
  Bytes out = {0x47, 0x5A, 0x00, 0x00};
  le::putU32(out, std::uint32_t(3 + words.size()));
  le::putU64(out, 0);
  le::putU16(out, 0);
  le::putU16(out, 0);
  le::putU16(out, id);
  le::putU16(out, 0);
  le::putU32(out, std::uint32_t(words.size()));
  le::putU32(out, address);
  for (std::uint32_t w : words) le::putU32(out, w);
  return out;
}

std::uint32_t floatWord(float f) {
  std::uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

TEST(SimQMBDeviceCore, WithoutTheModelRecordsNumberThemselvesAsBefore) {
  const Clock::time_point start{};
  SimQMBConfig config;
  config.demodMask = 0x05;
  SimQMBDeviceCore core(config, start);
  core.advance(start + std::chrono::milliseconds(50));
  std::uint64_t k = 0;
  for (const Block& block : dataBlocks(core)) {
    ASSERT_EQ(block.address, SimQMBDeviceCore::kDemodAddress) << "only demodulator records without the model";
    ASSERT_EQ(block.data.size(), 24u + 2 * 24u);
    const std::uint8_t* r = block.data.data();
    EXPECT_EQ(le::getU64(r), k * 1800000u);
    EXPECT_EQ(le::getU16(r + 8), 0x05);
    EXPECT_EQ(le::getU32(r + 12), 0u);
    EXPECT_EQ(le::getU32(r + 16), k);
    EXPECT_EQ(le::getU16(r + 20), k & 0x7FFF);
    EXPECT_EQ(le::getU16(r + 22), 0);
    EXPECT_EQ(le::getU64(r + 24), ((k + 1) << 10) | 1u);
    EXPECT_EQ(le::getU64(r + 32), std::uint64_t(-std::int64_t(k + 1)) << 10);
    EXPECT_EQ(le::getU64(r + 40), std::uint64_t(1000) << 16);
    EXPECT_EQ(le::getU64(r + 64), std::uint64_t(1002) << 16);
    ++k;
  }
  EXPECT_EQ(k, 51u);
}

TEST(SimQMBDeviceCore, RecordsAreAWholeNumberOfTicksApart) {
  for (bool model : {false, true}) {
    SCOPED_TRACE(model);
    const Clock::time_point start{};
    SimQMBConfig config;
    config.demodRate = 7000;  // 257142.86 ticks: the interval is 257143
    config.instrument.enabled = model;
    SimQMBDeviceCore core(config, start);
    std::vector<std::uint64_t> stamps;
    for (int ms = 1; ms <= 15000 && stamps.size() < 100000; ++ms) {
      core.advance(start + std::chrono::milliseconds(ms));
      for (const Block& block : dataBlocks(core)) {
        if (block.address == SimQMBDeviceCore::kDemodAddress) stamps.push_back(le::getU64(block.data.data()));
      }
    }
    ASSERT_GE(stamps.size(), 100000u);
    for (std::size_t i = 1; i < stamps.size(); ++i) ASSERT_EQ(stamps[i] - stamps[i - 1], 257143u) << i;
  }
}

TEST(SimQMBDeviceCore, EveryFilterAndOutputPowersOnInAStateItCanRun) {
  // What a host shows and converts at connect: filter orders 1 to 8,
  // harmonics from 1, time constants and loop rates above zero, output
  // ranges the device offers (10 mV to 10 V). The demodulators' filters,
  // each modulator's carrier and sideband filters, the PID and PLL loops,
  // the signal outputs.
  enum Kind { ORDER, HARMONIC, POSITIVE, RANGE };
  const struct {
    std::uint32_t address;
    Kind kind;
    const char* what;
  } words[] = {
      {0x3504, ORDER, "demodulator 1 order"},
      {0x36C4, ORDER, "demodulator 8 order"},
      {0x3514, HARMONIC, "demodulator 1 harmonic"},
      {0x36D4, HARMONIC, "demodulator 8 harmonic"},
      {0x3524, POSITIVE, "demodulator 1 time constant"},
      {0x36E4, POSITIVE, "demodulator 8 time constant"},
      {0x243C, ORDER, "modulator 1 carrier order"},
      {0x2440, ORDER, "modulator 1 sideband 1 order"},
      {0x2444, ORDER, "modulator 1 sideband 2 order"},
      {0x253C, ORDER, "modulator 2 carrier order"},
      {0x2540, ORDER, "modulator 2 sideband 1 order"},
      {0x2544, ORDER, "modulator 2 sideband 2 order"},
      {0x2448, POSITIVE, "modulator 1 carrier time constant"},
      {0x244C, POSITIVE, "modulator 1 sideband 1 time constant"},
      {0x2550, POSITIVE, "modulator 2 sideband 2 time constant"},
      {0x2460, HARMONIC, "modulator 1 carrier harmonic"},
      {0x2464, HARMONIC, "modulator 1 sideband 1 harmonic"},
      {0x2568, HARMONIC, "modulator 2 sideband 2 harmonic"},
      {0x2064, POSITIVE, "PID 1 rate"},
      {0x2364, POSITIVE, "PID 4 rate"},
      {0x205C, POSITIVE, "PID 1 stream rate"},
      {0x2A04, POSITIVE, "PLL 1 rate"},
      {0x2A30, ORDER, "PLL 1 order"},
      {0x2A34, POSITIVE, "PLL 1 time constant"},
      {0x2AB0, ORDER, "PLL 2 order"},
      {0x2AB4, POSITIVE, "PLL 2 time constant"},
      {0x1604, RANGE, "output 1 range"},
      {0x1644, RANGE, "output 2 range"},
  };
  for (const bool model : {false, true}) {
    SimQMBConfig config;
    config.instrument.enabled = model;
    const SimQMBDeviceCore core(config, Clock::time_point{});
    for (const auto& word : words) {
      SCOPED_TRACE(std::string(word.what) + (model ? " with the model" : " without the model"));
      const std::uint32_t value = core.registerWord(word.address);
      switch (word.kind) {
        case ORDER: EXPECT_TRUE(value >= 1 && value <= 8) << value; break;
        case HARMONIC: EXPECT_GE(value, 1u); break;
        case POSITIVE: {
          const float number = wordToFloat(value);
          EXPECT_TRUE(std::isfinite(number) && number > 0.0f) << number;
          break;
        }
        case RANGE: {
          const float number = wordToFloat(value);
          EXPECT_TRUE(number == 0.01f || number == 0.1f || number == 1.0f || number == 10.0f) << number;
          break;
        }
      }
    }
  }
}

TEST(SimQMBDeviceCore, ADemodulatorShowsTheFrequencyItDemodulatesAt) {
  // The 64-bit frequency word (clock / 2^48 per step) of demodulator 1,
  // against 100 kHz on its oscillator; a new harmonic is reported unasked.
  const Clock::time_point start{};
  SimQMBConfig config;
  config.instrument.enabled = true;
  config.instrument.initialFrequencies = {100e3};
  SimQMBDeviceCore core(config, start);
  const std::uint32_t address = 0x352C;
  const auto hertz = [&] {
    const std::uint64_t word = std::uint64_t(core.registerWord(address + 4)) << 32 | core.registerWord(address);
    return std::ldexp(double(word), -48) * config.clockHz;
  };
  EXPECT_NEAR(hertz(), 100e3, 1e-3);
  const Bytes write = writePackage(7, 0x3514, {3});
  core.consumeHostBytes(write.data(), write.size(), start);
  core.takeCommandBytes();
  core.advance(start + std::chrono::milliseconds(1));
  EXPECT_NEAR(hertz(), 300e3, 1e-3);
  bool reported = false;
  for (const Block& block : blocksOf(core.takeCommandBytes())) {
    if (block.address != address) continue;
    ASSERT_EQ(block.data.size(), 8u);
    reported = le::getU64(block.data.data()) ==
               (std::uint64_t(core.registerWord(address + 4)) << 32 | core.registerWord(address));
  }
  EXPECT_TRUE(reported) << "every host hears of the new frequency";
}

TEST(SimQMBDeviceCore, ThePowerOnScopeShotShowsSeveralPeriodsOfTheOscillator) {
  // The scope's time base (bit n: every 2^n-th sample) and length as the
  // host reads them at connect, against the 100 kHz the device measures.
  SimQMBConfig config;
  config.instrument.enabled = true;
  config.instrument.initialFrequencies = {100e3};
  const SimQMBDeviceCore core(config, Clock::time_point{});
  const std::uint32_t timeBase = core.registerWord(0x4204);
  const std::uint32_t length = core.registerWord(0x4218);
  const double periods = double(length) * std::ldexp(1.0, int(timeBase)) / config.clockHz * 100e3;
  EXPECT_GE(periods, 3.0) << "time base " << timeBase << ", " << length << " points";
  EXPECT_LE(periods, 20.0) << "time base " << timeBase << ", " << length << " points";
}

TEST(SimQMBDeviceCore, ModelEchoesTheValueTakenAndStreamsItsSignals) {
  const Clock::time_point start{};
  SimQMBConfig config;
  config.instrument.enabled = true;
  config.instrument.tcMin = 2e-7;
  config.instrument.aux[0].offset = 1.25;
  config.instrument.dio = {{0xAB, 1.0}};
  SimQMBDeviceCore core(config, start);
  EXPECT_EQ(core.registerWord(0x4800), floatWord(1.0f)) << "the demodulator scale the host reads";

  // Time constant 1e-12 on demodulator 1: stored and echoed as the minimum.
  const std::uint32_t tcAddress = 0x3500 + 0x40 + 0x24;
  const Bytes write = writePackage(7, tcAddress, {floatWord(1e-12f)});
  core.consumeHostBytes(write.data(), write.size(), start);
  EXPECT_EQ(core.registerWord(tcAddress), floatWord(2e-7f));
  const auto replies = blocksOf(core.takeCommandBytes());
  ASSERT_EQ(replies.size(), 2u) << "the reply, then the change for every host";
  EXPECT_EQ(replies[0].address, tcAddress | 1u);
  EXPECT_EQ(le::getU32(replies[0].data.data()), floatWord(2e-7f));

  // PID 0 on at 20 kS/s: its stream runs beside the demodulator, aux and DIO streams.
  for (auto [offset, word] :
       std::map<std::uint32_t, std::uint32_t>{{0x5C, floatWord(20000.0f)}, {0x10, floatWord(1.0f)}}) {
    const Bytes w = writePackage(0, 0x2000 + offset, {word});
    core.consumeHostBytes(w.data(), w.size(), start);
  }
  const Bytes enable = writePackage(0, 0x2000, {1});
  core.consumeHostBytes(enable.data(), enable.size(), start);
  core.advance(start + std::chrono::milliseconds(10));
  std::map<std::uint32_t, std::size_t> entries;
  for (const Block& block : dataBlocks(core)) {
    if (block.address == 0xC100) {
      ASSERT_EQ(block.data.size(), 12u);
      EXPECT_EQ(std::int16_t(le::getU16(block.data.data() + 8)), 4096) << "1.25 V of 10 V full scale";
      entries[block.address] += 1;
    } else if (block.address == 0xCA00) {
      EXPECT_EQ(le::getU32(block.data.data() + 8), 0xABu);
      entries[block.address] += 1;
    } else if (block.address == 0xA800) {
      ASSERT_EQ(block.data.size() % 24, 0u);
      for (std::size_t at = 0; at < block.data.size(); at += 24) {
        // Nothing drives the plant yet: the error is the whole setpoint, in 32 fraction bits.
        EXPECT_EQ(std::int64_t(le::getU64(block.data.data() + at + 16)), std::int64_t(1) << 32);
      }
      entries[block.address] += block.data.size() / 24;
    } else {
      entries[block.address] += 1;
    }
  }
  EXPECT_EQ(entries[SimQMBDeviceCore::kDemodAddress], 11u);
  EXPECT_EQ(entries[0xC100], 11u);
  EXPECT_EQ(entries[0xCA00], 11u);
  EXPECT_EQ(entries[0xA800], 201u);
}

// Every host hears of a changed setting, as the value the device took, with
// an unasked block (id 0, bit 0 of the address clear) after the writer's own
// reply; a write that changes nothing is answered only when it asks.
TEST(SimQMBDeviceCore, ChangedSettingsAreReportedUnaskedAfterAnyReply) {
  const std::uint32_t tc = 0x3500 + 0x24;
  const std::uint32_t order = 0x3500 + 0x04;
  const std::uint32_t rate = 0x3500 + 0x0C;
  const double clockHz = 1.8e9;
  const float takenRate = float(clockHz / std::round(clockHz / 1234.5));
  struct Expected {
    std::uint32_t address;
    std::uint32_t word;
  };
  struct Case {
    const char* name;
    bool model;
    std::uint16_t id;
    std::uint32_t address;
    std::vector<std::uint32_t> words;
    std::vector<Expected> blocks;
  };
  // In order, each on the state the ones before it left.
  const Case cases[] = {
      {"plain write of a new time constant", true, 0, tc, {floatWord(0.01f)}, {{tc, floatWord(0.01f)}}},
      {"the same again", true, 0, tc, {floatWord(0.01f)}, {}},
      {"rounded to the time step",
       true,
       0,
       tc,
       {floatWord(1.23456e-4f)},
       {{tc, floatWord(float(std::round(double(1.23456e-4f) / 1e-7) * 1e-7))}}},
      {"synchronous order 9, clamped", true, 5, order, {9}, {{order | 1u, 8}, {order, 8}}},
      {"synchronous order 9 again: only the reply", true, 6, order, {9}, {{order | 1u, 8}}},
      {"rate in whole ticks", true, 0, rate, {floatWord(1234.5f)}, {{rate, floatWord(takenRate)}}},
      {"host time is no setting", true, 0, SimQMBDeviceCore::kHostTimeAddress, {77}, {}},
      {"without the model: as written", false, 0, 0x2000, {5}, {{0x2000, 5}}},
      {"without the model: a register never written reads 0", false, 0, 0x2004, {0}, {}},
      {"without the model: two words, one changed", false, 3, 0x2000, {5, 6}, {{0x2001, 5}, {0x2000, 5}}},
  };
  const Clock::time_point start{};
  SimQMBConfig modelConfig;
  modelConfig.instrument.enabled = true;
  modelConfig.demodRate = 0;
  SimQMBConfig plainConfig;
  plainConfig.demodRate = 0;
  SimQMBDeviceCore withModel(modelConfig, start);
  SimQMBDeviceCore plain(plainConfig, start);
  withModel.takeCommandBytes();
  plain.takeCommandBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimQMBDeviceCore& core = c.model ? withModel : plain;
    const Bytes write = writePackage(c.id, c.address, c.words);
    core.consumeHostBytes(write.data(), write.size(), start);
    const auto blocks = blocksOf(core.takeCommandBytes());
    ASSERT_EQ(blocks.size(), c.blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].address, c.blocks[i].address) << i;
      EXPECT_EQ(le::getU32(blocks[i].data.data()), c.blocks[i].word) << i;
      EXPECT_EQ(blocks[i].data.size(), 4 * c.words.size()) << "the whole write, as the node spans it";
    }
  }
}

// 2 M records a second of eight demodulators: 35 records fill a datagram.
// Between host requests only full datagrams go out; a request first sends
// the partial one, so its reply still follows every record due before it.
TEST(SimQMBDeviceCore, AFastStreamGoesOutInFullDatagramsUntilTheHostAsks) {
  const Clock::time_point start{};
  SimQMBConfig config;
  config.demodRate = 2e6;
  SimQMBDeviceCore core(config, start);
  constexpr std::size_t kWireRecord = 12 + 24 + 8 * 24;
  const std::size_t perPackage = (config.maxDataPackageBytes - 20) / kWireRecord;
  ASSERT_EQ(perPackage, 35u);

  std::uint32_t next = 0;
  const auto takeRecords = [&] {
    const auto packages = core.takeDataPackages();
    for (const Bytes& package : packages) {
      for (const Block& block : blocksOf(package)) {
        EXPECT_EQ(le::getU32(block.data.data() + 16), next) << "records in order, none missing";
        ++next;
      }
    }
    return packages;
  };
  for (int ms = 1; ms <= 20; ++ms) {
    core.advance(start + std::chrono::milliseconds(ms));
    for (const Bytes& package : takeRecords()) {
      EXPECT_EQ(package.size(), 20 + perPackage * kWireRecord) << "only full datagrams at " << ms << " ms";
    }
  }
  const std::uint32_t due = 20 * 2000 + 1;  // records due by 20 ms, the first at 0
  EXPECT_LT(due - next, perPackage) << "at most one partial datagram held back";
  EXPECT_GT(due - next, 0u);

  core.takeCommandBytes();  // the status blocks so far
  const Bytes read = writePackage(9, 0x4801, {});
  core.consumeHostBytes(read.data(), read.size(), start + std::chrono::milliseconds(20));
  takeRecords();
  EXPECT_EQ(next, due) << "a host request sends the held records first";
  EXPECT_EQ(blocksOf(core.takeCommandBytes()).size(), 1u) << "then the reply";
}

// Storage given back is written over: what went out in a package before,
// or bytes a sender left in it, never shows in a later package.
TEST(SimQMBDeviceCore, PackagesGivenBackCarryNothingOfTheirPast) {
  for (bool model : {false, true}) {
    for (bool singleStream : {false, true}) {
      SCOPED_TRACE(testing::Message() << "model " << model << ", single stream " << singleStream);
      const Clock::time_point start{};
      SimQMBConfig config;
      config.demodRate = 300000;
      config.instrument.enabled = model;
      config.singleStream = singleStream;
      config.pwaInterval = std::chrono::milliseconds(3);  // analyser waves between the records
      SimQMBDeviceCore fresh(config, start);
      SimQMBDeviceCore recycling(config, start);
      for (int ms = 1; ms <= 30; ++ms) {
        const auto at = start + std::chrono::milliseconds(ms);
        fresh.advance(at);
        recycling.advance(at);
        if (ms == 10) {
          // A host request flushes a partial package in the middle of the stream.
          const Bytes read = writePackage(9, 0x4801, {});
          fresh.consumeHostBytes(read.data(), read.size(), at);
          recycling.consumeHostBytes(read.data(), read.size(), at);
        }
        ASSERT_EQ(recycling.takeCommandBytes(), fresh.takeCommandBytes()) << ms << " ms";
        const auto expected = fresh.takeDataPackages();
        auto packages = recycling.takeDataPackages();
        ASSERT_EQ(packages, expected) << ms << " ms";
        for (Bytes& package : packages) std::fill(package.begin(), package.end(), std::uint8_t(0xEE));
        packages.push_back(Bytes(20000, 0xEE));  // longer than any package
        packages.emplace_back();
        recycling.recyclePackages(std::move(packages));
      }
      EXPECT_GT(fresh.counters().demodRecords, 8000u);
    }
  }
}

// A stream faster than this host can make (the top rate, 14.0625 MSa/s)
// keeps to the device clock: the records it could not make in time are
// dropped and counted, so its newest record never falls far behind the clock
// (the host holds the command stream back until the data stream has caught
// up with it in time).
TEST(SimQMBDeviceCore, AStreamTooFastToMakeKeepsToTheDeviceClock) {
  const Clock::time_point start{};
  SimQMBConfig config;
  config.demodRate = config.clockHz / 128;
  config.demodMask = 0x01;
  SimQMBDeviceCore core(config, start);
  constexpr std::uint64_t kTicksApart = 128;
  constexpr std::uint64_t kMostRecordsBehind = 500000;
  for (int second = 1; second <= 3; ++second) {
    SCOPED_TRACE(second);
    const auto at = start + std::chrono::seconds(second);
    std::uint64_t newest = 0;
    // A few advances a second: all this host gets done.
    for (int round = 0; round < 3; ++round) {
      core.advance(at);
      const auto packages = core.takeDataPackages();
      for (auto package = packages.rbegin(); package != packages.rend(); ++package) {
        const auto blocks = blocksOf(*package);
        if (blocks.empty() || blocks.back().address != SimQMBDeviceCore::kDemodAddress) continue;
        newest = std::max(newest, le::getU64(blocks.back().data.data()));
        break;
      }
    }
    EXPECT_GE(newest + kMostRecordsBehind * kTicksApart, core.deviceTime(at)) << "the stream keeps to the clock";
  }
  const SimQMBCounters counters = core.counters();
  EXPECT_GT(counters.demodRecordsSkipped, 0u);
  EXPECT_EQ(counters.demodRecords + counters.demodRecordsSkipped, 3u * 14062500u + 1u)
      << "every record due made or counted";
}

// A device whose thread was held up (a starved host) owes the records due
// meanwhile: a rate change sends them all, numbered without a gap, instead of
// counting the new rate from a stream that skipped them. 300 k owed records
// take more than one round of the generator.
TEST(SimQMBDeviceCore, ARateChangeSendsTheRecordsStillOwed) {
  struct Case {
    double rate;
    std::chrono::milliseconds stall;
  };
  for (const Case c : {Case{100000, std::chrono::milliseconds(20)}, Case{2000000, std::chrono::milliseconds(150)}}) {
    SCOPED_TRACE(c.rate);
    SimQMBConfig config;
    config.demodRate = 0;
    config.demodMask = 0x01;
    SimQMBDeviceCore core(config);
    const auto before = Clock::now();
    core.setDemodRate(c.rate);
    const auto started = Clock::now();
    std::this_thread::sleep_for(c.stall);  // no advance: the device's thread is held up
    const auto stopping = Clock::now();
    core.setDemodRate(0);
    const auto stopped = Clock::now();
    core.advance();
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const std::uint64_t records = core.counters().demodRecords;
    EXPECT_GE(records, std::uint64_t(seconds(stopping - started) * c.rate));
    EXPECT_LE(records, std::uint64_t(seconds(stopped - before) * c.rate) + 1);
    std::uint64_t k = 0;
    for (const Block& block : dataBlocks(core)) {
      if (block.address != SimQMBDeviceCore::kDemodAddress) continue;
      ASSERT_EQ(le::getU32(block.data.data() + 16), k) << "record numbers without a gap";
      ++k;
    }
    EXPECT_EQ(k, records);
  }
}

}  // namespace
