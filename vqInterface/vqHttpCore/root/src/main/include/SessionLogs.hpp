#pragma once
// The session's own log files: the browser commands it ran and the figures of
// its poll responses, one line each, stamped with the time of day. The API
// command log belongs to the session's data-server connection; it is only
// named and created here.

#include "FreshFile.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

// The URI with the value of every "vqSessionId" query key and every
// occurrence of `token` replaced by "<redacted>".
std::string withoutToken(std::string uri, const std::string& token);
namespace detail {

class SessionLogs {
public:
  SessionLogs() = default;
  // Says how many of the page's log entries were not written.
  ~SessionLogs();
  SessionLogs(const SessionLogs&) = delete;
  SessionLogs& operator=(const SessionLogs&) = delete;

  // Opens the command and performance logs of session `id` in `folder` as
  // new files, readable by their owner only; the result is the API command
  // log's file name, which the session's connection opens likewise (with
  // FreshFile::Existing::keep), bounded by maxBytes(), or empty when no
  // name was free. The logs are named by `id`, this run (the UTC time of
  // its first session and the process id) and, for a view-only session
  // (`viewOnly`), "_view": "UIcommands_log_3_20260101T120000-4242.txt".
  // A name another session of this or another server took, now or in an
  // earlier run, is never replaced nor written through: the next one is
  // tried ("..._20260101T120000-4242-2.txt"). First the folder is pruned
  // (see prune). A view-only session's logs are bounded by
  // kMaxViewLogBytes: its commands are views.
  std::string open(const std::string& folder, const std::string& id, bool viewOnly = false);
  // The name open gives the logs of session `id` at its `attempt`th try:
  // "UIcommands_log_" + logName(...) + ".txt".
  static std::string logName(const std::string& id, bool viewOnly, int attempt = 1);
  // The API command log open returned: the file the session writes.
  const std::string& apiLog() const { return apiLog_i; }
  // Nothing before the logs are open. A command longer than
  // kMaxLoggedCommand is cut there; once a log holds maxBytes() it takes
  // one line that says so and nothing more: what a page sends never fills
  // the disk.
  void logCommand(const std::string& command, const std::string& token);
  static constexpr std::size_t kMaxLoggedCommand = 4096;
  static constexpr std::uint64_t kMaxLogBytes = std::uint64_t{32} * 1024 * 1024;
  static constexpr std::uint64_t kMaxViewLogBytes = std::uint64_t{256} * 1024;
  static constexpr std::uint64_t kMaxFolderBytes = std::uint64_t{256} * 1024 * 1024;
  // The share of the folder the view-only sessions' logs take.
  static constexpr std::uint64_t kMaxViewFolderBytes = kMaxFolderBytes / 8;
  static constexpr int kMaxNameTries = 100;
  // The bound of each log file of this session.
  std::uint64_t maxBytes() const { return maxBytes_i; }
  // Removes the logs of ended sessions (those no server holds open, see
  // FreshFile::inUse), the least recently written first: view-only
  // sessions' logs until they hold at most `viewBound` bytes, then full
  // sessions' until they and the folder's other files hold at most `bound`
  // less `viewBound`. A guest's logs thus never push out a full session's.
  // Each removal is logged. The removed sessions' log names.
  static std::vector<std::string> prune(const std::string& folder, std::uint64_t bound, std::uint64_t viewBound);
  // Whether the page's next entry for the process log ("Log entry from
  // JS") is written: a full page's first kMaxPageEntries are, a view-only
  // page's (`viewOnly`) none; the rest are counted, and the count said once
  // the session ends. No page turns the process log over.
  bool takePageEntry(bool viewOnly);
  static constexpr std::uint64_t kMaxPageEntries = 100;
  // Nothing at `level` 0 or below, or before the logs are open.
  void logPerformance(std::int64_t level, std::int32_t phase, std::int32_t size, float cpuLoad, float memoryLoad);

private:
  // False once `log` holds its bound (after the line saying so).
  bool room(FreshFile& log, std::uint64_t& written, std::size_t line) const;
  std::string id_i;
  std::string apiLog_i;
  std::uint64_t pageEntries_i = 0;
  std::uint64_t unwrittenPageEntries_i = 0;
  std::uint64_t maxBytes_i = kMaxLogBytes;
  std::uint64_t commandBytes_i = 0;
  std::uint64_t performanceBytes_i = 0;
  FreshFile commandLog_i;
  FreshFile performanceLog_i;
};

}  // namespace detail
}  // namespace norvex
