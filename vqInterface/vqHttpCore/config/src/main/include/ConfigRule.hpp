#pragma once
// What the web UI configuration describes for the widgets: option lists of
// select boxes, tree filters and UI blocks of a rule, preset groups and
// range tables, read session-wide or for one device (then filtered by device
// type and unit kind, with $device$ expanded in option values).

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class Device;

namespace detail {

class HTMLObjectSelectOptionBase {
public:
  virtual ~HTMLObjectSelectOptionBase() = default;
  virtual std::string getValue() const = 0;
  virtual void setLabel(const std::string& label) = 0;
  virtual std::string getLabel() const = 0;
  virtual bool isDisabled() const = 0;
  virtual bool isSelected() const = 0;
  virtual void setSelected(bool selected) = 0;
};

class HTMLObjectSelectOption : public HTMLObjectSelectOptionBase {
public:
  HTMLObjectSelectOption(const std::string& value, const std::string& label, bool disabled, bool selected = false)
      : value_i(value), label_i(label), disabled_i(disabled), selected_i(selected) {}
  std::string getValue() const override { return value_i; }
  void setLabel(const std::string& label) override { label_i = label; }
  std::string getLabel() const override { return label_i; }
  bool isDisabled() const override { return disabled_i; }
  bool isSelected() const override { return selected_i; }
  void setSelected(bool selected) override { selected_i = selected; }

private:
  std::string value_i;
  std::string label_i;
  bool disabled_i;
  bool selected_i;
};

}  // namespace detail

// Shared: copies of a rule and the select boxes built from it share the
// option objects and so their selected flags.
using SelectOptions = std::vector<std::shared_ptr<detail::HTMLObjectSelectOptionBase>>;

struct UIBlock {
  std::string name;
  std::map<std::int32_t, std::string> narrowCases;
  std::map<std::int32_t, std::string> otherCases;
};

class ConfigRule {
public:
  // The empty rule of a name nobody defined.
  ConfigRule() = default;
  // Session-wide: no device filter, no macro expansion, no UI blocks.
  explicit ConfigRule(const boost::property_tree::ptree& rule);
  // For a device: options and path matchers filtered, $device$ expanded.
  ConfigRule(const boost::property_tree::ptree& rule, const Device& device);

  // VQException naming an unknown block.
  const UIBlock& getUIBlock(const std::string& name) const;

  const boost::property_tree::ptree& ruleTree() const { return ruleTree_i; }
  const std::vector<std::pair<std::string, std::string>>& predefinedFilters() const { return predefinedFilters_i; }
  bool useSignals() const { return useSignals_i; }
  const std::string& pathMatcher() const { return pathMatcher_i; }
  const std::string& parametricOptions() const { return parametricOptions_i; }
  const std::map<std::string, UIBlock>& uiBlocks() const { return uiBlocks_i; }
  const SelectOptions& options() const { return options_i; }
  bool multiple() const { return multiple_i; }

private:
  void read(const Device* device);

  boost::property_tree::ptree ruleTree_i;
  std::vector<std::pair<std::string, std::string>> predefinedFilters_i;
  bool useSignals_i = false;
  std::string pathMatcher_i;
  std::string parametricOptions_i;
  std::map<std::string, UIBlock> uiBlocks_i;
  SelectOptions options_i;
  bool multiple_i = false;
};

struct PresetDefinition {
  std::string value;
  std::string label;
  std::string filter;  // "all" or "enabled-demods"
  std::string feature;
  std::int32_t columns = 0;
  std::int32_t cellspacing = 0;
  std::vector<std::string> signalPaths;
};

class PresetGroup {
public:
  PresetGroup(const boost::property_tree::ptree& group, const Device& device);
  const std::string& name() const { return name_i; }
  const std::string& defaultValue() const { return default_i; }
  const std::vector<PresetDefinition>& presets() const { return presets_i; }

private:
  std::string name_i;
  std::string default_i;
  std::vector<PresetDefinition> presets_i;
};

// Option text to (feature, value).
using RangeTable = std::map<std::string, std::pair<std::string, std::string>>;

void readRangeOptions(const boost::property_tree::ptree& range, const Device& device, RangeTable& table);

// Whether an element filtered by device type and unit kind applies to the
// device. Tokens are separated by "|" or a blank, "!" negates; an empty
// token is an out-of-range error.
bool matchesDevice(const std::string& typeFilter, const std::string& featureFilter, const Device& device);

}  // namespace norvex
