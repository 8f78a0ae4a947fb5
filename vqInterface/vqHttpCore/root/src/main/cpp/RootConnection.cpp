// The page root's initial page and its connect to a data server; what it
// is told of that data server afterwards is DataServerLink's.

#include "HTMLObjectRoot.hpp"

#include "CmdParser.hpp"
#include "DAQConnection.hpp"
#include "Device.hpp"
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

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <map>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

const char kDeviceSettingsModule[] = "/module/$tab$/devicesettings";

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

void HTMLObjectRoot::writeAnswers(ResponseBuilder& builder) {
  if (awaitedAnswers_i.empty()) return;
  // A reply that never comes (a data server gone meanwhile) is given up.
  constexpr std::chrono::seconds kGiveUp(30);
  const auto now = std::chrono::steady_clock::now();
  DAQConnection& connection = context_i->connection_i;
  ResponseChunk* out = nullptr;
  for (auto it = awaitedAnswers_i.begin(); it != awaitedAnswers_i.end();) {
    const bool givenUp = now - it->second.sent > kGiveUp;
    const WatchedAnswer_enum answer = connection.answerTo(it->second.tag);
    if (answer == WatchedAnswer_enum::awaited && !givenUp) {
      ++it;
      continue;
    }
    if (answer == WatchedAnswer_enum::awaited) connection.forgetAnswer(it->second.tag);
    if (answer == WatchedAnswer_enum::value) {
      if (out == nullptr) out = &builder.createResponseChunk();
      writeDataStart(*out, it->first, "answer");
      *out << "</data>\n";
    }
    it = awaitedAnswers_i.erase(it);
  }
}

void HTMLObjectRoot::refuseEntry(const std::string& field, const std::string& why) {
  if (!field.empty()) entryRefusals_i.emplace_back(field, detail::entryRefusal(why, context_i->deviceAwaySince_i != 0));
}

void HTMLObjectRoot::connectServer() {
  DAQConnection& connection = context_i->connection_i;
  const std::string host = dataServerIp_i->get();
  const std::int64_t port = dataServerPort_i->get();
  if (!server_i.hostAllowed(host, port)) {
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
  server_i.unreached_i = false;
  connection.disconnect();
  try {
    connection.connect(host, static_cast<unsigned int>(port));
  } catch (const VQAPIException&) {
    server_i.unreached_i = true;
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

}  // namespace norvex
