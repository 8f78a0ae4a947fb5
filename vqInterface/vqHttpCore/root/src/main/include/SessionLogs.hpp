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
namespace detail {

class SessionLogs {
public:
  SessionLogs() = default;
  // The session's logs are no longer kept from the folder's pruning.
  ~SessionLogs();
  SessionLogs(const SessionLogs&) = delete;
  SessionLogs& operator=(const SessionLogs&) = delete;

  // Opens the command and performance logs of session `id` in `folder` as
  // new files, readable by their owner only (a link or file left under
  // their names is replaced, never written through); the result is the API
  // command log's file name, which the session's connection opens likewise,
  // bounded by maxBytes(). Ended sessions' logs go first when the folder
  // holds more than kMaxFolderBytes (see prune). A view-only session's
  // (`viewOnly`) logs are bounded by kMaxViewLogBytes: its commands are
  // views.
  std::string open(const std::string& folder, const std::string& id, bool viewOnly = false);
  // Nothing before the logs are open. A command longer than
  // kMaxLoggedCommand is cut there; once a log holds maxBytes() it takes
  // one line that says so and nothing more: what a page sends never fills
  // the disk.
  void logCommand(const std::string& command, const std::string& token);
  static constexpr std::size_t kMaxLoggedCommand = 4096;
  static constexpr std::uint64_t kMaxLogBytes = std::uint64_t{32} * 1024 * 1024;
  static constexpr std::uint64_t kMaxViewLogBytes = std::uint64_t{256} * 1024;
  static constexpr std::uint64_t kMaxFolderBytes = std::uint64_t{256} * 1024 * 1024;
  // The bound of each log file of this session.
  std::uint64_t maxBytes() const { return maxBytes_i; }
  // Removes the logs of sessions not in `open` (those of ended sessions),
  // the least recently written first, until the files of `folder` hold at
  // most `bound` bytes; each removal is logged. The removed sessions' ids.
  static std::vector<std::string> prune(const std::string& folder, const std::vector<std::string>& open,
                                        std::uint64_t bound);
  // Nothing at `level` 0 or below, or before the logs are open.
  void logPerformance(std::int64_t level, std::int32_t phase, std::int32_t size, float cpuLoad, float memoryLoad);

private:
  // False once `log` holds its bound (after the line saying so).
  bool room(FreshFile& log, std::uint64_t& written, std::size_t line) const;
  // The sessions of this process whose logs are open, by folder.
  static std::vector<std::string> openIds(const std::string& folder);
  std::string folder_i;
  std::string id_i;
  std::uint64_t maxBytes_i = kMaxLogBytes;
  std::uint64_t commandBytes_i = 0;
  std::uint64_t performanceBytes_i = 0;
  FreshFile commandLog_i;
  FreshFile performanceLog_i;
};

}  // namespace detail
}  // namespace norvex
