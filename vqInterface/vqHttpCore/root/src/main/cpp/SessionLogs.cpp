#include "SessionLogs.hpp"

#include "LogText.hpp"
#include "VQLogger.hpp"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace norvex {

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

namespace detail {

namespace {

// Microseconds since midnight UTC.
std::int64_t timeOfDayMicros() {
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return now % (std::int64_t(86400) * 1000000);
}

// What sets this run's log names apart from every other run's and process's
// on the folder: the UTC time of its first session and its process id.
const std::string& runTag() {
  static const std::string tag = [] {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
    return std::string(stamp) + "-" + std::to_string(::getpid());
  }();
  return tag;
}

const std::string kViewMark = "_view";

bool isView(const std::string& name) {
  return name.size() > kViewMark.size() &&
         name.compare(name.size() - kViewMark.size(), kViewMark.size(), kViewMark) == 0;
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
  if (unwrittenPageEntries_i == 0) return;
  VQLOG(status) << "The page of session " << escapeForLog(id_i) << " sent " << unwrittenPageEntries_i
                << " log entries not written.";
}

bool SessionLogs::takePageEntry(bool viewOnly) {
  if (!viewOnly && pageEntries_i < kMaxPageEntries) {
    ++pageEntries_i;
    return true;
  }
  if (unwrittenPageEntries_i++ == 0 && !viewOnly) {
    VQLOG(warning) << "The page of session " << escapeForLog(id_i) << " sent " << kMaxPageEntries
                   << " log entries: the rest are counted, not written.";
  }
  return false;
}

std::vector<std::string> SessionLogs::prune(const std::string& folder, std::uint64_t bound, std::uint64_t viewBound) {
  namespace fs = boost::filesystem;
  struct Session {
    std::uint64_t bytes = 0;
    std::time_t written = 0;
    std::vector<fs::path> files;
  };
  std::map<std::string, Session> sessions;
  // The view-only sessions' logs, and all the rest: each has its own share.
  std::uint64_t viewTotal = 0;
  std::uint64_t otherTotal = 0;
  boost::system::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    boost::system::error_code entryError;
    if (!fs::is_regular_file(it->symlink_status(entryError))) continue;
    const std::uint64_t bytes = fs::file_size(it->path(), entryError);
    if (entryError) continue;
    const std::string name = sessionOf(it->path().filename().string());
    (isView(name) ? viewTotal : otherTotal) += bytes;
    if (name.empty()) continue;
    Session& session = sessions[name];
    session.bytes += bytes;
    session.written = std::max(session.written, fs::last_write_time(it->path(), entryError));
    session.files.push_back(it->path());
  }
  std::vector<std::pair<std::string, Session>> oldest(sessions.begin(), sessions.end());
  std::sort(oldest.begin(), oldest.end(),
            [](const auto& a, const auto& b) { return a.second.written < b.second.written; });
  const std::uint64_t otherBound = bound - std::min(bound, viewBound);
  std::vector<std::string> removed;
  // A guest's logs make room among guests' logs only: what full users did
  // stays however many guests come and go.
  const auto removeEnded = [&](bool view, std::uint64_t& total, std::uint64_t share) {
    for (const auto& [name, session] : oldest) {
      if (total <= share) break;
      if (isView(name) != view) continue;
      // Held open by a session of this or another server on the folder.
      if (std::any_of(session.files.begin(), session.files.end(),
                      [](const fs::path& file) { return FreshFile::inUse(file.string()); }))
        continue;
      for (const fs::path& file : session.files) fs::remove(file, error);
      total -= std::min(total, session.bytes);
      removed.push_back(name);
      VQLOG(status) << "Removed the logs of the ended session " << escapeForLog(name) << " (" << session.bytes
                    << " bytes): the log folder keeps at most " << share << " bytes of "
                    << (view ? "view-only sessions' logs." : "full sessions' logs and other files.");
    }
  };
  removeEnded(true, viewTotal, viewBound);
  removeEnded(false, otherTotal, otherBound);
  if (otherTotal > otherBound) {
    VQLOG(warning) << "The log folder " << escapeForLog(folder) << " holds " << otherTotal
                   << " bytes of the logs of running full sessions and other files, more than its " << otherBound
                   << ".";
  }
  return removed;
}

std::string SessionLogs::logName(const std::string& id, bool viewOnly, int attempt) {
  std::string name = id + "_" + runTag();
  if (attempt > 1) name += "-" + std::to_string(attempt);
  if (viewOnly) name += kViewMark;
  return name;
}

std::string SessionLogs::open(const std::string& folder, const std::string& id, bool viewOnly) {
  maxBytes_i = viewOnly ? kMaxViewLogBytes : kMaxLogBytes;
  id_i = id;
  prune(folder, kMaxFolderBytes, kMaxViewFolderBytes);
  constexpr FreshFile::Existing keep = FreshFile::Existing::keep;
  // The session's logs tell what its user did: they are the user's alone,
  // and no other session's of this or another server, now or later, take
  // their names.
  for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
    const std::string name = logName(id, viewOnly, attempt);
    const std::string commands = folder + "/UIcommands_log_" + name + ".txt";
    const std::string performance = folder + "/Performance_log_" + name + ".txt";
    std::string api = folder + "/APIcommands_log_" + name + ".txt";
    if (!commandLog_i.open(commands, 0600, keep)) {
      if (errno == EEXIST) continue;
      VQLOG(warning) << "Cannot create the log file " << escapeForLog(commands) << ".";
      apiLog_i = api;
      return api;
    }
    const bool performanceOpen = performanceLog_i.open(performance, 0600, keep);
    const bool performanceTaken = !performanceOpen && errno == EEXIST;
    struct stat existing {};
    const bool apiTaken = ::lstat(api.c_str(), &existing) == 0 || errno != ENOENT;
    if (performanceTaken || apiTaken) {
      commandLog_i.close();
      performanceLog_i.close();
      ::unlink(commands.c_str());
      if (performanceOpen) ::unlink(performance.c_str());
      continue;
    }
    if (!performanceOpen) VQLOG(warning) << "Cannot create the log file " << escapeForLog(performance) << ".";
    apiLog_i = api;
    return api;
  }
  VQLOG(warning) << "No free name for the logs of session " << escapeForLog(id) << " in " << escapeForLog(folder)
                 << " after " << kMaxNameTries << " tries: the session is not logged.";
  apiLog_i.clear();
  return apiLog_i;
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
