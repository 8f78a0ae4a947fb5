#pragma once
// The session's unit calculator: binds every setting and user unit text that
// decides the unit of a shown signal, and pulses "/local/unitchange" when any
// of them changes, so that the page objects ask again for their units. Each
// Device owns one; detection binds it once the units are known.

#include "Subscriber.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class Device;
class DynamicUnit;
class NodePropertyManagerBase;
class SessionContext;

extern const char* const kUnitChangePath;

class UnitCalculator : public CallbackRegistrator {
public:
  using IntList = std::vector<std::shared_ptr<LocalParameterInt>>;
  using StringList = std::vector<std::shared_ptr<LocalParameterString>>;
  using DoubleList = std::vector<std::shared_ptr<LocalParameterDouble>>;

  // The lists of one kind of arithmetic unit, entry k for unit k.
  struct ArithmeticLists {
    IntList mode;
    IntList demodSelect[2];
    IntList value[2];
    IntList coeff[2];
    StringList scalingUnit[2];
    DoubleList scale[2];
  };

  // Binds nothing; must be owned by a shared pointer before initialize().
  explicit UnitCalculator(SessionContext& context) : context_i(context) {}

  // Binds the unit-determining paths of the detected `device` (the session's
  // Device, or the one about to take its place). Once per detection.
  void initialize(const Device& device);
  bool initialized() const { return initialized_i; }

  // Change handler of every binding: raises the pulse.
  void onChangeUnit(const std::string& path);

  SessionContext& context() const { return context_i; }
  // Entry v is what a demodulator, boxcar, input pulse-width analyser or scope
  // channel reads when its input selector is v.
  const StringList& inputScalingUnits() const { return inputUnits_i; }
  const IntList& demodInputSelects() const { return demodInputs_i; }
  const IntList& scopeInputSelects() const { return scopeInputs_i; }
  const IntList& inputPwaInputSelects() const { return inputPwaInputs_i; }
  const IntList& boxcarInputSelects() const { return boxcarInputs_i; }
  const IntList& outputPwaInputSelects() const { return outputPwaInputs_i; }
  const IntList& pidInputSelects() const { return pidInputs_i; }
  const IntList& pidInputChannels() const { return pidInputChannels_i; }
  const IntList& pidOutputSelects() const { return pidOutputs_i; }
  const ArithmeticLists& cartesian() const { return aucarts_i; }
  const ArithmeticLists& polar() const { return aupolars_i; }
  // Arithmetic-unit rule invocations allowed within one lookup.
  std::uint64_t evaluationLimit() const { return evaluationLimit_i; }

  // The unit text (HTML) and display scaling of a signal path, a signal name
  // after a full stop allowed: the property table's, or, once initialised,
  // what the path's rule derives from the device settings. Rules that cannot
  // tell give the empty text; inconsistent unit algebra gives "#Invalid!".
  std::pair<std::string, double> getUnit(const std::string& path, const NodePropertyManagerBase& properties) const;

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

  void bindInt(IntList& list, const std::string& path);
  void bindString(StringList& list, const std::string& path, const std::string& value);
  void bindDouble(DoubleList& list, const std::string& path);
  void bindArithmetic(ArithmeticLists& lists, const std::string& kind, std::size_t count, bool valueFirst,
                      const std::string& device);

  SessionContext& context_i;
  StringList inputUnits_i;
  IntList demodInputs_i;
  IntList scopeInputs_i;
  IntList inputPwaInputs_i;
  IntList boxcarInputs_i;
  IntList outputPwaInputs_i;
  IntList pidInputs_i;
  IntList pidInputChannels_i;
  IntList pidOutputs_i;
  ArithmeticLists aucarts_i;
  ArithmeticLists aupolars_i;
  std::shared_ptr<LocalParameterBool> unitChange_i;
  bool initialized_i = false;
  std::uint64_t evaluationLimit_i = 5;
};

}  // namespace norvex
