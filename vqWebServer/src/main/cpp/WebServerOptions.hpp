#pragma once
// The web server's command line: its options with their defaults and help
// texts, and the checks of what was given that need more than a type.

#include <boost/program_options/options_description.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

inline constexpr char kDefaultListenIp[] = "127.0.0.1";

struct WebServerOptions {
  std::string ip = kDefaultListenIp;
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
  bool version = false;
  bool ipGiven = false;
  bool requireToken = false;
  std::string tokenFile;
  double loginHours = 8;
  bool viewToken = false;
  // The ports as written, checked before they are taken.
  std::string portText;
  std::string serverPortText;
};

// The options bound to the fields of `o`, whose values are the defaults.
boost::program_options::options_description describeOptions(WebServerOptions& o);

// The pages' folder as the server will read it (-r, else the user's web
// folder); throws std::invalid_argument when it is not there.
void checkResourceFolder(const WebServerOptions& o);

// The --allow-server entries, each HOST or HOST:PORT with a port of 1 to
// 65535, an IPv6 address in brackets ([::1] or [::1]:8004); a mistake stops
// the start with the entry named.
std::vector<std::string> checkedServers(const std::vector<std::string>& entries);

}  // namespace norvex
