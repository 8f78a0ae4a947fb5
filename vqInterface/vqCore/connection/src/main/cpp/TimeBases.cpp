// A connection's time bases, asked for once per device.

#include "TimeBases.hpp"

#include "AsciiCase.hpp"
#include "DAQNode.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <cmath>

namespace norvex {

namespace {

// "/vq/", "/session/" or "/dev" digits "/" at the start of `path`, ignoring
// case, written as the path writes it; false when the path starts otherwise.
bool extractBasePath(const std::string& path, std::string& base) {
  if (path.empty() || path[0] != '/') return false;
  const std::size_t end = path.find('/', 1);
  if (end == std::string::npos) return false;
  std::string element = path.substr(1, end - 1);
  lowerAsciiInPlace(element);
  bool known = element == "vq" || element == "session";
  if (!known && element.size() > 3 && element.compare(0, 3, "dev") == 0) {
    known = element.find_first_not_of("0123456789", 3) == std::string::npos;
  }
  if (!known) return false;
  base = path.substr(0, end + 1);
  return true;
}

}  // namespace

double TimeBases::get(const std::string& path, const ReadClock& readClock) {
  std::string base;
  // A device's own path ("/dev0") has the device's time base too.
  if (!extractBasePath(path, base) && !extractBasePath(path + "/", base)) {
    VQ_THROW(VQAPIException::withStatus(
        VQ_RESULT_NOT_FOUND,
        "Could not extract base path from " + path + ": a time base is a device's (/dev0/demods/0/sample)."));
  }
  const auto cached = bases_i.find(base);
  if (cached != bases_i.end()) return cached->second;
  const std::string clockPath = (base == "/session/" ? std::string("/vq/") : base) + "clockbase";
  const double clock = readClock(clockPath);
  const double timeBase = 1.0 / clock;
  if (!(timeBase > 0) || !std::isfinite(timeBase)) {
    // Asked again at the next node: the device may not have told its clock yet.
    VQLOG(warning) << "Clock base " << clock << " of " << clockPath
                   << " is no positive finite frequency; assuming 210 MHz.";
    return kDefaultTimeBase;
  }
  bases_i.emplace(base, timeBase);
  return timeBase;
}

}  // namespace norvex
