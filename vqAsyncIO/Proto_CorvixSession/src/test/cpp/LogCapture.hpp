#pragma once
// Collects the text of every log record written while it lives, and keeps
// them off the console. Protocol faults must be logged with their exact
// texts; random input makes the decoder log them by the thousand.

#include <boost/log/core/core.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <sstream>
#include <string>

namespace norvex {
namespace test {

class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // One line per record, message text only.
  std::string text() const;
  void clear();

private:
  struct Sink;
  // Held so that a capture living in a static outlasts nothing it needs.
  boost::log::core_ptr core_i;
  std::shared_ptr<std::ostringstream> lines_i;
  boost::shared_ptr<Sink> sink_i;
  bool wasEnabled_i = false;
};

}  // namespace test
}  // namespace norvex
