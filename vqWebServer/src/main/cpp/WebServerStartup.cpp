#include "WebServerStartup.hpp"

#include "ProcessMemory.hpp"
#include "ProgramConsole.hpp"
#include "ProgramOptions.hpp"
#include "VQException.hpp"
#include "VQLogSetup.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"
#include "request_tools.hpp"
#include "server.hpp"

#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/program_options.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace po = boost::program_options;

namespace norvex {

namespace {

const char kProduct[] = "Tarnwick Corvix Web Server";
const char kVersion[] = "15.01";
const int kRevision = 28929;
const char kLogName[] = "vqWebServer";
const char kDefaultIp[] = "127.0.0.1";

struct Options {
  std::string ip = kDefaultIp;
  std::uint32_t port = 8006;
  bool websocket = true;
  std::string deviceIp;
  bool interfaceIp = true;
  bool interfaceUsb = true;
  bool interfacePcie = false;
  std::string serverIp = "127.0.0.1";
  std::uint32_t serverPort = 8005;
  bool allowAnyServer = false;
  std::vector<std::string> allowServers;
  std::string batchFile;
  std::string resourcePath;
  std::string dataPath;
  std::string settingPath;
  std::string updater;
  std::uint32_t apiLog = 255;
  std::uint32_t autoStart = 0;
  std::string deviceSerial;
  std::int64_t debug = 3;
  std::int64_t apiLevel = 5;
  bool waitOnExit = true;
  std::string info;
  double sessionTimeout = 180.0;
  double deviceWait = 300.0;
  std::uint32_t maxSessions = 32;
  bool help = false;
  bool ipGiven = false;
  bool requireToken = false;
  std::string tokenFile;
  double loginHours = 8;
  bool viewToken = false;
  // The ports as written, checked before they are taken.
  std::string portText;
  std::string serverPortText;
};

po::options_description describeOptions(Options& o) {
  po::options_description desc("Options");
  desc.add_options()("help,h", "Produce help message")(
      "ip", po::value<std::string>(&o.ip)->default_value(o.ip),
      "TCPIP address to which the webserver should listen (default: this computer only; any other address "
      "opens the server to the network, with a login)")(
      "port", po::value<std::string>(&o.portText)->default_value(std::to_string(o.port)),
      "The port on which the webserver should listen")(
      "websocket,w", po::value<bool>(&o.websocket)->default_value(o.websocket),
      "Enable WebSocket use, if available, for data streaming to the browser. Default is on, will use AJAX if "
      "switched off.")(
      "device-ip", po::value<std::string>(&o.deviceIp)->default_value(o.deviceIp),
      "Set static IP for the device, or specify 'usb' to force connection via USB (has effect only with "
      "--auto-start, passed on to vqDataServer)")(
      "interface-ip", po::value<bool>(&o.interfaceIp)->default_value(o.interfaceIp),
      "Enables devices search on ip via multicast (has effect only with --auto-start, passed on to vqDataServer)")(
      "interface-usb", po::value<bool>(&o.interfaceUsb)->default_value(o.interfaceUsb),
      "Enables devices search on usb (has effect only with --auto-start, passed on to vqDataServer)")(
      "interface-pcie", po::value<bool>(&o.interfacePcie)->default_value(o.interfacePcie),
      "Enables devices search on PCIe (has effect only with --auto-start, passed on to vqDataServer)")(
      "server-ip", po::value<std::string>(&o.serverIp)->default_value(o.serverIp), "TCPIP address of the vqDataServer")(
      "server-port", po::value<std::string>(&o.serverPortText)->default_value(std::to_string(o.serverPort)),
      "The port on of the vqDataServer")("session-timeout",
                                         po::value<double>(&o.sessionTimeout)->default_value(o.sessionTimeout),
                                         "Seconds without a request from its page after which a browser session ends")(
      "device-wait", po::value<double>(&o.deviceWait)->default_value(o.deviceWait),
      "Seconds a browser session waits for its device to come back to the data server (\"No device data\" "
      "meanwhile; its views and recording go on once it is back) before it ends with \"Lost device connection "
      "on the data server.\"")(
      "max-sessions", po::value<std::uint32_t>(&o.maxSessions)->default_value(o.maxSessions),
      "Browser sessions served at once (each holds a thread and a connection to its data server); a new page "
      "beyond them is refused with a page that says why. One client address holds at most half of them, "
      "rounded up")(
      "allow-any-server", po::value<bool>(&o.allowAnyServer)->default_value(o.allowAnyServer),
      "Lets a page connect its session to any data server; otherwise only to --server-ip or a loopback address")(
      "allow-server", po::value<std::vector<std::string>>(&o.allowServers)->composing(),
      "HOST or HOST:PORT of a data server a page may connect its session to, besides --server-ip (repeatable; an "
      "IPv6 address in brackets, [::1]:8004); "
      "given, the list takes the place of the loopback addresses")(
      "batch-file", po::value<std::string>(&o.batchFile),
      "Command batch (a session's UI command log) that a page may replay; without it replays are refused")(
      "resource-path,r", po::value<std::string>(&o.resourcePath),
      "Home directory for the web server (read access rights)")(
      "data-path,d", po::value<std::string>(&o.dataPath), "Data directory for the web server (write access rights)")(
      "setting-path,s", po::value<std::string>(&o.settingPath),
      "Setting directory for the web server (write access rights)")(
      "updater", po::value<std::string>(&o.updater),
      "Program that installs an uploaded software installer, called with the path of a file holding "
      "INSTALLER_FILE=<installer>; software updates are off without it")(
      "require-token", po::value<bool>(&o.requireToken)->default_value(o.requireToken),
      "Ask for the access token on this computer's own address as well (always asked on another --ip)")(
      "token-file", po::value<std::string>(&o.tokenFile),
      "File whose first line is the access token (at least 16 characters) and whose second line, when there "
      "is one, the view-only token; without it a token is made at start and printed with the address")(
      "view-token", po::value<bool>(&o.viewToken)->default_value(o.viewToken),
      "Offer view-only access as well: its token sees everything and may change nothing (the token file's "
      "second line, or one made at start and printed)")(
      "login-hours", po::value<double>(&o.loginHours)->default_value(o.loginHours),
      "How long a browser's login lasts; its \"Log out\" button ends it before")(
      "api-log", po::value<std::uint32_t>(&o.apiLog)->default_value(o.apiLog), "API command log mask")(
      "auto-start,a", po::value<std::uint32_t>(&o.autoStart)->default_value(o.autoStart),
      "Start automatically device server and browser page")(
      "device-serial", po::value<std::string>(&o.deviceSerial)->default_value(o.deviceSerial),
      "Connects to a given device serial (devnnn). Will automatically detect if not specified.")(
      "debug", po::value<std::int64_t>(&o.debug)->default_value(o.debug),
      "Set the debug level (trace:0, info:1, debug:2, warning:3, error:4, fatal:5, status:6)")(
      "api-level", po::value<std::int64_t>(&o.apiLevel)->default_value(o.apiLevel),
      "Stick to the given vqAPI version: 1 = vqAPI v1; 4 = vqAPI v4; 5 = vqAPI v5 (default)")(
      "wait-on-exit", po::value<bool>(&o.waitOnExit)->default_value(o.waitOnExit),
      "Wait for key press on exit of the server")(
      "info,i", po::value<std::string>(&o.info)->default_value(o.info),
      "Output requested information and exit, available arguments are: product, version, revision");
  return desc;
}

// The pages' folder as the server will read it (-r, else the user's web
// folder). A folder that is not there is refused at start: otherwise every
// page would be answered 500 later.
void checkResourceFolder(const Options& o) {
  const WebServerProperties where(o.ip, 0, o.websocket, o.serverIp, 0, o.resourcePath, o.settingPath, o.dataPath, 0, 0,
                                  std::string());
  struct stat info {};
  if (::stat(where.htmlFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw std::invalid_argument("The resource folder '" + where.htmlFolder + "' " +
                                (o.resourcePath.empty() ? "(the default without -r) " : "") +
                                "is not there. Give the folder of the web pages with -r (--resource-path), such as "
                                "-r build/release/vqInterface/vqHttpCore/resources in the checkout or -r "
                                "/usr/share/vqwebserver/html where the package is installed.");
  }
}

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

void autoStart(const Options& o) {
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

sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGQUIT);
  sigaddset(&signals, SIGTERM);
  // A terminal that closes: the sessions and their recordings end as at
  // any other stop, not with the process killed by the default action.
  sigaddset(&signals, SIGHUP);
  return signals;
}

// Whether `text` is a port of 1 to 65535 written without a leading zero.
bool portText(const std::string& text) {
  return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos &&
         text[0] != '0' && std::stoul(text) <= 65535;
}

// The --allow-server entries, each HOST or HOST:PORT with a port of 1 to
// 65535, an IPv6 address in brackets ([::1] or [::1]:8004); a mistake stops
// the start with the entry named.
std::vector<std::string> checkedServers(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    bool good = false;
    if (!entry.empty() && entry[0] == '[') {
      const std::size_t close = entry.find(']');
      boost::system::error_code error;
      if (close != std::string::npos) boost::asio::ip::make_address_v6(entry.substr(1, close - 1), error);
      good = close != std::string::npos && !error &&
             (close + 1 == entry.size() || (entry[close + 1] == ':' && portText(entry.substr(close + 2))));
    } else {
      const std::size_t colon = entry.rfind(':');
      const std::string host = entry.substr(0, colon);
      good = !host.empty() && host.find(':') == std::string::npos &&
             host.find_first_of(" \t/[]") == std::string::npos &&
             (colon == std::string::npos || portText(entry.substr(colon + 1)));
    }
    if (!good) VQ_THROW(VQException("--allow-server '" + entry + "' is not HOST, HOST:PORT, [IPV6] or [IPV6]:PORT."));
  }
  return entries;
}

bool isLoopback(const std::string& ip) { return ip.rfind("127.", 0) == 0 || ip == "localhost"; }

// The tokens of the login: from the token file, or made now.
struct Tokens {
  bool madeFull = false;
  bool madeView = false;
};

// A token travels in the login address, the login form and a header: only
// characters that none of them changes.
bool tokenCharactersSafe(const std::string& token) {
  for (const char c : token) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '.' && c != '_' && c != '~') return false;
  }
  return true;
}

// Whether others than the file's owner may read or change it. A service's
// file may be root's with the service's own group reading it (0640
// root:<the server's own group>, as the package makes it); nothing more
// open, and never root's group.
bool openToOthers(const struct stat& info) {
  if ((info.st_mode & S_IRWXO) != 0) return true;
  const mode_t group = info.st_mode & S_IRWXG;
  if (group == 0) return false;
  return !(group == S_IRGRP && info.st_uid == 0 && info.st_gid != 0 && info.st_gid == ::getegid());
}

std::string userName(uid_t uid) {
  const struct passwd* user = ::getpwuid(uid);
  return user != nullptr ? std::string(user->pw_name) : std::to_string(uid);
}

std::string groupName(gid_t gid) {
  const struct group* found = ::getgrgid(gid);
  return found != nullptr ? std::string(found->gr_name) : std::to_string(gid);
}

// Root's file read by a server that is not root, as the package makes it:
// the server's group reads it, nobody else.
std::string groupReadMend(const std::string& file) {
  const std::string group = groupName(::getegid());
  return "chgrp " + group + " '" + file + "' && chmod 0640 '" + file + "'";
}

// Another user who owns the file may read and change both tokens; a file
// open to others is mended as the server reads it: its own user's alone,
// or root's with the server's group reading it (as the package makes it).
void refuseUnsafeTokenFile(const std::string& file, const struct stat& info) {
  const uid_t self = ::geteuid();
  if (info.st_uid != self && info.st_uid != 0) {
    VQ_THROW(VQException("The token file '" + file + "' belongs to the user " + userName(info.st_uid) +
                         ", who may read and change its tokens; it must be root's or the server's own user's (" +
                         userName(self) + "): chown " + (self == 0 ? "root" : userName(self)) + " '" + file + "'"));
  }
  if (!openToOthers(info)) return;
  // A server that is not the owner reads the file by its group: chmod 600
  // would shut it out.
  const bool own = info.st_uid == self;
  const std::string group = groupName(::getegid());
  VQ_THROW(VQException("The token file '" + file + "' may be read or changed by others than " +
                       (own ? "its owner" : "its owner and the server's group " + group) +
                       "; mend it with: " + (own ? "chmod 600 '" + file + "'" : groupReadMend(file))));
}

// The token file's two lines, read from the file opened once, which only its
// owner may read.
void readTokenFile(const std::string& file, std::string (&lines)[2]) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    // A file the server may not read: the mend of its owner and mode, when
    // they are the cause.
    struct stat named {};
    if (::stat(file.c_str(), &named) == 0) {
      refuseUnsafeTokenFile(file, named);
      // Root's file made anew (chmod 600, or an editor's umask) shuts out
      // a server that reads it by its group.
      if (error == EACCES && named.st_uid != ::geteuid()) {
        VQ_THROW(VQException("Cannot read the token file '" + file + "': " + std::strerror(error) +
                             "; the server reads it by its group: " + groupReadMend(file)));
      }
    }
    VQ_THROW(VQException("Cannot read the token file '" + file + "': " + std::strerror(error) + "."));
  }
  struct stat info {};
  std::string text;
  const bool statted = ::fstat(fd, &info) == 0;
  if (statted && (info.st_uid == ::geteuid() || info.st_uid == 0) && !openToOthers(info)) {
    char block[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, block, sizeof block)) > 0 && text.size() < 65536) text.append(block, std::size_t(got));
  }
  ::close(fd);
  if (!statted) VQ_THROW(VQException("Cannot read the token file '" + file + "'."));
  refuseUnsafeTokenFile(file, info);
  std::istringstream in(text);
  for (std::string& line : lines) {
    std::getline(in, line);
    boost::algorithm::trim(line);
  }
}

Tokens chooseTokens(const Options& o, WebServerProperties& properties) {
  std::string lines[2];
  if (!o.tokenFile.empty()) {
    readTokenFile(o.tokenFile, lines);
    if (lines[0].size() < 16) {
      VQ_THROW(VQException("The token file's first line must hold a token of at least 16 characters."));
    }
    if (!lines[1].empty() && lines[1].size() < 16) {
      VQ_THROW(VQException("The token file's view-only token must have at least 16 characters."));
    }
    for (const std::string& line : lines) {
      if (!tokenCharactersSafe(line)) {
        VQ_THROW(
            VQException("A token of the token file holds a character other than letters, digits and "
                        "'-', '.', '_', '~': no browser could log in with it."));
      }
    }
    if (lines[0] == lines[1]) {
      VQ_THROW(VQException("The token file's view-only token is the access token: give it a token of its own."));
    }
  }
  Tokens made;
  made.madeFull = lines[0].empty();
  properties.accessToken = made.madeFull ? http::server::random_token() : lines[0];
  properties.accessTokenFromFile = !made.madeFull;
  made.madeView = o.viewToken && lines[1].empty();
  properties.viewToken = made.madeView ? http::server::random_token() : lines[1];
  VQLOG(status) << "The web server asks for an access token"
                << (properties.viewToken.empty() ? "." : "; view-only access is offered.");
  return made;
}

// The addresses a browser reaches the server at: the one it listens on, or,
// on every address, each IPv4 address of this computer's interfaces, those
// other computers reach first.
std::vector<std::string> loginHosts(const std::string& ip) {
  if (ip != "0.0.0.0") return {ip};
  std::vector<std::string> outside;
  std::vector<std::string> loopback;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) == nullptr) continue;
      (isLoopback(text) ? loopback : outside).emplace_back(text);
    }
    freeifaddrs(list);
  }
  outside.insert(outside.end(), loopback.begin(), loopback.end());
  if (outside.empty()) outside.emplace_back("127.0.0.1");
  return outside;
}

// Tokens made now are printed with the addresses that log in, on the console
// only, never in the log; a token the operator wrote is not repeated.
void printLogin(const Options& o, const WebServerProperties& properties, const Tokens& made, std::uint64_t port) {
  const std::vector<std::string> hosts = loginHosts(o.ip);
  const auto print = [&](const char* heading, bool madeNow, const std::string& token, const char* which) {
    std::cout << heading;
    for (const std::string& host : hosts) {
      const std::string base = "http://" + host + ":" + std::to_string(port) + "/";
      std::cout << "\n    " << base;
      if (madeNow) {
        std::cout << "?token=" << token;
      } else {
        std::cout << " with the " << which << o.tokenFile;
      }
    }
    std::cout << std::endl;
  };
  print("The web server asks for its access token. Log in at:", made.madeFull, properties.accessToken, "token of ");
  if (!properties.viewToken.empty()) {
    print("View-only access:", made.madeView, properties.viewToken, "second token of ");
  }
}

// How long the stop may take. A browser session caught in its work must not
// keep the process, and with it the port, for good: after this the process
// ends without it, and the log names it.
constexpr std::chrono::seconds kStopBound{4};

// What the stop works on, owned apart from the main thread's stack: a stop
// that did not end in time is left running while the process exits.
struct Stopping {
  std::unique_ptr<http::server::server> server;
  std::thread serverThread;
};

// Stops the server and joins its thread within kStopBound; false, with the
// sessions that did not end logged, when that did not happen.
bool stopWithin(std::unique_ptr<http::server::server> server, std::thread serverThread) {
  auto stopping = std::make_shared<Stopping>(Stopping{std::move(server), std::move(serverThread)});
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  std::thread stopper([stopping, finished] {
    try {
      stopping->server->stop();
      stopping->serverThread.join();
      stopping->server.reset();
    } catch (const std::exception& e) {
      VQLOG(error) << "Stopping the web server failed: " << e.what();
    }
    finished->set_value();
  });
  if (done.wait_for(kStopBound) == std::future_status::ready) {
    stopper.join();
    return true;
  }
  const std::vector<std::string> numbers = stopping->server->sessions_not_ended();
  std::string which = numbers.empty()       ? "The server's stop"
                      : numbers.size() == 1 ? "Browser session "
                                            : "Browser sessions ";
  for (std::size_t i = 0; i < numbers.size(); ++i) which += (i == 0 ? "" : ", ") + numbers[i];
  VQLOG(error) << which << " did not end within " << kStopBound.count()
               << " s; the web server exits without waiting for it any longer.";
  stopper.detach();
  return false;
}

// Runs the server until a stop signal; the exit code of the signal.
// `leftBehind` tells whether a session's thread did not end in time.
int serve(const Options& o, const WebServerHooks& hooks, bool& leftBehind) {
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
  const bool tokenAsked = o.requireToken || !isLoopback(o.ip);
  // A token file kept ready for the day --ip opens the pages is no mistake.
  if (!tokenAsked && o.viewToken) {
    VQLOG(warning) << "--token-file and --view-token take effect with --require-token 1 or another --ip only.";
  } else if (!tokenAsked && !o.tokenFile.empty()) {
    VQLOG(info) << "--token-file takes effect with --require-token 1 or another --ip only.";
  }
  Tokens made;
  if (tokenAsked) made = chooseTokens(o, properties);
  http::server::server_options serverOptions;
  serverOptions.session_timeout_seconds = o.sessionTimeout;
  serverOptions.max_sessions = o.maxSessions;
  serverOptions.connections.idle_seconds = hooks.requestIdleSeconds;
  serverOptions.status_grace_seconds = hooks.statusGraceSeconds;
  auto server = std::make_unique<http::server::server>(properties, hooks.sessionFactory, serverOptions);
  if (tokenAsked) printLogin(o, properties, made, server->port());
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
  boundAllocatorArenas();
  fixLargeBlockThresholds();
  Options options;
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
    options.port = cli::portNumber(options.portText);
    options.serverPort = cli::portNumber(options.serverPortText, 1);
    // A listen address is an address: a name would be looked up.
    if (options.ip != "localhost") cli::checkAddress("ip", options.ip);
    cli::checkDebugLevel(options.debug);
    if (!options.help && options.info.empty()) checkResourceFolder(options);
    if (options.maxSessions == 0) throw std::invalid_argument("--max-sessions must be at least 1");
    if (!(options.sessionTimeout > 0)) throw std::invalid_argument("--session-timeout must be more than 0 s");
    if (!(options.deviceWait > 0)) throw std::invalid_argument("--device-wait must be more than 0 s");
  } catch (const std::exception& e) {
    // Before logging starts and before the key wait is known: no wait.
    return cli::refuseCommandLine(argc > 0 ? argv[0] : kLogName, e);
  }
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
