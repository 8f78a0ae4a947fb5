#pragma once
// The page's settings files and the device-settings module behind them: the
// file name, which parts a save or load takes (device, user interface,
// preferences), the Save and Load buttons with their texts, the name last
// loaded, and the module's command, folder, file name and finish. A save
// writes the device part the module read and the root's user-interface part
// into one file; a load has the module apply the device part and applies
// the root's part itself. The session's end saves its last session's file.
// Settings names stay inside the setting folder, and a view-only session
// writes and deletes no file.

#include "RootCommands.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <memory>
#include <string>

namespace norvex {

class HTMLObjectRoot;
class LocalParameterBool;
class LocalParameterInt;
class LocalParameterString;
class ModuleAccessorBase;
class SessionContext;

// The "uiSettings" element of a settings element, made when missing.
boost::property_tree::ptree& uiSettingsTree(boost::property_tree::ptree& settings);
// Why a user's save may not take `name` although it is a good file name: the
// server's own files in the setting folder; empty for any other name.
std::string reservedSettingsNameReason(const std::string& name);

namespace detail {

class MessageArea;

class SettingsControls {
public:
  // `root`: the page root, whose user-interface part and preferences the
  // files hold; `messages`: where the user is told how a save or load went.
  SettingsControls(SessionContext& context, HTMLObjectRoot& root, MessageArea& messages);
  // Its paths, the callbacks owned by the root.
  void bind();
  // The device-settings module, made once the session reaches a data
  // server, with its parameters bound.
  void attachModule();

  // While the module runs, neither button nor part choice can change.
  void setReadOnly(bool readOnly);
  // Save needs the device or the user-interface part; Load one of the three.
  void onChangeIncludeDeviceUI(const std::string& path);
  void onChangeSettingsSaveNotify(const std::string& path);
  void onChangeSettingsLoadNotify(const std::string& path);
  void onSaveLoadDeviceSettingsDone(const std::string& path);
  // A load of `fileName` of the parts asked for; nothing without any.
  void startSettingsLoad(const std::string& fileName, bool device, bool ui, bool preferences);
  // The last-session file of the loaded settings name; nothing without one.
  void autoSaveSettings();

  // The settings name the page chose, when it is one file name inside the
  // setting folder; otherwise empty, with the refusal logged and shown.
  std::string checkedSettingsName(const std::string& name);
  // Why a settings name is refused, as the page is told; empty when it is not.
  std::string settingsNameRefusal(const std::string& name) const;
  // A settings name the page sets (the chosen setting, the loaded name, the
  // module's file name): true, logged and shown, unless it is empty or one
  // name inside the setting folder.
  bool settingsNameRefused(const std::string& path, const std::string& value, CommandSource source);
  std::string settingsFilePath(const std::string& name) const;
  void saveSettingsFile(const boost::property_tree::ptree& tree, const std::string& name);
  // Reads a settings file within the client core's limits and applies the
  // parts asked for; true once it had user-interface settings.
  bool loadUiSettingsFile(const std::string& file, bool ui, bool preferences);
  // Removes a "last_session_" file once its user interface is applied.
  void deleteLastSessionFile(const std::string& name);
  // True, logged, for a session opened with view-only access.
  bool filesRefused(const char* what) const;
  // The path of the module's parameter `name`.
  std::string moduleParameterPath(const std::string& name) const;

  std::shared_ptr<LocalParameterString> settingsFile_i;
  std::shared_ptr<LocalParameterBool> settingsDevice_i;
  std::shared_ptr<LocalParameterBool> settingsUi_i;
  std::shared_ptr<LocalParameterBool> settingsPreferences_i;
  std::shared_ptr<LocalParameterBool> settingsSave_i;
  std::shared_ptr<LocalParameterString> settingsSaveText_i;
  std::shared_ptr<LocalParameterBool> settingsLoad_i;
  std::shared_ptr<LocalParameterString> settingsLoadText_i;
  std::shared_ptr<LocalParameterString> loadedSettingsFname_i;
  std::shared_ptr<LocalParameterInt> dsFinished_i;
  std::shared_ptr<LocalParameterString> dsCommand_i;
  std::shared_ptr<LocalParameterString> dsPath_i;
  std::shared_ptr<LocalParameterString> dsFilename_i;
  // Made once the session reaches a data server.
  std::shared_ptr<ModuleAccessorBase> module_i;
  // A load the session dialog started, and the file it loads.
  bool sessionStartLoad_i = false;
  std::string pendingSettingsFile_i;
  // A start's user interface applied before its module's finish came.
  bool startApplied_i = false;

private:
  // The module reads the device (`device`) or nothing for the file `name`.
  void beginSave(const std::string& name, bool device);
  // The module loads the device part (`device`) or nothing from the file
  // `name`; with `uiOrPreferences` the root applies the file after it.
  void beginLoad(const std::string& name, bool device, bool uiOrPreferences);
  // The module has finished its save or load.
  bool moduleFinished() const;
  // The module's last command was a read for a save.
  bool savesNow() const;
  void runModule(const std::string& name);
  void finishSettingsSave(const std::string& command);
  void finishSettingsLoad();
  // Says on the page how a load the user asked for went: the file is
  // missing, its user interface part (`ui` asked) unreadable, or it is
  // loaded.
  void reportSettingsLoad(const std::string& name, bool ui);
  // The "deviceSettings" element from the module's read of the device.
  void writeDevicePart(boost::property_tree::ptree& settings);
  // As checkedSettingsName, for a save the user asked for: the names of the
  // server's own files in the setting folder are refused too.
  std::string checkedSaveName(const std::string& name);
  // `name`, or empty with `refusal` logged and shown when there is one.
  std::string nameUnlessRefused(const std::string& name, const std::string& refusal);

  SessionContext& context_i;
  HTMLObjectRoot& root_i;
  MessageArea& messages_i;
};

}  // namespace detail
}  // namespace norvex
