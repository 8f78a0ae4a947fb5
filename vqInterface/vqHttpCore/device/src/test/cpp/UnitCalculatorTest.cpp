// The unit calculator of a session's device, detected from listings a
// scripted data server serves: which paths it binds, in which order the
// input unit texts stand, and the "/local/unitchange" pulse.

#include "Device.hpp"
#include "PageFixture.hpp"
#include "ScriptedDevice.hpp"
#include "UnitCalculator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace test {
namespace {

std::vector<std::string> units(const std::string& kind, int count) {
  std::vector<std::string> paths;
  for (int n = 0; n < count; ++n) paths.push_back("/DEV8/" + kind + "/" + std::to_string(n));
  return paths;
}

std::vector<std::string> listing(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The session's device replaced by a fresh one and detected, as a session
// does when a device is connected.
UnitCalculator& detect(PageSession& s, ScriptedDevice& scripted) {
  s.device = Device(s.context);
  s.device.detectFeatures(*scripted.conn, "dev8");
  return *s.device.unitCalculator();
}

std::string pathOf(const std::shared_ptr<LocalParameterBase>& parameter) {
  return parameter->paths().empty() ? std::string("(unbound)") : parameter->paths().front();
}

TEST(UnitCalculator, InputUnitTextsStandInSelectorOrder) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const struct Case {
    const char* name;
    std::vector<std::string> paths;
    Entries entries;
  } cases[] = {
      {"two inputs, triggers, four aux outputs, two aux inputs, eight demodulators",
       listing(
           {units("SIGINS", 2), units("TRIGGERS/IN", 4), units("AUXOUTS", 4), units("AUXINS", 2), units("DEMODS", 8)}),
       {{"/local/sigins/0/scaling/unit", "V"},
        {"/local/sigins/1/scaling/unit", "V"},
        {"/local/trigger/0/scaling/unit", ""},
        {"/local/trigger/1/scaling/unit", ""},
        {"/local/auxout/0/scaling/unit", "V"},
        {"/local/auxout/1/scaling/unit", "V"},
        {"/local/auxout/2/scaling/unit", "V"},
        {"/local/auxout/3/scaling/unit", "V"},
        {"/local/auxin/0/scaling/unit", "V"},
        {"/local/auxin/1/scaling/unit", "V"},
        {"/local/auxin/2/scaling/unit", "V"},
        {"/local/demods/3/scaling/unit", "deg"},
        {"/local/demods/7/scaling/unit", "deg"}}},
      {"one trigger input, a current input, three demodulators, no aux input",
       listing({units("SIGINS", 1), units("CURRINS", 1), units("TRIGGERS/IN", 1), units("DEMODS", 3)}),
       {{"/local/sigins/0/scaling/unit", "V"},
        {"/local/currins/0/scaling/unit", "A"},
        {"/local/auxin/0/scaling/unit", "V"},
        {"/local/demods/3/scaling/unit", "deg"}}},
      {"two demodulators", listing({units("DEMODS", 2)}), {{"/local/auxin/0/scaling/unit", "V"}}},
  };
  for (const Case& c : cases) {
    PageSession s;
    ScriptedDevice scripted("dev8", "QMBLI", c.paths);
    const UnitCalculator& calculator = detect(s, scripted);
    EXPECT_TRUE(calculator.initialized());
    Entries got;
    for (const auto& unit : calculator.inputScalingUnits()) got.emplace_back(pathOf(unit), unit->get());
    EXPECT_EQ(got, c.entries) << c.name;
    // The default text also reaches the path, where the page shows it.
    for (const auto& entry : c.entries) EXPECT_EQ(s.paths.getString(entry.first), entry.second) << entry.first;
  }
}

TEST(UnitCalculator, BindsEveryUnitDeterminingSetting) {
  // Demodulators 0 and 1 choose their input; 2 has none to choose (fixed to
  // input 0), 3 is fixed to input 1.
  PageSession s;
  ScriptedDevice scripted("dev8", "QMBLI",
                          listing({{"/DEV8/DEMODS/0", "/DEV8/DEMODS/0/ADCSELECT", "/DEV8/DEMODS/1",
                                    "/DEV8/DEMODS/1/ADCSELECT", "/DEV8/DEMODS/2", "/DEV8/DEMODS/3"},
                                   units("PIDS", 2),
                                   units("BOXCARS", 2),
                                   units("INPUTPWAS", 1),
                                   units("OUTPUTPWAS", 1),
                                   units("AUCARTS", 2),
                                   units("AUPOLARS", 1)}));
  const UnitCalculator& c = detect(s, scripted);

  std::vector<std::string> demods;
  std::vector<std::int64_t> fixed;
  for (const auto& p : c.demodInputSelects()) {
    demods.push_back(pathOf(p));
    fixed.push_back(p->get());
  }
  EXPECT_EQ(demods, (std::vector<std::string>{"/dev8/demods/0/adcselect", "/dev8/demods/1/adcselect", "(unbound)",
                                              "(unbound)"}));
  EXPECT_EQ(fixed, (std::vector<std::int64_t>{0, 0, 0, 1}));
  // A fixed input has nothing to follow: no handler for its node.
  EXPECT_FALSE(s.paths.findHandler("/dev8/demods/3/adcselect"));

  const std::vector<std::pair<std::shared_ptr<LocalParameterBase>, std::string>> bound{
      {c.scopeInputSelects().at(1), "/dev8/scopes/0/channels/1/inputselect"},
      {c.inputPwaInputSelects().at(0), "/dev8/inputpwas/0/inputselect"},
      {c.boxcarInputSelects().at(1), "/dev8/boxcars/1/inputselect"},
      {c.outputPwaInputSelects().at(0), "/dev8/outputpwas/0/inputselect"},
      {c.pidInputSelects().at(1), "/dev8/pids/1/input"},
      {c.pidInputChannels().at(1), "/dev8/pids/1/inputchannel"},
      {c.pidOutputSelects().at(0), "/dev8/pids/0/output"},
      {c.cartesian().mode.at(1), "/dev8/aucarts/1/mode"},
      {c.cartesian().demodSelect[1].at(1), "/dev8/aucarts/1/ops/1/demodselect"},
      {c.cartesian().value[0].at(0), "/dev8/aucarts/0/ops/0/value"},
      {c.cartesian().coeff[1].at(0), "/dev8/aucarts/0/ops/1/coeff"},
      {c.cartesian().scalingUnit[1].at(1), "/local/aucarts/1/scalingunit1"},
      {c.cartesian().scale[0].at(1), "/dev8/aucarts/1/ops/0/scale"},
      {c.polar().value[1].at(0), "/dev8/aupolars/0/ops/1/value"},
      {c.polar().demodSelect[0].at(0), "/dev8/aupolars/0/ops/0/demodselect"},
      {c.polar().scalingUnit[0].at(0), "/local/aupolars/0/scalingunit0"},
      {c.polar().scale[1].at(0), "/dev8/aupolars/0/ops/1/scale"},
  };
  for (const auto& b : bound) {
    EXPECT_EQ(pathOf(b.first), b.second);
    EXPECT_TRUE(s.paths.findHandler(b.second)) << b.second;
  }
  EXPECT_EQ(c.scopeInputSelects().size(), 2u);
  for (const auto* kind : {&c.cartesian(), &c.polar()}) {
    const std::size_t count = kind->mode.size();
    for (int op = 0; op < 2; ++op) {
      EXPECT_EQ(kind->demodSelect[op].size(), count);
      EXPECT_EQ(kind->value[op].size(), count);
      EXPECT_EQ(kind->coeff[op].size(), count);
      EXPECT_EQ(kind->scalingUnit[op].size(), count);
      EXPECT_EQ(kind->scale[op].size(), count);
    }
  }
  EXPECT_EQ(c.cartesian().mode.size(), 2u);
  EXPECT_EQ(c.polar().mode.size(), 1u);
  EXPECT_EQ(c.evaluationLimit(), 5u);
}

// A listener of "/local/unitchange": the values it was told, in order.
struct PulseListener {
  std::shared_ptr<Recorder> recorder;
  std::vector<std::int64_t> seen;
  explicit PulseListener(PageSession& s) : recorder(std::make_shared<Recorder>(&s.context, "int")) {
    recorder->onChange = [this, &s](const std::string& path) { seen.push_back(s.paths.getInt(path)); };
    recorder->addPath(kUnitChangePath);
    recorder->activateSubscriptions();
  }
};

TEST(UnitCalculator, AnyUnitChangeGivesOnePulse) {
  PageSession s;
  ScriptedDevice scripted("dev8", "QMBLI", listing({units("SIGINS", 2), units("AUCARTS", 1)}));
  detect(s, scripted);
  PulseListener listener(s);
  // The bindings' first values count as a change: the page asks for its
  // units once the device is known.
  s.update();
  s.update();
  s.update();
  EXPECT_EQ(listener.seen, (std::vector<std::int64_t>{1, 0}));

  // One change: true at the next notify step, false at the one after.
  listener.seen.clear();
  s.paths.set("/local/sigins/1/scaling/unit", std::string("mV"));
  s.update();
  s.update();
  s.update();
  EXPECT_EQ(listener.seen, (std::vector<std::int64_t>{1, 0}));

  // Several changes before one notify step: still one pulse; a later change
  // repeats it.
  listener.seen.clear();
  s.paths.set("/local/sigins/0/scaling/unit", std::string("uV"));
  s.paths.set("/local/aucarts/0/scalingunit0", std::string("Pa"));
  s.update();
  s.paths.set("/local/aucarts/0/scalingunit1", std::string("K"));
  s.update();
  s.update();
  s.update();
  EXPECT_EQ(listener.seen, (std::vector<std::int64_t>{1, 1, 0}));
}

// A device change replaces the calculator; the new one binds the same paths
// again and the pulse keeps working, the old one's handlers having expired.
TEST(UnitCalculator, ReplacedWithTheDevice) {
  PageSession s;
  ScriptedDevice scripted("dev8", "QMBLI", listing({units("SIGINS", 1)}));
  const UnitCalculator* first = &detect(s, scripted);
  const std::weak_ptr<UnitCalculator> old = s.device.unitCalculator();
  const UnitCalculator* second = &detect(s, scripted);
  EXPECT_NE(first, second);
  EXPECT_TRUE(old.expired());
  PulseListener listener(s);
  s.update();
  s.update();
  listener.seen.clear();
  s.paths.set("/local/sigins/0/scaling/unit", std::string("mV"));
  s.update();
  s.update();
  EXPECT_EQ(listener.seen, (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(second->inputScalingUnits().front()->get(), "mV");
}

TEST(UnitCalculator, OnlyASessionsDeviceHasOne) {
  ScriptedDevice scripted("dev8", "QMBLI", listing({units("SIGINS", 1)}));
  EXPECT_FALSE(scripted.detect("dev8").unitCalculator());

  // A failed detection leaves the calculator unbound.
  PageSession s;
  ScriptedDevice broken("dev8", "QMBLI", {"/DEV8/OSCS/1"});
  s.device = Device(s.context);
  EXPECT_THROW(s.device.detectFeatures(*broken.conn, "dev8"), VQAPIException);
  EXPECT_FALSE(s.device.unitCalculator()->initialized());
  EXPECT_FALSE(s.paths.findHandler(kUnitChangePath));
}

}  // namespace
}  // namespace test
}  // namespace norvex
