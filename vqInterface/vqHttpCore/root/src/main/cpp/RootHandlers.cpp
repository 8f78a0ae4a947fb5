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

void HTMLObjectRoot::onChangeStreamingEnabled(const std::string&) { recording_i.recordingChanged(); }

void HTMLObjectRoot::onChangeStreamingFileFormat(const std::string&) {
  recording_i.fileFormatChanged(context_i->streaming_i, context_i->modules_i);
}

void HTMLObjectRoot::onChangeStreamingNodes(const std::string&) {
  recording_i.nodesChanged();
  // The root's own paths only: re-attaching the page's fields would hand
  // them their paths' states again over what their rules set. A node kept
  // in the list stays subscribed, so a running recording of it goes on
  // without a gap.
  replacePaths(recording_i.nodes());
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

// ---- Message dialog and settings controls -----------------------------------

void HTMLObjectRoot::onChangeMsgDialogConfirm(const std::string&) { messages_i.confirmed(); }

void HTMLObjectRoot::showMessage(bool error, const std::string& text, const std::string& detail) {
  messages_i.show(error, text, detail);
}

void HTMLObjectRoot::onChangeMsgDialogText(const std::string&) { messages_i.textChanged(); }

void HTMLObjectRoot::setSettingsReadOnly(bool readOnly) { settings_i.setReadOnly(readOnly); }

void HTMLObjectRoot::onChangeIncludeDeviceUI(const std::string&) { settings_i.choiceChanged(); }

std::string HTMLObjectRoot::moduleParameterPath(const std::string& name) const {
  return "/module/" + id_i + "/devicesettings/" + name;
}

namespace {

std::string refusedNameText(const std::string& name, const std::string& reason) {
  return "The settings name '" + escapeForLog(name) + "' is refused: " + reason;
}

}  // namespace

std::string HTMLObjectRoot::settingsNameRefusal(const std::string& name) const {
  try {
    if (context_i->props_i == nullptr) VQ_THROW(VQException("No setting folder."));
    checkFileNameComponent(name);
    fileInFolder(context_i->props_i->settingFolder, name + ".xml");
    return std::string();
  } catch (const VQException& e) {
    return refusedNameText(name, e.what());
  }
}

std::string HTMLObjectRoot::nameUnlessRefused(const std::string& name, const std::string& refusal) {
  if (refusal.empty()) return name;
  VQLOG(warning) << refusal;
  showMessage(true, refusal);
  return std::string();
}

std::string HTMLObjectRoot::checkedSettingsName(const std::string& name) {
  return nameUnlessRefused(name, settingsNameRefusal(name));
}

std::string HTMLObjectRoot::checkedSaveName(const std::string& name) {
  const std::string reserved = reservedSettingsNameReason(name);
  return nameUnlessRefused(name, reserved.empty() ? settingsNameRefusal(name) : refusedNameText(name, reserved));
}

void HTMLObjectRoot::onChangeSettingsSaveNotify(const std::string& path) {
  if (!settings_i.settingsSave_i->get()) return;
  const bool device = settings_i.settingsDevice_i->get();
  const bool ui = settings_i.settingsUi_i->get();
  VQLOG(status) << "onChangeSettingsSaveNotify(" << path << ") -> " << settings_i.settingsSave_i->get()
                << ", File: " << escapeForLog(settings_i.settingsFile_i->get()) << ", Dev: " << device
                << ", UI: " << ui;
  if (!device && !ui) return;
  const std::string name = checkedSaveName(settings_i.settingsFile_i->get());
  if (name.empty()) {
    settings_i.settingsSave_i->set(false);
    return;
  }
  settings_i.beginSave(name, device);
}

void HTMLObjectRoot::startSettingsLoad(const std::string& fileName, bool device, bool ui, bool preferences) {
  if (!device && !ui && !preferences) return;
  const std::string name = checkedSettingsName(fileName);
  if (name.empty()) return;
  settings_i.beginLoad(name, device, ui || preferences);
}

std::string HTMLObjectRoot::settingsFilePath(const std::string& name) const {
  if (context_i->props_i == nullptr) VQ_THROW(VQException("No setting folder."));
  return context_i->props_i->settingPath(name + ".xml");
}

void HTMLObjectRoot::saveSettingsFile(const pt::ptree& tree, const std::string& name) {
  if (filesRefused("a settings file")) return;
  const std::string checked = checkedSettingsName(name);
  if (checked.empty()) return;
  try {
    const std::string path = settingsFilePath(checked);
    // Saving under a name in use replaces that file: the user is told so.
    boost::system::error_code error;
    const bool replaces = boost::filesystem::exists(path, error);
    ptreeToFile(tree, path);
    showMessage(false, "The settings are saved as '" + checked + "'" +
                           (replaces ? ", replacing the file saved earlier under that name." : "."));
  } catch (const VQException& e) {
    VQLOG(error) << "Error saving settings file: " << e.what();
    showMessage(true, "The settings could not be saved as '" + checked + "'.", e.what());
  }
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

void HTMLObjectRoot::onChangeServerDisconnect(const std::string&) {
  if (!dataServerDisconnect_i->get()) return;
  dataServerDisconnect_i->set(false);
  std::vector<std::string> devices;
  try {
    context_i->connection_i.listNodes("/VQ/DEVICES/", 2, devices);
  } catch (const VQException& e) {
    VQLOG(error) << e.what();
    devices.clear();
  }
  const bool change = devices.size() >= 2 && !context_i->device_i.deviceSerial().empty();
  seshShow_i->set(std::int64_t(change ? 1001 : 1000));
}

void HTMLObjectRoot::updateSaveStatus(const std::string& directory, std::uint64_t bytes) {
  recording_i.showSaveStatus(directory, bytes);
}

void HTMLObjectRoot::showCommandError(const std::string& action, const std::string& text) {
  VQLOG(warning) << "A command of the page failed: " << escapeForLog(text);
  const detail::PageMessage shown = detail::plainFailure(action, text);
  showMessage(true, shown.text, shown.detail);
}

void HTMLObjectRoot::showSaveTrouble(const std::string& text, bool failing) { recording_i.showTrouble(text, failing); }

void HTMLObjectRoot::showSaveError(const std::string& text) {
  showMessage(true, "The recording could not be saved: " + text);
  recording_i.stop();
}

// ---- Server connection helpers -------------------------------------------------

void HTMLObjectRoot::onChangeServerConnect(const std::string&) {
  if (!dataServerConnect_i->get()) return;
  dataServerConnect_i->set(false);
  connectServer();
}

void HTMLObjectRoot::onChangeRequestBufferSize(const std::string&) {
  const std::string refusal = recording_i.bufferSizeChanged(context_i->streaming_i);
  if (!refusal.empty()) showMessage(true, refusal);
}

void HTMLObjectRoot::onChangeLogEntryTransfer(const std::string&) {
  const std::string entry = logEntryTransfer_i->get();
  if (entry.empty()) return;
  VQLOG(warning) << "Log entry from JS: " << escapeForLog(entry);
}

}  // namespace norvex
