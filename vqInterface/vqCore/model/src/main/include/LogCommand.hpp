#pragma once
// The API command log: every call a client connection makes, written as one
// line of a script that replays it, in the older server's text protocol
// ("telnet", 0), MATLAB (1) or Python (2) syntax.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {

class LogFormater {
public:
  virtual ~LogFormater() = default;
  virtual std::string init() const = 0;
  virtual std::string initModule(const std::string& handle, const std::string& module) const = 0;
  virtual std::string close() const { return std::string(); }
  virtual std::string sep() const = 0;
  // A text argument, quoted so that a replay sees exactly these bytes.
  virtual std::string stringParam(const std::string& text) const = 0;
  virtual std::string cmd(std::uint32_t code) const = 0;
  virtual std::string cmdModule(std::uint32_t code, const std::string& handle) const = 0;
  virtual std::string cmdBeginParam() const = 0;
  virtual std::string cmdSep() const = 0;
  virtual std::string cmdEnd() const = 0;
  virtual std::string cmdModuleReadCommented(std::uint32_t code) const = 0;
  // False when the syntax cannot carry control characters in an argument:
  // such a call is then written as a comment.
  virtual bool quotesControlCharacters() const { return true; }
};

class LogFormaterTelnet : public LogFormater {
public:
  std::string init() const override;
  std::string initModule(const std::string& handle, const std::string& module) const override;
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
  std::string initModule(const std::string& handle, const std::string& module) const override;
  std::string sep() const override { return ", "; }
  std::string stringParam(const std::string& text) const override;
  std::string cmd(std::uint32_t code) const override;
  std::string cmdModule(std::uint32_t code, const std::string& handle) const override;
  std::string cmdBeginParam() const override { return sep(); }
  std::string cmdSep() const override { return ", "; }
  std::string cmdEnd() const override { return ");"; }
  std::string cmdModuleReadCommented(std::uint32_t code) const override;
};

class LogFormaterPython : public LogFormater {
public:
  std::string init() const override;
  std::string initModule(const std::string& handle, const std::string& module) const override;
  std::string sep() const override { return ", "; }
  std::string stringParam(const std::string& text) const override;
  std::string cmd(std::uint32_t code) const override;
  std::string cmdModule(std::uint32_t code, const std::string& handle) const override;
  std::string cmdBeginParam() const override { return std::string(); }
  std::string cmdSep() const override { return ","; }
  std::string cmdEnd() const override { return ")"; }
  std::string cmdModuleReadCommented(std::uint32_t code) const override;
};

class LogCommand {
public:
  // Both belong to the connection and outlive the log.
  LogCommand(std::ostream* stream, std::string* lastLine);

  void setStream(std::ostream* stream) { stream_i = stream; }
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
  // A value on a path; integers are written as doubles. Instantiated for
  // long, double and unsigned long.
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

private:
  bool gate(std::uint32_t code) const { return (code & mask_i) != 0 && suspended_i == 0; }
  void write(std::string line, bool controlCharacters);

  std::ostream* stream_i;
  std::string* lastLine_i;
  std::uint32_t mask_i = 0;
  std::unique_ptr<LogFormater> formater_i;
  bool headerPending_i = true;
  std::uint32_t suspended_i = 0;
};

}  // namespace norvex
