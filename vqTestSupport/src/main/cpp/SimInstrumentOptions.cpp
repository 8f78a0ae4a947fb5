/*
 * Turns command line options, given as name and value, into fields of the simulator's
 * configuration. parseInstrumentOption picks the field by name, while the helpers split lists at
 * commas and shapes at colons and pass the numbers through parseNumber or parseUnsigned. Malformed
 * or out-of-range text throws std::invalid_argument, whereas an unknown name returns false, so a
 * caller can tell a bad value from an option that belongs elsewhere. Apart from --model, a
 * recognised option switches the model on once its value has been taken.
 */
#include "SimInstrumentOptions.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace norvex {
namespace test {

namespace {

// Bound for values that need only be finite.
constexpr double kHuge = std::numeric_limits<double>::max();
constexpr std::size_t kMaxHarmonics = 32;

// Empty parts are kept: "1,,2" gives three parts and an empty text gives one. A missing number is
// thus refused by the parser instead of vanishing, and the first part can be read without a size
// check.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type begin = 0;
  while (true) {
    const auto end = text.find(separator, begin);
    parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return parts;
    begin = end + 1;
  }
}

// Both counts are inclusive. An error in the count reports the whole list, an error in a number
// only that part.
std::vector<double> numbers(const std::string& text, std::size_t least, std::size_t most) {
  const auto parts = split(text, ',');
  if (parts.size() < least || parts.size() > most) throw std::invalid_argument(text);
  std::vector<double> values;
  values.reserve(parts.size());
  for (const std::string& part : parts) values.push_back(parseNumber(part, -kHuge, kHuge));
  return values;
}

// "const:<volts>", "sine:<amplitude>:<Hz>[:<offset>]", "square:<amplitude>:<Hz>:<duty>[:<offset>]"
SimWaveform waveform(const std::string& text) {
  const auto parts = split(text, ':');
  SimWaveform w;
  // Reads one field within inclusive bounds. The conditions below fix the number of parts before
  // any field is read.
  const auto at = [&](std::size_t i, double lowest, double highest) {
    return parseNumber(parts.at(i), lowest, highest);
  };
  if (parts[0] == "const" && parts.size() == 2) {
    w.offset = at(1, -kHuge, kHuge);
  } else if (parts[0] == "sine" && (parts.size() == 3 || parts.size() == 4)) {
    // The part count belongs to the condition, so a shape with too few or too many fields ends in
    // the final throw. "sine:1:10:0.5" has four parts, the last being the offset.
    w.kind = SimWaveform::SINE;
    w.amplitude = at(1, 0, kHuge);
    w.frequency = at(2, 0, kHuge);
    if (parts.size() == 4) w.offset = at(3, -kHuge, kHuge);
  } else if (parts[0] == "square" && (parts.size() == 4 || parts.size() == 5)) {
    w.kind = SimWaveform::SQUARE;
    w.amplitude = at(1, 0, kHuge);
    w.frequency = at(2, 0, kHuge);
    w.duty = at(3, 0, 1);
    if (parts.size() == 5) w.offset = at(4, -kHuge, kHuge);
  } else {
    throw std::invalid_argument(text);
  }
  return w;
}

// "<word>:<seconds>[,<word>:<seconds>...]"
std::vector<SimWordStep> wordSteps(const std::string& text) {
  // Words may be given in hexadecimal, as parseUnsigned reads prefixes: "0x1:0.5,0:0.5" changes
  // between 1 and 0 every half second.
  std::vector<SimWordStep> steps;
  for (const std::string& item : split(text, ',')) {
    const auto parts = split(item, ':');
    if (parts.size() != 2) throw std::invalid_argument(text);
    steps.push_back(SimWordStep{std::uint32_t(parseUnsigned(parts[0], 0xFFFFFFFFu)), parseNumber(parts[1], 0, kHuge)});
  }
  return steps;
}

}  // namespace

// The bounds are inclusive, and the text must be a number up to its last character: "1.5x" is
// refused.
double parseNumber(const std::string& text, double lowest, double highest) {
  if (text.empty()) throw std::invalid_argument("an empty number");
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an older ERANGE would
  // otherwise be taken for this call's.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // Text that cannot be converted leaves end at its first character and fails the first test.
  // isfinite is needed because strtod reads "nan" and "inf", and NaN would pass both comparisons
  // with the bounds.
  if (*end != '\0' || errno == ERANGE || !std::isfinite(value) || value < lowest || value > highest) {
    throw std::invalid_argument(text);
  }
  return value;
}

std::uint64_t parseUnsigned(const std::string& text, std::uint64_t highest) {
  // strtoull takes a minus sign and wraps the result around, so "-1" would come out as the largest
  // number.
  if (text.empty() || text[0] == '-' || text[0] == '+') throw std::invalid_argument(text);
  char* end = nullptr;
  errno = 0;
  // Base 0 lets the prefix decide: "0x10" is 16, "010" is 8 and "10" is ten.
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || errno == ERANGE || value > highest) throw std::invalid_argument(text);
  return value;
}

// An unknown name returns false and leaves config untouched. A bad value throws, so true means
// that the option was recognised and taken.
bool parseInstrumentOption(const std::string& name, const std::string& value, SimInstrumentConfig& config) {
  if (name == "--model") {
    // A 0 does not switch off a model that another option has switched on, so the order of the
    // options makes no difference. The early return keeps --model 0 away from the common line at
    // the end that sets enabled.
    config.enabled = parseUnsigned(value, 1) == 1 || config.enabled;
    return true;
  }
  if (name == "--resonance") {
    const auto v = numbers(value, 3, 3);
    // The response divides by f0 and takes 0 as no device, so f0 must be positive here. The
    // amplitude may have either sign.
    if (!(v[0] > 0) || !(v[1] > 0)) throw std::invalid_argument(value);
    config.resonanceF0 = v[0];
    config.resonanceQ = v[1];
    config.resonanceAmplitude = v[2];
  } else if (name == "--tone") {
    const auto v = numbers(value, 2, 2);
    config.toneOffset = v[0];
    config.toneAmplitude = v[1];
  } else if (name == "--noise") {
    config.noiseDensity = parseNumber(value, 0, kHuge);
  } else if (name == "--seed") {
    config.seed = parseUnsigned(value, std::numeric_limits<std::uint64_t>::max());
  } else if (name == "--tc-limits") {
    const auto v = numbers(value, 2, 2);
    // Time constants are divided by the lower limit to round them to its multiples, so it must be
    // above 0. Equal limits are allowed and leave a single possible value.
    if (!(v[0] > 0) || !(v[1] >= v[0])) throw std::invalid_argument(value);
    config.tcMin = v[0];
    config.tcMax = v[1];
  } else if (name == "--tc") {
    config.initialTimeConstant = parseNumber(value, 0, kHuge);
  } else if (name == "--order") {
    config.initialOrder = unsigned(parseUnsigned(value, 8));
    // parseUnsigned checks only the upper bound, so 0 needs its own test.
    if (config.initialOrder == 0) throw std::invalid_argument(value);
  } else if (name == "--enable") {
    // One bit for each of the eight demodulators: 0x05 enables 0 and 2.
    config.initialEnabled = std::uint32_t(parseUnsigned(value, 0xFF));
  } else if (name == "--gate-demods") {
    config.gateDemods = parseUnsigned(value, 1) == 1;
  } else if (name == "--osc-freq") {
    // The list may be shorter than the number of oscillators; the model's constructor sets only as
    // many as it finds here.
    const auto v = numbers(value, 1, SimInstrumentModel::kOscillators);
    for (double f : v) {
      if (f < 0) throw std::invalid_argument(value);
    }
    config.initialFrequencies = v;
  } else if (name == "--freq-latency") {
    config.frequencyLatency = std::uint32_t(parseUnsigned(value, 1000000));
  } else if (name == "--aux0" || name == "--aux1") {
    config.aux[name == "--aux1" ? 1 : 0] = waveform(value);
  } else if (name == "--dio") {
    config.dio = wordSteps(value);
  } else if (name == "--trigger") {
    config.trigger = wordSteps(value);
  } else if (name == "--plant") {
    const auto v = numbers(value, 3, 3);
    // The gain may be negative, the time constant and the delay may not. Either may be 0: the
    // plant then follows at once, or its delay line has a single slot.
    if (v[1] < 0 || v[2] < 0) throw std::invalid_argument(value);
    config.plantGain = v[0];
    config.plantTau = v[1];
    config.plantDelay = v[2];
  } else if (name == "--disturbance") {
    const auto v = numbers(value, 2, 2);
    // A period of 0 is accepted and means no disturbance, since pidSamples acts only on a period
    // above 0.
    if (v[1] < 0) throw std::invalid_argument(value);
    config.disturbanceAmplitude = v[0];
    config.disturbancePeriod = v[1];
  } else if (name == "--input-wave" || name == "--output-wave") {
    (name == "--input-wave" ? config.inputWave : config.outputWave) = numbers(value, 1, kMaxHarmonics);
  } else {
    return false;
  }
  // Reached only after the value has been parsed, so an option that throws does not switch the
  // model on.
  config.enabled = true;
  return true;
}

// Returns a string literal, which lives as long as the program and must not be freed. The ranges
// quoted in it, such as the orders 1 to 8, repeat checks made in parseInstrumentOption and have to
// change together with them.
const char* instrumentOptionsUsage() {
  return "Instrument model (any of these switches it on):\n"
         "  --model 1                       registers act as the instrument's, signals off\n"
         "  --resonance <f0>,<Q>,<A>        device under test on the signal input\n"
         "  --tone <df>,<amplitude>         a tone at the reference + df\n"
         "  --noise <V/sqrt(Hz)>            white noise in X and Y; --seed <n> (1)\n"
         "  --tc-limits <min>,<max>         time constant limits (1e-7,500), rounded to min\n"
         "  --tc <s>, --order <1..8>        every demodulator's time constant (1e-3) and order (1) at start\n"
         "  --enable <mask>                 demodulators enabled at start, at --demod-rate (bit n: demod n; 0)\n"
         "  --gate-demods 1                 records carry the enabled demodulators only\n"
         "  --osc-freq <Hz>[,<Hz>...]       oscillators 0, 1, ... at start (0)\n"
         "  --freq-latency <records>        records before a frequency write shows (0)\n"
         "  --aux0, --aux1 <shape>          const:<V> | sine:<amp>:<Hz>[:<offset>]\n"
         "                                  | square:<amp>:<Hz>:<duty>[:<offset>]\n"
         "  --dio, --trigger <word>:<s>[,<word>:<s>...]   words with dwell times, repeated\n"
         "  --plant <K>,<tau>,<delay>       PID plant (1,1e-3,0)\n"
         "  --disturbance <amplitude>,<period>   square on the PID setpoint\n"
         "  --input-wave <a1>[,<a2>...]     signal input: harmonics 1, 2, ... of oscillator 0 (V), which\n"
         "                                  the scope, the boxcars and the input PWAs measure\n"
         "  --output-wave <a1>[,<a2>...]    signal output, as the output PWAs measure it\n";
}

}  // namespace test
}  // namespace norvex
