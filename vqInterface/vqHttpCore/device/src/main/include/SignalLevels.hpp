#pragma once
// Signal levels as the page handles them: each signal output's amplitudes
// in the unit chosen for that output (the device holds peak volts), and the
// automatic range of the signal and current inputs. The parameters are
// public: the device handler binds them.

#include "DeviceUnitParameters.hpp"

#include <string>
#include <vector>

namespace norvex {
namespace detail {

// The handlers take the output and amplitude indices from the changed path.
class OutputAmplitudes {
public:
  void onLocal(const std::string& path);
  void onDevice(const std::string& path);
  void onSelect(const std::string& path);

  IntList outAmpSelect_i;
  StringList outAmpUnit_i;
  std::vector<DoubleList> outAmpLocal_i;
  std::vector<DoubleList> outAmpDevice_i;
};

// The input's range from its recent minimum and maximum, or a large range
// while it clips; `clipped` holds the clipping state of each input.
class InputRanges {
public:
  void onSignalInputAuto(const std::string& path, bool firstFamily, const BoolList& clipped);
  void onCurrentInputAuto(const std::string& path, const BoolList& clipped);

  DoubleList sigInRange_i;
  DoubleList sigInMin_i;
  DoubleList sigInMax_i;
  IntList adcMin_i;
  IntList adcMax_i;
  BoolList sigInAuto_i;
  DoubleList currInRange_i;
  DoubleList currInMin_i;
  DoubleList currInMax_i;
  BoolList currInAuto_i;

private:
  static void autoRange(LocalParameterDouble& range, bool clipped, double clippedRange, double low, double high,
                        double scale);
};

}  // namespace detail
}  // namespace norvex
