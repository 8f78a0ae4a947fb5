// The zoom FFT tab: its pure rules as tables, and the tab on the real data
// server with the simulated instrument, whose demodulators see a pure tone
// of 0.1 at 39.0625 Hz above the reference (20 bins of a 1024-point
// spectrum at 2000 samples/s): module and result paths under its own id,
// the display handlers, the automatic rate written to the device, settings
// round trips at formats 2 and 3, run and single against the real module,
// and refusals shown in the tab's status with the tab still runnable.

#include "BuiltinModules.hpp"
#include "ConnectionDevice.hpp"
#include "ControlMakers.hpp"
#include "DAQBase.hpp"
#include "DAQSamples.hpp"
#include "DAQZoomFFT.hpp"
#include "DataServerProcess.hpp"
#include "FigureMakers.hpp"
#include "HTMLObjectDiv.hpp"
#include "LogRecorder.hpp"
#include "ModuleSeams.hpp"
#include "ModuleTabFixture.hpp"
#include "PageBuilder.hpp"
#include "PageFixture.hpp"
#include "ResponseChunk.hpp"
#include "detail/HTMLFigureZoomFFT.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

namespace norvex {
namespace test {
namespace {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;
using impl::HTMLFigureZoomFFT;

constexpr double kPi = 3.14159265358979323846;
// The value repeats the first number of the "--tone" argument in SetUpTestSuite, and the two must
// change together. It sits exactly on a spectrum line at 2000 samples/s: 20 bins at 1024 points,
// and 5 bins of 7.8125 Hz at the 256 points most measuring tests use. The highest line can
// therefore be compared with the tone itself.
constexpr double kToneOffset = 39.0625;

// The expected names are built in a fixed order: "zoomFFT", then "Pwr" for power, then "BWN" when
// normalize is 1, then the form's suffix. The row with normalize 2 gets no "BWN", and a mode of -1
// ends in "df" just as 4 does.
TEST(ZoomFFTRules, SignalNamesFollowPowerDensityAndForm) {
  const struct {
    bool power;
    std::int64_t normalize;
    std::int64_t mode;
    const char* name;
  } cases[] = {{false, 0, 0, "zoomFFTXY"},      {true, 1, 1, "zoomFFTPwrBWNR"}, {false, 0, 2, "zoomFFTTheta"},
               {false, 1, 3, "zoomFFTBWNFreq"}, {false, 0, 4, "zoomFFTdf"},     {true, 2, 1, "zoomFFTPwrR"},
               {true, 1, -1, "zoomFFTPwrBWNdf"}};
  for (const auto& c : cases) EXPECT_EQ(HTMLFigureZoomFFT::signalName(c.power, c.normalize, c.mode), c.name);
  // Splitting drops empty entries but does not judge the rest. Whether an entry is a number is the
  // separate question asked of isDemodulatorIndex below.
  EXPECT_EQ(HTMLFigureZoomFFT::demodulatorList("0,,2"), (std::vector<std::string>{"0", "2"}));
  EXPECT_EQ(HTMLFigureZoomFFT::demodulatorList(""), std::vector<std::string>());
  for (const char* entry : {"0", "7", "12"}) EXPECT_TRUE(HTMLFigureZoomFFT::isDemodulatorIndex(entry)) << entry;
  // Signs, blanks, trailing letters and markup are all refused, and so is a string of eleven
  // digits, so being all digits is not enough.
  for (const char* entry : {"", "x", "1x", "-1", " 1", "\"><b>", "12345678901"}) {
    EXPECT_FALSE(HTMLFigureZoomFFT::isDemodulatorIndex(entry)) << entry;
  }
  // The key is the device's own path with the module's prefix cut off, and a path without that
  // prefix comes back unchanged. The module's results are looked up by this short form, as the run
  // test does with "/dev0/demods/1/sample".
  EXPECT_EQ(impl::SVGWaveZoomFFT::moduleNodeKey("/module/z1/zoomFFT/dev0/demods/0/sample"), "/dev0/demods/0/sample");
  EXPECT_EQ(impl::SVGWaveZoomFFT::moduleNodeKey("/dev0/demods/0/sample"), "/dev0/demods/0/sample");
}

// The 3 dB bandwidth of n first-order sections of time constant t is
// sqrt(2^(1/n) - 1) / (2 pi t).
TEST(ZoomFFTRules, TheAutomaticRateIsFourBandwidthsAboveTheFilterFloorHeldToTheFamilysMaximum) {
  // For order 1 the root is 1, so a time constant of 0.01 s gives 1 / (2 pi 0.01), about 15.9 Hz.
  const auto bandwidth = [](int order, double tc) {
    return std::sqrt(std::pow(2.0, 1.0 / order) - 1) / (2 * kPi * tc);
  };
  // Both exponents written out equal 40 / (6 * order): 20/3 for order 1 and 40/24 for order 4. The
  // first row is thus 4 * 15.9 * 101.6, about 6468 samples/s, and the second 4 * 69.2 * 3.17,
  // about 879. With 1e-5 s the same formula gives about 6.5 million, so the family's maximum
  // decides: 100000 for kFamilyWX, 400000 for the others listed, the bare code 3 among them. A
  // time constant that is not a number also ends at the maximum.
  const struct {
    std::int64_t order;
    double tc;
    std::uint64_t family;
    double rate;
  } cases[] = {
      {1, 1e-2, kFamilyKT7, 4 * bandwidth(1, 1e-2) * std::pow(2.0, 20.0 / 3)},
      {4, 1e-3, kFamilyQMB, 4 * bandwidth(4, 1e-3) * std::pow(2.0, 40.0 / 24)},
      {1, 1e-5, kFamilyKT7, 400000.0},
      {1, 1e-5, kFamilyWX, 100000.0},
      {1, 1e-2, kFamilyWX, 4 * bandwidth(1, 1e-2) * std::pow(2.0, 20.0 / 3)},
      {1, 1e-5, 3, 400000.0},
      {1, std::nan(""), kFamilyKT7, 400000.0},
  };
  for (const auto& c : cases) {
    // The tolerance is relative, because the expected rates range from hundreds to hundreds of
    // thousands.
    EXPECT_NEAR(HTMLFigureZoomFFT::automaticRate(c.order, c.tc, c.family), c.rate, 1e-9 * c.rate)
        << c.order << " " << c.tc << " " << c.family;
  }
  // An order outside the range is an error with a message, not a value clamped to the nearest
  // order.
  for (const std::int64_t order : {0, 9, -1}) {
    EXPECT_EQ(failureOf([&] { HTMLFigureZoomFFT::automaticRate(order, 1e-3, kFamilyKT7); }),
              "Illegal order for demodulator.");
  }
}

// Fixture for the tests that need a tab. The device and server are started once for the suite, so
// what a test writes to the device outlives it, while the session s_i and the tab figure_i belong
// to one test. Tests act by setting paths as a page would, then read back the paths, the plot and
// the module.
class ZoomFFTTab : public ModuleTabTest<HTMLFigureZoomFFT> {
protected:
  static void SetUpTestSuite() { startDeviceAndServerWith({"--tone", "39.0625,0.1"}); }
  // The tab goes before the session whose paths and modules it uses. The check covers tests that
  // leave no tab in figure_i, such as the one that loads the shipped page.
  void TearDown() override {
    if (figure_i) dropTab();
    s_i.reset();
  }

  // These helpers are tied to the id "zfft1". A test that makes a tab under another id has to read
  // its paths in another way.
  std::string local(const std::string& name) { return s_i->paths.getString("/local/zfft1/" + name); }
  std::int64_t localInt(const std::string& name) { return s_i->paths.getInt("/local/zfft1/" + name); }
  double localDouble(const std::string& name) { return s_i->paths.getDouble("/local/zfft1/" + name); }
  // A path without a handler counts as not read-only, so a true result also proves that the
  // handler exists.
  bool readOnly(const std::string& name) {
    const auto handler = s_i->paths.findHandler("/local/zfft1/" + name);
    return handler && handler->readOnlyUI();
  }
  // The names come in the order of the plot's wave list, so comparing them also checks the order
  // of the demodulators.
  std::vector<std::string> shownSignals() {
    std::vector<std::string> signals;
    for (const auto& pair : figure_i->plot()->waveList()) signals.push_back(pair.toString());
    return signals;
  }
};

TEST_F(ZoomFFTTab, ItsModuleResultsAndPlotLiveUnderItsOwnId) {
  figure_i = makeTab("zfft1");
  EXPECT_EQ(figure_i->modulePath(), "/module/zfft1/zoomFFT");
  EXPECT_EQ(s_i->modules.modules().count("/module/zfft1/zoomFFT"), 1u);
  EXPECT_EQ(s_i->paths.getInt("/module/zfft1/zoomFFT/bit"), 10) << "the tab's default reached the module";
  EXPECT_FALSE(figure_i->moduleAccessor()->stopped()) << "the module's thread runs";
  // The tab subscribes to the sample and rate of every demodulator the device has, although its
  // list starts with demodulator 0 alone. A later change of the list then finds its nodes already
  // subscribed.
  const std::size_t demods = s_i->device.featureCount(FEATURE_FULLDEMODS);
  ASSERT_GT(demods, 1u);
  for (std::size_t i = 0; i < demods; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_TRUE(s_i->paths.isSubscribed("/module/zfft1/zoomFFT/dev0/demods/" + n + "/sample")) << n;
    EXPECT_TRUE(s_i->paths.isSubscribed("/dev0/demods/" + n + "/rate")) << n;
  }
  EXPECT_EQ(shownSignals(), std::vector<std::string>{"/module/zfft1/zoomFFT/dev0/demods/0/sample.zoomFFTXY"});

  // A fresh plot, before any spectrum gave its range.
  impl::SVGPlotZoomFFT plot("q0", "svg", "q", nullptr, &s_i->context, figure_i->moduleAccessor().get());
  EXPECT_EQ(plot.yLimit().mapping(), 1);
  EXPECT_EQ(plot.yLimit().pMin(), 1e-9);
  EXPECT_EQ(plot.yLimit().pMax(), 2.0);
  EXPECT_EQ(plot.xLimit().pMin(), -1000.0);
  EXPECT_EQ(plot.xLimit().pMax(), 1000.0);
  EXPECT_EQ(plot.xLimit().unit(), "Hz");
  EXPECT_EQ(figure_i->plot()->id(), "zfft1p0");
  // Drawn where their values say, and every full write of the plot carries
  // its visibility after the frame.
  {
    s_i->paths.addHandler("/local/webserver/revision", "string");
    ResponseBuilder builder(false);
    // Marking the plot invalid makes the next write a full one, which is the case under test.
    figure_i->plot()->invalidate();
    figure_i->plot()->writeUpdate(builder.createResponseChunk(), builder);
    std::vector<std::string> elements;
    // Collects the type of each element addressed to the plot, across all chunks and in the order
    // written. The search ends with the opening quote of the type, so the text up to the next
    // quote is the type itself.
    const std::string open = "<data childid=\"zfft1p0\" type=\"";
    for (const auto& chunk : builder.chunks()) {
      const std::string text = chunk->str();
      for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        elements.push_back(text.substr(at + open.size(), text.find('"', at + open.size()) - at - open.size()));
      }
    }
    // The order matters: the "svg" element brings the frame, and the "attribute" element with the
    // visibility comes after it.
    EXPECT_EQ(elements, std::vector<std::string>({"svg", "attribute"}));
    // X1 and X2 apart, at the window's thirds as every plot's cursors start.
    EXPECT_NEAR(figure_i->plot()->vCursor(0)->value(), -1000.0 + 2000.0 / 3, 1e-9);
    EXPECT_NEAR(figure_i->plot()->vCursor(1)->value(), -1000.0 + 4000.0 / 3, 1e-9);
  }

  // Demodulator entries that are no numbers make neither waves nor module
  // paths; none of their text reaches the page.
  set("/local/zfft1/demodulator", std::string("0,,2,\"><b>x</b>"));
  EXPECT_EQ(shownSignals(), (std::vector<std::string>{"/module/zfft1/zoomFFT/dev0/demods/0/sample.zoomFFTXY",
                                                      "/module/zfft1/zoomFFT/dev0/demods/2/sample.zoomFFTXY"}));
  // The new list makes the tab send its whole content again, with an empty element under the
  // plot's id for the plot to fill.
  const std::string text = reply();
  EXPECT_NE(text.find("<data childid=\"zfft1\" type=\"replace\">"), std::string::npos);
  EXPECT_NE(text.find("<div id=\"zfft1p0\"></div>"), std::string::npos) << "a place for the plot";
  EXPECT_EQ(text.find("<b>x"), std::string::npos);

  // The module path is derived from the tab's id, so a second tab on the same path has to be
  // turned away.
  expectSecondTabRefused("/module/zfft1/zoomFFT");
}

// Checks how one setting moves or locks others. The order of the writes matters, since each step
// starts from the state the last one left.
TEST_F(ZoomFFTTab, DisplayControlsInterlockAndAveragingFollowsTheFilter) {
  figure_i = makeTab("zfft1");
  set("/module/zfft1/zoomFFT/mode", std::int64_t(1));
  set("/local/zfft1/power", std::int64_t(1));
  set("/local/zfft1/normalize", std::int64_t(1));
  // Three separate settings meet in one signal name: mode 1 gives "R", power gives "Pwr" and
  // normalize 1 gives "BWN".
  EXPECT_EQ(shownSignals(), std::vector<std::string>{"/module/zfft1/zoomFFT/dev0/demods/0/sample.zoomFFTPwrBWNR"});
  EXPECT_TRUE(figure_i->plot()->yLimit().power());
  // The smallest value drawn as positive follows the unit: 1e-30 for power is the square of the
  // 1e-15 used for amplitude.
  EXPECT_EQ(figure_i->plot()->yLimit().smallestPositive(), 1e-30);
  set("/local/zfft1/power", std::int64_t(0));
  EXPECT_EQ(figure_i->plot()->yLimit().smallestPositive(), 1e-15);

  // Compensation only for the forms X+iY and R.
  set("/local/zfft1/compensation", std::int64_t(1));
  set("/module/zfft1/zoomFFT/mode", std::int64_t(3));
  // Leaving the allowed forms clears the compensation as well as locking it, so no hidden setting
  // goes on acting on a form it does not fit.
  EXPECT_EQ(localInt("compensation"), 0);
  EXPECT_TRUE(readOnly("compensation"));
  set("/local/zfft1/compensation", std::int64_t(1));
  EXPECT_EQ(localInt("compensation"), 0) << "refused while the form is f";
  set("/module/zfft1/zoomFFT/mode", std::int64_t(0));
  EXPECT_FALSE(readOnly("compensation"));
  EXPECT_FALSE(readOnly("power"));

  // The averaging filter keeps the user's weight while it is off.
  set("/local/zfft1/avgfilter", std::int64_t(1));
  set("/local/zfft1/filterweight", std::int64_t(7));
  // The wave is held across the following changes, so the checks show that the existing wave takes
  // the new count and is not merely replaced by one that has it.
  const auto wave = std::dynamic_pointer_cast<impl::SVGWaveZoomFFT>(figure_i->plot()->waves().at(0));
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->averagingCount(), 7);
  set("/local/zfft1/avgfilter", std::int64_t(0));
  // With the filter off, the weight shown and the count in use both become 1, while the 7 is kept
  // aside for saving and for switching the filter on again.
  EXPECT_EQ(localInt("filterweight"), 1);
  EXPECT_EQ(wave->averagingCount(), 1);
  EXPECT_TRUE(readOnly("filterweight"));
  EXPECT_TRUE(readOnly("avgfilterreset"));
  pt::ptree saved;
  figure_i->saveSettings(saved);
  EXPECT_EQ(saved.get<int>("filterweight"), 7) << "the user's weight, not the 1 in use";
  EXPECT_EQ(saved.get<int>("userdefinedfilterweight"), 7);
  {
    // The recorder covers just the refused write, so the count of one warning belongs to it alone.
    LogRecorder log;
    set("/local/zfft1/avgfilter", std::int64_t(2));
    EXPECT_EQ(figure_i->status(), "Illegal averaging filter selection.");
    EXPECT_EQ(log.startingWith(logging::warning, "Illegal averaging filter selection.").size(), 1u);
    EXPECT_EQ(localInt("filterweight"), 1);
    EXPECT_TRUE(readOnly("filterweight")) << "nothing else changed";
  }
  set("/local/zfft1/avgfilter", std::int64_t(1));
  // The kept weight returns although 1 was shown in between and an illegal selection was refused
  // on the way.
  EXPECT_EQ(localInt("filterweight"), 7);
  EXPECT_FALSE(readOnly("filterweight"));

  // The cursors stay on their frequencies when the axis turns absolute.
  set("/local/zfft1/center", 1000.0);
  set("/local/zfft1p0/cursor/vert/0", -10.0);
  set("/local/zfft1p0/cursor/vert/1", 10.0);
  set("/local/zfft1p0/scalingx", std::int64_t(1));
  set("/module/zfft1/zoomFFT/absolute", std::int64_t(1));
  // The axis shifts by the center of 1000 Hz, and the cursors shift with it: -10 becomes 990 and
  // 10 becomes 1010. Without that they would stay at numbers far outside the new window. The
  // manual scaling is reset too, as shown by scalingx falling from 1 to 0.
  EXPECT_EQ(s_i->paths.getDouble("/local/zfft1p0/cursor/vert/0"), 990.0);
  EXPECT_EQ(s_i->paths.getDouble("/local/zfft1p0/cursor/vert/1"), 1010.0);
  EXPECT_EQ(s_i->paths.getInt("/local/zfft1p0/scalingx"), 0);
  set("/module/zfft1/zoomFFT/absolute", std::int64_t(0));
  EXPECT_EQ(s_i->paths.getDouble("/local/zfft1p0/cursor/vert/0"), -10.0);
  EXPECT_EQ(s_i->paths.getDouble("/local/zfft1p0/cursor/vert/1"), 10.0);
}

TEST_F(ZoomFFTTab, TheAutomaticRateWritesTheDevicesRateOrSaysWhyNot) {
  figure_i = makeTab("zfft1");
  // Demodulator 1, so that the others keep the rate of the other tests; set
  // from another client, as the device reports its changes to the tab.
  DAQConnection other("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
  other.connect();
  // The session must have the node in its poll tree before the other client writes, so that the
  // change is seen arriving as a report.
  ASSERT_TRUE(pollUntil([&] { return s_i->pollTree.count("/dev0/demods/1/timeconstant") != 0; }));
  other.setInt("/dev0/demods/1/order", 2);
  other.setDouble("/dev0/demods/1/timeconstant", 0.01);
  other.sync();
  // The rate is computed from the values the session knows, so both the order and the time
  // constant must have arrived before the button is pressed.
  ASSERT_TRUE(pollUntil([&] {
    return std::fabs(s_i->paths.getDouble("/dev0/demods/1/timeconstant") - 0.01) < 1e-8 &&
           s_i->paths.getInt("/dev0/demods/1/order") == 2;
  }));
  // The expected rate uses the time constant read back, not 0.01, since the wait above accepts a
  // value slightly off.
  const double tc = s_i->paths.getDouble("/dev0/demods/1/timeconstant");
  const double before = other.getDouble("/dev0/demods/1/rate");

  // Three ways to have no usable first demodulator: an entry that is no number, a list with no
  // entries, and a number for which the request is refused. The button is cleared by hand after
  // each, because a refusal leaves it pressed and the next press must be a change.
  for (const char* list : {"x,1", ",", "9"}) {
    SCOPED_TRACE(list);
    set("/local/zfft1/demodulator", std::string(list));
    set("/local/zfft1/rateauto", std::int64_t(1));
    EXPECT_NE(figure_i->status(), "");
    EXPECT_EQ(localInt("rateauto"), 1) << "the button stays as it was";
    EXPECT_EQ(other.getDouble("/dev0/demods/1/rate"), before) << "nothing was written";
    set("/local/zfft1/rateauto", std::int64_t(0));
  }
  set("/local/zfft1/demodulator", std::string("x,1"));
  set("/local/zfft1/rateauto", std::int64_t(1));
  // The first entry decides alone: the valid 1 behind the 'x' is not used in its place, and the
  // message quotes the entry at fault.
  EXPECT_EQ(figure_i->status(),
            "The automatic rate needs a demodulator number first in the demodulator list, not 'x'.");
  set("/local/zfft1/rateauto", std::int64_t(0));

  set("/local/zfft1/demodulator", std::string("1,0"));
  set("/local/zfft1/rateauto", std::int64_t(1));
  // A request that succeeds clears its own button, unlike a refused one.
  EXPECT_EQ(localInt("rateauto"), 0) << "one shot per press";
  const double expected = HTMLFigureZoomFFT::automaticRate(2, tc, s_i->device.familyCode());
  // The rate is read through the other client, which proves that it reached the device and not
  // just the tab's own paths. The wait is needed because the write takes time to get there.
  ASSERT_TRUE(pollUntil([&] { return std::fabs(other.getDouble("/dev0/demods/1/rate") - expected) < 1e-6 * expected; },
                        std::chrono::seconds(5)))
      << other.getDouble("/dev0/demods/1/rate") << " for " << expected;
}

// Each pass saves from one tab and loads into a fresh one under the same id, so the values found
// afterwards can come from the saved tree alone. The values set differ from the defaults where
// those are known, such as 12 against 10 for "bit".
TEST_F(ZoomFFTTab, SettingsRoundTripsAtFormatsTwoAndThree) {
  for (const int format : {2, 3}) {
    SCOPED_TRACE(format);
    figure_i = makeTab("zfft1");
    set("/module/zfft1/zoomFFT/bit", std::int64_t(12));
    set("/module/zfft1/zoomFFT/mode", std::int64_t(1));
    set("/module/zfft1/zoomFFT/overlap", 0.25);
    set("/local/zfft1/compensation", std::int64_t(1));
    set("/module/zfft1/zoomFFT/absolute", std::int64_t(1));
    set("/local/zfft1/avgfilter", std::int64_t(1));
    set("/local/zfft1/filterweight", std::int64_t(5));
    set("/local/zfft1/demodulator", std::string("0,1"));
    pt::ptree saved;
    figure_i->saveSettings(saved);
    EXPECT_EQ(saved.get<std::string>("figureName"), "ZoomFFT");
    // The module's "bit" is saved under the name "numlines"; the odd tree further down relies on
    // the same name.
    EXPECT_EQ(saved.get<int>("numlines"), 12);
    EXPECT_EQ(saved.get<std::string>("demodulator"), "0,1");
    EXPECT_TRUE(saved.get_child_optional("plot.hLimit"));
    // The first tab must be gone before the next is made, because both claim the same module path.
    dropTab();

    figure_i = makeTab("zfft1");
    figure_i->loadSettings(saved, format);
    // The loaded values are checked after a turn of the session, not directly after the call.
    s_i->update();
    EXPECT_EQ(s_i->paths.getInt("/module/zfft1/zoomFFT/bit"), 12);
    EXPECT_EQ(s_i->paths.getInt("/module/zfft1/zoomFFT/mode"), 1);
    EXPECT_EQ(s_i->paths.getDouble("/module/zfft1/zoomFFT/overlap"), 0.25);
    EXPECT_EQ(s_i->paths.getInt("/module/zfft1/zoomFFT/absolute"), 1);
    EXPECT_EQ(localInt("compensation"), 1);
    EXPECT_EQ(localInt("avgfilter"), 1);
    EXPECT_EQ(localInt("filterweight"), 5);
    EXPECT_EQ(figure_i->userFilterWeight(), 5);
    // Loading restores the settings but starts no measurement.
    EXPECT_EQ(localInt("run"), 0);
    // The signals follow the loaded mode and demodulator list together: mode 1 gives "R" for
    // demodulators 0 and 1.
    EXPECT_EQ(shownSignals(), (std::vector<std::string>{"/module/zfft1/zoomFFT/dev0/demods/0/sample.zoomFFTR",
                                                        "/module/zfft1/zoomFFT/dev0/demods/1/sample.zoomFFTR"}));
    dropTab();
  }
  // A tree without "plot" or with unreadable values still loads.
  figure_i = makeTab("zfft2");
  pt::ptree odd;
  // A value that cannot be read leaves its default of 10 in place and does not stop the loading,
  // as the mode behind it still arrives.
  odd.put("numlines", "many");
  odd.put("mode", 2);
  figure_i->loadSettings(odd, 3);
  s_i->update();
  EXPECT_EQ(moduleValue("bit"), 10);
  EXPECT_EQ(moduleValue("mode"), 2);
}

// The brightest point of the spectrum image: the column whose drawing
// reaches highest, as a frequency of the plot's horizontal axis.
double highestColumnFrequency(impl::SVGPlotZoomFFT& plot, const PNGInterface<true>& image) {
  std::int64_t best = -1;
  std::int64_t bestRow = image.height();
  const auto& pixels = image.pixels();
  for (std::int64_t x = 0; x < image.width(); ++x) {
    for (std::int64_t y = 0; y < bestRow; ++y) {
      // A pixel value of zero means that nothing was drawn there.
      if (pixels[static_cast<std::size_t>(y * image.width() + x)] == 0) continue;
      best = x;
      bestRow = y;
      break;
    }
  }
  const Limit& h = plot.xLimit();
  return h.pStart() + (static_cast<double>(best) + 0.5) * (h.pEnd() - h.pStart()) / static_cast<double>(image.width());
}

// Follows the run controls through their states on one tab: one shot to its end, endless, endless
// turned into one shot, stopped by hand, and restarted on another demodulator.
TEST_F(ZoomFFTTab, SingleAndRunAgainstTheRealModule) {
  figure_i = makeTab("zfft1");
  set("/module/zfft1/zoomFFT/bit", std::int64_t(8));
  set("/local/zfft1/single", std::int64_t(1));
  ASSERT_TRUE(figure_i->running()) << figure_i->status();
  EXPECT_EQ(moduleValue("endless"), 0);
  // Waiting on running() and not on a fixed time keeps the test independent of the machine's
  // speed.
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); })) << "progress " << localInt("progress");
  EXPECT_EQ(localInt("progress"), 100);
  EXPECT_EQ(localInt("single"), 0);
  EXPECT_EQ(figure_i->status(), "");

  // The wave draws the spectrum and publishes the module's values.
  (void)reply();
  const auto wave = std::dynamic_pointer_cast<impl::SVGWaveZoomFFT>(figure_i->plot()->waves().at(0));
  ASSERT_TRUE(wave);
  EXPECT_DOUBLE_EQ(wave->rate(), 2000.0);
  // 256 points at 2000 samples/s lie 7.8125 Hz apart.
  EXPECT_DOUBLE_EQ(wave->resolution(), 2000.0 / 256);
  EXPECT_DOUBLE_EQ(localDouble("rate"), 2000.0);
  // The last line of the spectrum is one bin short of half the rate, at 992.1875 Hz, as the lines
  // start at -1000.
  EXPECT_DOUBLE_EQ(figure_i->plot()->xLimit().pMax(), 1000.0 - 2000.0 / 256) << "the axis follows the spectrum";
  const auto canvas = figure_i->plot()->getPNGRenderer(wave->pair());
  ASSERT_TRUE(canvas);
  const PNGInterface<true>& image = canvas->image(PNG_CANVAS_WAVE);
  ASSERT_GT(image.width(), 100);
  // One column's width in Hz is the finest the image can tell apart, so it serves as the
  // tolerance.
  const double column = (figure_i->plot()->xLimit().pEnd() - figure_i->plot()->xLimit().pStart()) / image.width();
  EXPECT_NEAR(highestColumnFrequency(*figure_i->plot(), image), kToneOffset, column) << "the tone is the highest line";

  // Endless: runs until both buttons are clear.
  set("/local/zfft1/run", std::int64_t(1));
  EXPECT_TRUE(figure_i->running());
  EXPECT_EQ(moduleValue("endless"), 1);
  // A spectrum of 256 points takes 0.128 s of samples, so this pause is long enough for several
  // and a run that stopped after one would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  s_i->update();
  EXPECT_TRUE(figure_i->running()) << "an endless run does not end by itself";
  // Single while running keeps only single and turns the run into one shot.
  set("/local/zfft1/single", std::int64_t(1));
  // The two buttons exclude each other, and the change reaches the module while it measures.
  EXPECT_EQ(localInt("run"), 0);
  EXPECT_EQ(moduleValue("endless"), 0);
  set("/local/zfft1/single", std::int64_t(0));
  // Single was the last button set, so clearing it stops the measurement and the module as well.
  EXPECT_FALSE(figure_i->running());
  EXPECT_TRUE(figure_i->moduleAccessor()->finished());

  // A new demodulator list while measuring restarts on it.
  set("/local/zfft1/run", std::int64_t(1));
  set("/local/zfft1/demodulator", std::string("1"));
  EXPECT_TRUE(figure_i->running());
  // The results are keyed by the device's path without the module's prefix. An entry for
  // demodulator 1 proves that the new list reached the measuring module.
  ASSERT_TRUE(pollUntil([&] { return figure_i->moduleAccessor()->results().count("/dev0/demods/1/sample") != 0; }))
      << "results of the new demodulator";
  set("/local/zfft1/run", std::int64_t(0));
  EXPECT_FALSE(figure_i->running());
}

// The spectrum goes as the canvas's pixels: a redraw sends no markup of
// the wave, however often it runs.
TEST_F(ZoomFFTTab, ARedrawSendsTheSpectrumWithoutTheWavesMarkup) {
  figure_i = makeTab("zfft1");
  set("/module/zfft1/zoomFFT/bit", std::int64_t(8));
  set("/local/zfft1/single", std::int64_t(1));
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); })) << "progress " << localInt("progress");
  const std::string first = reply();
  HTMLObjectBase& wave = *figure_i->plot()->waves().at(0);
  // Checks that the group's id does occur once in the first write; otherwise its absence in the
  // redraws would prove nothing.
  ASSERT_NE(first.find("id=\"" + wave.id() + "g\""), std::string::npos) << "the first write holds the group";
  for (int redraw = 0; redraw < 2; ++redraw) {
    wave.invalidate();
    const std::string again = reply();
    // The search leaves out "id=", so a quoted mention of the group in any attribute would also be
    // found.
    EXPECT_EQ(again.find("\"" + wave.id() + "g\""), std::string::npos) << again;
  }
}

// The cursors stand at -500 and 500 Hz, inside the window and well away from the tone, so the
// tracking markers cannot be confused with the peak's.
TEST_F(ZoomFFTTab, TheSpectrumCarriesItsPeakAndTrackingMarkers) {
  figure_i = makeTab("zfft1");
  set("/module/zfft1/zoomFFT/bit", std::int64_t(8));
  set("/local/zfft1p0/cursor/vert/0", -500.0);
  set("/local/zfft1p0/cursor/vert/1", 500.0);
  set("/local/zfft1/single", std::int64_t(1));
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); })) << "progress " << localInt("progress");
  HTMLObjectBase& wave = *figure_i->plot()->waves().at(0);
  const auto count = countOfClass;
  // The wave is invalidated before each reply, so that its markers are written afresh and the
  // counts describe the current settings.
  const auto redraw = [&] {
    wave.invalidate();
    return reply();
  };
  std::string text = redraw();
  // Markers are off until they are asked for; this also gives the baseline for the counts below.
  EXPECT_EQ(count(text, "marker-peak"), 0u) << text;
  EXPECT_EQ(count(text, "marker-tracking"), 0u) << text;

  // What the plot math panel asks of the wave: the peaks and the values
  // where the cursors cross the spectrum.
  WaveSettings settings;
  settings.peaksEnabled_i = true;
  settings.peakCount_i = 1;
  settings.trackingEnabled_i = true;
  figure_i->plot()->setWaveSettings(settings);
  text = redraw();
  // One peak is requested and one is drawn, while tracking gives one marker for each of the two
  // cursors.
  EXPECT_EQ(count(text, "marker-peak"), 1u) << "the tone's peak: " << text;
  EXPECT_EQ(count(text, "marker-tracking"), 2u) << "where the two cursors cross the spectrum: " << text;

  settings.peaksEnabled_i = false;
  settings.trackingEnabled_i = false;
  figure_i->plot()->setWaveSettings(settings);
  text = redraw();
  // Switching the settings off must remove the markers already drawn, not just stop new ones.
  EXPECT_EQ(count(text, "marker-peak"), 0u) << text;
  EXPECT_EQ(count(text, "marker-tracking"), 0u) << text;
}

// The real zoom FFT module, the reader held after a read that brought a
// spectrum of a running measurement until the module has finished, as a
// loaded machine may hold the session's thread between its read and its look
// at the module: the module ends on a spectrum the tab has not read yet.
class ZoomFFTEndingAfterARead : public DAQZoomFFT {
public:
  using DAQZoomFFT::DAQZoomFFT;
  // Reads as the base class does and passes on its result unchanged, but delays the return when
  // the read brought a spectrum of a measurement still running. The caller then finds the module
  // finished while the spectrum in its hands is an earlier one.
  bool readWithoutWaiting(DAQNodeTree& tree, bool copy) override {
    // Taken before the read, because the module may finish during it and the state afterwards
    // would not tell whether the spectrum came from a running measurement.
    const bool running = !finished();
    const bool taken = DAQZoomFFT::readWithoutWaiting(tree, copy);
    if (!taken || !running || !holdsSpectrum(tree)) return taken;
    // The limit keeps a module that does not finish from blocking the reading thread for good.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++held;
    return taken;
  }
  // Counts the reads that were held, so the test can tell whether the situation arose at all. It
  // is atomic so that the reading side and the test need not share a thread.
  std::atomic<int> held{0};

private:
  // The tree may hold other nodes, such as progress, and sample nodes without data; a spectrum
  // counts when a sample node has a value that is not empty.
  static bool holdsSpectrum(const DAQNodeTree& tree) {
    for (const auto& entry : tree) {
      if (entry.first.find("/sample") != std::string::npos && entry.second && !entry.second->empty()) return true;
    }
    return false;
  }
};

TEST_F(ZoomFFTTab, ASingleRunEndsOnTheLastSpectrumWhenTheModuleEndsJustAfterARead) {
  std::shared_ptr<ZoomFFTEndingAfterARead> module;
  // The maker must be in place before the tab is made, since the tab creates its module then. The
  // lambda also keeps the module in a local variable, which gives the test access to the held
  // count.
  registerModuleMaker("zoomFFT", [&module](const ModuleArgs& args) -> std::shared_ptr<DAQBase> {
    module = std::make_shared<ZoomFFTEndingAfterARead>(*args.carrier, args.host, args.port, args.level,
                                                       pollTimeoutOf(args, "zoom FFT"), args.sessionName);
    return module;
  });
  // Withdraws the maker on every way out, including a failed ASSERT, which returns early. It is
  // declared after the module variable and so destroyed first, which removes the maker before the
  // variable it refers to is gone.
  struct Withdraw {
    ~Withdraw() { registerModuleMaker("zoomFFT", nullptr); }
  } withdraw;
  figure_i = makeTab("zfft1");
  ASSERT_TRUE(module);
  // 2048 points, a second of samples: time for the tab to read previews even
  // on a loaded machine. A run whose first spectrum came after the end shows
  // nothing and is tried again.
  set("/module/zfft1/zoomFFT/bit", std::int64_t(11));
  // Stops at the first run in which a read was held, and gives up after three.
  for (int run = 0; run < 3 && module->held.load() == 0; ++run) {
    SCOPED_TRACE(run);
    set("/local/zfft1/single", std::int64_t(1));
    ASSERT_TRUE(figure_i->running()) << figure_i->status();
    ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); })) << "progress " << localInt("progress");
    EXPECT_EQ(localInt("single"), 0);
    EXPECT_EQ(localInt("progress"), 100);

    (void)reply();
    const auto wave = std::dynamic_pointer_cast<impl::SVGWaveZoomFFT>(figure_i->plot()->waves().at(0));
    ASSERT_TRUE(wave);
    // A final spectrum of 2048 points has lines about 0.98 Hz apart; a preview of fewer points
    // would show a wider spacing.
    EXPECT_DOUBLE_EQ(wave->resolution(), 2000.0 / 2048) << "the spectrum of the points set, not a preview";
  }
  // Without a held read the checks above would pass without having met the case the test is for.
  EXPECT_GT(module->held.load(), 0) << "no read of a partial spectrum was held into the module's end";
}

// Two refusals from different causes, a module parameter out of range and a list without a
// demodulator, followed by a normal start on the same tab.
TEST_F(ZoomFFTTab, ModuleMessagesReachTheStatusAndTheTabStaysRunnable) {
  figure_i = makeTab("zfft1");
  set("/module/zfft1/zoomFFT/bit", std::int64_t(40));
  set("/local/zfft1/single", std::int64_t(1));
  // The value 40 is taken when set and refused at the start, so the message appears after the
  // press of single.
  EXPECT_EQ(figure_i->status(), "The parameter 'zoomFFT/bit' is 40; it must lie between 4 and 30.");
  EXPECT_EQ(local("status"), figure_i->status());
  EXPECT_FALSE(figure_i->running());
  // A refused start also clears the button, so the next press is a change again.
  EXPECT_EQ(localInt("single"), 0);

  set("/module/zfft1/zoomFFT/bit", std::int64_t(8));
  set("/local/zfft1/demodulator", std::string("x"));
  set("/local/zfft1/run", std::int64_t(1));
  EXPECT_EQ(figure_i->status(), "The demodulator list names no demodulator to measure.");
  EXPECT_FALSE(figure_i->running());
  EXPECT_EQ(localInt("run"), 0);

  set("/local/zfft1/demodulator", std::string("0"));
  set("/local/zfft1/single", std::int64_t(1));
  EXPECT_TRUE(figure_i->running()) << "runnable again: " << figure_i->status();
  EXPECT_EQ(figure_i->status(), "") << "a new start clears the message";
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); }));
}

// The page we ship, walked with the shipped table of backing classes.
TEST_F(ZoomFFTTab, TheShippedPageMakesTheTab) {
  const auto owner = loadShippedPage("zoomfft.html", "zfft1");
  const auto tab = std::dynamic_pointer_cast<HTMLFigureZoomFFT>(s_i->ids.get("zfft1"));
  ASSERT_TRUE(tab);
  EXPECT_TRUE(s_i->paths.isSubscribed("/local/zfft1/status")) << "the page shows the status";
  set("/module/zfft1/zoomFFT/bit", std::int64_t(8));
  set("/local/zfft1/single", std::int64_t(1));
  ASSERT_TRUE(tab->running()) << tab->status();
  ASSERT_TRUE(pollUntil([&] { return !tab->running(); }));
  EXPECT_EQ(localInt("progress"), 100);
  // Installs the makers of the controls again, so that tests running later in the same process do
  // not work with the table used for the shipped page.
  installPageObjectMakers(controlObjectMakers());
}

}  // namespace
}  // namespace test
}  // namespace norvex
