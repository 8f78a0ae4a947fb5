#include "SettingsControls.hpp"

#include "ModuleAccessor.hpp"
#include "SessionContext.hpp"
#include "Subscriber.hpp"
#include "WebServerProperties.hpp"

namespace norvex {
namespace detail {

SettingsControls::SettingsControls(SessionContext& context)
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
      dsFilename_i(std::make_shared<LocalParameterString>(&context, settingsFile_i->get())) {}

void SettingsControls::setReadOnly(bool readOnly) {
  settingsLoad_i->publishReadOnlyUI(readOnly);
  settingsSave_i->publishReadOnlyUI(readOnly);
  settingsDevice_i->publishReadOnlyUI(readOnly);
  settingsUi_i->publishReadOnlyUI(readOnly);
  settingsPreferences_i->publishReadOnlyUI(readOnly);
}

void SettingsControls::choiceChanged() {
  const bool device = settingsDevice_i->get();
  const bool ui = settingsUi_i->get();
  const bool preferences = settingsPreferences_i->get();
  // Preferences are loaded but never saved with a file, so they alone leave
  // Save with nothing to do.
  settingsSave_i->publishReadOnlyUI(!device && !ui);
  settingsLoad_i->publishReadOnlyUI(!device && !ui && !preferences);
}

void SettingsControls::beginSave(const std::string& name, bool device) {
  // "read_none" runs the module for its file only: the page root writes
  // the user-interface part itself.
  dsCommand_i->set(std::string(device ? "read" : "read_none"));
  settingsSaveText_i->set(std::string("Saving"));
  settingsSave_i->set(false);
  runModule(name);
}

void SettingsControls::beginLoad(const std::string& name, bool device, bool uiOrPreferences) {
  if (uiOrPreferences) {
    pendingSettingsFile_i = name;
    dsCommand_i->set(std::string("load_none"));
  }
  // A load of the device's part as well wins over the file-only command.
  if (device) dsCommand_i->set(std::string("load"));
  settingsLoadText_i->set(std::string("Loading"));
  settingsLoad_i->set(false);
  runModule(name);
}

bool SettingsControls::moduleFinished() const { return dsFinished_i->get() == 1; }

bool SettingsControls::savesNow() const {
  const std::string& command = dsCommand_i->get();
  return command == "read" || command == "read_none";
}

void SettingsControls::runModule(const std::string& name) {
  // Both buttons stay locked until the module says it has finished: a second
  // save or load would race the first on the same file.
  setReadOnly(true);
  dsFilename_i->set(name);
  if (module_i) module_i->execute();
}

}  // namespace detail
}  // namespace norvex
