/*
 * Writes API calls as lines of a script, in the syntax of the current formater. The log overloads
 * ask gate first, build the text from the formater's pieces and hand it to write, which copies it
 * to the trace log and, for codes chosen for the file, puts the pending header and then the line
 * on the stream. Module calls go through moduleLine or writeLine instead, where suspended_i alone
 * holds them back. room counts the bytes written and closes the log once the limit is passed.
 */
#include "LogCommand.hpp"

#include "FormatDouble.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <type_traits>

namespace norvex {

namespace {

bool hasControlCharacter(const std::string& text) {
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative without this cast and pass for
    // control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

LogCommand::LogCommand(std::ostream* stream, std::string* lastLine)
    : stream_i(stream), lastLine_i(lastLine), formater_i(std::make_unique<LogFormaterTelnet>()) {}

void LogCommand::updateStyle(std::uint32_t syntax) {
  switch (syntax) {
    case 0: formater_i = std::make_unique<LogFormaterTelnet>(); break;
    case 1: formater_i = std::make_unique<LogFormaterMatlab>(); break;
    // The Python formater is given the host and port as they are at this moment; its header opens
    // the connection with them.
    case 2: formater_i = std::make_unique<LogFormaterPython>(host_i, port_i); break;
    default: VQ_THROW(VQException("Illegal format type for logger."));
  }
}

void LogCommand::lazyHeader() {
  // With mask_i at 0 the header stays pending and is tried again at the next line.
  if (mask_i == 0 || !headerPending_i) return;
  const std::string header = formater_i->init();
  if (stream_i && room(header.size() + 1)) *stream_i << header << std::endl;
  headerPending_i = false;
}

bool LogCommand::room(std::size_t bytes) {
  if (maxBytes_i == 0) return true;
  if (full_i) return false;
  // The line is counted before the test: with a limit of 100 and 90 written, a 19-character line
  // plus its newline makes 110, so it is dropped whole and the log is full.
  written_i += bytes;
  if (written_i <= maxBytes_i) return true;
  full_i = true;
  // This note goes out past the limit and is not counted; full_i is already set, so later lines do
  // not repeat it.
  if (stream_i) {
    *stream_i << formater_i->comment("The log holds " + std::to_string(maxBytes_i) + " bytes: nothing more is logged.")
              << std::endl;
  }
  return false;
}

bool LogCommand::gate(std::uint32_t code) const {
  // Lets the overloads return before any text is built. At trace level, calls not meant for the
  // file pass as well, which is why write is told toFile(code) separately.
  return suspended_i == 0 && (toFile(code) || logging::isEnabled(logging::trace));
}

void LogCommand::write(std::string line, bool controlCharacters, bool intoFile) {
  // At trace level each call goes to the process log as well, logged to a
  // file or not.
  VQLOG(trace) << "Call: " << line;
  if (!intoFile) return;
  lazyHeader();
  // A syntax that cannot quote them keeps the call from running on replay.
  if (controlCharacters && !formater_i->quotesControlCharacters()) line = "# " + line;
  // lastLine_i gets the line even when there is no stream or no room left.
  if (lastLine_i) *lastLine_i = line;
  if (stream_i && room(line.size() + 1)) *stream_i << line << std::endl;
}

void LogCommand::writeLine(const std::string& line) {
  if (suspended_i > 0) return;
  write(line, false);
}

void LogCommand::log(std::uint32_t code) {
  if (!gate(code)) return;
  write(formater_i->cmd(code) + formater_i->cmdEnd(), false, toFile(code));
}

void LogCommand::log(std::uint32_t code, const std::string& path) {
  if (!gate(code)) return;
  const LogFormater& f = *formater_i;
  write(f.cmd(code) + f.cmdBeginParam() + f.stringParam(path) + f.cmdEnd(), hasControlCharacter(path), toFile(code));
}

std::string LogFormater::integerParam(std::int64_t value) const { return formatDouble(double(value)); }

template <typename T>
void LogCommand::log(std::uint32_t code, const std::string& path, const T& value) {
  if (!gate(code)) return;
  const LogFormater& f = *formater_i;
  const std::string number = std::is_integral<T>::value ? f.integerParam(static_cast<std::int64_t>(value))
                                                        : formatDouble(double(value));
  write(f.cmd(code) + f.cmdBeginParam() + f.stringParam(path) + f.sep() + number + f.cmdEnd(),
        hasControlCharacter(path), toFile(code));
}

// The template body lives in this source file, so callers elsewhere can link to these three types
// only; another type needs its own line here.
template void LogCommand::log<long>(std::uint32_t, const std::string&, const long&);
template void LogCommand::log<double>(std::uint32_t, const std::string&, const double&);
template void LogCommand::log<unsigned long>(std::uint32_t, const std::string&, const unsigned long&);

void LogCommand::log(std::uint32_t code, const std::string& path, const std::uint8_t* data, std::size_t length) {
  if (!gate(code)) return;
  const LogFormater& f = *formater_i;
  // Null data counts as empty. The explicit length keeps zero bytes inside the data.
  const std::string bytes(reinterpret_cast<const char*>(data), data ? length : 0);
  write(f.cmd(code) + f.cmdBeginParam() + f.stringParam(path) + f.sep() + f.stringParam(bytes) + f.cmdEnd(),
        hasControlCharacter(path) || hasControlCharacter(bytes), toFile(code));
}

void LogCommand::log(std::uint32_t code, const std::vector<std::string>& texts) {
  if (!gate(code)) return;
  const LogFormater& f = *formater_i;
  std::string line = f.cmd(code) + f.cmdBeginParam();
  bool control = false;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    line += (i > 0 ? f.sep() : std::string()) + f.stringParam(texts[i]);
    control = control || hasControlCharacter(texts[i]);
  }
  write(line + f.cmdEnd(), control, toFile(code));
}

void LogCommand::log(std::uint32_t code, std::int64_t value) {
  if (!gate(code)) return;
  const LogFormater& f = *formater_i;
  write(f.cmd(code) + f.cmdBeginParam() + std::to_string(value) + f.cmdEnd(), false, toFile(code));
}

void LogCommand::log(std::uint32_t code, double value, std::int64_t count) {
  if (!gate(code)) return;
  const LogFormater& f = *formater_i;
  write(f.cmd(code) + f.cmdBeginParam() + formatDouble(value) + f.sep() + std::to_string(count) + f.cmdEnd(), false,
        toFile(code));
}

// ---- Module calls ------------------------------------------------------------

namespace {
// Handle 3 becomes h3, which MATLAB and Python both accept as a variable name; a bare number they
// would not.
std::string handleName(std::uint64_t handle) { return "h" + std::to_string(handle); }
}  // namespace

void LogCommand::logModuleStart(std::uint64_t handle, const std::string& module, const std::vector<std::string>& args) {
  writeLine(formater_i->initModule(handleName(handle), module, args));
}

// The params must already be quoted or formatted for the syntax, as the logModule overloads do.
// The first follows cmdBeginParam and the others a separator; an empty list writes neither.
void LogCommand::moduleLine(std::uint32_t code, std::uint64_t handle, const std::vector<std::string>& params) {
  if (suspended_i > 0) return;
  const LogFormater& f = *formater_i;
  std::string line = f.cmdModule(code, handleName(handle));
  for (std::size_t i = 0; i < params.size(); ++i) line += (i == 0 ? f.cmdBeginParam() : f.sep()) + params[i];
  line += f.cmdEnd() + f.cmdModuleReadCommented(code);
  write(line, false);
}

void LogCommand::logModule(std::uint32_t code, std::uint64_t handle) { moduleLine(code, handle, {}); }

void LogCommand::logModule(std::uint32_t code, std::uint64_t handle, const std::string& path) {
  moduleLine(code, handle, {formater_i->stringParam(path)});
}

void LogCommand::logModule(std::uint32_t code, std::uint64_t handle, const std::string& path, const std::string& text) {
  moduleLine(code, handle, {formater_i->stringParam(path), formater_i->stringParam(text)});
}

void LogCommand::logModule(std::uint32_t code, std::uint64_t handle, const std::string& path, double value) {
  moduleLine(code, handle, {formater_i->stringParam(path), formatDouble(value)});
}

void LogCommand::logModule(std::uint32_t code, std::uint64_t handle, const std::string& path, std::int64_t value) {
  moduleLine(code, handle, {formater_i->stringParam(path), std::to_string(value)});
}

void LogCommand::logModuleEnd(std::uint64_t handle) { writeLine(formater_i->waitModuleEnd(handleName(handle))); }

}  // namespace norvex
