// Starting a device session: the start code chooses device, interface and
// settings; the device is connected and its page built; the chosen settings
// are then loaded.

#include "HTMLObjectRoot.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "DeviceHandler.hpp"
#include "DialogRows.hpp"
#include "HTMLSideBar.hpp"
#include "ModuleAccessor.hpp"
#include "SessionContext.hpp"
#include "Subscriber.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebUIConfig.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include <atomic>

namespace norvex {

namespace {

// Sessions install it while other sessions' threads may start pages.
std::atomic<FooterMaker>& footerMaker() {
  static std::atomic<FooterMaker> maker{nullptr};
  return maker;
}

constexpr const char* kDefaultSettings = "default_ui";

// What a start code asks for.
struct SessionStart {
  std::string settings;
  bool devicePart = false;
  std::string device;
  std::string deviceInterface;
};

}  // namespace

void installFooterMaker(FooterMaker maker) { footerMaker().store(maker); }

void HTMLObjectRoot::onChangeSessionDialogStart(const std::string&) {
  const std::int64_t show = seshShow_i->get();
  if (show != 1 && show != 2) return;
  const std::int64_t code = sessionDialogStart_i->get();
  SessionStart start;
  switch (code) {
    case 0:
    case 1:
      start = {seshSelectedSetting_i->get(), code == 0, seshSelectedDevice_i->get(), seshSelectedInterface_i->get()};
      break;
    case 2: start = {kDefaultSettings, false, seshSelectedDevice_i->get(), seshSelectedInterface_i->get()}; break;
    case -1:
      // The idle value, unless the preferences ask for an automatic start.
      if (!preferences_i.autoStart()) return;
      start = {kDefaultSettings, false, preferences_i.autoStartDevice(), preferences_i.autoStartInterface()};
      break;
    default: VQLOG(warning) << "onChangeSessionDialogStart Received not defined action"; return;
  }
  seshShow_i->set(std::int64_t(3));
  // The API command log stays off for the whole start, also when it fails.
  const LogSuspended quiet(context_i->connection_i.commandLog());
  bool started = false;
  try {
    // A name the load would refuse would leave the start waiting for a load
    // that never runs: refused before anything of the running page changes
    // (after the missing device, which is said first).
    const std::string refused = start.device.empty() || start.deviceInterface.empty()
                                    ? std::string()
                                    : settings_i.settingsNameRefusal(start.settings);
    if (!refused.empty()) VQ_THROW(VQException(refused));
    started = connectDeviceAndBuildPage(start.device, start.deviceInterface);
    if (started) {
      rebindInitialPage();
      settings_i.sessionStartLoad_i = true;
      if (start.settings != kDefaultSettings) settings_i.settingsFile_i->setIfChanged(start.settings);
      if (settings_i.module_i && settings_i.module_i->stopped()) {
        settings_i.module_i->start();
        context_i->modules_i.registerModule(settings_i.module_i);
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
    seshMessage_i->set("The session could not be started: " + std::string(e.what()));
    settings_i.sessionStartLoad_i = false;
    started = false;
  }
  if (!started) {
    preferences_i.stopAutoStart();
    seshShow_i->set(std::int64_t(1));
  }
  sessionDialogStart_i->setIfChanged(std::int64_t(-1));
}

std::string HTMLObjectRoot::viewedDeviceInterface(const std::string& serial) {
  // A viewer looks at a device as the data server streams it: connecting
  // one, or the same one by another interface, would change what every
  // other page of that device gets.
  for (const DeviceRow& row : readDeviceList(context_i->connection_i)) {
    if (row.connected && boost::algorithm::iequals(row.device, serial)) return row.interface;
  }
  VQ_THROW(VQException("View-only access: the device " + serial +
                       " is not connected to the data server, and only a full login connects a device."));
}

bool HTMLObjectRoot::connectDeviceAndBuildPage(const std::string& device, const std::string& deviceInterface) {
  if (device.empty() || deviceInterface.empty()) {
    VQLOG(error) << "Device serial or interface is not provided.";
    return false;
  }
  const std::string serial = boost::algorithm::to_lower_copy(device);
  DAQConnection& connection = context_i->connection_i;
  std::vector<std::string> listed;
  try {
    connection.listNodes("/VQ/DEVICES/", 2, listed);
  } catch (const VQException& e) {
    VQLOG(error) << e.getInfo();
    seshMessage_i->setIfChanged(e.getInfo());
    return false;
  }
  // A server that lists no devices (the older one serves its device without
  // being asked) gets the page all the same.
  std::string connectedBy = deviceInterface;
  if (listed.size() >= 2 && connection.isConnected()) {
    if (RoleRules::readOnly(context_i->role_i)) {
      // Refused as the start's other failures are, in the dialog.
      connectedBy = viewedDeviceInterface(serial);
    } else {
      try {
        connection.connectDevice(serial, deviceInterface, "");
      } catch (const VQException& e) {
        VQLOG(error) << e.getInfo();
        seshMessage_i->setIfChanged(e.getInfo());
        return false;
      }
    }
  }

  if (mainObject_i) removeChild(mainObject_i);
  if (footer_i) removeChild(footer_i);
  footer_i.reset();
  Device& session = context_i->device_i;
  session = Device(*context_i);
  mainObject_i = std::make_shared<DeviceHandler>(serial, "", *context_i, serial);
  session.detectFeatures(connection, serial);
  WebUIConfig& config = context_i->config_i;
  config.forDeviceBlocks(session.deviceType(),
                         [&](const boost::property_tree::ptree& entry) { config.applyDeviceEntry(entry, session); });
  addChild(mainObject_i);
  mainObject_i->init();

  // Made after the device is known: its description names the device's
  // paths (indicators, device time).
  if (const FooterMaker makeFooter = footerMaker().load()) {
    footer_i = makeFooter(id_i, context_i);
    footer_i->init();
    addChild(footer_i);
  }

  sideBar_i = std::make_shared<detail::HTMLSideBar>("sidebar", "sidebar", context_i);
  sideBar_i->loadPage();
  sideBar_i->init();

  if (settings_i.module_i)
    settings_i.module_i->setString(settings_i.moduleParameterPath("device"), session.deviceSerial());
  server_i.deviceInterface_i = connectedBy;
  VQLOG(status) << "Device: " << serial << ", device type: " << session.deviceType();
  return true;
}

}  // namespace norvex
