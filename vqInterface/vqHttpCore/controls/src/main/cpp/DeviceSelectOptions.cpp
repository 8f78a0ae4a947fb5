#include "DeviceSelectOptions.hpp"

#include "Device.hpp"
#include "LogText.hpp"
#include "VQLogger.hpp"

#include <boost/regex.hpp>

#include <memory>

namespace norvex {

namespace {

std::shared_ptr<detail::HTMLObjectSelectOption> unitOption(std::size_t index) {
  return std::make_shared<detail::HTMLObjectSelectOption>(std::to_string(index), std::to_string(index + 1), false);
}

SelectOptions unitOptions(std::size_t count) {
  SelectOptions options;
  for (std::size_t i = 0; i < count; ++i) options.push_back(unitOption(i));
  return options;
}

// The demodulator index of /<serial>/demods/<d>/<setting>, any case.
bool demodIndex(const Device& device, const std::string& path, const std::string& setting, std::size_t& index) {
  const boost::regex pattern("/" + device.deviceSerial() + "/demods/([0-9]{1,9})/" + setting,
                             boost::regex::perl | boost::regex::icase);
  boost::smatch found;
  if (!boost::regex_match(path, found, pattern)) return false;
  index = std::stoul(found[1].str());
  return true;
}

// One unit choice of a demodulator: all units of `units`, or the one its
// capability `setting` fixes.
SelectOptions demodChoice(const Device& device, std::size_t demod, const std::string& setting, Feature_enum units) {
  if (demod >= device.featureCount(FEATURE_DEMODS)) {
    VQLOG(warning) << (setting == "oscselect" ? "Oscselect" : "Adcselect") << ": Demodulator " << demod
                   << " not available.";
    return {};
  }
  if (device.demodHasFeature(setting, demod)) return {unitOption(device.demodGetFeature(setting, demod))};
  return unitOptions(device.featureCount(units));
}

}  // namespace

SelectOptions deviceSelectOptions(const Device& device, const std::string& kind, const std::string& path) {
  std::size_t demod = 0;
  if (kind == "oscselect") {
    if (!demodIndex(device, path, "oscselect", demod)) return unitOptions(device.featureCount(FEATURE_OSCS));
    return demodChoice(device, demod, "oscselect", FEATURE_OSCS);
  }
  if (kind == "adcselect") {
    if (!demodIndex(device, path, "adcselect", demod)) {
      VQLOG(status) << "Illegal path " << escapeForLog(path) << " for select.";
      return {};
    }
    return demodChoice(device, demod, "adcselect", FEATURE_SIGINS);
  }
  if (kind == "demodselect") return unitOptions(device.featureCount(FEATURE_FULLDEMODS));
  return {};
}

}  // namespace norvex
