// The unit lookup of a signal path: the property table's unit, or, for a
// signal whose unit follows device settings, the unit its rule derives.

#include "UnitCalculator.hpp"

#include "DynamicUnit.hpp"
#include "NodePropertyManager.hpp"

#include <boost/regex.hpp>

#include <vector>

namespace norvex {

namespace {

// Turns a signal path into a unit text and a scaling factor. calculateUnit first reads both from
// the property table, then tries the path against an ordered list of patterns, and the rule of the
// first match derives the unit from the device's settings. Paths without a match, and all paths
// before initialization, keep the table's values. A new kind of signal needs an enumerator here, a
// row in the list and a case in the switch.
enum class UnitRule {
  demod,
  auxOut,
  auxOutScale,
  scope,
  inputPwa,
  outputPwa,
  boxcar,
  pidInput,
  pidOutput,
  pidTerm,
  dutGain,
  cartesian,
  polar
};

struct Lookup {
  boost::regex pattern;
  UnitRule rule;
};

// In order: the first whole match wins. Group 1 is the unit's base path (for
// module paths the device part behind the module's prefix).
const std::vector<Lookup>& lookups() {
  // The patterns are compiled once, on the first call, and shared by later lookups.
  static const std::vector<Lookup> table = [] {
    // The parenthesis opened here is group 1; each row that uses this prefix closes it after the
    // unit's number. The serial is optional, so "//demods/0/sample" matches too.
    const std::string device = "(/(dev[0-9]+)?";
    // The empty entry stands for plain device paths. Behind a module prefix,
    // "/module/m/sweep/dev1/pids/0/error" still gives the base "/dev1/pids/0".
    const char* const modules[] = {"", "/module/.+/sweep", "/module/.+/trigger"};
    std::vector<Lookup> rows;
    const auto add = [&rows](const std::string& pattern, UnitRule rule) {
      rows.push_back({boost::regex(pattern, boost::regex::perl), rule});
    };
    add(device + "/demods/[0-9]+)/sample", UnitRule::demod);
    add(device + "/auxouts/[0-9]+)/value", UnitRule::auxOut);
    add(device + "/auxouts/[0-9]+)/scale", UnitRule::auxOutScale);
    // Group 1 is only the device name here and not a base path. The scope rule does not use it and
    // takes the channel from a property.
    add("/(dev[0-9]+)?/scopes/[0-9]+/(wave|stream/sample)", UnitRule::scope);
    add(device + "/inputpwas/[0-9]+)/wave", UnitRule::inputPwa);
    add(device + "/outputpwas/[0-9]+)/wave", UnitRule::outputPwa);
    add(device + "/boxcars/[0-9]+)/(value|sample)", UnitRule::boxcar);
    for (const char* module : modules)
      add(module + device + "/pids/[0-9]+)/(error|setpoint|stream/error)", UnitRule::pidInput);
    for (const char* module : modules)
      add(module + device + "/pids/[0-9]+)/(center|shift|value|stream/(shift|value))", UnitRule::pidOutput);
    add("(/local/pids/[0-9]+)/(p|i|d|dlimittimeconstant)unit", UnitRule::pidTerm);
    add(device + "/pids/[0-9]+)/dutgainunit", UnitRule::dutGain);
    for (const char* module : {"sweep", "zoomFFT", "trigger", "pllAdvisor"})
      add(std::string("/module/.+/") + module + device + "/demods/[0-9]+)/sample", UnitRule::demod);
    for (const char* module : modules) add(module + device + "/aucarts/[0-9]+)/sample", UnitRule::cartesian);
    for (const char* module : modules) add(module + device + "/aupolars/[0-9]+)/sample", UnitRule::polar);
    return rows;
  }();
  return table;
}

}  // namespace

std::pair<std::string, double> UnitCalculator::calculateUnit(const std::string& path,
                                                             const NodePropertyManagerBase& properties) const {
  // Both properties are read with the full path, signal name included, while the patterns below
  // see only the node.
  const std::string propertyUnit = properties.getPropertyString(path, "unit", "");
  const double scaling = properties.getPropertyDouble(path, "unitScaling", 1.0);
  if (!initialized_i) return {propertyUnit, scaling};

  // A signal name after a full stop is not part of the node.
  const std::string node = path.substr(0, path.find('.'));
  for (const Lookup& lookup : lookups()) {
    boost::smatch match;
    if (!boost::regex_match(node, match, lookup.pattern)) continue;
    const std::string base = match[1].str();
    DynamicUnit unit(path, properties);
    std::uint64_t evaluations = 0;
    switch (lookup.rule) {
      case UnitRule::demod: rules_i.calculateDemodUnit(propertyUnit, base, unit); break;
      case UnitRule::auxOut: rules_i.calculateAuxOutUnit(propertyUnit, base, unit, properties); break;
      case UnitRule::auxOutScale: rules_i.calculateAuxOutScalingUnit(propertyUnit, base, unit, properties); break;
      case UnitRule::scope:
        // Without an "index" property this is channel 0. A negative value turns into a huge one,
        // which the rule's channel check rejects.
        rules_i.calculateDemodUnit(propertyUnit,
                                   static_cast<std::uint64_t>(properties.getPropertyInt(path, "index", 0)), unit);
        break;
      case UnitRule::inputPwa: rules_i.calculateInputPWAUnit(propertyUnit, base, unit); break;
      case UnitRule::outputPwa: rules_i.calculateOutputPWAUnit(propertyUnit, base, unit); break;
      case UnitRule::boxcar: rules_i.calculateBoxcarUnit(propertyUnit, base, unit); break;
      case UnitRule::pidInput: rules_i.calculatePidInputUnit(propertyUnit, base, unit, properties); break;
      case UnitRule::pidOutput: rules_i.calculatePidOutputUnit(propertyUnit, base, unit); break;
      // Gets the whole node instead of the base, because the rule tells the terms apart by the
      // path's ending.
      case UnitRule::pidTerm: rules_i.calculatePidTermUnit(propertyUnit, node, unit, properties); break;
      case UnitRule::dutGain: rules_i.calculatePidDutGainUnit(propertyUnit, base, unit, properties); break;
      case UnitRule::cartesian: rules_i.calculateAUCartesianUnit(propertyUnit, base, unit, evaluations); break;
      case UnitRule::polar: rules_i.calculateAUPolarUnit(propertyUnit, base, unit, evaluations); break;
    }
    // A match is final: even if the rule could derive nothing, there is no return to the table's
    // unit, and the scaling comes from the derived unit as well.
    return {unit.str(), unit.getScaling()};
  }
  return {propertyUnit, scaling};
}

}  // namespace norvex
