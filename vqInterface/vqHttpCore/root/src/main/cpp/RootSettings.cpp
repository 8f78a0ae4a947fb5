// The page root's share of a settings file: its keys, the preferences, the
// page columns and the streamed nodes (device serial written as "${dev}", so
// that a file saved with one device loads with another); the preferences
// file and the last session's file.

#include "HTMLObjectRoot.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLLayout.hpp"
#include "LogText.hpp"
#include "ModuleAccessor.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "Settings.hpp"
#include "Subscriber.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"
#include "vqAPI.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <ctime>
#include <set>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

const char* const kDeviceMacro = "${dev}";
const char* const kLastSessionPrefix = "last_session_";
const char* const kPreferencesName = "preferences";
// The earlier sessions' files kept in the settings folder, the newest.
constexpr std::size_t kLastSessionsKept = 3;

// Removes the oldest "last_session_" files (plain files only) beyond the
// newest few.
void pruneLastSessionFiles(const std::string& folder) {
  namespace fs = boost::filesystem;
  boost::system::error_code error;
  std::vector<std::pair<std::time_t, fs::path>> found;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kLastSessionPrefix, 0) != 0 || it->path().extension() != ".xml") continue;
    if (!fs::is_regular_file(it->symlink_status())) continue;
    const std::time_t written = fs::last_write_time(it->path(), error);
    if (!error) found.emplace_back(written, it->path());
  }
  if (found.size() <= kLastSessionsKept) return;
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = kLastSessionsKept; i < found.size(); ++i) {
    fs::remove(found[i].second, error);
    if (error) VQLOG(warning) << "An old session's file could not be removed: " << error.message();
  }
}

// The name of an enumerated preference value; empty for one without.
std::string nameOf(std::int64_t value, std::initializer_list<const char*> names) {
  if (value < 0 || value >= std::int64_t(names.size())) return std::string();
  return *(names.begin() + value);
}

// A key of the settings, or the value the parameter has.
std::int64_t savedOr(const pt::ptree& tree, const std::string& key, std::int64_t current) {
  return tree.get_optional<std::int64_t>(key).value_or(current);
}

std::string outAmpKey(std::size_t index) {
  return Pather("sigoutindex", std::to_string(index)).str("outamp$sigoutindex$Select");
}

}  // namespace

pt::ptree& uiSettingsTree(pt::ptree& settings) {
  if (auto existing = settings.get_child_optional("uiSettings")) return *existing;
  return settings.put_child("uiSettings", pt::ptree());
}

std::string themeName(std::int64_t theme) { return theme == 0 ? "light" : "dark"; }

std::string reservedSettingsNameReason(const std::string& name) {
  // The preferences file would be overwritten, and a "last_session_" file is
  // removed once loaded and pruned with the sessions' own.
  if (name == kPreferencesName) return "the server keeps its preferences in that file.";
  if (name.rfind(kLastSessionPrefix, 0) == 0) {
    return std::string("names beginning with '") + kLastSessionPrefix +
           "' are the sessions' own files, removed once loaded.";
  }
  return std::string();
}

std::vector<HTMLObjectRoot::IntegerSetting> HTMLObjectRoot::integerSettings() const {
  return {{"sigincol", columns_i.sigInCol_i.get()},
          {"sigoutcol", columns_i.sigOutCol_i.get()},
          {"outampcol", columns_i.outAmpCol_i.get()},
          {"trigcol", columns_i.trigCol_i.get()},
          {"phasecol", columns_i.phaseCol_i.get()},
          {"devmonitorcol", columns_i.devMonCol_i.get()},
          {"devstatcol", columns_i.devStatCol_i.get()},
          {"auxoutprogcol", columns_i.auxOutProgCol_i.get()},
          {"cfgsessioncol", columns_i.cfgSessionCol_i.get()},
          {"modgencol", columns_i.modGenCol_i.get()},
          {"tcbw", tcbw_i.get()},
          {"streamingfileformat", recording_i.fileFormat_i.get()}};
}

void HTMLObjectRoot::saveSettings(pt::ptree& uiSettings) {
  HTMLObjectBase::saveSettings(uiSettings);
  savePreferences(uiSettings);
  for (const auto& key : integerSettings()) uiSettings.put(key.first, key.second->get());
  for (std::size_t n = 0; n < outAmpSel_i.size(); ++n) uiSettings.put(outAmpKey(n), outAmpSel_i[n]->get());
  uiSettings.put("streamingNodes", recording_i.nodesForFile(context_i->device_i.deviceSerial(), kDeviceMacro));
  pt::ptree& columns = uiSettings.add_child("columns", pt::ptree());
  for (const auto& child : children_i) {
    if (dynamic_cast<impl::HTMLColumn*>(child.get()) != nullptr) {
      child->saveSettings(columns.add_child("column", pt::ptree()));
    }
  }
}

void HTMLObjectRoot::loadSettings(const pt::ptree& uiSettings, int format) {
  HTMLObjectBase::loadSettings(uiSettings, format);
  for (const auto& key : integerSettings()) {
    LocalParameterInt* parameter = key.second;
    parameter->set(savedOr(uiSettings, key.first, parameter->get()));
  }
  for (std::size_t n = 0; n < outAmpSel_i.size(); ++n) {
    outAmpSel_i[n]->set(savedOr(uiSettings, outAmpKey(n), outAmpSel_i[n]->get()));
  }

  const pt::ptree& columns = uiSettings.get_child("columns");
  Children next;
  std::uint64_t counter = 0;
  for (const auto& entry : columns) {
    std::string columnId;
    do {
      columnId = "c" + std::to_string(counter++);
    } while (context_i->ids_i.has(columnId));
    auto column = std::make_shared<impl::HTMLColumn>(columnId, id_i, context_i);
    column->init();
    addChild(column);
    column->loadSettings(entry.second, format);
    next.insert(column);
  }
  for (const auto& child : children_i) {
    if (dynamic_cast<impl::HTMLColumn*>(child.get()) == nullptr) next.insert(child);
  }
  children_i.swap(next);

  // Only the nodes the data server has: the file may come from another
  // device or server.
  std::vector<std::string> listed;
  context_i->connection_i.listNodes("/", VQ_LIST_RECURSIVE | VQ_LIST_ABSOLUTE | VQ_LIST_LEAVES_ONLY, listed);
  std::set<std::string> known;
  for (const std::string& path : listed) known.insert(boost::algorithm::to_lower_copy(path));
  const std::string saved = uiSettings.get<std::string>("streamingNodes", recording_i.streamingNodes_i->get());
  recording_i.restoreNodes(saved, context_i->device_i.deviceSerial(), kDeviceMacro, known);

  onResize(width_i, height_i);
  // The layout is written anew. The initial page's objects stand in
  // elements outside it, which the browser keeps with what they show: they
  // send what the load changed, not all again (a start would send the
  // recorded nodes' tree twice).
  markChanged();
  const auto& kept = page_i.objects();
  for (const auto& child : children_i) {
    if (std::find(kept.begin(), kept.end(), child) == kept.end()) child->invalidate();
  }
}

void HTMLObjectRoot::savePreferences(pt::ptree& parent) {
  auto existing = parent.get_child_optional("preferences");
  pt::ptree& preferences = existing ? *existing : parent.add_child("preferences", pt::ptree());
  preferences.data().clear();
  const UIStyle& style = context_i->display_i;
  preferences.put("themeindex", style.theme);
  preferences.put("themeindex.<xmlattr>.themename", themeName(style.theme));
  preferences.put("printthemeindex", style.printTheme);
  preferences.put("printthemeindex.<xmlattr>.themename", themeName(style.printTheme));
  preferences.put("gridstyle", gridType_i->get());
  preferences.put("gridstyle.<xmlattr>.name", nameOf(gridType_i->get(), {"dashed", "solid", "none"}));
  preferences.put("dynamictabs", dynamicLiLayout_i->get());
  preferences.put("glockinmode", glockinMode_i->get());
  preferences.put("logformat", logFormat_i->get());
  preferences.put("logformat.<xmlattr>.name", nameOf(logFormat_i->get(), {"Telnet", "MatLab", "Python"}));
  preferences.put("csvdelimiter", csvDelimiterSel_i->get());
  preferences.put("csvdelimiter.<xmlattr>.name", nameOf(csvDelimiterSel_i->get(), {"comma", "semicolon", "tab"}));
  preferences.put("showplotshortcuts", showPlotShortcuts_i->get());
  preferences.put("autostart", autoStart_i->get());
  preferences.put("autostart.<xmlattr>.device", context_i->device_i.deviceSerial());
  preferences.put("autostart.<xmlattr>.interface", context_i->device_i.activeInterface());
}

void HTMLObjectRoot::savePreferencesFile() {
  if (context_i->props_i == nullptr || filesRefused("the preferences")) return;
  pt::ptree tree;
  savePreferences(tree);
  const std::string file = context_i->props_i->settingPath(std::string(kPreferencesName) + ".xml");
  try {
    ptreeToFile(tree, file);
  } catch (const VQException& e) {
    VQLOG(error) << "Error saving settings file: " << e.what();
  }
}

void HTMLObjectRoot::onChangePreferences(const std::string&) {
  if (preferences_i->get()) savePreferencesFile();
}

void HTMLObjectRoot::writeDevicePart(pt::ptree& settings) {
  const std::string serial = context_i->device_i.deviceSerial();
  // A session without a device has no device part; asking the server for
  // one would lose the user-interface part as well.
  if (serial.empty()) return;
  pt::ptree& element = settings.put_child(deviceSettingsTag, pt::ptree());
  // With the device's type and options, without which a load refuses the
  // device part.
  DAQConnection& connection = context_i->connection_i;
  deviceOptionsToPTree(element, getDeviceOptions(connection, serial), getDeviceType(connection, serial), serial);
  deviceSettingsToPtree(element, settings_i.module_i->results(), serial);
}

void HTMLObjectRoot::autoSaveSettings() {
  std::string name = settings_i.loadedSettingsFname_i->get();
  // Nor are the older last-session files pruned.
  if (name.empty() || filesRefused("a last-session file")) return;
  pt::ptree tree;
  pt::ptree& settings = makeSettingsPtree(tree, webServerRevision_i->get());
  settings_i.dsCommand_i->set(std::string("read"));
  // The module's tree as it is now: the read just asked for is not waited
  // for while the session ends.
  // A session that ends because its device went cannot read the device
  // part: its layout is saved all the same, so that a reload brings back
  // what the user had rather than an older session's.
  if (settings_i.module_i) {
    try {
      writeDevicePart(settings);
    } catch (const VQException& e) {
      settings.erase(deviceSettingsTag);
      VQLOG(warning) << "The last session's file keeps its layout only, the device did not answer: " << e.what();
    }
  }
  saveSettings(uiSettingsTree(settings));
  if (name.rfind(kLastSessionPrefix, 0) != 0) name = kLastSessionPrefix + name;
  VQLOG(status) << "Auto Save Settings to File: " << escapeForLog(name);
  saveSettingsFile(tree, name);
  if (context_i->props_i != nullptr) pruneLastSessionFiles(context_i->props_i->settingFolder);
}

}  // namespace norvex
