#pragma once
// The older server's thread dump (debug command -99): every line goes to the
// stream that standard output receives and, at level status, to the log.
// Each thread's own logClassData writes its record through it.

#include "VQBaseImpl.hpp"

#include <ostream>
#include <sstream>
#include <string>

namespace norvex {
namespace impl {

class ThreadReport {
public:
  explicit ThreadReport(std::ostream& os) : os_i(os) {}

  void line(const std::string& text);
  template <typename T>
  void line(const char* label, const T& value) {
    std::ostringstream text;
    text << label << value;
    line(text.str());
  }

  // "-- Class Log Data Start", name, children and the three state flags.
  void head(VQBaseImpl& thread, const std::string& className);
  void end();

private:
  std::ostream& os_i;
};

// The whole record of a thread that adds no lines of its own.
void reportThread(std::ostream& os, VQBaseImpl& thread);

}  // namespace impl
}  // namespace norvex
