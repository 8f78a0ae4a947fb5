// The page root's command batch replay and the end of a settings save or
// load by the device-settings module: the file written with the device and
// user-interface parts, or the user-interface part and preferences applied.

#include "HTMLObjectRoot.hpp"

#include "Device.hpp"
#include "LogText.hpp"
#include "ModuleAccessor.hpp"
#include "SessionContext.hpp"
#include "Settings.hpp"
#include "Subscriber.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem.hpp>

#include <fstream>
#include <vector>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

const char* const kDefaultUi = "default_ui";

}  // namespace

// Acts only when the batch value becomes 1. It runs each line of the operator's file in turn
// through link, inside this one call, so all of the replay happens before the handler returns.
void HTMLObjectRoot::onChangeBatch(const std::string&) {
  if (batch_i->get() != 1) return;
  if (sessionId_i->get() == "0") {
    VQLOG(error) << "Cannot load own batch file '" << escapeForLog(sessionId_i->get()) << "'.";
    return;
  }
  const std::string file = context_i->props_i != nullptr ? context_i->props_i->batchFile : std::string();
  if (file.empty()) {
    // A batch replays browser commands with the session's rights; only the
    // operator chooses one.
    const std::string text =
        "Command batches are off: the web server replays only a batch file its operator names with --batch-file.";
    VQLOG(warning) << text;
    showMessage(true, text);
    return;
  }
  VQLOG(status) << "Will load batch file.";
  std::ifstream batch(file);
  for (std::string line; std::getline(batch, line);) {
    VQLOG(status) << escapeForLog(line);
    std::vector<std::string> fields;
    // The split keeps empty fields, so the command must be the second tab-separated field: a line
    // "a", tab, "b", tab, "c" gives three fields and "b" runs. A line without a tab gives one
    // field and is skipped.
    boost::algorithm::split(fields, line, [](char c) { return c == '\t'; });
    if (fields.size() < 2) continue;
    try {
      link(fields[1]);
    } catch (const VQException& e) {
      // The first command that throws a VQException ends the replay; the lines after it are not
      // run.
      VQLOG(error) << e.getInfo();
      return;
    }
  }
}

// Resetting the load value to 0 also reaches this handler and must not start a load, hence the
// test first. The file name and the three choices are read here, at the moment of the start.
void HTMLObjectRoot::onChangeSettingsLoadNotify(const std::string& path) {
  if (!settings_i.settingsLoad_i->get()) return;
  VQLOG(status) << "onChangeSettingsLoadNotify(" << path << ") -> " << settings_i.settingsLoad_i->get()
                << ", File: " << escapeForLog(settings_i.settingsFile_i->get())
                << ", Dev: " << settings_i.settingsDevice_i->get() << ", UI: " << settings_i.settingsUi_i->get()
                << ", Preferences: " << settings_i.settingsPreferences_i->get();
  startSettingsLoad(settings_i.settingsFile_i->get(), settings_i.settingsDevice_i->get(),
                    settings_i.settingsUi_i->get(), settings_i.settingsPreferences_i->get());
}

// Does nothing until the settings module reports that it has finished. The fields are then
// unlocked before the user-interface part is saved or loaded, so they are open again whatever the
// outcome of that step.
void HTMLObjectRoot::onSaveLoadDeviceSettingsDone(const std::string&) {
  if (!settings_i.moduleFinished()) return;
  setSettingsReadOnly(false);
  if (settings_i.savesNow()) {
    finishSettingsSave(settings_i.dsCommand_i->get());
  } else {
    finishSettingsLoad();
  }
}

// Collects the device part and the user-interface part in one tree and writes it as one file. The
// button text is restored first, so a name refused further down, which ends the save with nothing
// written, still leaves the button ready.
void HTMLObjectRoot::finishSettingsSave(const std::string& command) {
  settings_i.settingsSaveText_i->set(std::string("Save"));
  pt::ptree tree;
  pt::ptree& settings = makeSettingsPtree(tree, webServerRevision_i->get());
  // Device values go into the file only if there is a module and its command was "read"; otherwise
  // the file holds at most the user-interface part.
  if (settings_i.module_i && command == "read") writeDevicePart(settings);
  // put_child returns a reference to the node inside the tree, so saveSettings fills the tree that
  // is written below and not a copy.
  if (settings_i.settingsUi_i->get()) saveSettings(settings.put_child("uiSettings", pt::ptree()));
  const std::string name = checkedSaveName(settings_i.settingsFile_i->get());
  if (name.empty()) return;
  saveSettingsFile(tree, name);
  settings_i.loadedSettingsFname_i->setIfChanged(name);
  // The Name field keeps the name saved under.
  settings_i.settingsFile_i->setIfChanged(name);
}

// Serves two kinds of load: one the user asked for, which follows the choices on the page, and one
// started by the session dialog, marked by sessionStartLoad_i. The flag picks the file name, the
// parts applied, the fallback and whether the result is reported, so it must stay set until the
// end.
void HTMLObjectRoot::finishSettingsLoad() {
  try {
    settings_i.settingsLoadText_i->set(std::string("Load"));
    const bool ui = settings_i.settingsUi_i->get();
    const bool preferences = settings_i.settingsPreferences_i->get();
    if (ui || preferences || settings_i.sessionStartLoad_i) {
      const std::string name = checkedSettingsName(settings_i.sessionStartLoad_i ? settings_i.pendingSettingsFile_i
                                                                                 : settings_i.settingsFile_i->get());
      if (!name.empty()) {
        // A load the session dialog started always takes the user interface
        // and never the stored preferences.
        const bool applied = loadUiSettingsFile(settingsFilePath(name), ui || settings_i.sessionStartLoad_i,
                                                preferences && !settings_i.sessionStartLoad_i);
        // The name is recorded only when the user-interface part was taken. A load of the
        // preferences alone leaves the loaded name as it was and keeps a last-session file.
        if (applied && (ui || settings_i.sessionStartLoad_i)) {
          settings_i.loadedSettingsFname_i->setIfChanged(name);
          deleteLastSessionFile(name);
        }
        // A session start whose file could not be applied falls back to the default layout: first
        // default_ui in the settings folder, and if that does not exist, default_ui.xml among the
        // web server's resources.
        if (!applied && settings_i.sessionStartLoad_i) {
          const std::string own = settingsFilePath(kDefaultUi);
          const std::string file = boost::filesystem::exists(own)
                                       ? own
                                       : context_i->props_i->resourcePath(std::string(kDefaultUi) + ".xml");
          if (loadUiSettingsFile(file, true, false))
            settings_i.loadedSettingsFname_i->setIfChanged(std::string(kDefaultUi));
        }
      }
    }
    // Stands outside the block above because a load of device settings alone, with neither user
    // interface nor preferences chosen, is reported too.
    if (!settings_i.sessionStartLoad_i) reportSettingsLoad(settings_i.settingsFile_i->get(), ui);
  } catch (const VQException& e) {
    VQLOG(error) << "Error loading settings file: " << e.getInfo();
    showMessage(true, "The settings could not be loaded.", e.what());
  }
  // The start is over once its tabs are added: with none queued (a layout
  // without tabs, or no file at all) that is now, else the last tab closes
  // the dialog.
  if (settings_i.sessionStartLoad_i && context_i->delayedCommands_i.empty() && seshShow_i->get() == 3) {
    seshShow_i->set(std::int64_t(0));
  }
  // Cleared after the catch, so that a start that failed with a VQException does not make the
  // user's next load count as a session start.
  settings_i.sessionStartLoad_i = false;
}

// Tells the user how a load ended, testing from the most basic cause on: no usable name (nothing
// is said), no such file, no user-interface part taken, success.
void HTMLObjectRoot::reportSettingsLoad(const std::string& name, bool ui) {
  if (name.empty() || checkedSettingsName(name).empty()) return;
  boost::system::error_code error;
  if (!boost::filesystem::exists(settingsFilePath(name), error)) {
    showMessage(true, "The settings file '" + name + "' does not exist: nothing was loaded.");
    return;
  }
  // finishSettingsLoad sets the loaded name only after a load that was applied, so this comparison
  // stands in for a result handed over. It is skipped when the user interface was not asked for.
  if (ui && settings_i.loadedSettingsFname_i->get() != name) {
    showMessage(true, "The settings file '" + name + "' holds no readable user interface settings.");
    return;
  }
  // The Name field keeps the name just loaded.
  settings_i.settingsFile_i->setIfChanged(name);
  showMessage(false, "The settings '" + name + "' are loaded.");
}

// Returns true once the file was read and holds a uiSettings node. An exception while its values
// are applied is logged and does not change the result, so callers must not read true as "every
// value was taken".
bool HTMLObjectRoot::loadUiSettingsFile(const std::string& file, bool ui, bool preferences) {
  if (!ui && !preferences) return false;
  boost::system::error_code error;
  // With an error code passed in, exists does not throw; a path that cannot be examined counts as
  // missing.
  if (!boost::filesystem::exists(file, error)) {
    VQLOG(status) << "Settings file " << file << " does not exist.";
    return false;
  }
  pt::ptree tree;
  std::string problem;
  if (!readSettingsFile(tree, file, problem)) {
    VQLOG(error) << "Error reading settings: " << file << ": " << problem;
    return false;
  }
  const boost::optional<const pt::ptree&> uiSettings = getSettingsNodeConst(tree, "uiSettings");
  if (!uiSettings) {
    VQLOG(warning) << "Settings file " << file << " does not contain UI settings.";
    return false;
  }
  try {
    if (ui) loadSettings(*uiSettings, getSettingsFormat(tree));
    if (preferences) {
      // The preferences node is optional: a file without one leaves the preferences as they are
      // and still counts as applied.
      if (const auto stored = uiSettings->get_child_optional("preferences")) loadPreferences(*stored);
    }
  } catch (const VQException& e) {
    VQLOG(error) << "Error during settings read-out (ignored): " << e.getInfo();
  } catch (const std::exception& e) {
    VQLOG(error) << "Error reading settings: " << e.what();
  }
  return true;
}

// Removes the file only if its name begins with "last_session_". Searching backwards from position
// 0 matches the start alone, so "my_last_session_1" is kept. The prefix is tested first, so
// filesRefused is asked only about names that qualify.
void HTMLObjectRoot::deleteLastSessionFile(const std::string& name) {
  // A viewer's start leaves the file for the user who may change things.
  if (name.rfind("last_session_", 0) != 0 || filesRefused("the removal of a last-session file")) return;
  if (checkedSettingsName(name).empty()) return;
  const std::string file = settingsFilePath(name);
  boost::system::error_code error;
  if (!boost::filesystem::exists(file, error)) return;
  boost::filesystem::remove(file, error);
  if (error) {
    VQLOG(error) << "Settings file " << escapeForLog(name) << " could not be deleted: " << error.message();
    return;
  }
  VQLOG(status) << "Settings file " << escapeForLog(name) << " deleted.";
}

// True means the value must not be set. Only the three paths that carry a settings file name are
// checked; the server's own commands and empty values pass, and so does any other path.
bool HTMLObjectRoot::settingsNameRefused(const std::string& path, const std::string& value, CommandSource source) {
  if (source == CommandSource::server || value.empty()) return false;
  if (path != "/local/seshdialog/selectedsetting" && path != "/local/loadedsettingsfname" &&
      path != moduleParameterPath("filename")) {
    return false;
  }
  return checkedSettingsName(value).empty();
}

}  // namespace norvex
