// The record path shared by every deliverable: threshold, level names and the
// global logger. The sink set-up lives in VQLogSetup.cpp so that libraries
// which never set up sinks do not link it.
#include "VQLogger.hpp"

#include "VQLogSetup.hpp"
#include "VQLoggerCore.hpp"

#include <boost/log/keywords/severity.hpp>
#include <boost/log/sources/record_ostream.hpp>

#include <atomic>
#include <iostream>
#include <utility>

namespace norvex {

BOOST_LOG_GLOBAL_LOGGER_DEFAULT(vqLogger, boost::log::sources::severity_logger_mt<logging::severity_level>)

namespace logging {

namespace {
constexpr int kHighestLevel = status;

std::atomic<int> threshold{warning};
// Boost.Log starts switched on; the set-up unit switches it off at load time.
std::atomic<bool> loggingOn{true};

const char* const names[] = {"trace", "info", "debug", "warning", "error", "fatal", "status"};
}  // namespace

std::ostream& operator<<(std::ostream& os, severity_level level) {
  const int v = static_cast<int>(level);
  if (v >= 0 && v <= kHighestLevel) return os << names[v];
  return os << v;
}

bool isEnabled(severity_level level) noexcept {
  return loggingOn.load(std::memory_order_relaxed) &&
         static_cast<int>(level) >= threshold.load(std::memory_order_relaxed);
}

void setSeverity(int level) { threshold.store(level > kHighestLevel ? kHighestLevel : level); }

bool checkSeverityLevel(const boost::log::value_ref<severity_level>& level) {
  if (!level) return false;
  return static_cast<int>(level.get()) >= threshold.load(std::memory_order_relaxed);
}

namespace detail {
void setLoggingOn(bool on) noexcept { loggingOn.store(on); }
}  // namespace detail

Record::~Record() {
  // A destructor must not throw; a record that cannot be written is reported
  // on stderr, the one place left to report it.
  try {
    auto& logger = vqLogger::get();
    boost::log::record rec = logger.open_record(boost::log::keywords::severity = level_i);
    if (!rec) return;  // no sink accepts it
    {
      boost::log::record_ostream out(rec);
      out << text_i.str();
    }
    logger.push_record(std::move(rec));
  } catch (const std::exception& e) {
    std::cerr << "Error: Caught exception '" << e.what() << "' while writing a log record." << std::endl;
  } catch (...) {
    std::cerr << "Error: Caught unknown exception while writing a log record." << std::endl;
  }
}

}  // namespace logging
}  // namespace norvex
