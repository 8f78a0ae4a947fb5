/*
 * Reads rules, presets and range options of the page configuration from property trees and fits
 * them to one device. Type and feature filters go through `matchesDevice`, which decides whether
 * an option, path matcher or range entry applies. A ConfigRule works on its own copy of the tree
 * and prunes it while reading, so the tree and the parsed options stay in step. Without a device
 * no filter is applied, option values are not expanded and UI blocks are left out.
 */
#include "ConfigRule.hpp"

#include "Device.hpp"
#include "Pather.hpp"
#include "VQException.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include <stdexcept>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

// Case matters, and anything but these two words, such as "True" or "yes", reads as false. Spaces
// and line breaks around the text are allowed.
bool readBool(const std::string& text) {
  const std::string trimmed = boost::algorithm::trim_copy(text);
  if (trimmed == "1" || trimmed == "true") return true;
  return false;
}

// The configuration is shipped with the server, but a number it gets wrong
// should cost one widget its setting, not the page.
template <typename T>
T readNumber(const std::string& text, T fallback) {
  try {
    // The whole text must be the number: "12px" or "12" with a space after it gives the fallback.
    return boost::lexical_cast<T>(text);
  } catch (const boost::bad_lexical_cast&) {
    return fallback;
  }
}

// Negated tokens are kept without their "!". A filter with neither kind sets no condition.
struct Filter {
  std::vector<std::string> plain;
  std::vector<std::string> negated;
  bool empty() const { return plain.empty() && negated.empty(); }
};

// A filter of the configuration: "MF|LI" is any of them, "!MF" none of it.
// An empty token is a typo in the shipped file, reported with the filter.
Filter parseFilter(const std::string& text) {
  Filter filter;
  if (text.empty()) return filter;
  std::vector<std::string> tokens;
  // Neighbouring separators are not merged, so "MF | LI" yields empty tokens and is rejected,
  // while "MF|LI" and "MF LI" mean the same.
  boost::algorithm::split(tokens, text, [](char c) { return c == '|' || c == ' '; });
  for (const std::string& token : tokens) {
    if (token.empty()) throw std::out_of_range("Empty token in the device filter '" + text + "'.");
    if (token[0] == '!') {
      filter.negated.push_back(token.substr(1));
    } else {
      filter.plain.push_back(token);
    }
  }
  return filter;
}

// A display without a mode counts as narrow; any other mode goes to the second table. A repeated
// case value replaces the earlier one, an unreadable value becomes 0, and a case without a path
// throws.
UIBlock readUIBlock(const pt::ptree& element) {
  UIBlock block;
  block.name = element.get("<xmlattr>.name", "unknown");
  for (const auto& display : element) {
    if (display.first != "display") continue;
    const bool narrow = display.second.get("<xmlattr>.mode", "narrow") == "narrow";
    auto& cases = narrow ? block.narrowCases : block.otherCases;
    for (const auto& c : display.second) {
      if (c.first != "case") continue;
      const std::int32_t key = readNumber<std::int32_t>(c.second.get("<xmlattr>.value", "0"), 0);
      cases[key] = c.second.get_child("path").data();
    }
  }
  return block;
}

// The value is expanded only when a pather is given; the text shown to the user is taken as it is.
std::shared_ptr<detail::HTMLObjectSelectOption> readOption(const pt::ptree& element, const Pather* pather) {
  std::string value = element.get("<xmlattr>.value", "");
  if (pather != nullptr) value = pather->expand(value);
  const bool disabled = element.get("<xmlattr>.disabled", "false") == "true";
  return std::make_shared<detail::HTMLObjectSelectOption>(value, element.data(), disabled);
}

}  // namespace

// Both filters must pass, and an empty one passes by itself. Type tokens match anywhere in the
// device type, so "MF" hits "MFLI" and "!MF" rules it out. Feature tokens are looked up as a kind,
// of which the device must have at least one. A negated hit decides at once, whatever the plain
// tokens say.
bool matchesDevice(const std::string& typeFilter, const std::string& featureFilter, const Device& device) {
  const Filter types = parseFilter(typeFilter);
  if (!types.empty()) {
    const std::string type = device.deviceType();
    for (const std::string& token : types.negated) {
      if (type.find(token) != std::string::npos) return false;
    }
    // Every negated token must miss and, when there are plain ones, one must hit.
    bool any = types.plain.empty();
    for (const std::string& token : types.plain) any = any || type.find(token) != std::string::npos;
    if (!any) return false;
  }
  const Filter features = parseFilter(featureFilter);
  if (!features.empty()) {
    const auto has = [&](const std::string& kind) { return device.featureCount(getFeatureEnum(kind)) > 0; };
    for (const std::string& token : features.negated) {
      if (has(token)) return false;
    }
    bool any = features.plain.empty();
    for (const std::string& token : features.plain) any = any || has(token);
    if (!any) return false;
  }
  return true;
}

ConfigRule::ConfigRule(const pt::ptree& rule) : ruleTree_i(rule) { read(nullptr); }

ConfigRule::ConfigRule(const pt::ptree& rule, const Device& device) : ruleTree_i(rule) { read(&device); }

// Needs `ruleTree_i` to be filled already, and changes it when a device is given.
void ConfigRule::read(const Device* device) {
  Pather pather;
  if (device != nullptr) pather.arg("device", device->deviceSerial());
  // The loop advances at its end, not in its header, because erasing already returns the next
  // child. After an erase, `name` and `element` refer to a removed node, so the branch must
  // continue without touching them.
  for (auto child = ruleTree_i.begin(); child != ruleTree_i.end();) {
    const std::string& name = child->first;
    pt::ptree& element = child->second;
    if (name == "option") {
      if (device != nullptr) {
        const std::string types = element.get("<xmlattr>.data-vqdevicetype", "");
        const std::string features = element.get("<xmlattr>.feature", "");
        if (!matchesDevice(types, features, *device)) {
          // Dropped from the tree too: the page builders read a rule's options
          // from it, and an option the device lacks must not reach the page.
          child = ruleTree_i.erase(child);
          continue;
        }
        options_i.push_back(readOption(element, &pather));
        // A reference into the tree, so the erasures below change the rule's own copy.
        if (auto attributes = element.get_child_optional("<xmlattr>")) {
          // The filter is the server's business; the page gets the option alone.
          attributes->erase("data-vqdevicetype");
          attributes->erase("feature");
        }
      } else {
        options_i.push_back(readOption(element, nullptr));
      }
    } else if (name == "predefined-filter") {
      const std::string pattern = element.data().empty() ? ".*" : element.data();
      predefinedFilters_i.emplace_back(element.get("<xmlattr>.name", "unknown"), pattern);
    } else if (name == "use-signals") {
      useSignals_i = readBool(element.data());
    } else if (name == "path-matcher") {
      if (device == nullptr || matchesDevice(element.get("<xmlattr>.data-vqdevicetype", ""),
                                             element.get("<xmlattr>.feature", ""), *device)) {
        // When several path matchers apply, the last one wins.
        pathMatcher_i = element.data();
      }
    } else if (name == "parametric-options") {
      parametricOptions_i = element.data();
    } else if (name == "<xmlattr>") {
      // The value does not matter as long as there is one: even "false" turns it on.
      multiple_i = !element.get("multiple", "").empty();
    } else if (name == "ui-block" && device != nullptr) {
      UIBlock block = readUIBlock(element);
      // `std::move` is only a cast, so the name is still intact when it serves as the key. A
      // second block of the same name replaces the first.
      uiBlocks_i[block.name] = std::move(block);
    }
    ++child;
  }
}

// The reference points into the rule and lives no longer than it. A rule read without a device has
// no blocks, so each lookup throws.
const UIBlock& ConfigRule::getUIBlock(const std::string& name) const {
  const auto found = uiBlocks_i.find(name);
  if (found == uiBlocks_i.end()) {
    VQ_THROW(VQException("Requested configuration for unknown UI block '" + name + "'."));
  }
  return found->second;
}

PresetGroup::PresetGroup(const pt::ptree& group, const Device& device)
    : name_i(group.get("<xmlattr>.name", "")), default_i(group.get("<xmlattr>.default", "")) {
  const std::string serial = device.deviceSerial();
  for (const auto& child : group) {
    if (child.first != "preset") continue;
    const pt::ptree& preset = child.second;
    PresetDefinition definition;
    definition.value = preset.get("<xmlattr>.value", "");
    definition.label = preset.get("<xmlattr>.label", "");
    definition.feature = preset.get("<xmlattr>.feature", "");
    const std::string filter = preset.get("<xmlattr>.filter", "");
    // Any unknown filter falls back to showing all.
    definition.filter = filter == "enabled-demods" ? filter : "all";
    definition.columns = readNumber<std::int32_t>(preset.get("<xmlattr>.columns", "0"), 0);
    definition.cellspacing = readNumber<std::int32_t>(preset.get("<xmlattr>.cellspacing", "0"), 0);
    for (const auto& signal : preset) {
      if (signal.first != "signal") continue;
      std::string path = signal.second.get("path", "");
      for (std::size_t at = path.find("$device$"); at != std::string::npos; at = path.find("$device$", at)) {
        path.replace(at, 8, serial);
        // The search goes on behind the inserted serial, so the inserted text is never searched
        // again and the loop ends. The 8 above is the length of the placeholder.
        at += serial.size();
      }
      definition.signalPaths.push_back(path);
    }
    if (!definition.feature.empty()) {
      // The pair bounds a range, so equal ends mean that the device has no such unit. Presets
      // without a feature skip this test.
      const FeatureCapsRange_t units = device.getFeatureCaps(definition.feature);
      // A preset of a unit the device has none of would show an empty view.
      if (units.first == units.second) continue;
    }
    presets_i.push_back(std::move(definition));
  }
}

// Adds to the table without clearing it, so several ranges can be gathered by repeated calls; an
// option with the same text replaces the earlier entry. The feature serves as filter and is also
// stored with the value.
void readRangeOptions(const pt::ptree& range, const Device& device, RangeTable& table) {
  for (const auto& child : range) {
    if (child.first != "option") continue;
    const pt::ptree& option = child.second;
    const std::string feature = option.get("<xmlattr>.feature", "");
    if (!matchesDevice(option.get("<xmlattr>.data-vqdevicetype", ""), feature, device)) continue;
    table[option.data()] = {feature, option.get("<xmlattr>.value", "")};
  }
}

}  // namespace norvex
