// The plot math vocabulary read through every door its users open: the
// panel's numbered sources and operations, the waves' named tables, the map
// by math path with its definition order, the peak naming rule and the
// warnings for a source that names nothing. Each door must give the rows
// written out here, key, label and description alike.

#include "LogRecorder.hpp"
#include "MathNames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

struct Row {
  const char* key;
  const char* label;
  const char* description;
};

struct Source {
  const char* label;
  const char* path;
  std::vector<Row> rows;  // in operation order
};

// The six sources in the panel's numbering, written out row by row.
const std::vector<Source>& expectedSources() {
  static const std::vector<Source> sources{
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
      {"Peak",
       "/math/peak",
       {{"pos/0", "Pos 1", "Peak 1 position"},
        {"pos/1", "Pos 2", "Peak 2 position"},
        {"pos/2", "Pos 3", "Peak 3 position"},
        {"pos/3", "Pos 4", "Peak 4 position"},
        {"pos/4", "Pos 5", "Peak 5 position"},
        {"height/0", "Level 1", "Peak 1 height"},
        {"height/1", "Level 2", "Peak 2 height"},
        {"height/2", "Level 3", "Peak 3 height"},
        {"height/3", "Level 4", "Peak 4 height"},
        {"height/4", "Level 5", "Peak 5 height"}}},
      {"Histogram",
       "/math/hist",
       {{"count", "Count", "Number of points of histogram"},
        {"avg", "Avg", "Average of histogram"},
        {"std", "Std", "Standard Deviation of histogram (unbiased)"}}},
  };
  return sources;
}

void expectRows(const std::vector<MathProp>& actual, const std::vector<Row>& expected, const std::string& where) {
  ASSERT_EQ(actual.size(), expected.size()) << where;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(where + " row " + std::to_string(i));
    EXPECT_EQ(actual[i].key, expected[i].key);
    EXPECT_EQ(actual[i].label, expected[i].label);
    EXPECT_EQ(actual[i].description, expected[i].description);
  }
}

TEST(MathVocabulary, ThePanelsNumberingGivesEachSourceItsLabelPathAndOperations) {
  const auto& sources = expectedSources();
  ASSERT_EQ(sources.size(), static_cast<std::size_t>(kMathSourceCount));
  for (MathSource source = 0; source < kMathSourceCount; ++source) {
    const Source& expected = sources[source];
    const std::string where = "source " + std::to_string(source);
    EXPECT_EQ(mathSourceLabel(source), expected.label) << where;
    EXPECT_EQ(mathSourcePath(source), expected.path) << where;
    expectRows(mathResults(source), expected.rows, where + " (copy)");
    expectRows(mathResultTable(source), expected.rows, where + " (table)");
  }
  // A copy is the caller's own: changing it leaves the shared rows alone.
  auto copy = mathResults(kMathWave);
  copy[0].label = "changed";
  EXPECT_EQ(mathResultTable(kMathWave)[0].label, "Min");
}

// The waves name the tables after what they publish; each name must open the
// source whose path the wave publishes it under.
TEST(MathVocabulary, TheWavesNamedTablesAreTheSourcesOfTheirGroupPaths) {
  struct Named {
    const char* name;
    const std::vector<MathParameterInfo>* table;
    const char* groupPath;
  };
  const Named named[] = {
      {"cursorParameters", &cursorParameters, "/math/cursorloc"},
      {"waveParameters", &waveParameters, "/math/wave"},
      {"histogramParameters", &histogramParameters, "/math/hist"},
      {"peakParameters", &peakParameters, "/math/peak"},
      {"cursorAreaParameters", &cursorAreaParameters, "/math/cursorarea"},
      {"trackingParameters", &trackingParameters, "/math/tracking"},
  };
  for (const Named& entry : named) {
    const Source* expected = nullptr;
    for (const Source& source : expectedSources()) {
      if (std::string(source.path) == entry.groupPath) expected = &source;
    }
    ASSERT_NE(expected, nullptr) << entry.groupPath;
    expectRows(*entry.table, expected->rows, entry.name);
    expectRows(mathProps().at(entry.groupPath), expected->rows, std::string("mathProps ") + entry.groupPath);
  }
}

// The header's own order of the math paths differs from the panel's
// numbering; the map by path holds exactly those six.
TEST(MathVocabulary, MathPathsKeepTheirDefinitionOrderAndSuffixesTheirTexts) {
  const std::vector<std::string> order{"/math/cursorloc", "/math/wave",       "/math/hist",
                                       "/math/peak",      "/math/cursorarea", "/math/tracking"};
  EXPECT_EQ(mathPaths(), order);
  ASSERT_EQ(mathProps().size(), order.size());
  for (const auto& path : order) EXPECT_EQ(mathProps().count(path), 1u) << path;

  const std::vector<std::string> suffixes{kSuffixValue, kSuffixRawValue, kSuffixUnit, kSuffixRawUnit, kSuffixNodeAlias};
  EXPECT_EQ(suffixes, (std::vector<std::string>{"/value", "/rawvalue", "/unit", "/rawunit", "/nodealias"}));
  EXPECT_STREQ(kRaisedUnitPattern, "(&#178;|&#179;|\\^)");
  EXPECT_EQ(capabilityNames(),
            (std::vector<std::string>{"fulldemod", "iochannel", "extrefchannel", "moddemod", "extrefdemod", "oscselect",
                                      "adcselect", "IP", "DIFFOUT", "sigoutdemod"}));
}

// Peaks are also described by a rule: all five positions, then all five
// heights, row n carrying the number n + 1 in label and description.
TEST(MathVocabulary, PeakRowsFollowTheirNamingRule) {
  const auto& peaks = mathResultTable(kMathPeak);
  ASSERT_EQ(peaks.size(), 10u);
  for (int n = 1; n <= 5; ++n) {
    const std::string number = std::to_string(n);
    const MathProp& position = peaks[n - 1];
    const MathProp& height = peaks[n + 4];
    EXPECT_EQ(position.key, "pos/" + std::to_string(n - 1));
    EXPECT_EQ(position.label, "Pos " + number);
    EXPECT_EQ(position.description, "Peak " + number + " position");
    EXPECT_EQ(height.key, "height/" + std::to_string(n - 1));
    EXPECT_EQ(height.label, "Level " + number);
    EXPECT_EQ(height.description, "Peak " + number + " height");
  }
}

TEST(MathVocabulary, ASourcePastTheLastNamesNothingAndWarns) {
  for (MathSource source : {MathSource{6}, MathSource{1000}}) {
    LogRecorder log;
    const std::string number = "\"" + std::to_string(source) + "\"";
    EXPECT_EQ(mathSourceLabel(source), "");
    EXPECT_EQ(mathSourcePath(source), "");
    EXPECT_TRUE(mathResults(source).empty());
    EXPECT_TRUE(mathResultTable(source).empty());
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Not defined requested options for signal selection " + number,
                                                     "Not defined path for signal selection " + number,
                                                     "Not defined requested options for signal selection " + number}));
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
