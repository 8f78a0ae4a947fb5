/*
 * Attaches a synchronous Boost.Log sink to the process-wide core for the lifetime of one object
 * and keeps the level and text of the records it receives in memory. A record passes the VQLOG
 * check and the core, then reaches the backend, which appends it under a mutex; the queries search
 * a copy taken under the same mutex. The core's switch, its mirror and the severity threshold are
 * shared by the whole process, so a capture affects code outside its own test while it lives.
 */
#pragma once
// Collects the records written through VQLOG while it lives, at every level.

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
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace test {

struct LogEntry {
  logging::severity_level level;
  std::string text;
};

class LogCapture {
public:
  LogCapture()
      : backend_i(boost::make_shared<Backend>()),
        sink_i(boost::make_shared<Sink>(backend_i)),
        wasOn_i(boost::log::core::get()->get_logging_enabled()) {
    boost::log::core::get()->add_sink(sink_i);
    boost::log::core::get()->set_logging_enabled(true);
    // VQLOG consults this mirror, not the core, so turning on the core alone would still drop
    // records before they are built.
    logging::detail::setLoggingOn(true);
    // `trace` is 0, the lowest level, so severity >= threshold holds for all levels.
    logging::setSeverity(logging::trace);
  }
  ~LogCapture() {
    boost::log::core::get()->remove_sink(sink_i);
    boost::log::core::get()->set_logging_enabled(wasOn_i);
    logging::detail::setLoggingOn(wasOn_i);
    // The threshold ends at `warning` whatever it was before; just the on/off switch goes back to
    // its saved state.
    logging::setSeverity(logging::warning);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> entries() const { return backend_i->entries(); }

  std::size_t count(logging::severity_level level, const std::string& text) const {
    const auto all = entries();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const LogEntry& e) {
      return e.level == level && e.text == text;
    }));
  }

  // Texts of the given level that start with `prefix`, in order.
  std::vector<std::string> startingWith(logging::severity_level level, const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& e : entries()) {
      // `compare` clips to the text's length, so a text shorter than the prefix is simply unequal.
      // An empty prefix matches all texts of the level.
      if (e.level == level && e.text.compare(0, prefix.size(), prefix) == 0) found.push_back(e.text);
    }
    return found;
  }

private:
  // `synchronized_feeding` makes the frontend serialize the calls to `consume`. The mutex is still
  // needed because `entries` is called from test code, outside the frontend's lock.
  class Backend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
  public:
    void consume(const boost::log::record_view& rec) {
      const auto level = boost::log::extract<logging::severity_level>("Severity", rec);
      const auto text = rec[boost::log::expressions::smessage];
      std::lock_guard<std::mutex> lock(mutex_i);
      // A record without a severity is stored as `trace`, and one without a message as empty text.
      entries_i.push_back({level ? level.get() : logging::trace, text ? text.get() : std::string()});
    }
    std::vector<LogEntry> entries() const {
      std::lock_guard<std::mutex> lock(mutex_i);
      return entries_i;
    }

  private:
    mutable std::mutex mutex_i;
    std::vector<LogEntry> entries_i;
  };
  using Sink = boost::log::sinks::synchronous_sink<Backend>;

  // Declared before `sink_i` because members are initialized in this order and the sink is built
  // from the backend.
  boost::shared_ptr<Backend> backend_i;
  boost::shared_ptr<Sink> sink_i;
  bool wasOn_i;
};

}  // namespace test
}  // namespace norvex
