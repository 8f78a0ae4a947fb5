#include "SessionLogControls.hpp"

#include "DAQConnection.hpp"
#include "LogText.hpp"
#include "PartBinding.hpp"
#include "RootPreferences.hpp"
#include "SessionContext.hpp"
#include "Subscriber.hpp"
#include "VQFolder.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/filesystem.hpp>

#include <sys/stat.h>

namespace norvex {
namespace detail {

SessionLogControls::SessionLogControls(SessionContext& context, const RootPreferences& preferences)
    : context_i(context),
      preferences_i(preferences),
      sessionId_i(std::make_shared<LocalParameterString>(&context, std::string())),
      logPerformance_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(0))),
      logEntryTransfer_i(std::make_shared<LocalParameterString>(&context, std::string())) {}

void SessionLogControls::bindSessionId(SubscriberBase& root) {
  bindPart(sessionId_i, "/local/sessionid", root, handlerOf(this, &SessionLogControls::onChangeSessionId));
}

void SessionLogControls::bindPageLogs(SubscriberBase& root) {
  bindPart(logPerformance_i, "/local/logperformance", root);
  bindPart(logEntryTransfer_i, "/local/logentrytransfer", root,
           handlerOf(this, &SessionLogControls::onChangeLogEntryTransfer));
}

const std::string& SessionLogControls::sessionId() const { return sessionId_i->get(); }

void SessionLogControls::setSessionId(const std::string& id) { sessionId_i->set(id); }

std::string SessionLogControls::logDirectory() const {
  const std::string folder = context_i.props_i ? context_i.props_i->dataFolder : std::string(".");
  std::string logs = VQFolder::createDirectories(boost::filesystem::path(folder) / "Log").string();
  // The logs name the session's commands: they are the owner's to read.
  if (::chmod(logs.c_str(), 0700) != 0)
    VQLOG(warning) << "Cannot restrict the log folder " << escapeForLog(logs) << ".";
  return logs;
}

void SessionLogControls::onChangeSessionId(const std::string&) {
  const std::string& id = sessionId_i->get();
  if (id.empty()) return;
  const std::string api = logs_i.open(logDirectory(), id, RoleRules::watches(context_i.role_i));
  const std::uint32_t mask = context_i.props_i ? static_cast<std::uint32_t>(context_i.props_i->apiLogMask) : 0;
  // Bounded as the session's other logs: a guest's calls are views.
  context_i.connection_i.commandLog().setMaxBytes(logs_i.maxBytes());
  context_i.connection_i.logOn(mask, api, static_cast<std::uint32_t>(preferences_i.logFormat()), 0600,
                               FreshFile::Existing::keep);
}

void SessionLogControls::logCommand(const std::string& command) { logs_i.logCommand(command, context_i.accessToken_i); }

void SessionLogControls::logPerformance(std::int32_t phase, std::int32_t size, float cpuLoad, float memoryLoad) {
  logs_i.logPerformance(logPerformance_i->get(), phase, size, cpuLoad, memoryLoad);
}

void SessionLogControls::onChangeLogEntryTransfer(const std::string&) {
  const std::string entry = logEntryTransfer_i->get();
  if (entry.empty()) return;
  // The process log is every session's and the operator's: a page's words
  // in it are few, a guest's none.
  if (!logs_i.takePageEntry(RoleRules::watches(context_i.role_i))) return;
  VQLOG(warning) << "Log entry from JS: " << escapeForLog(entry);
}

}  // namespace detail
}  // namespace norvex
