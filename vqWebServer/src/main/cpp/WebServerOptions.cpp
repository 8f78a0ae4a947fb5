/*
 * Describes the web server's command line so that parsing it writes straight into a
 * WebServerOptions, and checks two of the results. The description comes first and takes its
 * defaults from the options object as it stands then. The checks belong after parsing, once the
 * values are stored, since earlier they would see only those defaults. Both report a bad value by
 * throwing and change nothing, so a start can be given up before the server listens.
 */
#include "WebServerOptions.hpp"

#include "VQException.hpp"
#include "WebServerProperties.hpp"

#include <boost/asio/ip/address_v6.hpp>
#include <boost/program_options.hpp>

#include <sys/stat.h>

#include <stdexcept>

namespace po = boost::program_options;

namespace norvex {

namespace {

// Whether `text` is a port of 1 to 65535 written without a leading zero.
bool portText(const std::string& text) {
  // The order of the tests matters. The length and digit checks come before std::stoul, which
  // would otherwise throw on an overlong number or text, or accept a sign or leading blanks.
  // "8004" passes; "0" and "08004" fail on the leading zero, and "65536" fails on the range.
  return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos &&
         text[0] != '0' && std::stoul(text) <= 65535;
}

}  // namespace

// Each bound option holds a pointer to a field of `o`, so `o` must stay alive and in place until
// the caller has parsed and called notify. An option with a default_value takes it from the
// field's current content, which keeps the defaults in the options type alone; one without it
// leaves its field untouched when it is not given.
po::options_description describeOptions(WebServerOptions& o) {
  po::options_description desc("Options");
  // "help" and "version" are bound to no field: the caller has to look them up in the parsed
  // variables map. The bool options are values, not bare flags, so they take an argument, as in
  // "--require-token 1". The two ports are stored as text, and o.port and o.serverPort keep their
  // old numbers until that text is converted. "allow-server" is composing: entries from several
  // sources add up instead of the first source winning.
  desc.add_options()("help,h", "Produce help message")("version,v", "Print version string")(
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
void checkResourceFolder(const WebServerOptions& o) {
  // Built only to get htmlFolder by the same rule the server uses, so the check and the server
  // cannot disagree about the default folder. The zeros and the empty string fill parameters that
  // this check does not use.
  const WebServerProperties where(o.ip, 0, o.websocket, o.serverIp, 0, o.resourcePath, o.settingPath, o.dataPath, 0, 0,
                                  std::string());
  struct stat info {};
  // stat follows symbolic links, so a link to a folder passes and a plain file is refused. S_ISDIR
  // is reached only when stat has succeeded and filled `info`.
  if (::stat(where.htmlFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    // This is a std::invalid_argument, whereas checkedServers throws a VQException; the code that
    // handles start errors has to cover both. The remark about the default appears only when no -r
    // was given, as the user would not recognise the path otherwise.
    throw std::invalid_argument("The resource folder '" + where.htmlFolder + "' " +
                                (o.resourcePath.empty() ? "(the default without -r) " : "") +
                                "is not there. Give the folder of the web pages with -r (--resource-path), such as "
                                "-r build/release/vqInterface/vqHttpCore/resources in the checkout or -r "
                                "/usr/share/vqwebserver/html where the package is installed.");
  }
}

// Checks the form only, without resolving a name or contacting a server. The first bad entry
// throws; otherwise the list comes back as given, with its order and duplicates, and an empty list
// stays empty.
std::vector<std::string> checkedServers(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    bool good = false;
    if (!entry.empty() && entry[0] == '[') {
      // In "[::1]:8004" the bracket closes at index 4, the address is "::1", index 5 must be the
      // colon and the port starts at index 6. "[::1]" ends at the bracket and passes; "[::1]8004"
      // and "[::1]:" do not.
      const std::size_t close = entry.find(']');
      boost::system::error_code error;
      if (close != std::string::npos) boost::asio::ip::make_address_v6(entry.substr(1, close - 1), error);
      // `error` also reads as success when no address was parsed, so the missing bracket has to be
      // tested again here, and first: the index arithmetic behind it needs a real position.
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

}  // namespace norvex
