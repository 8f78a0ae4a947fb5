#include "SessionLogs.hpp"

#include "HTMLObjectRoot.hpp"
#include "LogText.hpp"
#include "VQLogger.hpp"

#include <chrono>

namespace norvex {
namespace detail {

namespace {

// Microseconds since midnight UTC.
std::int64_t timeOfDayMicros() {
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return now % (std::int64_t(86400) * 1000000);
}

}  // namespace

std::string SessionLogs::open(const std::string& folder, const std::string& id) {
  const std::string commands = folder + "/UIcommands_log_" + id + ".txt";
  std::string api = folder + "/APIcommands_log_" + id + ".txt";
  const std::string performance = folder + "/Performance_log_" + id + ".txt";
  // The session's logs tell what its user did: they are the user's alone.
  if (!commandLog_i.open(commands, 0600))
    VQLOG(warning) << "Cannot create the log file " << escapeForLog(commands) << ".";
  if (!performanceLog_i.open(performance, 0600))
    VQLOG(warning) << "Cannot create the log file " << escapeForLog(performance) << ".";
  return api;
}

bool SessionLogs::room(FreshFile& log, std::uint64_t& written, std::size_t line) {
  if (written >= kMaxLogBytes) return false;
  written += line;
  if (written < kMaxLogBytes) return true;
  log << timeOfDayMicros() << "\tThe log holds " << kMaxLogBytes << " bytes: nothing more is logged." << std::endl;
  return false;
}

void SessionLogs::logCommand(const std::string& command, const std::string& token) {
  if (!commandLog_i.is_open()) return;
  // A token that starts within the kept part lies whole in twice its length.
  std::string text = withoutToken(command.substr(0, 2 * kMaxLoggedCommand), token);
  if (text.size() > kMaxLoggedCommand) {
    text.resize(kMaxLoggedCommand);
    text += "... (" + std::to_string(command.size()) + " bytes, cut)";
  }
  if (!room(commandLog_i, commandBytes_i, text.size() + 24)) return;
  commandLog_i << timeOfDayMicros() << '\t' << text << std::endl;
}

void SessionLogs::logPerformance(std::int64_t level, std::int32_t phase, std::int32_t size, float cpuLoad,
                                 float memoryLoad) {
  if (level <= 0 || !performanceLog_i.is_open() || !room(performanceLog_i, performanceBytes_i, 64)) return;
  performanceLog_i << timeOfDayMicros() << '\t' << level << '\t' << phase << '\t' << size << '\t' << cpuLoad << '\t'
                   << memoryLoad << std::endl;
}

}  // namespace detail
}  // namespace norvex
