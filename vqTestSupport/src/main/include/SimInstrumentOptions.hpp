#pragma once
// Command-line options of the simulated device: strict numbers (the whole
// text, finite, within range) and the instrument model's options. Every
// parser throws std::invalid_argument with the offending text.

#include "SimInstrumentModel.hpp"

#include <cstdint>
#include <string>

namespace norvex {
namespace test {

double parseNumber(const std::string& text, double lowest, double highest);
std::uint64_t parseUnsigned(const std::string& text, std::uint64_t highest);

// Takes --<name> <value> when it is one of the model's options (and switches
// the model on); false when the name is not one of them.
bool parseInstrumentOption(const std::string& name, const std::string& value, SimInstrumentConfig& config);

// The model's options, for the usage text.
const char* instrumentOptionsUsage();

}  // namespace test
}  // namespace norvex
