/*
 * Attaches a sink to the Boost.Log core that writes message texts into a string stream, and
 * switches logging on for the lifetime of the object. The destructor detaches the sink and
 * restores the switch in both the core and the logger.
 */
#include "LogCapture.hpp"

#include "VQLoggerCore.hpp"

#include <boost/core/null_deleter.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/utility/formatting_ostream.hpp>
#include <boost/smart_ptr/make_shared_object.hpp>

namespace norvex {
namespace test {

namespace sinks = boost::log::sinks;

struct LogCapture::Sink : sinks::synchronous_sink<sinks::text_ostream_backend> {
  using synchronous_sink::synchronous_sink;
};

LogCapture::LogCapture() : core_i(boost::log::core::get()), lines_i(std::make_shared<std::ostringstream>()) {
  auto backend = boost::make_shared<sinks::text_ostream_backend>();
  // lines_i owns the stream, so the backend gets a pointer that deletes nothing.
  backend->add_stream(boost::shared_ptr<std::ostream>(lines_i.get(), boost::null_deleter()));
  sink_i = boost::make_shared<Sink>(backend);
  sink_i->set_formatter(boost::log::expressions::stream << boost::log::expressions::smessage);
  core_i->add_sink(sink_i);
  // Records reach sinks only while the core is on; the logger mirrors its switch.
  wasEnabled_i = core_i->get_logging_enabled();
  core_i->set_logging_enabled(true);
  logging::detail::setLoggingOn(true);
}

LogCapture::~LogCapture() {
  // The core shares ownership of the sink, which would otherwise go on writing to the stream after
  // lines_i is freed.
  core_i->remove_sink(sink_i);
  core_i->set_logging_enabled(wasEnabled_i);
  logging::detail::setLoggingOn(wasEnabled_i);
}

std::string LogCapture::text() const {
  sink_i->flush();
  return lines_i->str();
}

void LogCapture::clear() { lines_i->str(""); }

}  // namespace test
}  // namespace norvex
