#pragma once
// Records every log line written through VQLOG while it lives, at every
// level, so a test can check what was logged. In a program that set up no
// sinks it also keeps the records off the console. Header-only: tests of the
// lower modules take it through vqTestSupportHeaders without linking the
// test-support library.

#include "VQLogSetup.hpp"
#include "VQLogger.hpp"
#include "VQLoggerCore.hpp"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace test {

class LogRecorder {
public:
  struct Line {
    logging::severity_level level;
    std::string text;
  };

  LogRecorder()
      : core_i(boost::log::core::get()),
        backend_i(boost::make_shared<Backend>()),
        sink_i(boost::make_shared<Sink>(backend_i)),
        wasOn_i(core_i->get_logging_enabled()) {
    core_i->add_sink(sink_i);
    core_i->set_logging_enabled(true);
    logging::detail::setLoggingOn(true);
    logging::setSeverity(logging::trace);
  }
  ~LogRecorder() {
    core_i->remove_sink(sink_i);
    core_i->set_logging_enabled(wasOn_i);
    logging::detail::setLoggingOn(wasOn_i);
    logging::setSeverity(logging::warning);
  }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<Line> lines() const { return backend_i->lines(); }

  // Message texts of every level, in order.
  std::vector<std::string> texts() const {
    std::vector<std::string> found;
    for (const auto& line : lines()) found.push_back(line.text);
    return found;
  }

  // How many lines of the level read exactly text.
  std::size_t count(logging::severity_level level, const std::string& text) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [&](const Line& line) { return line.level == level && line.text == text; }));
  }

  // Texts of the level that begin with prefix, in order.
  std::vector<std::string> startingWith(logging::severity_level level, const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : lines()) {
      if (line.level == level && line.text.compare(0, prefix.size(), prefix) == 0) found.push_back(line.text);
    }
    return found;
  }

  // Forgets what was recorded; a long run clears between steps so the record stays small.
  void clear() { backend_i->clear(); }

private:
  class Backend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
  public:
    void consume(const boost::log::record_view& record) {
      const auto level = boost::log::extract<logging::severity_level>("Severity", record);
      const auto text = record[boost::log::expressions::smessage];
      std::lock_guard<std::mutex> lock(mutex_i);
      lines_i.push_back({level ? level.get() : logging::trace, text ? text.get() : std::string()});
    }
    std::vector<Line> lines() const {
      std::lock_guard<std::mutex> lock(mutex_i);
      return lines_i;
    }
    void clear() {
      std::lock_guard<std::mutex> lock(mutex_i);
      lines_i.clear();
    }

  private:
    mutable std::mutex mutex_i;
    std::vector<Line> lines_i;
  };
  using Sink = boost::log::sinks::synchronous_sink<Backend>;

  // Held so that a recorder living in a static (a fuzz target's) does not
  // outlive the logging core it removes its sink from.
  boost::log::core_ptr core_i;
  boost::shared_ptr<Backend> backend_i;
  boost::shared_ptr<Sink> sink_i;
  bool wasOn_i;
};

}  // namespace test
}  // namespace norvex
