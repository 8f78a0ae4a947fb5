#pragma once
// The unit rules of the signals whose unit follows device settings: each
// derives a signal's unit from the settings the session's unit calculator
// binds (input selections, scaling units, arithmetic-unit operands). The
// rules keep no state of their own.

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvex {

class Device;
class DynamicUnit;
class NodePropertyManagerBase;
class UnitCalculator;

class UnitRules {
public:
  // `calculator` owns these rules and outlives them.
  explicit UnitRules(const UnitCalculator& calculator) : calculator_i(calculator) {}

  // The unit rules. Each multiplies the unit it finds into `unit`, or logs
  // why it cannot and leaves `unit` as it was; an invalid `unit` is left
  // alone. `propertyUnit` is the unit the property table gives the path
  // looked up; base paths are "/<serial>/<kind>/<n>" of the session's device.
  // Signals whose property unit is "V" follow their input selection.
  void calculateDemodUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit) const;
  // What channel 0 or 1 of the scope shows.
  void calculateDemodUnit(const std::string& propertyUnit, std::uint64_t scopeChannel, DynamicUnit& unit) const;
  void calculateBoxcarUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit) const;
  void calculateInputPWAUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit) const;
  // The input of the boxcar the analyser reads.
  void calculateOutputPWAUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit) const;
  // What the output emits; needs its channel and signal shown on the page.
  // VQAPIException for a device family it cannot decode.
  void calculateAuxOutUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit,
                           const NodePropertyManagerBase& properties) const;
  // Volts per unit of what the output emits.
  void calculateAuxOutScalingUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit,
                                  const NodePropertyManagerBase& properties) const;
  void calculatePidInputUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit,
                             const NodePropertyManagerBase& properties) const;
  void calculatePidOutputUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit) const;
  // Input unit per output unit.
  void calculatePidDutGainUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit,
                               const NodePropertyManagerBase& properties) const;
  // P, I, D or D-limit time constant of "/local/pids/<n>/<term>unit";
  // seconds in time-constant mode.
  void calculatePidTermUnit(const std::string& propertyUnit, const std::string& termPath, DynamicUnit& unit,
                            const NodePropertyManagerBase& properties) const;
  // `evaluations` counts the arithmetic-unit rules run within one lookup,
  // nested or not; at the evaluation limit the rule stops.
  void calculateAUCartesianUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit,
                                std::uint64_t& evaluations) const;
  void calculateAUPolarUnit(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit,
                            std::uint64_t& evaluations) const;

private:
  const Device& device() const;
  // The unit number n of "/<serial>/<kind>/<n>" (serial in any letter case);
  // false for any other path.
  bool matchUnit(const std::string& basePath, const char* kind, std::uint64_t& n) const;
  std::string unitPath(const char* kind, std::int64_t n) const;
  // The value of a path some page object shows; false when none does.
  bool shownInt(const std::string& path, std::int64_t& value) const;
  // Entry `selector` of the input scaling-unit list into `unit`; false when
  // there is none.
  bool multiplyByInput(std::uint64_t selector, DynamicUnit& unit) const;
  // The first steps of the selector rules: false when the rule is done
  // (invalid unit, a property unit that is not "V", a bad path or index).
  bool findSelector(const std::string& propertyUnit, const std::string& basePath, DynamicUnit& unit, const char* kind,
                    std::size_t selectors, const std::string& badPath, bool indexIsError, const char* badIndex,
                    std::uint64_t& n) const;
  void calculateArithmeticUnit(bool polar, const std::string& propertyUnit, const std::string& basePath,
                               DynamicUnit& unit, std::uint64_t& evaluations) const;
  // An operand's unit before its coefficient and scaling unit; false (after
  // logging) when the signal select names no signal.
  bool polarOperand(const std::string& propertyUnit, std::int64_t signal, std::int64_t demod, DynamicUnit& operand,
                    std::uint64_t& evaluations) const;

  const UnitCalculator& calculator_i;
};

}  // namespace norvex
