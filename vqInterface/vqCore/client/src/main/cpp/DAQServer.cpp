#include "DAQServer.hpp"

#include "BuiltinModules.hpp"
#include "FormatDouble.hpp"
#include "VQLogSetup.hpp"
#include "VQLogger.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

// The creators are logged with the arguments the caller gave.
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
