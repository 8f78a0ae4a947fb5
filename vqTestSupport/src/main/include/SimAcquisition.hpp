#pragma once
// The acquisition units of the simulated second-family device: scope 0, the
// two boxcars and the two input and two output periodic waveform analysers
// (PWAs). They measure the instrument model's signals (see
// SimInstrumentConfig::inputWave and outputWave) plus its white noise, and
// hand back the data records the device sends, in the device's formats.
//
// Scope, while enabled: shots of the signal input, `length` samples 2^time
// ticks apart, 12-bit samples of the channel's full scale, in frames of 2048
// samples (at least two frames, the shot at their end). With the trigger on,
// the trigger sample is the first one at or past a crossing of the level by
// the noise-free signal on the chosen edges (rising when none is chosen), at
// `trigreference` of the shot; a level the signal never crosses gives no
// shot. The search looks 64 times per period of the signal's highest
// harmonic, so a level within a sliver of a peak may be missed. Shots are at least the scope interval apart; in single mode the
// first one switches the scope off.
//
// Boxcar n, while enabled: one sample every `periods` periods of its
// oscillator (at most the limit rate, and 20000 per second), the mean of the
// input over the window from `windowstart` degrees of that oscillator's phase
// for `windowsize` seconds, less the same window from the baseline start when
// the baseline is on.
//
// PWA, while enabled: every PWA interval one wave of 1024 one-sum bins over a
// period of `harmonic` times its oscillator (the signal's harmonics that are
// multiples of it), samplecount samples in all, in frames of 256 bins; in
// single mode the first wave switches it off.
//
// A unit whose oscillator runs at another frequency than oscillator 0 sees
// the signal average out: noise only.
//
// Not thread-safe: the core calls it under its own lock.

#include "SimInstrumentModel.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace norvex {
namespace test {

class SimAcquisition {
public:
  static constexpr std::uint32_t kScopeBase = 0x4200;
  static constexpr std::uint32_t kScopeData = 0xCB00;
  static constexpr std::uint32_t kBoxcarBase = 0x2600, kBoxcarStride = 0x80;
  static constexpr std::uint32_t kBoxcarData = 0xC400, kDataStride = 0x10;
  static constexpr std::uint32_t kBoxcarScaling = 0x2F00;
  static constexpr std::uint32_t kInputPwaBase = 0x2D00, kOutputPwaBase = 0x2C00, kPwaStride = 0x40;
  static constexpr std::uint32_t kInputPwaData = 0xC600, kOutputPwaData = 0xC500;
  static constexpr unsigned kBoxcars = 2;
  static constexpr unsigned kPwasPerSide = 2;
  static constexpr std::uint32_t kScopeFrameSamples = 2048;
  static constexpr std::uint32_t kPwaBins = 1024;
  static constexpr std::uint32_t kPwaFrameBins = 256;
  // The sums of the PWA bins and the boxcar values count 2^-32 V.
  static constexpr double kValueStep = 2.3283064365386963e-10;

  // A record for the data stream.
  struct Record {
    std::uint32_t address;
    std::uint64_t timeStamp;
    std::vector<std::uint8_t> bytes;
  };
  // A setting the device changed by itself, to be reported to the host.
  struct Report {
    std::uint32_t address;
    std::uint32_t word;
  };

  // Intervals in device ticks.
  SimAcquisition(SimInstrumentModel& model, std::uint64_t scopeIntervalTicks, std::uint64_t pwaIntervalTicks);

  // The register words the units show from the start.
  void initialRegisters(std::map<std::uint32_t, std::uint32_t>& registers) const;
  // A host write of one word, changed in place to what the unit takes; false
  // when the address is none of these units'.
  bool writeWord(std::uint32_t address, std::uint32_t& word, std::uint64_t nowTicks);
  // The records due by `nowTicks` and the settings the units changed.
  void produce(std::uint64_t nowTicks, std::vector<Record>& records, std::vector<Report>& reports);

private:
  using Registers = std::map<std::uint32_t, std::uint32_t>;  // offset -> word
  struct Scope {
    Registers regs;
    std::uint64_t notBefore = 0;    // earliest tick of a shot's first sample
    std::uint64_t nextAttempt = 0;  // tick
    std::uint32_t sequence = 0;
  };
  struct Boxcar {
    Registers regs;
    std::uint64_t nextTick = 0;
  };
  struct Pwa {
    Registers regs;
    std::uint64_t nextTick = 0;
    std::uint8_t sequence = 0;
  };

  static std::uint32_t word(const Registers& regs, std::uint32_t offset);
  static float floatAt(const Registers& regs, std::uint32_t offset);
  void takeScopeWord(std::uint32_t offset, std::uint32_t& word, std::uint64_t nowTicks);
  void takeBoxcarWord(unsigned n, std::uint32_t offset, std::uint32_t& word, std::uint64_t nowTicks);
  void takePwaWord(Pwa& pwa, std::uint32_t offset, std::uint32_t& word, std::uint64_t nowTicks);

  void produceScope(std::uint64_t nowTicks, std::vector<Record>& records, std::vector<Report>& reports);
  // Samples (dt ticks apart) between two looks for a crossing; 0: the signal is constant.
  std::uint64_t triggerStride(std::uint64_t dt) const;
  bool findTrigger(std::uint64_t from, std::uint64_t to, std::uint64_t dt, std::uint64_t stride,
                   std::uint64_t& trigger) const;
  void produceBoxcar(unsigned n, std::uint64_t nowTicks, std::vector<Record>& records, std::vector<Report>& reports);
  void producePwa(Pwa& pwa, bool output, unsigned n, std::uint64_t nowTicks, std::vector<Record>& records,
                  std::vector<Report>& reports);

  // The signal's value at a tick, without noise.
  double inputAt(std::uint64_t ticks) const;
  // Noise of the mean of a stretch of input `seconds` long (0: one sample).
  double noise(double seconds);
  // Whether a unit's oscillator runs with oscillator 0, which the signals follow.
  bool locked(unsigned oscillator) const;

  SimInstrumentModel& model_i;
  const double clockHz_i;
  const std::uint64_t scopeIntervalTicks_i;
  const std::uint64_t pwaIntervalTicks_i;
  Scope scope_i;
  std::array<Boxcar, kBoxcars> boxcars_i;
  std::array<Pwa, kPwasPerSide> inputPwas_i;
  std::array<Pwa, kPwasPerSide> outputPwas_i;
  std::vector<std::int16_t> scopeSamples_i;
};

}  // namespace test
}  // namespace norvex
