// vqDataServer: reads the command line, starts logging and the server
// thread, then watches the console and the server thread once a second.

#include "DataServerProperties.hpp"
#include "ExceptionCarrier.hpp"
#include "ProcessMemory.hpp"
#include "ProgramConsole.hpp"
#include "ProgramOptions.hpp"
#include "SessionStartup.hpp"
#include "VQException.hpp"
#include "VQLogSetup.hpp"
#include "VQLogger.hpp"
#include "vqAsyncServerSocket.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/program_options.hpp>
#include <boost/system/system_error.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>

namespace po = boost::program_options;
using namespace norvex;

namespace {

const char* const kLogName = "vqDataServer";
constexpr std::uint64_t kMinBufferSize = 32768;

struct Options {
  std::int64_t debugLevel = 3;
  bool waitOnExit = true;
  bool interfaceIp = true;
  bool interfaceUsb = true;
  bool interfacePcie = false;
  std::string info;
  std::string port;
  std::string devicePort;
  bool help = false;
  bool version = false;
};

po::options_description describeOptions(DataServerProperties& p, Options& o) {
  po::options_description desc("Options");
  desc.add_options()("help,h", "Produce help message")("version,v", "Print version string")(
      "port", po::value<std::string>(&o.port)->default_value(std::to_string(p.port_i)),
      "The port on which the server should listen")(
      "open-override", cli::switchOption(&p.openOverride_i, p.openOverride_i),
      "Start the server listening on connections from outside (alone, or "
      "with 1 or 0)")("debug", po::value<std::int64_t>(&o.debugLevel)->default_value(o.debugLevel),
                      "Set the debug level (trace:0, info:1, debug:2, warning:3, error:4, fatal:5, status:6)")(
      "device-ip", po::value<std::string>(&p.deviceIp_i)->default_value(p.deviceIp_i),
      "Static IP address of a device, probed instead of the multicast search while the IP interface is on (a "
      "loopback address is taken without sending anything), or 'usb' to force connection via USB")(
      "device-port", po::value<std::string>(&o.devicePort)->default_value(std::to_string(p.devicePort_i)),
      "Set TCPIP port for the device: devices answer on 8010, the only port taken")(
      "interface-ip", po::value<bool>(&o.interfaceIp)->default_value(o.interfaceIp),
      "Enables devices search on ip: by multicast, or at the static device IP only. 0: no network devices at "
      "all")("interface-usb", po::value<bool>(&o.interfaceUsb)->default_value(o.interfaceUsb),
             "Enables devices search on usb")("interface-pcie",
                                              po::value<bool>(&o.interfacePcie)->default_value(o.interfacePcie),
                                              "Enables devices search on PCIe")(
      "auto-connect", po::value<bool>(&p.autoConnect_i)->default_value(p.autoConnect_i),
      "Auto-connects a device if on USB or PCIe.")(
      "device-serial", po::value<std::string>(&p.deviceSerial_i)->default_value(p.deviceSerial_i),
      "Connects to a given device serial (devnnn). Will automatically detect if not specified.")(
      "buffer-size", po::value<std::uint64_t>(&p.bufferSize_i)->default_value(p.bufferSize_i),
      "Session buffer size (>=32768)")("wait-on-exit", po::value<bool>(&o.waitOnExit)->default_value(o.waitOnExit),
                                       "Wait for key press on exit of the server")(
      "info,i", po::value<std::string>(&o.info)->default_value(o.info),
      "Output requested information and exit, available arguments are: product, version, revision");
  return desc;
}

// Only a console that the server owns in the foreground can end it by a key;
// a server started in the background or with redirected input never checks.
bool keyPressed() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground == -1 || foreground != getpgrp()) return false;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
  char ch = 0;
  const ssize_t got = read(STDIN_FILENO, &ch, 1);
  fcntl(STDIN_FILENO, F_SETFL, flags);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return got == 1;
}

void raiseProcessPriority() {
  // Before any other thread exists, so that every later thread inherits it.
  if (setpriority(PRIO_PROCESS, 0, -20) != 0) {
    VQLOG(warning) << "Can not set process priority, will run with default process priority. "
                      "This may affect server performance.";
  }
}

// SIGINT and SIGTERM are blocked in every thread and taken by the main loop,
// so they stop the server in the same order as a key press.
sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// Waits up to one second for a stop signal; the signal's number or 0.
int waitForStopSignal(const sigset_t& signals) {
  const timespec oneSecond{1, 0};
  const int signal = sigtimedwait(&signals, nullptr, &oneSecond);
  return signal > 0 ? signal : 0;
}

// True when a stop signal ended the loop.
bool mainLoop(vqAsyncServerSocket& server, exception::ExceptionCarrier& carrier, const sigset_t& signals) {
  for (;;) {
    if (keyPressed()) return false;
    std::exception_ptr failure;
    if (carrier.error(failure)) {
      VQLOG(debug) << "Caught exception in a thread. Will rethrow.";
      carrier.close();
      server.stop();
      std::rethrow_exception(failure);
    }
    if (!server.loopRunning()) return false;
    if (const int signal = waitForStopSignal(signals)) {
      VQLOG(status) << "Received " << (signal == SIGINT ? "SIGINT" : "SIGTERM") << ", stopping the server.";
      return true;
    }
  }
}

const char* listenAddress(const DataServerProperties& properties) {
  return properties.openOverride_i ? "0.0.0.0" : "127.0.0.1";
}

// The acceptor is bound here: a failure names what could not be bound.
std::shared_ptr<vqAsyncServerSocket> createServer(exception::ExceptionCarrier& carrier,
                                                  const DataServerProperties& properties) {
  try {
    return std::make_shared<vqAsyncServerSocket>("Server", carrier, properties);
  } catch (const boost::system::system_error& e) {
    throw std::runtime_error(std::string("Could not listen for client sessions on ") + listenAddress(properties) +
                             " port " + std::to_string(properties.port_i) + " (" + e.what() + ").");
  }
}

// Devices are reached on their port 8010 only: any other port is refused
// rather than left unused.
std::uint32_t devicePort(const std::string& text, std::uint32_t taken) {
  const std::uint32_t port = cli::portNumber(text, 1, 65535);
  if (port != taken) {
    throw std::invalid_argument("--device-port " + text + ": devices are reached on port " + std::to_string(taken) +
                                " only, so no other port is taken.");
  }
  return port;
}

void checkDeviceAddress(const std::string& text) {
  if (text.empty() || text == "usb") return;
  try {
    cli::checkAddress("device-ip", text);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("--device-ip " + text + " is not an IP address (nor 'usb').");
  }
}

// Help and usage errors come before anything is set up: no log file, no
// key wait. The exit status, or -1 to go on.
int parseCommandLine(int argc, char* argv[], const po::options_description& desc, Options& options,
                     DataServerProperties& properties) {
  try {
    po::variables_map vm;
    const po::parsed_options parsed = po::parse_command_line(argc, argv, desc);
    cli::rejectPositional(parsed);
    po::store(parsed, vm);
    po::notify(vm);
    options.help = vm.count("help") > 0;
    options.version = vm.count("version") > 0;
    properties.port_i = cli::portNumber(options.port);
    properties.devicePort_i = devicePort(options.devicePort, properties.devicePort_i);
    checkDeviceAddress(properties.deviceIp_i);
    cli::checkDebugLevel(options.debugLevel);
  } catch (const std::exception& e) {
    return cli::refuseCommandLine(argc > 0 ? argv[0] : kLogName, e);
  }
  if (options.version) return printVersion(kLogName, kDataServerRevision);
  if (!options.info.empty())
    return printProgramInfo(options.info, kDataServerProduct, kDataServerVersion, std::to_string(kDataServerRevision));
  if (options.help) {
    std::cout << kDataServerProduct << " version " << kDataServerVersion << ", revision " << kDataServerRevision << "\n"
              << desc << std::endl;
    return 0;
  }
  return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  boundAllocatorArenas();
  // A session's stream buffers grow to seconds of samples while its client
  // does not read; mapped on their own, they go back once they are freed.
  fixLargeBlockThresholds();
  DataServerProperties properties;
  exception::ExceptionCarrier carrier;
  Options options;
  const po::options_description desc = describeOptions(properties, options);
  const int parsed = parseCommandLine(argc, argv, desc, options, properties);
  if (parsed >= 0) return parsed;

  if (!logging::initLogs(kLogName)) {
    std::cerr << "Serious error: Could not start logger.\n";
    return 1;
  }
  std::shared_ptr<vqAsyncServerSocket> server;
  const sigset_t signals = stopSignals();
  bool signalled = false;
  int status = 0;
  try {
    VQLOG(status) << kDataServerProduct << " version " << kDataServerVersion << ", revision " << kDataServerRevision;
    const std::string logFile = logging::currentLogFile();
    if (!logFile.empty()) std::cout << "Log file: " << logFile << std::endl;
    logging::setSeverity(static_cast<int>(options.debugLevel));

    // Single-instance lock and console-control handler: nothing to do on this
    // platform; a second server on the same port fails when it binds.
    if (properties.bufferSize_i < kMinBufferSize) {
      properties.bufferSize_i = kMinBufferSize;
      VQLOG(warning) << "Forced session buffer minimum size 32k";
    }
    raiseProcessPriority();
    if (!options.interfaceIp && !properties.deviceIp_i.empty() && properties.deviceIp_i != "usb") {
      VQLOG(warning) << "--device-ip " << properties.deviceIp_i
                     << " is not probed: static addresses are part of the IP interface, which --interface-ip 0 "
                        "switches off.";
    }
    if (options.interfaceIp) properties.interfaces_i += 2;
    if (options.interfaceUsb) properties.interfaces_i += 1;
    if (options.interfacePcie) properties.interfaces_i += 8;

    // Before any other thread exists, so that every thread inherits the mask.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    server = createServer(carrier, properties);
    VQLOG(status) << "Listening for client sessions on " << listenAddress(properties) << " port "
                  << server->listeningPort() << ".";
    server->start();
    signalled = mainLoop(*server, carrier, signals);
    VQLOG(status) << "Stopped server loop.";
  } catch (const VQException& e) {
    VQLOG(error) << "Abnormal server termination, " << e.getInfo();
    status = 1;
  } catch (const std::exception& e) {
    VQLOG(error) << "Exception: " << e.what();
    std::cerr << "Exception: " << e.what() << std::endl;
    status = 1;
  } catch (...) {
    const std::string text = "Abnormal server termination, non-VQ exception:\n" +
                             boost::current_exception_diagnostic_information();
    VQLOG(error) << text;
    std::cerr << text << std::endl;
    status = 1;
  }

  if (server && !server->terminate()) {
    // Threads that did not stop still use the server: no destructor may run
    // under them, and a stop signal must end the program all the same.
    logging::closeLogs();
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
  }
  server.reset();
  logging::closeLogs();
  // A second Ctrl-C during the final wait ends the program at once.
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  // Whoever sent the signal is not waiting at the console.
  if (options.waitOnExit && !signalled) waitForKey();
  return status;
}
