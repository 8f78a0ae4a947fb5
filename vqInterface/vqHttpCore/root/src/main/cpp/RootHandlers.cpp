// The page root's change handlers: preferences, the CSV delimiter, streaming,
// the command-log syntax, the dynamic layout, the settings controls, the
// session logs and the save status.

#include "HTMLObjectRoot.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "LogText.hpp"
#include "ModuleAccessor.hpp"
#include "PageMessages.hpp"
#include "PathSubscription.hpp"
#include "SaveNames.hpp"
#include "SessionContext.hpp"
#include "Settings.hpp"
#include "Subscriber.hpp"
#include "VQException.hpp"
#include "VQFolder.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sys/stat.h>

namespace norvex {

namespace pt = boost::property_tree;

// ---- Style preferences ----------------------------------------------------

void HTMLObjectRoot::markPreferences() { preferences_i->set(true); }

void HTMLObjectRoot::onChangeTheme(const std::string&) {
  context_i->display_i.theme = static_cast<std::int32_t>(theme_i->get());
  refreshPlots();
  markPreferences();
}

void HTMLObjectRoot::onChangePrintTheme(const std::string&) {
  context_i->display_i.printTheme = static_cast<std::int32_t>(printTheme_i->get());
  markPreferences();
}

void HTMLObjectRoot::onChangeGridType(const std::string&) {
  context_i->display_i.gridShown = gridType_i->get() != 2;
  invalidate();
  markPreferences();
}

void HTMLObjectRoot::onChangeShowSVGShortucts(const std::string&) {
  if (showPlotShortcuts_i->get() == context_i->display_i.showShortcuts) return;
  context_i->display_i.showShortcuts = showPlotShortcuts_i->get();
  refreshPlots();
  markPreferences();
}

void HTMLObjectRoot::onChangeGlockinMode(const std::string&) { markPreferences(); }

void HTMLObjectRoot::onChangeAutoStart(const std::string&) { markPreferences(); }

// ---- CSV delimiter, streaming, log syntax ---------------------------------

void HTMLObjectRoot::applyDelimiterSelection() {
  const std::int64_t selection = csvDelimiterSel_i->get();
  csvDelimiter_i->setIfChanged(selection == 1 ? ";" : selection == 2 ? "\t" : ",");
}

void HTMLObjectRoot::onChangeDelimiterSel(const std::string&) {
  applyDelimiterSelection();
  markPreferences();
}

void HTMLObjectRoot::onChangeCsvDelimiter(const std::string&) {
  ModuleContainer& modules = context_i->modules_i;
  context_i->streaming_i.csvSeparator_i = csvDelimiter_i->get();
  modules.setCsvDelimiter(csvDelimiter_i->get());
  for (const auto& entry : modules.modules()) entry.second->setCsvDelimiter(csvDelimiter_i->get());
}

void HTMLObjectRoot::onChangeLogFormat(const std::string&) {
  const std::int64_t format = logFormat_i->get();
  if (format < 0 || format > 2) VQ_THROW(VQException("Illegal format type for logger."));
  const auto style = static_cast<std::uint32_t>(format);
  context_i->connection_i.setLogStyle(style);
  ModuleContainer& modules = context_i->modules_i;
  modules.setLogFormat(style);
  for (const auto& entry : modules.modules()) entry.second->setLogFormat(style);
  markPreferences();
}

// ---- Layout ----------------------------------------------------------------

void HTMLObjectRoot::onChangeDynamicLiLayout(const std::string&) {
  updateDynamicLayout();
  markPreferences();
}

void HTMLObjectRoot::updateDynamicLayout() {
  if (dynamicLiLayout_i->get()) columns_i.fit(width_i - 54);
}

// ---- Preferences file --------------------------------------------------------

void HTMLObjectRoot::loadPreferencesFile() {
  if (context_i->props_i == nullptr) return;
  const std::string path = context_i->props_i->settingFolder + "/preferences.xml";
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

void HTMLObjectRoot::loadPreferences(const pt::ptree& preferences) {
  UIStyle& style = context_i->display_i;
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

// ---- Session logs, disconnect, save status --------------------------------------

std::string HTMLObjectRoot::logDirectory() const {
  const std::string folder = context_i->props_i ? context_i->props_i->dataFolder : std::string(".");
  std::string logs = VQFolder::createDirectories(boost::filesystem::path(folder) / "Log").string();
  if (::chmod(logs.c_str(), 0700) != 0)
    VQLOG(warning) << "Cannot restrict the log folder " << escapeForLog(logs) << ".";
  return logs;
}

void HTMLObjectRoot::onChangeSessionId(const std::string&) {
  const std::string& id = sessionId_i->get();
  if (id.empty()) return;
  const std::string api = logs_i.open(logDirectory(), id, context_i->viewOnly_i);
  const std::uint32_t mask = context_i->props_i ? static_cast<std::uint32_t>(context_i->props_i->apiLogMask) : 0;
  // Bounded as the session's other logs: a guest's calls are views.
  context_i->connection_i.commandLog().setMaxBytes(logs_i.maxBytes());
  context_i->connection_i.logOn(mask, api, static_cast<std::uint32_t>(logFormat_i->get()), 0600);
}

void HTMLObjectRoot::logCommand(const std::string& command) { logs_i.logCommand(command, context_i->accessToken_i); }

// The access token opens the session to whoever reads it: it stays out of
// files, as a query key and wherever else a command carries it.
std::string withoutToken(std::string uri, const std::string& token) {
  const std::string key = "vqSessionId=";
  for (std::size_t at = uri.find(key); at != std::string::npos; at = uri.find(key, at + 1)) {
    if (at != 0 && uri[at - 1] != '?' && uri[at - 1] != '&') continue;
    const std::size_t start = at + key.size();
    const std::size_t end = uri.find_first_of("&?;", start);
    uri.replace(start, end == std::string::npos ? std::string::npos : end - start, "<redacted>");
  }
  if (token.empty()) return uri;
  for (std::size_t at = uri.find(token); at != std::string::npos; at = uri.find(token, at)) {
    uri.replace(at, token.size(), "<redacted>");
  }
  return uri;
}

void HTMLObjectRoot::logPerformance(std::int32_t phase, std::int32_t size, float cpuLoad, float memoryLoad) {
  logs_i.logPerformance(logPerformance_i->get(), phase, size, cpuLoad, memoryLoad);
}

void HTMLObjectRoot::onChangeLogEntryTransfer(const std::string&) {
  const std::string entry = logEntryTransfer_i->get();
  if (entry.empty()) return;
  VQLOG(warning) << "Log entry from JS: " << escapeForLog(entry);
}

}  // namespace norvex
