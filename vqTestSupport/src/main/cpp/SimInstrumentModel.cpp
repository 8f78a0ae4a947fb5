/*
 * Simulates a lock-in style instrument whose time is counted in clock ticks. writeWord decodes a
 * register address, queues oscillator frequencies and hands the rest to the demodulator and PID
 * writers, which may replace the word by the value taken. nextRecord first applies armed steps and
 * due frequencies, then gives each demodulator its response plus tone, noise and phase rotation
 * and passes that through its filter cascade. The shared record interval follows from the enabled
 * demodulators' rates and sets noise level and filter decay. pidSamples runs closed loops on their
 * own tick counters. Calls must come in time order, since queues and filter states only move
 * forward.
 */
#include "SimInstrumentModel.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvex {
namespace test {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Normal deviates drawn from a table small enough to stay in the cache.
constexpr unsigned kNormalBits = 13;
// A power of two, so a field of 13 random bits is a valid index without a modulo. The count, 8192,
// is also even, which the pairwise fill in the constructor relies on.
constexpr std::size_t kNormalTable = std::size_t(1) << kNormalBits;
// Rates above clock / kMinRateTicks are not taken.
constexpr std::uint64_t kMinRateTicks = 128;
// The oscillators demodulators 0..7 run on without an oscillator selection.
constexpr unsigned kDefaultOscillator[SimInstrumentModel::kDemods] = {0, 0, 0, 0, 1, 1, 1, 1};

// Register offsets within a unit.
constexpr std::uint32_t kDemodOrder = 0x04, kDemodRate = 0x0C, kDemodOscSelect = 0x10, kDemodHarmonic = 0x14,
                        kDemodPhaseShift = 0x18, kDemodTimeConstant = 0x24, kDemodEnable = 0x28;
constexpr std::uint32_t kPidEnable = 0x00, kPidSetpoint = 0x10, kPidDLimitTc = 0x14, kPidUpper = 0x18, kPidLower = 0x1C,
                        kPidP = 0x20, kPidI = 0x24, kPidD = 0x28, kPidStreamRate = 0x5C, kPidRate = 0x64;
constexpr std::uint32_t kPllRate = 0x04, kPllOrder = 0x30, kPllTimeConstant = 0x34;

// Adds a fixed odd constant to the state and scrambles a copy of the sum. The state itself thus
// steps through all 2^64 values before it repeats, and a seed of 0 works like any other.
std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Measures upward from the next lower integer, so 2.75 gives 0.75 and -0.25 gives 0.75 too, where
// a truncating cast would leave -0.25.
double unitFraction(double v) { return v - std::floor(v); }

}  // namespace

// Computes the value from the absolute tick count and keeps no state, so ticks may be asked for in
// any order.
double SimWaveform::at(std::uint64_t ticks, double clockHz) const {
  switch (kind) {
    case SINE: return offset + amplitude * std::sin(kTwoPi * frequency * (double(ticks) / clockHz));
    case SQUARE: {
      // A frequency of 0 has no period to divide by, so the square rests at its high level. The
      // negated comparison sends NaN the same way.
      if (!(frequency > 0.0)) return offset + amplitude;
      const long double period = (long double)clockHz / frequency;
      // The phase is a remainder in ticks, and fmod adds no rounding of its own however large the
      // tick count grows. With a 1000 Hz clock, 10 Hz and a duty of 0.25 the period is 100 ticks:
      // tick 120 lies at 0.2 and is high, tick 130 at 0.3 and is low.
      const long double into = std::fmod((long double)ticks, period) / period;
      return offset + (into < duty ? amplitude : -amplitude);
    }
    case CONSTANT: break;
  }
  return offset;
}

// A positive record rate gives a default interval of at least one tick. A rate of 0 or less gives
// 0 ticks, which initialRegisters takes as having no rate to show.
SimInstrumentModel::SimInstrumentModel(const SimInstrumentConfig& config, double clockHz, double recordRate)
    : config_i(config),
      clockHz_i(clockHz),
      defaultRecordTicks_i(
          recordRate > 0 ? std::max<std::uint64_t>(1, std::uint64_t(std::llround(clockHz / recordRate))) : 0),
      recordTicks_i(defaultRecordTicks_i),
      amplitude_i(config.resonanceAmplitude),
      noiseState_i(config.seed) {
  for (unsigned n = 0; n < kDemods; ++n) {
    // Passed through float because the register holds a float: the model then filters with the
    // very value that initialRegisters writes out.
    demod_i[n].timeConstant = double(float(config.initialTimeConstant));
    demod_i[n].order = std::max(1u, std::min(8u, config.initialOrder));
    enabled_i[n] = (config.initialEnabled >> n) & 1u;
    if (enabled_i[n]) demod_i[n].rateTicks = defaultRecordTicks_i;
  }
  for (unsigned n = 0; n < kOscillators && n < config.initialFrequencies.size(); ++n) {
    const double hz = std::max(0.0, std::min(config.initialFrequencies[n], clockHz_i));
    // A frequency is kept as a fraction of the clock scaled by 2^48, so a quarter of the clock is
    // 2^46. Setting word and written together puts the start value in force at once and makes it
    // the base into which a later half-word write is merged.
    osc_i[n].word = osc_i[n].written = std::uint64_t(std::llround(std::ldexp(hz / clockHz_i, 48)));
  }
  auxOffset0_i = config.aux[0].offset;
  // A table of normal deviates, drawn from with a fast generator: the same
  // seed gives the same noise on every machine.
  std::mt19937_64 source(config.seed);
  normals_i.resize(kNormalTable);
  double sum = 0.0;
  for (std::size_t i = 0; i < kNormalTable; i += 2) {
    // Adding 1 moves u1 into (0, 1], so the logarithm below stays finite. The shift keeps 53
    // random bits, as many as a double holds exactly.
    const double u1 = (double(source() >> 11) + 1.0) * 0x1.0p-53;
    const double u2 = double(source() >> 11) * 0x1.0p-53;
    const double r = std::sqrt(-2.0 * std::log(u1));
    // The Box-Muller transform turns two uniform numbers into two independent normal ones, hence
    // the loop step of 2.
    normals_i[i] = r * std::cos(kTwoPi * u2);
    normals_i[i + 1] = r * std::sin(kTwoPi * u2);
    sum += normals_i[i] + normals_i[i + 1];
  }
  // Exactly mean 0 and variance 1 over the table, so the noise density is exact.
  const double mean = sum / double(kNormalTable);
  // Squares are summed only after the mean is taken off, so that their average is the variance of
  // the final table up to the scale factor.
  double squares = 0.0;
  for (double& v : normals_i) {
    v -= mean;
    squares += v * v;
  }
  const double scale = 1.0 / std::sqrt(squares / double(kNormalTable));
  for (double& v : normals_i) v *= scale;
  for (Pid& pid : pid_i) pid.intervalTicks = ticksFor(config.initialPidRate);
}

// Converts a rate in Hz to whole clock ticks. Zero, negative and NaN rates give 0, which callers
// treat as no rate. Other results are held between 128 and 1e15 ticks, which also keeps the
// integer cast in range. With a 60 MHz clock, 1 MHz would need 60 ticks and gets 128, a real rate
// of 468750 Hz.
std::uint64_t SimInstrumentModel::ticksFor(double rate) const {
  if (!(rate > 0.0)) return 0;
  const double ticks = std::round(clockHz_i / rate);
  return std::uint64_t(std::max(double(kMinRateTicks), std::min(ticks, 1e15)));
}

// Works from the configuration alone and touches no model state. It overwrites entries at these
// addresses and leaves the others. initialRegisters fills some of the same demodulator and PID
// registers from the model, so the later of the two calls decides what they hold.
void SimInstrumentModel::powerOnRegisters(const SimInstrumentConfig& config,
                                          std::map<std::uint32_t, std::uint32_t>& registers) {
  const unsigned order = std::max(1u, std::min(8u, config.initialOrder));
  const std::uint32_t timeConstant = floatToWord(std::max(config.initialTimeConstant, config.tcMin));
  const std::uint32_t loopRate = floatToWord(kPowerOnLoopRate);
  for (unsigned n = 0; n < kDemods; ++n) {
    registers[demodRegister(n, kDemodOrder)] = order;
    registers[demodRegister(n, kDemodHarmonic)] = 1;
    registers[demodRegister(n, kDemodTimeConstant)] = timeConstant;
  }
  for (unsigned n = 0; n < kMods; ++n) {
    for (unsigned filter = 0; filter < 3; ++filter) {
      registers[modRegister(n, kModOrders[filter])] = order;
      registers[modRegister(n, kModTimeConstants[filter])] = timeConstant;
      registers[modRegister(n, kModHarmonics[filter])] = 1;
    }
  }
  for (unsigned n = 0; n < kPids; ++n) {
    registers[pidRegister(n, kPidRate)] = loopRate;
    registers[pidRegister(n, kPidStreamRate)] = floatToWord(std::max(config.initialPidRate, 1.0));
  }
  // A range no list of the device names (0) is no state a device powers on in.
  for (unsigned n = 0; n < kSigOuts; ++n) {
    registers[kSigOutBase + kSigOutStride * n + kSigOutRange] = floatToWord(kPowerOnOutputRange);
  }
  for (unsigned n = 0; n < kPlls; ++n) {
    registers[pllRegister(n, kPllRate)] = loopRate;
    registers[pllRegister(n, kPllOrder)] = order;
    registers[pllRegister(n, kPllTimeConstant)] = timeConstant;
  }
}

// Uses the word in force, not one still waiting in the pending queue. Until an oscillator select
// is written, the default table applies, so demodulators 0 to 3 follow oscillator 0 and 4 to 7
// follow oscillator 1. A word of 2^40 at harmonic 3 gives 3 * 2^40.
std::uint64_t SimInstrumentModel::demodFrequencyWord(unsigned demod) const {
  const Demod& d = demod_i[demod];
  return osc_i[d.oscSelected ? d.oscSelect : kDefaultOscillator[demod]].word * d.harmonic;
}

// Publishes the model's present state, with rates converted back from tick counts so that a reader
// sees the rate really taken.
void SimInstrumentModel::initialRegisters(std::map<std::uint32_t, std::uint32_t>& registers) const {
  for (unsigned n = 0; n < kDemods; ++n) {
    // The 64-bit word is spread over two registers, the low half at the lower address.
    registers[demodRegister(n, kDemodFrequency)] = std::uint32_t(demodFrequencyWord(n));
    registers[demodRegister(n, kDemodFrequency) + 4] = std::uint32_t(demodFrequencyWord(n) >> 32);
    registers[demodRegister(n, kDemodOrder)] = demod_i[n].order;
    registers[demodRegister(n, kDemodHarmonic)] = demod_i[n].harmonic;
    registers[demodRegister(n, kDemodTimeConstant)] = floatToWord(demod_i[n].timeConstant);
    registers[demodRegister(n, kDemodEnable)] = enabled_i[n] ? 1 : 0;
    // Without a default interval the rate register keeps whatever the map already held.
    if (defaultRecordTicks_i != 0)
      registers[demodRegister(n, kDemodRate)] = floatToWord(takenRate(defaultRecordTicks_i));
    // The scale factors the host reads at connect: the model's words are volts at scale 1.
    registers[kDemodScaling + 4 * n] = floatToWord(1.0);
  }
  for (unsigned n = 0; n < kOscillators; ++n) {
    // These registers show the value last written, while the demodulator frequencies show the word
    // in force. The two differ as long as a write waits for its record.
    registers[oscRegister(n)] = std::uint32_t(osc_i[n].written);
    registers[oscRegister(n) + 4] = std::uint32_t(osc_i[n].written >> 32);
  }
  for (unsigned n = 0; n < kPids; ++n) {
    registers[pidRegister(n, kPidUpper)] = floatToWord(pid_i[n].upper);
    registers[pidRegister(n, kPidLower)] = floatToWord(pid_i[n].lower);
    registers[pidRegister(n, kPidStreamRate)] = floatToWord(takenRate(pid_i[n].intervalTicks));
    const double scale = std::ldexp(1.0, -kPidFractionBits);
    registers[kPidScaling + 16 * n] = floatToWord(scale);
    registers[kPidScaling + 16 * n + 4] = floatToWord(scale);
    registers[kPidScaling + 16 * n + 8] = 0;  // centre
    registers[kPidScaling + 16 * n + 12] = 0;
  }
  for (unsigned n = 0; n < 2; ++n) registers[kAuxInScaling + 4 * n] = floatToWord(kAuxFullScale);
}

// --- Register writes -------------------------------------------------------------

void SimInstrumentModel::writeWord(std::uint32_t address, std::uint32_t& word, std::uint64_t nextRecord,
                                   std::uint64_t nowTicks) {
  // Each block is an array of equal units: dividing by the stride gives the unit, the remainder
  // gives the register within it. An address outside the three blocks changes neither the model
  // nor the word.
  if (address >= kOscBase && address < kOscBase + kOscStride * kOscillators) {
    const unsigned n = (address - kOscBase) / kOscStride;
    const std::uint32_t offset = (address - kOscBase) % kOscStride;
    Oscillator& osc = osc_i[n];
    if (offset == 0) {
      // A frequency arrives as two 32-bit writes in either order. Each half is merged into the
      // last written value, so writing one half alone keeps the other.
      osc.written = (osc.written & ~std::uint64_t{0xFFFFFFFF}) | word;
    } else if (offset == 4) {
      osc.written = (osc.written & 0xFFFFFFFF) | (std::uint64_t(word) << 32);
    } else {
      return;
    }
    // A later write for the same record replaces the earlier one.
    const std::uint64_t from = nextRecord + config_i.frequencyLatency;
    while (!osc.pending.empty() && osc.pending.back().fromRecord >= from) osc.pending.pop_back();
    // Popping from the back keeps fromRecord strictly rising, which lets nextRecord stop at the
    // first entry not yet due. If both halves are written while record 100 is next and the latency
    // is 2, a single entry for record 102 remains, holding the complete word. The mask cuts the
    // value to the 48 bits of a frequency word.
    osc.pending.push_back(PendingFrequency{from, osc.written & 0xFFFFFFFFFFFFull});
    return;
  }
  if (address >= kDemodBase && address < kDemodBase + kDemodStride * kDemods) {
    writeDemodWord((address - kDemodBase) / kDemodStride, (address - kDemodBase) % kDemodStride, word);
    return;
  }
  if (address >= kPidBase && address < kPidBase + kPidStride * kPids) {
    writePidWord((address - kPidBase) / kPidStride, (address - kPidBase) % kPidStride, word, nowTicks);
  }
}

// Where a value is clamped or rounded, the result goes back through word, so that the caller holds
// what the model uses.
void SimInstrumentModel::writeDemodWord(unsigned n, std::uint32_t offset, std::uint32_t& word) {
  Demod& demod = demod_i[n];
  switch (offset) {
    case kDemodOrder:
      // 0 becomes 1 and 20 becomes 8. filter uses order - 1 as an index into a table of eight and
      // depends on this range.
      demod.order = std::max(1u, std::min(8u, word));
      word = demod.order;
      break;
    case kDemodHarmonic:
      demod.harmonic = std::max(1u, std::min(1023u, word));
      word = demod.harmonic;
      break;
    case kDemodOscSelect:
      // From the first select write on, the default table no longer applies, even if oscillator 0
      // is chosen. The clamp keeps the index within osc_i.
      demod.oscSelected = true;
      demod.oscSelect = std::min(word, kOscillators - 1);
      word = demod.oscSelect;
      break;
    case kDemodPhaseShift:
      // NaN and infinity become 0, because a non-finite phase would pass through the rotation into
      // the filter states and stay there.
      demod.phaseShift = std::isfinite(wordToFloat(word)) ? double(wordToFloat(word)) : 0.0;
      word = floatToWord(demod.phaseShift);
      break;
    case kDemodTimeConstant: {
      double tc = double(wordToFloat(word));
      if (!(tc > config_i.tcMin)) tc = config_i.tcMin;  // NaN and the tiny alike
      tc = std::min(tc, config_i.tcMax);
      // Time constants are whole multiples of tcMin: with a tcMin of 1e-7, 2.6e-7 becomes 3e-7.
      // The upper limit is applied again because rounding up can pass tcMax when that is not a
      // multiple itself.
      tc = std::min(std::max(std::round(tc / config_i.tcMin), 1.0) * config_i.tcMin, config_i.tcMax);
      word = floatToWord(tc);
      // Read back from the float word, so the filter works with exactly the value the register
      // shows.
      demod.timeConstant = double(wordToFloat(word));
      // The ratio of interval to time constant is not negative, so -1 marks the cached
      // coefficients as stale.
      demod.coefficientsFor = -1.0;
      break;
    }
    case kDemodRate:
      // The word returned is the rate that the whole tick count gives, not the one asked for. A
      // rate of 0 takes the demodulator out of the choice in updateRecordTicks.
      demod.rateTicks = ticksFor(double(wordToFloat(word)));
      word = demod.rateTicks == 0 ? 0 : floatToWord(takenRate(demod.rateTicks));
      updateRecordTicks();
      break;
    case kDemodEnable:
      enabled_i[n] = word != 0;
      updateRecordTicks();
      break;
    default: break;
  }
}

// Bit n stands for demodulator n. Without gating the mask passes unchanged; with it, 0xFF becomes
// 0x05 when only demodulators 0 and 2 are enabled.
std::uint16_t SimInstrumentModel::carried(std::uint16_t present) const {
  if (!config_i.gateDemods) return present;
  std::uint16_t enabled = 0;
  for (unsigned n = 0; n < kDemods; ++n) enabled |= enabled_i[n] ? std::uint16_t(1u << n) : 0;
  return present & enabled;
}

// Records follow the fastest demodulator that is enabled and has a rate, which is the smallest
// tick count: 512 and 128 give 128. Zero can stand for "none found yet" because entries without a
// rate are skipped. If none qualifies, the default interval returns. Must run after each change to
// a rate or an enable flag.
void SimInstrumentModel::updateRecordTicks() {
  std::uint64_t ticks = 0;
  for (unsigned n = 0; n < kDemods; ++n) {
    if (!enabled_i[n] || demod_i[n].rateTicks == 0) continue;
    ticks = ticks == 0 ? demod_i[n].rateTicks : std::min(ticks, demod_i[n].rateTicks);
  }
  recordTicks_i = ticks == 0 ? defaultRecordTicks_i : ticks;
}

// Gains, limits and setpoint take effect with the next sample and leave the loop's state alone.
// Only switching on a stopped loop or changing the rate of a running one starts it afresh.
void SimInstrumentModel::writePidWord(unsigned n, std::uint32_t offset, std::uint32_t& word, std::uint64_t nowTicks) {
  Pid& pid = pid_i[n];
  // Non-finite input counts as 0, since one such value would remain in the integrator and the
  // plant.
  const double value = std::isfinite(wordToFloat(word)) ? double(wordToFloat(word)) : 0.0;
  switch (offset) {
    case kPidEnable:
      // Tested before the flag is updated, so only the change from off to on resets. Writing the
      // enable again to a running loop does not disturb it.
      if (word != 0 && !pid.enabled) resetPid(pid, nowTicks);
      pid.enabled = word != 0;
      break;
    case kPidSetpoint: pid.setpoint = value; break;
    case kPidDLimitTc: pid.dLimitTc = std::max(0.0, value); break;
    case kPidUpper: pid.upper = value; break;
    case kPidLower: pid.lower = value; break;
    case kPidP: pid.p = value; break;
    case kPidI: pid.i = value; break;
    case kPidD: pid.d = value; break;
    case kPidStreamRate: {
      const std::uint64_t ticks = ticksFor(value);
      if (ticks == 0) {
        // A rate that yields no ticks is not taken: the interval stays, and the word reports the
        // rate still in force.
        word = floatToWord(takenRate(pid.intervalTicks));
        break;
      }
      pid.intervalTicks = ticks;
      word = floatToWord(takenRate(ticks));
      // The delay line is measured in samples, so a new interval needs a line of another length,
      // which the reset provides.
      if (pid.enabled) resetPid(pid, nowTicks);
      break;
    }
    default: break;
  }
}

// Brings the loop to rest with its first sample due at nowTicks. The interval has to be set before
// this call, because the length of the delay line is derived from it.
void SimInstrumentModel::resetPid(Pid& pid, std::uint64_t nowTicks) {
  pid.nextTicks = nowTicks;
  pid.startSeconds = double(nowTicks) / clockHz_i;
  pid.plant = 0.0;
  pid.integral = 0.0;
  pid.derivativeState = 0.0;
  pid.lastError = 0.0;
  pid.first = true;
  const double interval = double(pid.intervalTicks) / clockHz_i;
  const auto delaySamples = std::size_t(std::llround(std::max(0.0, config_i.plantDelay) / interval));
  // One slot more than the delay, so that the slot after the newest is the one written the full
  // delay ago. A delay of 3 ms at 1 ms per sample needs 4 slots; without delay the single slot
  // returns the output just written.
  pid.delayLine.assign(delaySamples + 1, 0.0);
  pid.delayAt = 0;
}

// --- Demodulator records -----------------------------------------------------------

double SimInstrumentModel::responseRe(double f) const {
  // Real part of A / (1 + i d) with d = Q (f / f0 - f0 / f), which peaks at A on resonance and is
  // A / 2 at d = 1. An f0 of 0 or less means no device, and a reference of 0 would divide by zero,
  // so both give 0.
  if (config_i.resonanceF0 <= 0.0 || f <= 0.0) return 0.0;
  const double detune = config_i.resonanceQ * (f / config_i.resonanceF0 - config_i.resonanceF0 / f);
  return amplitude_i / (1.0 + detune * detune);
}

// The matching imaginary part, positive below the resonance and negative above it: with A = 1 it
// is 0.5 at d = -1 and -0.5 at d = 1. The detuning must be computed as in responseRe, or the two
// no longer describe one response.
double SimInstrumentModel::responseIm(double f) const {
  if (config_i.resonanceF0 <= 0.0 || f <= 0.0) return 0.0;
  const double detune = config_i.resonanceQ * (f / config_i.resonanceF0 - config_i.resonanceF0 / f);
  return -amplitude_i * detune / (1.0 + detune * detune);
}

// One 64-bit draw serves both values, the top 13 bits picking one and the bottom 13 the other. The
// generator state is shared by all demodulators, so the order of calls decides which of them gets
// which noise.
void SimInstrumentModel::gaussianPair(double& first, double& second) {
  const std::uint64_t bits = splitMix(noiseState_i);
  first = normals_i[bits >> (64 - kNormalBits)];
  second = normals_i[bits & (kNormalTable - 1)];
}

// Dwell times count whole device ticks, so a word changes exactly on its tick.
std::uint32_t SimInstrumentModel::wordAt(const std::vector<SimWordStep>& steps, std::uint64_t ticks) const {
  std::uint64_t period = 0;
  for (const SimWordStep& s : steps) period += dwellTicks(s);
  // An empty list gives 0. A list without any dwell time gives its first word, which also avoids a
  // modulo by zero.
  if (steps.empty() || period == 0) return steps.empty() ? 0 : steps.front().word;
  // The list repeats from tick 0. With dwells of 10 and 30 ticks, tick 85 is 5 into the period and
  // gives the first word, tick 55 is 15 into it and gives the second.
  std::uint64_t into = ticks % period;
  for (const SimWordStep& s : steps) {
    if (into < dwellTicks(s)) return s.word;
    into -= dwellTicks(s);
  }
  return steps.back().word;
}

namespace {

// The cascade's deviations from the held input decay as a whole: with
// r = T / tc, section k's new deviation is e^-r sum_j<=k e_j (r^(k-j) / (k-j)!).
// A fixed order lets the compiler unroll it.
template <unsigned Order>
void cascadeStep(const double* c, double* stateX, double* stateY, double inputX, double inputY) {
  // The old deviations are copied out first, because section k needs the old values of all
  // sections up to k, and the loop below overwrites the states.
  double dx[Order];
  double dy[Order];
  for (unsigned j = 0; j < Order; ++j) {
    dx[j] = stateX[j] - inputX;
    dy[j] = stateY[j] - inputY;
  }
  for (unsigned k = 0; k < Order; ++k) {
    double sx = 0.0;
    double sy = 0.0;
    for (unsigned j = 0; j <= k; ++j) {
      sx += c[k - j] * dx[j];
      sy += c[k - j] * dy[j];
    }
    // Example for order 2, r = 1, states at 0 and input 1: both coefficients are 0.368, so the
    // first section moves to 1 - 0.368 = 0.632 and the second to 1 - 0.736 = 0.264.
    stateX[k] = inputX + sx;
    stateY[k] = inputY + sy;
  }
}

}  // namespace

// Moves the cascade on by one record interval with the input held constant. The coefficients
// depend on the ratio of interval to time constant alone and are cached under it, so a new record
// interval refreshes them without further notice.
void SimInstrumentModel::filter(Demod& demod, double inputX, double inputY, double intervalOverTc) {
  if (demod.coefficientsFor != intervalOverTc) {
    // Builds e^-r r^m / m! step by step, each term being the previous one times r / (m + 1). All
    // eight are filled whatever the order, so a change of order needs no new coefficients.
    double term = std::exp(-intervalOverTc);
    for (unsigned m = 0; m < 8; ++m) {
      demod.coefficients[m] = term;
      term *= intervalOverTc / double(m + 1);
    }
    demod.coefficientsFor = intervalOverTc;
  }
  using Step = void (*)(const double*, double*, double*, double, double);
  static constexpr Step kSteps[8] = {cascadeStep<1>, cascadeStep<2>, cascadeStep<3>, cascadeStep<4>,
                                     cascadeStep<5>, cascadeStep<6>, cascadeStep<7>, cascadeStep<8>};
  // Sections beyond the current order are not stepped and keep their old states.
  kSteps[demod.order - 1](demod.coefficients, demod.stateX, demod.stateY, inputX, inputY);
}

void SimInstrumentModel::nextRecord(std::uint64_t index, std::uint64_t timeStamp, RecordValues& out) {
  // Steps armed since the last record take effect in the order of arming: offsets on aux 0 add up,
  // while the last of several amplitudes wins.
  for (const Step& step : steps_i) {
    if (step.target == STEP_AUX0) {
      auxOffset0_i += step.value;
    } else {
      amplitude_i = step.value;
    }
    stepStamps_i[step.serial] = timeStamp;
  }
  steps_i.clear();
  for (Oscillator& osc : osc_i) {
    // Several entries can be due at once; the loop ends with the newest of them in force.
    while (!osc.pending.empty() && osc.pending.front().fromRecord <= index) {
      osc.word = osc.pending.front().word;
      osc.pending.pop_front();
    }
  }

  const double seconds = double(timeStamp) / clockHz_i;
  const double interval = double(recordTicks_i) / clockHz_i;
  // The filter holds its input over the interval that ends at this time stamp, so the tone is
  // taken at the middle. Taken at the end, it would lead by half an interval.
  const double midInterval = seconds - 0.5 * interval;
  // White noise sampled every T seconds covers a bandwidth of 1 / (2 T). At 800 records per second
  // that is 400 Hz, so sigma is 20 times the density.
  const double noiseSigma = config_i.noiseDensity * std::sqrt(0.5 / interval);
  const double hertzPerWord = clockHz_i * 0x1.0p-48;
  const double toneRe = config_i.toneAmplitude * std::cos(kTwoPi * config_i.toneOffset * midInterval);
  const double toneIm = config_i.toneAmplitude * std::sin(kTwoPi * config_i.toneOffset * midInterval);
  for (unsigned n = 0; n < kDemods; ++n) {
    Demod& demod = demod_i[n];
    const Oscillator& osc = osc_i[demod.oscSelected ? demod.oscSelect : kDefaultOscillator[n]];
    const double reference = double(osc.word) * hertzPerWord * double(demod.harmonic);
    // The response changes only with the reference or the amplitude, so it is kept until a
    // frequency, harmonic, oscillator choice or amplitude step alters one of them.
    if (demod.responseFor != reference || demod.responseAmplitude != amplitude_i) {
      demod.responseX = responseRe(reference);
      demod.responseY = responseIm(reference);
      demod.responseFor = reference;
      demod.responseAmplitude = amplitude_i;
    }
    double re = demod.responseX + toneRe;
    double im = demod.responseY + toneIm;
    if (noiseSigma > 0.0) {
      double noiseX;
      double noiseY;
      gaussianPair(noiseX, noiseY);
      re += noiseSigma * noiseX;
      im += noiseSigma * noiseY;
    }
    if (demod.phaseShift != 0.0) {
      const double phi = demod.phaseShift * (kTwoPi / 360.0);
      const double c = std::cos(phi);
      const double s = std::sin(phi);
      // Turns the vector by minus phi: at 90 degrees the input (1, 0) becomes (0, -1). The new
      // real part waits in its own variable because the next line still needs the old one.
      const double rotatedRe = re * c + im * s;
      im = im * c - re * s;
      re = rotatedRe;
    }
    filter(demod, re, im, interval / demod.timeConstant);
    DemodValues& values = out.demod[n];
    // The output is the section at the current order, so a change of order shows at once in the
    // next record.
    values.x = demod.stateX[demod.order - 1];
    values.y = demod.stateY[demod.order - 1];
    values.frequencyWord = osc.word;
    values.harmonic = std::uint16_t(demod.harmonic);
  }
  // at() includes the configured offset, which is taken off again in favour of auxOffset0_i, the
  // offset that steps move.
  out.aux[0] = config_i.aux[0].at(timeStamp, clockHz_i) - config_i.aux[0].offset + auxOffset0_i;
  out.aux[1] = config_i.aux[1].at(timeStamp, clockHz_i);
  // Without configured words the low 32 bits of the record index are sent, so consecutive records
  // carry consecutive numbers.
  out.dio = config_i.dio.empty() ? std::uint32_t(index) : wordAt(config_i.dio, timeStamp);
  out.trigger = wordAt(config_i.trigger, timeStamp);
}

// The step waits until the next record is made. The returned serial is the key under which
// stepTimeStamp later finds the time stamp of that record.
std::uint64_t SimInstrumentModel::armStep(StepTarget_enum target, double value) {
  steps_i.push_back(Step{++stepSerial_i, target, value});
  return stepSerial_i;
}

// False means that no record has applied the step yet; timeStamp then keeps its old value.
bool SimInstrumentModel::stepTimeStamp(std::uint64_t serial, std::uint64_t& timeStamp) const {
  const auto it = stepStamps_i.find(serial);
  if (it == stepStamps_i.end()) return false;
  timeStamp = it->second;
  return true;
}

// --- PID loops -----------------------------------------------------------------

void SimInstrumentModel::pidSamples(unsigned n, std::uint64_t nowTicks, std::size_t limit,
                                    std::vector<PidSample>& out) {
  // Appends the samples due up to nowTicks, but no more than limit. The rest stay due, and the
  // next call carries on from nextTicks, so splitting the time over several calls gives the same
  // samples.
  Pid& pid = pid_i[n];
  if (!pid.enabled || pid.intervalTicks == 0) return;
  const double interval = double(pid.intervalTicks) / clockHz_i;
  // The decay is exact for one interval. A time constant of 0 gives a decay of 0, and the plant
  // then follows its input at once.
  const double plantDecay = config_i.plantTau > 0.0 ? std::exp(-interval / config_i.plantTau) : 0.0;
  const double derivativeDecay = pid.dLimitTc > 0.0 ? std::exp(-interval / pid.dLimitTc) : 0.0;
  // Sorted here, so the two limits may be written in either order, or one at a time.
  const double lower = std::min(pid.lower, pid.upper);
  const double upper = std::max(pid.lower, pid.upper);
  for (std::size_t count = 0; count < limit && pid.nextTicks <= nowTicks; ++count) {
    const double t = double(pid.nextTicks) / clockHz_i - pid.startSeconds;
    double target = pid.setpoint;
    // The disturbance covers the second half of each period, counted from the loop's last reset:
    // with a period of 2 s it acts from 1 s to 2 s, then from 3 s to 4 s.
    if (config_i.disturbancePeriod > 0.0 && unitFraction(t / config_i.disturbancePeriod) >= 0.5) {
      target += config_i.disturbanceAmplitude;
    }
    const double error = target - pid.plant;
    // Starting the filter at the first error makes the first derivative 0 instead of a kick from 0
    // to the full error.
    if (pid.first) pid.derivativeState = error;
    double derivative = 0.0;
    if (pid.dLimitTc > 0.0) {
      // The limited derivative is the distance of the error from its own low-passed value, divided
      // by the time constant. It must be taken before the next line moves that low-passed value.
      derivative = (error - pid.derivativeState) / pid.dLimitTc;
      pid.derivativeState = derivativeDecay * pid.derivativeState + (1.0 - derivativeDecay) * error;
    } else if (!pid.first) {
      derivative = (error - pid.lastError) / interval;
    }
    const double integral = pid.integral + pid.i * interval * error;
    const double unlimited = pid.p * error + integral + pid.d * derivative;
    // min and max return one of their arguments unchanged, so the equality test below is exact.
    // With an upper limit of 1 and an unlimited value of 1.6 the output is 1 and the integral
    // stays as it was.
    const double output = std::min(upper, std::max(lower, unlimited));
    // The integrator holds while the output is held at a limit (no wind-up).
    if (unlimited == output) pid.integral = integral;
    pid.lastError = error;
    pid.first = false;

    out.push_back(PidSample{pid.nextTicks, output, error});

    std::vector<double>& line = pid.delayLine;
    line[pid.delayAt] = output;
    pid.delayAt = (pid.delayAt + 1) % line.size();
    const double delayed = line[pid.delayAt];  // the oldest: written line.size() - 1 samples ago
    // First-order lag with its input held over the interval. With gain 2, decay 0.5 and a delayed
    // output of 1, the plant goes from 0 to 1 and then to 1.5, towards 2. The result enters the
    // error of the next sample only.
    pid.plant = plantDecay * pid.plant + config_i.plantGain * (1.0 - plantDecay) * delayed;
    pid.nextTicks += pid.intervalTicks;
  }
}

}  // namespace test
}  // namespace norvex
