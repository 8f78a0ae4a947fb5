#pragma once
// The session's logs as the page drives them: the session id opens them
// (the command and performance logs, and the API command log of the
// session's connection) in the data folder's "Log" folder, the page sets
// the level of the performance log and hands over entries for the process
// log.

#include "SessionLogs.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class LocalParameterInt;
class LocalParameterString;
class SessionContext;
class SubscriberBase;

namespace detail {

class RootPreferences;

class SessionLogControls {
public:
  // `preferences` (the API log's format) is the root's and outlives this part.
  SessionLogControls(SessionContext& context, const RootPreferences& preferences);
  // "/local/sessionid", "/local/logperformance" and "/local/logentrytransfer",
  // the callbacks owned by `root`.
  void bindSessionId(SubscriberBase& root);
  void bindPageLogs(SubscriberBase& root);

  // "/local/sessionid": the session number, or the token before it is known.
  const std::string& sessionId() const;
  void setSessionId(const std::string& id);
  // The API command log the session's connection writes; empty before the
  // session id is known.
  const std::string& apiLogFile() const { return logs_i.apiLog(); }
  // Written without the session's access token.
  void logCommand(const std::string& command);
  void logPerformance(std::int32_t phase, std::int32_t size, float cpuLoad, float memoryLoad);

  // ---- Change handlers
  void onChangeSessionId(const std::string& path);
  void onChangeLogEntryTransfer(const std::string& path);

private:
  // The data folder's "Log" folder, made if missing.
  std::string logDirectory() const;

  SessionContext& context_i;
  const RootPreferences& preferences_i;
  SessionLogs logs_i;
  std::shared_ptr<LocalParameterString> sessionId_i;
  std::shared_ptr<LocalParameterInt> logPerformance_i;
  std::shared_ptr<LocalParameterString> logEntryTransfer_i;
};

}  // namespace detail
}  // namespace norvex
