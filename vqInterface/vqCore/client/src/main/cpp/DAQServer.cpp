#include "DAQServer.hpp"

#include "BuiltinModules.hpp"
#include "FormatDouble.hpp"
#include "VQLogSetup.hpp"
#include "VQLogger.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace norvex {

namespace {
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
bool vqDAQServer::namesANode(const std::string& path) {
  const VQResult_enum result = conn().nodeToSubscribe(path);
  if (result == VQ_RESULT_NOT_FOUND || result == VQ_RESULT_COMMAND) return false;
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result, path));
  return true;
}

void vqDAQServer::checkSubscription(const std::string& path) {
  const VQResult_enum result = conn().nodeToSubscribe(path);
  if (result == VQ_RESULT_NOT_FOUND || result == VQ_RESULT_COMMAND) {
    VQ_THROW(VQNoNodeToSubscribe(result, "No node matches " + path + " to subscribe to."));
  }
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result, path));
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
