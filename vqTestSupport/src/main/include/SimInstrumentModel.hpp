#pragma once
// The instrument behind the simulated second-family device: what its
// demodulators, aux inputs, digital inputs and PID controllers measure. It
// knows nothing of packages or sockets; SimQMBDeviceCore asks it for the
// values of each record and hands it the host's register writes.
//
// Signal input: a resonance H(f) = A / (1 + jQ(f/f0 - f0/f)) (silent without
// one), an optional tone at the reference frequency + df and white noise of a
// set density per quadrature (one-sided, V/sqrt(Hz)) from a seeded generator.
//
// Demodulator n: reference = its oscillator (oscselect register, else the
// table 0,0,0,0,1,1,1,1) x harmonic; X + iY = (H + tone + noise) rotated by
// the phase-shift register, through `order` identical first-order sections of
// the time constant, discretised exactly over each record interval with the
// input held. A frequency write takes effect at the record `frequencyLatency`
// records after the next one; the record's frequency field follows it.
//
// Registers as a device takes them: order 1..8, time constant clamped to
// [tcMin, tcMax] and rounded to a whole multiple of tcMin, rates a whole
// number of device ticks (read back as clock / ticks). The stream runs at the
// largest demodulator rate.
//
// PID controller n, while enabled: a closed loop at its stream rate. The
// setpoint (plus a square disturbance) drives the plant K / (tau s + 1) with
// a delay through P + I/s + D s / (td s + 1); the output is held within the
// limit registers.
//
// Not thread-safe: the core calls it under its own lock.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <vector>

namespace norvex {
namespace test {

// A register word as the float it holds, and a value as such a word.
inline float wordToFloat(std::uint32_t word) {
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

inline std::uint32_t floatToWord(double value) {
  const float f = static_cast<float>(value);
  std::uint32_t word;
  std::memcpy(&word, &f, sizeof word);
  return word;
}

// A slow signal on an aux input: constant, sine or square.
struct SimWaveform {
  enum Kind_enum { CONSTANT, SINE, SQUARE };
  Kind_enum kind = CONSTANT;
  double amplitude = 0.0;  // volts; a square swings offset +- amplitude
  double frequency = 0.0;  // Hz
  double duty = 0.5;       // square: fraction of the period at offset + amplitude
  double offset = 0.0;     // volts; the constant's value
  // The value at a device time; a square switches exactly on its tick.
  double at(std::uint64_t ticks, double clockHz) const;
};

// A word held for a dwell time; a list of them repeats.
struct SimWordStep {
  std::uint32_t word = 0;
  double dwell = 0.0;  // seconds
};

struct SimInstrumentConfig {
  bool enabled = false;
  // Device under test; f0 = 0: nothing on the signal input.
  double resonanceF0 = 0.0;
  double resonanceQ = 1.0;
  double resonanceAmplitude = 1.0;
  double toneOffset = 0.0;  // Hz from the reference
  double toneAmplitude = 0.0;
  double noiseDensity = 0.0;  // V/sqrt(Hz) in X and in Y
  std::uint64_t seed = 1;
  double tcMin = 1.0e-7;
  double tcMax = 500.0;
  double initialTimeConstant = 1.0e-3;
  // The state a lock-in may be left in before the host connects: every
  // demodulator's order, the demodulators enabled (bit n: demodulator n, at
  // the stream's default rate) and the oscillators' frequencies in Hz.
  unsigned initialOrder = 1;
  std::uint32_t initialEnabled = 0;
  // Records carry the enabled demodulators only, as a lock-in sends them; a
  // demodulator switched off leaves its stream.
  bool gateDemods = false;
  std::vector<double> initialFrequencies;
  std::uint32_t frequencyLatency = 0;  // records
  SimWaveform aux[2];
  std::vector<SimWordStep> dio;      // empty: the record number, as without the model
  std::vector<SimWordStep> trigger;  // empty: 0
  double plantGain = 1.0;
  double plantTau = 1.0e-3;
  double plantDelay = 0.0;
  double disturbanceAmplitude = 0.0;
  double disturbancePeriod = 0.0;  // s; 0: none
  double initialPidRate = 1000.0;
  // Periodic signals locked to oscillator 0: the amplitudes (V) of its
  // harmonics 1, 2, ... (sine phase) on the signal input, which the scope,
  // the boxcars and the input PWAs measure, and on the signal output, which
  // the output PWAs measure. Empty: silent.
  std::vector<double> inputWave;
  std::vector<double> outputWave;
};

class SimInstrumentModel {
public:
  static constexpr unsigned kDemods = 8;
  static constexpr unsigned kOscillators = 4;
  static constexpr unsigned kPids = 4;
  static constexpr std::uint32_t kOscBase = 0x3400, kOscStride = 0x10;
  static constexpr std::uint32_t kDemodBase = 0x3500, kDemodStride = 0x40;
  static constexpr std::uint32_t kPidBase = 0x2000, kPidStride = 0x100;
  // The modulators and the order, time-constant and harmonic words of their
  // carrier and two sideband filters.
  static constexpr unsigned kMods = 2;
  static constexpr std::uint32_t kModBase = 0x2400, kModStride = 0x100;
  static constexpr std::uint32_t kModOrders[3] = {0x3C, 0x40, 0x44};
  static constexpr std::uint32_t kModTimeConstants[3] = {0x48, 0x4C, 0x50};
  static constexpr std::uint32_t kModHarmonics[3] = {0x60, 0x64, 0x68};
  static constexpr unsigned kPlls = 2;
  static constexpr std::uint32_t kPllBase = 0x2A00, kPllStride = 0x80;
  // The signal outputs and their range word (volts, single precision).
  static constexpr unsigned kSigOuts = 2;
  static constexpr std::uint32_t kSigOutBase = 0x1600, kSigOutStride = 0x40, kSigOutRange = 0x04;
  // The range the outputs power on at: one the device offers (1 V).
  static constexpr double kPowerOnOutputRange = 1.0;
  // A loop rate the controllers run at: the base rate 14.0625 MHz over 8.
  static constexpr double kPowerOnLoopRate = 14062500.0 / 8;
  static constexpr std::uint32_t kPidStreamBase = 0xA800, kPidStreamStride = 0x100;
  static constexpr std::uint32_t kAuxInStream = 0xC100;
  static constexpr std::uint32_t kDioStream = 0xCA00;
  static constexpr std::uint32_t kDemodScaling = 0x4800, kPidScaling = 0x4900, kAuxInScaling = 0x4F00;
  // Volts of one step of the demodulator words' value bits (the low ten
  // bits carry the harmonic), at the scale 1 the device reports.
  static constexpr double kDemodFixedPoint = 3.14018491736755e-16;
  // Full scale of the aux inputs' 16-bit counts, as reported.
  static constexpr double kAuxFullScale = 10.0;
  // PID stream values are fixed point with this many fraction bits.
  static constexpr int kPidFractionBits = 32;

  enum StepTarget_enum { STEP_AUX0, STEP_AMPLITUDE };

  struct DemodValues {
    double x = 0.0;
    double y = 0.0;
    std::uint64_t frequencyWord = 0;  // 48-bit oscillator word
    std::uint16_t harmonic = 1;
  };
  struct RecordValues {
    std::uint32_t trigger = 0;
    std::uint32_t dio = 0;
    double aux[2] = {0.0, 0.0};
    DemodValues demod[kDemods];
  };
  struct PidSample {
    std::uint64_t timeStamp;
    double value;
    double error;
  };

  SimInstrumentModel(const SimInstrumentConfig& config, double clockHz, double recordRate);

  const SimInstrumentConfig& config() const { return config_i; }
  double clockHz() const { return clockHz_i; }

  // The register words the device shows from the start.
  void initialRegisters(std::map<std::uint32_t, std::uint32_t>& registers) const;
  // What any lock-in shows at power-on, model or not: every filter (the
  // demodulators', a modulator's carrier and sidebands', a PLL's) has an order
  // the instrument can run (1 to 8) and a time constant above zero, every
  // demodulation a harmonic from 1 and every PID and PLL loop a rate.
  static void powerOnRegisters(const SimInstrumentConfig& config, std::map<std::uint32_t, std::uint32_t>& registers);

  // A host write of one word, changed in place to the value the device
  // takes. `nextRecord` is the index of the next demodulator record,
  // `nowTicks` the device time.
  void writeWord(std::uint32_t address, std::uint32_t& word, std::uint64_t nextRecord, std::uint64_t nowTicks);

  // Ticks between two demodulator records (the largest rate wins).
  std::uint64_t recordTicks() const { return recordTicks_i; }
  // The interval while no enabled demodulator has a rate; 0 stops the stream.
  void setDefaultRecordTicks(std::uint64_t ticks) {
    defaultRecordTicks_i = ticks;
    updateRecordTicks();
  }

  // Record `index` at `timeStamp`: the filters advance by one interval.
  void nextRecord(std::uint64_t index, std::uint64_t timeStamp, RecordValues& out);

  // A step at the next record: aux 0 by `value` volts, or A to `value`.
  // Returns a serial; stepTimeStamp(serial) gives that record's time stamp once sent.
  std::uint64_t armStep(StepTarget_enum target, double value);
  bool stepTimeStamp(std::uint64_t serial, std::uint64_t& timeStamp) const;

  // PID samples of controller n due up to `nowTicks`, at most `limit`.
  bool pidEnabled(unsigned n) const { return pid_i[n].enabled; }
  // The demodulators a record carries out of `present` (bit n: demodulator n).
  std::uint16_t carried(std::uint16_t present) const;
  void pidSamples(unsigned n, std::uint64_t nowTicks, std::size_t limit, std::vector<PidSample>& out);

  // Oscillator n's 48-bit frequency word as last written (the acquisition
  // units follow a write at once; only the demodulator records lag).
  std::uint64_t oscillatorWord(unsigned n) const { return osc_i[n % kOscillators].written & 0xFFFFFFFFFFFFull; }
  // A deviate of mean 0 and variance 1 from the model's seeded noise.
  double normalDeviate() {
    double first;
    double second;
    gaussianPair(first, second);
    return first;
  }

  // Time constant and order as taken (for tests and the closed forms).
  double timeConstant(unsigned demod) const { return demod_i[demod].timeConstant; }
  unsigned order(unsigned demod) const { return demod_i[demod].order; }
  // The frequency word a demodulator measures: its oscillator's running
  // frequency times its harmonic.
  std::uint64_t demodFrequencyWord(unsigned demod) const;
  static constexpr std::uint32_t kDemodFrequency = 0x2C;

  // Resonance response at f.
  double responseRe(double f) const;
  double responseIm(double f) const;

  // Register addresses, for tests.
  static std::uint32_t demodRegister(unsigned n, std::uint32_t offset) {
    return kDemodBase + kDemodStride * n + offset;
  }
  static std::uint32_t oscRegister(unsigned n) { return kOscBase + kOscStride * n; }
  static std::uint32_t pidRegister(unsigned n, std::uint32_t offset) { return kPidBase + kPidStride * n + offset; }
  static std::uint32_t modRegister(unsigned n, std::uint32_t offset) { return kModBase + kModStride * n + offset; }
  static std::uint32_t pllRegister(unsigned n, std::uint32_t offset) { return kPllBase + kPllStride * n + offset; }

private:
  struct Demod {
    unsigned order = 1;
    double timeConstant = 1e-3;
    std::uint64_t rateTicks = 0;  // 0: no rate of its own
    bool oscSelected = false;
    unsigned oscSelect = 0;
    unsigned harmonic = 1;
    double phaseShift = 0.0;  // degrees
    double stateX[8] = {};
    double stateY[8] = {};
    double coefficients[8] = {};    // e^-T/tc (T/tc)^m / m!
    double coefficientsFor = -1.0;  // the T / tc they were made for
    double responseFor = -1.0;      // the reference H was worked out for, at responseAmplitude
    double responseAmplitude = 0.0;
    double responseX = 0.0;
    double responseY = 0.0;
  };
  struct PendingFrequency {
    std::uint64_t fromRecord;
    std::uint64_t word;
  };
  struct Oscillator {
    std::uint64_t word = 0;     // in the records
    std::uint64_t written = 0;  // in the register
    std::deque<PendingFrequency> pending;
  };
  struct Pid {
    bool enabled = false;
    double setpoint = 0.0, p = 0.0, i = 0.0, d = 0.0, dLimitTc = 0.0;
    double upper = 10.0, lower = -10.0;
    std::uint64_t intervalTicks = 0;
    std::uint64_t nextTicks = 0;
    double startSeconds = 0.0;
    double plant = 0.0, integral = 0.0, derivativeState = 0.0, lastError = 0.0;
    bool first = true;
    std::vector<double> delayLine;
    std::size_t delayAt = 0;
  };
  struct Step {
    std::uint64_t serial = 0;
    StepTarget_enum target = STEP_AUX0;
    double value = 0.0;
  };

  std::uint64_t ticksFor(double rate) const;
  double takenRate(std::uint64_t ticks) const { return clockHz_i / double(ticks); }
  void updateRecordTicks();
  void writeDemodWord(unsigned n, std::uint32_t offset, std::uint32_t& word);
  void writePidWord(unsigned n, std::uint32_t offset, std::uint32_t& word, std::uint64_t nowTicks);
  void filter(Demod& demod, double inputX, double inputY, double intervalOverTc);
  void gaussianPair(double& first, double& second);
  std::uint32_t wordAt(const std::vector<SimWordStep>& steps, std::uint64_t ticks) const;
  std::uint64_t dwellTicks(const SimWordStep& step) const {
    return std::uint64_t(std::llround(step.dwell * clockHz_i));
  }
  void resetPid(Pid& pid, std::uint64_t nowTicks);

  SimInstrumentConfig config_i;
  double clockHz_i;
  std::uint64_t defaultRecordTicks_i;
  std::uint64_t recordTicks_i;
  Demod demod_i[kDemods];
  bool enabled_i[kDemods] = {};
  Oscillator osc_i[kOscillators];
  Pid pid_i[kPids];
  double auxOffset0_i = 0.0;
  double amplitude_i;
  std::vector<Step> steps_i;
  std::map<std::uint64_t, std::uint64_t> stepStamps_i;
  std::uint64_t stepSerial_i = 0;
  std::vector<double> normals_i;
  std::uint64_t noiseState_i;
};

}  // namespace test
}  // namespace norvex
