#include "SessionLogs.hpp"

#include "HTMLObjectRoot.hpp"
#include "LogText.hpp"
#include "VQLogger.hpp"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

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

// The sessions of this process whose logs are open: (folder, id).
std::mutex& openMutex() {
  static std::mutex mutex;
  return mutex;
}
std::multimap<std::string, std::string>& openLogs() {
  static std::multimap<std::string, std::string> logs;
  return logs;
}

// The session a log file of the folder belongs to, or empty.
std::string sessionOf(const std::string& name) {
  static const char* const kPrefixes[] = {"UIcommands_log_", "APIcommands_log_", "Performance_log_"};
  const std::string suffix = ".txt";
  for (const char* prefix : kPrefixes) {
    const std::string start(prefix);
    if (name.size() > start.size() + suffix.size() && name.compare(0, start.size(), start) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return name.substr(start.size(), name.size() - start.size() - suffix.size());
    }
  }
  return std::string();
}

}  // namespace

SessionLogs::~SessionLogs() {
  if (folder_i.empty()) return;
  const std::lock_guard<std::mutex> lock(openMutex());
  auto& logs = openLogs();
  for (auto it = logs.lower_bound(folder_i); it != logs.end() && it->first == folder_i; ++it) {
    if (it->second == id_i) {
      logs.erase(it);
      break;
    }
  }
}

std::vector<std::string> SessionLogs::openIds(const std::string& folder) {
  const std::lock_guard<std::mutex> lock(openMutex());
  std::vector<std::string> ids;
  const auto range = openLogs().equal_range(folder);
  for (auto it = range.first; it != range.second; ++it) ids.push_back(it->second);
  return ids;
}

std::vector<std::string> SessionLogs::prune(const std::string& folder, const std::vector<std::string>& open,
                                            std::uint64_t bound) {
  namespace fs = boost::filesystem;
  struct Session {
    std::uint64_t bytes = 0;
    std::time_t written = 0;
    std::vector<fs::path> files;
  };
  std::map<std::string, Session> ended;
  std::uint64_t total = 0;
  boost::system::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    boost::system::error_code entryError;
    if (!fs::is_regular_file(it->symlink_status(entryError))) continue;
    const std::uint64_t bytes = fs::file_size(it->path(), entryError);
    if (entryError) continue;
    total += bytes;
    const std::string id = sessionOf(it->path().filename().string());
    if (id.empty() || std::find(open.begin(), open.end(), id) != open.end()) continue;
    Session& session = ended[id];
    session.bytes += bytes;
    session.written = std::max(session.written, fs::last_write_time(it->path(), entryError));
    session.files.push_back(it->path());
  }
  std::vector<std::pair<std::string, Session>> oldest(ended.begin(), ended.end());
  std::sort(oldest.begin(), oldest.end(),
            [](const auto& a, const auto& b) { return a.second.written < b.second.written; });
  std::vector<std::string> removed;
  for (const auto& [id, session] : oldest) {
    if (total <= bound) break;
    for (const fs::path& file : session.files) fs::remove(file, error);
    total -= std::min(total, session.bytes);
    removed.push_back(id);
    VQLOG(status) << "Removed the logs of the ended session " << escapeForLog(id) << " (" << session.bytes
                  << " bytes): the log folder holds at most " << bound << " bytes.";
  }
  if (total > bound) {
    VQLOG(warning) << "The log folder " << escapeForLog(folder) << " holds " << total
                   << " bytes of the logs of running sessions and other files, more than its " << bound << ".";
  }
  return removed;
}

std::string SessionLogs::open(const std::string& folder, const std::string& id, bool viewOnly) {
  maxBytes_i = viewOnly ? kMaxViewLogBytes : kMaxLogBytes;
  if (folder_i.empty()) {
    folder_i = folder;
    id_i = id;
    const std::lock_guard<std::mutex> lock(openMutex());
    openLogs().emplace(folder, id);
  }
  prune(folder, openIds(folder), kMaxFolderBytes);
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

bool SessionLogs::room(FreshFile& log, std::uint64_t& written, std::size_t line) const {
  if (written >= maxBytes_i) return false;
  written += line;
  if (written < maxBytes_i) return true;
  log << timeOfDayMicros() << "\tThe log holds " << maxBytes_i << " bytes: nothing more is logged." << std::endl;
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
