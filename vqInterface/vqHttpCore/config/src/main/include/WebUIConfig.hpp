#pragma once
// One session's web UI configuration, read from vqHttpConfig.xml in the
// resource folder: the display themes, the configuration rules by name (with
// fallback to shorter dotted names) and the device blocks the page root
// applies for the connected device.

#include "ConfigRule.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace norvex {

struct ThemeColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
};

struct Theme {
  std::string cssSaveFile_i;
  std::vector<ThemeColor> colors_i;
};

class WebUIConfig {
public:
  // Reads "vqHttpConfig.xml" in `resourceFolder` and its themes; the XML
  // reader's and property tree's errors name the file or the missing element.
  explicit WebUIConfig(const std::string& resourceFolder);

  // Reads the rule children of `element` (the config element).
  void readRules(const boost::property_tree::ptree& element);
  // The rule of the name or of its longest dotted prefix; else the empty
  // default rule (told apart by its empty tree).
  const ConfigRule& getRule(std::string name) const;

  // std::out_of_range for an index no theme has.
  const Theme& theme(std::int32_t index) const { return themes_i.at(index); }
  const std::map<std::int32_t, Theme>& themes() const { return themes_i; }
  const std::string& resourceFolder() const { return resourceFolder_i; }
  const std::string& filePath() const { return filePath_i; }
  const boost::property_tree::ptree& tree() const { return tree_i; }

  // Walks the device blocks of `config` that apply to a device of `type`,
  // in file order: those for every device and those for the type; once a
  // block for every device was applied, the first one for the type ends the
  // walk after it.
  void forDeviceBlocks(const std::string& type,
                       const std::function<void(const boost::property_tree::ptree& block)>& apply) const;

  // Takes the rules, preset groups and ranges of one device block, built for
  // the device; an entry of the same name as an earlier one replaces it.
  void applyDeviceEntry(const boost::property_tree::ptree& entry, const Device& device);
  // Null for a name no applied block defined.
  const PresetGroup* presetGroup(const std::string& name) const;
  const RangeTable* range(const std::string& name) const;

private:
  void readThemes();

  std::string resourceFolder_i;
  std::string filePath_i;
  boost::property_tree::ptree tree_i;
  std::map<std::string, ConfigRule> rules_i;
  std::map<std::string, PresetGroup> presetGroups_i;
  std::map<std::string, RangeTable> ranges_i;
  std::map<std::int32_t, Theme> themes_i;
  ConfigRule defaultRule_i;
};

}  // namespace norvex
