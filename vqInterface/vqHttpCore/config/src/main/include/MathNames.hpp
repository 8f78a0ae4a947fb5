#pragma once
// The vocabulary of the plot math, shared by the waves that publish results
// and the panel that shows them: six sources, each with its ordered results
// (key, label, description) and the path segment its results are published
// under; a result's position in its source is its operation index. Also the
// node path suffixes, the capability names the page uses and the pattern of
// raised unit texts. Built once, never changed.
//
// A result of a wave lives at "/local/" + plot id + segment + wave path +
// "/" + key; under it "/value", "/unit", "/rawvalue" and "/rawunit", except
// "count", which is a number on its own path.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace norvex {

struct MathProp {
  std::string key;
  std::string label;
  std::string description;
};

// A result of a source, by the names the panel and the waves use.
using MathResultInfo = MathProp;
using MathParameterInfo = MathProp;

// The panel's numbering of the sources; anything above 5 names none.
using MathSource = std::uint64_t;
enum MathSourceIndex : MathSource {
  kMathCursorLoc = 0,
  kMathCursorArea = 1,
  kMathTracking = 2,
  kMathWave = 3,
  kMathPeak = 4,
  kMathHistogram = 5,
  kMathSourceCount = 6
};

// The rows of one source, in publishing (and operation) order.
const std::vector<MathResultInfo>& mathResultTable(MathSource source);

// Label ("Cursor Loc", ...) and path segment ("/math/cursorloc", ...) of a
// source, and a copy of its results; a source outside 0 to 5 logs a warning
// and gives an empty text or list.
std::string mathSourceLabel(MathSource source);
std::string mathSourcePath(MathSource source);
std::vector<MathResultInfo> mathResults(MathSource source);

// The waves' tables by their own names, each the rows of one source.
extern const std::vector<MathParameterInfo>& cursorParameters;
extern const std::vector<MathParameterInfo>& cursorAreaParameters;
extern const std::vector<MathParameterInfo>& trackingParameters;
extern const std::vector<MathParameterInfo>& waveParameters;
extern const std::vector<MathParameterInfo>& peakParameters;
extern const std::vector<MathParameterInfo>& histogramParameters;

// Math path ("/math/cursorloc", ...) to its entries, in their order.
const std::map<std::string, std::vector<MathProp>>& mathProps();
const std::vector<std::string>& mathPaths();

extern const char* const kSuffixValue;
extern const char* const kSuffixRawValue;
extern const char* const kSuffixUnit;
extern const char* const kSuffixRawUnit;
extern const char* const kSuffixNodeAlias;

// "fulldemod" ... "sigoutdemod", in their order.
const std::vector<std::string>& capabilityNames();

// (&#178;|&#179;|\^)
extern const char* const kRaisedUnitPattern;

}  // namespace norvex
