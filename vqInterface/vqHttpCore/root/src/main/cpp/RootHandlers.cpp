// The page root's own handlers: the dynamic layout and the session logs.

#include "HTMLObjectRoot.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "LogText.hpp"
#include "ModuleAccessor.hpp"
#include "PageMessages.hpp"
#include "PathSubscription.hpp"
#include "SaveNames.hpp"
#include "SessionContext.hpp"
#include "Settings.hpp"
#include "Subscriber.hpp"
#include "VQException.hpp"
#include "VQFolder.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sys/stat.h>

namespace norvex {

namespace pt = boost::property_tree;

// ---- Layout ----------------------------------------------------------------

void HTMLObjectRoot::updateDynamicLayout() {
  if (preferences_i.dynamicLayout()) columns_i.fit(width_i - 54);
}

// ---- Session logs, disconnect, save status --------------------------------------

std::string HTMLObjectRoot::logDirectory() const {
  const std::string folder = context_i->props_i ? context_i->props_i->dataFolder : std::string(".");
  std::string logs = VQFolder::createDirectories(boost::filesystem::path(folder) / "Log").string();
  if (::chmod(logs.c_str(), 0700) != 0)
    VQLOG(warning) << "Cannot restrict the log folder " << escapeForLog(logs) << ".";
  return logs;
}

void HTMLObjectRoot::onChangeSessionId(const std::string&) {
  const std::string& id = sessionId_i->get();
  if (id.empty()) return;
  const std::string api = logs_i.open(logDirectory(), id, RoleRules::readOnly(context_i->role_i));
  const std::uint32_t mask = context_i->props_i ? static_cast<std::uint32_t>(context_i->props_i->apiLogMask) : 0;
  // Bounded as the session's other logs: a guest's calls are views.
  context_i->connection_i.commandLog().setMaxBytes(logs_i.maxBytes());
  context_i->connection_i.logOn(mask, api, static_cast<std::uint32_t>(preferences_i.logFormat()), 0600,
                                FreshFile::Existing::keep);
}

const std::string& HTMLObjectRoot::apiLogFile() const { return logs_i.apiLog(); }

void HTMLObjectRoot::logCommand(const std::string& command) { logs_i.logCommand(command, context_i->accessToken_i); }

// The access token opens the session to whoever reads it: it stays out of
// files, as a query key and wherever else a command carries it.
std::string withoutToken(std::string uri, const std::string& token) {
  const std::string key = "vqSessionId=";
  for (std::size_t at = uri.find(key); at != std::string::npos; at = uri.find(key, at + 1)) {
    if (at != 0 && uri[at - 1] != '?' && uri[at - 1] != '&') continue;
    const std::size_t start = at + key.size();
    const std::size_t end = uri.find_first_of("&?;", start);
    uri.replace(start, end == std::string::npos ? std::string::npos : end - start, "<redacted>");
  }
  if (token.empty()) return uri;
  for (std::size_t at = uri.find(token); at != std::string::npos; at = uri.find(token, at)) {
    uri.replace(at, token.size(), "<redacted>");
  }
  return uri;
}

void HTMLObjectRoot::logPerformance(std::int32_t phase, std::int32_t size, float cpuLoad, float memoryLoad) {
  logs_i.logPerformance(logPerformance_i->get(), phase, size, cpuLoad, memoryLoad);
}

void HTMLObjectRoot::onChangeLogEntryTransfer(const std::string&) {
  const std::string entry = logEntryTransfer_i->get();
  if (entry.empty()) return;
  // The process log is every session's and the operator's: a page's words
  // in it are few, a guest's none.
  if (!logs_i.takePageEntry(RoleRules::readOnly(context_i->role_i))) return;
  VQLOG(warning) << "Log entry from JS: " << escapeForLog(entry);
}

}  // namespace norvex
