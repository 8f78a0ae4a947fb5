#include "WebServerStartup.hpp"

#include "LoginTokens.hpp"
#include "ProcessMemory.hpp"
#include "ProgramConsole.hpp"
#include "ProgramOptions.hpp"
#include "ServerStop.hpp"
#include "VQException.hpp"
#include "VQLogSetup.hpp"
#include "VQLogger.hpp"
#include "WebServerOptions.hpp"
#include "WebServerProperties.hpp"
#include "server.hpp"

#include <boost/program_options.hpp>

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace po = boost::program_options;

namespace norvex {

namespace {

const char kProduct[] = "Tarnwick Corvix Web Server";
const char kVersion[] = "15.01";
const int kRevision = 28929;
const char kLogName[] = "vqWebServer";

// A folder without the pages' configuration opens no page: said once at
// start, where it can be mended.
void warnOfEmptyResourceFolder(const WebServerProperties& properties) {
  const std::string config = properties.resourcePath("vqHttpConfig.xml");
  if (::access(config.c_str(), R_OK) != 0) {
    VQLOG(warning) << "The resource folder '" << properties.htmlFolder
                   << "' holds no readable vqHttpConfig.xml: no page opens. Give the folder of the web pages with "
                      "-r (--resource-path).";
  }
}

void autoStart(const WebServerOptions& o) {
  std::string arguments;
  if (!o.deviceIp.empty()) arguments = "--device-ip " + o.deviceIp;
  arguments += std::string(" --interface-ip ") + (o.interfaceIp ? "1" : "0");
  arguments += std::string(" --interface-usb ") + (o.interfaceUsb ? "1" : "0");
  arguments += std::string(" --interface-pcie ") + (o.interfacePcie ? "1" : "0");
  if (!o.deviceSerial.empty()) arguments += " --device-serial " + o.deviceSerial;
  std::string program;
  if (o.serverPort == 8004) {
    program = "vqDataServer.exe";
  } else if (o.serverPort == 8005) {
    VQLOG(debug) << "There is no vqServer running which was started with user rights.";
  }
  if (!program.empty()) launchProcess(program, arguments);
  openBrowser("http://127.0.0.1:" + std::to_string(o.port));
}

// Runs the server until a stop signal; the exit code of the signal.
// `leftBehind` tells whether a session's thread did not end in time.
int serve(const WebServerOptions& o, const WebServerHooks& hooks, bool& leftBehind) {
  // The stop signals wait for the main thread's sigwait below from the start:
  // one that came while the server is still being set up, or went to a thread
  // the server starts, would end the process without its orderly stop.
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  WebServerProperties properties(o.ip, static_cast<std::int32_t>(o.port), o.websocket, o.serverIp,
                                 static_cast<std::int32_t>(o.serverPort), o.resourcePath, o.settingPath, o.dataPath,
                                 static_cast<std::int32_t>(o.apiLog), static_cast<std::int32_t>(o.apiLevel),
                                 o.deviceSerial);
  warnOfEmptyResourceFolder(properties);
  properties.allowAnyServer = o.allowAnyServer;
  properties.allowedServers = checkedServers(o.allowServers);
  properties.updaterCommand = o.updater;
  properties.batchFile = o.batchFile;
  properties.deviceWaitSeconds = o.deviceWait;
  if (!(o.loginHours > 0)) throw std::invalid_argument("--login-hours must be more than 0");
  properties.loginSeconds = o.loginHours * 3600.0;
  const bool tokenAsked = LoginTokens::asked(o);
  // A token file kept ready for the day --ip opens the pages is no mistake.
  if (!tokenAsked && o.viewToken) {
    VQLOG(warning) << "--token-file and --view-token take effect with --require-token 1 or another --ip only.";
  } else if (!tokenAsked && !o.tokenFile.empty()) {
    VQLOG(info) << "--token-file takes effect with --require-token 1 or another --ip only.";
  }
  LoginTokens tokens;
  if (tokenAsked) tokens.choose(o, properties);
  http::server::server_options serverOptions;
  serverOptions.session_timeout_seconds = o.sessionTimeout;
  serverOptions.max_sessions = o.maxSessions;
  serverOptions.connections.idle_seconds = hooks.requestIdleSeconds;
  serverOptions.status_grace_seconds = hooks.statusGraceSeconds;
  auto server = std::make_unique<http::server::server>(properties, hooks.sessionFactory, serverOptions);
  if (tokenAsked) tokens.print(o, properties, server->port());
  VQLOG(status) << "Listening on http://" << o.ip << ":" << server->port() << "/";

  // The server thread and every thread it starts take no signal: only the
  // main thread's wait below does.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  // The thread holds the server itself, not the pointer that the stop below
  // takes away: a signal soon after the start may come before it runs.
  http::server::server* const running = server.get();
  std::thread serverThread([running] { running->run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  int signal = 0;
  while (sigwait(&signals, &signal) != 0) {
  }
  VQLOG(status) << "Stopped by signal " << signal << ": " << strsignal(signal);
  leftBehind = !stopWithin(std::move(server), std::move(serverThread));
  // A stop that had to leave a session behind is no orderly one.
  return signal == SIGTERM && !leftBehind ? 0 : 1;
}

}  // namespace

void launchProcess(const std::string&, const std::string&) {}

void openBrowser(const std::string& url) {
  // No shell: the URL is one argument, whatever it contains.
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid = 0;
  int status = 0;
  bool ok = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0;
  if (ok) {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        ok = false;
        break;
      }
    }
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!ok) VQLOG(error) << "Failed to open the web browser on URL '" << url << "'. Try to open it manually!";
}

int runWebServer(int argc, char* argv[], unsigned defaultServerPort, const WebServerHooks& hooks) {
  boundAllocatorArenas(kWebServerArenas);
  fixLargeBlockThresholds();
  WebServerOptions options;
  options.serverPort = defaultServerPort;
  options.sessionTimeout = hooks.sessionTimeoutSeconds;
  const po::options_description desc = describeOptions(options);
  try {
    po::variables_map vm;
    const po::parsed_options parsed = po::parse_command_line(argc, argv, desc);
    cli::rejectPositional(parsed);
    po::store(parsed, vm);
    po::notify(vm);
    options.help = vm.count("help") > 0;
    options.version = vm.count("version") > 0;
    options.port = cli::portNumber(options.portText);
    options.serverPort = cli::portNumber(options.serverPortText, 1);
    // A listen address is an address: a name would be looked up.
    if (options.ip != "localhost") cli::checkAddress("ip", options.ip);
    if (options.serverIp != "localhost") cli::checkAddress("server-ip", options.serverIp);
    cli::checkDebugLevel(options.debug);
    if (!options.help && !options.version && options.info.empty()) checkResourceFolder(options);
    if (options.maxSessions == 0) throw std::invalid_argument("--max-sessions must be at least 1");
    if (!(options.sessionTimeout > 0)) throw std::invalid_argument("--session-timeout must be more than 0 s");
    if (!(options.deviceWait > 0)) throw std::invalid_argument("--device-wait must be more than 0 s");
  } catch (const std::exception& e) {
    // Before logging starts and before the key wait is known: no wait.
    return cli::refuseCommandLine(argc > 0 ? argv[0] : kLogName, e);
  }
  if (options.version) return printVersion(kLogName, static_cast<std::uint32_t>(kRevision));
  if (!options.info.empty()) return printProgramInfo(options.info, kProduct, kVersion, std::to_string(kRevision));
  std::cout << kProduct << " version " << kVersion << ", revision " << kRevision << "\n\n";
  if (options.help) {
    std::cout << desc << std::endl;
    return 0;
  }
  if (!logging::initLogs(kLogName)) return 1;
  const std::string logFile = logging::currentLogFile();
  if (!logFile.empty()) std::cout << "Log file: " << logFile << std::endl;
  std::cout.flush();
  logging::setSeverity(static_cast<int>(options.debug));

  int exitCode = 1;
  bool signalled = false;
  bool leftBehind = false;
  try {
    if (options.autoStart != 0) autoStart(options);
    exitCode = serve(options, hooks, leftBehind);
    signalled = true;
  } catch (const VQException& e) {
    VQLOG(status) << e.getInfo();
    exitCode = 1;
  } catch (const std::exception& e) {
    VQLOG(status) << "Exception: " << e.what();
    std::cerr << "Exception: " << e.what() << std::endl;
    exitCode = 1;
  }
  logging::closeLogs();
  // A session's thread still runs in objects the exit would destroy: the
  // process ends without running destructors.
  if (leftBehind) std::_Exit(exitCode);
  // Whoever sent the signal is not waiting at the console.
  if (options.waitOnExit && !signalled) waitForKey();
  return exitCode;
}

}  // namespace norvex
