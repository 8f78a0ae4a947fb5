#include "HTMLObjectRoot.hpp"

#include "AsciiCase.hpp"
#include "CmdParser.hpp"
#include "DAQConnection.hpp"
#include "Device.hpp"
#include "DeviceHandler.hpp"
#include "DialogRows.hpp"
#include "Escape.hpp"
#include "HTMLProperty.hpp"
#include "HTMLSideBar.hpp"
#include "HTMLTag.hpp"
#include "LogText.hpp"
#include "ModuleAccessor.hpp"
#include "PageBuilder.hpp"
#include "PageMessages.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "ResponseChunk.hpp"
#include "SessionContext.hpp"
#include "Subscriber.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"
#include "WebUIConfig.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <atomic>
#include <map>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

// Pixels the root keeps from its width when it sizes its children.
constexpr std::int64_t kRootWidthReserve = 54;

// Sessions install it while other sessions' threads may start pages.
std::atomic<FooterMaker>& footerMaker() {
  static std::atomic<FooterMaker> maker{nullptr};
  return maker;
}

template <typename Parameter, typename Value>
std::shared_ptr<Parameter> make(SessionContext& context, const Value& value) {
  return std::make_shared<Parameter>(&context, value);
}

}  // namespace

HTMLObjectRoot::HTMLObjectRoot(const std::string& id, const std::string& valueFormat, SessionContext& context)
    : HTMLObjectBase(id, valueFormat, "", &context),
      logs_i(context, preferences_i),
      messages_i(context),
      commands_i(*this, context, messages_i),
      settings_i(context, *this, messages_i),
      preferences_i(context, *this),
      startDialog_i(context, *this, settings_i, preferences_i),
      server_i(context, [this](bool error, const std::string& text,
                               const std::string& detail) { showMessage(error, text, detail); }),
      sideBar_i(std::make_shared<detail::HTMLSideBar>("sidebar", "sidebar", &context)),
      tcbw_i(make<LocalParameterInt>(context, std::int64_t(0))),
      sessionList_i(make<LocalParameterString>(context, std::string())),
      webServerIp_i(make<LocalParameterString>(context, std::string())),
      webServerPort_i(make<LocalParameterInt>(context, std::int64_t(0))),
      webServerRevision_i(make<LocalParameterInt>(context, std::int64_t(28929))),
      columns_i(context),
      targetFrameRate_i(make<LocalParameterDouble>(context, 10.0)),
      minFrameRate_i(make<LocalParameterDouble>(context, 0.0)),
      avgFrameRate_i(make<LocalParameterDouble>(context, 0.0)),
      recording_i(context) {}

HTMLObjectRoot::~HTMLObjectRoot() { context_i->paths_i.setFailureReporter(nullptr); }

void HTMLObjectRoot::init() {
  commands_i.bind(*this);
  messages_i.bind(*this);
  columns_i.bind(*this);
  recording_i.bind(*this, messages_i);
  settings_i.bind();
  server_i.bind(*this, startDialog_i.show(), startDialog_i.message(), [this] { connectServer(); });
  bindParameters();
  preferences_i.loadPreferencesFile();
  preferences_i.applyDelimiterSelection();
}

void HTMLObjectRoot::bindParameters() {
  const LocalCallback none;

  startDialog_i.bind();

  subscribe(targetFrameRate_i, "/local/targetframerate", none);
  subscribe(minFrameRate_i, "/local/minframerate", none);
  subscribe(avgFrameRate_i, "/local/avgframerate", none);

  logs_i.bindSessionId(*this);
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

  logs_i.bindPageLogs(*this);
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

void HTMLObjectRoot::updateDynamicLayout() {
  if (preferences_i.dynamicLayout()) columns_i.fit(width_i - kRootWidthReserve);
}

void HTMLObjectRoot::resizeTo(std::int64_t width, std::int64_t height) {
  if (width == width_i && height == height_i) return;
  const std::int64_t previousWidth = width_i;
  const std::int64_t previousHeight = height_i;
  setSize(std::max(minWidth(), width), std::max(minHeight(), height));
  onResize(previousWidth, previousHeight);
}

void HTMLObjectRoot::takeAccessToken(const std::string& token) {
  context_i->accessToken_i = token;
  logs_i.setSessionId(sessionNumber_i.empty() ? token : sessionNumber_i);
}

void HTMLObjectRoot::delayedCommandsDone() { startDialog_i.show()->setIfChanged(0); }

// Kept in the session's context: the panels below the root put it in their
// links.
const std::string& HTMLObjectRoot::accessToken() const { return context_i->accessToken_i; }

void HTMLObjectRoot::setRole(Role role) {
  context_i->role_i = role;
  if (!RoleRules::maySetAll(role)) {
    context_i->connection_i.limitSets([role](const std::string& path) { return RoleRules::maySet(role, path); });
  }
}

std::int64_t HTMLObjectRoot::webServerRevision() const { return webServerRevision_i->get(); }

void HTMLObjectRoot::startLoaded() {
  if (startDialog_i.show()->get() == 3) startDialog_i.show()->set(std::int64_t(0));
}

// ---- The initial page and the connect to a data server

void HTMLObjectRoot::buildInitialPage() { walkInitialPage(); }

void HTMLObjectRoot::walkInitialPage() {
  pt::ptree page;
  const std::string file = context_i->props_i ? context_i->props_i->resourcePath("index.html") : "index.html";
  pt::read_xml(file, page, pt::xml_parser::trim_whitespace);
  HTMLPathSubscription& registry = context_i->paths_i;
  // The page's transport sends the access token back with every request;
  // the session number stays on the server.
  const std::map<std::string, std::string> parameters = {
      {"device", context_i->device_i.deviceSerial()},
      {"sessionId",
       context_i->accessToken_i.empty() ? registry.getString("/local/sessionid") : context_i->accessToken_i},
      {"websrvrev", registry.getString("/local/webserver/revision")},
      {"webSocketEnabled", context_i->props_i && context_i->props_i->websocket ? "true" : "false"},
      {"loginRequired", context_i->props_i && !context_i->props_i->accessToken.empty() ? "true" : "false"},
      // A page whose role may set no node refuses its user's entries
      // itself, in these words.
      {"roleRefusal", RoleRules::rights(context_i->role_i).entryRefusal()}};
  replaceLocalizeParams(page, parameters, context_i->localization_i, context_i->device_i.deviceFamily());
  const Children before = children_i;
  createChildrenFromXml(*this, page, "all");
  page_i.keep(page, before, children_i);
}

void HTMLObjectRoot::rebindInitialPage() {
  if (!page_i.built()) return;
  for (const auto& object : page_i.objects()) {
    object->deactivateSubscriptions();
    removeChild(object);
  }
  const std::map<std::string, std::string> previous = page_i.takePaths();
  walkInitialPage();
  page_i.rebind(previous);
  markChanged();
}

void HTMLObjectRoot::writeBegin(ResponseChunk& chunk, ResponseBuilder& builder) {
  // The side bar is no child of the root: its fields' changes go out here,
  // unless the root writes everything, side bar included.
  if (!isChanged()) sideBar_i->writeChildren(chunk, builder);
  page_i.writeBindings(builder);
  commands_i.writeRefusals(builder);
}

void HTMLObjectRoot::connectServer() {
  if (!server_i.connect()) return;
  settings_i.attachModule();
  startDialog_i.show()->set(std::int64_t(1));
}

// ---- The device's page

void installFooterMaker(FooterMaker maker) { footerMaker().store(maker); }

std::string HTMLObjectRoot::viewedDeviceInterface(const std::string& serial) {
  // A viewer looks at a device as the data server streams it: connecting
  // one, or the same one by another interface, would change what every
  // other page of that device gets.
  for (const DeviceRow& row : readDeviceList(context_i->connection_i)) {
    if (row.connected && boost::algorithm::iequals(row.device, serial)) return row.interface;
  }
  VQ_THROW(VQException(RoleRules::rights(context_i->role_i).connectRefusal(serial)));
}

bool HTMLObjectRoot::connectDeviceAndBuildPage(const std::string& device, const std::string& deviceInterface) {
  if (device.empty() || deviceInterface.empty()) {
    VQLOG(error) << "Device serial or interface is not provided.";
    return false;
  }
  const std::string serial = lowerAscii(device);
  DAQConnection& connection = context_i->connection_i;
  std::vector<std::string> listed;
  // A failure here is the start's: it waits for a data server that does
  // not answer, and says why it was refused otherwise.
  connection.listNodes("/VQ/DEVICES/", 2, listed);
  // A server that lists no devices (the older one serves its device without
  // being asked) gets the page all the same.
  std::string connectedBy = deviceInterface;
  if (listed.size() >= 2 && connection.isConnected()) {
    if (!RoleRules::maySetAll(context_i->role_i)) {
      // Refused as the start's other failures are, in the dialog.
      connectedBy = viewedDeviceInterface(serial);
    } else {
      connection.connectDevice(serial, deviceInterface, "");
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
