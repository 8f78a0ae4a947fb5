// The output waveform analyser tab: the spectrum range, the window snapping
// and the harmonic count's bounds as tables, and the tab built from the
// shipped page on the real data server with the simulated instrument, whose
// output holds harmonics 1 and 3 of oscillator 0: the run and single
// buttons against the unit's nodes, the read-outs of the waves, each display
// with its axes and controls, the window copied from the zoomed range, and
// the settings round trip.

#include "DAQNode.hpp"
#include "DAQSamples.hpp"
#include "FigureMakers.hpp"
#include "FiguresFixture.hpp"
#include "PathSubscription.hpp"
#include "ResponseChunk.hpp"
#include "VQException.hpp"
#include "detail/HTMLTabOutPWA.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace norvex {
namespace test {
namespace {

using impl::HTMLTabOutPWA;

const std::string kResources = VQ_HTTP_SOURCE_RESOURCES;
const std::string kLocal = "/local/tab1/";
const std::string kUnit = "/dev0/outputpwas/0/";

TEST(OutPwaRules, SpectrumRangeWindowSnapAndHarmonicBounds) {
  const struct {
    std::int64_t points, harmonics;
    double f;
    std::uint64_t count;
    double fmax;
  } ranges[] = {
      {1024, 32, 1000, 31, 31000}, {1024, 200, 1e7, 90, 9e8},  // the 900 MHz cap
      {1024, 32, 4e8, 2, 8e8},                                 // the last harmonic not above the cap
      {1024, 32, 0, 512, 0},                                   // no wave frequency yet: half the points
      {1024, 1, 1000, 1, 1000},                                // at least one harmonic
  };
  for (const auto& c : ranges) {
    const auto r = HTMLTabOutPWA::harmonicsRange(c.points, c.harmonics, c.f);
    EXPECT_EQ(r.first, c.count) << c.points << " points, " << c.harmonics << " harmonics, " << c.f << " Hz";
    EXPECT_DOUBLE_EQ(r.second, c.fmax) << c.f;
  }

  // The width entered asks for the harmonic truncated, whose echo snaps the
  // width to 360 / harmonic.
  const struct {
    double width;
    std::int64_t harmonic;
  } widths[] = {{400, 1}, {0, 360000000000000}, {90, 4}, {100, 3}, {119.9, 3}, {360.0 / 169 * 1.001, 168}};
  for (const auto& c : widths) EXPECT_EQ(HTMLTabOutPWA::harmonicOfWidth(c.width), c.harmonic) << c.width;
  // The width a harmonic snapped to asks for that harmonic again, for every
  // harmonic the device takes (360 / (360 / 169) falls a last bit below 169):
  // the echo never moves the device's harmonic.
  for (std::int64_t h = 1; h <= 1023; ++h) {
    EXPECT_EQ(HTMLTabOutPWA::harmonicOfWidth(360.0 / static_cast<double>(h)), h);
  }

  const struct {
    std::int64_t requested, points, bounded;
  } counts[] = {{600, 1024, 512},
                {1, 1024, 2},
                {0, 1024, 2},
                {32, 1024, 32},
                // Fewer than four points: the lower bound wins, once.
                {5, 2, 2},
                {2, 3, 2},
                {2, 0, 2}};
  for (const auto& c : counts) {
    EXPECT_EQ(HTMLTabOutPWA::clampMaxHarmonics(c.requested, c.points), c.bounded) << c.requested << "/" << c.points;
    EXPECT_EQ(HTMLTabOutPWA::clampMaxHarmonics(c.bounded, c.points), c.bounded) << "settles";
  }

  const struct {
    double from, to;
    bool time;
    double f, current, start, width;
  } copies[] = {
      {10.4, 100.9, false, 0, 360, 10.4, 91}, {0, 0.5, false, 0, 360, 0, 0.5},  // a width below a degree is not rounded
      {0, 720, false, 0, 360, 0, 360},                                          // whole periods are one, not 0
      {-30, 1050, false, 0, 360, -30, 360},                                     // 1080 degrees likewise
      {1e-4, 6e-4, true, 1000, 360, 36, 180},                                   // seconds at the wave's frequency
  };
  for (const auto& c : copies) {
    const auto w = HTMLTabOutPWA::windowOfRange(c.from, c.to, c.time, c.f, c.current);
    EXPECT_NEAR(w.first, c.start, 1e-9) << c.from << ".." << c.to;
    EXPECT_NEAR(w.second, c.width, 1e-9) << c.from << ".." << c.to;
  }
}

// Oscillator 0 at 1 MHz; the output holds harmonic 1 (1 V) and 3 (0.3 V);
// a wave every 100 ms while the unit is enabled.
class OutPwaTab : public DeviceServerSuite<OutPwaTab> {
protected:
  static void SetUpTestSuite() {
    startSuite(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, "2000",
               {"--osc-freq", "1e6", "--output-wave", "1,0,0.3", "--noise", "1e-8", "--pwa-interval-ms", "100"});
  }
  void SetUp() override {
    DeviceServerSuite<OutPwaTab>::SetUp();
    if (HasFatalFailure()) return;
    open();
  }
  void TearDown() override {
    if (s_i) s_i->connection.setInt(kUnit + "enable", 0);
    tab_i.reset();
    owner_i.reset();
    s_i.reset();
  }
  void open() {
    // The page's objects go before the session they live in.
    tab_i.reset();
    owner_i.reset();
    s_i = std::make_unique<PageSession>(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
    s_i->connection.connect();
    s_i->device.detectFeatures(s_i->connection, "dev0");
    owner_i = loadShippedPage(*s_i, kResources, "outpwa.html");
    tab_i = std::dynamic_pointer_cast<HTMLTabOutPWA>(s_i->ids.get("tab1"));
    ASSERT_TRUE(tab_i) << "the page's tab element makes the tab";
    tab_i->setSize(1200, 600);
    tab_i->onResize(1, 10);
    s_i->update();
  }
  bool until(const std::function<bool()>& done) { return updateUntil(*s_i, done); }
  // A device value as the next poll brings it (for a node the device
  // computes and no client writes).
  // An integer node's value comes as `CoreInteger`.
  template <typename Sample = CoreDouble, typename Value = double>
  void announce(const std::string& path, Value value) {
    // Newer than anything the device stamped.
    static tickType stamp = tickType(1) << 50;
    ++stamp;
    auto node = std::make_shared<vqData<Sample>>(true);
    node->chunks().push_back(std::make_shared<vqDataChunk<Sample>>());
    node->chunks().back()->timestamp = stamp;
    node->chunks().back()->samples.push_back(Sample{stamp, value});
    s_i->pollTree[path] = node;
    s_i->update();
    s_i->pollTree.erase(path);
  }
  template <typename T>
  void set(const std::string& path, T value) {
    s_i->paths.set(path, value);
    s_i->update();
  }
  std::int64_t deviceInt(const std::string& node) { return s_i->connection.getInt(kUnit + node); }
  bool hidden(const std::string& path) { return s_i->paths.findHandler(path)->hiddenUI(); }
  bool readOnly(const std::string& path) { return s_i->paths.findHandler(path)->readOnlyUI(); }
  Limit& x() { return tab_i->pwaPlot()->xLimit(); }
  bool waveArrived() { return std::fabs(s_i->paths.getDouble(kLocal + "wavefrequency") - 1e6) < 1; }

  std::unique_ptr<PageSession> s_i;
  std::shared_ptr<HTMLObjectBase> owner_i;
  std::shared_ptr<HTMLTabOutPWA> tab_i;
};

TEST_F(OutPwaTab, RunAndSingleDriveTheUnitAndASingleWaveStopsIt) {
  EXPECT_FALSE(tab_i->running()) << "stopped at the start";
  EXPECT_EQ(deviceInt("enable"), 0);
  set(kLocal + "run", std::int64_t(1));
  ASSERT_TRUE(until([&] { return deviceInt("enable") == 1; }));
  EXPECT_TRUE(tab_i->running());
  EXPECT_EQ(deviceInt("single"), 0);
  // The waves reach the read-outs.
  ASSERT_TRUE(until([&] { return waveArrived(); })) << s_i->paths.getDouble(kLocal + "wavefrequency");
  EXPECT_EQ(s_i->paths.getInt(kLocal + "pwawavenofpoints"), 1024);
  EXPECT_EQ(s_i->paths.getInt(kLocal + "overflow"), 0);
  EXPECT_EQ(s_i->paths.getInt(kLocal + "commensurabilityled"),
            s_i->paths.getInt(kLocal + "commensurability") > 20 ? 1 : 0);

  // Single while running replaces run; the unit ends the shot after one
  // wave, which clears both buttons and stops the tab.
  set(kLocal + "single", std::int64_t(1));
  EXPECT_EQ(s_i->paths.getInt(kLocal + "run"), 0) << "single replaces run";
  ASSERT_TRUE(until([&] { return !tab_i->running(); }))
      << "device single " << deviceInt("single") << " enable " << deviceInt("enable");
  EXPECT_EQ(s_i->paths.getInt(kLocal + "single"), 0);
  EXPECT_EQ(s_i->paths.getInt(kLocal + "run"), 0);
  EXPECT_EQ(deviceInt("enable"), 0);

  // Run again, then both off: the unit stops.
  set(kLocal + "run", std::int64_t(1));
  ASSERT_TRUE(until([&] { return deviceInt("enable") == 1; }));
  EXPECT_EQ(deviceInt("single"), 0) << "continuous again";
  set(kLocal + "run", std::int64_t(0));
  EXPECT_FALSE(tab_i->running());
  ASSERT_TRUE(until([&] { return deviceInt("enable") == 0; }));
}

// A single shot another client starts shows on the single button, not the
// run button; run pressed during it takes over and clears single.
TEST_F(OutPwaTab, ADeviceSingleShotPressesSingleAndRunTakesOver) {
  // A run and a stop, so that the device has told both nodes.
  set(kLocal + "run", std::int64_t(1));
  ASSERT_TRUE(until([&] { return deviceInt("enable") == 1; }));
  set(kLocal + "run", std::int64_t(0));
  ASSERT_TRUE(until([&] { return deviceInt("enable") == 0 && !tab_i->running(); }));
  s_i->takeFirstValues();
  s_i->update();

  announce<CoreInteger>(kUnit + "single", std::int64_t(1));
  announce<CoreInteger>(kUnit + "enable", std::int64_t(1));
  EXPECT_EQ(s_i->paths.getInt(kLocal + "single"), 1);
  EXPECT_EQ(s_i->paths.getInt(kLocal + "run"), 0);
  EXPECT_TRUE(tab_i->running());
  set(kLocal + "run", std::int64_t(1));
  EXPECT_EQ(s_i->paths.getInt(kLocal + "single"), 0) << "run replaces single";
  EXPECT_EQ(s_i->paths.getInt(kLocal + "run"), 1);
  set(kLocal + "run", std::int64_t(0));
  EXPECT_FALSE(tab_i->running());
  ASSERT_TRUE(until([&] { return deviceInt("enable") == 0; }));
}

// The read-outs of the newest wave: a node without a wave reads as the
// empty wave, a node of another kind changes nothing; the lamp lights above
// a commensurability of 20.
TEST_F(OutPwaTab, TheReadOutsOfTheNewestWaveAndTheCommensurabilityLamp) {
  set(kLocal + "run", std::int64_t(1));
  ASSERT_TRUE(until([&] { return waveArrived(); }));
  set(kLocal + "run", std::int64_t(0));
  ASSERT_TRUE(until([&] { return deviceInt("enable") == 0; }));
  const std::string wave = kUnit + "wave";
  auto foreign = std::make_shared<vqData<CoreDouble>>(true);
  foreign->chunks().push_back(std::make_shared<vqDataChunk<CoreDouble>>());
  foreign->chunks().back()->samples.push_back(CoreDouble{1, 5.0});
  s_i->pollTree[wave] = foreign;
  tab_i->onChangeWave(wave);
  s_i->update();
  EXPECT_TRUE(waveArrived()) << "not a wave: kept";
  EXPECT_EQ(s_i->paths.getInt(kLocal + "pwawavenofpoints"), 1024);
  auto empty = std::make_shared<vqData<vqPwaWave>>(true);
  empty->chunks().push_back(std::make_shared<vqDataChunk<vqPwaWave>>());
  s_i->pollTree[wave] = empty;
  tab_i->onChangeWave(wave);
  s_i->update();
  EXPECT_EQ(s_i->paths.getDouble(kLocal + "wavefrequency"), 0);
  EXPECT_EQ(s_i->paths.getInt(kLocal + "pwawavenofpoints"), 0);
  EXPECT_EQ(s_i->paths.getInt(kLocal + "commensurability"), 0);
  EXPECT_EQ(s_i->paths.getInt(kLocal + "overflow"), 0);
  s_i->pollTree.erase(wave);

  const struct { std::int64_t commensurability, lamp; } lamps[] = {{21, 1}, {20, 0}, {255, 1}, {0, 0}};
  for (const auto& c : lamps) {
    set(kLocal + "commensurability", c.commensurability);
    EXPECT_EQ(s_i->paths.getInt(kLocal + "commensurabilityled"), c.lamp) << c.commensurability;
  }
}

// The plot takes the width beside the control panel and the height less
// 10, never less than the tab's least height.
TEST_F(OutPwaTab, TheResizedPlotKeepsItsMinimum) {
  const auto& plot = tab_i->pwaPlot();
  const struct {
    std::int64_t width, height, plotWidth, plotHeight;
  } sizes[] = {
      {1000, 500, 1000 - 306, 490},
      {306 + 1, 15, 1, tab_i->minHeight()},
      {800, 400, 800 - 306, 390},
  };
  for (const auto& c : sizes) {
    const std::int64_t oldWidth = tab_i->width();
    const std::int64_t oldHeight = tab_i->height();
    tab_i->setSize(c.width, c.height);
    tab_i->onResize(oldWidth, oldHeight);
    EXPECT_EQ(plot->width(), c.plotWidth) << c.width << "x" << c.height;
    EXPECT_EQ(plot->height(), c.plotHeight) << c.width << "x" << c.height;
  }
}

TEST_F(OutPwaTab, AcquisitionTimeShowsProgressOrNeverFinishing) {
  const std::string progress = kUnit + "progress";
  const std::string time = kUnit + "acquisitiontime";
  const std::string never = kLocal + "acquisitiontimeinf";
  const double inf = std::numeric_limits<double>::infinity();
  // A spectrum's resolution shows only for a time the device told: with
  // none (0) it is no number to read ("inf" as 1 / 0).
  const struct {
    std::int64_t transformation;
    double t;
    bool progress, time, never;
    double resolution;
    bool resolutionHidden;
  } cases[] = {
      {0, 1.5, true, false, true, 1 / 1.5, true}, {0, 1.6, false, false, true, 1 / 1.6, true},
      {0, inf, true, true, false, 0, true},       {2, inf, true, true, true, 0, false},
      {2, 2.0, false, true, true, 0.5, false},    {2, 0.0, true, true, true, 0, true},
      {3, 0.0, true, true, true, 0, true},        {3, 4.0, false, true, true, 0.25, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.transformation) + " " + std::to_string(c.t));
    set(kLocal + "transformation", c.transformation);
    announce(time, c.t);
    EXPECT_EQ(hidden(progress), c.progress);
    EXPECT_EQ(hidden(time), c.time);
    EXPECT_EQ(hidden(never), c.never);
    EXPECT_DOUBLE_EQ(s_i->paths.getDouble(kLocal + "resolution"), c.resolution);
    EXPECT_EQ(hidden(kLocal + "resolution"), c.resolutionHidden);
  }
}

TEST_F(OutPwaTab, EachDisplaySetsUpItsAxesAndTheWindowFollows) {
  // The frequency display before any wave: [0, 1], never a bound that is
  // not a number; [0, fmax] once the waves tell their frequency.
  set(kLocal + "transformation", std::int64_t(2));
  EXPECT_EQ(x().label(), "Frequency");
  EXPECT_EQ(x().pMin(), 0);
  EXPECT_EQ(x().pMax(), 1);
  EXPECT_EQ(tab_i->pwaPlot()->yLimit().mapping(), 1) << "a spectrum is logarithmic";
  EXPECT_TRUE(readOnly(kLocal + "widthphase"));
  EXPECT_TRUE(readOnly(kLocal + "copyfromrange"));
  EXPECT_FALSE(hidden(kLocal + "maxfftharmonics"));
  EXPECT_EQ(s_i->paths.getString(kLocal + "acqtimelabel"), "Resolution (Hz)");
  set(kLocal + "run", std::int64_t(1));
  ASSERT_TRUE(until([&] { return waveArrived(); }));
  EXPECT_NEAR(x().pMax(), 31e6, 1) << "harmonic 31 of 1 MHz";
  // The count bounded by half the points, settled in one pass.
  set(kLocal + "maxfftharmonics", std::int64_t(600));
  EXPECT_EQ(s_i->paths.getInt(kLocal + "maxfftharmonics"), 512);
  EXPECT_EQ(tab_i->pwaPlot()->display().maxHarmonics, 512);
  set(kLocal + "maxfftharmonics", std::int64_t(1));
  EXPECT_EQ(s_i->paths.getInt(kLocal + "maxfftharmonics"), 2);
  EXPECT_NEAR(x().pMax(), 1e6, 1e-3);
  set(kLocal + "maxfftharmonics", std::int64_t(32));

  set(kLocal + "transformation", std::int64_t(3));
  EXPECT_EQ(x().label(), "Harmonic");
  EXPECT_EQ(x().pMax(), 31);
  EXPECT_TRUE(tab_i->harmonicAxis());

  // Time: the window in seconds of the wave's period, entered as time.
  set(kLocal + "transformation", std::int64_t(1));
  EXPECT_EQ(x().label(), "Time");
  EXPECT_EQ(tab_i->pwaPlot()->yLimit().mapping(), 0);
  EXPECT_EQ(s_i->paths.getString(kLocal + "startlabel"), "Start Time (s)");
  EXPECT_TRUE(hidden(kUnit + "shift"));
  EXPECT_FALSE(hidden(kLocal + "starttime"));
  set(kLocal + "starttime", 1e-7);
  ASSERT_TRUE(until([&] { return std::fabs(s_i->connection.getDouble(kUnit + "shift") - 36) < 1e-3; }));
  ASSERT_TRUE(until([&] { return std::fabs(x().pMin() - 1e-7) < 1e-12; })) << x().pMin();
  EXPECT_NEAR(x().pMax(), 1.1e-6, 1e-12) << "a period from the start";
  set(kLocal + "widthtime", 2.5e-7);
  ASSERT_TRUE(until([&] { return deviceInt("harmonic") == 4; })) << "90 degrees";
  EXPECT_NEAR(s_i->paths.getDouble(kLocal + "widthphase"), 90, 1e-6);

  // Phase: a width snaps to 360 / harmonic; the zoomed range copies into
  // the window, whole periods as one period.
  set(kLocal + "transformation", std::int64_t(0));
  EXPECT_EQ(x().label(), "Phase");
  set(kLocal + "widthphase", 100.0);
  ASSERT_TRUE(until([&] { return deviceInt("harmonic") == 3; }));
  ASSERT_TRUE(until([&] { return std::fabs(s_i->paths.getDouble(kLocal + "widthphase") - 120) < 1e-9; }));
  const struct {
    double from, to, shift, width;
    std::int64_t harmonic;
  } copies[] = {{10.4, 100.9, 10.4, 120, 3}, {0, 720, 0, 360, 1}};
  for (const auto& c : copies) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
    x().setPStart(c.from);
    x().setPEnd(c.to);
    set(kLocal + "copyfromrange", std::int64_t(1));
    ASSERT_TRUE(until([&] { return deviceInt("harmonic") == c.harmonic; })) << deviceInt("harmonic");
    ASSERT_TRUE(until([&] { return std::fabs(s_i->paths.getDouble(kLocal + "widthphase") - c.width) < 1e-9; }));
    EXPECT_NEAR(s_i->connection.getDouble(kUnit + "shift"), c.shift, 1e-3);
    EXPECT_EQ(s_i->paths.getInt(kLocal + "copyfromrange"), 0) << "the button acts once";
    EXPECT_EQ(x().scaling(), 0);
  }
  set(kLocal + "startwidthreset", std::int64_t(1));
  ASSERT_TRUE(until([&] { return std::fabs(s_i->connection.getDouble(kUnit + "shift")) < 1e-6; }));
  EXPECT_EQ(deviceInt("harmonic"), 1);
}

// Before any wave told its frequency the window has no time: the time
// fields read as no number, a time typed there is refused back to that (the
// page's entry with a word) and
// the start phase stays; the time axis shows [0, 1].
TEST_F(OutPwaTab, WithoutAWaveFrequencyTheWindowHasNoTime) {
  ASSERT_EQ(s_i->paths.getDouble(kLocal + "wavefrequency"), 0) << "no wave yet";
  s_i->takeFirstValues();
  s_i->update();
  const double shift = s_i->connection.getDouble(kUnit + "shift");
  set(kLocal + "transformation", std::int64_t(1));
  EXPECT_TRUE(std::isnan(s_i->paths.getDouble(kLocal + "starttime")));
  EXPECT_TRUE(std::isnan(s_i->paths.getDouble(kLocal + "widthtime")));
  EXPECT_EQ(x().pMin(), 0);
  EXPECT_EQ(x().pMax(), 1);
  for (const char* field : {"starttime", "widthtime"}) {
    set(kLocal + field, 1e-3);
    s_i->update();
    EXPECT_TRUE(std::isnan(s_i->paths.getDouble(kLocal + field))) << field;
    // The page's entry is refused with a word, not dropped.
    try {
      s_i->paths.set(kLocal + field, std::string("0.001"));
      ADD_FAILURE() << field << ": taken";
    } catch (const VQException& e) {
      EXPECT_NE(std::string(e.what()).find("no wave frequency is known yet; press Run first"), std::string::npos)
          << e.what();
    }
  }
  s_i->connection.sync();
  EXPECT_EQ(s_i->connection.getDouble(kUnit + "shift"), shift);
  EXPECT_DOUBLE_EQ(s_i->paths.getDouble(kLocal + "widthphase"), 360);
}

// A spectrum analyses the whole period: it sets the width to 360 and so
// harmonic 1, which stay when the wave is shown against phase again; an
// unknown display is the phase display.
TEST_F(OutPwaTab, ASpectrumTakesTheWholePeriodAndAnUnknownDisplayIsPhase) {
  // A width entered writes the harmonic once the device told its own.
  s_i->takeFirstValues();
  s_i->update();
  set(kLocal + "widthphase", 90.0);
  ASSERT_TRUE(until([&] { return deviceInt("harmonic") == 4; }));
  set(kLocal + "transformation", std::int64_t(2));
  EXPECT_DOUBLE_EQ(s_i->paths.getDouble(kLocal + "widthphase"), 360);
  ASSERT_TRUE(until([&] { return deviceInt("harmonic") == 1; }));
  EXPECT_EQ(tab_i->pwaPlot()->yLimit().mapping(), 1);
  EXPECT_EQ(tab_i->pwaPlot()->parameter(SVGPlotBase::kMappingY)->get(), 1);
  set(kLocal + "transformation", std::int64_t(0));
  EXPECT_EQ(tab_i->pwaPlot()->yLimit().mapping(), 0);
  EXPECT_EQ(tab_i->pwaPlot()->parameter(SVGPlotBase::kMappingY)->get(), 0);
  EXPECT_DOUBLE_EQ(s_i->paths.getDouble(kLocal + "widthphase"), 360);

  set(kLocal + "transformation", std::int64_t(1));
  ASSERT_TRUE(tab_i->timeAxis());
  set(kLocal + "transformation", std::int64_t(7));
  EXPECT_FALSE(tab_i->timeAxis());
  EXPECT_FALSE(tab_i->frequencyDomain());
  EXPECT_EQ(x().label(), "Phase");
  EXPECT_EQ(x().alignment(), 1);
  EXPECT_EQ(s_i->paths.getString(kLocal + "startlabel"), "Start Phase (deg)");
  EXPECT_TRUE(hidden(kLocal + "starttime"));
  EXPECT_FALSE(hidden(kUnit + "shift"));
  EXPECT_TRUE(hidden(kLocal + "maxfftharmonics"));
}

TEST_F(OutPwaTab, TheSignalTextPicksTheDrawnSignalOfTheUnitsWave) {
  const struct {
    const char* text;
    const char* drawn;
  } cases[] = {{"Y,X", "Y"}, {"", ""}, {"Theta", "Theta"}};
  for (const auto& c : cases) {
    set(kLocal + "signal", std::string(c.text));
    const auto& waves = tab_i->pwaPlot()->waveList();
    ASSERT_EQ(waves.size(), 1u) << "'" << c.text << "' still draws a wave";
    EXPECT_EQ(waves.front().signal, c.drawn);
    EXPECT_EQ(waves.front().path, kUnit + "wave");
  }
  // The page's element is replaced by the tab's, which offers the plot its
  // place.
  tab_i->invalidate();
  // What every page write names; unsubscribed, the updates dropped it.
  s_i->paths.addHandler("/local/webserver/revision", "string");
  ResponseBuilder builder(false);
  tab_i->writeUpdate(builder.createResponseChunk(), builder);
  std::string written;
  for (const auto& chunk : builder.chunks()) written += chunk->str();
  EXPECT_NE(written.find("<div id=\"tab1\" class=\"vq-figure vq-outpwa\"><div id=\"tab1p0\"></div></div>"),
            std::string::npos)
      << written.substr(0, 400);
}

TEST_F(OutPwaTab, TheDisplayAndSignalSurviveASettingsRoundTrip) {
  set(kLocal + "transformation", std::int64_t(3));
  set(kLocal + "signal", std::string("R,X"));
  ASSERT_TRUE(tab_i->harmonicAxis());
  boost::property_tree::ptree saved;
  tab_i->saveSettings(saved);
  EXPECT_EQ(saved.get<std::string>("figureName"), "PWA");
  EXPECT_EQ(saved.get<std::string>("signal"), "R,X");
  EXPECT_EQ(saved.get<int>("transformation"), 3);
  ASSERT_TRUE(saved.get_child_optional("plot"));

  // Another session restores them into a tab of its own.
  open();
  ASSERT_FALSE(tab_i->harmonicAxis());
  tab_i->loadSettings(saved, 3);
  s_i->update();
  EXPECT_TRUE(tab_i->harmonicAxis());
  EXPECT_EQ(x().label(), "Harmonic");
  ASSERT_EQ(tab_i->pwaPlot()->waveList().size(), 1u);
  EXPECT_EQ(tab_i->pwaPlot()->waveList().front().signal, "R");
  // Without the keys the current values are set again, so their handlers
  // run: the axes set up anew after someone changed them.
  x().setLabel("moved");
  tab_i->loadSettings(boost::property_tree::ptree(), 3);
  s_i->update();
  EXPECT_EQ(x().label(), "Harmonic");
}

}  // namespace
}  // namespace test
}  // namespace norvex
