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
      messages_i(context),
      commands_i(*this, context, messages_i),
      settings_i(context, *this, messages_i),
      preferences_i(context, *this),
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
      webServerIp_i(make<LocalParameterString>(context, std::string())),
      webServerPort_i(make<LocalParameterInt>(context, std::int64_t(0))),
      webServerRevision_i(make<LocalParameterInt>(context, std::int64_t(28929))),
      columns_i(context),
      targetFrameRate_i(make<LocalParameterDouble>(context, 10.0)),
      minFrameRate_i(make<LocalParameterDouble>(context, 0.0)),
      avgFrameRate_i(make<LocalParameterDouble>(context, 0.0)),
      recording_i(context),
      logPerformance_i(make<LocalParameterInt>(context, std::int64_t(0))),
      logEntryTransfer_i(make<LocalParameterString>(context, std::string())) {}

HTMLObjectRoot::~HTMLObjectRoot() { context_i->paths_i.setFailureReporter(nullptr); }

void HTMLObjectRoot::init() {
  commands_i.bind(*this);
  messages_i.bind(*this);
  columns_i.bind(*this);
  recording_i.bind(*this, messages_i);
  settings_i.bind();
  server_i.bind(*this, seshShow_i, seshMessage_i, [this] { connectServer(); });
  bindParameters();
  preferences_i.loadPreferencesFile();
  preferences_i.applyDelimiterSelection();
}

void HTMLObjectRoot::bindParameters() {
  using R = HTMLObjectRoot;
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
  subscribe(webServerIp_i, "/local/webserver/ipaddress", none);
  subscribe(webServerPort_i, "/local/webserver/port", none);
  subscribe(webServerRevision_i, "/local/webserver/revision", none);

  subscribe(tcbw_i, "/local/tcbw", none);

  const std::size_t outputs = context_i->device_i.featureCount(FEATURE_SIGOUTS);
  for (std::size_t index = 0; index < outputs; ++index) {
    Pather pather("sigoutindex", std::to_string(index));
    outAmpSel_i.push_back(make<LocalParameterInt>(*context_i, std::int64_t(0)));
    subscribe(outAmpSel_i.back(), pather.str("/local/outampsel/$sigoutindex$"), none);
  }

  subscribe(logPerformance_i, "/local/logperformance", none);
  subscribe(logEntryTransfer_i, "/local/logentrytransfer", &R::onChangeLogEntryTransfer);
  preferences_i.bind();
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

const std::string& HTMLObjectRoot::sessionId() const { return sessionId_i->get(); }

void HTMLObjectRoot::takeAccessToken(const std::string& token) {
  context_i->accessToken_i = token;
  sessionId_i->set(sessionNumber_i.empty() ? token : sessionNumber_i);
}

void HTMLObjectRoot::delayedCommandsDone() { seshShow_i->setIfChanged(0); }

// Kept in the session's context: the panels below the root put it in their
// links.
const std::string& HTMLObjectRoot::accessToken() const { return context_i->accessToken_i; }

void HTMLObjectRoot::setRole(Role role) {
  context_i->role_i = role;
  if (RoleRules::readOnly(role)) context_i->connection_i.refuseSets(true);
}

std::int64_t HTMLObjectRoot::webServerRevision() const { return webServerRevision_i->get(); }

void HTMLObjectRoot::startLoaded() {
  if (seshShow_i->get() == 3) seshShow_i->set(std::int64_t(0));
}

}  // namespace norvex
