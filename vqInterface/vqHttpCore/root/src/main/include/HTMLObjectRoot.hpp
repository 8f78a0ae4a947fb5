#pragma once
// The top page object of one browser session: it owns the session-wide
// user-interface state as local parameters under /local, runs every command
// the browser sends, builds the initial page, connects the session to its
// data server and keeps the session's command and performance logs; each
// concern is a part of its own, a member of the root, which binds its
// parameters with callbacks the root owns.

#include "DataServerLink.hpp"
#include "HTMLObjectBase.hpp"
#include "InitialPage.hpp"
#include "MessageArea.hpp"
#include "RootCommands.hpp"
#include "RootPreferences.hpp"
#include "SessionLogControls.hpp"
#include "SessionStartDialog.hpp"
#include "SettingsControls.hpp"
#include "StreamingControls.hpp"
#include "TabColumns.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class LocalParameterBool;
class LocalParameterDouble;
class LocalParameterInt;
class LocalParameterString;
class ModuleAccessorBase;
namespace detail {
class HTMLSideBar;
}

// The page footer is a control, a layer above the root: the session installs
// how one is made for the root `parentId` (constructed and its page
// description loaded). Without a maker a session start installs no footer.
using FooterMaker = std::shared_ptr<HTMLObjectBase> (*)(const std::string& parentId, SessionContext* context);
void installFooterMaker(FooterMaker maker);

class HTMLObjectRoot : public HTMLObjectBase {
public:
  HTMLObjectRoot(const std::string& id, const std::string& valueFormat, SessionContext& context);
  ~HTMLObjectRoot() override;

  // ---- Page object
  void onPathChanged(const std::string&) override {}
  // Binds every parameter to its path, then applies the preferences file.
  void init() override;
  std::int64_t minWidth() const override { return 0; }
  std::int64_t minHeight() const override { return 0; }
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  // The fields' new bindings after a device start, before anything else;
  // the side bar's field changes when the root is not written in full.
  void writeBegin(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // After the fields' values: the fields whose set has its answer now.
  void writeAnswers(ResponseBuilder& builder) { commands_i.writeAnswers(builder); }
  void action(const CmdParser& command) override;

  // ---- Commands (RootCommands)
  void processCommands(const std::string& commands, CommandSource source = CommandSource::page(Role::full)) {
    commands_i.processCommands(commands, source);
  }
  void link(const std::string& command, CommandSource source = CommandSource::page(Role::full)) {
    commands_i.link(command, source);
  }
  // The role of the login that opened the session; a read-only one records,
  // writes, deletes and prunes no file and sets no device node.
  void setRole(Role role);

  // ---- Session set-up
  // The session number, which "/local/sessionid" holds (folder and log
  // names). The server's set-up command for that path carries the access
  // token, which the root keeps for the page's transport instead.
  void setSessionNumber(const std::string& number) { sessionNumber_i = number; }
  const std::string& accessToken() const;
  // The initial page from "index.html" of the resource folder.
  void buildInitialPage();
  const std::string& initialPage() const { return page_i.text(); }
  // After a device start: the initial page's objects are made again for the
  // chosen device, and the browser learns the new paths of the fields whose
  // binding changed (the page it has keeps everything else, typed text too).
  // Nothing before the initial page was built.
  void rebindInitialPage();
  // (Re)connects the session's connection to the data server the page names.
  void connectServer();
  // Whether it answers, and the page's messages of its and its device's
  // going and coming back.
  detail::DataServerLink& dataServer() { return server_i; }
  // The dialog's start, which may wait for a data server that does not
  // answer.
  detail::SessionStartDialog& startDialog() { return startDialog_i; }

  // ---- For the session thread and the poll reply
  bool streaming() const { return recording_i.recording(); }
  // "/local/streamingnodes" split at commas.
  const std::vector<std::string>& streamingNodes() const { return paths_i; }
  void updateSaveStatus(const std::string& directory, std::uint64_t bytes) {
    recording_i.showSaveStatus(directory, bytes);
  }
  // A recording the save engine could not write: the message dialog says
  // why, and the recording is switched off.
  void showSaveError(const std::string& text) { recording_i.showSaveError(text); }
  // Why the recording's data wait for the disk, or were given up, beside
  // Record; the recording goes on. An empty text takes away the one shown
  // while writes failed.
  void showSaveTrouble(const std::string& text, bool failing) { recording_i.showTrouble(text, failing); }
  void logPerformance(std::int32_t phase, std::int32_t size, float cpuLoad, float memoryLoad) {
    logs_i.logPerformance(phase, size, cpuLoad, memoryLoad);
  }
  // Written without the session's access token.
  void logCommand(const std::string& command) { logs_i.logCommand(command); }
  // A command the page sent that failed: the message area says what
  // (`action`, a sentence's start) and why; the session goes on.
  void showCommandError(const std::string& action, const std::string& text) {
    messages_i.showCommandError(action, text);
  }
  // The message area's message: an error or a notice of something done,
  // with a detail the user may skip.
  void showMessage(bool error, const std::string& text, const std::string& detail = std::string()) {
    messages_i.show(error, text, detail);
  }
  // See RootCommands::runGuarded.
  std::string runGuarded(const std::function<void()>& command,
                         const std::string& action = "The page's command could not be carried out", bool shown = true) {
    return commands_i.runGuarded(command, action, shown);
  }

  // ---- For the commands
  // The browser window's size; nothing when it is the current one.
  void resizeTo(std::int64_t width, std::int64_t height);
  // "/local/sessionid": the session number, or the token before it is known.
  const std::string& sessionId() const { return logs_i.sessionId(); }
  // The API command log the session's connection writes; empty before the
  // session id is known.
  const std::string& apiLogFile() const { return logs_i.apiLogFile(); }
  // The server's set-up command for "/local/sessionid" carries the access
  // token, which the root keeps; the path holds the session number.
  void takeAccessToken(const std::string& token);
  // The last delayed command ran: the start it belonged to is over.
  void delayedCommandsDone();
  // The page's settings files and the device-settings module.
  detail::SettingsControls& settings() { return settings_i; }
  const detail::SettingsControls& settings() const { return settings_i; }

  // ---- For the settings files
  // "/local/webserver/revision", which a settings file is stamped with.
  std::int64_t webServerRevision() const;
  // A start's settings load is over: with no tab queued, so is the start.
  void startLoaded();

  // ---- Session start
  // Connects the device on the data server and builds its page: a new
  // device record, its device handler, the footer, the side bar and the
  // device's configuration entries. False when no device or interface is
  // given; why the data server did not list or connect the device (its
  // VQAPIException, also that of a data server that does not answer) is
  // thrown on, for the start to wait or to say.
  bool connectDeviceAndBuildPage(const std::string& device, const std::string& deviceInterface);
  // The interface by which the data server has `serial` connected; a
  // VQException saying why a viewer may not start on it otherwise.
  std::string viewedDeviceInterface(const std::string& serial);
  const std::shared_ptr<HTMLObjectBase>& mainObject() const { return mainObject_i; }
  const std::shared_ptr<HTMLObjectBase>& footer() const { return footer_i; }
  bool sessionStartLoad() const { return settings_i.sessionStartLoad_i || settings_i.startApplied_i; }

  // ---- Helpers of the handlers
  void updateDynamicLayout();
  void loadPreferencesFile() { preferences_i.loadPreferencesFile(); }
  void loadPreferences(const boost::property_tree::ptree& preferences) { preferences_i.loadPreferences(preferences); }

  // ---- Settings files: the user-interface part, preferences, last session
  // The root's keys, the preferences and the page columns into "uiSettings".
  void saveSettings(boost::property_tree::ptree& uiSettings) override;
  // Restores the keys and the columns (their tabs follow one per poll) and
  // the streamed nodes the data server still lists; `format` is the file's.
  void loadSettings(const boost::property_tree::ptree& uiSettings, int format) override;
  void savePreferencesFile() { preferences_i.savePreferencesFile(); }
  // The last-session file of the loaded settings name; nothing without one.
  void autoSaveSettings() { settings_i.autoSaveSettings(); }
  // A settings load the session dialog started, of `name`.
  void setSessionStartLoad(const std::string& name) {
    settings_i.sessionStartLoad_i = true;
    settings_i.pendingSettingsFile_i = name;
  }

  std::shared_ptr<ModuleAccessorBase> deviceSettingsModule() const { return settings_i.module_i; }
  const std::string& pendingSettingsFile() const { return settings_i.pendingSettingsFile_i; }
  const std::shared_ptr<detail::HTMLSideBar>& sideBar() const { return sideBar_i; }

private:
  using IntegerSetting = std::pair<const char*, LocalParameterInt*>;
  // The integer parameters of a settings file by key, in file order.
  std::vector<IntegerSetting> integerSettings() const;
  void bindParameters();

  detail::SessionLogControls logs_i;
  detail::MessageArea messages_i;
  detail::RootCommands commands_i;
  detail::SettingsControls settings_i;
  detail::RootPreferences preferences_i;
  detail::SessionStartDialog startDialog_i;
  detail::DataServerLink server_i;
  std::shared_ptr<detail::HTMLSideBar> sideBar_i;
  std::shared_ptr<HTMLObjectBase> mainObject_i;
  std::shared_ptr<HTMLObjectBase> footer_i;

  std::shared_ptr<LocalParameterInt> tcbw_i;
  std::vector<std::shared_ptr<LocalParameterInt>> outAmpSel_i;
  std::shared_ptr<LocalParameterString> sessionList_i;
  std::shared_ptr<LocalParameterString> webServerIp_i;
  std::shared_ptr<LocalParameterInt> webServerPort_i;
  std::shared_ptr<LocalParameterInt> webServerRevision_i;
  detail::TabColumns columns_i;
  std::shared_ptr<LocalParameterDouble> targetFrameRate_i;
  std::shared_ptr<LocalParameterDouble> minFrameRate_i;
  std::shared_ptr<LocalParameterDouble> avgFrameRate_i;
  detail::StreamingControls recording_i;

  // Makes the objects of "index.html" for the session's device and keeps the page.
  void walkInitialPage();
  detail::InitialPage page_i;
  std::string sessionNumber_i;
};

}  // namespace norvex
