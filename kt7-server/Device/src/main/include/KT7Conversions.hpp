// Conversions between the register words of first-family node groups and
// the values clients read and write. Pure functions: the node-group handlers
// keep the words and decide what to store, report and write.
//
// A value the register cannot stand for at all (not a number, or an infinity
// the conversion would otherwise have to turn into an integer) gives an empty
// result: the handler keeps the register and answers the value in effect.

#pragma once

#include <cstdint>
#include <optional>

namespace norvex {
namespace kt7 {

constexpr double kClockHz = 210000000.0;
// Sample rate of the demodulator filters: the clock divided by 114.
constexpr double kFilterRate = 1842105.2631578948;
// Highest oscillator frequency a sinc-filtered demodulator keeps as it is.
constexpr double kSincLimit = kFilterRate / 4;
constexpr double kFrequencyLimit = 100000000.0;
// The 48-bit oscillator word of 100 MHz.
constexpr std::uint64_t kOscWordOf100MHz = 0x79E79E79E79Eull;

// ---- Demodulators --------------------------------------------------------

// Filter coefficient word: bits 0-16 mantissa, bit 17 coarse scale.
double demodTimeConstant(std::uint32_t word);
std::optional<std::uint32_t> demodTimeConstantWord(double seconds);

// Output decimation in bits 0-23; 0xFFFFFF is "no output".
constexpr std::uint32_t kRateOff = 0xFFFFFF;
double demodRate(std::uint32_t decimation);
std::optional<std::uint32_t> demodRateWord(double samplesPerSecond);

// Phase as a fraction of 2^24 - 1 per turn; read in (-180, 180].
double demodPhase(std::uint32_t word);
std::optional<std::uint32_t> demodPhaseWord(double degrees);

// Harmonic with seven fractional bits.
std::int64_t demodHarmonic(std::uint32_t word);

// ---- Oscillators -----------------------------------------------------------

// Frequency of a 48-bit oscillator word; bit 47 is ignored.
double oscFrequency(std::uint64_t word);
// The word whose frequency lies nearest to hz (0 <= hz <= 100 MHz); a tie
// keeps the lower word.
std::uint64_t oscNearestWord(double hz);
// The word an oscillator feeding a sinc-filtered demodulator moves to: its
// frequency becomes a whole fraction of the sinc limit (the limit itself
// above it); 0 stays 0.
std::uint64_t sincOscWord(std::uint64_t word);

// ---- Aux inputs ------------------------------------------------------------

// AVERAGING holds an exponent; the node value is 2^exponent, at most 32768.
std::int64_t auxInAveraging(std::uint32_t word);
std::uint32_t auxInAveragingWord(std::int64_t samples);

// ---- Aux outputs -----------------------------------------------------------

// Output level: offset binary, 0 is -10 V, 65535 is +10 V.
double auxOutValue(std::uint32_t word);
// OFFSET: signed 24 bits, 32767 is +10 V and -32768 is -10 V.
double auxOutOffset(std::uint32_t word);
std::optional<std::uint32_t> auxOutOffsetWord(double volts);
// SCALE of signal code `signal` (-1 manual, 0 X, 1 Y, 2 R, 3 Theta, 4.. PLL
// outputs) on a demodulator whose input has range `range`. A range of 0 has
// no scale factor: the value reads 0 and a write keeps the register.
std::optional<double> auxOutScaleFactor(int signal, double range);
double auxOutScale(std::int32_t word, int signal, double range);
std::optional<std::int32_t> auxOutScaleWord(double scale, int signal, double range);

// ---- Modulators -------------------------------------------------------------

// Frequency-modulation coefficient word, written as 0..131071.
double modFMCoeff(std::uint32_t word);
std::optional<std::uint32_t> modFMCoeffWord(double coefficient);

// ---- PID controllers -------------------------------------------------------

// Single-precision register words of the float nodes.
double pidFloat(std::uint32_t word);
std::optional<std::uint32_t> pidFloatWord(double value);
// Update rate of the rate register count (0 for a count of 0).
double pidRate(std::uint32_t count);
// Channel limits of a control-register field: `requested` raised to `first`,
// then lowered to `last`. Empty when the selected kind has no instance
// (last below first or below 0).
std::optional<std::int64_t> pidChannel(std::int64_t requested, std::int64_t first, std::int64_t last);

// ---- PLLs ------------------------------------------------------------------

double pllSetpoint(std::uint32_t word);
std::optional<std::uint32_t> pllSetpointWord(double degrees);
double pllError(std::uint32_t word);
double pllFreqDelta(std::uint64_t word);
double pllFreqRange(std::uint64_t word);
std::optional<std::uint64_t> pllFreqRangeWord(double hz);
double pllFreqCenter(std::uint64_t word);
std::optional<std::uint64_t> pllFreqCenterWord(double hz);
std::int64_t pllAdcThreshold(std::uint32_t word);
std::uint32_t pllAdcThresholdWord(std::int64_t value);
std::int64_t pllAuxAvg(std::uint32_t word);
std::uint32_t pllAuxAvgWord(std::int64_t samples);
// Filter coefficient word: bit 17 coarse flag, every other bit mantissa.
double pllTimeConstant(std::uint32_t word);
std::optional<std::uint32_t> pllTimeConstantWord(double seconds);

// Gain word: s18 mantissa, bit 18 coarse (x 256).
double pllGain(std::uint32_t word);
std::optional<std::uint32_t> ToPGain(double gain);
// Integral and derivative words hold values scaled by the gain of their PLL.
double FromITC(std::uint32_t word, double gain);
std::optional<std::uint32_t> ToITC(double value, double gain);
double pllDerivative(std::uint32_t word, double gain);
std::optional<std::uint32_t> pllDerivativeWord(double value, double gain);

}  // namespace kt7
}  // namespace norvex
