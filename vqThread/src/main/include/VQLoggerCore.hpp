#pragma once
// The Boost.Log side of the process logger: the global logger object and the
// sinks' filter. Ordinary code includes only VQLogger.hpp and writes VQLOG;
// this header is for the logger set-up and for code that needs Boost.Log.

#include "VQLogger.hpp"

#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/utility/value_ref.hpp>

namespace norvex {

// One thread-safe severity logger per process, created on first use.
BOOST_LOG_GLOBAL_LOGGER(vqLogger, boost::log::sources::severity_logger_mt<logging::severity_level>)

namespace logging {

// The sinks' filter: false when the record has no "Severity", otherwise
// severity >= threshold.
bool checkSeverityLevel(const boost::log::value_ref<severity_level>& level);

namespace detail {
// Mirrors the logging core's on/off switch so that isEnabled stays one load
// and one comparison. Only the logger set-up calls it.
void setLoggingOn(bool on) noexcept;
}  // namespace detail

}  // namespace logging
}  // namespace norvex
