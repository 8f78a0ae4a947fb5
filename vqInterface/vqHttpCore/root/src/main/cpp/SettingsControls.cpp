/*
 * Saves and loads settings files for one page: a device module reads or applies the device's part
 * while the page root handles the user-interface part. Both ways check the name, set the module's
 * command and run it with the controls locked; the module's "finished" parameter then leads to the
 * end of a save or a load, told apart by that command. A session start sets sessionStartLoad_i
 * before it asks for its load, and without a device part that load is finished at once. When a
 * session ends, its layout goes to a "last_session_" file, of which a few are kept.
 */
#include "SettingsControls.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "HTMLObjectRoot.hpp"
#include "LogText.hpp"
#include "MessageArea.hpp"
#include "ModuleAccessor.hpp"
#include "PartBinding.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "SaveNames.hpp"
#include "SessionContext.hpp"
#include "Settings.hpp"
#include "Subscriber.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

// Files with this prefix are written by autoSaveSettings, removed by deleteLastSessionFile once
// loaded, and refused as a name to save under.
const char* const kLastSessionPrefix = "last_session_";
const char* const kPreferencesName = "preferences";
const char* const kDefaultUi = "default_ui";
// attachModule puts the page root's id in place of the tab; moduleParameterPath spells the same
// path by hand, so the two have to change together.
const char kDeviceSettingsModule[] = "/module/$tab$/devicesettings";
// The earlier sessions' files kept in the settings folder, the newest.
constexpr std::size_t kLastSessionsKept = 3;

// Removes the oldest "last_session_" files (plain files only) beyond the
// newest few.
void pruneLastSessionFiles(const std::string& folder) {
  namespace fs = boost::filesystem;
  // The iterator reports through this code, so a folder that cannot be opened ends the loop
  // instead of throwing.
  boost::system::error_code error;
  std::vector<std::pair<std::time_t, fs::path>> found;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The prefix must stand at position 0: "last_session_lab.xml" is taken,
    // "my_last_session_lab.xml" is not.
    if (name.rfind(kLastSessionPrefix, 0) != 0 || it->path().extension() != ".xml") continue;
    // symlink_status looks at the entry itself, so a link with a fitting name is neither counted
    // nor removed.
    if (!fs::is_regular_file(it->symlink_status())) continue;
    const std::time_t written = fs::last_write_time(it->path(), error);
    // A file whose time cannot be read has no place in the order and is left where it is.
    if (!error) found.emplace_back(written, it->path());
  }
  if (found.size() <= kLastSessionsKept) return;
  // Newest first, so the files to remove start at index kLastSessionsKept: of five files, those at
  // 3 and 4 go.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = kLastSessionsKept; i < found.size(); ++i) {
    fs::remove(found[i].second, error);
    if (error) VQLOG(warning) << "An old session's file could not be removed: " << error.message();
  }
}

// The name is user text and is escaped, since this sentence goes to the log as well as to the
// message area.
std::string refusedNameText(const std::string& name, const std::string& reason) {
  return "The settings name '" + escapeForLog(name) + "' is refused: " + reason;
}

}  // namespace

// Returns a reference into the tree passed in, making the node only when it is absent, so that
// what is already stored there is kept.
pt::ptree& uiSettingsTree(pt::ptree& settings) {
  if (auto existing = settings.get_child_optional("uiSettings")) return *existing;
  return settings.put_child("uiSettings", pt::ptree());
}

// An empty result means the name is free to save under. Only checkedSaveName asks this: loads may
// name a "last_session_" file, and autoSaveSettings has to write one.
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

namespace detail {

// The module's file name starts as the value of settingsFile_i, so the class must declare
// settingsFile_i before dsFilename_i: members are initialized in the order of their declaration.
SettingsControls::SettingsControls(SessionContext& context, HTMLObjectRoot& root, MessageArea& messages)
    : settingsFile_i(std::make_shared<LocalParameterString>(&context, std::string("settings"))),
      settingsDevice_i(std::make_shared<LocalParameterBool>(&context, true)),
      settingsUi_i(std::make_shared<LocalParameterBool>(&context, true)),
      settingsPreferences_i(std::make_shared<LocalParameterBool>(&context, false)),
      settingsSave_i(std::make_shared<LocalParameterBool>(&context, false)),
      settingsSaveText_i(std::make_shared<LocalParameterString>(&context, std::string("Save"))),
      settingsLoad_i(std::make_shared<LocalParameterBool>(&context, false)),
      settingsLoadText_i(std::make_shared<LocalParameterString>(&context, std::string("Load"))),
      loadedSettingsFname_i(std::make_shared<LocalParameterString>(&context, std::string())),
      dsFinished_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(0))),
      dsCommand_i(std::make_shared<LocalParameterString>(&context, std::string())),
      dsPath_i(std::make_shared<LocalParameterString>(
          &context, context.props_i != nullptr ? context.props_i->settingFolder : std::string())),
      dsFilename_i(std::make_shared<LocalParameterString>(&context, settingsFile_i->get())),
      context_i(context),
      root_i(root),
      messages_i(messages) {}

void SettingsControls::bind() {
  using S = SettingsControls;
  const auto handler = [this](void (S::*changed)(const std::string&)) { return handlerOf(this, changed); };
  // Bound without a handler: a new name does nothing by itself and is read when a save or load
  // begins or ends.
  bindPart(settingsFile_i, "/local/settingsfile", root_i);
  // The three tick boxes share one handler, because whether Save and Load are open depends on
  // their combination.
  bindPart(settingsDevice_i, "/local/settingsdevice", root_i, handler(&S::onChangeIncludeDeviceUI));
  bindPart(settingsUi_i, "/local/settingsui", root_i, handler(&S::onChangeIncludeDeviceUI));
  bindPart(settingsPreferences_i, "/local/settingspreferences", root_i, handler(&S::onChangeIncludeDeviceUI));
  bindPart(settingsSave_i, "/local/settingssave", root_i, handler(&S::onChangeSettingsSaveNotify));
  bindPart(settingsSaveText_i, "/local/settingssavetext", root_i);
  bindPart(settingsLoad_i, "/local/settingsload", root_i, handler(&S::onChangeSettingsLoadNotify));
  bindPart(settingsLoadText_i, "/local/settingsloadtext", root_i);
  bindPart(loadedSettingsFname_i, "/local/loadedsettingsfname", root_i);
}

void SettingsControls::attachModule() {
  // A second call must neither register another module nor bind the parameters again.
  if (module_i) return;
  const Pather pather("tab", root_i.id());
  module_i = std::make_shared<ModuleAccessorBase>(context_i, pather.str(kDeviceSettingsModule));
  context_i.modules_i.registerModule(module_i);
  // The end of each module run arrives here; the other module parameters are only written or read
  // by this class and need no handler.
  bindPart(dsFinished_i, moduleParameterPath("finished"), root_i,
           [this](const std::string& path) { onSaveLoadDeviceSettingsDone(path); });
  bindPart(dsCommand_i, moduleParameterPath("command"), root_i);
  bindPart(dsPath_i, moduleParameterPath("path"), root_i);
  bindPart(dsFilename_i, moduleParameterPath("filename"), root_i);
  module_i->setInt(moduleParameterPath("throwonerror"), 0);
}

// True tells the caller to stop. The reason goes to the log only, with what was left undone, and
// no message is shown to the user.
bool SettingsControls::filesRefused(const char* what) const {
  if (RoleRules::writesFiles(context_i.role_i)) return false;
  VQLOG(warning) << RoleRules::rights(context_i.role_i).fileLeft(what);
  return true;
}

// The Name field is not among these, so it can still change during a run; finishSettingsSave
// therefore reads and checks it anew.
void SettingsControls::setReadOnly(bool readOnly) {
  settingsLoad_i->setReadOnlyUI(readOnly);
  settingsSave_i->setReadOnlyUI(readOnly);
  settingsDevice_i->setReadOnlyUI(readOnly);
  settingsUi_i->setReadOnlyUI(readOnly);
  settingsPreferences_i->setReadOnlyUI(readOnly);
}

void SettingsControls::onChangeIncludeDeviceUI(const std::string&) {
  const bool device = settingsDevice_i->get();
  const bool ui = settingsUi_i->get();
  const bool preferences = settingsPreferences_i->get();
  // Preferences are loaded but never saved with a file, so they alone leave
  // Save with nothing to do.
  settingsSave_i->setReadOnlyUI(!device && !ui);
  // With only the preferences ticked, Save is locked and Load stays open; with nothing ticked both
  // are locked.
  settingsLoad_i->setReadOnlyUI(!device && !ui && !preferences);
}

// Expects a name that checkedSaveName let through. The command has to be set before the module
// runs, and savesNow reads it again when the run ends.
void SettingsControls::beginSave(const std::string& name, bool device) {
  // "read_none" runs the module for its file only: the page root writes
  // the user-interface part itself.
  dsCommand_i->set(std::string(device ? "read" : "read_none"));
  settingsSaveText_i->set(std::string("Saving"));
  // Puts the button back so that the next press is a change again; the save handler ignores a
  // false value.
  settingsSave_i->set(false);
  runModule(name);
}

// At least one of the two flags must be true, as startSettingsLoad ensures: with neither, the
// command of an earlier save would remain and the end of this load would be taken for the end of a
// save.
void SettingsControls::beginLoad(const std::string& name, bool device, bool uiOrPreferences) {
  if (uiOrPreferences) {
    // A session start takes its name from here when it finishes: the start dialog leaves the Name
    // field alone for the default settings, so that field may name another file.
    pendingSettingsFile_i = name;
    dsCommand_i->set(std::string("load_none"));
  }
  // A load of the device's part as well wins over the file-only command.
  if (device) dsCommand_i->set(std::string("load"));
  settingsLoadText_i->set(std::string("Loading"));
  settingsLoad_i->set(false);
  runModule(name);
  // The module has nothing to load for a start without the device part: its
  // page is built now, one poll sooner than the module's finish reaches it.
  if (!device && sessionStartLoad_i) {
    // Set after runModule, which clears it, and before finishSettingsLoad, which then leaves the
    // closing of the start to the module's finish. That finish sees the flag and does not load the
    // file a second time.
    startApplied_i = true;
    finishSettingsLoad();
  }
}

bool SettingsControls::moduleFinished() const { return dsFinished_i->get() == 1; }

// Saves and loads share one module and one "finished" parameter, so the command last set is what
// tells which of them ends.
bool SettingsControls::savesNow() const {
  const std::string& command = dsCommand_i->get();
  return command == "read" || command == "read_none";
}

void SettingsControls::runModule(const std::string& name) {
  // Both buttons stay locked until the module says it has finished: a second
  // save or load would race the first on the same file.
  setReadOnly(true);
  // Forgets an earlier start, so that the end of this run is handled in full; beginLoad sets the
  // flag again where it applies.
  startApplied_i = false;
  // The name must be in place before the module executes.
  dsFilename_i->set(name);
  if (module_i) module_i->execute();
}

// For the root id "t1" and the name "finished" this gives "/module/t1/devicesettings/finished".
std::string SettingsControls::moduleParameterPath(const std::string& name) const {
  return "/module/" + root_i.id() + "/devicesettings/" + name;
}

// Returns the reason as text, or an empty string for a name that may be used. It neither logs nor
// shows anything, so the start dialog can ask it before it changes the running page.
std::string SettingsControls::settingsNameRefusal(const std::string& name) const {
  try {
    if (context_i.props_i == nullptr) VQ_THROW(VQException("No setting folder."));
    checkFileNameComponent(name);
    // The result is not used: the call counts for the exception it throws when it refuses the
    // file.
    fileInFolder(context_i.props_i->settingFolder, name + ".xml");
    return std::string();
  } catch (const VQException& e) {
    return refusedNameText(name, e.what());
  }
}

// The common end of both name checks. An empty result means that the refusal has been logged and
// shown already, so callers just return.
std::string SettingsControls::nameUnlessRefused(const std::string& name, const std::string& refusal) {
  if (refusal.empty()) return name;
  VQLOG(warning) << refusal;
  messages_i.show(true, refusal);
  return std::string();
}

std::string SettingsControls::checkedSettingsName(const std::string& name) {
  return nameUnlessRefused(name, settingsNameRefusal(name));
}

// A reserved name is told first, and only a name that is not reserved goes on to the check of its
// form and folder.
std::string SettingsControls::checkedSaveName(const std::string& name) {
  const std::string reserved = reservedSettingsNameReason(name);
  return nameUnlessRefused(name, reserved.empty() ? settingsNameRefusal(name) : refusedNameText(name, reserved));
}

void SettingsControls::onChangeSettingsSaveNotify(const std::string& path) {
  // The handler also hears of the button being put back; only true is a press.
  if (!settingsSave_i->get()) return;
  const bool device = settingsDevice_i->get();
  const bool ui = settingsUi_i->get();
  VQLOG(status) << "onChangeSettingsSaveNotify(" << path << ") -> " << settingsSave_i->get()
                << ", File: " << escapeForLog(settingsFile_i->get()) << ", Dev: " << device << ", UI: " << ui;
  if (!device && !ui) return;
  const std::string name = checkedSaveName(settingsFile_i->get());
  if (name.empty()) {
    // Nothing has run yet, so no control is locked; the button is put back for another try under a
    // better name.
    settingsSave_i->set(false);
    return;
  }
  beginSave(name, device);
}

// Serves the Load button and the session start. What to load comes in as arguments because a start
// does not follow the tick boxes: it asks for the user interface and never for the preferences.
void SettingsControls::startSettingsLoad(const std::string& fileName, bool device, bool ui, bool preferences) {
  if (!device && !ui && !preferences) return;
  const std::string name = checkedSettingsName(fileName);
  if (name.empty()) return;
  beginLoad(name, device, ui || preferences);
}

// Callers pass a fixed name or one that checkedSettingsName let through; that check also refuses
// every name when there are no server properties.
std::string SettingsControls::settingsFilePath(const std::string& name) const {
  if (context_i.props_i == nullptr) VQ_THROW(VQException("No setting folder."));
  return context_i.props_i->settingPath(name + ".xml");
}

void SettingsControls::saveSettingsFile(const pt::ptree& tree, const std::string& name) {
  if (filesRefused("a settings file")) return;
  // Checked here too, since autoSaveSettings hands over a name it has put together itself. The
  // reserved names are not refused at this point, or its "last_session_" file could not be
  // written.
  const std::string checked = checkedSettingsName(name);
  if (checked.empty()) return;
  try {
    const std::string path = settingsFilePath(checked);
    // Saving under a name in use replaces that file: the user is told so.
    boost::system::error_code error;
    // Asked before the write: afterwards the file is there in either case.
    const bool replaces = boost::filesystem::exists(path, error);
    ptreeToFile(tree, path);
    messages_i.show(false, "The settings are saved as '" + checked + "'" +
                               (replaces ? ", replacing the file saved earlier under that name." : "."));
  } catch (const VQException& e) {
    VQLOG(error) << "Error saving settings file: " << e.what();
    messages_i.show(true, "The settings could not be saved as '" + checked + "'.", e.what());
  }
}

void SettingsControls::onChangeSettingsLoadNotify(const std::string& path) {
  if (!settingsLoad_i->get()) return;
  VQLOG(status) << "onChangeSettingsLoadNotify(" << path << ") -> " << settingsLoad_i->get()
                << ", File: " << escapeForLog(settingsFile_i->get()) << ", Dev: " << settingsDevice_i->get()
                << ", UI: " << settingsUi_i->get() << ", Preferences: " << settingsPreferences_i->get();
  // finishSettingsLoad reads the tick boxes for user interface and preferences again, so they have
  // to keep their state until then; runModule locks them meanwhile.
  startSettingsLoad(settingsFile_i->get(), settingsDevice_i->get(), settingsUi_i->get(), settingsPreferences_i->get());
}

void SettingsControls::onSaveLoadDeviceSettingsDone(const std::string&) {
  // A change to a value other than 1 is not the end of a run.
  if (!moduleFinished()) return;
  // Unlocked before the file work, so that a save or load that fails below does not leave the
  // controls locked.
  setReadOnly(false);
  if (startApplied_i) {
    // What the start loads was applied when it began; with no tab queued
    // the start is over now.
    startApplied_i = false;
    if (context_i.delayedCommands_i.empty()) root_i.startLoaded();
    return;
  }
  if (savesNow()) {
    finishSettingsSave(dsCommand_i->get());
  } else {
    finishSettingsLoad();
  }
}

void SettingsControls::finishSettingsSave(const std::string& command) {
  settingsSaveText_i->set(std::string("Save"));
  pt::ptree tree;
  // A node inside the tree: what is put into it here is what saveSettingsFile writes with the
  // whole tree.
  pt::ptree& settings = makeSettingsPtree(tree, root_i.webServerRevision());
  // The command decides, not the tick box: a "read_none" run read nothing from the device.
  if (module_i && command == "read") writeDevicePart(settings);
  if (settingsUi_i->get()) root_i.saveSettings(settings.put_child("uiSettings", pt::ptree()));
  const std::string name = checkedSaveName(settingsFile_i->get());
  if (name.empty()) return;
  saveSettingsFile(tree, name);
  // autoSaveSettings builds its file name from this one: after a save as "lab" the session's end
  // writes "last_session_lab".
  loadedSettingsFname_i->setIfChanged(name);
  // The Name field keeps the name saved under.
  settingsFile_i->setIfChanged(name);
}

// Reached from the module's finish, or straight from beginLoad for a start without the device
// part. Both the start's fallback to the default layout and the message to the user belong to this
// step.
void SettingsControls::finishSettingsLoad() {
  try {
    settingsLoadText_i->set(std::string("Load"));
    const bool ui = settingsUi_i->get();
    const bool preferences = settingsPreferences_i->get();
    if (ui || preferences || sessionStartLoad_i) {
      const std::string name = checkedSettingsName(sessionStartLoad_i ? pendingSettingsFile_i : settingsFile_i->get());
      if (!name.empty()) {
        // A load the session dialog started always takes the user interface
        // and never the stored preferences.
        const bool applied = loadUiSettingsFile(settingsFilePath(name), ui || sessionStartLoad_i,
                                                preferences && !sessionStartLoad_i);
        if (applied && (ui || sessionStartLoad_i)) {
          // Set only when the file's user-interface part was taken; reportSettingsLoad compares
          // this name to tell success from failure.
          loadedSettingsFname_i->setIfChanged(name);
          deleteLastSessionFile(name);
        }
        if (!applied && sessionStartLoad_i) {
          // A start needs some layout: when its file is absent or unreadable, "default_ui.xml" is
          // taken from the settings folder, or else from the server's resources. A start with the
          // default settings and no such file in the folder comes this way too.
          const std::string own = settingsFilePath(kDefaultUi);
          const std::string file = boost::filesystem::exists(own)
                                       ? own
                                       : context_i.props_i->resourcePath(std::string(kDefaultUi) + ".xml");
          if (loadUiSettingsFile(file, true, false)) loadedSettingsFname_i->setIfChanged(std::string(kDefaultUi));
        }
      }
    }
    if (!sessionStartLoad_i) reportSettingsLoad(settingsFile_i->get(), ui);
  } catch (const VQException& e) {
    // The error is told and the method goes on, so that a start whose load failed is still brought
    // to its end below.
    VQLOG(error) << "Error loading settings file: " << e.getInfo();
    messages_i.show(true, "The settings could not be loaded.", e.what());
  }
  // The start is over once its tabs are added: with none queued (a layout
  // without tabs, or no file at all) that is now, else the last tab closes
  // the dialog.
  if (sessionStartLoad_i && context_i.delayedCommands_i.empty() && !startApplied_i) root_i.startLoaded();
  // Cleared last, because the steps above test it; left set, the next press of Load would be
  // treated as a start.
  sessionStartLoad_i = false;
}

void SettingsControls::reportSettingsLoad(const std::string& name, bool ui) {
  if (name.empty() || checkedSettingsName(name).empty()) return;
  boost::system::error_code error;
  if (!boost::filesystem::exists(settingsFilePath(name), error)) {
    messages_i.show(true, "The settings file '" + name + "' does not exist: nothing was loaded.");
    return;
  }
  // The loaded name follows only loads that include the user interface, so it says nothing about a
  // load of the device part or the preferences alone, and the test is skipped for those.
  if (ui && loadedSettingsFname_i->get() != name) {
    messages_i.show(true, "The settings file '" + name + "' holds no readable user interface settings.");
    return;
  }
  // The Name field keeps the name just loaded.
  settingsFile_i->setIfChanged(name);
  messages_i.show(false, "The settings '" + name + "' are loaded.");
}

// False means that nothing was handed to the page, so the caller may load another file instead.
// True means that the user-interface node was found and its parts were tried.
bool SettingsControls::loadUiSettingsFile(const std::string& file, bool ui, bool preferences) {
  if (!ui && !preferences) return false;
  boost::system::error_code error;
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
    if (ui) root_i.loadSettings(*uiSettings, getSettingsFormat(tree));
    if (preferences) {
      // A file without stored preferences is no failure: the ones in use stay.
      if (const auto stored = uiSettings->get_child_optional("preferences")) root_i.loadPreferences(*stored);
    }
  } catch (const VQException& e) {
    // Part of the layout may be in place by now, so the result stays true and a start does not
    // load the default layout on top of it.
    VQLOG(error) << "Error during settings read-out (ignored): " << e.getInfo();
  } catch (const std::exception& e) {
    VQLOG(error) << "Error reading settings: " << e.what();
  }
  return true;
}

// Does nothing for a name without the prefix, so the caller need not tell the kinds of file apart.
void SettingsControls::deleteLastSessionFile(const std::string& name) {
  // A viewer's start leaves the file for the user who may change things.
  if (name.rfind("last_session_", 0) != 0 || filesRefused("the removal of a last-session file")) return;
  if (checkedSettingsName(name).empty()) return;
  const std::string file = settingsFilePath(name);
  boost::system::error_code error;
  // A file that is already gone is no error.
  if (!boost::filesystem::exists(file, error)) return;
  boost::filesystem::remove(file, error);
  if (error) {
    VQLOG(error) << "Settings file " << escapeForLog(name) << " could not be deleted: " << error.message();
    return;
  }
  VQLOG(status) << "Settings file " << escapeForLog(name) << " deleted.";
}

// True asks the caller to refuse the set; checkedSettingsName has then told the user why. The Name
// field's own path is not among those compared, as its value is checked when a save or load uses
// it.
bool SettingsControls::settingsNameRefused(const std::string& path, const std::string& value, CommandSource source) {
  // A set marked as setUp passes, and so does an empty value, which names no file.
  if (source.setUp || value.empty()) return false;
  if (path != "/local/seshdialog/selectedsetting" && path != "/local/loadedsettingsfname" &&
      path != moduleParameterPath("filename")) {
    return false;
  }
  return checkedSettingsName(value).empty();
}

// Needs module_i, which both callers test first.
void SettingsControls::writeDevicePart(pt::ptree& settings) {
  const std::string serial = context_i.device_i.deviceSerial();
  // A session without a device has no device part; asking the server for
  // one would lose the user-interface part as well.
  if (serial.empty()) return;
  // The node is in the tree before the device is asked for anything, so an exception from there
  // leaves it incomplete; autoSaveSettings erases it in that case.
  pt::ptree& element = settings.put_child(deviceSettingsTag, pt::ptree());
  // With the device's type and options, without which a load refuses the
  // device part.
  DAQConnection& connection = context_i.connection_i;
  deviceOptionsToPTree(element, getDeviceOptions(connection, serial), getDeviceType(connection, serial), serial);
  deviceSettingsToPtree(element, module_i->results(), serial);
}

void SettingsControls::autoSaveSettings() {
  std::string name = loadedSettingsFname_i->get();
  // Nor are the older last-session files pruned.
  if (name.empty() || filesRefused("a last-session file")) return;
  pt::ptree tree;
  pt::ptree& settings = makeSettingsPtree(tree, root_i.webServerRevision());
  dsCommand_i->set(std::string("read"));
  // The module's tree as it is now: the read just asked for is not waited
  // for while the session ends.
  // A session that ends because its device went cannot read the device
  // part: its layout is saved all the same, so that a reload brings back
  // what the user had rather than an older session's.
  if (module_i) {
    try {
      writeDevicePart(settings);
    } catch (const VQException& e) {
      // Takes out the unfinished device node, so that the file holds either a whole device part or
      // none.
      settings.erase(deviceSettingsTag);
      VQLOG(warning) << "The last session's file keeps its layout only, the device did not answer: " << e.what();
    }
  }
  root_i.saveSettings(uiSettingsTree(settings));
  // The prefix is added once: "lab" becomes "last_session_lab", and that name stays as it is when
  // such a session ends in turn.
  if (name.rfind(kLastSessionPrefix, 0) != 0) name = kLastSessionPrefix + name;
  VQLOG(status) << "Auto Save Settings to File: " << escapeForLog(name);
  saveSettingsFile(tree, name);
  // Pruned after the save, so that the file just written counts among the newest that are kept.
  if (context_i.props_i != nullptr) pruneLastSessionFiles(context_i.props_i->settingFolder);
}

}  // namespace detail
}  // namespace norvex
