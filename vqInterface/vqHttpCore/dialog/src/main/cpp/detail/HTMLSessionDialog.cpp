/*
 * Keeps the device and settings dialog of a session: device rows polled from the data server,
 * settings rows read from a folder, and the texts and start buttons that depend on both. init()
 * creates the local parameters; their change handlers and the page commands in action() alter the
 * row lists, set change flags and queue single rows, which write() turns into table fragments and
 * then resets. The value of show() steers the rest: 1 and 2 refresh both lists, while 1000 and
 * 1001 ask for a data server's address.
 */
#include "detail/HTMLSessionDialog.hpp"

#include "CmdParser.hpp"
#include "DAQConnection.hpp"
#include "DirWatcher.hpp"
#include "Escape.hpp"
#include "HTMLProperty.hpp"
#include "PageMessages.hpp"
#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <chrono>

namespace norvex {
namespace detail {

namespace {

const char* const kProgramVersion = "15.01";
const char* const kProgramRevision = "28929";
const char* const kHelpBase = "help?section=deviceAndSettingsDialog";
const char* const kRefreshFailed = "The device list could not be refreshed";
// The client core's status codes for a reply that did not come in time and
// for a connection that is gone.
constexpr unsigned long kTimedOut = 0x800D;
constexpr unsigned long kConnectionGone = 0x800C;

}  // namespace

HTMLSessionDialog::HTMLSessionDialog(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                                     SessionContext* context)
    : HTMLObjectBase(id, valueFormat, parentId, context),
      settingsUpdate_i(std::make_shared<LocalParameterThreadSync>(context)) {
  // This is the path on which init() registers onSettingsFileUpdate(), so a trigger from the
  // watcher's thread leads to reloadSettingsList() without that thread calling the dialog.
  settingsUpdate_i->subscribe(settingsUpdate_i, "/local/" + id_i + "/settingsupdate", LocalCallback());
  // The watcher's thread touches nothing of the dialog but the parameter it
  // holds.
  const std::shared_ptr<LocalParameterThreadSync> update = settingsUpdate_i;
  // The watcher is only built here. init() starts it, and only if the folder name is not empty.
  settingsWatcher_i = std::make_unique<DirWatcher>(settingsFolder(), context->carrier_i,
                                                   [update](const std::string& changed) {
                                                     VQLOG(debug) << "Got a directory change on path " << changed;
                                                     update->trigger();
                                                   });
}

HTMLSessionDialog::~HTMLSessionDialog() {
  // Stops only what init() started: without a settings folder, or if init() never ran, the flag is
  // not set by this code and the watcher is left alone.
  if (watcherStarted_i) settingsWatcher_i->stop();
}

std::string HTMLSessionDialog::settingsFolder() const {
  // An empty result stands for "no folder configured"; init() tests for it before it starts the
  // watcher.
  return context_i->props_i != nullptr ? context_i->props_i->settingFolder : std::string();
}

// Before init() has created the parameter the dialog counts as closed, which is the value 0.
std::int64_t HTMLSessionDialog::show() const { return show_i ? show_i->get() : 0; }

void HTMLSessionDialog::init() {
  using D = HTMLSessionDialog;
  // Runs before any parameter exists, so a failure cannot be shown yet. It is kept in
  // detectFailure_i and detectFailureDetail_i and shown further down.
  detectServerKind();
  SessionContext* c = context_i;
  const LocalCallback none;
  show_i = std::make_shared<LocalParameterInt>(c, 0);
  subscribe(show_i, "/local/seshdialog/show", &D::onOpenDialog);
  selectedDevice_i = std::make_shared<LocalParameterString>(c, "");
  subscribe(selectedDevice_i, "/local/seshdialog/selecteddevice", none);
  selectedInterface_i = std::make_shared<LocalParameterString>(c, "");
  subscribe(selectedInterface_i, "/local/seshdialog/selectedinterface", none);
  selectedSetting_i = std::make_shared<LocalParameterString>(c, "");
  subscribe(selectedSetting_i, "/local/seshdialog/selectedsetting", none);
  refresh_i = std::make_shared<LocalParameterBool>(c, false);
  subscribe(refresh_i, "/local/seshdialog/devicelistrefresh", &D::onDeviceListRefreshTimer);
  autoStart_i = std::make_shared<LocalParameterBool>(c, false);
  subscribe(autoStart_i, "/local/autostart", &D::onChangeAutoStart);
  startDevNUiRo_i = std::make_shared<LocalParameterBool>(c, false);
  subscribe(startDevNUiRo_i, "/local/sessiondialog/startdevnuiro", none);
  startUiRo_i = std::make_shared<LocalParameterBool>(c, false);
  subscribe(startUiRo_i, "/local/sessiondialog/startuiro", none);
  startDefaultRo_i = std::make_shared<LocalParameterBool>(c, false);
  subscribe(startDefaultRo_i, "/local/sessiondialog/startdefaultro", none);
  message_i = std::make_shared<LocalParameterString>(c, "");
  subscribe(message_i, "/local/seshdialog/message", none);
  problem_i = std::make_shared<LocalParameterString>(c, "");
  subscribe(problem_i, "/local/seshdialog/problem", none);
  problemDetail_i = std::make_shared<LocalParameterString>(c, "");
  subscribe(problemDetail_i, "/local/seshdialog/problemdetail", none);
  // Must stay below the creation of both problem_i and problemDetail_i, since showRefreshProblem()
  // uses the two without a null check.
  if (!detectFailure_i.empty()) showRefreshProblem(PageMessage{detectFailure_i, detectFailureDetail_i, true});
  previousMessage_i = std::make_shared<LocalParameterString>(c, "");
  subscribe(previousMessage_i, "/local/seshdialog/previoussessionmessage", &D::onChangePrevSeshMsg);
  title_i = std::make_shared<LocalParameterString>(c, "Device and Settings");
  subscribe(title_i, "/local/seshdialog/title", none);
  discovering_i = std::make_shared<LocalParameterBool>(c, true);
  subscribe(discovering_i, "/local/seshdialog/discoveringmsg", none);
  settingsUpdateHandler_i = std::make_shared<LocalParameterThreadSync>(c);
  subscribe(settingsUpdateHandler_i, "/local/" + id_i + "/settingsupdate", &D::onSettingsFileUpdate);
  theme_i = std::make_shared<LocalParameterInt>(c, c->display_i.theme);
  subscribe(theme_i, "/local/theme", none);
  version_i = std::make_shared<LocalParameterString>(
      c, std::string("Version ") + kProgramVersion + "." + kProgramRevision);
  subscribe(version_i, "/local/corvixversion", none);
  if (!settingsFolder().empty()) {
    settingsWatcher_i->start();
    watcherStarted_i = true;
  }
}

void HTMLSessionDialog::onChildrenConstructed() {
  updateStartButtons();
  updateTitleAndMessage();
}

// ---- Change handlers

void HTMLSessionDialog::onOpenDialog(const std::string&) {
  // True when the dialog goes from asking for a data server to listing devices, for example from
  // 1000 to 1. A change from 1 to 2 does not count and keeps the start failure. It has to be
  // worked out before shownBefore_i is overwritten in the next statement.
  const bool connected = (shownBefore_i == 1000 || shownBefore_i == 1001) && (show() == 1 || show() == 2);
  shownBefore_i = show();
  if (show() == 0 || show() == 3 || connected) startFailure_i.clear();
  // Without a data server the rows of the previous one offer nothing to
  // start on.
  if (show() == 1000 && !devices_i.empty()) {
    devices_i.clear();
    // Single rows queued earlier belong to the list just emptied; left in the queue, write() would
    // still send them.
    changedDeviceRows_i.clear();
    devicesBodyChanged_i = true;
    // With no rows left nothing can be chosen, so this empties the selected device and interface.
    // It therefore has to come after the list is cleared.
    selectDevice(std::string());
    updateStartButtons();
    markChanged();
  }
  if (show() == 1 || show() == 2) {
    refreshDeviceList();
    reloadSettingsList();
    markChanged();
  }
  // Closing the dialog leaves title and message as they are; they are worked out anew when it is
  // next shown.
  if (show() != 0) updateTitleAndMessage();
}

void HTMLSessionDialog::onDeviceListRefreshTimer(const std::string&) {
  // The device list is polled only while it is on display, but the device check below runs on each
  // call, whatever the dialog shows.
  if (refresh_i->get() && (show() == 1 || show() == 2)) {
    discovering_i->set(true);
    refreshDeviceList();
    markChanged();
  }
  // The same clock turns the session's check of its device.
  if (context_i->deviceCheck_i) context_i->deviceCheck_i();
}

void HTMLSessionDialog::onChangeAutoStart(const std::string&) { updateStartButtons(); }

void HTMLSessionDialog::onChangePrevSeshMsg(const std::string&) { updateTitleAndMessage(); }

void HTMLSessionDialog::onSettingsFileUpdate(const std::string&) { reloadSettingsList(); }

// ---- Devices

bool HTMLSessionDialog::serverUnreachable(const VQException& e) {
  return silence_i.unreachable(context_i->connection_i, e);
}

void HTMLSessionDialog::serverAnswered() { silence_i.answered(context_i->connection_i); }

// Finds out which kind of data server answers by the number of entries under the devices path:
// none or one gives "vqServerKT7", two or more give "vqDataServer". A failure does not touch
// serverKind_i, so as long as that is empty each refreshDeviceList() tries again.
void HTMLSessionDialog::detectServerKind() {
  std::vector<std::string> listed;
  const auto began = std::chrono::steady_clock::now();
  try {
    context_i->connection_i.listNodes("/VQ/DEVICES/", 2, listed);
  } catch (const VQException& e) {
    // serverUnreachable() does its own logging, once per silence. Other errors are logged here on
    // each attempt.
    if (!serverUnreachable(e)) VQLOG(error) << e.what();
    // A page opened while the data server is silent lists no device: the
    // alert says why, not that there is none.
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - began;
    const PageMessage why = plainFailure(kRefreshFailed, e.what(), waited.count());
    detectFailure_i = why.text;
    detectFailureDetail_i = why.detail;
    // Null during init(), which shows the stored texts later; when called from a refresh the
    // problem can be shown at once.
    if (problem_i) showRefreshProblem(why);
    return;
  }
  detectFailure_i.clear();
  detectFailureDetail_i.clear();
  serverAnswered();
  serverKind_i = listed.size() < 2 ? "vqServerKT7" : "vqDataServer";
}

// Polls the data server once and merges the result into devices_i. It ends in one of three ways:
// new rows are merged and the problem text is cleared, the old list is kept because the server
// gave no answer, or the list is emptied because the answer could not be read. It does not call
// markChanged() for the table itself; its callers do.
void HTMLSessionDialog::refreshDeviceList() {
  DAQConnection& connection = context_i->connection_i;
  // The logging of API commands comes back on every way out of the poll.
  const LogSuspended pause(connection.commandLog());
  // A poll that still has to find the server kind stops after that. The devices are read by the
  // next one.
  if (serverKind_i.empty()) {
    detectServerKind();
    return;
  }
  const auto began = std::chrono::steady_clock::now();
  std::vector<DeviceRow> fresh;
  try {
    if (serverKind_i == "vqDataServer") {
      fresh = readDeviceList(connection);
      serverAnswered();
    } else if (connection.isConnected()) {
      std::vector<std::string> listed;
      connection.listNodes("/", 2, listed);
      // Matches whole paths in either case and is compiled once. "/DEV2006" passes and becomes the
      // device "dev2006" below; "/dev2006/demods" does not match.
      static const boost::regex devicePath("^/dev[0-9]+$", boost::regex::icase);
      for (const std::string& path : listed) {
        if (!boost::regex_match(path, devicePath)) continue;
        DeviceRow row;
        row.device = boost::algorithm::to_lower_copy(path.substr(1));
        // This kind of server is asked for node paths only, so interface and state are fixed
        // values: a listed device is taken as available and connected.
        row.interface = "USB";
        row.status = "Connected";
        row.available = true;
        row.connected = true;
        fresh.push_back(row);
      }
    }
  } catch (const VQException& e) {
    // The elapsed time goes into plainFailure() below together with the error text, so the clock
    // has to start before the first request.
    if (!serverUnreachable(e)) VQLOG(error) << "Session Dialog - polling device data failed: " << e.what();
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - began;
    const PageMessage why = plainFailure(kRefreshFailed, e.what(), waited.count());
    if (why.coded) {
      // A data server that failed to answer says nothing of its devices:
      // the list stays as it was until it answers again. The connection a
      // time-out left broken fails at once from then on: the time-out stays
      // the reason shown.
      const auto* api = dynamic_cast<const VQAPIException*>(&e);
      // Status 0 stands for a failure that is not a VQAPIException and so equals neither of the
      // two codes compared below.
      const unsigned long status = api != nullptr ? static_cast<unsigned long>(api->status()) : 0;
      // Example: a poll fails with 0x800D, its text is shown and the flag is set. The next polls
      // fail with 0x800C: the text stays and so does the flag. A failure with another status shows
      // its own text and resets the flag. Without a time-out before it, 0x800C shows its own text
      // as well.
      if (!(refreshTimedOut_i && status == kConnectionGone)) showRefreshProblem(why);
      // Has to follow the test above, which needs the flag as the previous poll left it.
      refreshTimedOut_i = refreshTimedOut_i ? status == kConnectionGone || status == kTimedOut : status == kTimedOut;
      return;
    }
    // An answer that cannot be read ends this poll like a failed read.
    showRefreshProblem(
        PageMessage{std::string(kRefreshFailed) + ": the data server's answer could not be read.", e.what(), true});
    // Rows read before the failure are dropped, so that a partial list is not taken for the whole
    // one. The merge then removes the rows shown so far.
    fresh.clear();
    updateTitleAndMessage();
    mergeDevices(std::move(fresh));
    return;
  }
  refreshTimedOut_i = false;
  // Empty texts take back the problem an earlier poll has shown.
  showRefreshProblem(PageMessage{std::string(), std::string(), false});
  mergeDevices(std::move(fresh));
}

void HTMLSessionDialog::showRefreshProblem(const PageMessage& problem) {
  // The detail first: the page shows the sentence when it comes, with it.
  problemDetail_i->setIfChanged(problem.detail);
  problem_i->setIfChanged(problem.text);
}

// Replaces devices_i by the fresh rows if they differ. The order matters: the firmware flag is set
// before updateTitleAndMessage() reads it, and selectDevice() comes after the sort because its
// fallback depends on the order of the rows.
void HTMLSessionDialog::mergeDevices(std::vector<DeviceRow> fresh) {
  const DeviceMerge merge = mergeDeviceRows(devices_i, fresh, [this] { return nextDeviceRowId(); });
  // An unchanged list leaves selection, texts and table alone, so repeated polls with the same
  // result do not send the table again.
  if (!merge.changed) return;
  devices_i = std::move(fresh);
  sortDevices();
  fwUpgradeNeeded_i = merge.firmwareUpgrade;
  updateStartButtons();
  updateTitleAndMessage();
  selectDevice(merge.pick);
  devicesBodyChanged_i = true;
}

// The counter only goes up here, so an id is not given to a second device row. "dr_" keeps these
// ids apart from the "sr_" ids of the settings rows, which have their own counter.
std::string HTMLSessionDialog::nextDeviceRowId() { return id_i + "dr_" + std::to_string(deviceRowCounter_i++); }

// Moves the selection to the given row or, if that is unknown or not selectable, to the best
// substitute. The old and the new row are queued for write(), and the two parameters follow the
// choice.
void HTMLSessionDialog::selectDevice(const std::string& rowId) {
  for (DeviceRow& row : devices_i) {
    if (!row.selected) continue;
    row.selected = false;
    changedDeviceRows_i.push_back(row);
  }
  DeviceRow* chosen = nullptr;
  for (DeviceRow& row : devices_i) {
    if (row.selectable() && row.id == rowId) chosen = &row;
  }
  // Searched from the end, so the last connected row wins. With selectable rows A, B and C, of
  // which B and C are connected, an unknown id selects C. If none is connected, the loop after
  // this one takes A.
  for (auto row = devices_i.rbegin(); chosen == nullptr && row != devices_i.rend(); ++row) {
    if (row->selectable() && row->connected) chosen = &*row;
  }
  for (auto row = devices_i.begin(); chosen == nullptr && row != devices_i.end(); ++row) {
    if (row->selectable()) chosen = &*row;
  }
  std::string device;
  std::string interface;
  if (chosen != nullptr) {
    chosen->selected = true;
    changedDeviceRows_i.push_back(*chosen);
    device = chosen->device;
    interface = chosen->interface;
  }
  // Both values are compared, because the same device may be listed with another interface. On
  // this early return the queued rows wait for the next write().
  if (selectedDevice_i->get() == device && selectedInterface_i->get() == interface) return;
  selectedDevice_i->setIfChanged(device);
  selectedInterface_i->setIfChanged(interface);
  markChanged();
}

// Asks the data server to connect or disconnect the device of a row. The row itself is not changed
// here; a new state shows up with a later poll.
void HTMLSessionDialog::connectDeviceRow(const std::string& rowId, bool connect) {
  if (rowId.empty()) {
    VQLOG(error) << "Empty row id provided";
    return;
  }
  // Does nothing, without a message, while the server kind is unknown or is the one whose devices
  // are listed as connected anyway.
  if (serverKind_i.empty() || serverKind_i == "vqServerKT7") return;
  const auto row = std::find_if(devices_i.begin(), devices_i.end(), [&](const DeviceRow& r) { return r.id == rowId; });
  if (row == devices_i.end() || row->device.empty() || row->interface.empty()) {
    VQLOG(error) << "Device serial or interface is not defined";
    return;
  }
  // The message below names the device as the list spells it, while the request uses the
  // lower-case form.
  const std::string listed = row->device;
  const std::string serial = boost::algorithm::to_lower_copy(listed);
  try {
    if (connect) {
      context_i->connection_i.connectDevice(serial, row->interface, "");
    } else {
      context_i->connection_i.disconnectDevice(serial);
    }
  } catch (const std::exception&) {
    // updateTitleAndMessage() does not know this text as its own, so it takes it for a failure and
    // keeps it above the dialog's message.
    message_i->set(std::string(connect ? "Data server was unable to connect to the device "
                                       : "Data server was unable to disconnect from the device ") +
                   listed);
  }
}

// Sorts by the column and direction last chosen. The header is sent again too, as its markup is
// built from both. Calling markChanged() is left to the callers.
void HTMLSessionDialog::sortDevices() {
  sortDeviceRows(devices_i, deviceSortColumn_i, deviceSortDirection_i);
  devicesHeaderChanged_i = true;
  devicesBodyChanged_i = true;
}

bool HTMLSessionDialog::anyDeviceSelectable() const {
  return std::any_of(devices_i.begin(), devices_i.end(), [](const DeviceRow& r) { return r.selectable(); });
}

// Works out title, message and help link from the dialog state, the device rows and the firmware
// flag. The state comes first: the device list matters only if none of the special values applies.
// The final text is made of the role's note, a start failure, the dialog's own message and the
// previous session's message, in that order.
void HTMLSessionDialog::updateTitleAndMessage() {
  const std::int64_t v = show();
  std::string title = "Device and Settings";
  std::string message;
  std::string anchor;
  if (v == 3) {
    title = "Loading...";
  } else if (v == 400 || v == 500) {
    title = "Restarting...";
    message = "[Info] Corvix User Interface is restarting.\n";
  } else if (v == 1000) {
    title = "Corvix Data Server Connect";
    message =
        "[Info] The data server does not answer: the dialog lists its devices once it does, or type another "
        "data server's address and press Connect.\n";
  } else if (v == 1001) {
    title = "Corvix Data Server Change";
    message = "[Info] Type the data server's address and press Connect.\n";
  } else if (devices_i.empty()) {
    message =
        "[Info] No device available. Ensure that the device is switched on and connected to the network / "
        "computer which runs the Corvix Data Server.\n";
    anchor = "#noDevicesDiscovered.device.messages";
  } else if (anyDeviceSelectable()) {
    if (fwUpgradeNeeded_i) {
      message = "[Info] Some devices need a FW upgrade. Please follow the steps described in the help.\n";
      anchor = "#firmwareUpgradeNeeded.device.messages";
    } else {
      anchor = "#deviceAndSettingsDialog";
    }
  } else if (fwUpgradeNeeded_i) {
    message =
        "[Info] No device available. Some devices need a FW upgrade. Please follow the steps described in the "
        "help.\n";
    anchor = "#firmwareUpgradeNeeded.device.messages";
  } else {
    message = "[Info] No device available.\n";
    anchor = "#noDevicesAvailable.device.messages";
  }
  // A text the dialog did not write is why a start or a connection failed
  // (a data server the web server refuses): the dialog's own would hide it.
  if (v == 1 || v == 2 || v == 1000 || v == 1001) {
    const std::string current = message_i->get();
    // written_i holds what this method wrote last, so any other text came from elsewhere. Example:
    // "Refused" set from outside becomes startFailure_i and is put before the dialog's message.
    // The joined text is then stored in written_i, so the next call does not take it for a new
    // failure and "Refused" is not doubled.
    if (!current.empty() && current != written_i) startFailure_i = current;
    if (!startFailure_i.empty()) message = startFailure_i + "\n" + message;
  }
  // A login that may not change the device is told so before its start.
  if (v == 1 || v == 2) message = RoleRules::rights(context_i->role_i).startNote() + message;
  message += previousMessage_i->get();
  const std::string link = kHelpBase + anchor;
  // Marks the dialog only when the link differs; write() then sends it as an attribute.
  if (link != helpLink_i) {
    helpLink_i = link;
    helpLinkChanged_i = true;
    markChanged();
  }
  title_i->setIfChanged(title);
  // Has to hold the complete text exactly as it goes into message_i, or the next call would take
  // the dialog's own message for a failure.
  written_i = message;
  message_i->setIfChanged(message);
}

void HTMLSessionDialog::updateStartButtons() {
  const bool a = anyDeviceSelectable();
  // Without a selectable device or without settings files the two buttons that load a file are
  // read-only. With both, they are read-only only while auto start is on.
  const bool x = a && !settings_i.empty() ? autoStart_i->get() : true;
  // A file's device part sets every node: only a role that may loads it.
  startDevNUiRo_i->setReadOnlyUI(x || !RoleRules::maySetAll(context_i->role_i));
  startUiRo_i->setReadOnlyUI(x);
  // Starting with defaults needs no settings file, so only the lack of a selectable device blocks
  // it, and auto start does not.
  startDefaultRo_i->setReadOnlyUI(!a);
}

// ---- Settings files

void HTMLSessionDialog::reloadSettingsList() {
  const std::string folder = settingsFolder();
  std::vector<SettingsRow> fresh;
  // A folder that could not be read leaves the shown list as it was.
  if (!readSettingsFolderLogged(folder, fresh)) return;
  // A different size catches removed files; a row without an equal catches new or altered ones. If
  // one of three files is replaced by another, the size is still three, but the new row finds no
  // equal and sets the flag.
  bool changed = fresh.size() != settings_i.size();
  std::string remembered;
  for (SettingsRow& row : fresh) {
    const auto equal = std::find_if(settings_i.begin(), settings_i.end(),
                                    [&](const SettingsRow& o) { return o.sameAs(row); });
    if (equal == settings_i.end()) {
      row.id = nextSettingsRowId();
      changed = true;
    } else {
      row.id = equal->id;
      if (equal->selected) remembered = row.id;
    }
  }
  if (!changed) return;
  settingsBodyChanged_i = true;
  settings_i = std::move(fresh);
  // Sorting comes before the selection, because the fallback below takes the first row as the page
  // shows it.
  sortSettings();
  updateStartButtons();
  if (!remembered.empty()) {
    // If the selected row has no equal in the new list, nothing is remembered and the first row is
    // selected instead.
    selectSetting(remembered);
  } else {
    selectSetting(settings_i.empty() ? std::string() : settings_i.front().id);
  }
}

std::string HTMLSessionDialog::nextSettingsRowId() { return id_i + "sr_" + std::to_string(settingsRowCounter_i++); }

void HTMLSessionDialog::selectSetting(const std::string& rowId) {
  for (SettingsRow& row : settings_i) {
    // The row that loses the selection is queued as well, or the page would go on showing it as
    // selected.
    if (row.selected && row.id != rowId) {
      row.selected = false;
      changedSettingsRows_i.push_back(row);
    }
    if (row.id == rowId) {
      row.selected = true;
      changedSettingsRows_i.push_back(row);
      selectedSetting_i->setIfChanged(row.name);
    }
  }
  markChanged();
}

// Changes the comment or favorite mark of one row, first in the list and then in the head of its
// settings file.
void HTMLSessionDialog::setSettingProperty(const std::string& rowId, const std::string& key, const std::string& value) {
  const auto row = std::find_if(settings_i.begin(), settings_i.end(),
                                [&](const SettingsRow& r) { return r.id == rowId; });
  if (row == settings_i.end()) {
    VQLOG(warning) << "User settings paths for row " << quotedPath(rowId) << " not found.";
    return;
  }
  if (key == "comment") row->comment = cleanComment(value);
  if (key == "favorite") row->favorite = value == "true";
  changedSettingsRows_i.push_back(*row);
  // Copied because sortSettings() reorders the rows: afterwards the iterator may point to another
  // file's row, and the error text still needs the name.
  const std::string file = row->file;
  try {
    // A file that holds no "settings" element keeps its content.
    if (!writeSettingsHead(settingsFolder(), file, key, value)) return;
    // A new order is needed only if the edited column is the one sorted by: 3 for the comment, 0
    // for the favorite mark. Otherwise the queued row is enough.
    if ((key == "comment" && settingsSortColumn_i == 3) || (key == "favorite" && settingsSortColumn_i == 0)) {
      sortSettings();
    }
    markChanged();
  } catch (const std::exception& e) {
    VQLOG(error) << "Error writing settings file: " << e.what();
    message_i->set("Could not store the " + key + " in the settings file " + file + ": " + e.what());
  }
}

void HTMLSessionDialog::sortSettings() {
  sortSettingsRows(settings_i, settingsSortColumn_i, settingsSortDirection_i);
  settingsHeaderChanged_i = true;
  settingsBodyChanged_i = true;
}

// ---- Write and commands

void HTMLSessionDialog::write(ResponseChunk& chunk, ResponseBuilder& response) {
  ResponseChunk& tables = response.createResponseChunk();
  const auto fragment = [&tables](const std::string& childId, const std::string& content) {
    writeDataStart(tables, childId, "replace");
    tables << content << "</data>\n";
  };
  const std::string xhtml = std::string("<html xmlns=\"") + kXhtmlNamespace + "\">";
  if (settingsHeaderChanged_i) {
    settingsHeaderChanged_i = false;
    fragment("dialogSettingsHeader", settingsHeaderMarkup(settingsSortColumn_i, settingsSortDirection_i));
  }
  if (settingsBodyChanged_i) {
    settingsBodyChanged_i = false;
    // The full body below already holds the current state of each row, so rows queued singly would
    // only repeat it.
    changedSettingsRows_i.clear();
    std::string body = xhtml + "<tbody id=\"dialogSettingsBody\">\n";
    for (const SettingsRow& row : settings_i) body += settingsRowMarkup(row);
    fragment("dialogSettingsBody", body + "</tbody>\n</html>\n");
  }
  const bool older = serverKind_i == "vqServerKT7";
  if (devicesHeaderChanged_i) {
    devicesHeaderChanged_i = false;
    fragment("dialogDevicesHeader", devicesHeaderMarkup(deviceSortColumn_i, deviceSortDirection_i));
  }
  if (devicesBodyChanged_i) {
    devicesBodyChanged_i = false;
    changedDeviceRows_i.clear();
    std::string body = xhtml + "<tbody id=\"dialogDevicesBody\">\n";
    for (const DeviceRow& row : devices_i) body += deviceRowMarkup(row, older);
    fragment("dialogDevicesBody", body + "</tbody>\n</html>\n");
  }
  if (helpLinkChanged_i) {
    helpLinkChanged_i = false;
    HTMLPropertyAttribute("seshDialogHelp", "attribute", "data-vqlink", helpLink_i).writeIfChanged(chunk);
  }
  // Reached with entries only if the whole body was not sent. A row queued twice is written twice,
  // in the order of the changes, so its latest state comes last.
  for (const SettingsRow& row : changedSettingsRows_i)
    fragment(row.id, xhtml + "\n" + settingsRowMarkup(row) + "</html>\n");
  changedSettingsRows_i.clear();
  for (const DeviceRow& row : changedDeviceRows_i)
    fragment(row.id, xhtml + "\n" + deviceRowMarkup(row, older) + "</html>\n");
  changedDeviceRows_i.clear();
  writeChildren(chunk, response);
}

// Carries out the page's commands for the two tables. The table of messages also serves as the
// list of known commands: other names are ignored, and a known one without data raises an
// exception with its own text.
void HTMLSessionDialog::action(const CmdParser& command) {
  static const std::vector<std::pair<std::string, std::string>> messages = {
      {"seshsort", "No data for sorting provided!"},
      {"seshrowsel", "No data for setting row selection provided!"},
      {"seshcomment", "No data for setting comment provided!"},
      {"seshfavorite", "No data for setting favorite provided!"},
      {"devicerowsel", "No data for device row selection provided!"},
      {"devicesort", "No data for device sort provided!"},
      {"deviceconnect", "No data for device connect provided!"}};
  const std::string& format = command.getFormat();
  const auto known = std::find_if(messages.begin(), messages.end(), [&](const auto& m) { return m.first == format; });
  if (known == messages.end()) return;
  const std::vector<std::string>& data = command.getData();
  if (data.empty()) VQ_THROW(VQAPIException::withStatus(0x8000, known->second));
  if (format == "seshsort") {
    // std::stoll throws if the column is not a number, and at() throws if an item is missing;
    // neither is caught here, so both reach the caller.
    settingsSortColumn_i = std::stoll(data.at(0));
    settingsSortDirection_i = data.at(1);
    sortSettings();
    markChanged();
  } else if (format == "seshrowsel") {
    selectSetting(data.at(0));
  } else if (format == "seshcomment") {
    // The command splits its data at commas: the comment is all after the id.
    std::string text = data.at(1);
    // The commas lost in the split are put back: the items "x", "a", "b" give the comment "a,b"
    // for row "x".
    for (std::size_t i = 2; i < data.size(); ++i) text += "," + data[i];
    setSettingProperty(data.at(0), "comment", text);
  } else if (format == "seshfavorite") {
    setSettingProperty(data.at(0), "favorite", data.at(1));
  } else if (format == "devicerowsel") {
    selectDevice(data.at(0));
  } else if (format == "devicesort") {
    deviceSortColumn_i = std::stoll(data.at(0));
    deviceSortDirection_i = data.at(1);
    sortDevices();
    markChanged();
  } else if (format == "deviceconnect") {
    // Only the exact text "true" connects; any other value disconnects.
    connectDeviceRow(data.at(0), data.at(1) == "true");
  }
}

}  // namespace detail
}  // namespace norvex
