// The scope figure on the other device families, against their real test
// servers: a first-family instrument on the older server (one channel, the
// input and output ranges bound, its scope shots shown, the vertical range
// of each channel from its input's or output's range) and a third-family
// instrument on the data server over the simulated PCIe driver (two
// channels and their display switches).

#include "ConnectionDevice.hpp"
#include "DataServerProcess.hpp"
#include "Device.hpp"
#include "FigureMakers.hpp"
#include "FiguresFixture.hpp"
#include "PageBuilder.hpp"
#include "PageFixture.hpp"
#include "ServerProcesses.hpp"
#include "detail/HTMLFigureScope.hpp"
#include "detail/SVGPlotScope.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace norvex {
namespace test {
namespace {

using impl::HTMLFigureScope;
using impl::SVGWaveScope;

const std::string kResources = VQ_HTTP_SOURCE_RESOURCES;

// The shipped scope page for `serial` in the session.
std::shared_ptr<HTMLFigureScope> scopePage(PageSession& s, const std::string& serial,
                                           std::shared_ptr<HTMLObjectBase>& owner) {
  copyShippedPage(kResources, "scope.html", s.folder);
  std::ifstream config(kResources + "/vqHttpConfig.xml");
  s.readRules(std::string(std::istreambuf_iterator<char>(config), std::istreambuf_iterator<char>()));
  installPageObjectMakers(figureObjectMakers());
  owner = std::make_shared<HTMLObjectBase>("page1", "div", "", &s.context);
  owner->registerId();
  loadPageDescription(*owner, "scope.html", {{"tab", "tab1"}, {"device", serial}}, "page1");
  for (int i = 0; i < 4; ++i) s.update();
  return std::dynamic_pointer_cast<HTMLFigureScope>(s.ids.get("tab1"));
}

TEST(ScopeFamilies, FirstFamilyShowsOneChannelWithItsRanges) {
  // Scope shots of 256 samples every 20 ms.
  const ScopedVariable signals("VQ_TEST_SIM_KT7_SIGNALS", "20:100:256");
  KT7Server server("4361");
  ASSERT_TRUE(server.started());
  PageSession s(server.port(), VQ_API_VERSION_1);
  ASSERT_TRUE(detectDevice(s, "dev4361", std::chrono::seconds(60)));
  ASSERT_EQ(s.device.familyCode(), kFamilyKT7);
  std::shared_ptr<HTMLObjectBase> owner;
  const auto figure = scopePage(s, "dev4361", owner);
  ASSERT_TRUE(figure);
  const std::string wave = "/dev4361/scopes/0/wave";
  EXPECT_EQ(s.paths.getString("/local/tab1/signalselect"), wave + ".0");
  EXPECT_FALSE(s.paths.findHandler("/dev4361/scopes/0/channels/0/fullscale"));
  EXPECT_TRUE(s.paths.findHandler("/dev4361/sigins/0/range"));
  const auto outputs = s.device.getFeatureCaps("sigouts");
  const auto count = static_cast<std::size_t>(std::distance(outputs.first, outputs.second));
  ASSERT_GT(count, 0u);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(s.paths.findHandler("/dev4361/sigouts/" + std::to_string(i) + "/range")) << i;
  }
  EXPECT_FALSE(s.paths.findHandler("/dev4361/sigouts/" + std::to_string(count) + "/range"));

  // Run: the scope's shots reach the image.
  s.paths.set("/local/tab1/run", std::int64_t(1));
  const auto shown = [&] {
    const auto& waves = figure->plot()->waves();
    const auto* first = waves.empty() ? nullptr : dynamic_cast<SVGWaveScope*>(waves[0].get());
    return first != nullptr && first->shotsShown() >= 2;
  };
  // (These scopes have no enable node: they send while subscribed.)
  EXPECT_TRUE(updateUntil(s, shown));

  // The vertical range of each channel, as the running figure sets it at
  // the next shot: channels 0 and 1 are the signal inputs, 2 and 3 the
  // signal outputs (this instrument has two). Each gets a range of its own,
  // so that no row can stand in for another; the expected range is the one
  // the device took.
  ASSERT_EQ(count, 2u);
  const struct Case {
    std::int64_t channel;
    std::string path;
    double set;
  } cases[] = {
      {2, "/dev4361/sigouts/0/range", 0.1},
      {3, "/dev4361/sigouts/1/range", 0.01},
      {0, "/dev4361/sigins/0/range", 0.3},
      {1, "/dev4361/sigins/1/range", 0.03},
  };
  std::set<double> taken;
  for (const Case& c : cases) {
    s.paths.set(c.path, c.set);
    s.update();
    // The session shows what the device made of it.
    updateUntil(s, [&] { return s.paths.getDouble(c.path) == s.connection.getDouble(c.path); });
    taken.insert(s.connection.getDouble(c.path));
  }
  ASSERT_EQ(taken.size(), 4u) << "every channel a range of its own";
  const Limit& y = figure->plot()->yLimit();
  for (const Case& c : cases) {
    SCOPED_TRACE("channel " + std::to_string(c.channel));
    const double range = s.connection.getDouble(c.path);
    s.paths.set("/dev4361/scopes/0/channel", c.channel);
    const auto fits = [&] {
      return std::abs(y.pMax() - range) <= 1e-9 * range && std::abs(y.pMin() + range) <= 1e-9 * range &&
             std::abs(figure->plot()->processingSettings().fullScale_i - 0.5 / range) <= 1e-9 / range;
    };
    updateUntil(s, fits);
    EXPECT_TRUE(fits()) << y.pMin() << " to " << y.pMax() << " for " << range << ", fallback scale "
                        << figure->plot()->processingSettings().fullScale_i;
  }
  s.paths.set("/local/tab1/run", std::int64_t(0));
  s.update();

  // This family's trigger channel also drives the run: -2 switches it on,
  // -1 both switches off, whatever they showed.
  const std::string trigger = "/dev4361/scopes/0/trigchannel";
  const auto switches = [&] {
    return std::make_pair(s.paths.getInt("/local/tab1/run"), s.paths.getInt("/local/tab1/single"));
  };
  s.paths.set(trigger, std::int64_t(-2));
  EXPECT_TRUE(updateUntil(s, [&] { return switches() == std::make_pair(std::int64_t(1), std::int64_t(0)); }))
      << "run " << switches().first << ", device trigger channel " << s.connection.getInt(trigger);
  s.paths.set("/local/tab1/single", std::int64_t(1));
  s.update();
  s.paths.set(trigger, std::int64_t(-1));
  EXPECT_TRUE(updateUntil(s, [&] { return switches() == std::make_pair(std::int64_t(0), std::int64_t(0)); }))
      << "run " << switches().first << ", single " << switches().second;
}

TEST(ScopeFamilies, ThirdFamilyShowsTwoChannelsWithTheirSwitches) {
  const ScopedVariable pcie("VQ_TEST_SIM_PCIE", "dev3012");
  DataServerProcess server(VQ_DATASERVER_FAKEDEVICES_PATH, {"--interface-pcie", "1"});
  PageSession s(server.port());
  s.connection.connect();
  ASSERT_NO_THROW(connectListedDevice(s.connection, "dev3012")) << server.output();
  ASSERT_TRUE(detectDevice(s, "dev3012", std::chrono::seconds(20))) << server.output();
  ASSERT_EQ(s.device.familyCode(), kFamilyWX);
  // Built as the page builder builds it (the page's own fields are left
  // out: the page walk wants capabilities this instrument does not list).
  installPageObjectMakers(figureObjectMakers());
  const auto figure = std::make_shared<HTMLFigureScope>("tab1", "", "root", &s.context);
  figure->registerId();
  figure->init();
  figure->onChildrenConstructed();
  for (int i = 0; i < 4; ++i) s.update();
  const std::string wave = "/dev3012/scopes/0/wave";
  EXPECT_EQ(s.paths.getString("/local/tab1/signalselect"), wave + ".0," + wave + ".1");
  EXPECT_TRUE(s.paths.findHandler("/local/tab1/channels/1/display"));
  EXPECT_TRUE(s.paths.findHandler("/dev3012/scopes/0/channels/1/fullscale"));
  EXPECT_FALSE(s.paths.findHandler("/dev3012/sigins/0/range")) << "the ranges are the channels' full scales";
  ASSERT_EQ(figure->plot()->waves().size(), 2u);
  // The channel selection as a bit set: channel 2 on shows both.
  s.paths.set("/local/tab1/channels/1/display", std::int64_t(1));
  s.update();
  EXPECT_EQ(s.paths.getInt("/dev3012/scopes/0/channel"), 3);
}

// A device of no family the figure knows (here: none detected) gets no
// scope figure.
TEST(ScopeFamilies, AnUnknownFamilyIsRefused) {
  PageSession s;
  ASSERT_EQ(s.device.familyCode(), 0u);
  const std::string failure = failureOf([&] { std::make_shared<HTMLFigureScope>("tab1", "", "root", &s.context); });
  EXPECT_EQ(failure.find("Device family not handled for device type "), 0u) << failure;
}

}  // namespace
}  // namespace test
}  // namespace norvex
