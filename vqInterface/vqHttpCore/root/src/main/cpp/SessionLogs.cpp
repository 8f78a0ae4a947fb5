#include "SessionLogs.hpp"

#include "HTMLObjectRoot.hpp"
#include "LogText.hpp"
#include "VQLogger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace norvex {
namespace detail {

namespace {

// The session's logs tell what its user did: they are the user's alone. A
// file made here, or left by an earlier run, is readable by its owner only.
void createOwnerOnly(const std::string& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    VQLOG(warning) << "Cannot create the log file " << escapeForLog(file) << ".";
    return;
  }
  if (::fchmod(fd, 0600) != 0) VQLOG(warning) << "Cannot restrict the log file " << escapeForLog(file) << ".";
  ::close(fd);
}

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
  createOwnerOnly(commands);
  createOwnerOnly(api);
  createOwnerOnly(performance);
  commandLog_i.open(commands, std::ios::out | std::ios::trunc);
  performanceLog_i.open(performance, std::ios::out | std::ios::trunc);
  return api;
}

void SessionLogs::logCommand(const std::string& command, const std::string& token) {
  if (!commandLog_i.is_open()) return;
  commandLog_i << timeOfDayMicros() << '\t' << withoutToken(command, token) << std::endl;
}

void SessionLogs::logPerformance(std::int64_t level, std::int32_t phase, std::int32_t size, float cpuLoad,
                                 float memoryLoad) {
  if (level <= 0 || !performanceLog_i.is_open()) return;
  performanceLog_i << timeOfDayMicros() << '\t' << level << '\t' << phase << '\t' << size << '\t' << cpuLoad << '\t'
                   << memoryLoad << std::endl;
}

}  // namespace detail
}  // namespace norvex
