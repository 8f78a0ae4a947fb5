#include "WebUIConfig.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/xml_parser.hpp>

namespace norvex {

namespace pt = boost::property_tree;

WebUIConfig::WebUIConfig(const std::string& resourceFolder)
    : resourceFolder_i(resourceFolder),
      filePath_i((boost::filesystem::path(resourceFolder) / "vqHttpConfig.xml").string()) {
  // A missing or broken file ends the start-up here with the parser's
  // message: a web server without its configuration could only show empty views.
  pt::read_xml(filePath_i, tree_i, pt::xml_parser::trim_whitespace);
  try {
    readThemes();
  } catch (const pt::ptree_error& e) {
    VQ_THROW(VQException(filePath_i + ": " + e.what()));
  }
  VQLOG(debug) << "Loaded vqHttpConfig.xml.";
}

void WebUIConfig::readThemes() {
  for (const auto& child : tree_i.get_child("config").get_child("themes")) {
    if (child.first != "theme") continue;
    const pt::ptree& element = child.second;
    Theme theme;
    theme.cssSaveFile_i = element.get_child("csssavefile").data();
    for (const auto& color : element.get_child("colormap")) {
      if (color.first != "color") continue;
      // Plots take their colours as RGBA only; another notation is left to the
      // stylesheet that the theme's CSS file carries.
      if (color.second.get<std::string>("<xmlattr>.format") != "RGBA") continue;
      theme.colors_i.push_back(ThemeColor{color.second.get<double>("red"), color.second.get<double>("green"),
                                          color.second.get<double>("blue"), color.second.get<double>("alpha")});
    }
    themes_i[element.get<std::int32_t>("<xmlattr>.index")] = std::move(theme);
  }
}

void WebUIConfig::readRules(const pt::ptree& element) {
  for (const auto& child : element) {
    if (child.first != "rule") continue;
    const std::string name = child.second.get("<xmlattr>.data-vqconfig", "");
    if (name.empty()) continue;
    try {
      rules_i[name] = ConfigRule(child.second);
    } catch (const pt::ptree_error& e) {
      VQ_THROW(VQException(filePath_i + ": rule '" + name + "': " + e.what()));
    }
    VQLOG(debug) << "Found rule for: " << name;
  }
}

const ConfigRule& WebUIConfig::getRule(std::string name) const {
  for (;;) {
    const auto found = rules_i.find(name);
    if (found != rules_i.end()) return found->second;
    // "default.input.text" falls back to "default.input", then "default": a
    // widget without a rule of its own takes its family's.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return defaultRule_i;
    name.erase(dot);
  }
}

void WebUIConfig::forDeviceBlocks(const std::string& type,
                                  const std::function<void(const pt::ptree& block)>& apply) const {
  bool everyDeviceApplied = false;
  for (const auto& child : tree_i.get_child("config")) {
    if (child.first != "device") continue;
    const std::string blockType = child.second.get<std::string>("<xmlattr>.type", "");
    if (blockType.empty()) {
      apply(child.second);
      everyDeviceApplied = true;
    } else if (blockType == type) {
      apply(child.second);
      if (everyDeviceApplied) return;
    }
  }
}

void WebUIConfig::applyDeviceEntry(const pt::ptree& entry, const Device& device) {
  for (const auto& child : entry) {
    if (child.first == "rule") {
      const std::string name = child.second.get("<xmlattr>.data-vqconfig", "");
      if (name.empty()) continue;
      rules_i[name] = ConfigRule(child.second, device);
      VQLOG(debug) << "Found rule for: " << name;
    } else if (child.first == "preset-group") {
      PresetGroup group(child.second, device);
      if (group.name().empty()) {
        VQLOG(warning) << "Found preset-group without the 'name' attribute in the UI config file - ignored.";
        continue;
      }
      const std::string name = group.name();
      // A device's own group replaces the one every device has: it comes later
      // in the walk.
      presetGroups_i.erase(name);
      presetGroups_i.emplace(name, std::move(group));
    } else if (child.first == "range") {
      readRangeOptions(child.second, device, ranges_i[child.second.get("<xmlattr>.data-vqconfig", "")]);
    }
  }
}

const PresetGroup* WebUIConfig::presetGroup(const std::string& name) const {
  const auto found = presetGroups_i.find(name);
  return found == presetGroups_i.end() ? nullptr : &found->second;
}

const RangeTable* WebUIConfig::range(const std::string& name) const {
  const auto found = ranges_i.find(name);
  return found == ranges_i.end() ? nullptr : &found->second;
}

}  // namespace norvex
