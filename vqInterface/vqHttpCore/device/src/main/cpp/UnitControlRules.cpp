// The unit rules of the PID controllers (signals, DUT gain, term settings)
// and of the cartesian and polar arithmetic units.

#include "UnitRules.hpp"

#include "UnitCalculator.hpp"

#include "Device.hpp"
#include "DynamicUnit.hpp"
#include "NodePropertyManager.hpp"
#include "PathIndex.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"

#include <boost/regex.hpp>

namespace norvex {

namespace {

// Derives the units of PID signals, gains and terms and of arithmetic unit outputs by multiplying
// and dividing the DynamicUnit the caller passes in. The selections behind a unit are read from
// the calculator's parameter lists at the time of the call. PID gain and term units combine the
// PID input and output rules, and a PID input may lead on to a demodulator or an arithmetic unit.
// Arithmetic units can feed each other, so their rules recurse and share one evaluation counter,
// which the outermost caller starts at zero.
bool endsWith(const std::string& text, const std::string& tail) {
  // The size test has to come first: the subtraction is unsigned and would wrap for a text shorter
  // than the tail, and compare would then throw.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The property unit plays no part here. On a bad path, index, family or selection the unit stays
// as it came in, and a log line tells which.
void UnitRules::calculatePidOutputUnit(const std::string&, const std::string& basePath, DynamicUnit& unit) const {
  if (!unit.valid()) return;
  std::uint64_t n = 0;
  if (!matchUnit(basePath, "pids", n)) {
    VQLOG(error) << "Illegal PID path in 'calculatePidOutputUnit' - " << basePath;
    return;
  }
  if (n >= calculator_i.pidOutputSelects().size()) {
    VQLOG(warning) << "PID index in 'calculatePidOutputUnit' exceeds registered PIDs.";
    return;
  }
  // A negative selection becomes a huge unsigned number, so the upper bounds below reject it too.
  const auto output = static_cast<std::uint64_t>(calculator_i.pidOutputSelects()[n]->get());
  // Drive: amplitude, offset, oscillator frequency, phase or its
  // neighbours; the first family drives a raw digital output at 4.
  static const char* const kSecondFamily[] = {"V", "V", "Hz", "deg", "V", "V", "V", "V"};
  static const char* const kFirstFamily[] = {"V", "V", "Hz", "V", "lsb"};
  const char* driven = nullptr;
  if ((device().familyCode() & (kFamilyQMB | kFamilyWX)) != 0) {
    // Selection 3 shows how the families differ: "deg" from this table, "V" from the first
    // family's. An index past its table leaves the pointer null for the check below.
    if (output < 8) driven = kSecondFamily[output];
  } else if ((device().familyCode() & kFamilyKT7) != 0) {
    if (output < 5) driven = kFirstFamily[output];
  } else {
    VQLOG(error) << "PID output decoding not implemented for device type " << device().deviceType();
    return;
  }
  if (!driven) {
    VQLOG(warning) << "PID output index in 'calculatePidOutputUnit' exceeds registered outputs.";
    return;
  }
  unit *= driven;
}

// Takes one of three routes by the selected input: a fixed unit, the output of an arithmetic unit,
// or a demodulator signal whose unit comes from the property table and the demodulator's own
// input.
void UnitRules::calculatePidInputUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit,
                                      const NodePropertyManagerBase& properties) const {
  if (!unit.valid()) return;
  std::uint64_t n = 0;
  if (!matchUnit(basePath, "pids", n)) {
    VQLOG(error) << "Illegal PID path in 'calculatePidInputUnit' - " << basePath;
    return;
  }
  if (n >= calculator_i.pidInputSelects().size()) {
    VQLOG(warning) << "PID index in 'calculatePidInputUnit' exceeds registered PIDs.";
    return;
  }
  const auto input = static_cast<std::uint64_t>(calculator_i.pidInputSelects()[n]->get());
  const std::int64_t channel = calculator_i.pidInputChannels().at(n)->get();
  static const char* const kSignals[] = {"X", "Y", "R", "Theta"};
  std::string signal;
  const auto beyond = [] { VQLOG(warning) << "PID input index in 'calculatePidInputUnit' exceeds registered inputs."; };
  if ((device().familyCode() & (kFamilyQMB | kFamilyWX)) != 0) {
    if (input >= 8) return beyond();
    if (input == 4 || input == 5) unit *= "V";
    if (input == 6 || input == 7) {
      // An arithmetic unit's output: the channel names the unit.
      DynamicUnit result;
      // The count starts afresh for this input, so the limit covers the whole chain of arithmetic
      // units behind it.
      std::uint64_t evaluations = 0;
      if (input == 6) calculateAUCartesianUnit(propertyUnit, unitPath("aucarts", channel), result, evaluations);
      if (input == 7) calculateAUPolarUnit(propertyUnit, unitPath("aupolars", channel), result, evaluations);
      unit *= result;
      return;
    }
  } else if ((device().familyCode() & kFamilyKT7) != 0) {
    if (input >= 11) return beyond();
    if (input == 4 || input == 5 || input == 7) unit *= "V";
    if (input == 8 || input == 9) signal = "X";
    if (input == 10) unit *= "Hz";
  } else {
    VQLOG(error) << "PID input decoding not implemented for device type " << device().deviceType();
    return;
  }
  if (input < 4) signal = kSignals[input];
  // The test reads the unit's text, so the demodulator part below is reached only while the unit
  // is still empty.
  if (!unit.str().empty()) return;

  // A demodulator signal: the channel names the demodulator.
  const std::string demod = unitPath("demods", channel);
  // Input 3 with channel 2 reads the unit of "/demods/2/sample.Theta" under the device's serial.
  // If that is "V", the demodulator rule replaces it with the unit of the demodulator's input;
  // otherwise it is used as it is.
  const std::string signalUnit = properties.getPropertyString(demod + "/sample." + signal, "unit", "");
  DynamicUnit result;
  calculateDemodUnit(signalUnit, demod, result);
  unit *= result;
}

// Input unit over output unit: an input in V and an output in Hz give V/Hz. The output is derived
// in a unit of its own because the output rule can only multiply.
void UnitRules::calculatePidDutGainUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit,
                                        const NodePropertyManagerBase& properties) const {
  if (!unit.valid()) return;
  calculatePidInputUnit(propertyUnit, basePath, unit, properties);
  DynamicUnit output;
  calculatePidOutputUnit(propertyUnit, basePath, output);
  unit /= output;
}

void UnitRules::calculatePidTermUnit(const std::string& propertyUnit, const std::string& termPath, DynamicUnit& unit,
                                     const NodePropertyManagerBase& properties) const {
  if (!unit.valid()) return;
  // A unit in the property table wins over the derivation, so the property unit is empty in all
  // calls further down.
  if (!propertyUnit.empty()) {
    unit *= propertyUnit;
    return;
  }
  static const boost::regex kTerm("\\/local\\/pids\\/([0-9]+)\\/(p|i|d|dlimittimeconstant)unit$",
                                  boost::regex::perl | boost::regex::icase);
  if (!boost::regex_match(termPath, kTerm)) return;
  const std::uint64_t n = extractIndexFromPathLevel(termPath, 2);
  if (n >= device().featureCount(FEATURE_PIDS)) return;

  // The term's path is a local one without a serial, while the PID rules accept only paths under
  // the device's serial, so the path is built anew.
  const std::string pid = unitPath("pids", static_cast<std::int64_t>(n));
  DynamicUnit input;
  calculatePidInputUnit(propertyUnit, pid, input, properties);
  DynamicUnit output;
  calculatePidOutputUnit(propertyUnit, pid, output);
  // Time-constant mode counts only where the page shows it.
  std::int64_t tc = 0;
  const bool timeConstants = shownInt("/local/pids/" + std::to_string(n) + "/tc", tc) && tc == 1;

  const bool proportional = endsWith(termPath, "/punit");
  const bool integral = endsWith(termPath, "/iunit");
  const bool derivative = endsWith(termPath, "/dunit");
  if (endsWith(termPath, "/dlimittimeconstantunit")) {
    unit *= timeConstants ? "s" : "Hz";
  } else if ((integral || derivative) && timeConstants) {
    // In time-constant mode the integral and derivative terms are times. The proportional term
    // stays a gain in either mode.
    unit *= "s";
  } else if (proportional || integral || derivative) {
    // With an output in Hz and an input in V, the proportional term gets Hz/V, the integral term
    // Hz/V/s and the derivative term Hz/V times s.
    unit *= output;
    unit /= input;
    if (integral) unit /= "s";
    if (derivative) unit *= "s";
  } else {
    VQLOG(error) << "Illegal PID path in 'calculatePidTermUnit' - " << termPath;
  }
}

void UnitRules::calculateAUCartesianUnit(const std::string& propertyUnit, const std::string& basePath,
                                         DynamicUnit& unit, std::uint64_t& evaluations) const {
  calculateArithmeticUnit(false, propertyUnit, basePath, unit, evaluations);
}

void UnitRules::calculateAUPolarUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit,
                                     std::uint64_t& evaluations) const {
  calculateArithmeticUnit(true, propertyUnit, basePath, unit, evaluations);
}

// Returns false only for a signal without a rule, which makes the caller give up the whole unit. A
// demodulator lookup that fails is logged there and still returns true.
bool UnitRules::polarOperand(const std::string& propertyUnit, std::int64_t signal, std::int64_t demod,
                             DynamicUnit& operand, std::uint64_t& evaluations) const {
  if (signal == 0) {
    DynamicUnit magnitude;
    calculateDemodUnit("V", unitPath("demods", static_cast<std::int32_t>(demod)), magnitude);
    operand *= magnitude;
  } else if (signal == 1) {
    operand *= "rad";
  } else if (signal == 6 || signal == 7) {
    // Magnitude or phase of the first two cartesian units, which must share
    // a unit.
    DynamicUnit first;
    DynamicUnit second;
    calculateAUCartesianUnit(propertyUnit, unitPath("aucarts", 0), first, evaluations);
    calculateAUCartesianUnit(propertyUnit, unitPath("aucarts", 1), second, evaluations);
    DynamicUnit common(first);
    common += second;
    // For the phase, radians apply only if the two units could be added. If not, the invalid sum
    // is multiplied in instead, so that the mismatch reaches the result.
    if (signal == 6 || !common.valid()) {
      operand *= common;
    } else {
      operand *= "rad";
    }
  } else {
    VQLOG(error) << "calculateAUPolarUnit No operation defined for signal " << signal;
    return false;
  }
  return true;
}

void UnitRules::calculateArithmeticUnit(bool polar, const std::string& propertyUnit, const std::string& basePath,
                                        DynamicUnit& unit, std::uint64_t& evaluations) const {
  // The limit also ends units that take themselves as a coefficient.
  if (!unit.valid() || evaluations >= calculator_i.evaluationLimit()) return;
  // The counter is not taken back on return, so it bounds the total number of evaluations over all
  // branches and not the nesting depth.
  ++evaluations;
  const char* kind = polar ? "aupolars" : "aucarts";
  const UnitCalculator::ArithmeticLists& lists = polar ? calculator_i.polar() : calculator_i.cartesian();
  std::uint64_t n = 0;
  if (!matchUnit(basePath, kind, n)) return;
  if (n >= lists.mode.size() || n >= lists.demodSelect[0].size() || n >= lists.demodSelect[1].size()) return;

  // Both operands are built apart and reach the unit only in the mode step, so an early return on
  // a bad signal or coefficient leaves the unit untouched.
  DynamicUnit operands[2];
  for (int k = 0; k < 2; ++k) {
    const std::int64_t demod = lists.demodSelect[k][n]->get();
    const std::int64_t signal = lists.value[k][n]->get();
    if (polar) {
      if (!polarOperand(propertyUnit, signal, demod, operands[k], evaluations)) return;
    } else if (signal == 5) {
      calculateBoxcarUnit("V", unitPath("boxcars", demod), operands[k]);
    } else {
      // The literal "V" makes the demodulator rule follow the input selection; any other text
      // would be multiplied in as a fixed unit.
      calculateDemodUnit("V", unitPath("demods", demod), operands[k]);
    }
  }
  for (int k = 0; k < 2; ++k) {
    const std::int64_t coefficient = lists.coeff[k][n]->get();
    // An auxiliary input (entries 8 and 9 of the input list) or the output
    // of an arithmetic unit of the same kind.
    if (coefficient == 1 || coefficient == 2) {
      // Coefficient 1 reads entry 8 and coefficient 2 entry 9; at() throws if the list is shorter.
      operands[k] *= calculator_i.inputScalingUnits().at(static_cast<std::size_t>(coefficient) + 7)->get();
    } else if (coefficient >= 3 && coefficient <= 6) {
      // Coefficients 3 to 6 name units 0 to 3, so 5 takes the output of unit 2. Coefficient 0 adds
      // no factor.
      calculateArithmeticUnit(polar, propertyUnit, unitPath(kind, coefficient - 3), operands[k], evaluations);
    } else if (coefficient != 0) {
      VQLOG(warning) << "AU coeff index in '" << (polar ? "calculateAUPolarUnit" : "calculateAUCartesianUnit")
                     << "' exceeds registered outputs.";
      return;
    }
  }
  for (int k = 0; k < 2; ++k) operands[k] *= lists.scalingUnit[k].at(n)->get();

  const std::int64_t mode = lists.mode[n]->get();
  if (mode == 0) {
    // A sum of what is switched on; not-a-number counts as on.
    const bool first = lists.scale[0].at(n)->get() != 0.0;
    const bool second = lists.scale[1].at(n)->get() != 0.0;
    // The operands need a common unit only if both are on. With scales 1.0 and 0.0 the first
    // operand's unit is taken alone, and with both at zero the unit stays as it was.
    if (first && second) {
      DynamicUnit sum(operands[0]);
      sum += operands[1];
      unit *= sum;
    } else if (first) {
      unit *= operands[0];
    } else if (second) {
      unit *= operands[1];
    }
  } else if (mode == 1) {
    // Quotient and product do not look at the scales: a zero scale still leaves its operand's unit
    // in the result.
    unit *= operands[0];
    unit /= operands[1];
  } else if (mode == 2) {
    unit *= operands[0];
    unit *= operands[1];
  } else {
    VQLOG(error) << "No operation defined for mode " << mode;
  }
}

}  // namespace norvex
