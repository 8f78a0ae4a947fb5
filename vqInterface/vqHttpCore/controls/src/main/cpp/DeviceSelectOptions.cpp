#include "DeviceSelectOptions.hpp"

#include "LogText.hpp"
#include "VQLogger.hpp"
#include "WebUIConfig.hpp"

#include <boost/regex.hpp>

#include <memory>
#include <stdexcept>

namespace norvex {

namespace {

std::shared_ptr<detail::HTMLObjectSelectOption> unitOption(std::size_t index) {
  return std::make_shared<detail::HTMLObjectSelectOption>(std::to_string(index), std::to_string(index + 1), false);
}

SelectOptions plainUnits(std::size_t count) {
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
  return plainUnits(device.featureCount(units));
}

// A checked lookup: the table and the key named in the error.
const ParametricEntry& parametricEntry(const WebUIConfig& config, const std::string& table, const std::string& key) {
  const RangeTable* found = config.range(table);
  if (found == nullptr) throw std::out_of_range("No select option table '" + table + "'");
  const auto entry = found->find(key);
  if (entry == found->end()) throw std::out_of_range("No entry '" + key + "' in select option table '" + table + "'");
  return entry->second;
}

}  // namespace

std::size_t selectableCount(const Device& device, Feature_enum kind) {
  // Pages use the extra aux-input choice for a setting of their own.
  return device.featureCount(kind) + (kind == FEATURE_AUXINS ? 1 : 0);
}

SelectOptions unitOptions(const Device& device, Feature_enum kind, std::size_t selected) {
  SelectOptions options = plainUnits(selectableCount(device, kind));
  if (options.empty()) return options;
  options[selected < options.size() ? selected : 0]->setSelected(true);
  return options;
}

SelectOptions signalOptions(const Device& device, const std::string& kindName) {
  if (kindName.empty()) return {};
  return unitOptions(device, getFeatureEnum(kindName), 0);
}

SelectOptions demodSelectOptions(const Device& device) { return plainUnits(device.featureCount(FEATURE_FULLDEMODS)); }

SelectOptions oscSelectOptions(const Device& device, const std::string& path) {
  std::size_t demod = 0;
  if (!demodIndex(device, path, "oscselect", demod)) return plainUnits(device.featureCount(FEATURE_OSCS));
  return demodChoice(device, demod, "oscselect", FEATURE_OSCS);
}

SelectOptions adcSelectOptions(const Device& device, const std::string& path) {
  std::size_t demod = 0;
  if (!demodIndex(device, path, "adcselect", demod)) {
    VQLOG(status) << "Illegal path " << escapeForLog(path) << " for select.";
    return {};
  }
  return demodChoice(device, demod, "adcselect", FEATURE_SIGINS);
}

SelectOptions filterOptions(const Device& device, const WebUIConfig& config, const ParametricEntry& entry) {
  const std::string& kind = entry.first;
  const std::string& filter = entry.second;
  // The rule lookup falls back along the dotted name to the default rule;
  // the list shares the rule's option objects.
  if (!filter.empty()) return config.getRule(filter).options();
  if (!kind.empty()) return unitOptions(device, getFeatureEnum(kind), 0);
  return {};
}

SelectOptions pidOutputSignalOptions(const Device& device, const WebUIConfig& config, std::int64_t index) {
  return filterOptions(device, config,
                       parametricEntry(config, "pid-outputsignal-channel-select", std::to_string(index)));
}

SelectOptions pidInputSignalOptions(const Device& device, const WebUIConfig& config, std::int64_t index) {
  return filterOptions(device, config,
                       parametricEntry(config, "pid-inputsignal-channel-select", std::to_string(index)));
}

SelectOptions tableSignalOptions(const Device& device, const WebUIConfig& config, const std::string& table,
                                 std::int64_t value) {
  return signalOptions(device, parametricEntry(config, table, std::to_string(value)).first);
}

SelectOptions auxOutputSignalOptions(const Device& device, const WebUIConfig& config, std::int64_t index) {
  return filterOptions(device, config, parametricEntry(config, "auxouts-signal-channel-select", std::to_string(index)));
}

SelectOptions deviceSelectOptions(const Device& device, const WebUIConfig& config, const std::string& kind,
                                  const std::string& path) {
  if (kind == "oscselect") return oscSelectOptions(device, path);
  if (kind == "adcselect") return adcSelectOptions(device, path);
  if (kind == "demodselect") return demodSelectOptions(device);
  if (kind == "auxouts-channel-select") {
    return auxOutputSignalOptions(device, config, 0);
  }
  return {};
}

}  // namespace norvex
