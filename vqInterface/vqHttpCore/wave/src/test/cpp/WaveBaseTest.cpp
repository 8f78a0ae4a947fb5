// The wave base: what a new wave holds, what its initialisation takes from
// the signal's properties and which local paths it binds, which settings
// count as a change for the processor, and what the parameter handlers do.

#include "WaveFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

// The node path without a signal. Tests that build a wave by hand pair it with "x", which names
// the same signal as the text "/dev0/demods/0/sample.x" used for properties and plot signal lists.
const char* const kSample = "/dev0/demods/0/sample";

// The wave is built directly and neither init() nor initWave() is called, so the checks see only
// what the constructor leaves behind. The delimiter can already be read at this point, while the
// processor and the buffer size are still null.
TEST(WaveBase, ANewWaveHasItsPositionItsPanIdAndNoProcessor) {
  PageSession session;
  PropertyTable properties;
  // The empty signal list gives a plot without waves of its own; the plot serves only as the
  // parent of the wave built next.
  auto plot = makeDataPlot(session, properties, {});
  auto wave = std::make_shared<TestDataWave>("p1w9", *plot, &session.context, nullptr, PathSignalPair(kSample, "x"),
                                             properties);
  EXPECT_EQ(wave->position(), 2100);
  EXPECT_EQ(wave->panIds(), std::vector<std::string>{"p1w9"});
  EXPECT_EQ(wave->processor(), nullptr);
  EXPECT_EQ(wave->bufferSize(), nullptr);
  EXPECT_EQ(wave->delimiter()->get(), ",");
  // Settings before a processor exists are a programming error, reported.
  EXPECT_NE(failureOf([&] { wave->applyParameters(WaveSettings(), *plot); }), "no failure");
}

// The signal's properties make the range; every local path is bound, the
// clamping path with the signal text (the path alone without signal name).
TEST(WaveBase, InitialisationTakesThePropertiesAndBindsThePaths) {
  struct Case {
    const char* signal;
    const char* text;
  };
  // Both cases name the same node. With an empty signal name the text ends at the path and has no
  // trailing dot, and that text is also the key of the properties.
  const Case cases[] = {{"x", "/dev0/demods/0/sample.x"}, {"", "/dev0/demods/0/sample"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PageSession session;
    PropertyTable properties;
    properties.set(c.text, "symbol", "X");
    properties.set(c.text, "label", "In-phase <&>");
    properties.set(c.text, "unit", "V");
    properties.set(c.text, "unitScaling", "1000");
    properties.set(c.text, "pMin", "0");
    properties.set(c.text, "pMax", "1");
    properties.set(c.text, "index", "1");
    // The properties have to be set before this call, because the wave the plot hands out is
    // already initialised from them.
    auto plot = makeDataPlot(session, properties, {c.text});
    const auto wave = plot->wave(0);
    EXPECT_EQ(wave->limit().symbol(), "X");
    EXPECT_EQ(wave->limit().label(), "In-phase <&>");
    EXPECT_EQ(wave->limit().unit(), "V");
    // The unit factor scales the range as well: a pMax of 1 becomes 1 * 1000 = 1000, and a pMin of
    // 0 stays 0. With the scaling mode left as it is, the visible end pEnd goes to the scaled
    // maximum too.
    EXPECT_EQ(wave->limit().unitFactor(), 1000.0);
    EXPECT_EQ(wave->limit().pMin(), 0.0);
    EXPECT_EQ(wave->limit().pMax(), 1000.0);
    EXPECT_EQ(wave->limit().pEnd(), 1000.0);
    ASSERT_NE(wave->processor(), nullptr);
    EXPECT_EQ(wave->processor()->id(), wave->id() + "i");
    EXPECT_EQ(wave->processor()->index(), 1);
    ASSERT_NE(wave->bufferSize(), nullptr);
    EXPECT_EQ(wave->bufferSize()->get(), 10.0);

    // The paths differ in scope: some carry the plot id p1, some the tab id tab1, and the rest no
    // id at all. The clamping path gets the signal text appended as it is, leading slash included,
    // as in /local/p1/waveclamping/dev0/demods/0/sample.x.
    const std::string bound[] = {"/local/unitchange",
                                 "/local/p1/cursor/vert/0",
                                 "/local/p1/cursor/vert/1",
                                 "/local/p1/cursor/horiz/0",
                                 "/local/p1/cursor/horiz/1",
                                 "/local/tab1/math/update",
                                 "/local/tab1/pmath/siunits",
                                 "/local/csvdelimiter",
                                 "/local/buffersize",
                                 "/local/p1/legend/update",
                                 std::string("/local/p1/waveclamping") + c.text};
    for (const std::string& path : bound) {
      EXPECT_NE(session.paths.findHandler(path), nullptr) << path;
    }
    // The loop above only records a missing handler and goes on, so this assertion stops the test
    // before the null pointer would be dereferenced in the next line.
    ASSERT_NE(session.paths.findHandler("/local/tab1/math/update"), nullptr);
    EXPECT_TRUE(session.paths.findHandler("/local/tab1/math/update")->autoReset());
    EXPECT_EQ(session.paths.getString("/local/csvdelimiter"), ",");
    EXPECT_EQ(session.paths.getDouble("/local/buffersize"), 10.0);
  }
}

// Under manual scaling the visible range stays where it was; missing
// properties give the defaults.
TEST(WaveBase, ManualScalingKeepsTheVisibleRangeAndDefaultsFillTheGaps) {
  PageSession session;
  PropertyTable properties;
  properties.set("/dev0/demods/0/sample.x", "unitScaling", "1000");
  // No signals are given here, so that the test can set the visible range and the scaling mode on
  // its own wave before the initialisation runs.
  auto plot = makeDataPlot(session, properties, {});
  auto wave = std::make_shared<TestDataWave>("p1w0", *plot, &session.context, nullptr, PathSignalPair(kSample, "x"),
                                             properties);
  // A wave built by hand has no processor yet; it gets one before init() and initWave() are
  // called.
  wave->makeProcessor<DataProcessorTimestampWaveSVG>();
  wave->limit().setPStart(0.25);
  wave->limit().setPEnd(0.5);
  wave->limit().setAutoScaling(SCALING_MANUAL);
  wave->init();
  wave->initWave();
  // Neither pMin nor pMax is set as a property. The result equals a default range of 0 to 1 times
  // the factor 1000, while the visible 0.25 to 0.5 is neither moved nor scaled.
  EXPECT_EQ(wave->limit().pMin(), 0.0);
  EXPECT_EQ(wave->limit().pMax(), 1000.0);
  EXPECT_EQ(wave->limit().pStart(), 0.25);
  EXPECT_EQ(wave->limit().pEnd(), 0.5);
  EXPECT_EQ(wave->limit().label(), "unknown");
  EXPECT_EQ(wave->limit().symbol(), "");
}

// Only the spectrum flag, the two display options and the full scale count
// as a change of the processor; a histogram switch is reported without one.
TEST(WaveBase, SettingsCountAsAChangeOnlyForTheirFields) {
  // The two results are separate: reported is what applyParameters returns, rescale is the request
  // left in the processor. The histogram row is the one where they differ.
  struct Case {
    const char* name;
    void (*edit)(WaveSettings&);
    bool reported;
    bool rescale;
  };
  const Case cases[] = {
      {"nothing", [](WaveSettings&) {}, false, false},
      {"spectrum", [](WaveSettings& s) { s.spectrum_i = true; }, true, true},
      {"option 2", [](WaveSettings& s) { s.option2_i = true; }, true, true},
      {"option 3", [](WaveSettings& s) { s.option3_i = true; }, true, true},
      {"full scale", [](WaveSettings& s) { s.fullScale_i = 2.0; }, true, true},
      {"histogram", [](WaveSettings& s) { s.histogramEnabled_i = true; }, true, false},
      {"statistics", [](WaveSettings& s) { s.statisticsEnabled_i = true; }, false, false},
      {"delimiter", [](WaveSettings& s) { s.delimiter_i = "\t"; }, false, false},
      {"peak count", [](WaveSettings& s) { s.peakCount_i = 9; }, false, false},
      {"buffer size", [](WaveSettings& s) { s.bufferSize_i = 3.0; }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageSession session;
    PropertyTable properties;
    auto plot = makeDataPlot(session, properties, {"/dev0/demods/0/sample.x"});
    const auto wave = plot->wave(0);
    DataProcessorBase& processor = *wave->processor();
    WaveSettings settings = processor.parameters();
    // Applying the processor's own settings back must report nothing; otherwise a true result
    // after the edit would not prove that the edited field caused it.
    ASSERT_FALSE(wave->applyParameters(settings, *plot));
    // Clears a request that may still be pending from the setup, so that a request seen below
    // comes from the edit.
    processor.acknowledgeRescale();
    c.edit(settings);
    EXPECT_EQ(wave->applyParameters(settings, *plot), c.reported);
    EXPECT_EQ(processor.rescaleRequested(), c.rescale);
    // Fields that do not count as a change must still arrive. The delimiter row, for instance,
    // returns false, yet the processor holds the tab afterwards.
    EXPECT_EQ(processor.parameters().delimiter_i, settings.delimiter_i);
    EXPECT_EQ(processor.parameters().bufferSize_i, settings.bufferSize_i);
    EXPECT_EQ(processor.parameters().peakCount_i, settings.peakCount_i);
  }
}

// NaN compares unequal even to itself, so applying the very same settings a second time is
// reported as a change again.
TEST(WaveBase, NotANumberFullScaleAlwaysCounts) {
  PageSession session;
  PropertyTable properties;
  auto plot = makeDataPlot(session, properties, {"/dev0/demods/0/sample.x"});
  const auto wave = plot->wave(0);
  WaveSettings settings = wave->processor()->parameters();
  settings.fullScale_i = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(wave->applyParameters(settings, *plot));
  EXPECT_TRUE(wave->applyParameters(settings, *plot));
}

// The buffer size and the delimiter reach the processor without counting as
// a change; a unit change is taken only while the trigger is true.
TEST(WaveBase, HandlersHandTheirValuesOn) {
  PageSession session;
  PropertyTable properties;
  properties.set("/dev0/demods/0/sample.x", "unit", "V");
  auto plot = makeDataPlot(session, properties, {"/dev0/demods/0/sample.x"});
  const auto wave = plot->wave(0);
  auto& processor = wave->timestampProcessor();
  // Starts without a pending request, so that the check after the update shows that neither the
  // buffer size nor the delimiter asks for a rescale.
  processor.acknowledgeRescale();

  session.paths.set("/local/buffersize", 2.5);
  session.paths.set("/local/csvdelimiter", std::string(";"));
  session.update();
  EXPECT_EQ(processor.parameters().bufferSize_i, 2.5);
  EXPECT_EQ(processor.parameters().delimiter_i, ";");
  EXPECT_FALSE(processor.rescaleRequested());

  // Changing the property alone does not reach the range. With the trigger at 0 the unit stays V,
  // and only the update with the trigger at 1 reads the property again and gives mV.
  properties.set("/dev0/demods/0/sample.x", "unit", "mV");
  session.paths.set("/local/unitchange", std::int64_t(0));
  session.update();
  EXPECT_EQ(wave->limit().unit(), "V");
  session.paths.set("/local/unitchange", std::int64_t(1));
  session.update();
  EXPECT_EQ(wave->limit().unit(), "mV");
}

// A vertical cursor redraws nothing unless the cursor area or tracking is
// on; then every wave under a following range, else only this one.
TEST(WaveBase, VerticalCursorsRedrawByTheCursorOptions) {
  struct Case {
    bool area;
    bool tracking;
    std::int32_t scaling;
    bool thisWave;
    bool otherWave;
  };
  // The first row shows that a following range alone causes no redraw; the last two differ only in
  // the scaling mode, which decides whether the second wave is redrawn as well.
  const Case cases[] = {{false, false, SCALING_FOLLOW, false, false},
                        {true, false, SCALING_AUTO, true, false},
                        {false, true, SCALING_AUTO, true, false},
                        {false, true, SCALING_FOLLOW, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.area) + std::to_string(c.tracking) + std::to_string(c.scaling));
    PageSession session;
    PropertyTable properties;
    auto plot = makeDataPlot(session, properties, {"/dev0/demods/0/sample.x", "/dev0/demods/0/sample.y"});
    const auto first = plot->wave(0);
    const auto second = plot->wave(1);
    WaveSettings settings = first->processor()->parameters();
    settings.cursorAreaEnabled_i = c.area;
    settings.trackingEnabled_i = c.tracking;
    // Only the first wave gets the options and the scaling mode, so the state of the second one
    // tells whether the redraw spreads beyond it.
    first->applyParameters(settings, *plot);
    first->limit().setAutoScaling(c.scaling);
    // The full writes come after the settings and clear the changed state of both waves. Without
    // them the flags checked after the cursor move could stem from the setup.
    fullWrite(*first);
    fullWrite(*second);
    ASSERT_FALSE(first->isChanged());
    ASSERT_FALSE(second->isChanged());
    session.paths.set("/local/p1/cursor/vert/0", 0.25);
    session.update();
    // The cursor position is taken over in every row, also in the one where nothing is redrawn.
    EXPECT_EQ(first->cursorX(0)->get(), 0.25);
    EXPECT_EQ(first->isChanged(), c.thisWave);
    EXPECT_EQ(second->isChanged(), c.otherWave);
  }
}

// The full write leaves the wave unchanged and setting it inactive keeps it so; the switch to
// active then marks it for a redraw.
TEST(WaveBase, HistogramEnableRedrawsOnlyOnAChange) {
  PageSession session;
  PropertyTable properties;
  auto plot = makeDataPlot(session, properties, {"/dev0/demods/0/sample.x"});
  const auto wave = plot->wave(0);
  fullWrite(*wave);
  wave->setActive(false);
  EXPECT_FALSE(wave->isChanged());
  EXPECT_FALSE(wave->active());
  wave->setActive(true);
  EXPECT_TRUE(wave->isChanged());
  EXPECT_TRUE(wave->active());
}

// The per-signal settings the processor reads, by the wave's key only.
TEST(WaveBase, SettingsPerSignalAreReadByTheWavesKey) {
  PageSession session;
  PropertyTable properties;
  auto plot = makeDataPlot(session, properties, {"/dev0/demods/0/sample.x"});
  const auto wave = plot->wave(0);
  // Values are stored as text, and "1" reads back as true through parameterBool. A name that was
  // not set, such as "pwr", gives the caller's default.
  wave->setWaveParameter("bw", "1");
  wave->setWaveParameter("variable", "r");
  const DataProcessorBase& processor = *wave->processor();
  EXPECT_TRUE(processor.parameterBool("bw", false));
  EXPECT_FALSE(processor.parameterBool("pwr", false));
  EXPECT_EQ(processor.parameterString("variable", "x"), "r");
  // The name "variable" is set to "r" for this wave's key only, so asking with another path
  // returns the default "x".
  EXPECT_EQ(wave->parameterString("/dev0/other", "variable", "x"), "x");
}

}  // namespace
}  // namespace test
}  // namespace norvex
