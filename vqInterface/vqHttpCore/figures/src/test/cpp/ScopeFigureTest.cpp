// The scope figure built by the page walk from the shipped page description
// and configuration, on the real data server with the simulated device:
// run, single and stop reach the device's scope and its shots reach the
// image; the acquisition protocol of the run and single switches; the
// vertical range following the channels; a window kind the processing
// refuses shown in the tab without stopping the scope; the channel display
// switches; and the settings round trip.

#include "DAQNode.hpp"
#include "FigureMakers.hpp"
#include "FiguresFixture.hpp"
#include "LogRecorder.hpp"
#include "PageBuilder.hpp"
#include "ResponseChunk.hpp"
#include "SVGLayout.hpp"
#include "detail/HTMLFigureScope.hpp"
#include "detail/HTMLSignalGrouping.hpp"
#include "detail/SVGPlotScope.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using impl::HTMLFigureScope;
using impl::SVGWaveScope;

const std::string kResources = VQ_HTTP_SOURCE_RESOURCES;
const std::string kWave = "/dev0/scopes/0/wave";

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Where the drawn wave is highest, in the units of its horizontal axis.
double highestAt(SVGWaveScope& wave) {
  std::ostringstream text;
  wave.writeTextData(text);
  std::istringstream lines(text.str());
  double highest = -1.0, at = 0.0, x = 0.0, v = 0.0;
  char delimiter = 0;
  while (lines >> x >> delimiter >> v) {
    if (v > highest) {
      highest = v;
      at = x;
    }
  }
  return at;
}

// The shipped scope page in a session, the tab's id `tab`.
struct ScopePage {
  // With `arrive` false the device's values of the page's subscriptions
  // wait for the test's first update.
  ScopePage(std::unique_ptr<PageSession> session, const std::string& tab = "tab1", bool arrive = true)
      : s(std::move(session)), tab(tab) {
    copyShippedPage(kResources, "scope.html", s->folder);
    s->readRules(fileText(kResources + "/vqHttpConfig.xml"));
    installPageObjectMakers(figureObjectMakers());
    owner = std::make_shared<HTMLObjectBase>("page" + tab, "div", "", &s->context);
    owner->registerId();
    markup = loadPageDescription(*owner, "scope.html", {{"tab", tab}, {"device", "dev0"}}, "page" + tab);
    figure = std::dynamic_pointer_cast<HTMLFigureScope>(s->ids.get(tab));
    if (!arrive) return;
    // As a browser's polls do before anyone clicks: the device's values of
    // the new subscriptions arrive first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    updateUntil(*s, [&] { return std::chrono::steady_clock::now() > until; });
    settle();
  }
  ~ScopePage() {
    // The device's scope stays off for the next test.
    if (figure && figure->running()) {
      set("run", false);
      set("single", false);
    }
    // Applied before the next test's figure reads them.
    s->connection.syncSetInt("/dev0/scopes/0/enable", 0);
    s->connection.syncSetInt("/dev0/scopes/0/single", 0);
  }
  // A device node set through the session, then polled until the device's
  // answer is back.
  template <typename Value>
  void setDevice(const std::string& path, Value value) {
    s->paths.set(path, value);
    // The device keeps single-precision values.
    updateUntil(*s, [&] { return std::abs(double(readBack(path, value) - value)) <= 1e-6 * std::abs(double(value)); });
    settle();
  }
  std::int64_t readBack(const std::string& path, std::int64_t) { return s->paths.getInt(path); }
  double readBack(const std::string& path, double) { return s->paths.getDouble(path); }
  void settle() {
    for (int i = 0; i < 4; ++i) s->update();
  }
  std::string local(const std::string& name) const { return "/local/" + tab + "/" + name; }
  // The figure written `times` as a poll writes it, each write's changes
  // settled.
  void writeFigure(int times = 1) {
    s->paths.addHandler("/local/webserver/revision", "string");
    for (int i = 0; i < times; ++i) {
      ResponseBuilder builder(false);
      figure->writeUpdate(builder.createResponseChunk(), builder);
      settle();
    }
  }
  // Where a cursor's value stands in the plot's horizontal window: 0 at
  // its left end, 1 at its right.
  double along(const std::string& cursor) {
    const Limit& x = figure->plot()->xLimit();
    return (s->paths.getDouble(cursor) - x.pStart()) / (x.pEnd() - x.pStart());
  }
  void set(const std::string& name, bool value) { set(name, std::int64_t(value ? 1 : 0)); }
  void set(const std::string& name, std::int64_t value) {
    s->paths.set(local(name), value);
    settle();
  }
  void set(const std::string& name, const std::string& value) {
    s->paths.set(local(name), value);
    settle();
  }
  void set(const std::string& name, double value) {
    s->paths.set(local(name), value);
    settle();
  }
  std::int64_t localInt(const std::string& name) { return s->paths.getInt(local(name)); }
  std::int64_t deviceInt(const std::string& name) { return s->connection.getInt("/dev0/scopes/0/" + name); }
  // The device's value once it equals `expected` (writes reach it a little
  // later), else the last one read within some seconds.
  std::int64_t deviceIntOnce(const std::string& name, std::int64_t expected) {
    std::int64_t value = deviceInt(name);
    for (int i = 0; i < 50 && value != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      value = deviceInt(name);
    }
    return value;
  }
  std::vector<SVGWaveScope*> waves() const {
    std::vector<SVGWaveScope*> all;
    for (const auto& wave : figure->plot()->waves()) all.push_back(dynamic_cast<SVGWaveScope*>(wave.get()));
    return all;
  }
  std::uint64_t shotsShown() const {
    std::uint64_t shots = 0;
    for (const SVGWaveScope* wave : waves()) shots += wave ? wave->shotsShown() : 0;
    return shots;
  }

  std::unique_ptr<PageSession> s;
  std::string tab;
  std::shared_ptr<HTMLObjectBase> owner;
  std::string markup;
  std::shared_ptr<HTMLFigureScope> figure;
};

// The simulated device with its instrument model: the signal input carries
// oscillator 0's sine of 0.5 V at 1 MHz, and the scope sends shots while enabled.
class ScopeFigure : public DeviceServerSuite<ScopeFigure> {
protected:
  static void SetUpTestSuite() {
    startSuite(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, "2000",
               {"--model", "1", "--osc-freq", "1000000", "--input-wave", "0.5", "--scope-interval-ms", "20"});
  }
  std::unique_ptr<PageSession> session() {
    auto s = std::make_unique<PageSession>(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
    s->connection.connect();
    s->device.detectFeatures(s->connection, "dev0");
    return s;
  }
};

TEST_F(ScopeFigure, RunShowsShotsAndStopDisablesTheScope) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  // A second-family device: channel 1 shown, both channels selected.
  EXPECT_EQ(p.s->paths.getString(p.local("signalselect")), kWave + ".0," + kWave + ".1");
  EXPECT_EQ(p.localInt("channels/0/display"), 1);
  EXPECT_EQ(p.localInt("channels/1/display"), 0);
  ASSERT_EQ(p.waves().size(), 2u);
  EXPECT_EQ(SVGWaveScope::channelOf("1PwrBWN"), 1);

  p.set("run", true);
  EXPECT_TRUE(p.figure->running());
  EXPECT_EQ(p.deviceIntOnce("enable", 1), 1);
  EXPECT_EQ(p.deviceIntOnce("single", 0), 0);
  const bool shown = updateUntil(*p.s, [&] { return p.shotsShown() >= 3; });
  ASSERT_TRUE(shown) << "shots shown: " << p.shotsShown() << ", counted " << p.localInt("triggercount") << ", busy "
                     << p.waves()[0]->scopeProcessor().busy() << ", pending " << p.waves()[0]->startPending();
  EXPECT_GT(p.localInt("triggercount"), 0) << "counted from the start";
  // The image of channel 1 holds the processed shot: its horizontal range
  // is the shot's time span from the trigger on.
  const auto& processor = p.waves()[0]->scopeProcessor();
  EXPECT_TRUE(processor.horizontalRange().valid());
  EXPECT_EQ(p.s->paths.getString(p.local("processingerror")), "");
  // Drawn into an image of the plot's size, the shot lights pixels.
  // The shot's values are the input's sine of 0.5 V in volts.
  ASSERT_TRUE(processor.valueRange().valid());
  EXPECT_NEAR(processor.valueRange().min(), -0.5, 0.05);
  EXPECT_NEAR(processor.valueRange().max(), 0.5, 0.05);

  p.set("run", false);
  EXPECT_FALSE(p.figure->running());
  EXPECT_EQ(p.deviceIntOnce("enable", 0), 0);
  // Stopped, the display holds: shots that still arrive are not shown.
  EXPECT_TRUE(p.figure->plot()->processingSettings().holdShots_i);
}

TEST_F(ScopeFigure, SingleTakesOneShotAndTheDeviceEndsTheRun) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  p.set("single", true);
  EXPECT_TRUE(p.figure->running());
  EXPECT_EQ(p.deviceIntOnce("single", 1), 1);
  // The device switches its scope off after the shot; the figure follows.
  ASSERT_TRUE(updateUntil(*p.s, [&] { return !p.figure->running(); })) << "still running";
  EXPECT_EQ(p.localInt("single"), 0);
  EXPECT_EQ(p.localInt("run"), 0);
  ASSERT_TRUE(updateUntil(*p.s, [&] { return p.shotsShown() >= 1; })) << "the single shot is shown";
  EXPECT_FALSE(p.figure->plot()->processingSettings().holdShots_i) << "after a single shot nothing holds";
}

TEST_F(ScopeFigure, RunAndSingleKeepOneSwitchWhileRunning) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  const struct Step {
    const char* what;
    const char* name;
    bool value;
    bool running, run, single, deviceSingle;
  } steps[] = {
      {"run starts", "run", true, true, true, false, false},
      {"single while running: run goes off", "single", true, true, false, true, true},
      {"run again: single goes off", "run", true, true, true, false, false},
      {"run off: stopped", "run", false, false, false, false, false},
  };
  for (const Step& step : steps) {
    p.set(step.name, step.value);
    EXPECT_EQ(p.figure->running(), step.running) << step.what;
    EXPECT_EQ(p.localInt("run"), step.run) << step.what;
    EXPECT_EQ(p.localInt("single"), step.single) << step.what;
    EXPECT_EQ(p.deviceIntOnce("single", step.deviceSingle), step.deviceSingle) << step.what;
  }
  // The trigger count starts from the trigger number at the start.
  p.set("triggernumber", std::int64_t(50));
  p.set("run", true);
  EXPECT_EQ(p.figure->triggerNumberAtStart(), 50);
  p.set("triggernumber", std::int64_t(57));
  p.figure->onChangeWave("/nowhere");
  EXPECT_EQ(p.localInt("triggered"), 1) << "a clean shot";
  p.settle();
  EXPECT_EQ(p.localInt("triggercount"), 7);
  EXPECT_EQ(p.localInt("triggered"), 0) << "momentary: back one poll later";
}

TEST_F(ScopeFigure, AnUnknownWindowIsShownAndTheScopeGoesOn) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  p.set("scopemode", std::int64_t(1));
  EXPECT_TRUE(p.figure->frequencyDomain());
  EXPECT_EQ(p.figure->plot()->xLimit().label(), "Frequency");
  p.set("window", std::int64_t(7));
  p.set("run", true);
  ASSERT_TRUE(updateUntil(*p.s, [&] {
    return p.s->paths.getString(p.local("processingerror")) == "Unknown FFT window function.";
  })) << p.s->paths.getString(p.local("processingerror"));
  const std::uint64_t before = p.shotsShown();
  p.set("window", std::int64_t(0));
  ASSERT_TRUE(updateUntil(*p.s, [&] { return p.shotsShown() > before + 1; })) << "no shot after the error";
  EXPECT_EQ(p.s->paths.getString(p.local("processingerror")), "");
}

TEST_F(ScopeFigure, TheVerticalRangeFollowsTheChannelAtTheNextShot) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  const std::string scope = "/dev0/scopes/0/";
  const struct Case {
    const char* what;
    std::int64_t mode, channel;
    double fullScale0, fullScale1;
    double lower, upper;
  } cases[] = {
      {"channel 1, time domain", 0, 1, 0.75, 1.5, -0.75, 0.75},
      {"channel 1, spectrum", 1, 1, 0.75, 1.5, 1e-7, 0.75},
      {"channel 2", 0, 2, 0.25, 0.5, -0.5, 0.5},
      {"both: the larger", 0, 3, 0.2, 1.5, -1.5, 1.5},
  };
  for (const Case& c : cases) {
    p.set("scopemode", c.mode);
    p.setDevice(scope + "channels/0/fullscale", c.fullScale0);
    p.setDevice(scope + "channels/1/fullscale", c.fullScale1);
    p.setDevice(scope + "channel", c.channel);
    EXPECT_TRUE(p.figure->rangeUpdateRequested()) << c.what;
    p.figure->onChangeWave(kWave);
    EXPECT_FALSE(p.figure->rangeUpdateRequested()) << c.what;
    const Limit& y = p.figure->plot()->yLimit();
    EXPECT_NEAR(y.pMin(), c.lower, 1e-6 * std::abs(c.lower)) << c.what;
    EXPECT_NEAR(y.pMax(), c.upper, 1e-6 * c.upper) << c.what;
    EXPECT_NEAR(p.figure->plot()->processingSettings().fullScale_i, 0.5 / c.upper, 1e-6 / c.upper) << c.what;
  }
  // Channel 0 is no channel of these devices: rewritten to channel 1.
  p.s->paths.set(scope + "channel", std::int64_t(0));
  updateUntil(*p.s, [&] { return p.s->paths.getInt(scope + "channel") == 1; });
  p.settle();
  EXPECT_EQ(p.s->paths.getInt(scope + "channel"), 1);
  EXPECT_EQ(p.localInt("channels/0/display"), 1);
  EXPECT_EQ(p.localInt("channels/1/display"), 0);
}

// What the plot shows before the device has told the figure anything: half
// a volt either way, and one shot of 2048 samples at the device's clock.
// The device's values replace both (the time base and length as they come,
// the input's range with the wave node's next answer), and a shot's data
// never widen the range the figure set: a power spectrum whose floor lies far below the
// axis's lower end leaves it there.
TEST_F(ScopeFigure, TheFreshPlotShowsHalfAVoltAndOneShotUntilTheDeviceSaysMore) {
  ScopePage p(session(), "tab1", false);
  ASSERT_TRUE(p.figure);
  const Limit& x = p.figure->plot()->xLimit();
  const Limit& y = p.figure->plot()->yLimit();
  const double shot = 2048 * p.s->device.timeBase();
  EXPECT_DOUBLE_EQ(y.pMin(), -0.5);
  EXPECT_DOUBLE_EQ(y.pMax(), 0.5);
  EXPECT_DOUBLE_EQ(y.pStart(), -0.5);
  EXPECT_DOUBLE_EQ(y.pEnd(), 0.5);
  EXPECT_EQ(y.label() + "," + y.symbol() + "," + y.unit(), "Voltage,U,V");
  EXPECT_EQ(y.scaling(), SCALING_AUTO);
  EXPECT_DOUBLE_EQ(x.pMin(), 0.0);
  EXPECT_NEAR(x.pMax(), shot, 1e-9 * shot);
  EXPECT_NEAR(x.pEnd(), shot, 1e-9 * shot);
  EXPECT_EQ(x.label() + "," + x.symbol() + "," + x.unit(), "Time,t,s");
  EXPECT_EQ(x.alignment(), 0) << "from the trigger on";
  EXPECT_EQ(y.alignment(), 1);
  EXPECT_EQ(y.screenOffset(), svgLayout::plotTop());

  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  updateUntil(*p.s, [&] { return std::chrono::steady_clock::now() > until; });
  p.settle();
  const double span = double(p.s->paths.getInt("/dev0/scopes/0/length")) / p.figure->sampleRate();
  EXPECT_NEAR(x.pMax() - x.pMin(), span, 1e-6 * span);
  ASSERT_EQ(p.s->paths.getInt("/dev0/scopes/0/channel"), 1);
  const double range = p.s->paths.getDouble("/dev0/scopes/0/channels/0/fullscale");

  p.set("scopemode", std::int64_t(1));
  p.set("power", true);
  p.set("run", true);
  ASSERT_TRUE(updateUntil(*p.s, [&] {
    p.writeFigure();
    return p.shotsShown() >= 3;
  }));
  const auto& values = p.waves()[0]->scopeProcessor().valueRange();
  ASSERT_TRUE(values.valid());
  ASSERT_LT(values.min(), 1e-8) << "a spectrum's floor below the axis";
  EXPECT_DOUBLE_EQ(y.pMin(), 1e-7);
  EXPECT_NEAR(y.pMax(), range, 1e-6 * range);
}

// The controls that follow another setting of the scope: the segment count
// with segmented acquisition, the hysteresis in its chosen form, a channel's
// limits with an input that has none of its own, and the force trigger of a
// stopped scope.
TEST_F(ScopeFigure, DependentControlsLockAndShowAsTheirSettingsSay) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  const auto handler = [&](const std::string& path) { return p.s->paths.findHandler(path); };
  EXPECT_TRUE(handler("/dev0/scopes/0/trigforce")->readOnlyUI()) << "a stopped scope has nothing to force";
  for (const std::int64_t on : {1, 0}) {
    p.setDevice("/dev0/scopes/0/segments/enable", on);
    EXPECT_EQ(handler("/dev0/scopes/0/segments/count")->readOnlyUI(), on == 0) << on;
  }
  for (const std::int64_t mode : {1, 0}) {
    p.setDevice("/dev0/scopes/0/trighysteresis/mode", mode);
    EXPECT_EQ(handler("/dev0/scopes/0/trighysteresis/absolute")->hiddenUI(), mode != 0) << mode;
    EXPECT_EQ(handler("/dev0/scopes/0/trighysteresis/relative")->hiddenUI(), mode != 1) << mode;
  }
  // Inputs from 16 on carry no range of their own: their limits are set.
  const struct {
    int channel;
    std::int64_t input;
    bool locked;
  } inputs[] = {{0, 16, false}, {0, 0, true}, {1, 17, false}, {1, 1, true}};
  for (const auto& c : inputs) {
    const std::string channel = "/dev0/scopes/0/channels/" + std::to_string(c.channel) + "/";
    p.setDevice(channel + "inputselect", c.input);
    EXPECT_EQ(handler(channel + "limitlower")->readOnlyUI(), c.locked) << c.channel << " " << c.input;
    EXPECT_EQ(handler(channel + "limitupper")->readOnlyUI(), c.locked) << c.channel << " " << c.input;
  }
}

// Each shot's frame, segment and trigger number reach the counters the page
// shows.
TEST_F(ScopeFigure, EachShotsNumbersReachTheCounters) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  tickType stamp = tickType(1) << 40;
  const struct {
    std::uint8_t flags;
    std::uint32_t segment;
    std::int64_t invalid, triggered, segments;
  } shots[] = {{1, 3, 1, 2, 4}, {0, 0, 0, 1, 1}, {2, 7, 0, 1, 8}};
  for (const auto& c : shots) {
    auto node = std::make_shared<vqData<vqScopeWave>>(true);
    node->chunks().push_back(std::make_shared<vqDataChunk<vqScopeWave>>());
    node->chunks().back()->timestamp = ++stamp;
    vqScopeWave shot;
    shot.timestamp = stamp;
    shot.flags = c.flags;
    shot.segmentnumber = c.segment;
    node->chunks().back()->samples.push_back(shot);
    p.s->pollTree["/dev0/scopes/0/wave"] = node;
    // The frame and trigger lamps are momentary: each lights for one poll.
    std::int64_t invalid = 0, triggered = 0;
    for (int poll = 0; poll < 4; ++poll) {
      p.s->update();
      invalid = std::max(invalid, p.s->paths.getInt("/local/scopes/0/invalidframe"));
      triggered = std::max(triggered, p.localInt("triggered"));
    }
    const std::string what = "flags " + std::to_string(c.flags) + " segment " + std::to_string(c.segment);
    EXPECT_EQ(invalid, c.invalid) << what;
    EXPECT_EQ(triggered, c.triggered) << what;
    EXPECT_EQ(p.localInt("triggered"), 0) << what << ": back after a poll";
    EXPECT_EQ(p.localInt("segmentnumber"), c.segment) << what;
    EXPECT_EQ(p.localInt("segmentcount"), c.segments) << what;
  }
}

// A device started anew counts its time from its start again, far behind
// the old device's clock when that one had run long: its shots are taken
// once the session tells the views that the device is back, or when the
// chunk itself steps back to them; a shot from the past without either is
// no new one. The device's own shots, their stamps moved back, stand for
// those of the device started anew.
TEST_F(ScopeFigure, ShotsOfADeviceStartedAnewAreTakenWhateverItsClockSays) {
  const struct {
    const char* what;
    bool returned;   // the session saw the device come back
    bool sameChunk;  // the chunk still holds the old device's shots
    bool taken;
  } cases[] = {
      {"a shot from the past", false, false, false},
      {"the device is back", true, false, true},
      {"a step back in the chunk", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopePage p(session());
    ASSERT_TRUE(p.figure);
    p.set("run", true);
    ASSERT_TRUE(updateUntil(*p.s, [&] { return p.shotsShown() >= 2; })) << p.shotsShown();
    SVGWaveScope& wave = *p.waves()[0];
    const auto shots = std::dynamic_pointer_cast<vqData<vqScopeWave>>(wave.getNodeTree()[kWave]);
    ASSERT_TRUE(shots && !shots->empty());
    const auto& blocks = shots->chunks().back()->samples;
    // The newest whole shot.
    auto end = blocks.end();
    while (end != blocks.begin() && std::prev(end)->blockmarker == 0) --end;
    ASSERT_NE(end, blocks.begin());
    auto begin = std::prev(end);
    while (begin != blocks.begin() && begin->blocknumber != 0) --begin;
    const std::uint64_t last = wave.scopeProcessor().lastTimestamp();
    auto chunk = std::make_shared<vqDataChunk<vqScopeWave>>();
    if (c.sameChunk) chunk->samples.assign(blocks.begin(), end);
    const tickType back = begin->firstTimestamp - 1000;
    for (auto block = begin; block != end; ++block) {
      vqScopeWave anew = *block;
      anew.timestamp -= back;
      anew.firstTimestamp -= back;
      anew.triggertimestamp = anew.triggertimestamp > back ? anew.triggertimestamp - back : 0;
      chunk->samples.push_back(anew);
    }
    const std::uint64_t newest = chunk->samples.back().timestamp;
    ASSERT_LT(newest, last);
    auto node = std::make_shared<vqData<vqScopeWave>>(true);
    node->updateTimeBase(shots->getTimeBase());
    node->chunks().push_back(chunk);
    wave.getNodeTree()[kWave] = node;
    if (c.returned) p.s->context.deviceReturns_i.dataArrived();
    wave.onPathChanged(kWave);
    EXPECT_EQ(wave.scopeProcessor().lastTimestamp(), c.taken ? newest : last);
  }
}

TEST_F(ScopeFigure, DisplaySwitchesKeepOneChannelShown) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  const std::string channel = "/dev0/scopes/0/channel";
  const struct Step {
    const char* what;
    const char* name;
    bool value;
    std::int64_t channel;
    bool display0, display1;
  } steps[] = {
      {"channel 2 on", "channels/1/display", true, 3, true, true},
      {"channel 1 off", "channels/0/display", false, 2, false, true},
      {"the last one off is refused", "channels/1/display", false, 2, false, true},
      {"channel 1 on", "channels/0/display", true, 3, true, true},
  };
  for (const Step& step : steps) {
    p.set(step.name, step.value);
    EXPECT_EQ(p.s->paths.getInt(channel), step.channel) << step.what;
    EXPECT_EQ(p.localInt("channels/0/display"), step.display0) << step.what;
    EXPECT_EQ(p.localInt("channels/1/display"), step.display1) << step.what;
  }
  // With channel 2 alone, the second signal is the selected group.
  p.set("channels/0/display", false);
  p.figure->onChangeSignal("");
  p.settle();
  EXPECT_EQ(p.s->paths.getString(p.local("groupselect")), kWave + ".1");
}

// The shown signals edited through the paths the add, delete and show
// controls send: the list stays a sorted set, adding what is shown or
// deleting what is not changes nothing, only "true" shows a wave, and the
// channel choice of the add control offers the device's two channels with
// the chosen one selected.
TEST_F(ScopeFigure, TheSignalListIsEditedThroughItsPaths) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  const auto shown = [&] {
    std::string names;
    for (const auto& w : p.figure->plot()->waveList()) {
      names += (names.empty() ? "" : ",") + w.toString() + (w.active ? "" : " hidden");
    }
    return names;
  };
  const std::string selection = p.local("signalselect");
  const std::string a = kWave + ".0";
  const std::string b = kWave + ".1";
  ASSERT_EQ(p.s->paths.getString(selection), a + "," + b);
  p.set("signalselect", b + "," + a);
  EXPECT_EQ(shown(), a + "," + b) << "in ascending order";

  p.set("signaldelete", b);
  EXPECT_EQ(p.s->paths.getString(selection), a);
  p.set("signaldelete", std::string("/dev0/scopes/0/wave.7"));
  EXPECT_EQ(p.s->paths.getString(selection), a) << "not shown, nothing deleted";

  p.set("signaltoadd", kWave);
  p.set("channeltoadd", std::string("1"));
  p.set("signaladd", std::int64_t(0));
  EXPECT_EQ(p.s->paths.getString(selection), a) << "an add of 0 adds nothing";
  p.set("signaladd", std::int64_t(1));
  EXPECT_EQ(p.s->paths.getString(selection), a + "," + b);
  p.set("signaladd", std::int64_t(1));
  EXPECT_EQ(p.s->paths.getString(selection), a + "," + b) << "shown already";
  EXPECT_EQ(shown(), a + "," + b);

  const struct {
    const char* value;
    const char* shownAfter;
  } switches[] = {{",TRUE", " hidden"}, {",true", ""}, {",false", " hidden"}, {"", " hidden"}, {",true", ""}};
  for (const auto& c : switches) {
    p.set("signalactive", b + c.value);
    EXPECT_EQ(shown(), a + "," + b + c.shownAfter) << c.value;
  }

  p.set("signaldelete", a);
  p.set("signaldelete", b);
  EXPECT_EQ(p.s->paths.getString(selection), "");
  EXPECT_EQ(shown(), "");

  // The add control's channel choice: two channels on this device, the one
  // to add selected.
  const auto channels = std::dynamic_pointer_cast<HTMLObjectSelect>(p.s->ids.get(p.tab + "channelselect"));
  ASSERT_TRUE(channels);
  p.set("signaltoadd", kWave + "x");
  std::vector<std::string> offered;
  for (const auto& option : channels->options()) {
    offered.push_back(option->getValue() + ":" + option->getLabel() + (option->isSelected() ? "*" : ""));
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"0:1", "1:2*"}));
}

TEST_F(ScopeFigure, SpectrumSettingsRenameTheSignals) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  p.set("power", true);
  p.set("normalize", true);
  std::vector<std::string> names;
  for (const auto& pair : p.figure->plot()->waveList()) names.push_back(pair.signal);
  EXPECT_EQ(names, (std::vector<std::string>{"0", "1"})) << "no suffix in the time domain";
  p.set("scopemode", std::int64_t(1));
  names.clear();
  for (const auto& pair : p.figure->plot()->waveList()) names.push_back(pair.signal);
  EXPECT_EQ(names, (std::vector<std::string>{"0PwrBWN", "1PwrBWN"}));
  const DataProcessorParameters& settings = p.figure->plot()->processingSettings();
  EXPECT_TRUE(settings.spectrum_i);
  EXPECT_TRUE(settings.power_i);
  EXPECT_TRUE(settings.spectralDensity_i);
  // The resolution is one bin of the record: the sample rate over the length.
  const double length = static_cast<double>(p.s->paths.getInt("/dev0/scopes/0/length"));
  ASSERT_GT(length, 0.0);
  EXPECT_NEAR(p.s->paths.getDouble(p.local("resolution")), p.figure->sampleRate() / length,
              1e-9 * p.figure->sampleRate());
}

TEST_F(ScopeFigure, AveragingAndPersistenceExcludeEachOther) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  p.set("avgfilter", std::int64_t(1));
  p.set("filterweight", std::int64_t(8));
  p.set("avgfilter", std::int64_t(0));
  EXPECT_EQ(p.localInt("filterweight"), 1) << "off: one shot";
  EXPECT_EQ(p.figure->savedFilterWeight(), 8);
  p.set("avgfilter", std::int64_t(1));
  EXPECT_EQ(p.localInt("filterweight"), 8) << "on again: the weight comes back";
  for (SVGWaveScope* wave : p.waves()) EXPECT_EQ(wave->savedCount(), 8);
  p.set("persistence", true);
  EXPECT_EQ(p.localInt("avgfilter"), 0) << "persistence switches the filter off";
  EXPECT_EQ(p.localInt("persistence"), 1) << "and the weight of 1 leaves it on";
  for (SVGWaveScope* wave : p.waves()) EXPECT_TRUE(wave->savedFlag());
  p.set("filterweight", std::int64_t(5));
  EXPECT_EQ(p.localInt("persistence"), 0) << "a weight other than 1 ends persistence";
  LogRecorder log;
  p.set("avgfilter", std::int64_t(2));
  const auto texts = log.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Illegal averaging filter selection."), texts.end());
  EXPECT_EQ(p.localInt("filterweight"), 5);
}

// Restart averaging, pressed while the averaged shots come in, starts the
// average again from the next shot of every channel; the shots before it
// went on averaging.
TEST_F(ScopeFigure, RestartAveragingStartsTheAverageAgainFromTheNextShot) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  p.set("avgfilter", std::int64_t(1));
  p.set("filterweight", std::int64_t(8));
  p.set("run", true);
  ASSERT_EQ(p.deviceIntOnce("enable", 1), 1);
  auto& processor = p.waves()[0]->scopeProcessor();
  // What the last shot's processing did, read while no job holds it.
  auto lastShot = [&](bool restarted) {
    return !processor.busy() && processor.processedShot().averagingRestarted == restarted;
  };
  ASSERT_TRUE(updateUntil(*p.s, [&] { return p.shotsShown() >= 3; })) << p.shotsShown();
  const std::uint64_t before = p.shotsShown();
  ASSERT_TRUE(updateUntil(*p.s, [&] { return p.shotsShown() > before && lastShot(false); }))
      << "averaged shots go on without a restart";
  EXPECT_EQ(processor.shotAveragingCount(), 8);

  p.set("avgfilterreset", true);
  EXPECT_TRUE(updateUntil(*p.s, [&] { return lastShot(true); })) << "the next shot starts the average again";
  EXPECT_EQ(p.localInt("avgfilterreset"), 1) << "the switch stays as the user left it";
  EXPECT_EQ(p.localInt("filterweight"), 8);
}

TEST_F(ScopeFigure, TheLengthIsEditedInPointsOrInTime) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  const std::string length = "/dev0/scopes/0/length";
  const double rate = p.figure->sampleRate();
  ASSERT_GT(rate, 0.0);
  // In points the time is only shown; in time the points are.
  p.set("lengthmode", std::int64_t(1));
  EXPECT_FALSE(p.s->paths.findHandler(p.local("lengthtime"))->hiddenUI());
  EXPECT_TRUE(p.s->paths.findHandler(length)->hiddenUI());
  // A time between two sample counts gives the lower one.
  p.set("lengthtime", 2500.7 / rate);
  ASSERT_TRUE(updateUntil(*p.s, [&] { return p.s->paths.getInt(length) == 2500; })) << p.s->paths.getInt(length);
  p.settle();
  EXPECT_NEAR(p.s->paths.getDouble(p.local("lengthtime")), 2500.0 / rate, 1e-12 * 2500.0 / rate)
      << "the device's points come back as time";
  // The time axis spans the record from the trigger on.
  EXPECT_NEAR(p.figure->plot()->xLimit().pMax() - p.figure->plot()->xLimit().pMin(), 2500.0 / rate, 1e-9 / rate);
  p.set("lengthmode", std::int64_t(2));
  EXPECT_TRUE(p.s->paths.findHandler(p.local("lengthtime"))->hiddenUI()) << "no mode of its own: both hidden";
  EXPECT_TRUE(p.s->paths.findHandler(length)->hiddenUI());
  p.set("lengthmode", std::int64_t(0));
  EXPECT_TRUE(p.s->paths.findHandler(p.local("lengthtime"))->hiddenUI());
  EXPECT_FALSE(p.s->paths.findHandler(length)->hiddenUI());
}

// Cursors nobody placed stand at the thirds of the shot the time base
// gives, whichever the plot showed first; one the user placed stays.
TEST_F(ScopeFigure, CursorsGoWithTheTimeBaseUntilTheUserPlacesThem) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  SVGPlotBase& plot = *p.figure->plot();
  const std::string x1 = plot.vCursorPath() + "/vert/0", x2 = plot.vCursorPath() + "/vert/1";
  const auto poll = [&] { p.writeFigure(); };
  const auto along = [&](const std::string& cursor) { return p.along(cursor); };
  poll();
  for (const std::int64_t time : {0, 5, 2}) {
    SCOPED_TRACE(time);
    p.setDevice("/dev0/scopes/0/time", time);
    poll();
    EXPECT_NEAR(along(x1), 1.0 / 3, 1e-3);
    EXPECT_NEAR(along(x2), 2.0 / 3, 1e-3);
  }
  const double placed = plot.xLimit().pStart() + 0.1 * (plot.xLimit().pEnd() - plot.xLimit().pStart());
  p.s->paths.set(x1, placed);
  poll();
  p.setDevice("/dev0/scopes/0/time", std::int64_t(4));
  poll();
  EXPECT_EQ(p.s->paths.getDouble(x1), placed);
  EXPECT_NEAR(along(x2), 2.0 / 3, 1e-3);
}

// A switch to the spectrum puts even the cursors the user placed in time
// inside the frequency span (a time read as a frequency is "0.00 MHz"),
// and the vertical axis names the spectrum's quantity.
TEST_F(ScopeFigure, AModeChangePlacesTheCursorsInTheNewSpanAndNamesTheQuantity) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  SVGPlotBase& plot = *p.figure->plot();
  const std::string x1 = plot.vCursorPath() + "/vert/0", x2 = plot.vCursorPath() + "/vert/1";
  const auto poll = [&] { p.writeFigure(3); };
  const auto along = [&](const std::string& cursor) { return p.along(cursor); };
  poll();
  EXPECT_EQ(plot.yLimit().label(), "Wave");
  const double placed = plot.xLimit().pStart() + 0.1 * (plot.xLimit().pEnd() - plot.xLimit().pStart());
  p.s->paths.set(x1, placed);
  poll();
  const struct Step {
    const char* what;
    const char* name;
    std::int64_t value;
    const char* label;
  } steps[] = {
      {"the spectrum", "scopemode", 1, "Amplitude"},
      {"its power", "power", 1, "Power"},
      {"its amplitude again", "power", 0, "Amplitude"},
      {"time again", "scopemode", 0, "Wave"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    p.set(step.name, step.value);
    poll();
    EXPECT_EQ(plot.yLimit().label(), step.label);
    if (std::string(step.name) != "scopemode") continue;
    EXPECT_NEAR(along(x1), 1.0 / 3, 1e-3);
    EXPECT_NEAR(along(x2), 2.0 / 3, 1e-3);
  }
}

// A logarithmic frequency axis chosen in the spectrum stays with it: the
// time trace starts at the trigger, where a logarithmic axis has no place.
TEST_F(ScopeFigure, TheTimeTraceComesBackOnALinearAxisWhateverTheSpectrumUsed) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  const Limit& x = p.figure->plot()->xLimit();
  p.set("scopemode", std::int64_t(1));
  p.set("mappingx", std::int64_t(1));
  p.writeFigure(2);
  ASSERT_EQ(x.mapping(), 1);
  p.set("scopemode", std::int64_t(0));
  p.writeFigure(2);
  EXPECT_EQ(x.mapping(), 0);
  EXPECT_EQ(p.localInt("mappingx"), 0);
  EXPECT_EQ(x.label(), "Time");
}

// The horizontal mapping button as the page presses it: the value its menu
// sends to the path its markup names. It is the figure's parameter, whose
// handler fits the frequency axis to the mapping: a spectrum on a
// logarithmic axis from the first bin to Nyquist. On the plot's own path it
// got a logarithmic axis from 1e-15 Hz, and the figure and its settings
// went on saying linear.
TEST_F(ScopeFigure, TheMappingButtonSetsTheFiguresMapping) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  SVGPlotBase& plot = *p.figure->plot();
  const Limit& x = plot.xLimit();
  p.set("scopemode", std::int64_t(1));
  p.set("run", true);
  std::uint64_t before = p.shotsShown();
  ASSERT_TRUE(updateUntil(*p.s, [&] {
    p.writeFigure();
    return p.shotsShown() >= before + 1;
  }));
  ASSERT_EQ(x.mapping(), 0);
  std::string markup;
  p.s->paths.addHandler("/local/webserver/revision", "string");
  for (const auto& button : plot.xButtons()) {
    if (!button->hasId(plot.id() + "xb3")) continue;
    std::ostringstream out;
    button->draw(out, 0, 0);
    markup = out.str();
  }
  // vq.plot.navBtn.multi.onMenuClick(evt, '<button>', '<path>', <value>), quoted
  // in the attribute.
  const std::string quote = "&apos;";
  const std::string call = "onMenuClick(evt, " + quote + plot.id() + "xb3" + quote + ", " + quote;
  const std::size_t at = markup.find(call);
  ASSERT_NE(at, std::string::npos) << markup;
  const std::size_t from = at + call.size();
  const std::string path = markup.substr(from, markup.find(quote, from) - from);
  EXPECT_EQ(path, p.local("mappingx"));
  p.s->paths.set(path, std::int64_t(1));
  p.settle();
  p.writeFigure(2);
  EXPECT_EQ(p.localInt("mappingx"), 1);
  EXPECT_EQ(plot.parameter(SVGPlotBase::kMappingX)->get(), 1);
  EXPECT_EQ(x.mapping(), 1);
  const double nyquist = 0.5 * p.figure->sampleRate();
  const double points = double(p.s->paths.getInt("/dev0/scopes/0/length"));
  EXPECT_NEAR(x.pMin(), nyquist / points, 1e-6 * nyquist / points);
  EXPECT_NEAR(x.pMax(), nyquist, 1e-6 * nyquist);
  EXPECT_GT(x.secureMappedStart(), 0.0) << "the axis starts at a frequency of the spectrum";
  boost::property_tree::ptree saved;
  p.figure->saveSettings(saved);
  EXPECT_EQ(saved.get<std::int64_t>("plot.xmapping"), 1);
}

// The scope plot keeps demodulator 0's samples streaming while it is shown,
// and hands its signal groups to the figure's grouping panel, which the
// shipped page has.
TEST_F(ScopeFigure, ThePlotStreamsDemodulatorZeroAndFindsAGroupingPanel) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  impl::SVGPlotScope& plot = *p.figure->plot();
  const auto panel = plot.signalGrouping();
  ASSERT_TRUE(panel) << "the shipped page's grouping panel";
  // Every full write carries the frame and then the plot's visibility.
  p.s->paths.addHandler("/local/webserver/revision", "string");
  ResponseBuilder builder(false);
  plot.invalidate();
  plot.writeUpdate(builder.createResponseChunk(), builder);
  std::vector<std::string> elements;
  for (const auto& chunk : builder.chunks()) {
    const std::string text = chunk->str();
    const std::string open = "<data childid=\"" + plot.id() + "\" type=\"";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
      const std::size_t from = at + open.size();
      elements.push_back(text.substr(from, text.find('"', from) - from));
    }
  }
  EXPECT_EQ(elements, std::vector<std::string>({"svg", "attribute"}));
  const std::string samples = "/dev0/demods/0/sample";
  EXPECT_TRUE(p.s->paths.findHandler(samples));
  p.s->connection.syncSetInt("/dev0/demods/0/enable", 1);
  EXPECT_TRUE(updateUntil(*p.s, [&] {
    const auto found = p.s->pollTree.find(samples);
    return found != p.s->pollTree.end() && found->second && !found->second->empty();
  })) << "no sample of demodulator 0 reached the session";

  ASSERT_TRUE(plot.signalGroups());
  EXPECT_EQ(panel->signalGroups(), plot.signalGroups());
  p.set("signaldelete", kWave + ".1");
  p.writeFigure();
  EXPECT_EQ(panel->signalGroups(), plot.signalGroups()) << "a new group list reaches the panel";
}

// A time base set while the user's window is zoomed, or homed (both make
// the scaling manual), shows the new span whole as soon as the device has
// it: the shots of the new span that come later span just the full range
// already set and change nothing, so a window kept at the old span stayed
// there for good (a shot drawn at twice or a quarter of its length).
TEST_F(ScopeFigure, ANewTimeBaseShowsItsSpanWholeWhereverTheUserHadZoomed) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  SVGPlotBase& plot = *p.figure->plot();
  const Limit& x = plot.xLimit();
  p.setDevice("/dev0/scopes/0/time", std::int64_t(3));
  const double span3 = x.pMax() - x.pMin();
  ASSERT_GT(span3, 0.0);
  const struct {
    const char* button;
    std::int64_t time;
    double spans;  // the new full span in spans of time base 3
  } cases[] = {{"homex", 4, 2.0}, {"zoominx", 2, 0.5}, {"zoominx", 5, 4.0}, {"homex", 3, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " then time base " + std::to_string(c.time));
    // Pressed and let go, as the page's button does.
    const std::string button = "/local/" + plot.id() + "/" + c.button;
    p.s->paths.set(button, std::int64_t(1));
    p.settle();
    p.s->paths.set(button, std::int64_t(0));
    p.settle();
    ASSERT_EQ(x.scaling(), SCALING_MANUAL);
    p.setDevice("/dev0/scopes/0/time", c.time);
    EXPECT_NEAR((x.pMax() - x.pMin()) / span3, c.spans, 1e-6);
    EXPECT_DOUBLE_EQ(x.pStart(), x.pMin());
    EXPECT_DOUBLE_EQ(x.pEnd(), x.pMax());
  }
}

// The peak of a spectrum, read as the page reads it: where the image puts
// it, through the labels of the axis drawn beside it. A new time base set
// on the device just before the switch to the spectrum makes the first
// spectrum one of a shot taken before it, with ten times the span: the
// axis widened to take it in stayed there for every later shot while their
// images were drawn for the new span, and the peak read off far away.
TEST_F(ScopeFigure, EverySpectrumAfterANewTimeBaseShowsThePeakAtItsFrequency) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  SVGPlotBase& plot = *p.figure->plot();
  const auto poll = [&] { p.writeFigure(); };
  const double frequency = 1e6;  // the suite's oscillator
  p.setDevice("/dev0/scopes/0/time", std::int64_t(5));
  p.set("run", true);
  std::uint64_t before = p.shotsShown();
  ASSERT_TRUE(updateUntil(*p.s, [&] {
    poll();
    return p.shotsShown() >= before + 2;
  }));
  // Straight to the device, as another client does: the page learns of it
  // only at its next poll, after the switch.
  p.s->connection.syncSetInt("/dev0/scopes/0/time", 8);
  p.set("scopemode", std::int64_t(1));
  const DataProcessorWavePNGScope& processor = p.waves()[0]->scopeProcessor();
  const double nyquist = 0.5 / (256 * p.s->device.timeBase());
  before = p.shotsShown();
  std::uint64_t checked = 0;
  const auto eachNewSpectrum = [&] {
    const std::uint64_t shown = p.shotsShown();
    poll();
    if (shown == before || shown == checked) return false;
    checked = shown;
    const double at = highestAt(*p.waves()[0]);
    const Transformation& image = processor.transformation();
    const Limit& axis = plot.xLimit();
    const double across = (at - image.xStart_i) / (image.xEnd_i - image.xStart_i);
    const double read = axis.pStart() + across * (axis.pEnd() - axis.pStart());
    EXPECT_NEAR(read, frequency, 0.02 * frequency)
        << "shot " << shown - before << ": peak at " << at << " Hz in an image of [" << image.xStart_i << ", "
        << image.xEnd_i << "] Hz beside an axis of [" << axis.pStart() << ", " << axis.pEnd() << "] Hz";
    // The spectra of the new time base fill the plot.
    return shown - before >= 4 && std::abs(axis.pEnd() - nyquist) < 1e-6 * nyquist;
  };
  ASSERT_TRUE(updateUntil(*p.s, eachNewSpectrum))
      << "axis [" << plot.xLimit().pStart() << ", " << plot.xLimit().pEnd() << "] Hz, Nyquist " << nyquist;
  EXPECT_DOUBLE_EQ(plot.xLimit().pStart(), 0.0);
}

// The trigger marker as the device has the trigger: shown only while the
// page shows it, the trigger is on and the plot shows time; its band below
// the level for a rising edge, above it for a falling one, on both sides
// for both, none for neither.
TEST_F(ScopeFigure, TheTriggerMarkerShowsTheDevicesTriggerAndItsBand) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  const auto& marker = p.figure->plot()->triggerMarker();
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->id(), p.figure->plot()->id() + "m");
  const std::string scope = "/dev0/scopes/0/";
  // What the marker writes: its group, with the level line when shown.
  const auto written = [&] {
    ResponseBuilder builder(false);
    ResponseChunk& chunk = builder.createResponseChunk();
    marker->write(chunk, builder);
    return chunk.str();
  };
  p.setDevice(scope + "triglevel", 0.1);
  p.setDevice(scope + "trighysteresis/absolute", 0.02);
  p.setDevice(scope + "trigenable", std::int64_t(0));
  // The trigger off: the bare line at the level no longer stands there.
  std::string text = written();
  EXPECT_FALSE(marker->visible());
  EXPECT_NE(text.find("id=\"" + marker->id() + "gy\""), std::string::npos) << text;
  EXPECT_EQ(text.find("hl-object"), std::string::npos) << text;
  p.setDevice(scope + "trigenable", std::int64_t(1));

  const struct Band {
    const char* what;
    std::int64_t edge;  // as the Edge choice: 1 rising, 2 falling, 3 both, 0 none
    std::int64_t rising, falling;
    double lower, upper;
  } bands[] = {
      {"rising", 1, 1, 0, 0.08, 0.1},
      {"falling", 2, 0, 1, 0.1, 0.12},
      {"both", 3, 1, 1, 0.08, 0.12},
      {"neither", 0, 0, 0, 0.1, 0.1},
  };
  for (const Band& band : bands) {
    SCOPED_TRACE(band.what);
    p.set("trigedge", band.edge);
    EXPECT_EQ(p.deviceIntOnce("trigrising", band.rising), band.rising);
    EXPECT_EQ(p.deviceIntOnce("trigfalling", band.falling), band.falling);
    // The device's answer reaches the marker with a later poll.
    updateUntil(*p.s, [&] {
      written();
      return std::abs(marker->lowerEdge() - band.lower) < 1e-6 && std::abs(marker->upperEdge() - band.upper) < 1e-6;
    });
    text = written();
    EXPECT_TRUE(marker->visible());
    EXPECT_NE(text.find("hl-object"), std::string::npos) << text;
    EXPECT_NEAR(marker->lowerEdge(), band.lower, 1e-6);
    EXPECT_NEAR(marker->upperEdge(), band.upper, 1e-6);
  }
  // The device's edge switches, set by another client, come back as the choice.
  p.setDevice(scope + "trigrising", std::int64_t(1));
  p.setDevice(scope + "trigfalling", std::int64_t(1));
  EXPECT_EQ(p.localInt("trigedge"), 3);

  const struct Hidden {
    const char* what;
    const char* name;
    std::int64_t value, back;
  } hidden[] = {{"not shown", "showtrigger", 0, 1}, {"the spectrum", "scopemode", 1, 0}};
  for (const Hidden& h : hidden) {
    SCOPED_TRACE(h.what);
    p.set(h.name, h.value);
    text = written();
    EXPECT_FALSE(marker->visible());
    EXPECT_EQ(text.find("hl-object"), std::string::npos) << text;
    p.set(h.name, h.back);
    written();
    EXPECT_TRUE(marker->visible());
  }
}

// Dragging the level line 50 pixels up on an axis showing 1 V over 400
// pixels raises the device's trigger level by 0.125 V.
TEST_F(ScopeFigure, DraggingTheTriggerLineSetsTheDevicesLevel) {
  ScopePage p(session());
  ASSERT_TRUE(p.figure);
  const auto& marker = p.figure->plot()->triggerMarker();
  Limit& y = p.figure->plot()->yLimit();
  y.setScreenLength(400);
  y.setAutoScaling(SCALING_MANUAL);
  y.setPStart(-0.5);
  y.setPEnd(0.5);
  ASSERT_DOUBLE_EQ(y.secureMappedRange(), 1.0);
  const std::string level = "/dev0/scopes/0/triglevel";
  p.setDevice(level, 0.1);
  p.setDevice("/dev0/scopes/0/trigenable", std::int64_t(1));
  {
    ResponseBuilder builder(false);
    marker->write(builder.createResponseChunk(), builder);
  }
  marker->onPan(0, -20, marker->id() + "ly", 0, true);
  marker->onPan(3, -50, marker->id() + "ly", 0, false);
  EXPECT_FALSE(marker->dragging());
  ASSERT_TRUE(updateUntil(*p.s, [&] { return std::abs(p.s->connection.getDouble(level) - 0.225) < 1e-6; }))
      << p.s->connection.getDouble(level);

  // A quick drag down that begins before the marker was drawn again after
  // the last one lowers the level from where that drag left it.
  marker->onPan(0, 40, marker->id() + "ly", 0, true);
  marker->onPan(0, 40, marker->id() + "ly", 0, false);
  ASSERT_TRUE(updateUntil(*p.s, [&] { return std::abs(p.s->connection.getDouble(level) - 0.125) < 1e-6; }))
      << p.s->connection.getDouble(level);
}

// Quick sets of the trigger level in a row, each made as soon as the device
// holds the one before, while the page has not yet taken that set's answer:
// what the page shows after each set is the value set, never the device's
// value from before it. The data server reads the answer to each get from
// the device after the set that came before it on the same connection.
TEST_F(ScopeFigure, EachQuickSetOfTheLevelShowsItsOwnValueUntilTheNext) {
  ScopePage p(session());
  const std::string level = "/dev0/scopes/0/triglevel";
  auto other = session();
  std::vector<std::string> strays;
  for (int turn = 0; turn < 40; ++turn) {
    const double value = (turn % 2 != 0 ? 0.1 : 0.2) + 0.001 * turn;
    p.s->paths.set(level, value);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      p.s->connection.pollArrived(0.01, p.s->pollTree, 0, 1, [] { return true; });
      p.s->update();
      // The device keeps single-precision values.
      const double shown = p.s->paths.getDouble(level);
      if (std::abs(shown - value) > 1e-6) strays.push_back(std::to_string(value) + " showed " + std::to_string(shown));
      if (std::abs(other->connection.getDouble(level) - value) < 1e-6) break;
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the device never held " << value;
    }
  }
  EXPECT_EQ(strays, std::vector<std::string>{});
}

TEST_F(ScopeFigure, SettingsRoundTrip) {
  boost::property_tree::ptree saved;
  {
    ScopePage p(session());
    ASSERT_TRUE(p.figure);
    p.set("scopemode", std::int64_t(1));
    p.set("lengthmode", std::int64_t(1));
    p.set("window", std::int64_t(3));
    p.set("power", true);
    p.set("normalize", true);
    p.set("avgfilter", std::int64_t(1));
    p.set("filterweight", std::int64_t(12));
    p.set("signaldelete", kWave + ".1");
    p.figure->saveSettings(saved);
  }
  EXPECT_EQ(saved.get<std::string>("figureName"), "Scope");
  EXPECT_EQ(saved.get<std::int64_t>("userdefinedfilterweight"), 12);
  EXPECT_EQ(saved.get<std::int64_t>("filterweight"), 12);
  EXPECT_TRUE(saved.get_child_optional("plot"));

  ScopePage q(session(), "tab2");
  ASSERT_TRUE(q.figure);
  q.set("run", true);
  q.figure->loadSettings(saved, 3);
  q.settle();
  EXPECT_FALSE(q.figure->running()) << "a load stops the tab";
  EXPECT_EQ(q.localInt("scopemode"), 1);
  EXPECT_EQ(q.localInt("lengthmode"), 1);
  EXPECT_EQ(q.localInt("window"), 3);
  EXPECT_EQ(q.localInt("power"), 1);
  EXPECT_EQ(q.localInt("normalize"), 1);
  EXPECT_EQ(q.localInt("avgfilter"), 1);
  EXPECT_EQ(q.localInt("filterweight"), 12);
  EXPECT_EQ(q.figure->savedFilterWeight(), 12);
  EXPECT_EQ(q.s->paths.getString(q.local("signalselect")), kWave + ".0PwrBWN")
      << "the shown waves of the plot, as it saved them";

  // Filter off: both keys hold the remembered weight, not the 1 in use.
  q.set("avgfilter", std::int64_t(0));
  boost::property_tree::ptree off;
  q.figure->saveSettings(off);
  EXPECT_EQ(off.get<std::int64_t>("filterweight"), 12);
  EXPECT_EQ(off.get<std::int64_t>("userdefinedfilterweight"), 12);

  // Missing or unreadable keys keep what the tab has.
  boost::property_tree::ptree partial;
  partial.put("window", "Hann");
  q.figure->loadSettings(partial, 3);
  q.settle();
  EXPECT_EQ(q.localInt("window"), 3);
  EXPECT_EQ(q.localInt("scopemode"), 1);
}

}  // namespace
}  // namespace test
}  // namespace norvex
