/*
 * Compares device settings recorded before a sweep with what the device reports now, and words the
 * differences as one sentence for the user. since takes the earlier values, read fetches the same
 * paths again, and text pairs the two lists by path and formats each change through the two local
 * helpers. Nothing is kept between calls, and an empty result means that no difference was found.
 */
#include "detail/SweepChangedSettings.hpp"

#include "DAQConnection.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace norvex {
namespace impl {

std::string SweepChangedSettings::since(DAQConnection& connection, Values before, const std::string& serial,
                                        const std::string& gridNode, const std::string& tab) {
  // The swept node is to come first in the message. With serial DEV1234, oscs/0/freq becomes
  // /dev1234/oscs/0/freq. The comparison below is exact, so an entry of before matches only if its
  // path is in lower case.
  std::string swept = boost::algorithm::to_lower_copy(gridNode);
  if (!swept.empty() && swept.front() != '/') swept = "/" + boost::algorithm::to_lower_copy(serial) + "/" + swept;
  std::stable_partition(before.begin(), before.end(), [&](const auto& entry) { return entry.first == swept; });
  return text(before, read(connection, before, tab));
}

SweepChangedSettings::Values SweepChangedSettings::read(DAQConnection& connection, const Values& settings,
                                                        const std::string& tab) {
  Values values;
  for (const auto& setting : settings) {
    // A path that fails to read is left out of the result and text then skips it, so one failing
    // node does not cost the report on the others.
    try {
      values.emplace_back(setting.first, connection.getDouble(setting.first));
    } catch (const VQException& e) {
      VQLOG(debug) << "The sweeper tab " << tab << " cannot read " << setting.first << " again: " << e.what();
    }
  }
  return values;
}

namespace {

// "oscillator 1 frequency", "demodulator 2 time constant" for a device path.
std::string settingName(const std::string& path) {
  static const boost::regex unitPath("^/[^/]+/([a-z]+)/([0-9]+)/([a-z]+)$", boost::regex::icase);
  boost::smatch parts;
  // A path of another shape, such as one with a further index after the setting, is shown whole.
  // Unit numbers count from 1 for the user: /dev1234/demods/1/timeconstant becomes "demodulator 2
  // time constant".
  if (!boost::regex_match(path, parts, unitPath)) return path;
  static const std::map<std::string, std::string> units{
      {"oscs", "oscillator"}, {"demods", "demodulator"}, {"sigouts", "output"}, {"auxouts", "aux output"}};
  static const std::map<std::string, std::string> settings{
      {"freq", "frequency"},   {"order", "filter order"},    {"timeconstant", "time constant"},
      {"sinc", "sinc filter"}, {"amplitudes", "amplitude"},  {"offset", "offset"},
      {"rate", "data rate"},   {"phaseshift", "phase shift"}};
  const auto unit = units.find(boost::algorithm::to_lower_copy(parts.str(1)));
  const auto setting = settings.find(boost::algorithm::to_lower_copy(parts.str(3)));
  if (unit == units.end()) return path;
  return unit->second + " " + std::to_string(std::stoi(parts.str(2)) + 1) + " " +
         (setting == settings.end() ? parts.str(3) : setting->second);
}

// A setting's value as a user reads it: with a prefix and unit where it has one.
std::string settingValue(const std::string& path, double value) {
  char text[48];
  const bool frequency = boost::algorithm::iends_with(path, "/freq");
  const bool time = boost::algorithm::iends_with(path, "/timeconstant");
  if (!frequency && !time) {
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
  }
  const char* unit = frequency ? "Hz" : "s";
  // Without this case zero would fall through to the smallest prefix and read "0 nHz".
  if (value == 0) {
    std::snprintf(text, sizeof text, "0 %s", unit);
    return text;
  }
  static const std::pair<double, const char*> prefixes[] = {{1e9, "G"},  {1e6, "M"},       {1e3, "k"}, {1, ""},
                                                            {1e-3, "m"}, {1e-6, "\u00b5"}, {1e-9, "n"}};
  for (const auto& prefix : prefixes) {
    // The factor allows for rounding to four digits: 999.97 Hz reads "1 kHz", not "1000 Hz". The
    // last prefix takes whatever is smaller still, so the loop returns for every value.
    if (std::fabs(value) >= prefix.first * 0.9995 || prefix.first == 1e-9) {
      std::snprintf(text, sizeof text, "%.4g %s%s", value / prefix.first, prefix.second, unit);
      return text;
    }
  }
  return text;
}

}  // namespace

std::string SweepChangedSettings::text(const Values& before, const Values& after) {
  std::vector<std::string> changes;
  for (const auto& setting : before) {
    const std::string& path = setting.first;
    const double was = setting.second;
    const auto now = std::find_if(after.begin(), after.end(), [&](const auto& entry) { return entry.first == path; });
    if (now == after.end()) continue;
    // The device keeps single precision: a value read back as written is no change.
    if (std::fabs(now->second - was) <= 1e-6 * std::max(std::fabs(was), std::fabs(now->second))) continue;
    changes.push_back(settingName(path) + " is " + settingValue(path, now->second) + " (was " +
                      settingValue(path, was) + ")");
  }
  if (changes.empty()) return std::string();
  return "The sweep left these settings changed: " + boost::algorithm::join(changes, ", ") + ".";
}

}  // namespace impl
}  // namespace norvex
