#include "MathNames.hpp"

#include "VQLogger.hpp"

#include <array>

namespace norvex {

const char* const kSuffixValue = "/value";
const char* const kSuffixRawValue = "/rawvalue";
const char* const kSuffixUnit = "/unit";
const char* const kSuffixRawUnit = "/rawunit";
const char* const kSuffixNodeAlias = "/nodealias";
const char* const kRaisedUnitPattern = "(&#178;|&#179;|\\^)";

const std::vector<std::string>& mathPaths() {
  static const std::vector<std::string> paths{"/math/cursorloc", "/math/wave",       "/math/hist",
                                              "/math/peak",      "/math/cursorarea", "/math/tracking"};
  return paths;
}

namespace {

struct Source {
  const char* label;
  const char* path;
  std::vector<MathResultInfo> results;
};

std::vector<MathResultInfo> peakRows() {
  std::vector<MathResultInfo> rows;
  for (int n = 0; n < 5; ++n) {
    const std::string number = std::to_string(n + 1);
    rows.push_back({"pos/" + std::to_string(n), "Pos " + number, "Peak " + number + " position"});
  }
  for (int n = 0; n < 5; ++n) {
    const std::string number = std::to_string(n + 1);
    rows.push_back({"height/" + std::to_string(n), "Level " + number, "Peak " + number + " height"});
  }
  return rows;
}

const std::array<Source, kMathSourceCount>& sources() {
  static const std::array<Source, kMathSourceCount> table = {{
      {"Cursor Loc",
       "/math/cursorloc",
       {{"vert/0", "X1", "Position of cursor X1"},
        {"vert/1", "X2", "Position of cursor X2"},
        {"vert/delta", "X2 - X1", "Difference between vertical cursors X2 and X1"},
        {"horiz/0", "Y1", "Position of cursor Y1"},
        {"horiz/1", "Y2", "Position of cursor Y2"},
        {"horiz/delta", "Y2 - Y1", "Difference between horizontal cursors Y2 and Y1"},
        {"horiz/ratio", "Y2 / Y1", "Ratio between horizontal cursors Y2 and Y1"}}},
      {"Cursor Area",
       "/math/cursorarea",
       {{"min", "Min", "Cursor Area Minimum"},
        {"max", "Max", "Cursor Area Maximum"},
        {"avg", "Avg", "Cursor Area Average"},
        {"std", "Std", "Cursor Area Standard Deviation (unbiased)"},
        {"int", "Int", "Cursor Area Integral"},
        {"count", "Count", "Cursor Area number of points"},
        {"thd", "THD", "Total harmonic distortion of wave between the vertical cursors"}}},
      {"Tracking",
       "/math/tracking",
       {{"vcursor/0", "Y(X1)", "Wave value at cursor X1"},
        {"vcursor/1", "Y(X2)", "Wave value at cursor X2"},
        {"vcursor/ratio", "ratioY", "Ratio between wave values at cursors X2 and X1"},
        {"vcursor/delta", "deltaY", "Difference between wave values at cursors X2 and X1"}}},
      {"Wave",
       "/math/wave",
       {{"min", "Min", "Minimum of displayed wave"},
        {"max", "Max", "Maximum of displayed wave"},
        {"avg", "Avg", "Average of displayed wave"},
        {"std", "Std", "Standard Deviation of displayed wave (unbiased)"},
        {"int", "Int", "Integral of displayed wave"},
        {"count", "Count", "Number of points of displayed wave"},
        {"thd", "THD", "Total harmonic distortion of displayed wave"}}},
      {"Peak", "/math/peak", peakRows()},
      {"Histogram",
       "/math/hist",
       {{"count", "Count", "Number of points of histogram"},
        {"avg", "Avg", "Average of histogram"},
        {"std", "Std", "Standard Deviation of histogram (unbiased)"}}},
  }};
  return table;
}

const Source* sourceOf(MathSource source) { return source < kMathSourceCount ? &sources()[source] : nullptr; }

void warnOptions(MathSource source) {
  VQLOG(warning) << "Not defined requested options for signal selection \"" << source << "\"";
}

}  // namespace

const std::vector<MathResultInfo>& mathResultTable(MathSource source) {
  static const std::vector<MathResultInfo> none;
  const Source* found = sourceOf(source);
  return found ? found->results : none;
}

std::string mathSourceLabel(MathSource source) {
  const Source* found = sourceOf(source);
  if (found == nullptr) {
    warnOptions(source);
    return "";
  }
  return found->label;
}

std::string mathSourcePath(MathSource source) {
  const Source* found = sourceOf(source);
  if (found == nullptr) {
    VQLOG(warning) << "Not defined path for signal selection \"" << source << "\"";
    return "";
  }
  return found->path;
}

std::vector<MathResultInfo> mathResults(MathSource source) {
  const Source* found = sourceOf(source);
  if (found == nullptr) {
    warnOptions(source);
    return {};
  }
  return found->results;
}

const std::vector<MathParameterInfo>& cursorParameters = mathResultTable(kMathCursorLoc);
const std::vector<MathParameterInfo>& cursorAreaParameters = mathResultTable(kMathCursorArea);
const std::vector<MathParameterInfo>& trackingParameters = mathResultTable(kMathTracking);
const std::vector<MathParameterInfo>& waveParameters = mathResultTable(kMathWave);
const std::vector<MathParameterInfo>& peakParameters = mathResultTable(kMathPeak);
const std::vector<MathParameterInfo>& histogramParameters = mathResultTable(kMathHistogram);

const std::map<std::string, std::vector<MathProp>>& mathProps() {
  static const std::map<std::string, std::vector<MathProp>> props = [] {
    std::map<std::string, std::vector<MathProp>> byPath;
    for (MathSource source = 0; source < kMathSourceCount; ++source) {
      byPath[sources()[source].path] = sources()[source].results;
    }
    return byPath;
  }();
  return props;
}

const std::vector<std::string>& capabilityNames() {
  static const std::vector<std::string> names{"fulldemod",   "iochannel",  "extrefchannel", "moddemod",
                                              "extrefdemod", "oscselect",  "adcselect",     "IP",
                                              "DIFFOUT",     "sigoutdemod"};
  return names;
}

}  // namespace norvex
