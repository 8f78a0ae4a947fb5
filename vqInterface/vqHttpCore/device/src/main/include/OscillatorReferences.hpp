#pragma once
// Which oscillator each demodulator and external reference follows, as the
// page shows it: the frequency of a demodulator is its oscillator's, each
// demodulator's reference oscillator and label, whether an oscillator is
// locked to an external reference or a PLL, and the one source control the
// page has for an external reference's enable and input. Also the
// demodulator trigger word as the page's source and mode. The parameters are
// public: the device handler binds them.

#include "DeviceUnitParameters.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvex {
namespace detail {

// The handlers take the unit index from the changed path.
class OscillatorReferences {
public:
  void onOscFreq(const std::string& path, const Device& device);
  void onDemodFreq(const std::string& path);
  void onExtRefFreq(const std::string& path);
  // The demodulator's frequency follows its new oscillator.
  void onOscSelect(const std::string& path);
  void updateRefOsc(const Device& device);
  // An oscillator is locked while an external reference or PLL using it is.
  void updateLocks(const Device& device, const BoolList& extRefLocked, const BoolList& pllLocked);
  void onDemodUsage(const std::string& path, const Device& device);
  // The device's enable and input shown as the page's one source control,
  // and back.
  void mirrorExtRefSource(const std::string& path);
  void onExtRefLocal(const std::string& path);

  IntList oscUsage_i;
  IntList demodUsage_i;
  DoubleList demodFreq_i;
  DoubleList extRefFreq_i;
  DoubleList oscFreq_i;
  IntList oscSelect_i;
  BoolList oscLocked_i;
  IntList adcSelect_i;
  IntList refOsc_i;
  StringList refOscLabel_i;
  IntList extRefAdcSelect_i;
  IntList pllOscSelect_i;
  BoolList extRefEnable_i;
  IntList extRefSource_i;
};

class DemodulatorTriggers {
public:
  void onTrigger(const std::string& path);
  // The demodulator's rate (in `rate`) is editable only where the trigger
  // leaves it in effect.
  void onSourceLocal(const std::string& path, const DoubleList& rate);
  void onModeLocal(const std::string& path, const DoubleList& rate);
  // A trigger output's pulse width matters only for the sources that pulse.
  void onOutputSource(const std::string& path);

  IntList trigger_i;
  IntList triggerSource_i;
  IntList triggerMode_i;
  IntList trigOutSource_i;
  DoubleList trigOutPulseWidth_i;

private:
  void updateDemodTrigger(std::size_t demod);
};

}  // namespace detail
}  // namespace norvex
