// The waves of a plot and their signal groups: forming groups by unit and
// name, the selection and what follows it (opacity, ranges, pan ids),
// switching waves on and off, group ranges from the data, and a group's
// renaming after a unit change.

#include "PlotFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace norvex {
namespace test {
namespace {

const char* const kX0 = "/dev1/demods/0/sample.x";
const char* const kR0 = "/dev1/demods/0/sample.r";
const char* const kI0 = "/dev1/currins/0/sample";

struct GroupSession {
  GroupSession() {
    useThemes(session, 6);
    plot = makePlot(session, table);
  }
  std::vector<std::string> groupNames() const {
    std::vector<std::string> names;
    for (const auto& g : *plot->signalGroups()) names.push_back(g.name_i + (g.selected_i ? " *" : ""));
    return names;
  }
  void show(const std::vector<std::string>& texts) {
    PathSignalList_t list = pairs(texts);
    plot->setWaveList(list);
  }

  PageSession session;
  SignalTable table;
  std::shared_ptr<TestPlot> plot;
};

TEST(PlotGroups, WavesFormGroupsByUnitAndName) {
  GroupSession s;
  s.plot->units[kI0] = "A";
  s.show({kX0, kR0, kI0});
  EXPECT_EQ(s.plot->created, std::vector<std::string>({"p1w1", "p1w2", "p1w3"}));
  EXPECT_EQ(s.groupNames(), std::vector<std::string>({"Amplitude (V)", "Amplitude (A) *"}))
      << "the last newly active wave's group is selected";
  EXPECT_EQ(s.plot->selectedSignal()->get(), kI0);
  EXPECT_EQ(s.plot->waveList()[2].colorIndex, 2u);
  EXPECT_EQ(s.plot->traceGroup()->children().count(s.plot->waves()[0]), 1u) << "active waves are drawn";

  // An equal list in another order changes nothing.
  s.show({kI0, kX0, kR0});
  EXPECT_EQ(s.plot->created.size(), 3u);
  EXPECT_EQ(s.plot->waveList()[0].toString(), kX0);

  // A wave that leaves goes; a new one takes the next free id.
  s.show({kX0, "/dev1/demods/1/sample.x"});
  EXPECT_EQ(s.plot->removed, std::vector<std::string>({kR0, kI0}));
  EXPECT_EQ(s.plot->created.back(), "p1w4") << "ids of waves still held are skipped";
  EXPECT_EQ(s.groupNames(), std::vector<std::string>({"Amplitude (V) *"}));
}

TEST(PlotGroups, GroupPropertyNamesAPersistentGroup) {
  GroupSession s;
  s.table.group[kR0] = "Radius";
  s.show({kX0, kR0});
  EXPECT_EQ(s.groupNames(), std::vector<std::string>({"Amplitude (V)", "Radius (V) *"}));
  s.show({});
  EXPECT_EQ(s.groupNames(), std::vector<std::string>({"Radius (V) *"})) << "a persistent group stays, empty";
  EXPECT_TRUE(s.plot->signalGroups()->front().signals_i.empty());
}

TEST(PlotGroups, SelectionSetsOpacityRangeAndPanIds) {
  GroupSession s;
  s.plot->units[kI0] = "A";
  s.show({kX0, kR0, kI0});
  s.plot->selectSignal("Amplitude (V)");
  EXPECT_EQ(s.plot->selectedSignal()->get(), kR0) << "its first active member in member order";
  EXPECT_EQ(s.plot->selectedGroup(), "Amplitude (V)");
  EXPECT_DOUBLE_EQ(s.plot->wave(0)->opacity, 0.8);
  EXPECT_DOUBLE_EQ(s.plot->wave(2)->opacity, 0.5);
  EXPECT_EQ(s.plot->wave(1)->colourRed, 20);
  const auto& panIds = s.plot->panHandler()->panHandlers();
  EXPECT_EQ(panIds.count("p1w1"), 1u);
  EXPECT_EQ(panIds.count("p1w3"), 0u) << "only the selected group's waves can be dragged";
  const std::string groupId = s.plot->signalGroups()->front().id_i;
  EXPECT_EQ(panIds.count(groupId + "c1"), 1u);

  s.plot->selectSignal(kI0);
  EXPECT_EQ(s.groupNames(), std::vector<std::string>({"Amplitude (V)", "Amplitude (A) *"}));
  EXPECT_EQ(s.plot->yLimit().unit(), "A") << "the group axis shows the selected group's range";
  s.plot->selectSignal("no such group");
  EXPECT_EQ(s.plot->selectedGroup(), "Amplitude (A)") << "an unknown text changes nothing";

  // Switching a wave on in a group with waves on that is not selected
  // selects that group.
  s.plot->selectSignal("Amplitude (V)");
  s.plot->setWaveActive(kI0, true);
  EXPECT_EQ(s.plot->selectedGroup(), "Amplitude (A)");

  // A group whose waves are all off is not selected while another has one on.
  s.plot->setWaveActive(kI0, false);
  EXPECT_EQ(s.plot->traceGroup()->children().count(s.plot->waves()[2]), 0u) << "a wave switched off is not drawn";
  s.plot->updateGroups();
  s.plot->selectSignal("Amplitude (V)");
  s.plot->selectSignal("Amplitude (A)");
  EXPECT_EQ(s.plot->selectedGroup(), "Amplitude (V)");
}

TEST(PlotGroups, RangesFollowTheData) {
  GroupSession s;
  s.plot->units[kI0] = "A";
  s.show({kX0, kI0});
  s.plot->selectSignal("Amplitude (V)");
  s.plot->signalGroups()->back().limit_i.setAutoScaling(2);
  s.plot->wave(0)->setExtents(-2, 3, 40, 200);
  s.plot->wave(1)->setExtents(10, 20, 50, 60);
  s.plot->updateRanges();
  EXPECT_NEAR(s.plot->yLimit().pMin(), -2, 0.2);
  EXPECT_NEAR(s.plot->yLimit().pMax(), 3, 0.2);
  const SignalGroup& amps = s.plot->signalGroups()->back();
  EXPECT_NEAR(amps.limit_i.pMax(), 20, 0.5) << "an unselected group keeps its own range";
  EXPECT_FALSE(s.plot->wave(1)->yWhole.empty());
  EXPECT_TRUE(s.plot->wave(1)->yWhole.back()) << "and hands it to its waves";
}

// A quantity without a unit (a sweep divided by its reference) names its
// group alone, never with an empty "()".
TEST(PlotGroups, AGroupWithoutAUnitIsNamedAlone) {
  GroupSession s;
  s.plot->units[kR0] = "";
  s.show({kX0, kR0});
  EXPECT_EQ(s.groupNames(), std::vector<std::string>({"Amplitude (V)", "Amplitude *"}));
}

TEST(PlotGroups, UnitChangeRenamesTheGroup) {
  GroupSession s;
  s.show({kX0, kR0});
  Limit millivolts;
  millivolts.setLabel("Amplitude");
  millivolts.setUnit("mV");
  s.plot->updateGroupLimit(millivolts, PathSignalPair(kX0));
  EXPECT_EQ(s.plot->signalGroups()->front().name_i, "Amplitude (V)") << "renamed at the next group update";
  s.session.update();  // the raised update flag runs the group update
  s.plot->wave(0)->limit().setUnit("mV");
  s.plot->updateGroups();
  std::vector<std::string> names = s.groupNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.size(), 2u) << "the member still in volts leaves the renamed group";
  EXPECT_NE(
      std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("Amplitude (mV)", 0) == 0; }),
      names.end());
}

// A name already taken goes on with " [1]", " [2]": a wave whose quantity's
// group name is held by a group of another unit, and a group renamed after a
// unit change onto the name of another.
TEST(PlotGroups, ATakenNameGetsTheNextFreeNumber) {
  {
    GroupSession s;
    s.show({kX0});
    s.plot->signalGroups()->front().type_i = "mV";
    s.show({kX0, kR0});
    EXPECT_EQ(s.groupNames(), std::vector<std::string>({"Amplitude (V)", "Amplitude (V) [1] *"}));
  }
  {
    GroupSession s;
    s.plot->units[kI0] = "mV";
    s.show({kX0, kI0});
    ASSERT_EQ(s.groupNames(), std::vector<std::string>({"Amplitude (V)", "Amplitude (mV) *"}));
    Limit millivolts;
    millivolts.setLabel("Amplitude");
    millivolts.setUnit("mV");
    s.plot->updateGroupLimit(millivolts, PathSignalPair(kX0));
    s.plot->wave(0)->limit().setUnit("mV");
    s.plot->updateGroups();
    std::vector<std::string> names;
    for (const auto& g : *s.plot->signalGroups()) names.push_back(g.name_i);
    EXPECT_EQ(names, std::vector<std::string>({"Amplitude (mV) [1]", "Amplitude (mV)"}));
  }
}

// The plot's groups-update flag, written like any other path: a non-zero
// value regroups the waves, zero leaves the groups as they are.
TEST(PlotGroups, TheUpdateFlagRegroupsOnlyWhenRaised) {
  GroupSession s;
  s.show({kX0, kR0});
  s.plot->wave(0)->limit().setUnit("mV");
  const struct {
    std::int64_t flag;
    std::size_t groups;
  } steps[] = {{0, 1u}, {1, 2u}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.flag);
    s.session.paths.set("/local/p1/needgroupsupdate", step.flag);
    s.session.update();
    EXPECT_EQ(s.plot->signalGroups()->size(), step.groups);
  }
  std::vector<std::string> names = s.groupNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, std::vector<std::string>({"Amplitude (V)", "Amplitude (mV) *"}));
}

}  // namespace
}  // namespace test
}  // namespace norvex
