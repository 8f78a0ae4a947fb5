#include "SessionStartDialog.hpp"

#include "ConnectionLost.hpp"
#include "DAQConnection.hpp"
#include "DataServerLink.hpp"
#include "HTMLObjectRoot.hpp"
#include "LogText.hpp"
#include "ModuleAccessor.hpp"
#include "PageMessages.hpp"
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
// Said while a start waits for a data server that does not answer, as the
// page says it of a start asked for before the device list came.
constexpr const char* kStartWaits = "The data server does not answer: the start goes on once it answers.";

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

bool SessionStartDialog::offered() const {
  const std::int64_t show = show_i->get();
  return show == 1 || show == 2 || (show == DataServerLink::kAsksForServer && root_i.dataServer().unreached());
}

void SessionStartDialog::onChangeSessionDialogStart(const std::string&) {
  if (!offered()) return;
  const std::int64_t code = start_i->get();
  Start start;
  switch (code) {
    case 0:
    case 1:
      start = {code, selectedSetting_i->get(), code == 0, selectedDevice_i->get(), selectedInterface_i->get()};
      break;
    case 2: start = {code, kDefaultSettings, false, selectedDevice_i->get(), selectedInterface_i->get()}; break;
    case -1:
      // The idle value, unless the preferences ask for an automatic start.
      if (!preferences_i.autoStart()) return;
      start = {code, kDefaultSettings, false, preferences_i.autoStartDevice(), preferences_i.autoStartInterface()};
      break;
    default: VQLOG(warning) << "onChangeSessionDialogStart Received not defined action"; return;
  }
  // A page made while its data server did not answer may start before the
  // session reaches it: the start waits for it, as one that finds it silent
  // does, instead of being dropped without a word.
  if (root_i.dataServer().unreached()) {
    wait(start, "the session has not reached it yet");
    start_i->setIfChanged(std::int64_t(-1));
    return;
  }
  begin(start);
}

void SessionStartDialog::wait(const Start& start, const std::string& why) {
  if (message_i->get() != kStartWaits) VQLOG(warning) << kStartWaits << " (" << why << ")";
  message_i->set(kStartWaits);
  waiting_i = start;
}

void SessionStartDialog::retryWaitingStart() {
  if (!waiting_i) return;
  // The dialog closed meanwhile: its user no longer asks for that start.
  if (!offered()) {
    waiting_i.reset();
    return;
  }
  // Not reached yet: the session's next connect comes first.
  if (root_i.dataServer().unreached()) return;
  const Start start = *waiting_i;
  try {
    // A data server started again sees its devices a moment after it
    // answers: the start waits for its device too.
    if (!start.device.empty() && !root_i.dataServer().seesDevice(start.device)) {
      message_i->setIfChanged("The data server answers again: the start goes on once it lists the device " +
                              escapeForLog(start.device) + ".");
      return;
    }
  } catch (const VQException& e) {
    if (connectionLost(e)) return;
    // Any other refusal is the start's to tell.
  }
  begin(start);
}

void SessionStartDialog::begin(const Start& start) {
  // A start asked for now takes the place of one that waits.
  waiting_i.reset();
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
      if (preferences_i.autoStart() && start.code == 2) preferences_i.markPreferences();
    }
  } catch (const std::exception& e) {
    const auto* vq = dynamic_cast<const VQException*>(&e);
    if (vq != nullptr && connectionLost(*vq)) {
      // Stopped, or gone and not back yet: the session thread takes the
      // start again until the data server answers, and the dialog says so.
      wait(start, e.what());
    } else {
      // A data server that refused, or a page description that cannot be
      // read: the dialog says so and offers the start again, instead of
      // showing "starting" for good.
      const std::string why = vq != nullptr ? vq->getInfo() : std::string(e.what());
      VQLOG(error) << "The session could not be started: " << why;
      message_i->set(startRefusal(e.what(), start.device, start.deviceInterface));
    }
    settings_i.sessionStartLoad_i = false;
    started = false;
  }
  if (!started) {
    if (!waiting_i) preferences_i.stopAutoStart();
    show_i->set(std::int64_t(1));
  }
  start_i->setIfChanged(std::int64_t(-1));
}

}  // namespace detail
}  // namespace norvex
