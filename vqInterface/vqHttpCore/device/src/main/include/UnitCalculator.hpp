#pragma once
// The session's unit calculator: binds every setting and user unit text that
// decides the unit of a shown signal, and pulses "/local/unitchange" when any
// of them changes, so that the page objects ask again for their units; its
// rules (UnitRules) derive a signal's unit from those settings. Each Device
// owns one; detection binds it once the units are known.

#include "Subscriber.hpp"
#include "UnitRules.hpp"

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
  // Its rules refer to it: a copy's would read the original's settings.
  UnitCalculator(const UnitCalculator&) = delete;
  UnitCalculator& operator=(const UnitCalculator&) = delete;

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
  std::pair<std::string, double> calculateUnit(const std::string& path,
                                               const NodePropertyManagerBase& properties) const;

  // The unit rules, which read the settings bound here.
  const UnitRules& rules() const { return rules_i; }

private:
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
  UnitRules rules_i{*this};
};

}  // namespace norvex
