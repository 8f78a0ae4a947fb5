#pragma once
// The "Device and Settings" dialog: lists the data server's devices, connects
// and disconnects them, lists the settings files of the user folder (sorted,
// marked, commented, following the folder through a watcher), keeps title,
// message and help link in step. Its device-list clock also turns the
// session's check of its device.

#include "DialogRows.hpp"
#include "HTMLObjectBase.hpp"
#include "ServerSilence.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class DirWatcher;
class VQException;

namespace detail {

struct PageMessage;

class HTMLSessionDialog : public HTMLObjectBase {
public:
  HTMLSessionDialog(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                    SessionContext* context);
  ~HTMLSessionDialog() override;

  void init() override;
  void onChildrenConstructed() override;
  void onPathChanged(const std::string&) override {}
  void write(ResponseChunk& chunk, ResponseBuilder& response) override;
  void action(const CmdParser& command) override;

  void onOpenDialog(const std::string& path);
  void onDeviceListRefreshTimer(const std::string& path);
  void onChangeAutoStart(const std::string& path);
  void onChangePrevSeshMsg(const std::string& path);
  void onSettingsFileUpdate(const std::string& path);

  void refreshDeviceList();
  void reloadSettingsList();

  const std::string& serverKind() const { return serverKind_i; }
  const std::vector<DeviceRow>& devices() const { return devices_i; }
  const std::vector<SettingsRow>& settings() const { return settings_i; }
  const std::string& helpLink() const { return helpLink_i; }
  // The folder the settings list follows: the server's settings folder.
  std::string settingsFolder() const;

private:
  void detectServerKind();
  void mergeDevices(std::vector<DeviceRow> fresh);
  void selectDevice(const std::string& rowId);
  void connectDeviceRow(const std::string& rowId, bool connect);
  void sortDevices();
  void updateTitleAndMessage();
  void updateStartButtons();
  bool anyDeviceSelectable() const;
  std::string nextDeviceRowId();
  void selectSetting(const std::string& rowId);
  void setSettingProperty(const std::string& rowId, const std::string& key, const std::string& value);
  void sortSettings();
  std::string nextSettingsRowId();
  std::int64_t show() const;
  // A data server that does not answer is logged once, and once more when
  // it answers again; these reads are repeated several times a second.
  bool serverUnreachable(const norvex::VQException& e);
  void serverAnswered();
  // Why the last refresh of the device list failed, shown in the dialog as a
  // sentence with the client core's code as its detail; empty once it works.
  void showRefreshProblem(const PageMessage& problem);

  std::string serverKind_i;
  ServerSilence silence_i;
  // The last refreshes failed by a time-out, and since then only by the
  // connection it left broken.
  bool refreshTimedOut_i = false;
  // Why the data server's kind is not known yet (it did not answer the
  // first listing): told in the dialog's alert, as a failed refresh is.
  std::string detectFailure_i;
  std::string detectFailureDetail_i;
  bool fwUpgradeNeeded_i = false;
  std::string helpLink_i = "help?section=deviceAndSettingsDialog";
  std::uint64_t deviceRowCounter_i = 0;
  std::vector<DeviceRow> devices_i;
  std::vector<DeviceRow> changedDeviceRows_i;
  std::int64_t deviceSortColumn_i = 3;
  std::string deviceSortDirection_i = "descending";
  bool devicesHeaderChanged_i = false;
  bool devicesBodyChanged_i = false;
  bool helpLinkChanged_i = false;

  std::vector<SettingsRow> settings_i;
  std::vector<SettingsRow> changedSettingsRows_i;
  std::uint32_t settingsRowCounter_i = 0;
  std::int64_t settingsSortColumn_i = 2;
  std::string settingsSortDirection_i = "ascending";
  bool settingsHeaderChanged_i = false;
  bool settingsBodyChanged_i = false;

  std::shared_ptr<LocalParameterInt> show_i;
  std::shared_ptr<LocalParameterString> selectedDevice_i;
  std::shared_ptr<LocalParameterString> selectedInterface_i;
  std::shared_ptr<LocalParameterString> selectedSetting_i;
  std::shared_ptr<LocalParameterBool> refresh_i;
  std::shared_ptr<LocalParameterBool> autoStart_i;
  std::shared_ptr<LocalParameterBool> startDevNUiRo_i;
  std::shared_ptr<LocalParameterBool> startUiRo_i;
  std::shared_ptr<LocalParameterBool> startDefaultRo_i;
  std::shared_ptr<LocalParameterString> message_i;
  std::shared_ptr<LocalParameterString> problem_i;
  std::shared_ptr<LocalParameterString> problemDetail_i;
  std::shared_ptr<LocalParameterString> previousMessage_i;
  // Why the last start or connection failed (the page root writes it into
  // the message as it returns the dialog to 1, or to 1000 for a refused data
  // server), shown until the dialog closes or a data server is reached; and
  // the text the dialog itself wrote last.
  std::string startFailure_i;
  std::string written_i;
  // The dialog's state at its last change.
  std::int64_t shownBefore_i = 0;
  std::shared_ptr<LocalParameterString> title_i;
  std::shared_ptr<LocalParameterBool> discovering_i;
  std::shared_ptr<LocalParameterThreadSync> settingsUpdate_i;
  std::shared_ptr<LocalParameterThreadSync> settingsUpdateHandler_i;
  std::shared_ptr<LocalParameterInt> theme_i;
  std::shared_ptr<LocalParameterString> version_i;
  std::unique_ptr<DirWatcher> settingsWatcher_i;
  bool watcherStarted_i = false;
};

}  // namespace detail
}  // namespace norvex
