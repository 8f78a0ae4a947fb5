#include "SessionStartDialog.hpp"

#include "DAQConnection.hpp"
#include "HTMLObjectRoot.hpp"
#include "ModuleAccessor.hpp"
#include "PartBinding.hpp"
#include "RootPreferences.hpp"
#include "SessionContext.hpp"
#include "SettingsControls.hpp"
#include "Subscriber.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <cstdint>

namespace norvex {
namespace detail {

namespace {

constexpr const char* kDefaultSettings = "default_ui";

// What a start code asks for.
struct SessionStart {
  std::string settings;
  bool devicePart = false;
  std::string device;
  std::string deviceInterface;
};

}  // namespace

SessionStartDialog::SessionStartDialog(SessionContext& context, HTMLObjectRoot& root, SettingsControls& settings,
                                       RootPreferences& preferences)
    : context_i(context),
      root_i(root),
      settings_i(settings),
      preferences_i(preferences),
      start_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(-1))),
      selectedDevice_i(std::make_shared<LocalParameterString>(&context, std::string())),
      selectedInterface_i(std::make_shared<LocalParameterString>(&context, std::string())),
      selectedSetting_i(std::make_shared<LocalParameterString>(&context, std::string())),
      show_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(0))),
      message_i(std::make_shared<LocalParameterString>(&context, std::string())) {}

void SessionStartDialog::bind() {
  bindPart(start_i, "/local/sessiondialog/start", root_i,
           handlerOf(this, &SessionStartDialog::onChangeSessionDialogStart));
  bindPart(selectedDevice_i, "/local/seshdialog/selecteddevice", root_i);
  bindPart(selectedInterface_i, "/local/seshdialog/selectedinterface", root_i);
  bindPart(selectedSetting_i, "/local/seshdialog/selectedsetting", root_i);
  bindPart(show_i, "/local/seshdialog/show", root_i);
  bindPart(message_i, "/local/seshdialog/message", root_i);
}

void SessionStartDialog::onChangeSessionDialogStart(const std::string&) {
  const std::int64_t show = show_i->get();
  if (show != 1 && show != 2) return;
  const std::int64_t code = start_i->get();
  SessionStart start;
  switch (code) {
    case 0:
    case 1: start = {selectedSetting_i->get(), code == 0, selectedDevice_i->get(), selectedInterface_i->get()}; break;
    case 2: start = {kDefaultSettings, false, selectedDevice_i->get(), selectedInterface_i->get()}; break;
    case -1:
      // The idle value, unless the preferences ask for an automatic start.
      if (!preferences_i.autoStart()) return;
      start = {kDefaultSettings, false, preferences_i.autoStartDevice(), preferences_i.autoStartInterface()};
      break;
    default: VQLOG(warning) << "onChangeSessionDialogStart Received not defined action"; return;
  }
  show_i->set(std::int64_t(3));
  // The API command log stays off for the whole start, also when it fails.
  const LogSuspended quiet(context_i.connection_i.commandLog());
  bool started = false;
  try {
    // A name the load would refuse would leave the start waiting for a load
    // that never runs: refused before anything of the running page changes
    // (after the missing device, which is said first).
    const std::string refused = start.device.empty() || start.deviceInterface.empty()
                                    ? std::string()
                                    : settings_i.settingsNameRefusal(start.settings);
    if (!refused.empty()) VQ_THROW(VQException(refused));
    started = root_i.connectDeviceAndBuildPage(start.device, start.deviceInterface);
    if (started) {
      root_i.rebindInitialPage();
      settings_i.sessionStartLoad_i = true;
      if (start.settings != kDefaultSettings) settings_i.settingsFile_i->setIfChanged(start.settings);
      if (settings_i.module_i && settings_i.module_i->stopped()) {
        settings_i.module_i->start();
        context_i.modules_i.registerModule(settings_i.module_i);
      }
      settings_i.startSettingsLoad(start.settings, start.devicePart, true, false);
      if (preferences_i.autoStart() && code == 2) preferences_i.markPreferences();
    }
  } catch (const std::exception& e) {
    // A data server too busy to answer in time, or a page description that
    // cannot be read: the dialog says so and offers the start again, instead
    // of showing "starting" for good.
    const auto* vq = dynamic_cast<const VQException*>(&e);
    const std::string why = vq != nullptr ? vq->getInfo() : std::string(e.what());
    VQLOG(error) << "The session could not be started: " << why;
    message_i->set("The session could not be started: " + std::string(e.what()));
    settings_i.sessionStartLoad_i = false;
    started = false;
  }
  if (!started) {
    preferences_i.stopAutoStart();
    show_i->set(std::int64_t(1));
  }
  start_i->setIfChanged(std::int64_t(-1));
}

}  // namespace detail
}  // namespace norvex
