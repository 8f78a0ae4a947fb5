#pragma once
// The page's settings-file controls and the device-settings module behind
// them: the file name, which parts a save or load takes (device, user
// interface, preferences), the Save and Load buttons with their texts, the
// name last loaded, and the module's command, folder, file name and finish.
// The parameters are public: the page root binds them, in its own order,
// and composes and applies the files' user-interface part itself.

#include <memory>
#include <string>

namespace norvex {

class LocalParameterBool;
class LocalParameterInt;
class LocalParameterString;
class ModuleAccessorBase;
class SessionContext;

namespace detail {

class SettingsControls {
public:
  explicit SettingsControls(SessionContext& context);

  // While the module runs, neither button nor part choice can change.
  void setReadOnly(bool readOnly);
  // Save needs the device or the user-interface part; Load one of the three.
  void choiceChanged();
  // The module reads the device (`device`) or nothing for the file `name`.
  void beginSave(const std::string& name, bool device);
  // The module loads the device part (`device`) or nothing from the file
  // `name`; with `uiOrPreferences` the root applies the file after it.
  void beginLoad(const std::string& name, bool device, bool uiOrPreferences);
  // The module has finished its save or load.
  bool moduleFinished() const;
  // The module's last command was a read for a save.
  bool savesNow() const;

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

private:
  void runModule(const std::string& name);
};

}  // namespace detail
}  // namespace norvex
