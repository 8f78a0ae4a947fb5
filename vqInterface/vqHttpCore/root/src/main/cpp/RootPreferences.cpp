#include "RootPreferences.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "HTMLObjectRoot.hpp"
#include "ModuleAccessor.hpp"
#include "PartBinding.hpp"
#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "Settings.hpp"
#include "SettingsControls.hpp"
#include "Subscriber.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include <initializer_list>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

const char* const kPreferencesName = "preferences";

// The name of an enumerated preference value; empty for one without.
std::string nameOf(std::int64_t value, std::initializer_list<const char*> names) {
  if (value < 0 || value >= std::int64_t(names.size())) return std::string();
  return *(names.begin() + value);
}

}  // namespace

std::string themeName(std::int64_t theme) { return theme == 0 ? "light" : "dark"; }

namespace detail {

RootPreferences::RootPreferences(SessionContext& context, HTMLObjectRoot& root)
    : context_i(context),
      root_i(root),
      logFormat_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(1))),
      dynamicLiLayout_i(std::make_shared<LocalParameterBool>(&context, true)),
      glockinMode_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(0))),
      theme_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(0))),
      printTheme_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(0))),
      gridType_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(0))),
      showPlotShortcuts_i(std::make_shared<LocalParameterBool>(&context, false)),
      csvDelimiterSel_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(1))),
      csvDelimiter_i(std::make_shared<LocalParameterString>(&context, std::string())),
      preferences_i(std::make_shared<LocalParameterBool>(&context, false)),
      autoStart_i(std::make_shared<LocalParameterBool>(&context, false)) {}

void RootPreferences::bind() {
  using P = RootPreferences;
  const auto handler = [this](void (P::*changed)(const std::string&)) { return handlerOf(this, changed); };
  bindPart(autoStart_i, "/local/autostart", root_i, handler(&P::onChangeAutoStart));
  bindPart(logFormat_i, "/local/logformat", root_i, handler(&P::onChangeLogFormat));
  bindPart(csvDelimiterSel_i, "/local/csvdelimitersel", root_i, handler(&P::onChangeDelimiterSel));
  bindPart(csvDelimiter_i, "/local/csvdelimiter", root_i, handler(&P::onChangeCsvDelimiter));
  bindPart(dynamicLiLayout_i, "/local/dynamiclilayout", root_i, handler(&P::onChangeDynamicLiLayout));
  bindPart(glockinMode_i, "/local/glockin/mode", root_i, handler(&P::onChangeGlockinMode));
  bindPart(theme_i, "/local/theme", root_i, handler(&P::onChangeTheme));
  bindPart(printTheme_i, "/local/printtheme", root_i, handler(&P::onChangePrintTheme));
  bindPart(gridType_i, "/local/gridtype", root_i, handler(&P::onChangeGridType));
  bindPart(showPlotShortcuts_i, "/local/showplotshortcuts", root_i, handler(&P::onChangeShowSVGShortucts));
  bindPart(preferences_i, "/local/preferences", root_i, handler(&P::onChangePreferences));
  context_i.paths_i.setAutoReset("/local/preferences");
}

bool RootPreferences::dynamicLayout() const { return dynamicLiLayout_i->get(); }

std::int64_t RootPreferences::logFormat() const { return logFormat_i->get(); }

bool RootPreferences::autoStart() const { return autoStart_i->get(); }

void RootPreferences::stopAutoStart() { autoStart_i->setIfChanged(false); }

void RootPreferences::markPreferences() { preferences_i->set(true); }

void RootPreferences::onChangeTheme(const std::string&) {
  context_i.display_i.theme = static_cast<std::int32_t>(theme_i->get());
  root_i.refreshPlots();
  markPreferences();
}

void RootPreferences::onChangePrintTheme(const std::string&) {
  context_i.display_i.printTheme = static_cast<std::int32_t>(printTheme_i->get());
  markPreferences();
}

void RootPreferences::onChangeGridType(const std::string&) {
  context_i.display_i.gridShown = gridType_i->get() != 2;
  root_i.invalidate();
  markPreferences();
}

void RootPreferences::onChangeShowSVGShortucts(const std::string&) {
  if (showPlotShortcuts_i->get() == context_i.display_i.showShortcuts) return;
  context_i.display_i.showShortcuts = showPlotShortcuts_i->get();
  root_i.refreshPlots();
  markPreferences();
}

void RootPreferences::onChangeGlockinMode(const std::string&) { markPreferences(); }

void RootPreferences::onChangeAutoStart(const std::string&) { markPreferences(); }

void RootPreferences::applyDelimiterSelection() {
  const std::int64_t selection = csvDelimiterSel_i->get();
  csvDelimiter_i->setIfChanged(selection == 1 ? ";" : selection == 2 ? "\t" : ",");
}

void RootPreferences::onChangeDelimiterSel(const std::string&) {
  applyDelimiterSelection();
  markPreferences();
}

void RootPreferences::onChangeCsvDelimiter(const std::string&) {
  ModuleContainer& modules = context_i.modules_i;
  context_i.streaming_i.csvSeparator_i = csvDelimiter_i->get();
  modules.setCsvDelimiter(csvDelimiter_i->get());
  for (const auto& entry : modules.modules()) entry.second->setCsvDelimiter(csvDelimiter_i->get());
}

void RootPreferences::onChangeLogFormat(const std::string&) {
  const std::int64_t format = logFormat_i->get();
  if (format < 0 || format > 2) VQ_THROW(VQException("Illegal format type for logger."));
  const auto style = static_cast<std::uint32_t>(format);
  context_i.connection_i.setLogStyle(style);
  ModuleContainer& modules = context_i.modules_i;
  modules.setLogFormat(style);
  for (const auto& entry : modules.modules()) entry.second->setLogFormat(style);
  markPreferences();
}

void RootPreferences::onChangeDynamicLiLayout(const std::string&) {
  root_i.updateDynamicLayout();
  markPreferences();
}

void RootPreferences::loadPreferencesFile() {
  if (context_i.props_i == nullptr) return;
  const std::string path = context_i.props_i->settingFolder + "/preferences.xml";
  if (!boost::filesystem::exists(path)) return;
  const auto illegal = [](const std::string& problem) {
    VQLOG(error) << "Preferences file has an illegal format (" << problem << "). Will skip loading preferences.";
  };
  pt::ptree document;
  std::string problem;
  if (!readSettingsFile(document, path, problem)) {
    illegal(problem);
    return;
  }
  try {
    loadPreferences(document.get_child("preferences"));
  } catch (const pt::ptree_error& e) {
    illegal(e.what());
  }
}

void RootPreferences::loadPreferences(const pt::ptree& preferences) {
  UIStyle& style = context_i.display_i;
  theme_i->set(preferences.get<std::int64_t>("themeindex", style.theme));
  preferences.get<std::string>("themeindex.<xmlattr>.themename");
  style.theme = preferences.get<std::int32_t>("themeindex", style.theme);
  printTheme_i->set(preferences.get<std::int64_t>("printthemeindex", style.printTheme));
  preferences.get<std::string>("printthemeindex.<xmlattr>.themename");
  style.printTheme = preferences.get<std::int32_t>("printthemeindex", style.printTheme);
  gridType_i->set(preferences.get<std::int64_t>("gridstyle", gridType_i->get()));
  dynamicLiLayout_i->set(preferences.get<bool>("dynamictabs", dynamicLiLayout_i->get()));
  glockinMode_i->set(preferences.get<std::int64_t>("glockinmode", glockinMode_i->get()));
  logFormat_i->set(preferences.get<std::int64_t>("logformat", logFormat_i->get()));
  csvDelimiterSel_i->set(preferences.get<std::int64_t>("csvdelimiter", csvDelimiterSel_i->get()));
  showPlotShortcuts_i->set(preferences.get<bool>("showplotshortcuts", showPlotShortcuts_i->get()));
  autoStart_i->set(preferences.get<bool>("autostart", autoStart_i->get()));
  autoStartDevice_i = preferences.get<std::string>("autostart.<xmlattr>.device");
  autoStartInterface_i = preferences.get<std::string>("autostart.<xmlattr>.interface");
}

void RootPreferences::savePreferences(pt::ptree& parent) {
  auto existing = parent.get_child_optional("preferences");
  pt::ptree& preferences = existing ? *existing : parent.add_child("preferences", pt::ptree());
  preferences.data().clear();
  const UIStyle& style = context_i.display_i;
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
  preferences.put("autostart.<xmlattr>.device", context_i.device_i.deviceSerial());
  preferences.put("autostart.<xmlattr>.interface", context_i.device_i.activeInterface());
}

void RootPreferences::savePreferencesFile() {
  if (context_i.props_i == nullptr || root_i.settings().filesRefused("the preferences")) return;
  pt::ptree tree;
  savePreferences(tree);
  const std::string file = context_i.props_i->settingPath(std::string(kPreferencesName) + ".xml");
  try {
    ptreeToFile(tree, file);
  } catch (const VQException& e) {
    VQLOG(error) << "Error saving settings file: " << e.what();
  }
}

void RootPreferences::onChangePreferences(const std::string&) {
  if (preferences_i->get()) savePreferencesFile();
}

}  // namespace detail
}  // namespace norvex
