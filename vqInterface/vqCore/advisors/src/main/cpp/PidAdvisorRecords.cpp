/*
 * Sets a device's delay and bandwidth constants from its type string: the start of the string
 * picks one of two constant tables, and load() copies that table into the fields by position.
 */
#include "PidAdvisorRecords.hpp"

#include "VQAPIException.hpp"
#include "VQLogger.hpp"

namespace norvex {
namespace impl {

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The families' constants, in field order (without the type).
struct FamilyConstants {
  // Position is the only link to a field, so these 13 entries and the pointer list in load() must
  // keep the same order.
  double values[13];
};

constexpr FamilyConstants kQmbFamily = {
    {1e-6, 100000, 1.1e-6, 7e6, 2e-7, 1.2e-6, 1.0, 2e-7, 1.6e-7, 1.4e7, 0, 1.5e-8, 6e8}};
constexpr FamilyConstants kKt7Family = {
    {1e-6, 100000, 1.1e-6, 200000, 2e-7, 4.8e-6, 1.0, 2e-6, 3e-7, 1e6, 4e-6, 54 / 210e6, 5e7}};

void load(DeviceParams& p, const FamilyConstants& c) {
  double* const fields[13] = {
      &p.directInputDelay, &p.directInputBw,   &p.filteredOutputDelay, &p.filteredOutputBw, &p.demodInputDelay,
      &p.demodDelay,       &p.demodInputScale, &p.outputDelay,         &p.extraOutputDelay, &p.maxDerivativeBw,
      &p.pidDelay,         &p.reservedTime,    &p.maxFrequency};
  for (int i = 0; i < 13; ++i) *fields[i] = c.values[i];
}

}  // namespace

void DeviceParams::setDeviceType(const std::string& type) {
  deviceType = type;
  if (startsWith(type, "QMB") || startsWith(type, "WX")) {
    load(*this, kQmbFamily);
  } else if (startsWith(type, "KT7") || type == "DEFAULT") {
    // DEFAULT has to match in full while the families match by prefix, so KT7LI and KT7IS share
    // one table.
    load(*this, kKt7Family);
  } else {
    VQLOG(error) << "Device has unknown device type '" << type << "'.";
    VQ_THROW(VQAPIException("Unknown device type."));
  }
}

}  // namespace impl
}  // namespace norvex
