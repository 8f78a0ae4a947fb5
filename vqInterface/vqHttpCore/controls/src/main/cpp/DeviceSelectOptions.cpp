/*
 * Builds the option lists for select boxes from what a device has: numbered units, named inputs,
 * or lists the web configuration describes. selectOptions() picks the builder by the kind of
 * select; the other public functions can be called directly for signals that depend on a table
 * entry. Option values are indices from 0, while unit labels count from 1. Where a device fixes a
 * demodulator's oscillator or input, the list shrinks to that single choice. An unknown kind or an
 * unavailable demodulator gives an empty list, but a missing table or entry throws.
 */
#include "DeviceSelectOptions.hpp"

#include "LogText.hpp"
#include "VQLogger.hpp"
#include "WebUIConfig.hpp"

#include <boost/regex.hpp>

#include <memory>
#include <stdexcept>

namespace norvex {

namespace {

// Unit `index` labelled by its number from 1, after the kind's name if given.
std::shared_ptr<detail::HTMLObjectSelectOption> unitOption(std::size_t index, const std::string& name = "") {
  // The value stays zero-based and just the label is shifted: index 0 with the name "Boxcar" gives
  // the value "0" and the label "Boxcar 1".
  const std::string number = std::to_string(index + 1);
  return std::make_shared<detail::HTMLObjectSelectOption>(std::to_string(index),
                                                          name.empty() ? number : name + " " + number, false);
}

SelectOptions plainUnits(std::size_t count, const std::string& name = "") {
  SelectOptions options;
  for (std::size_t i = 0; i < count; ++i) options.push_back(unitOption(i, name));
  return options;
}

// How a user knows a source by its kind; empty for a kind no input selector
// reaches.
std::string sourceName(const InputSource& source) {
  const std::string number = std::to_string(source.index + 1);
  switch (source.kind) {
    case FEATURE_SIGINS: return "Signal input " + number;
    case FEATURE_CURRINS: return "Current input " + number;
    case FEATURE_TRIGGERS: return "Trigger " + number;
    case FEATURE_AUXOUTS: return "Aux output " + number;
    case FEATURE_AUXINS: return "Aux input " + number;
    case FEATURE_DEMODS: return "Demodulator " + number + " Theta";
    default: return "";
  }
}

std::shared_ptr<detail::HTMLObjectSelectOption> inputOption(const std::vector<InputSource>& sources,
                                                            std::size_t value) {
  // A value past the end of the sources, or one whose kind has no name, is labelled with the bare
  // value, not shifted by one: value 9 among 8 sources shows as "9".
  const std::string name = value < sources.size() ? sourceName(sources[value]) : "";
  return std::make_shared<detail::HTMLObjectSelectOption>(std::to_string(value),
                                                          name.empty() ? std::to_string(value) : name, false);
}

// Every source an input selector offers, by name. The aux-input block's
// extra entry has no input behind it that a user could name: its value
// shows as the number when the device reports it.
SelectOptions namedInputs(const Device& device) {
  const std::vector<InputSource> sources = inputSources(device);
  SelectOptions options;
  for (std::size_t value = 0; value < sources.size(); ++value) {
    const InputSource& source = sources[value];
    // Skipping leaves a gap in the values and does not renumber: an option's value is its position
    // in the source list, which is what the selector setting holds. With 2 aux inputs the entry of
    // index 2 is left out.
    if (source.kind == FEATURE_AUXINS && source.index >= device.featureCount(FEATURE_AUXINS)) continue;
    options.push_back(inputOption(sources, value));
  }
  return options;
}

// The demodulator index of /<serial>/demods/<d>/<setting>, any case.
bool demodIndex(const Device& device, const std::string& path, const std::string& setting, std::size_t& index) {
  // The whole path has to match. At most nine digits are accepted, so std::stoul cannot overflow:
  // 999999999 still fits in 32 bits. On a mismatch the caller's index is left as it was.
  const boost::regex pattern("/" + device.deviceSerial() + "/demods/([0-9]{1,9})/" + setting,
                             boost::regex::perl | boost::regex::icase);
  boost::smatch found;
  if (!boost::regex_match(path, found, pattern)) return false;
  index = std::stoul(found[1].str());
  return true;
}

// Whether the device has demodulator `demod`, which `setting` chooses for.
bool demodAvailable(const Device& device, std::size_t demod, const std::string& setting) {
  if (demod < device.featureCount(FEATURE_DEMODS)) return true;
  // The text knows two settings: whatever is not "oscselect" is logged as Adcselect.
  VQLOG(warning) << (setting == "oscselect" ? "Oscselect" : "Adcselect") << ": Demodulator " << demod
                 << " not available.";
  return false;
}

// A checked lookup: the table and the key named in the error.
const ParametricEntry& parametricEntry(const WebUIConfig& config, const std::string& table, const std::string& key) {
  // Both misses throw std::out_of_range, so callers get a reference to an existing entry. It
  // points into the configuration's own table and lives no longer than that.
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
  // With no units there is no option 0 to fall back on, so the empty list has to leave before the
  // selection below. Otherwise a selected index out of range marks the first option: 7 among 4
  // units selects unit 0.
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
  // A path that is not a demodulator's oscselect still gets every oscillator; adcSelectOptions()
  // below logs such a path and returns nothing.
  if (!demodIndex(device, path, "oscselect", demod)) return plainUnits(device.featureCount(FEATURE_OSCS));
  if (!demodAvailable(device, demod, "oscselect")) return {};
  // A demodulator tied to one oscillator offers that one alone: a reported index of 1 gives a
  // single option with the value "1" and the label "2".
  if (device.demodHasFeature("oscselect", demod)) return {unitOption(device.demodGetFeature("oscselect", demod))};
  return plainUnits(device.featureCount(FEATURE_OSCS));
}

SelectOptions adcSelectOptions(const Device& device, const std::string& path) {
  std::size_t demod = 0;
  if (!demodIndex(device, path, "adcselect", demod)) {
    VQLOG(status) << "Illegal path " << escapeForLog(path) << " for select.";
    return {};
  }
  if (!demodAvailable(device, demod, "adcselect")) return {};
  if (device.demodHasFeature("adcselect", demod)) {
    // The lone option goes through inputOption() and not namedInputs(), so a fixed input without a
    // name still appears, by its number.
    return {inputOption(inputSources(device), device.demodGetFeature("adcselect", demod))};
  }
  return namedInputs(device);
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
  // This uses the kind of the entry alone; a filter named in its second part has no effect here.
  return signalOptions(device, parametricEntry(config, table, std::to_string(value)).first);
}

SelectOptions auxOutputSignalOptions(const Device& device, const WebUIConfig& config, std::int64_t index) {
  return filterOptions(device, config, parametricEntry(config, "auxouts-signal-channel-select", std::to_string(index)));
}

SelectOptions selectOptions(const Device& device, const WebUIConfig& config, const std::string& kind,
                            const std::string& path) {
  // The path matters for oscselect and adcselect alone; the other kinds ignore it.
  if (kind == "oscselect") return oscSelectOptions(device, path);
  if (kind == "adcselect") return adcSelectOptions(device, path);
  if (kind == "demodselect") return demodSelectOptions(device);
  if (kind == "demodnameselect") return plainUnits(device.featureCount(FEATURE_FULLDEMODS), "Demodulator");
  if (kind == "inputselect") return namedInputs(device);
  if (kind == "boxcarselect") return plainUnits(device.featureCount(FEATURE_BOXCARS), "Boxcar");
  if (kind == "auxouts-channel-select") {
    return auxOutputSignalOptions(device, config, 0);
  }
  return {};
}

}  // namespace norvex
