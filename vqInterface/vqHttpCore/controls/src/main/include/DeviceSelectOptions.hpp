#pragma once
// The option lists of device-dependent select boxes: the units of the
// connected instrument a setting may choose (an option's value is the unit
// index, its label the index plus one).

#include "ConfigRule.hpp"

#include <string>

namespace norvex {

class Device;

// By the rule's kind: "oscselect" and "adcselect" for the demodulator of
// the bound path, "demodselect" every full demodulator; any other kind an
// empty list.
SelectOptions deviceSelectOptions(const Device& device, const std::string& kind, const std::string& path);

}  // namespace norvex
