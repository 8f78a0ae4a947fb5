// vqServerKT7: the older data server. Serves its own nodes under /VQ (and the
// devices of the device groups it scans) to clients over the ASCII command
// language and, after "proto bin", the binary protocol.

#include "DeviceGroupFactory.hpp"
#include "ExceptionCarrier.hpp"
#include "KT7Defaults.hpp"
#include "KT7Server.hpp"
#include "ProgramConsole.hpp"
#include "ProgramOptions.hpp"
#include "VQException.hpp"
#include "VQLogSetup.hpp"
#include "VQLogger.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/program_options.hpp>
#include <boost/thread/thread.hpp>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace po = boost::program_options;
using namespace norvex;

namespace {

// Set by the signal handler and polled by serve. The handler does nothing else, because very
// little may be called inside one; the stop itself runs on the main thread.
std::atomic<bool> signalled{false};
void onSignal(int) { signalled = true; }

// Standard input has data (or is at its end, or cannot be tested).
bool consoleKey() {
  // Descriptor 0 is standard input, and the zero timeout makes this a test that does not wait.
  // Nothing is read, so the input stays pending.
  pollfd descriptor{0, POLLIN, 0};
  const int ready = ::poll(&descriptor, 1, 0);
  return ready != 0;
}

const std::string kStars(46, '*');

void logError(const std::string& text) {
  VQLOG(error) << kStars;
  VQLOG(error) << "Error: " << text;
  VQLOG(error) << kStars;
}

// The diagnostic text can be had just for an exception being handled, hence the rethrow. A null
// pointer must be caught first, as rethrowing it is undefined.
std::string describe(const std::exception_ptr& failure) {
  if (!failure) return "<empty>";
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    return boost::current_exception_diagnostic_information();
  }
}

// The port setting is a signed 16-bit value.
std::int16_t portNumber(const std::string& text) { return static_cast<std::int16_t>(cli::portNumber(text, 1, 32767)); }

// The port is taken as text so that portNumber does the parsing and the range check; the other
// values are converted by the option library.
po::options_description describeOptions() {
  po::options_description options("Options");
  options.add_options()("help,h", "Produce help message")("version,v", "Print version string")(
      "prog-always", po::value<bool>()->default_value(false), "Always program a bitstream")(
      "open-override", cli::switchOption(nullptr, false),
      "Start the server listening on connections from outside (alone, or with 1 or 0)")(
      "port,p", po::value<std::string>()->default_value(std::to_string(Defaults::serverPort())),
      "The port on which the server should listen (1 to 32767)")("endless", po::value<bool>()->default_value(true),
                                                                 "Run the server in endless mode")(
      "debug", po::value<int>()->default_value(3),
      "Set the debug level (trace:0, info:1, debug:2, warning:3, error:4, fatal:5, status:6)");
  return options;
}

// The command line, read before anything is started or written, so that
// --help and a mistake leave no log folder behind.
po::variables_map readCommandLine(int argc, char** argv, const po::options_description& options) {
  po::variables_map values;
  const po::parsed_options parsed = po::parse_command_line(argc, argv, options);
  cli::rejectPositional(parsed);
  po::store(parsed, values);
  po::notify(values);
  // Called for its check alone and the result dropped: a bad port is refused here, before the logs
  // exist. serve converts the text again.
  portNumber(values["port"].as<std::string>());
  // Below 0 is no level; above the highest, the logger takes the highest.
  if (values["debug"].as<int>() < 0) cli::checkDebugLevel(values["debug"].as<int>());
  return values;
}

// Runs the server until a stop signal or, when not endless, console input, and then returns
// normally. A failure reported through serverCarrier is thrown to main after the server has been
// told to stop.
void serve(Server& server, exception::ExceptionCarrier& serverCarrier, exception::ExceptionCarrier& childCarrier,
           const po::variables_map& values) {
  const bool progAlways = values["prog-always"].as<bool>();
  if (progAlways) std::cout << "Prog-always option set.\n";
  int openOverride = 0;
  if (values["open-override"].as<bool>()) {
    std::cout << "Open-override option set.\n";
    openOverride = 1;
  }
  const bool endless = values["endless"].as<bool>();
  logging::setSeverity(values["debug"].as<int>());

  // The group is added before configure and start. Without one the server still runs.
  if (std::shared_ptr<DeviceGroup> group = makeKT7DeviceGroup(childCarrier)) server.addDeviceGroup(group);
  server.configure(portNumber(values["port"].as<std::string>()), progAlways, openOverride);
  server.start();
  while (true) {
    if (signalled) break;
    if (!endless && consoleKey()) break;
    std::exception_ptr failure;
    if (serverCarrier.error(failure)) {
      VQLOG(debug) << "Caught exception in a thread. Will rethrow.";
      // Both carriers are closed before the stop and the rethrow; the failure itself is already
      // held in the local pointer.
      serverCarrier.close();
      childCarrier.close();
      server.stop();
      std::rethrow_exception(failure);
    }
    // A second in steps of 100 ms: a stop signal is seen within one.
    for (int i = 0; i < 10 && !signalled; ++i) boost::this_thread::sleep_for(boost::chrono::milliseconds(100));
  }
  server.stop();
}

}  // namespace

int main(int argc, char** argv) {
  const po::options_description options = describeOptions();
  po::variables_map values;
  try {
    values = readCommandLine(argc, argv, options);
  } catch (const std::exception& e) {
    // argc can be 0, and then argv[0] is no name to print.
    return cli::refuseCommandLine(argc > 0 ? argv[0] : "vqServerKT7", e);
  }
  // A level that is too high is reported but not refused: --debug 9 starts a server that logs at
  // the highest level.
  if (values["debug"].as<int>() > cli::kHighestDebugLevel) {
    std::cerr << "--debug " << values["debug"].as<int>() << " is above the highest debug level, "
              << cli::kHighestDebugLevel << " (status): the server logs at " << cli::kHighestDebugLevel << "."
              << std::endl;
  }
  // Help and version return before initLogs, so they write no log files.
  if (values.count("help") != 0) {
    std::cout << Server::banner() << "\n" << options << std::endl;
    return 0;
  }
  if (values.count("version") != 0) return printVersion("vqServerKT7", Server::revision());
  if (!logging::initLogs("vqServer")) return 1;
  // The empty braces zero the flags as well. Without SA_RESTART, a blocking system call that a
  // signal interrupts may return early with EINTR.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A client that closes in the middle of a reply fails that send (EPIPE)
  // instead of ending the server.
  signal(SIGPIPE, SIG_IGN);

  // The server is given references to both carriers, so they are created before it and destroyed
  // after it.
  auto serverCarrier = std::make_unique<exception::ExceptionCarrier>();
  auto childCarrier = std::make_unique<exception::ExceptionCarrier>();
  std::shared_ptr<Server> server;
  try {
    server = std::make_shared<Server>(*serverCarrier, *childCarrier);
    GlobalServer::set(server);
    std::cout << server->getBanner() << std::endl;
  } catch (const std::exception& e) {
    std::cout << "Sever error '" << e.what() << "' caught during server start. Will immediately stop.\n";
    // GlobalServer was handed the same shared pointer, so it is cleared before main drops its own.
    // The logs close last, after the server's teardown.
    GlobalServer::clear();
    server.reset();
    logging::closeLogs();
    return 1;
  } catch (...) {
    std::cout << "Unhandled exception caught during server start. Will immediately stop.\n";
    GlobalServer::clear();
    server.reset();
    logging::closeLogs();
    return 1;
  }

  int exitCode = 0;
  try {
    serve(*server, *serverCarrier, *childCarrier, values);
  } catch (const VQException& e) {
    // Our own failures say what went wrong in their message.
    logError(e.what());
    exitCode = 1;
  } catch (const boost::exception&) {
    // This handler stands ahead of the std::exception one because an exception can be both, and
    // the first match wins: here the attached diagnostics are logged, there what() alone.
    logError(boost::current_exception_diagnostic_information());
    exitCode = 1;
  } catch (const std::exception& e) {
    logError(e.what());
    exitCode = 1;
  } catch (...) {
    VQLOG(error) << "Error: Unhandled exception! " << boost::current_exception_diagnostic_information();
    exitCode = 1;
  }

  // Needed on every path: serve can also leave by an exception from configure or start, before
  // reaching a stop of its own.
  server->stop();
  // Waits without a time limit until the server reports itself stopped. Each round takes at most
  // one failure from each carrier, logs it and asks for the stop again, so stop must bear repeated
  // calls. Failures found here do not change the exit code.
  while (!server->stopped()) {
    std::exception_ptr failure;
    if (serverCarrier->error(failure)) logError(describe(failure));
    if (childCarrier->error(failure)) logError(describe(failure));
    server->stop();
    boost::this_thread::sleep_for(boost::chrono::milliseconds(20));
  }
  // Teardown runs from user to used: the global pointer, the server, the carriers it refers to,
  // and the logs at the end.
  GlobalServer::clear();
  server.reset();
  serverCarrier.reset();
  childCarrier.reset();
  logging::closeLogs();
  // 0 after a signal or console stop, 1 when serve ended in an exception.
  return exitCode;
}
