// Sink set-up of the process logger: console and rotating files.
#include "VQLogSetup.hpp"

#include "VQLoggerCore.hpp"

#include <boost/core/null_deleter.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/log/attributes/attribute.hpp>
#include <boost/log/attributes/attribute_value.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/sinks/unlocked_frontend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/utility/type_dispatch/type_dispatcher.hpp>
#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/make_shared_object.hpp>
#include <boost/type_index.hpp>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>

namespace norvex {
namespace logging {

namespace {

namespace attrs = boost::log::attributes;
namespace expr = boost::log::expressions;
namespace keywords = boost::log::keywords;
namespace sinks = boost::log::sinks;

// A full file has 102400 bytes, so the folder limit of 16777216 bytes holds about 163 of them. The
// collector deletes the oldest files when that limit is passed or the free space falls below the
// minimum.
constexpr std::uintmax_t kRotationSize = std::uintmax_t{100} * 1024;
constexpr std::uintmax_t kMaxFolderSize = std::uintmax_t{16} * 1024 * 1024;
constexpr std::uintmax_t kMinFreeSpace = std::uintmax_t{100} * 1024 * 1024;

// Serialises initLogs and initLogsTo, so that two threads cannot both find logging not set up and
// add their sinks twice.
std::mutex setupMutex;
// Guarded by setupMutex.
boost::shared_ptr<sinks::text_file_backend> fileBackend;

// "Line #". Boost.Log acquires every attribute while it runs the filters, so a
// plain counter would also number the records that no sink takes. This value
// draws its number when a sink first writes it: a rejected record takes
// none, and both sinks see the one number of the record.
class WrittenRecordNumber : public boost::log::attribute {
  // The part all records share: it makes a new Value for each record and holds the next number to
  // give out.
  class Counter : public boost::log::attribute::impl {
  public:
    boost::log::attribute_value get_value() override;
    // The first written record is number 0; after 4294967295 the count wraps to 0.
    std::atomic<std::uint32_t> next_i{0};
  };

  // The part that belongs to one record. It shares ownership of the counter, so it can still draw
  // its number after the attribute object is gone.
  class Value : public boost::log::attribute_value::impl {
  public:
    explicit Value(boost::intrusive_ptr<Counter> counter) : counter_i(std::move(counter)) {}
    bool dispatch(boost::log::type_dispatcher& dispatcher) override {
      auto callback = dispatcher.get_callback<std::uint32_t>();
      // A caller that cannot take this type gets false and uses up no number.
      if (!callback) return false;
      // The console and the file formatter both dispatch the same value. With 7 next in line, the
      // first draws 7, the second reads the stored 7, and the next written record gets 8.
      std::call_once(drawn_i, [this] { number_i = counter_i->next_i.fetch_add(1); });
      callback(number_i);
      return true;
    }
    boost::typeindex::type_index get_type() const override { return boost::typeindex::type_id<std::uint32_t>(); }

  private:
    boost::intrusive_ptr<Counter> counter_i;
    std::once_flag drawn_i;
    std::uint32_t number_i = 0;
  };

public:
  WrittenRecordNumber() : boost::log::attribute(boost::intrusive_ptr<Counter>(new Counter())) {}
};

boost::log::attribute_value WrittenRecordNumber::Counter::get_value() {
  // Draws no number yet. The raw pointer can become an owning one here because Boost.Log keeps the
  // reference count inside the object.
  return boost::log::attribute_value(boost::intrusive_ptr<Value>(new Value(this)));
}

// Reads the severity alone, so filtering never draws a line number. A record without a severity is
// rejected, and since the threshold is read for each record, setSeverity also acts on sinks
// already in place.
bool passes(const boost::log::attribute_value_set& values) {
  return checkSeverityLevel(values["Severity"].extract<severity_level>());
}

// The operands fill %1% to %5% in order. Each is looked up by name and type, so both must match
// what addGlobalAttributes and the logger supply; a field that does not match stays empty.
boost::log::formatter recordFormat(const char* timeFormat) {
  return expr::format("%1% [%2%] [%3%] [%4%] %5%") %
         expr::format_date_time<boost::posix_time::ptime>("TimeStamp", timeFormat) %
         expr::attr<attrs::current_thread_id::value_type>("ThreadID") % expr::attr<std::uint32_t>("Line #") %
         expr::attr<severity_level>("Severity") % expr::smessage;
}

void addConsoleSink() {
  auto backend = boost::make_shared<sinks::text_ostream_backend>();
  // std::clog is not ours to delete, hence the deleter that does nothing.
  backend->add_stream(boost::shared_ptr<std::ostream>(&std::clog, boost::null_deleter()));
  auto sink = boost::make_shared<sinks::synchronous_sink<sinks::text_ostream_backend>>(backend);
  // Time of day only: a warning with number 7 reads like 14:05.09.123456 [thread id] [7] [warning]
  // text.
  sink->set_formatter(recordFormat("%H:%M.%S.%f"));
  sink->set_filter(&passes);
  boost::log::core::get()->add_sink(sink);
}

void addFileSink(const std::string& name, const std::string& dir) {
  const boost::filesystem::path directory(dir);
  // %5N is the file counter padded to five digits, so file 7 of vqServer ends in _00007.log after
  // the date. Truncating would empty an existing file of the same name; the scan below prevents
  // that by moving the counter past the files found.
  auto backend = boost::make_shared<sinks::text_file_backend>(
      keywords::file_name = directory / (name + "_%Y%m%d_%5N.log"), keywords::rotation_size = kRotationSize,
      keywords::open_mode = std::ios_base::out | std::ios_base::trunc, keywords::auto_flush = true);
  // Has to be set before scan_for_files, which works through the collector.
  backend->set_file_collector(sinks::file::make_collector(
      keywords::target = directory, keywords::max_size = kMaxFolderSize, keywords::min_free_space = kMinFreeSpace));
  // Existing files join the collector's accounting and the counter continues after them.
  backend->scan_for_files();
  // A second reference beside the sink's own, for currentLogFile; closeLogs has to drop it too.
  fileBackend = backend;
  auto sink = boost::make_shared<sinks::synchronous_sink<sinks::text_file_backend>>(backend);
  sink->set_formatter(recordFormat("%Y-%m-%d %H:%M.%S.%f"));
  sink->set_filter(&passes);
  boost::log::core::get()->add_sink(sink);
}

// Hands each record to a writer of the host's. Unlocked: the writer takes
// the host's own lock (the GIL), and a sink lock of ours beside it could
// deadlock against a thread that holds the host's lock while it logs.
class WriterBackend : public sinks::basic_formatted_sink_backend<char, sinks::concurrent_feeding> {
public:
  explicit WriterBackend(LogWriter write) : write_i(std::move(write)) {}
  void consume(const boost::log::record_view& record, const string_type& message) {
    const auto level = record["Severity"].extract<severity_level>();
    // The level goes out as its number, a warning as 3. The filter already rejects records without
    // a severity, so info is only a fallback.
    write_i(level ? static_cast<int>(*level) : static_cast<int>(info), message);
  }

private:
  LogWriter write_i;
};

// These attributes double as the mark that logging is set up, which initLogs, initLogsTo and
// SwitchOffUntilInit test. Both set-ups add them after their sink, so a sink that cannot be built
// leaves no mark and a later call can try again.
void addGlobalAttributes() {
  auto core = boost::log::core::get();
  core->add_global_attribute("TimeStamp", attrs::local_clock());
  core->add_global_attribute("Line #", WrittenRecordNumber());
  core->add_global_attribute("ThreadID", attrs::current_thread_id());
}

void closeLogsAtExit() { closeLogs(); }

// Records written before initLogs are discarded, and so is everything of a
// program that links the set-up but never calls it.
struct SwitchOffUntilInit {
  SwitchOffUntilInit() {
    // Runs during static initialisation, where an escaping exception would end the program.
    try {
      auto core = boost::log::core::get();
      // Attributes found here mean that another static object has set logging up already; it then
      // stays on.
      if (core->get_global_attributes().empty()) {
        core->set_logging_enabled(false);
        detail::setLoggingOn(false);
      }
    } catch (const std::exception&) {
      std::cerr << "Error: Caught exception during logging initialization." << std::endl;
    }
  }
};
const SwitchOffUntilInit switchOffUntilInit;

}  // namespace

bool initLogs(const std::string& name) {
  const std::lock_guard<std::mutex> lock(setupMutex);
  auto core = boost::log::core::get();
  if (!core->get_global_attributes().empty()) return true;

  try {
    addConsoleSink();
    addGlobalAttributes();
    // There are two switches: this one opens the Boost.Log core, the next one is the flag
    // isEnabled reads. Both must be on before a record that asks isEnabled first can reach a sink.
    core->set_logging_enabled(true);
    detail::setLoggingOn(true);
  } catch (const std::exception& e) {
    std::cerr << "Error: Caught exception '" << e.what() << "' during console logging start." << std::endl;
    return false;
  }

  try {
    // From here on a failure costs only the file: the console sink already works, so the result
    // stays true. An empty directory name also leaves logging on the console alone.
    const std::string dir = identifyLogDirectory(name);
    if (!dir.empty()) {
      addFileSink(name, dir);
      std::cout << "Will log to directory '" << dir << "'" << std::endl;
    }
  } catch (const std::exception& e) {
    std::cerr << "Warning: Caught exception '" << e.what() << "' during file logging start. Will not log to file."
              << std::endl;
  }

  // Registered once, since later calls return early. When initLogs is called from main, the
  // handler runs before the destructors of this unit's statics, so the mutex and the backend
  // pointer still exist.
  std::atexit(closeLogsAtExit);
  return true;
}

bool initLogs() { return initLogs("vqServer"); }

bool initLogsTo(LogWriter write) {
  const std::lock_guard<std::mutex> lock(setupMutex);
  auto core = boost::log::core::get();
  if (!core->get_global_attributes().empty()) return false;
  try {
    auto sink = boost::make_shared<sinks::unlocked_sink<WriterBackend>>(
        boost::make_shared<WriterBackend>(std::move(write)));
    // Only the message text is formatted; the severity travels beside it through consume.
    sink->set_formatter(expr::stream << expr::smessage);
    sink->set_filter(&passes);
    core->add_sink(sink);
    addGlobalAttributes();
    core->set_logging_enabled(true);
    detail::setLoggingOn(true);
  } catch (const std::exception& e) {
    std::cerr << "Error: Caught exception '" << e.what() << "' during logging start." << std::endl;
    return false;
  }
  return true;
}

std::string currentLogFile() {
  const std::lock_guard<std::mutex> lock(setupMutex);
  // Null after a start without a log directory, after initLogsTo and after closeLogs.
  if (!fileBackend) return std::string();
  return fileBackend->get_current_file_name().string();
}

void closeLogs() {
  auto core = boost::log::core::get();
  // Flushes while the core still knows the sinks; after their removal it would reach none.
  core->flush();
  core->remove_all_sinks();
  {
    const std::lock_guard<std::mutex> lock(setupMutex);
    // Without this the static pointer would keep the backend, and with it the open file, alive
    // after the sinks are gone.
    fileBackend.reset();
  }
  // Without sinks Boost.Log would fall back to its default console sink.
  core->set_logging_enabled(false);
  detail::setLoggingOn(false);
}

}  // namespace logging
}  // namespace norvex
