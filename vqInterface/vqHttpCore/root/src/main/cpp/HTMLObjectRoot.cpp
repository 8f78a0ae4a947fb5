#include "HTMLObjectRoot.hpp"

#include "CmdParser.hpp"
#include "DAQConnection.hpp"
#include "Device.hpp"
#include "HTMLProperty.hpp"
#include "HTMLSideBar.hpp"
#include "HTMLTag.hpp"
#include "ModuleAccessor.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "Subscriber.hpp"
#include "WebServerProperties.hpp"

#include <algorithm>

namespace norvex {

namespace {

// Pixels the root keeps from its width when it sizes its children.
constexpr std::int64_t kRootWidthReserve = 54;

template <typename Parameter, typename Value>
std::shared_ptr<Parameter> make(SessionContext& context, const Value& value) {
  return std::make_shared<Parameter>(&context, value);
}

}  // namespace

HTMLObjectRoot::HTMLObjectRoot(const std::string& id, const std::string& valueFormat, SessionContext& context)
    : HTMLObjectBase(id, valueFormat, "", &context),
      settings_i(context),
      server_i(context, [this](bool error, const std::string& text,
                               const std::string& detail) { showMessage(error, text, detail); }),
      sideBar_i(std::make_shared<detail::HTMLSideBar>("sidebar", "sidebar", &context)),
      sessionDialogStart_i(make<LocalParameterInt>(context, std::int64_t(-1))),
      seshSelectedDevice_i(make<LocalParameterString>(context, std::string())),
      seshSelectedInterface_i(make<LocalParameterString>(context, std::string())),
      seshSelectedSetting_i(make<LocalParameterString>(context, std::string())),
      seshShow_i(make<LocalParameterInt>(context, std::int64_t(0))),
      seshMessage_i(make<LocalParameterString>(context, std::string())),
      tcbw_i(make<LocalParameterInt>(context, std::int64_t(0))),
      sessionId_i(make<LocalParameterString>(context, std::string())),
      sessionList_i(make<LocalParameterString>(context, std::string())),
      dataServerIp_i(make<LocalParameterString>(context, context.connection_i.host())),
      dataServerPort_i(make<LocalParameterInt>(context, std::int64_t(context.connection_i.port()))),
      dataServerDisconnect_i(make<LocalParameterBool>(context, false)),
      dataServerConnect_i(make<LocalParameterBool>(context, false)),
      webServerIp_i(make<LocalParameterString>(context, std::string())),
      webServerPort_i(make<LocalParameterInt>(context, std::int64_t(0))),
      webServerRevision_i(make<LocalParameterInt>(context, std::int64_t(28929))),
      footerMessage_i(make<LocalParameterString>(context, std::string())),
      logFormat_i(make<LocalParameterInt>(context, std::int64_t(1))),
      messages_i(context),
      columns_i(context),
      targetFrameRate_i(make<LocalParameterDouble>(context, 10.0)),
      minFrameRate_i(make<LocalParameterDouble>(context, 0.0)),
      avgFrameRate_i(make<LocalParameterDouble>(context, 0.0)),
      dynamicLiLayout_i(make<LocalParameterBool>(context, true)),
      glockinMode_i(make<LocalParameterInt>(context, std::int64_t(0))),
      theme_i(make<LocalParameterInt>(context, std::int64_t(0))),
      printTheme_i(make<LocalParameterInt>(context, std::int64_t(0))),
      gridType_i(make<LocalParameterInt>(context, std::int64_t(0))),
      showPlotShortcuts_i(make<LocalParameterBool>(context, false)),
      csvDelimiterSel_i(make<LocalParameterInt>(context, std::int64_t(1))),
      csvDelimiter_i(make<LocalParameterString>(context, std::string())),
      recording_i(context),
      batch_i(make<LocalParameterInt>(context, std::int64_t(0))),
      logPerformance_i(make<LocalParameterInt>(context, std::int64_t(0))),
      logEntryTransfer_i(make<LocalParameterString>(context, std::string())),
      preferences_i(make<LocalParameterBool>(context, false)),
      autoStart_i(make<LocalParameterBool>(context, false)) {}

HTMLObjectRoot::~HTMLObjectRoot() { context_i->paths_i.setFailureReporter(nullptr); }

void HTMLObjectRoot::init() {
  // A page object whose change handler fails says so in the message dialog;
  // the session goes on.
  context_i->paths_i.setFailureReporter([this](const std::string& path, const std::string& text) {
    const auto field = fieldsOfSets_i.find(path);
    if (field != fieldsOfSets_i.end()) {
      refuseEntry(field->second, text);
      return;
    }
    showCommandError("The change of " + path + " could not be applied", text);
  });
  bindParameters();
  loadPreferencesFile();
  // An update reports the delimiter's path before its selection's: set now,
  // the delimiter would otherwise reach the page once more after its start.
  applyDelimiterSelection();
}

void HTMLObjectRoot::bindParameters() {
  using R = HTMLObjectRoot;
  HTMLPathSubscription& registry = context_i->paths_i;
  const LocalCallback none;

  subscribe(sessionDialogStart_i, "/local/sessiondialog/start", &R::onChangeSessionDialogStart);
  subscribe(seshSelectedDevice_i, "/local/seshdialog/selecteddevice", none);
  subscribe(seshSelectedInterface_i, "/local/seshdialog/selectedinterface", none);
  subscribe(seshSelectedSetting_i, "/local/seshdialog/selectedsetting", none);
  subscribe(seshShow_i, "/local/seshdialog/show", none);
  subscribe(seshMessage_i, "/local/seshdialog/message", none);

  subscribe(targetFrameRate_i, "/local/targetframerate", none);
  subscribe(minFrameRate_i, "/local/minframerate", none);
  subscribe(avgFrameRate_i, "/local/avgframerate", none);

  subscribe(sessionId_i, "/local/sessionid", &R::onChangeSessionId);
  subscribe(sessionList_i, "/local/sessionlist", none);
  subscribe(dataServerIp_i, "/local/dataserver/ipaddress", none);
  subscribe(dataServerPort_i, "/local/dataserver/port", none);
  subscribe(dataServerDisconnect_i, "/local/dataserver/disconnect", &R::onChangeServerDisconnect);
  subscribe(dataServerConnect_i, "/local/dataserver/connect", &R::onChangeServerConnect);
  subscribe(webServerIp_i, "/local/webserver/ipaddress", none);
  subscribe(webServerPort_i, "/local/webserver/port", none);
  subscribe(webServerRevision_i, "/local/webserver/revision", none);
  subscribe(footerMessage_i, "/local/footermessage", none);

  subscribe(settings_i.settingsFile_i, "/local/settingsfile", none);
  subscribe(settings_i.settingsDevice_i, "/local/settingsdevice", &R::onChangeIncludeDeviceUI);
  subscribe(settings_i.settingsUi_i, "/local/settingsui", &R::onChangeIncludeDeviceUI);
  subscribe(settings_i.settingsPreferences_i, "/local/settingspreferences", &R::onChangeIncludeDeviceUI);
  subscribe(autoStart_i, "/local/autostart", &R::onChangeAutoStart);
  subscribe(logFormat_i, "/local/logformat", &R::onChangeLogFormat);
  subscribe(settings_i.settingsSave_i, "/local/settingssave", &R::onChangeSettingsSaveNotify);
  subscribe(settings_i.settingsSaveText_i, "/local/settingssavetext", none);
  subscribe(settings_i.settingsLoad_i, "/local/settingsload", &R::onChangeSettingsLoadNotify);
  subscribe(settings_i.settingsLoadText_i, "/local/settingsloadtext", none);
  subscribe(settings_i.loadedSettingsFname_i, "/local/loadedsettingsfname", none);
  subscribe(messages_i.confirm_i, "/local/msgdialog/confirm", &R::onChangeMsgDialogConfirm);
  registry.setAutoReset("/local/msgdialog/confirm");
  subscribe(messages_i.text_i, "/local/msgdialog/text", &R::onChangeMsgDialogText);
  subscribe(messages_i.title_i, "/local/msgdialog/title", none);
  subscribe(messages_i.kind_i, "/local/msgdialog/kind", none);
  subscribe(messages_i.detail_i, "/local/msgdialog/detail", none);

  subscribe(columns_i.sigInCol_i, "/local/sigincol", none);
  subscribe(columns_i.outAmpCol_i, "/local/outampcol", none);
  subscribe(columns_i.sigOutCol_i, "/local/sigoutcol", none);
  subscribe(columns_i.trigCol_i, "/local/trigcol", none);
  subscribe(columns_i.phaseCol_i, "/local/phasecol", none);
  subscribe(columns_i.devMonCol_i, "/local/devmoncol", none);
  subscribe(columns_i.devStatCol_i, "/local/devstatcol", none);
  subscribe(columns_i.auxOutProgCol_i, "/local/auxoutprogcol", none);
  subscribe(columns_i.auxOutLimitsCol_i, "/local/auxoutlimitscol", none);
  subscribe(columns_i.auxFeedbacks_i, "/local/auxfeedbacks", none);
  subscribe(columns_i.cfgSessionCol_i, "/local/cfgsessioncol", none);
  subscribe(columns_i.modGenCol_i, "/local/modgencol", none);
  subscribe(columns_i.modPhaseCol_i, "/local/modphasecol", none);
  subscribe(tcbw_i, "/local/tcbw", none);

  const std::size_t outputs = context_i->device_i.featureCount(FEATURE_SIGOUTS);
  for (std::size_t index = 0; index < outputs; ++index) {
    Pather pather("sigoutindex", std::to_string(index));
    outAmpSel_i.push_back(make<LocalParameterInt>(*context_i, std::int64_t(0)));
    subscribe(outAmpSel_i.back(), pather.str("/local/outampsel/$sigoutindex$"), none);
  }

  subscribe(csvDelimiterSel_i, "/local/csvdelimitersel", &R::onChangeDelimiterSel);
  subscribe(csvDelimiter_i, "/local/csvdelimiter", &R::onChangeCsvDelimiter);
  subscribe(dynamicLiLayout_i, "/local/dynamiclilayout", &R::onChangeDynamicLiLayout);
  subscribe(glockinMode_i, "/local/glockin/mode", &R::onChangeGlockinMode);
  subscribe(theme_i, "/local/theme", &R::onChangeTheme);
  subscribe(printTheme_i, "/local/printtheme", &R::onChangePrintTheme);
  subscribe(gridType_i, "/local/gridtype", &R::onChangeGridType);
  subscribe(showPlotShortcuts_i, "/local/showplotshortcuts", &R::onChangeShowSVGShortucts);
  subscribe(recording_i.bufferSize_i, "/local/buffersize", &R::onChangeRequestBufferSize);
  subscribe(recording_i.fileFormat_i, "/local/fileformat", &R::onChangeStreamingFileFormat);
  subscribe(recording_i.streaming_i, "/local/streaming", &R::onChangeStreamingEnabled);
  subscribe(recording_i.streamingNodes_i, "/local/streamingnodes", &R::onChangeStreamingNodes);
  subscribe(recording_i.streamingFolder_i, "/local/streamingfolder", none);
  subscribe(recording_i.streamingBytes_i, "/local/streamingbytes", none);
  subscribe(recording_i.streamingProblem_i, "/local/streamingproblem", none);
  subscribe(batch_i, "/local/batch", &R::onChangeBatch);
  subscribe(logPerformance_i, "/local/logperformance", none);
  subscribe(logEntryTransfer_i, "/local/logentrytransfer", &R::onChangeLogEntryTransfer);
  subscribe(preferences_i, "/local/preferences", &R::onChangePreferences);
  registry.setAutoReset("/local/preferences");
}

void HTMLObjectRoot::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  HTMLData data(chunk, id_i, "replace", true);
  {
    HTMLDiv div(chunk, id_i);
    div.addClass("mainframe");
    div.write();
    writeChildren(chunk, builder);
    chunk << sideBar_i->content();
    // Its fields after its markup, all of their values: the browser has
    // the markup only.
    sideBar_i->invalidate();
    sideBar_i->writeChildren(chunk, builder);
  }
}

void HTMLObjectRoot::action(const CmdParser& command) {
  if (command.getFormat() == "rerender") invalidate();
}

void HTMLObjectRoot::onResize(std::int64_t, std::int64_t) {
  fitChildren(width_i - kRootWidthReserve, height_i);
  updateDynamicLayout();
}

void HTMLObjectRoot::resizeTo(std::int64_t width, std::int64_t height) {
  if (width == width_i && height == height_i) return;
  const std::int64_t previousWidth = width_i;
  const std::int64_t previousHeight = height_i;
  setSize(std::max(minWidth(), width), std::max(minHeight(), height));
  onResize(previousWidth, previousHeight);
}

// A view-only session records nothing, whatever its recording switch says.
bool HTMLObjectRoot::streaming() const { return recording_i.recording() && !context_i->viewOnly_i; }

void HTMLObjectRoot::setViewOnly() {
  context_i->viewOnly_i = true;
  context_i->connection_i.refuseSets(true);
}

bool HTMLObjectRoot::filesRefused(const char* what) const {
  if (!context_i->viewOnly_i) return false;
  VQLOG(warning) << "A view-only session writes no file: " << what << " was left as it is.";
  return true;
}

}  // namespace norvex
