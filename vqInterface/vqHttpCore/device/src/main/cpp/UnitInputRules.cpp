// The unit rules of signals that follow an input selection: demodulators,
// boxcars, pulse-width analysers, scope channels and auxiliary outputs.

#include "UnitRules.hpp"

#include "UnitCalculator.hpp"

#include "Device.hpp"
#include "DynamicUnit.hpp"
#include "NodePropertyManager.hpp"
#include "PathIndex.hpp"
#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <cctype>

namespace norvex {

namespace {

// Derives the units of signals whose unit depends on which input they are connected to, and holds
// the path and parameter helpers that the PID and arithmetic rules use as well. A typical rule
// checks the path and index through findSelector, reads the unit's input selection and lets
// multiplyByInput apply that input's scaling unit. The scope and auxiliary output rules sit above
// these: they decode a selection and pass it on to the demodulator, boxcar, PID or arithmetic
// rule. Results are multiplied onto the caller's unit.
bool sameIgnoringCase(const std::string& a, std::size_t at, const std::string& b) {
  // Keeps the loop inside the longer text, so a path shorter than the prefix is simply no match.
  if (a.size() < at + b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // The casts are needed because tolower is undefined for negative values, which a plain char
    // can hold.
    if (std::tolower(static_cast<unsigned char>(a[at + i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

const Device& UnitRules::device() const { return calculator_i.context().device_i; }

// Accepts exactly the session's serial, the kind and a number, with letters in either case. For
// "pids", a path ending in "/pids/3" gives 3, while "/pids/" and "/pids/3/p" are refused. The
// index is written only on a match.
bool UnitRules::matchUnit(const std::string& basePath, const char* kind, std::uint64_t& n) const {
  const std::string head = "/" + device().deviceSerial() + "/" + kind + "/";
  if (!sameIgnoringCase(basePath, 0, head) || basePath.size() == head.size() ||
      basePath.find_first_not_of("0123456789", head.size()) != std::string::npos)
    return false;
  // Throws for a number beyond 64 bits.
  n = extractIndexFromPathLevel(basePath, 2);
  return true;
}

// Builds the form matchUnit accepts. A negative index yields a path such as "/pids/-1", which
// matchUnit refuses because of the sign, so a bad channel is caught by the rule that receives the
// path.
std::string UnitRules::unitPath(const char* kind, std::int64_t n) const {
  return "/" + device().deviceSerial() + "/" + kind + "/" + std::to_string(n);
}

// Answers only if the parameter exists and at least one of its subscribers is still alive.
// Otherwise the value is left untouched, so callers must test the result before they use it.
bool UnitRules::shownInt(const std::string& path, std::int64_t& value) const {
  const SubscriptionHandlerPtr handler = calculator_i.context().paths_i.findHandler(path);
  if (!handler) return false;
  bool listened = false;
  for (const auto& subscriber : handler->subscribers()) listened = listened || !subscriber.expired();
  if (!listened) return false;
  value = handler->getInt();
  return true;
}

// Leaves the unit alone and returns false if the list has no such entry or the entry is null.
// Callers cast signed selections to unsigned, so a negative one fails the size test.
bool UnitRules::multiplyByInput(std::uint64_t selector, DynamicUnit& unit) const {
  if (selector >= calculator_i.inputScalingUnits().size() || !calculator_i.inputScalingUnits()[selector]) return false;
  unit *= DynamicUnit(calculator_i.inputScalingUnits()[selector]->get());
  return true;
}

// The common entry check of the rules below. True means that the index is below the given count
// and the input still has to be applied; false means that the caller is done, either because a
// fixed unit was multiplied in or because there is nothing to derive.
bool UnitRules::findSelector(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit,
                             const char* kind, std::size_t selectors, const std::string& badPath, bool indexIsError,
                             const char* badIndex, std::uint64_t& n) const {
  if (!unit.valid()) return false;
  // Phases, frequencies and the like keep their own unit.
  if (propertyUnit != "V") {
    unit *= propertyUnit;
    return false;
  }
  if (!matchUnit(basePath, kind, n)) {
    VQLOG(error) << badPath;
    return false;
  }
  if (n >= selectors) {
    if (indexIsError) {
      VQLOG(error) << badIndex;
    } else {
      VQLOG(warning) << badIndex;
    }
    return false;
  }
  return true;
}

// Goes from the demodulator to its input selection and from there to the input's scaling unit: a
// demodulator set to input 8 takes entry 8 of the scaling list.
void UnitRules::calculateDemodUnit(const std::string& propertyUnit, const std::string& basePath,
                                   DynamicUnit& unit) const {
  std::uint64_t n = 0;
  if (!findSelector(propertyUnit, basePath, unit, "demods", calculator_i.demodInputSelects().size(),
                    "Illegal demodulator path " + basePath + " in 'calculateDemodUnit'.", true,
                    "Demodulator index in 'calculateDemodUnit' exceeds registered demods.", n))
    return;
  const auto input = static_cast<std::uint64_t>(calculator_i.demodInputSelects()[n]->get());
  if (!multiplyByInput(input, unit))
    VQLOG(warning) << "No unit available for adcselect value " << input << " in 'calculateDemodUnit'.";
}

void UnitRules::calculateBoxcarUnit(const std::string& propertyUnit, const std::string& basePath,
                                    DynamicUnit& unit) const {
  std::uint64_t n = 0;
  if (!findSelector(propertyUnit, basePath, unit, "boxcars", calculator_i.boxcarInputSelects().size(),
                    "Illegal boxcar path in 'calculateBoxcarUnit' - " + basePath, false,
                    "Boxcar index in 'calculateBoxcarUnit' exceeds registered boxcars.", n))
    return;
  if (!multiplyByInput(static_cast<std::uint64_t>(calculator_i.boxcarInputSelects()[n]->get()), unit))
    VQLOG(warning) << "Boxcar input index in 'calculateBoxcarUnit' exceeds registered inputs.";
}

void UnitRules::calculateInputPWAUnit(const std::string& propertyUnit, const std::string& basePath,
                                      DynamicUnit& unit) const {
  std::uint64_t n = 0;
  if (!findSelector(propertyUnit, basePath, unit, "inputpwas", calculator_i.inputPwaInputSelects().size(),
                    "Illegal input PWA path in 'calculateInputPWAUnit' - " + basePath, true,
                    "Input PWA index in 'calculateInputPWAUnit' exceeds registered input PWAs.", n))
    return;
  const auto input = static_cast<std::uint64_t>(calculator_i.inputPwaInputSelects()[n]->get());
  if (!multiplyByInput(input, unit))
    VQLOG(warning) << "No unit available for inputselect value " << input << " in 'calculateInputPWAUnit'.";
}

// Takes two steps, since the analyser selects a boxcar and the boxcar selects the input. If
// analyser 0 selects boxcar 1 and boxcar 1 selects input 0, the unit is that of input 0.
void UnitRules::calculateOutputPWAUnit(const std::string& propertyUnit, const std::string& basePath,
                                       DynamicUnit& unit) const {
  std::uint64_t n = 0;
  if (!findSelector(propertyUnit, basePath, unit, "outputpwas", calculator_i.outputPwaInputSelects().size(),
                    "Illegal output PWA path in 'calculateOutputPWAUnit' - " + basePath, true,
                    "Output PWA index in 'calculateOutputPWAUnit' exceeds registered output PWAs.", n))
    return;
  const auto boxcar = static_cast<std::uint64_t>(calculator_i.outputPwaInputSelects()[n]->get());
  // findSelector has checked only the analyser's index. The boxcar number is a parameter value and
  // needs a check of its own before it is used as an index.
  if (boxcar >= calculator_i.boxcarInputSelects().size()) {
    VQLOG(warning) << "Boxcar index in 'calculateOutputPWAUnit' exceeds registered boxcars.";
    return;
  }
  if (!multiplyByInput(static_cast<std::uint64_t>(calculator_i.boxcarInputSelects()[boxcar]->get()), unit))
    VQLOG(warning) << "Boxcar input index in 'calculateOutputPWAUnit' exceeds registered inputs.";
}

// This overload starts from a scope channel instead of a path. Only channels 0 and 1 have a unit,
// and the selection may lead to any of the other rules.
void UnitRules::calculateDemodUnit(const std::string& propertyUnit, std::uint64_t scopeChannel,
                                   DynamicUnit& unit) const {
  if (!unit.valid()) return;
  if (propertyUnit != "V") {
    unit *= propertyUnit;
    return;
  }
  if (scopeChannel >= 2 || scopeChannel >= calculator_i.scopeInputSelects().size()) {
    VQLOG(warning) << "No unit available for scope channel " << scopeChannel << " in 'calculateDemodUnit'.";
    return;
  }
  const auto select = static_cast<std::uint64_t>(calculator_i.scopeInputSelects()[scopeChannel]->get());
  // The remainder is the unit's number within its block: selection 34 lies in the block from 32
  // and means demodulator 2.
  const auto channel = static_cast<std::int64_t>(select % 16);
  // The selector's blocks of 16: inputs, demodulator X, Y and R, phases,
  // PID outputs, boxcars, arithmetic units, PID shifts.
  const auto within = [select](std::uint64_t first, std::uint64_t last) { return select >= first && select <= last; };
  std::uint64_t evaluations = 0;
  // An input without a scaling unit falls through. No block below covers 0 to 11, so it ends in
  // the warning.
  if (select <= 11 && multiplyByInput(select, unit)) return;
  if (within(16, 23) || within(32, 39) || within(48, 55)) {
    calculateDemodUnit("V", unitPath("demods", channel), unit);
  } else if (within(64, 71)) {
    unit *= "deg";
  } else if (within(80, 84) || within(144, 147)) {
    calculatePidOutputUnit(propertyUnit, unitPath("pids", channel), unit);
  } else if (within(96, 97)) {
    calculateBoxcarUnit("V", unitPath("boxcars", channel), unit);
  } else if (within(112, 113)) {
    calculateAUCartesianUnit(propertyUnit, unitPath("aucarts", channel), unit, evaluations);
  } else if (within(128, 129)) {
    calculateAUPolarUnit(propertyUnit, unitPath("aupolars", channel), unit, evaluations);
  } else {
    VQLOG(warning) << "No supported selection for scope input " << select << " in 'calculateDemodUnit'.";
  }
}

void UnitRules::calculateAuxOutUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit,
                                    const NodePropertyManagerBase& properties) const {
  std::uint64_t n = 0;
  if (!unit.valid() || !matchUnit(basePath, "auxouts", n)) return;
  if (n >= device().featureCount(FEATURE_AUXOUTS)) {
    VQLOG(warning) << "No unit available for auxout index" << n << " in 'calculateAuxOutUnit'.";
    return;
  }
  // -101 marks a selection without a value.
  const std::string output = unitPath("auxouts", static_cast<std::int64_t>(n));
  std::int64_t channel = 0;
  // Both selections must be shown on the page, or the rule gives up with a warning and leaves the
  // unit as it was.
  if (!shownInt(output + "/demodselect", channel) || channel == -101) {
    VQLOG(warning) << "No channel initialized in 'calculateAuxOutUnit'.";
    return;
  }
  std::int64_t select = 0;
  if (!shownInt(output + "/outputselect", select) || select == -101) {
    VQLOG(warning) << "No output select initialized in 'calculateAuxOutUnit'.";
    return;
  }

  const bool qmbOrWx = (device().familyCode() & (kFamilyQMB | kFamilyWX)) != 0;
  // Unlike the PID rules, which log an unknown family and return, this one throws, so callers must
  // expect an exception.
  if (!qmbOrWx && (device().familyCode() & kFamilyKT7) == 0)
    VQ_THROW(VQAPIException("Auxout unit decoding not implemented for device type " + device().deviceType()));
  // Kept apart from the caller's unit, because the test for an empty unit further down must see
  // only what this selection has contributed.
  DynamicUnit emitted;
  std::string signal;
  static const char* const kSignals[] = {"X", "Y", "R", "Theta"};
  std::uint64_t evaluations = 0;
  if (select == -1) {
    emitted *= "V";
  } else if (select >= 0 && select <= 3) {
    // The first four selections only name the signal here. Their unit stays empty and is filled in
    // by the demodulator step at the end.
    signal = kSignals[select];
  } else if (qmbOrWx) {
    if (select == 5 || select == 9) calculatePidOutputUnit(propertyUnit, unitPath("pids", channel), emitted);
    if (select == 6) calculateBoxcarUnit(propertyUnit, unitPath("boxcars", channel), emitted);
    if (select == 7) calculateAUCartesianUnit(propertyUnit, unitPath("aucarts", channel), emitted, evaluations);
    if (select == 8) calculateAUPolarUnit(propertyUnit, unitPath("aupolars", channel), emitted, evaluations);
  } else if (select == 4 || select == 5) {
    emitted *= "Hz";
  }

  // A demodulator signal: its unit as the property table and the
  // demodulator's input give it.
  if (emitted.units().empty()) {
    const std::string demod = unitPath("demods", channel);
    // Falls back to the output's own property unit if the table has none for the signal.
    const std::string signalUnit = properties.getPropertyString(demod + "/sample." + signal, "unit", propertyUnit);
    calculateDemodUnit(signalUnit, demod, emitted);
  }
  unit *= emitted;
}

// The scale is volts per unit of the signal put out: a signal in Hz gives V/Hz. An exception from
// the output rule passes through.
void UnitRules::calculateAuxOutScalingUnit(const std::string& propertyUnit, const std::string& basePath,
                                           DynamicUnit& unit, const NodePropertyManagerBase& properties) const {
  std::uint64_t n = 0;
  if (!unit.valid() || !matchUnit(basePath, "auxouts", n)) return;
  if (n >= device().featureCount(FEATURE_AUXOUTS)) {
    VQLOG(warning) << "No unit available for auxout index" << n << " in 'calculateAuxOutScalingUnit'.";
    return;
  }
  DynamicUnit emitted;
  calculateAuxOutUnit(propertyUnit, unitPath("auxouts", static_cast<std::int64_t>(n)), emitted, properties);
  unit *= "V";
  unit /= emitted;
}

}  // namespace norvex
