#include "KT7Conversions.hpp"

#include "VQLogger.hpp"

#include <boost/format.hpp>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace norvex {
namespace kt7 {

namespace {

constexpr double kTwoTo48 = 281474976710656.0;
constexpr double kTwoToMinus48 = 3.552713678800501e-15;
constexpr double kTwoToMinus18 = 3.814697265625e-06;
constexpr double kTwoToMinus30 = 9.313225746154785e-10;
constexpr double kShortestTimeConstant = 7.831859283193598e-07;
constexpr double kLongestTimeConstant = 582.8884184714285;
constexpr double kFineScaleFrom = 0.14227173705132848;
constexpr std::uint32_t kCoarse = 0x20000;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::int64_t signExtend(std::uint64_t word, unsigned bits) {
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  const std::uint64_t value = word & mask;
  return (value & sign) ? static_cast<std::int64_t>(value) - static_cast<std::int64_t>(mask) - 1
                        : static_cast<std::int64_t>(value);
}

// floor(log2 n) for n >= 1, 0 below, at most `limit`.
std::uint32_t exponentOf(std::int64_t n, std::uint32_t limit) {
  std::uint32_t e = 0;
  while (n > 1 && e < limit) {
    n >>= 1;
    ++e;
  }
  return e;
}

// A zero coefficient never settles: its time constant is infinite.
double timeConstantOf(double coefficient) {
  const double l = std::log(1 - coefficient);
  return l == 0 ? kInfinity : -1 / l;
}

// The two candidate words of a filter coefficient: A the longer time
// constant, B the shorter one. Both scales share the rules of their ends.
struct Candidates {
  std::uint32_t a;
  std::uint32_t b;
};

Candidates coefficientCandidates(double alpha, double seconds) {
  if (seconds >= kFineScaleFrom) {
    const double m = std::trunc(alpha * 1073741824.0);
    if (m > 0x1FFFF) return {0x1FFFF, 0x1FFFF};
    const auto t = static_cast<std::uint32_t>(m);
    if (t == 0x1FFFE || t == 0x1FFFF) return {t, t};
    if (t == 0) return {1, 1};
    return {t, t + 1};
  }
  const double m = std::trunc(alpha * 262144.0);
  if (m > 0x1FFFF) return {0x3FFFF, 0x3FFFF};
  const auto t = static_cast<std::uint32_t>(m);
  if (t == 0x1FFFE || t == 0x1FFFF) return {t | kCoarse, t | kCoarse};
  // The coarse mantissa 1 lies beyond the fine scale's reach; its lower
  // neighbour is the fine word 4097.
  if (t <= 1) return {4097, 2 | kCoarse};
  return {t | kCoarse, (t + 1) | kCoarse};
}

template <typename Decode>
std::optional<std::uint32_t> timeConstantWord(double seconds, Decode decode, bool pllForm) {
  if (std::isnan(seconds)) return std::nullopt;
  // The demodulators take the limits themselves as limits; the PLLs compute
  // their words.
  if (pllForm ? seconds < kShortestTimeConstant : seconds <= kShortestTimeConstant) return 0x3FFFF;
  if (pllForm ? seconds > kLongestTimeConstant : seconds >= kLongestTimeConstant) return 1;
  const double r = kFilterRate * seconds;
  const double alpha = pllForm ? (std::exp(1 / r) - 1) * std::exp(-1 / r) : 1 - std::exp(-1 / r);
  const Candidates c = coefficientCandidates(alpha, seconds);
  if (c.a == c.b) return c.a;
  // A tie keeps the longer time constant.
  return decode(c.a) - seconds > seconds - decode(c.b) ? c.b : c.a;
}

double wordFrequency(std::uint64_t word) { return static_cast<double>(word) * kClockHz * kTwoToMinus48; }

}  // namespace

// ---- Demodulators --------------------------------------------------------

double demodTimeConstant(std::uint32_t word) {
  const double mantissa = word & 0x1FFFF;
  const double alpha = mantissa * ((word & kCoarse) ? kTwoToMinus18 : kTwoToMinus30);
  const double l = std::log(1 - alpha);
  return l == 0 ? kInfinity : -1 / (kFilterRate * l);
}

std::optional<std::uint32_t> demodTimeConstantWord(double seconds) {
  return timeConstantWord(seconds, demodTimeConstant, false);
}

double demodRate(std::uint32_t decimation) {
  std::uint32_t d = decimation & 0xFFFFFF;
  if (d == kRateOff) return 0;
  if (d == 0) d = 16777214;
  return kFilterRate / d;
}

std::optional<std::uint32_t> demodRateWord(double samplesPerSecond) {
  if (std::isnan(samplesPerSecond)) return std::nullopt;
  if (samplesPerSecond <= 0) return kRateOff;
  const double q = std::floor(kFilterRate / samplesPerSecond);
  std::uint32_t d = 1;
  if (q >= 2) {
    const auto whole = static_cast<std::uint32_t>(std::min(q, 16777215.0));
    while (d * 2 <= whole) d *= 2;
    if (d > 0x7FFFFF) return d;
  }
  // A tie keeps the higher rate.
  return (kFilterRate / d - samplesPerSecond) > (samplesPerSecond - kFilterRate / (2.0 * d)) ? 2 * d : d;
}

double demodPhase(std::uint32_t word) {
  const double phase = (word & 0xFFFFFF) * 360.0 / 16777215;
  return phase > 180 ? phase - 360 : phase;
}

std::optional<std::uint32_t> demodPhaseWord(double degrees) {
  if (!std::isfinite(degrees)) return std::nullopt;
  const double turns = degrees / 360;
  // Whole turns beyond 32 bits are taken off exactly instead.
  double p = std::fabs(turns) < 2147483648.0 ? degrees - 360.0 * static_cast<std::int32_t>(turns)
                                             : std::fmod(degrees, 360.0);
  if (p < 0) p += 360;
  return static_cast<std::uint32_t>(std::min(std::trunc(p * 16777215 / 360), 16777215.0));
}

std::int64_t demodHarmonic(std::uint32_t word) { return word > 128 ? word >> 7 : 1; }

// ---- Oscillators -----------------------------------------------------------

double oscFrequency(std::uint64_t word) { return wordFrequency(word & 0x7FFFFFFFFFFFull); }

std::uint64_t oscNearestWord(double hz) {
  if (!(hz >= 0)) return 0;
  if (hz > kFrequencyLimit) return kOscWordOf100MHz;
  const auto t = static_cast<std::uint64_t>(kTwoTo48 * hz / kClockHz);
  const double below = wordFrequency(t);
  const double above = wordFrequency(t + 1);
  if (hz < kFrequencyLimit && below <= hz && hz <= above && hz - below > above - hz) return t + 1;
  return t;
}

std::uint64_t sincOscWord(std::uint64_t word) {
  const double f = std::min(oscFrequency(word), kFrequencyLimit);
  if (f == 0) return word;
  double target = kSincLimit;
  if (f <= kSincLimit) target = kSincLimit / std::floor(0.5 + kSincLimit / f);
  return oscNearestWord(target);
}

// ---- Aux inputs ------------------------------------------------------------

std::int64_t auxInAveraging(std::uint32_t word) { return std::int64_t{1} << std::min(word, 15u); }

std::uint32_t auxInAveragingWord(std::int64_t samples) { return exponentOf(samples, 15); }

// ---- Aux outputs -----------------------------------------------------------

double auxOutValue(std::uint32_t word) { return std::min(word, 65535u) * 20.0 / 65535 - 10; }

double auxOutOffset(std::uint32_t word) {
  const double g = static_cast<double>(signExtend(word, 24));
  const double u = g > 0 ? g / 32767 : g * 0.000030517578125;
  return (u + 1) * 0.5 * 20 - 10;
}

std::optional<std::uint32_t> auxOutOffsetWord(double volts) {
  if (std::isnan(volts)) return std::nullopt;
  if (volts < -2560) return 0xFF800000u;
  if (volts > 2560) return 0x7FFF00u;
  const double u = (volts + 10) / 20 * 2 - 1;
  const double w = std::floor(u * (u > 0 ? 32767 : 32768) + 0.5);
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(w));
}

std::optional<double> auxOutScaleFactor(int signal, double range) {
  switch (signal) {
    case -1: return 1.0;
    case 3: return 36.0;
    case 0:
    case 1:
      if (range == 0) return std::nullopt;
      return 2.245614035087719 / (range * 10);
    case 2:
      if (range == 0) return std::nullopt;
      return 2.245614035087719 / (range * 10 * 1.164435345505209);
    default: return std::nullopt;
  }
}

double auxOutScale(std::int32_t word, int signal, double range) {
  if (signal >= 4 && signal <= 15) return word * 7.440022087565572e-10;
  const std::optional<double> f = auxOutScaleFactor(signal, range);
  return f ? word * 0.0078125 / *f : 0.0;
}

std::optional<std::int32_t> auxOutScaleWord(double scale, int signal, double range) {
  constexpr double lowest = -2147483648.0;
  constexpr double highest = 2147483647.0;
  if (signal >= 4 && signal <= 15) {
    const double y = scale * 6.8817e11 * 0.001953125;
    if (std::isnan(y) || y < lowest) return std::numeric_limits<std::int32_t>::min();
    if (y > highest) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(y);
  }
  if (signal < -1 || signal > 3) return 0;
  const std::optional<double> f = auxOutScaleFactor(signal, range);
  if (!f || std::isnan(scale)) return std::nullopt;
  const double hi = highest / *f * 0.0078125;
  const double lo = lowest / *f * 0.0078125;
  const double x = std::max(lo, std::min(scale, hi));
  const double r = std::floor(x * *f * 128 + 0.5);
  return static_cast<std::int32_t>(std::max(lowest, std::min(r, highest)));
}

// ---- Modulators -------------------------------------------------------------

double modFMCoeff(std::uint32_t word) {
  // The magnitude of a signed word, taken in 64 bits so the lowest one has one.
  const std::int64_t signedWord = static_cast<std::int32_t>(word);
  return static_cast<double>(signedWord < 0 ? -signedWord : signedWord) * 2 * M_PI * 131071 *
         1.16415321826934814453125e-10;
}

std::optional<std::uint32_t> modFMCoeffWord(double coefficient) {
  if (std::isnan(coefficient)) return std::nullopt;
  if (coefficient < 0) return 0;
  const double t = coefficient * 8589934592.0 / 823543.3813973356;
  return t > 131071 ? 131071u : static_cast<std::uint32_t>(t);
}

// ---- PID controllers -------------------------------------------------------

double pidFloat(std::uint32_t word) {
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

std::optional<std::uint32_t> pidFloatWord(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // Beyond the largest single the nearest-even rounding gives an infinity
  // from halfway to 2^128 on, which no register should hold.
  if (std::fabs(value) >= 340282356779733661637539395458142568448.0) return std::nullopt;
  const float single = std::fabs(value) <= FLT_MAX ? static_cast<float>(value)
                                                   : std::copysign(FLT_MAX, static_cast<float>(value > 0 ? 1 : -1));
  std::uint32_t word;
  std::memcpy(&word, &single, sizeof word);
  return word;
}

double pidRate(std::uint32_t count) {
  if (count == 0) return 0;
  return 10000.0 / (count * 4.761904761904762e-9);
}

std::optional<std::int64_t> pidChannel(std::int64_t requested, std::int64_t first, std::int64_t last) {
  if (last < 0 || last < first) return std::nullopt;
  return std::min(std::max(requested, first), last);
}

// ---- PLLs ------------------------------------------------------------------

double pllSetpoint(std::uint32_t word) { return static_cast<std::int32_t>(word) * 180.0 / 65535; }

std::optional<std::uint32_t> pllSetpointWord(double degrees) {
  if (std::isnan(degrees)) return std::nullopt;
  if (degrees > 180) return 65535u;
  if (degrees < -180) return static_cast<std::uint32_t>(-65535);
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(degrees * 65535 / 180));
}

double pllError(std::uint32_t word) { return signExtend(word, 18) * 0.00274658203125; }

double pllFreqDelta(std::uint64_t word) { return static_cast<double>(signExtend(word, 48)) * kClockHz * kTwoToMinus48; }

double pllFreqRange(std::uint64_t word) { return static_cast<double>(word) * 2 * kClockHz * kTwoToMinus48; }

std::optional<std::uint64_t> pllFreqRangeWord(double hz) {
  if (std::isnan(hz)) return std::nullopt;
  if (hz < 0) return 0;
  if (hz > kFrequencyLimit) return 0x3CF3CF3CF3CFull;
  return static_cast<std::uint64_t>(hz * kTwoTo48 / 420000000.0);
}

double pllFreqCenter(std::uint64_t word) { return oscFrequency(word); }

std::optional<std::uint64_t> pllFreqCenterWord(double hz) {
  if (std::isnan(hz)) return std::nullopt;
  return oscNearestWord(hz);
}

std::int64_t pllAdcThreshold(std::uint32_t word) { return signExtend(word, 13); }

std::uint32_t pllAdcThresholdWord(std::int64_t value) {
  if (value > 4095) return 4095;
  if (value < -4096) return 0x1000;
  return static_cast<std::uint32_t>(value) & 0x1FFF;
}

std::int64_t pllAuxAvg(std::uint32_t word) { return std::int64_t{1} << std::min(word, 7u); }

std::uint32_t pllAuxAvgWord(std::int64_t samples) { return exponentOf(samples, 7); }

double pllTimeConstant(std::uint32_t word) {
  const double c = (word & ~kCoarse) * ((word & kCoarse) ? kTwoToMinus18 : kTwoToMinus30);
  return timeConstantOf(c) / kFilterRate;
}

std::optional<std::uint32_t> pllTimeConstantWord(double seconds) {
  return timeConstantWord(seconds, pllTimeConstant, true);
}

double pllGain(std::uint32_t word) { return signExtend(word, 18) * ((word & 0x40000) ? 256.0 : 1.0) * 4 / 1841; }

std::optional<std::uint32_t> ToPGain(double gain) {
  if (!std::isfinite(gain)) return std::nullopt;
  double a = gain * 1841 * 0.25;
  const bool coarse = a >= 131071 || a < -131072;
  if (coarse) a *= 0.00390625;
  const double r = std::round(a);
  std::uint32_t word;
  if (r > 131071)
    word = 0x1FFFF;
  else if (r < -131072)
    word = 0x20000;
  else
    word = static_cast<std::uint32_t>(static_cast<std::int32_t>(r)) & 0x3FFFF;
  return coarse ? word | 0x40000 : word;
}

double FromITC(std::uint32_t word, double gain) {
  VQLOG(debug) << boost::format("PGain  = %.12f") % gain;
  VQLOG(debug) << boost::format("ITC    = 0x%x") % word;
  double m = static_cast<double>(signExtend(word, 18));
  VQLOG(debug) << boost::format("RetVal 1 = %.12f") % m;
  if (word & 0x40000) {
    VQLOG(debug) << "shift_down = 1";
    m *= 1.52587890625e-05;
  } else if (word & 0x80000) {
    VQLOG(debug) << "shift_up = 1";
    m *= 64;
  }
  const double value = m != 0 ? 0.001 * gain * 512 / m : 0.0;
  VQLOG(debug) << boost::format("RetVal 2 = %.12f") % value;
  return value;
}

std::optional<std::uint32_t> ToITC(double value, double gain) {
  VQLOG(debug) << boost::format("PGain  = %.12f") % gain;
  if (std::isnan(value)) return std::nullopt;
  const double scaled = 0.001 * gain * 512;
  // A zero value asks for the largest mantissa of the gain's sign.
  double tmp = value != 0 ? scaled / value
                          : (scaled == 0 ? std::nan("") : std::copysign(kInfinity, scaled) * std::copysign(1.0, value));
  VQLOG(debug) << boost::format("tmp(pre) = %.12f") % tmp;
  if (std::isnan(tmp)) return std::nullopt;
  const bool shiftDown = tmp > -2 && tmp < 2;
  const bool shiftUp = !shiftDown && (tmp > 131071 || tmp < -131072);
  if (shiftDown)
    tmp *= 65536;
  else if (shiftUp)
    tmp *= 0.015625;
  tmp = std::max(-131072.0, std::min(std::round(tmp), 131071.0));
  VQLOG(debug) << boost::format("tmp(post) = %.12f") % tmp;
  VQLOG(debug) << boost::format("tmpMin = %.12f") % -131072.0;
  VQLOG(debug) << boost::format("tmpMax = %.12f") % 131071.0;
  VQLOG(debug) << boost::format("shift_down = %d") % (shiftDown ? 1 : 0);
  VQLOG(debug) << boost::format("shift_up = %d") % (shiftUp ? 1 : 0);
  std::uint32_t word = static_cast<std::uint32_t>(static_cast<std::int32_t>(tmp)) & 0x3FFFF;
  if (shiftDown)
    word |= 0x40000;
  else if (shiftUp)
    word |= 0x80000;
  return word;
}

double pllDerivative(std::uint32_t word, double gain) {
  const double m = signExtend(word, 18) * ((word & 0x40000) ? 0.00390625 : 1.0);
  const double denominator = 3400000000.0 * gain;
  // Without a gain the value is that of the division's limit.
  if (denominator == 0) return m == 0 ? std::nan("") : std::copysign(kInfinity, m);
  return m / denominator;
}

std::optional<std::uint32_t> pllDerivativeWord(double value, double gain) {
  const double y = 3400000000.0 * gain * value;
  if (std::isnan(y)) return std::nullopt;
  if (y >= 131072) return 0x1FFFFu;
  if (y < -131072) return 0x20000u;
  const auto t = static_cast<std::int32_t>(y);
  if (t > 255 || t < -255) return static_cast<std::uint32_t>(t) & 0x3FFFF;
  return (static_cast<std::uint32_t>(static_cast<std::int32_t>(y * 256)) & 0x3FFFF) | 0x40000;
}

}  // namespace kt7
}  // namespace norvex
