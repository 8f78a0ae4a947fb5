#pragma once
// The process logger. Code anywhere writes
//     VQLOG(warning) << "text " << value;
// The text is formatted only when the record will pass the threshold, so a
// disabled level costs one comparison. Sinks are set up once per program by
// logging::initLogs (see VQLogSetup.hpp); libraries never set up sinks.

#include <ostream>
#include <sstream>
#include <string>

namespace norvex {
namespace logging {

enum severity_level { trace = 0, info = 1, debug = 2, warning = 3, error = 4, fatal = 5, status = 6 };

std::ostream& operator<<(std::ostream& os, severity_level level);

// True when a record of this level would reach a sink.
bool isEnabled(severity_level level) noexcept;

// One record: collects the text and hands it to the sinks when destroyed.
class Record {
public:
  explicit Record(severity_level level) : level_i(level) {}
  ~Record();
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  std::ostream& stream() { return text_i; }

private:
  severity_level level_i;
  std::ostringstream text_i;
};

namespace detail {
// Turns the streamed expression into void, so that VQLOG is one expression
// and `if (x) VQLOG(...) << ...; else ...` binds as written.
struct Voidify {
  void operator&(std::ostream&) const noexcept {}
};
}  // namespace detail

}  // namespace logging
}  // namespace norvex

#define VQLOG(level)                                      \
  !::norvex::logging::isEnabled(::norvex::logging::level) \
      ? (void)0                                           \
      : ::norvex::logging::detail::Voidify() & ::norvex::logging::Record(::norvex::logging::level).stream()
