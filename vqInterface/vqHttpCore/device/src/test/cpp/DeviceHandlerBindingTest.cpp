// What the device handler's init binds, for a device of each family on its
// real server: the data server with the simulated network device (second
// family), the older server's test build with a simulated USB device (first
// family) and the data server's test build with a simulated PCIe device
// (third family). And, end to end on the second family, the handler
// following another client and its writes reaching the device.

#include "DemodulatorFilter.hpp"
#include "DeviceHandlerFixture.hpp"
#include "PathSubscription.hpp"
#include "ServerProcesses.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

std::string expand(std::string text, const std::string& serial, std::size_t n = 0) {
  for (std::size_t at; (at = text.find("$d")) != std::string::npos;) text.replace(at, 2, serial);
  for (std::size_t at; (at = text.find("$n")) != std::string::npos;) text.replace(at, 2, std::to_string(n));
  return text;
}

constexpr std::uint64_t kAllFamilies = kFamilyKT7 | kFamilyQMB | kFamilyWX;
constexpr std::uint64_t kNetworkFamilies = kFamilyQMB | kFamilyWX;

// Paths bound for the families of the mask (and, for those of signal input
// 0, only on a device with signal inputs).
const struct FamilyRow {
  const char* path;
  std::uint64_t families;
  bool needsSigin = false;
} kFamilyRows[] = {
    {"/$d/status/time", kAllFamilies},
    {"/$d/status/flags/binary", kAllFamilies},
    {"/$d/system/calib/next", kAllFamilies},
    {"/local/status/calprefix", kAllFamilies},
    {"/$d/stats/cmdstream/packetslost", kNetworkFamilies},
    {"/$d/stats/datastream/packetslost", kNetworkFamilies},
    {"/$d/status/flags/demodsampleloss", kFamilyKT7},
    {"/$d/system/nics/0/defaultip4", kNetworkFamilies},
    {"/$d/system/nics/0/ip4", kNetworkFamilies},
    {"/local/$d/system/nics/0/defaultip", kAllFamilies},
    {"/local/$d/system/nics/0/ip", kAllFamilies},
    {"/$d/sigins/0/min", kNetworkFamilies, true},
    {"/$d/sigins/0/max", kNetworkFamilies, true},
    {"/$d/status/adc0min", kFamilyKT7, true},
    {"/$d/status/adc0max", kFamilyKT7, true},
    {"/$d/dios/0/drive", kAllFamilies},
    {"/local/$d/dios/0/output/3", kAllFamilies},
    {"/local/$d/dios/0/input/4", 0},
    {"/local/tcbw", kAllFamilies},
    {"/local/chain/tc", kAllFamilies},
    {"/local/chain/rate", kAllFamilies},
    {"/local/status/reset", kAllFamilies},
    {"/local/status/rubidium", kAllFamilies},
    {"/$d/system/preset/error", kAllFamilies},
    {"/local/system/preset/errorled", kAllFamilies},
};

// Per-unit paths: bound for units 0 to count - 1, not for unit count.
const struct UnitRow {
  Feature_enum kind;
  const char* path;
} kUnitRows[] = {
    {FEATURE_OSCS, "/local/oscs/$n/locked"},
    {FEATURE_OSCS, "/$d/oscs/$n/freq"},
    {FEATURE_FULLDEMODS, "/local/demods/$n/demodusage"},
    {FEATURE_FULLDEMODS, "/local/demods/$n/tcbw"},
    {FEATURE_FULLDEMODS, "/$d/demods/$n/timeconstant"},
    {FEATURE_FULLDEMODS, "/$d/demods/$n/trigger"},
    {FEATURE_FULLDEMODS, "/local/demods/$n/refosclabel"},
    {FEATURE_FULLDEMODS, "/local/phase/$n/auto"},
    {FEATURE_SIGOUTS, "/local/outampsel/$n"},
    {FEATURE_SIGOUTS, "/local/status/sigouts/$n/overflow"},
    {FEATURE_EXTREFS, "/local/extrefs/$n/source"},
    {FEATURE_PLLS, "/local/status/plls/$n/current"},
    {FEATURE_SIGINS, "/local/sigins/$n/auto"},
    {FEATURE_CURRINS, "/local/currins/$n/auto"},
    {FEATURE_AUCARTS, "/local/status/aucarts/$n"},
    {FEATURE_AUPOLARS, "/local/status/aupolars/$n"},
    {FEATURE_TRIGGERS, "/$d/triggers/out/$n/source"},
};

// The bindings of an initialised handler on the session's detected device.
void expectBindings(PageSession& s, const DeviceHandler& handler, const std::string& serial) {
  const Device& device = s.device;
  const std::uint64_t family = device.familyCode();
  const auto bound = [&](const std::string& path) { return s.paths.findHandler(path) != nullptr; };
  for (const FamilyRow& row : kFamilyRows) {
    const bool expected = (row.families & family) != 0 && (!row.needsSigin || device.featureCount(FEATURE_SIGINS) > 0);
    EXPECT_EQ(bound(expand(row.path, serial)), expected) << row.path << " family " << family;
  }
  for (const UnitRow& row : kUnitRows) {
    const std::size_t count = device.featureCount(row.kind);
    if (count > 0) {
      EXPECT_TRUE(bound(expand(row.path, serial, count - 1))) << row.path << " of " << count;
    }
    EXPECT_FALSE(bound(expand(row.path, serial, count))) << row.path << " of " << count;
  }
  const std::size_t amplitudes = device.featureCount(FEATURE_AMPLITUDES);
  if (device.featureCount(FEATURE_SIGOUTS) > 0 && amplitudes > 0) {
    EXPECT_TRUE(bound(expand("/local/$d/sigouts/0/amplitudes/$n", serial, amplitudes - 1)));
    EXPECT_FALSE(bound(expand("/local/$d/sigouts/0/amplitudes/$n", serial, amplitudes)));
  }

  const std::string label = expand("/$d/system/preset/records/0/label", serial);
  EXPECT_EQ(bound(label), device.featureCount(FEATURE_PRESETS) > 1);
  if (bound(label)) {
    EXPECT_TRUE(s.paths.findHandler(label)->readOnlyUI());
  }

  // The buttons spring back; the selections do not.
  std::vector<std::string> momentary{"/local/chain/tc", "/local/chain/rate"};
  if (device.featureCount(FEATURE_SIGINS) > 0) momentary.push_back("/local/sigins/0/auto");
  for (const std::string& path : momentary) EXPECT_TRUE(s.paths.findHandler(path)->autoReset()) << path;
  EXPECT_FALSE(s.paths.findHandler("/local/tcbw")->autoReset());

  // One resource lock per external reference, modulator, PID and PLL, in
  // that order.
  std::string expected;
  expected += std::string(device.featureCount(FEATURE_EXTREFS), 'E');
  expected += std::string(device.featureCount(FEATURE_MODS), 'M');
  expected += std::string(device.featureCount(FEATURE_PIDS), 'P');
  expected += std::string(device.featureCount(FEATURE_PLLS), 'L');
  std::string locks;
  for (const auto& lock : handler.resourceLocks()) {
    const auto* raw = lock.get();
    locks += dynamic_cast<const detail::ResourceLockExtRef*>(raw) ? 'E'
             : dynamic_cast<const detail::ResourceLockMod*>(raw)  ? 'M'
             : dynamic_cast<const detail::ResourceLockPID*>(raw)  ? 'P'
             : dynamic_cast<const detail::ResourceLockPll*>(raw)  ? 'L'
                                                                  : '?';
  }
  EXPECT_EQ(locks, expected);
}

TEST(DeviceHandlerBinding, SecondFamilyOnTheDataServer) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  ASSERT_EQ(h.s().device.familyCode(), kFamilyQMB);
  expectBindings(h.s(), *h.handler, "dev0");
  // A fresh handler shows the defaults until the device's values arrive.
  for (const char* path : {"/local/dev0/system/nics/0/defaultip", "/local/dev0/system/nics/0/defaultmask",
                           "/local/dev0/system/nics/0/defaultgateway", "/local/dev0/system/nics/0/ip"}) {
    EXPECT_EQ(h.getString(path), "0.0.0.0") << path;
  }
  EXPECT_EQ(h.getString("/local/status/calprefix"), "");
}

TEST(DeviceHandlerBinding, FirstFamilyOnTheOlderServer) {
  KT7Server server("4361");
  ASSERT_TRUE(server.started());
  PageSession s(server.port(), VQ_API_VERSION_1);
  ASSERT_TRUE(detectDevice(s, "dev4361", std::chrono::seconds(60)));
  ASSERT_EQ(s.device.familyCode(), kFamilyKT7);
  ASSERT_GT(s.device.featureCount(FEATURE_FULLDEMODS), 0u);
  const auto handler = initHandler(s, "dev4361");
  expectBindings(s, *handler, "dev4361");
}

TEST(DeviceHandlerBinding, ThirdFamilyOverSimulatedPCIe) {
  const ScopedVariable pcie("VQ_TEST_SIM_PCIE", "dev3012");
  DataServerProcess server(VQ_DATASERVER_FAKEDEVICES_PATH, {"--interface-pcie", "1"});
  PageSession s(server.port());
  s.connection.connect();
  ASSERT_NO_THROW(connectListedDevice(s.connection, "dev3012")) << server.output();
  ASSERT_TRUE(detectDevice(s, "dev3012", std::chrono::seconds(20))) << server.output();
  ASSERT_EQ(s.device.familyCode(), kFamilyWX);
  const auto handler = initHandler(s, "dev3012");
  expectBindings(s, *handler, "dev3012");
}

// A first-family demodulator with a fixed oscillator binds no selection and
// still serves the reference rules.
TEST(DeviceHandlerBinding, FixedOscillatorsOfTheFirstFamily) {
  std::vector<std::string> listing{"SIGINS/0", "OSCS/0", "OSCS/1"};
  for (int d = 0; d < 6; ++d) {
    listing.push_back("DEMODS/" + std::to_string(d));
    listing.push_back("DEMODS/" + std::to_string(d) + "/OSCSELECT");
  }
  ScriptedHandlerSession scripted("dev7", "KT7LI", listing);
  ASSERT_EQ(scripted.s().device.featureCount(FEATURE_FULLDEMODS), 8u);
  // Only the external reference's resource lock watches these.
  for (const char* path : {"/dev7/demods/6/oscselect", "/dev7/demods/7/oscselect"}) {
    ASSERT_TRUE(scripted.s().paths.findHandler(path)) << path;
    EXPECT_EQ(scripted.s().paths.findHandler(path)->subscribers().size(), 1u) << path;
  }
  EXPECT_EQ(scripted.s().paths.findHandler("/dev7/demods/0/oscselect")->subscribers().size(), 1u);
  scripted.report({{"/dev7/demods/6/adcselect", std::int64_t(1)},
                   {"/dev7/demods/7/adcselect", std::int64_t(1)},
                   {"/dev7/oscs/1/freq", 321.0}});
  EXPECT_EQ(scripted.s().paths.getString("/local/demods/6/refosclabel"), "1");
  EXPECT_EQ(scripted.s().paths.getString("/local/demods/7/refosclabel"), "2");
  EXPECT_DOUBLE_EQ(scripted.s().paths.getDouble("/local/demods/7/freq"), 321.0);
}

// Nothing keeps a released handler alive and none of its handlers runs
// afterwards: the page's writes reach nobody.
TEST(DeviceHandlerBinding, ReleasedHandlerRunsNothing) {
  std::vector<std::string> listing{"SIGINS/0", "OSCS/0", "DEMODS/0", "DEMODS/0/OSCSELECT"};
  ScriptedHandlerSession scripted("dev9", "QMBLI", listing);
  PageSession& s = scripted.s();
  s.paths.set("/local/demods/0/freq", 50.0);
  s.update();
  EXPECT_DOUBLE_EQ(s.paths.getDouble("/dev9/oscs/0/freq"), 50.0);
  const std::weak_ptr<DeviceHandler> released = scripted.handler;
  scripted.handler.reset();
  EXPECT_TRUE(released.expired());
  s.paths.set("/local/demods/0/freq", 60.0);
  s.update();
  s.update();
  EXPECT_FALSE(s.paths.findHandler("/local/demods/0/freq"));
  EXPECT_FALSE(s.paths.findHandler("/dev9/oscs/0/freq"));
}

// The handler follows what another client sets, and what the page writes
// through it reaches the device, all through the data server.
TEST(DeviceHandlerDevice, FollowsAnotherClientAndReachesTheDevice) {
  HandlerSession h(true);
  ASSERT_EQ(h.failure, "");
  DAQConnection other("127.0.0.1", h.server->port(), VQ_API_VERSION_5);
  other.connect();
  const std::int64_t osc = other.getInt("/dev0/demods/0/oscselect");
  const std::string oscFreq = "/dev0/oscs/" + std::to_string(osc) + "/freq";
  ASSERT_TRUE(h.pollUntil([&] {
    return std::fabs(h.getDouble("/local/demods/0/freq") - other.getDouble(oscFreq)) < 1e-6;
  })) << h.getDouble("/local/demods/0/freq");

  // Another client changes the oscillator: the page's demodulator follows.
  other.setDouble(oscFreq, 12345.0);
  other.sync();
  // The device keeps the frequency its oscillator can make.
  const double taken = other.getDouble(oscFreq);
  EXPECT_NEAR(taken, 12345.0, 1e-3);
  EXPECT_TRUE(h.pollUntil([&] { return h.getDouble("/local/demods/0/freq") == taken; }))
      << h.getDouble("/local/demods/0/freq") << " for " << taken;

  // 0 dBm typed on the page is about 0.3162 V peak on the device.
  h.write("/local/outampsel/0", std::int64_t(2));
  h.write("/local/dev0/sigouts/0/amplitudes/1", 0.0);
  EXPECT_TRUE(h.pollUntil([&] {
    return std::fabs(other.getDouble("/dev0/sigouts/0/amplitudes/1") - 0.31622776601683794) < 1e-6;
  })) << other.getDouble("/dev0/sigouts/0/amplitudes/1");

  // A 3 dB bandwidth typed on the page sets the time constant; another
  // client's time constant comes back as a bandwidth.
  // Every demodulator needs a filter order the conversions know.
  const std::int64_t order = 4;
  const std::size_t demods = h.count(FEATURE_FULLDEMODS);
  for (std::size_t d = 0; d < demods; ++d) other.setInt("/dev0/demods/" + std::to_string(d) + "/order", order);
  other.sync();
  ASSERT_TRUE(h.pollUntil([&] {
    for (std::size_t d = 0; d < demods; ++d) {
      if (h.getInt("/dev0/demods/" + std::to_string(d) + "/order") != order) return false;
    }
    return true;
  }));
  h.write("/local/tcbw", std::int64_t(2));
  h.write("/local/demods/0/tcbw", 100.0);
  const double expectedTc = DemodulatorFilter(static_cast<std::uint64_t>(order)).bw3dB2tc(100.0);
  EXPECT_TRUE(h.pollUntil([&] {
    return std::fabs(other.getDouble("/dev0/demods/0/timeconstant") - expectedTc) < expectedTc * 1e-3;
  })) << other.getDouble("/dev0/demods/0/timeconstant")
      << " for " << expectedTc;
  const double otherTc = expectedTc * 2;
  other.setDouble("/dev0/demods/0/timeconstant", otherTc);
  other.sync();
  const double device = other.getDouble("/dev0/demods/0/timeconstant");
  const double shown = DemodulatorFilter(static_cast<std::uint64_t>(order)).tc2bw3dB(device);
  EXPECT_TRUE(h.pollUntil([&] { return std::fabs(h.getDouble("/local/demods/0/tcbw") - shown) < shown * 1e-9; }))
      << h.getDouble("/local/demods/0/tcbw") << " for " << shown;
}

}  // namespace
}  // namespace test
}  // namespace norvex
