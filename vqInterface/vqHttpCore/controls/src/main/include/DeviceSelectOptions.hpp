#pragma once
// The option lists of device-dependent select boxes: the units of the
// connected instrument a setting may choose (an option's value is the unit
// index, its label the index plus one), and the lists the web configuration
// names for a unit kind: its option filters (rules by name) and its
// parametric tables (`range` entries: key to unit kind and filter name).
// They sit above the device layer, which knows no select options.

#include "ConfigRule.hpp"
#include "Device.hpp"

#include <cstddef>
#include <string>
#include <utility>

namespace norvex {

class WebUIConfig;

// One entry of a parametric table: unit-kind name and filter name.
using ParametricEntry = std::pair<std::string, std::string>;

// By the rule's kind: "oscselect" and "adcselect" for the demodulator of the
// bound path, "demodselect" every full demodulator, "inputselect" every
// source an input selector offers, by name, "demodnameselect" every full
// demodulator, by name, "boxcarselect" every boxcar, by
// name, "auxouts-channel-select" the entry "0" of the table
// "auxouts-signal-channel-select"; any other kind an empty list. A missing
// table or entry throws std::out_of_range.
SelectOptions selectOptions(const Device& device, const WebUIConfig& config, const std::string& kind,
                            const std::string& path);

// The units of a kind offered for choice: one more than there are for
// auxiliary inputs.
std::size_t selectableCount(const Device& device, Feature_enum kind);
// One option per selectable unit; the one at `selected` (else the first) is
// marked selected.
SelectOptions unitOptions(const Device& device, Feature_enum kind, std::size_t selected);
// The unit options of a kind by name (the device's error for an unknown
// name); an empty name gives an empty list.
SelectOptions signalOptions(const Device& device, const std::string& kindName);
SelectOptions demodSelectOptions(const Device& device);
SelectOptions oscSelectOptions(const Device& device, const std::string& path);
// The inputs a demodulator chooses from, by name ("Signal input 1", "Aux
// output 2" …), their values those of inputSources(); a fixed input alone.
SelectOptions adcSelectOptions(const Device& device, const std::string& path);
// The named filter's options (a dotted name falls back to its shorter names,
// then to the default filter), else the unit options of the kind, else none.
SelectOptions filterOptions(const Device& device, const WebUIConfig& config, const ParametricEntry& entry);
// The PID signal choices for a signal value, from the tables
// "pid-outputsignal-channel-select" and "pid-inputsignal-channel-select".
SelectOptions pidOutputSignalOptions(const Device& device, const WebUIConfig& config, std::int64_t index);
SelectOptions pidInputSignalOptions(const Device& device, const WebUIConfig& config, std::int64_t index);
// The unit options of the kind that entry `value` of the select-signal table
// `table` names (its filter is not applied); std::out_of_range naming table
// and value when either is missing.
SelectOptions tableSignalOptions(const Device& device, const WebUIConfig& config, const std::string& table,
                                 std::int64_t value);
// The channels an aux output offers for its output-select value, from the
// table "auxouts-signal-channel-select".
SelectOptions auxOutputSignalOptions(const Device& device, const WebUIConfig& config, std::int64_t index);

}  // namespace norvex
