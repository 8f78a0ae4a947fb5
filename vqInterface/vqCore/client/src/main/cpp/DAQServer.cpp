#include "DAQServer.hpp"

#include "BuiltinModules.hpp"
#include "FormatDouble.hpp"
#include "VQLogSetup.hpp"
#include "VQLogger.hpp"
#include "WildcardMatch.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace norvex {

namespace {
bool emptyListing(const std::vector<std::string>& paths) {
  return paths.empty() || (paths.size() == 1 && paths.front().empty());
}

bool sameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Whether a path with wildcards matches a node or a branch: the tree below
// the branch before its first wildcard, listed, holds one.
bool patternMatchesANode(vqDAQServer& s, std::string pattern) {
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  if (pattern.empty() || pattern.front() != '/') pattern.insert(0, "/");
  const std::size_t slash = pattern.rfind('/', pattern.find('*'));
  const std::string base = slash == 0 ? std::string("/") : pattern.substr(0, slash);
  std::vector<std::string> paths;
  s.listNodes(base, 3, paths);  // recursive, absolute
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& listed) {
    // A branch matches through any of its nodes' paths' heads.
    for (std::size_t end = listed.find('/', 1);; end = listed.find('/', end + 1)) {
      if (matchesWildcard(pattern, listed.substr(0, end))) return true;
      if (end == std::string::npos) return false;
    }
  });
}

std::string sessionNameNow() {
  return "session_" + formatTime(boost::posix_time::second_clock::local_time(), true) + "_00";
}

ModuleArgs withTimeout(std::int64_t timeout) {
  ModuleArgs args;
  args.timeout = timeout;
  return args;
}
}  // namespace

vqDAQServer::vqDAQServer(const std::string& host, std::uint32_t port, VQAPIVersion_enum level)
    : impl_i(std::make_unique<impl::vqDAQServerImpl>(host, port, level)) {
  installDefaultModuleMakers(impl::builtinModuleMakers());
}

vqDAQServer::vqDAQServer()
    : impl_i(std::make_unique<impl::vqDAQServerImpl>("127.0.0.1", 8005, VQ_API_VERSION_1, sessionNameNow())) {
  installDefaultModuleMakers(impl::builtinModuleMakers());
}

vqDAQServer::~vqDAQServer() = default;

namespace {
// The shortest text that reads back as the same double (2.5, not 2.500000000).
std::string shortest(double value) {
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}
}  // namespace

std::int64_t wholeValue(const std::string& path, const DAQConnection::Number& number) {
  if (number.integer) return number.whole;
  const double real = number.real;
  if (std::trunc(real) == real && real >= -9223372036854775808.0 && real < 9223372036854775808.0) {
    return static_cast<std::int64_t>(real);
  }
  VQ_THROW(VQAPIException::withStatus(VQ_RESULT_TYPE_MISMATCH,
                                      path + " is a double node holding " + shortest(real) + ": use getDouble."));
}

// The creators are logged with the arguments the caller gave.
// Whether `path` names a node or a branch of the server's tree. A leaf lists
// nothing below itself: its parent's listing names it.
bool vqDAQServer::namesANode(const std::string& path) {
  vqDAQServer& s = *this;
  const LogSuspended unlogged(s.commandLog());
  // The whole tree is no node to subscribe to.
  if (path.find_first_not_of('/') == std::string::npos) return false;
  if (path.find('*') != std::string::npos) return patternMatchesANode(s, path);
  std::vector<std::string> paths;
  s.listNodes(path, 0, paths);
  if (!emptyListing(paths)) return true;
  std::string bare = path;
  while (!bare.empty() && bare.back() == '/') bare.pop_back();
  const std::size_t slash = bare.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  s.listNodes(bare.substr(0, slash), 0, paths);
  const std::string leaf = bare.substr(slash + 1);
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& name) {
    return name.size() == leaf.size() && std::equal(name.begin(), name.end(), leaf.begin(), sameLetter);
  });
}

void vqDAQServer::checkSubscription(const std::string& path) {
  if (namesANode(path)) return;
  // The server refuses a device it has not connected and takes anything
  // below one it has: its root lists the devices it has.
  const std::size_t start = path.find_first_not_of('/');
  const std::string device = start == std::string::npos ? std::string()
                                                        : path.substr(start, path.find('/', start) - start);
  bool connected = device.empty() || device.find('*') != std::string::npos;
  if (!connected) {
    const LogSuspended unlogged(commandLog());
    std::vector<std::string> names;
    listNodes("/", 0, names);
    connected = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return name.size() == device.size() && std::equal(name.begin(), name.end(), device.begin(), sameLetter);
    });
  }
  VQ_THROW(VQNoNodeToSubscribe(connected ? VQ_RESULT_NOT_FOUND : VQ_RESULT_COMMAND,
                               "No node matches " + path + " to subscribe to."));
}

bool vqDAQServer::resubscribeWhenThere() {
  const std::set<std::string> paths = conn().subscribedPaths();
  for (const std::string& path : paths) {
    if (!namesANode(path)) return false;
  }
  conn().resubscribe();
  return true;
}

std::uint64_t vqDAQServer::sweep(std::int64_t timeout) {
  return logged(impl_i->createModule("sweep", withTimeout(timeout)), "sweep", {std::to_string(timeout)});
}
std::uint64_t vqDAQServer::zoomFFT(std::int64_t timeout) {
  return logged(impl_i->createModule("zoomFFT", withTimeout(timeout)), "zoomFFT", {std::to_string(timeout)});
}
std::uint64_t vqDAQServer::pidAdvisor(std::int64_t timeout) {
  return logged(impl_i->createModule("pidAdvisor", withTimeout(timeout)), "pidAdvisor", {std::to_string(timeout)});
}
std::uint64_t vqDAQServer::pllAdvisor(std::int64_t timeout) {
  return logged(impl_i->createModule("pllAdvisor", withTimeout(timeout)), "pllAdvisor", {std::to_string(timeout)});
}
std::uint64_t vqDAQServer::record(double bufferSize, std::int64_t timeout, std::uint64_t flags) {
  ModuleArgs args = withTimeout(timeout);
  args.bufferSize = bufferSize;
  args.flags = flags;
  return logged(impl_i->createModule("trigger", args), "trigger",
                {shortest(bufferSize), std::to_string(timeout), std::to_string(flags)});
}
std::uint64_t vqDAQServer::deviceSettings(std::int64_t number) {
  return logged(impl_i->createModule("devicesettings", withTimeout(number)), "devicesettings",
                {std::to_string(number)});
}

void vqDAQServer::setDebugLevel(std::int64_t level) {
  logging::initLogs("vqDAQ");
  logging::setSeverity(static_cast<int>(std::clamp<std::int64_t>(level, 0, 6)));
}

void vqDAQServer::writeDebugLog(std::int64_t severity, const std::string& message) {
  const auto level = static_cast<logging::severity_level>(std::clamp<std::int64_t>(severity, 0, 6));
  if (!logging::isEnabled(level)) return;
  logging::Record(level).stream() << message;
}

}  // namespace norvex
