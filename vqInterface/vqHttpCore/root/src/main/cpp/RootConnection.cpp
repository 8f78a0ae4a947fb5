// The page root's initial page and its connection to a data server.

#include "HTMLObjectRoot.hpp"

#include "CmdParser.hpp"
#include "DAQConnection.hpp"
#include "Device.hpp"
#include "DialogRows.hpp"
#include "Escape.hpp"
#include "HTMLSideBar.hpp"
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
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <map>
#include <sstream>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

const char kDeviceSettingsModule[] = "/module/$tab$/devicesettings";

bool isLoopbackAddress(const std::string& host) {
  if (host == "localhost") return true;
  boost::system::error_code ec;
  const boost::asio::ip::address address = boost::asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

}  // namespace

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
      // A view-only page refuses its user's entries itself, in these words.
      {"viewOnlyRefusal", context_i->viewOnly_i ? kViewOnlyRefusal : ""}};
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
  // Before the fields' values: the page returns a refused field to the
  // value it showed, and a value after that is the device's.
  if (!entryRefusals_i.empty()) {
    ResponseChunk& out = builder.createResponseChunk();
    for (const auto& [field, why] : entryRefusals_i) {
      writeDataStart(out, field, "refusal");
      out << escapeXmlText(why) << "</data>\n";
    }
    entryRefusals_i.clear();
  }
}

void HTMLObjectRoot::refuseEntry(const std::string& field, const std::string& why) {
  if (!field.empty()) entryRefusals_i.emplace_back(field, why);
}

bool HTMLObjectRoot::serverHostAllowed(const std::string& host, std::int64_t port) const {
  const WebServerProperties* props = context_i->props_i;
  if (props == nullptr || props->allowedServers.empty()) {
    if (props != nullptr && (props->allowAnyServer || host == props->serverIp)) return true;
    return isLoopbackAddress(host);
  }
  // A list names data servers: the configured one is its host and port.
  if (props->allowAnyServer || (host == props->serverIp && port == props->serverPort)) return true;
  // An IPv6 address is listed in brackets, as a URL writes it.
  const std::string listed = host.find(':') != std::string::npos && host[0] != '[' ? "[" + host + "]" : host;
  const std::string withPort = listed + ":" + std::to_string(port);
  return std::any_of(props->allowedServers.begin(), props->allowedServers.end(),
                     [&](const std::string& allowed) { return allowed == listed || allowed == withPort; });
}

void HTMLObjectRoot::connectServer() {
  DAQConnection& connection = context_i->connection_i;
  const std::string host = dataServerIp_i->get();
  const std::int64_t port = dataServerPort_i->get();
  if (!serverHostAllowed(host, port)) {
    const bool listed = context_i->props_i != nullptr && !context_i->props_i->allowedServers.empty();
    const std::string text = "The data server at '" + escapeForLog(host) + ":" + std::to_string(port) +
                             "' is refused: a page may connect only to the configured data server (--server-ip) " +
                             (listed ? "or a listed one (--allow-server)" : "or a loopback address") +
                             " unless the web server runs with --allow-any-server 1.";
    VQLOG(warning) << text;
    seshMessage_i->set(text);
    seshShow_i->set(std::int64_t(1000));
    return;
  }
  serverUnreached_i = false;
  connection.disconnect();
  try {
    connection.connect(host, static_cast<unsigned int>(port));
  } catch (const VQAPIException&) {
    serverUnreached_i = true;
    seshShow_i->setIfChanged(std::int64_t(1000));
    return;
  }
  if (!settings_i.module_i) {
    const Pather pather("tab", id_i);
    const LocalCallback none;
    settings_i.module_i = std::make_shared<ModuleAccessorBase>(*context_i, pather.str(kDeviceSettingsModule));
    context_i->modules_i.registerModule(settings_i.module_i);
    subscribe(settings_i.dsFinished_i, moduleParameterPath("finished"), &HTMLObjectRoot::onSaveLoadDeviceSettingsDone);
    subscribe(settings_i.dsCommand_i, moduleParameterPath("command"), none);
    subscribe(settings_i.dsPath_i, moduleParameterPath("path"), none);
    subscribe(settings_i.dsFilename_i, moduleParameterPath("filename"), none);
    settings_i.module_i->setInt(moduleParameterPath("throwonerror"), 0);
  }
  seshShow_i->set(std::int64_t(1));
}

namespace {

std::string serverAddress(const DAQConnection& connection) {
  return escapeForLog(connection.host()) + ":" + std::to_string(connection.port());
}

// Polls without a device time the session waits for its device on a data
// server that came back, before it counts the device as lost.
constexpr std::int32_t kReturnedServerGrace = 30;

}  // namespace

void HTMLObjectRoot::dataServerAway(const std::string& reason, int retrySeconds) {
  const std::string text = "The data server at " + serverAddress(context_i->connection_i) + " is not reachable (" +
                           escapeForLog(reason) + "). The session tries to connect again every " +
                           std::to_string(retrySeconds) + " s and goes on once it answers.";
  VQLOG(warning) << text;
  const detail::PageMessage why = detail::plainFailure(
      "The data server at " + serverAddress(context_i->connection_i) + " is not reachable", escapeForLog(reason));
  const bool coded = !why.detail.empty();
  showMessage(true,
              (coded ? why.text.substr(0, why.text.size() - 1)
                     : "The data server at " + serverAddress(context_i->connection_i) + " is not reachable (" +
                           escapeForLog(reason) + ")") +
                  ". The session tries to connect again every " + std::to_string(retrySeconds) +
                  " s and goes on once it answers.",
              why.detail);
}

void HTMLObjectRoot::dataServerReached() { context_i->deviceCheckCountdown_i = kReturnedServerGrace; }

std::optional<SessionDeviceTarget> HTMLObjectRoot::sessionDeviceTarget() {
  const std::string serial = context_i->device_i.deviceSerial();
  // A viewer waits for a full login (or the data server) to connect the
  // device again: it would undo a full login's disconnection otherwise.
  if (serial.empty() || deviceInterface_i.empty() || context_i->viewOnly_i) return std::nullopt;
  DAQConnection& connection = context_i->connection_i;
  try {
    // The older server serves its device unasked.
    std::vector<std::string> listed;
    connection.listNodes("/VQ/DEVICES/", 2, listed);
    if (listed.size() < 2) return std::nullopt;
    // Asked for only once the data server sees it: the connect goes over a
    // connection of its own, not opened five times a second for a device
    // that is away for hours.
    const std::vector<DeviceRow> rows = readDeviceList(connection);
    const bool seen = std::any_of(rows.begin(), rows.end(),
                                  [&](const DeviceRow& row) { return boost::algorithm::iequals(row.device, serial); });
    if (!seen) return std::nullopt;
  } catch (const VQException&) {
    // Asked again at the next try.
    return std::nullopt;
  }
  return SessionDeviceTarget{serial, deviceInterface_i};
}

bool HTMLObjectRoot::sessionDeviceListed() {
  const std::string serial = context_i->device_i.deviceSerial();
  if (serial.empty()) return true;
  std::vector<std::string> paths;
  context_i->connection_i.listNodes("/", 2, paths);
  return std::any_of(paths.begin(), paths.end(),
                     [&](const std::string& path) { return boost::algorithm::iequals(path, "/" + serial); });
}

void HTMLObjectRoot::deviceAway(double waitSeconds) {
  std::ostringstream text;
  text << "The device " << escapeForLog(context_i->device_i.deviceSerial())
       << " is not connected to the data server at " << serverAddress(context_i->connection_i)
       << ". The session waits for it and goes on once it is back; it ends "
       << "if the device stays away longer than " << waitSeconds << " s.";
  VQLOG(warning) << text.str();
  showMessage(true, text.str());
}

void HTMLObjectRoot::deviceBack() {
  const std::string text = "The device " + escapeForLog(context_i->device_i.deviceSerial()) +
                           " is connected to the data server at " + serverAddress(context_i->connection_i) + " again.";
  VQLOG(status) << text;
  showMessage(false, text);
}

void HTMLObjectRoot::dataServerBack() {
  const std::string text = "The data server at " + serverAddress(context_i->connection_i) + " answers again.";
  VQLOG(status) << text;
  showMessage(false, text);
}

}  // namespace norvex
