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
      // A page whose role is refused changes refuses its user's entries
      // itself, in these words.
      {"roleRefusal", RoleRules::refusal(context_i->role_i)}};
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
  seshShow_i->set(std::int64_t(1));
}

}  // namespace norvex
