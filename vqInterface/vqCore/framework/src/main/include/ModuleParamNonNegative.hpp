#pragma once
// A double parameter of a quantity that cannot be negative (a time, a
// duration, a count of time constants).

#include "ModuleParam.hpp"

#include <sstream>
#include <string>

namespace norvex {

// A user's negative value is refused as an unsigned parameter refuses one;
// the module's own sets are its own.
class ModuleParamNonNegative : public ModuleParamDouble {
public:
  using ModuleParamDouble::ModuleParamDouble;
  void checkUserValue(double value) const override {
    ModuleParamDouble::checkUserValue(value);
    if (!(value < 0)) return;
    std::ostringstream text;
    text.precision(15);
    text << value;
    VQ_THROW(
        VQOutOfRangeException("The module parameter " + key().substr(1) + " takes 0 or more, not " + text.str() + "."));
  }
};

}  // namespace norvex
