#pragma once
// The top page object of one browser session: it owns the session-wide
// user-interface state as local parameters under /local, runs every command
// the browser sends, builds the initial page, connects the session to its
// data server and keeps the session's command and performance logs.

#include "DataServerLink.hpp"
#include "HTMLObjectBase.hpp"
#include "InitialPage.hpp"
#include "MessageArea.hpp"
#include "SessionLogs.hpp"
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

// Who sent a command: the web server's own set-up commands may set what a
// browser must not (the session number); a viewer is a page or a request
// with view-only access, whose command changes nothing.
enum class CommandSource { browser, viewer, server };

// The "uiSettings" element of a settings element, made when missing.
boost::property_tree::ptree& uiSettingsTree(boost::property_tree::ptree& settings);
// "light" for 0, "dark" otherwise.
std::string themeName(std::int64_t theme);
// Why a user's save may not take `name` although it is a good file name: the
// server's own files in the setting folder; empty for any other name.
std::string reservedSettingsNameReason(const std::string& name);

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
  // After the fields' values: the fields whose set has its answer now, so
  // that the page compares with what was typed only the value its own set
  // left on the device, never a change made elsewhere.
  void writeAnswers(ResponseBuilder& builder);
  void action(const CmdParser& command) override;

  // ---- Commands
  // The commands of one poll (";"-separated URIs); an empty list runs one
  // delayed command instead. Browser (or viewer) commands only.
  void processCommands(const std::string& commands, CommandSource source = CommandSource::browser);
  // One command URI ("/?action=set&path=..."). An item that is not exactly
  // one command is refused (VQAPIException), as is a viewer's command that
  // would change something.
  void link(const std::string& command, CommandSource source = CommandSource::browser);
  // The session was opened with view-only access: it records, writes,
  // deletes and prunes no file and sets no device node.
  void setViewOnly();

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

  // ---- For the session thread and the poll reply
  bool streaming() const;
  // "/local/streamingnodes" split at commas.
  const std::vector<std::string>& streamingNodes() const { return paths_i; }
  void updateSaveStatus(const std::string& directory, std::uint64_t bytes);
  // A recording the save engine could not write: the message dialog says
  // why, and the recording is switched off.
  void showSaveError(const std::string& text);
  // Why the recording's data wait for the disk, or were given up, beside
  // Record; the recording goes on. An empty text takes away the one shown
  // while writes failed.
  void showSaveTrouble(const std::string& text, bool failing);
  void logPerformance(std::int32_t phase, std::int32_t size, float cpuLoad, float memoryLoad);
  // Written without the session's access token.
  void logCommand(const std::string& command);
  // A command the page sent that failed: the message area says what
  // (`action`, a sentence's start) and why; the session goes on.
  void showCommandError(const std::string& action, const std::string& text);
  // The message area's message: an error or a notice of something done,
  // with a detail the user may skip.
  void showMessage(bool error, const std::string& text, const std::string& detail = std::string());
  // Runs one command of the page: a failure other than a session's (device
  // lost, memory, unload) is shown (unless `shown` is false: the caller
  // tells it elsewhere) and returned, and goes no further.
  std::string runGuarded(const std::function<void()>& command,
                         const std::string& action = "The page's command could not be carried out", bool shown = true);

  // ---- Change handlers
  void onChangeTheme(const std::string& path);
  // A message set from elsewhere (a refused upload, a view's refusal) is an
  // error without detail.
  void onChangeMsgDialogText(const std::string& path);
  void onChangePrintTheme(const std::string& path);
  void onChangeGridType(const std::string& path);
  void onChangeShowSVGShortucts(const std::string& path);
  void onChangeDelimiterSel(const std::string& path);
  void onChangeCsvDelimiter(const std::string& path);
  void onChangeStreamingEnabled(const std::string& path);
  void onChangeStreamingFileFormat(const std::string& path);
  void onChangeStreamingNodes(const std::string& path);
  void onChangeLogFormat(const std::string& path);
  void onChangeGlockinMode(const std::string& path);
  void onChangeAutoStart(const std::string& path);
  void onChangeDynamicLiLayout(const std::string& path);
  void onChangeMsgDialogConfirm(const std::string& path);
  void onChangeIncludeDeviceUI(const std::string& path);
  void onChangeSettingsSaveNotify(const std::string& path);
  void onChangeSessionId(const std::string& path);
  void onChangeServerDisconnect(const std::string& path);
  void onChangeServerConnect(const std::string& path);
  void onChangeRequestBufferSize(const std::string& path);
  void onChangeLogEntryTransfer(const std::string& path);
  // Starts a device session as the start code asks (dialog choice, or the
  // preferences' auto-start entry).
  void onChangeSessionDialogStart(const std::string& path);

  // ---- Session start
  // Connects the device on the data server and builds its page: a new
  // device record, its device handler, the footer, the side bar and the
  // device's configuration entries. False, with the reason logged, when the
  // device could not be connected.
  bool connectDeviceAndBuildPage(const std::string& device, const std::string& deviceInterface);
  // The interface by which the data server has `serial` connected; a
  // VQException saying why a viewer may not start on it otherwise.
  std::string viewedDeviceInterface(const std::string& serial);
  const std::shared_ptr<HTMLObjectBase>& mainObject() const { return mainObject_i; }
  const std::shared_ptr<HTMLObjectBase>& footer() const { return footer_i; }
  bool sessionStartLoad() const { return settings_i.sessionStartLoad_i; }

  // ---- Helpers of the handlers
  void updateDynamicLayout();
  void loadPreferencesFile();
  void loadPreferences(const boost::property_tree::ptree& preferences);
  void startSettingsLoad(const std::string& fileName, bool device, bool ui, bool preferences);
  void setSettingsReadOnly(bool readOnly);
  std::string settingsFilePath(const std::string& name) const;
  void saveSettingsFile(const boost::property_tree::ptree& tree, const std::string& name);
  std::string logDirectory() const;
  // The settings name the page chose, when it is one file name inside the
  // setting folder; otherwise empty, with the refusal logged and shown.
  std::string checkedSettingsName(const std::string& name);
  // Why a settings name is refused, as the page is told; empty when it is not.
  std::string settingsNameRefusal(const std::string& name) const;
  // As checkedSettingsName, for a save the user asked for: the names of the
  // server's own files in the setting folder are refused too.
  std::string checkedSaveName(const std::string& name);
  // `name`, or empty with `refusal` logged and shown when there is one.
  std::string nameUnlessRefused(const std::string& name, const std::string& refusal);

  // ---- Settings files: the user-interface part, preferences, last session
  // The root's keys, the preferences and the page columns into "uiSettings".
  void saveSettings(boost::property_tree::ptree& uiSettings) override;
  // Restores the keys and the columns (their tabs follow one per poll) and
  // the streamed nodes the data server still lists; `format` is the file's.
  void loadSettings(const boost::property_tree::ptree& uiSettings, int format) override;
  // The "preferences" element below `parent`; the root of "preferences.xml".
  void savePreferences(boost::property_tree::ptree& parent);
  void savePreferencesFile();
  // The last-session file of the loaded settings name; nothing without one.
  void autoSaveSettings();
  // Reads a settings file within the client core's limits and applies the
  // parts asked for; true once it had user-interface settings.
  // Says on the page how a load the user asked for went: the file is
  // missing, its user interface part (`ui` asked) unreadable, or it is
  // loaded.
  void reportSettingsLoad(const std::string& name, bool ui);
  bool loadUiSettingsFile(const std::string& file, bool ui, bool preferences);
  // Removes a "last_session_" file once its user interface is applied.
  void deleteLastSessionFile(const std::string& name);
  void onChangePreferences(const std::string& path);
  // Replays the operator's command batch; refused unless one is configured.
  void onChangeBatch(const std::string& path);
  void onChangeSettingsLoadNotify(const std::string& path);
  void onSaveLoadDeviceSettingsDone(const std::string& path);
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
  void finishSettingsSave(const std::string& command);
  // The "deviceSettings" element from the module's read of the device.
  void writeDevicePart(boost::property_tree::ptree& settings);
  void finishSettingsLoad();
  // A settings name the page sets (the chosen setting, the loaded name, the
  // module's file name): true, logged and shown, unless it is empty or one
  // name inside the setting folder.
  bool settingsNameRefused(const std::string& path, const std::string& value, CommandSource source);
  // "/local/csvdelimiter" from "/local/csvdelimitersel", when it differs.
  void applyDelimiterSelection();
  // The browser window's size; nothing when it is the current one.
  void resizeTo(std::int64_t width, std::int64_t height);
  void run(const CmdParser& command, const std::string& text, CommandSource source);
  void runSet(const CmdParser& command, CommandSource source);
  // True, logged, for a session opened with view-only access.
  bool filesRefused(const char* what) const;
  // A device node's set; a value that is no number, or that the data server
  // refuses, is refused for the page's field `field`.
  void setDevicePath(const std::string& path, const std::string& format, const std::string& value,
                     const std::string& field);
  // The page's field `field` (an element id; none when empty) is told why
  // its entry was refused with the next reply.
  void refuseEntry(const std::string& field, const std::string& why);
  bool refusedFromBrowser(const std::string& path, CommandSource source) const;
  void markPreferences();
  std::string moduleParameterPath(const std::string& name) const;

  detail::SessionLogs logs_i;
  detail::SettingsControls settings_i;
  detail::DataServerLink server_i;
  std::shared_ptr<detail::HTMLSideBar> sideBar_i;
  std::shared_ptr<HTMLObjectBase> mainObject_i;
  std::shared_ptr<HTMLObjectBase> footer_i;

  std::shared_ptr<LocalParameterInt> sessionDialogStart_i;
  std::shared_ptr<LocalParameterString> seshSelectedDevice_i;
  std::shared_ptr<LocalParameterString> seshSelectedInterface_i;
  std::shared_ptr<LocalParameterString> seshSelectedSetting_i;
  std::shared_ptr<LocalParameterInt> seshShow_i;
  std::shared_ptr<LocalParameterString> seshMessage_i;
  std::shared_ptr<LocalParameterInt> tcbw_i;
  std::vector<std::shared_ptr<LocalParameterInt>> outAmpSel_i;
  std::shared_ptr<LocalParameterString> sessionId_i;
  std::shared_ptr<LocalParameterString> sessionList_i;
  std::shared_ptr<LocalParameterString> dataServerIp_i;
  std::shared_ptr<LocalParameterInt> dataServerPort_i;
  std::shared_ptr<LocalParameterBool> dataServerDisconnect_i;
  std::shared_ptr<LocalParameterBool> dataServerConnect_i;
  std::shared_ptr<LocalParameterString> webServerIp_i;
  std::shared_ptr<LocalParameterInt> webServerPort_i;
  std::shared_ptr<LocalParameterInt> webServerRevision_i;
  std::shared_ptr<LocalParameterString> footerMessage_i;
  std::shared_ptr<LocalParameterInt> logFormat_i;
  detail::MessageArea messages_i;
  detail::TabColumns columns_i;
  std::shared_ptr<LocalParameterDouble> targetFrameRate_i;
  std::shared_ptr<LocalParameterDouble> minFrameRate_i;
  std::shared_ptr<LocalParameterDouble> avgFrameRate_i;
  std::shared_ptr<LocalParameterBool> dynamicLiLayout_i;
  std::shared_ptr<LocalParameterInt> glockinMode_i;
  std::shared_ptr<LocalParameterInt> theme_i;
  std::shared_ptr<LocalParameterInt> printTheme_i;
  std::shared_ptr<LocalParameterInt> gridType_i;
  std::shared_ptr<LocalParameterBool> showPlotShortcuts_i;
  std::shared_ptr<LocalParameterInt> csvDelimiterSel_i;
  std::shared_ptr<LocalParameterString> csvDelimiter_i;
  detail::StreamingControls recording_i;
  std::shared_ptr<LocalParameterInt> batch_i;
  std::shared_ptr<LocalParameterInt> logPerformance_i;
  std::shared_ptr<LocalParameterString> logEntryTransfer_i;
  std::shared_ptr<LocalParameterBool> preferences_i;
  std::shared_ptr<LocalParameterBool> autoStart_i;

  // Makes the objects of "index.html" for the session's device and keeps the page.
  void walkInitialPage();
  detail::InitialPage page_i;
  std::string autoStartDevice_i;
  std::string autoStartInterface_i;
  std::string sessionNumber_i;
  // The fields whose entries were refused since the last reply, and why.
  std::vector<std::pair<std::string, std::string>> entryRefusals_i;
  // The fields whose device set waits for its answer: the tag of the get
  // sent after the set, and when it went.
  struct AwaitedAnswer {
    std::uint32_t tag = 0;
    std::chrono::steady_clock::time_point sent;
  };
  std::map<std::string, AwaitedAnswer> awaitedAnswers_i;
  // The fields that set a session path with the poll being answered: a
  // change handler's refusal is told beside the field.
  std::map<std::string, std::string> fieldsOfSets_i;
};

// The URI with the value of every "vqSessionId" query key and every
// occurrence of `token` replaced by "<redacted>".
std::string withoutToken(std::string uri, const std::string& token);

}  // namespace norvex
