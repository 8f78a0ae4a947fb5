/*
 * Keeps the state a wave processor needs whatever its output: the axis transformation with private
 * copies of both limits, the display parameters, and a source of per-wave settings. Changes of
 * scaling or of certain parameters raise changed_i and cleared_i together. Setting lookups go
 * through waveKey_i and give the caller's fallback while no source is set. Cursor values and text
 * lines are formatted here too.
 */
#include "DataProcessorBase.hpp"

#include "VQLogger.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace norvex {

// The path argument has been moved from by the time waveKey_i is set, so the key is copied from
// path_i. That needs path_i to be declared before waveKey_i.
DataProcessorBase::DataProcessorBase(std::string id, std::string path, std::int64_t index)
    : id_i(std::move(id)), path_i(std::move(path)), index_i(index), waveKey_i(path_i) {}

std::string DataProcessorBase::signalString(const std::string& path, const std::string& signal) {
  return signal.empty() ? path : path + "." + signal;
}

void DataProcessorBase::updateTransform(const Limit& x, const Limit& y) {
  transformation_i.updateAll(x, y);
  // The copies must not call back into the plot that owns the originals.
  for (auto [copy, source] : {std::pair{&xLimit_i, &x}, std::pair{&yLimit_i, &y}}) {
    copy->setChangeCallback(nullptr);
    copy->setScreenOffset(source->screenOffset());
    copy->setScreenLength(source->screenLength());
    copy->updateFrom(*source);
  }
}

void DataProcessorBase::setPhysScaling(double x, double y) {
  Transformation& t = transformation_i;
  // Compared before the new scales are stored. A NaN in xExtraScale_i counts as a change, and
  // t.update() runs even when nothing changed.
  const bool changed = std::isnan(t.xExtraScale_i) || x != t.xExtraScale_i || y != t.yExtraScale_i;
  t.xExtraScale_i = x;
  t.yExtraScale_i = y;
  t.update();
  if (!changed) return;
  changed_i = true;
  cleared_i = true;
}

bool DataProcessorBase::applyParameters(const DataProcessorParameters& parameters) {
  // A reference, not a copy: the comparison must come before the assignment to parameters_i, or no
  // change would ever be seen. Differences in other fields are stored without raising the flags.
  const DataProcessorParameters& old = parameters_i;
  const bool changed = parameters.spectrum_i != old.spectrum_i || parameters.option2_i != old.option2_i ||
                       parameters.option3_i != old.option3_i || !(parameters.fullScale_i == old.fullScale_i);
  parameters_i = parameters;
  if (changed) {
    changed_i = true;
    cleared_i = true;
  }
  return changed;
}

void DataProcessorBase::setParameterSource(const WaveParameterSource* source, std::string waveKey) {
  // The bare pointer is used by every later lookup, so the source must outlive this object or be
  // replaced by null first.
  parameterSource_i = source;
  waveKey_i = std::move(waveKey);
}

bool DataProcessorBase::parameterBool(const std::string& name, bool fallback) const {
  return parameterSource_i ? parameterSource_i->parameterBool(waveKey_i, name, fallback) : fallback;
}

std::string DataProcessorBase::parameterString(const std::string& name, const std::string& fallback) const {
  return parameterSource_i ? parameterSource_i->parameterString(waveKey_i, name, fallback) : fallback;
}

std::int64_t DataProcessorBase::parameterInt(const std::string& name, std::int64_t fallback) const {
  return parameterSource_i ? parameterSource_i->parameterInt(waveKey_i, name, fallback) : fallback;
}

std::int64_t WaveParameterSource::parameterInt(const std::string& key, const std::string& name,
                                               std::int64_t fallback) const {
  const std::string text = parameterString(key, name, "");
  if (text.empty()) return fallback;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good number. The whole text must be used up: "12" gives 12, while "12px" and "1.5"
  // give the fallback.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || end == text.c_str() || *end != '\0') return fallback;
  return std::int64_t(value);
}

void DataProcessorBase::storeCursorValues(double first, double last) {
  std::vector<double>& values = cursorStatistics_i.values_i;
  if (values.size() < 2) values.resize(2, std::numeric_limits<double>::quiet_NaN());
  values[0] = first * physYScaling();
  values[1] = last * physYScaling();
}

void DataProcessorBase::writeTextLine(std::ostream& out, double horizontal, double value) const {
  // The largest double takes 309 digits, and sign, point and 12 decimals make 323; the blank, line
  // end and terminator of the second call bring it to 327.
  char number[400];  // room for the largest double in fixed notation
  // The delimiter is the user's text: written as text, never used as a format.
  std::snprintf(number, sizeof number, "%0.12f", horizontal);
  out << number << parameters_i.delimiter_i;
  std::snprintf(number, sizeof number, " %0.12f\r\n", value);
  out << number;
}

void DataProcessorBase::logShrinking(std::size_t capacity, std::size_t size) {
  VQLOG(debug) << "Shrinking vector from " << capacity << " to " << size << ".";
}

}  // namespace norvex
