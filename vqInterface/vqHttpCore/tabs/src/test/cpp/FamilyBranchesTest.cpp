// The lock-in tab and the output panels on real servers of the first and
// the third family: the older server with a simulated first-family USB
// instrument, and the data server with a simulated third-family PCIe
// device. The first family fills its range and unit selects at once and
// derives demodulator frequencies; the third follows the load and the
// differential mode its outputs report and derives none.

#include "ConnectionDevice.hpp"
#include "DataServerProcess.hpp"
#include "HTMLObjectSelect.hpp"
#include "PageFixture.hpp"
#include "ServerProcesses.hpp"
#include "UnitPanelFixture.hpp"
#include "detail/HTMLOutAmpCtrl.hpp"
#include "detail/HTMLSigOutCtrl.hpp"
#include "detail/HTMLTabLockin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace norvex {
namespace test {
namespace {

const char* const kRules = R"(<config>
  <rule data-vqconfig="sigout-range-high"><option value="0.01">H</option><option value="10">H10</option></rule>
  <rule data-vqconfig="sigout-range-50"><option value="0.01">F</option></rule>
  <rule data-vqconfig="sigout-range-high-diff"><option value="0.02">HD</option></rule>
  <rule data-vqconfig="sigout-range-50-diff"><option value="0.02">FD</option></rule>
</config>)";

// The range list's own entries: a device range none of them names follows
// in an entry of its own.
std::vector<std::string> listed(const HTMLObjectSelect& select, std::size_t count) {
  std::vector<std::string> entries = entriesOf(select);
  if (entries.size() > count) entries.resize(count);
  return entries;
}

// The panels and the tab of one session, built as the page builds them.
struct Panels {
  explicit Panels(PageSession& session) : s(session) {
    s.readRules(kRules);
    range = select("sigout0outrange", "/local/" + s.device.deviceSerial() + "/sigouts/0/range");
    amplitude = select("outamp0sel", "/local/outampsel/0");
    for (const auto& made : std::vector<std::shared_ptr<HTMLObjectBase>>{
             std::make_shared<detail::HTMLSigOutCtrl>("sigout0", "none", "root", &s.context),
             std::make_shared<detail::HTMLOutAmpCtrl>("outamp0", "none", "root", &s.context),
             std::make_shared<impl::HTMLTabLockin>("lockin", "none", "root", &s.context)}) {
      made->init();
      made->activateSubscriptions();
      s.ids.add(made);
      made->onChildrenConstructed();
      keep.push_back(made);
    }
    s.update();
  }
  std::shared_ptr<HTMLObjectSelect> select(const std::string& id, const std::string& path) {
    const auto made = std::make_shared<HTMLObjectSelect>(id, "string", "root", &s.context, ConfigRule(),
                                                         std::vector<std::string>{path});
    made->addPath(path);
    made->activateSubscriptions();
    s.ids.add(made);
    keep.push_back(made);
    return made;
  }
  void poll() {
    s.connection.poll(0.05, 20, s.pollTree, 0, 1);
    s.update();
  }

  PageSession& s;
  std::shared_ptr<HTMLObjectSelect> range;
  std::shared_ptr<HTMLObjectSelect> amplitude;
  std::vector<std::shared_ptr<SubscriberBase>> keep;
};

TEST(FamilyBranches, FirstFamilyOnTheOlderServer) {
  KT7Server server("4361");
  ASSERT_TRUE(server.started());
  PageSession s(server.port(), VQ_API_VERSION_1);
  ASSERT_TRUE(detectDevice(s, "dev4361", std::chrono::seconds(60)));
  ASSERT_EQ(s.device.familyCode(), kFamilyKT7);
  Panels p(s);
  // Filled at once, without a report of the load; dBm whatever the load.
  EXPECT_EQ(listed(*p.range, 2), (std::vector<std::string>{"H", "H10"}));
  EXPECT_EQ(p.amplitude->options().size(), 3u);
  for (const auto& option : p.amplitude->options()) EXPECT_FALSE(option->isDisabled()) << option->getLabel();

  // Demodulator 1's frequency: its harmonic times its oscillator's, as
  // another client sets them.
  const double frequency = 12345.5;
  DAQConnection other("127.0.0.1", server.port(), VQ_API_VERSION_1);
  other.connect();
  other.setDouble("/dev4361/oscs/0/freq", frequency);
  other.setInt("/dev4361/demods/0/harmonic", 2);
  other.sync();
  double held = 0;
  double derived = 0;
  EXPECT_TRUE(eventually(
      [&] {
        p.poll();
        held = s.paths.getDouble("/dev4361/oscs/0/freq");
        derived = s.paths.getDouble("/local/lockin/demods/0/freq");
        return std::fabs(held - frequency) < 1e-3 && std::fabs(derived - 2 * held) < 1e-6 * held;
      },
      std::chrono::seconds(20)))
      << "oscillator " << held << ", demodulator " << derived;
}

TEST(FamilyBranches, ThirdFamilyOverSimulatedPCIe) {
  const ScopedVariable pcie("VQ_TEST_SIM_PCIE", "dev3012");
  DataServerProcess server(VQ_DATASERVER_FAKEDEVICES_PATH, {"--interface-pcie", "1"});
  PageSession s(server.port());
  s.connection.connect();
  ASSERT_NO_THROW(connectListedDevice(s.connection, "dev3012")) << server.output();
  ASSERT_TRUE(detectDevice(s, "dev3012", std::chrono::seconds(20))) << server.output();
  ASSERT_EQ(s.device.familyCode(), kFamilyWX);
  s.connection.setInt("/dev3012/sigouts/0/imp50", 1);
  s.connection.setInt("/dev3012/sigouts/0/diff", 1);
  Panels p(s);
  EXPECT_FALSE(s.paths.findHandler("/local/lockin/demods/0/freq")) << "no derived frequencies";
  EXPECT_TRUE(eventually(
      [&] {
        p.poll();
        return listed(*p.range, 1) == std::vector<std::string>{"FD"} && p.amplitude->options().size() == 3u &&
               !p.amplitude->options()[2]->isDisabled();
      },
      std::chrono::seconds(20)))
      << (entriesOf(*p.range).empty() ? "no range entries" : entriesOf(*p.range).front());
  // High impedance: the high list and no dBm.
  s.connection.setInt("/dev3012/sigouts/0/imp50", 0);
  EXPECT_TRUE(eventually(
      [&] {
        p.poll();
        return listed(*p.range, 1) == std::vector<std::string>{"HD"} && p.amplitude->options()[2]->isDisabled();
      },
      std::chrono::seconds(20)));
}

}  // namespace
}  // namespace test
}  // namespace norvex
