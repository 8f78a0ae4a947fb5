#pragma once
// The API command log: every call a client connection makes, written as one
// line of a script that replays it, in the older server's text protocol
// ("telnet", 0), MATLAB (1) or Python (2) syntax.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

// The codes of a module's calls in the command log.
namespace modulelog {
constexpr std::uint32_t set = 0x1;
constexpr std::uint32_t get = 0x10;
constexpr std::uint32_t subscribe = 0x100;
constexpr std::uint32_t unsubscribe = 0x200;
constexpr std::uint32_t execute = 0x1000;
constexpr std::uint32_t start = 0x2000;
constexpr std::uint32_t finish = 0x4000;
constexpr std::uint32_t stop = 0x8000;
constexpr std::uint32_t trigger = 0x10000;
constexpr std::uint32_t save = 0x20000;
constexpr std::uint32_t read = 0x40000;
constexpr std::uint32_t finished = 0x100000;
constexpr std::uint32_t stopped = 0x200000;
constexpr std::uint32_t progress = 0x400000;
constexpr std::uint32_t clear = 0x800000;
}  // namespace modulelog

class LogFormater {
public:
  virtual ~LogFormater() = default;
  virtual std::string init() const = 0;
  // The module's creation; `args`, the creator's arguments as written, when
  // known (else the usual ones).
  virtual std::string initModule(const std::string& handle, const std::string& module,
                                 const std::vector<std::string>& args = {}) const = 0;
  virtual std::string close() const { return std::string(); }
  // An integer argument: by default as a double is written.
  virtual std::string integerParam(std::int64_t value) const;
  virtual std::string sep() const = 0;
  // A text argument, quoted so that a replay sees exactly these bytes.
  virtual std::string stringParam(const std::string& text) const = 0;
  virtual std::string cmd(std::uint32_t code) const = 0;
  virtual std::string cmdModule(std::uint32_t code, const std::string& handle) const = 0;
  virtual std::string cmdBeginParam() const = 0;
  virtual std::string cmdSep() const = 0;
  virtual std::string cmdEnd() const = 0;
  virtual std::string cmdModuleReadCommented(std::uint32_t code) const = 0;
  // A wait until the module of `handle` has finished: how a finished() that
  // returned true replays.
  virtual std::string waitModuleEnd(const std::string& handle) const { return "# module " + handle + " finished"; }
  // False when the syntax cannot carry control characters in an argument:
  // such a call is then written as a comment.
  virtual bool quotesControlCharacters() const { return true; }
  // A line a replay skips.
  virtual std::string comment(const std::string& text) const { return "# " + text; }
};

class LogFormaterTelnet : public LogFormater {
public:
  std::string init() const override;
  std::string initModule(const std::string& handle, const std::string& module,
                         const std::vector<std::string>& args = {}) const override;
  std::string sep() const override { return " "; }
  std::string stringParam(const std::string& text) const override;
  std::string cmd(std::uint32_t code) const override;
  std::string cmdModule(std::uint32_t code, const std::string& handle) const override;
  std::string cmdBeginParam() const override { return " "; }
  std::string cmdSep() const override { return " "; }
  std::string cmdEnd() const override { return std::string(); }
  std::string cmdModuleReadCommented(std::uint32_t) const override { return std::string(); }
  bool quotesControlCharacters() const override { return false; }
};

class LogFormaterMatlab : public LogFormater {
public:
  std::string init() const override;
  std::string initModule(const std::string& handle, const std::string& module,
                         const std::vector<std::string>& args = {}) const override;
  std::string sep() const override { return ", "; }
  std::string stringParam(const std::string& text) const override;
  std::string cmd(std::uint32_t code) const override;
  std::string cmdModule(std::uint32_t code, const std::string& handle) const override;
  std::string cmdBeginParam() const override { return sep(); }
  std::string cmdSep() const override { return ", "; }
  std::string cmdEnd() const override { return ");"; }
  std::string cmdModuleReadCommented(std::uint32_t code) const override;
  std::string waitModuleEnd(const std::string& handle) const override;
  std::string comment(const std::string& text) const override { return "% " + text; }
};

class LogFormaterPython : public LogFormater {
public:
  // The script connects to the data server at host:port.
  explicit LogFormaterPython(std::string host = "127.0.0.1", unsigned int port = 8004)
      : host_i(std::move(host)), port_i(port) {}
  std::string init() const override;
  std::string initModule(const std::string& handle, const std::string& module,
                         const std::vector<std::string>& args = {}) const override;
  std::string sep() const override { return ", "; }
  std::string stringParam(const std::string& text) const override;
  // An integer as Python writes it: a replay passes an int.
  std::string integerParam(std::int64_t value) const override { return std::to_string(value); }
  std::string cmd(std::uint32_t code) const override;
  std::string cmdModule(std::uint32_t code, const std::string& handle) const override;
  std::string cmdBeginParam() const override { return std::string(); }
  std::string cmdSep() const override { return ","; }
  std::string cmdEnd() const override { return ")"; }
  std::string cmdModuleReadCommented(std::uint32_t code) const override;
  std::string waitModuleEnd(const std::string& handle) const override;

private:
  std::string host_i;
  unsigned int port_i;
};

class LogCommand {
public:
  // Both belong to the connection and outlive the log.
  LogCommand(std::ostream* stream, std::string* lastLine);

  void setStream(std::ostream* stream) { stream_i = stream; }
  // The data server a Python log connects to (the syntax takes it at its
  // next updateStyle).
  void setServer(const std::string& host, unsigned int port) {
    host_i = host;
    port_i = port;
  }
  // A new log file gets the header before its first line, and its bound
  // anew.
  void restartHeader() {
    headerPending_i = true;
    written_i = 0;
    full_i = false;
  }
  // Bytes a log file takes at most (0: no bound); past them it gets one
  // comment that says so, and nothing more.
  void setMaxBytes(std::uint64_t bytes) { maxBytes_i = bytes; }
  void setMask(std::uint32_t mask) { mask_i = mask; }
  std::uint32_t mask() const { return mask_i; }
  // 0 telnet, 1 MATLAB, 2 Python; anything else is refused and the syntax kept.
  void updateStyle(std::uint32_t syntax);
  const LogFormater& formater() const { return *formater_i; }
  void suspend() { ++suspended_i; }
  void resume() {
    if (suspended_i > 0) --suspended_i;
  }

  void log(std::uint32_t code);
  void log(std::uint32_t code, const std::string& path);
  // A value on a path; integers as the syntax writes them (see
  // integerParam). Instantiated for long, double and unsigned long.
  template <typename T>
  void log(std::uint32_t code, const std::string& path, const T& value);
  void log(std::uint32_t code, const std::string& path, const std::uint8_t* data, std::size_t length);
  // Texts alone, such as the serial, interface and parameters of a device
  // connect.
  void log(std::uint32_t code, const std::vector<std::string>& texts);
  // A number alone, such as the time-out of a single poll.
  void log(std::uint32_t code, std::int64_t value);
  // A duration and a time-out, as the poll calls write them.
  void log(std::uint32_t code, double value, std::int64_t count);
  // Writes the header before the first logged line.
  void lazyHeader();
  // A line composed elsewhere: written unless suspended, whatever the mask.
  void writeLine(const std::string& line);

  // ---- A module's calls, whatever the mask, the module named h<handle>.
  // `args`: the creator's arguments as the caller gave them.
  void logModuleStart(std::uint64_t handle, const std::string& module, const std::vector<std::string>& args = {});
  void logModule(std::uint32_t code, std::uint64_t handle);
  void logModule(std::uint32_t code, std::uint64_t handle, const std::string& path);
  void logModule(std::uint32_t code, std::uint64_t handle, const std::string& path, const std::string& text);
  void logModule(std::uint32_t code, std::uint64_t handle, const std::string& path, double value);
  void logModule(std::uint32_t code, std::uint64_t handle, const std::string& path, std::int64_t value);
  // A finished() that returned true: a replay waits there for the end.
  void logModuleEnd(std::uint64_t handle);

private:
  // Whether a call is written at all: into the log file, or traced.
  bool gate(std::uint32_t code) const;
  bool toFile(std::uint32_t code) const { return (code & mask_i) != 0; }
  void write(std::string line, bool controlCharacters, bool intoFile = true);
  // Counts `bytes` more into the file: false once the bound is passed
  // (after the comment saying so).
  bool room(std::size_t bytes);

  std::ostream* stream_i;
  std::string* lastLine_i;
  std::uint32_t mask_i = 0;
  std::unique_ptr<LogFormater> formater_i;
  bool headerPending_i = true;
  std::uint32_t suspended_i = 0;
  std::uint64_t maxBytes_i = 0;
  std::uint64_t written_i = 0;
  bool full_i = false;
  std::string host_i = "127.0.0.1";
  unsigned int port_i = 8004;

  void moduleLine(std::uint32_t code, std::uint64_t handle, const std::vector<std::string>& params);
};

// Leaves the log out of what the client does on its own behalf (the checks
// and look-ups around a user's call), for as long as it lives.
class LogSuspended {
public:
  explicit LogSuspended(LogCommand& log) : log_i(log) { log_i.suspend(); }
  ~LogSuspended() { log_i.resume(); }
  LogSuspended(const LogSuspended&) = delete;
  LogSuspended& operator=(const LogSuspended&) = delete;

private:
  LogCommand& log_i;
};

}  // namespace norvex
