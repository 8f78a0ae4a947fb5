#pragma once
// A session whose device is served by a scripted data server: detected
// from a listing of the given units, so the page objects see a device of
// any family, and what they write reaches the scripted server, where the
// test reads it back. Device values arrive as polled data.

#include "ConnectionFakeServer.hpp"
#include "DAQNode.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectSelect.hpp"
#include "PageFixture.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {

// Unit kind (as listed) to count.
using UnitCounts = std::map<std::string, int>;

inline const UnitCounts& lockinUnits() {
  static const UnitCounts counts = {{"DEMODS", 8},  {"OSCS", 4},    {"PLLS", 2},   {"PIDS", 4},  {"MODS", 2},
                                    {"SIGOUTS", 2}, {"AUXOUTS", 4}, {"AUXINS", 2}, {"SIGINS", 2}};
  return counts;
}

struct DeviceSession {
  ConnectionFakeServer fake;
  std::unique_ptr<PageSession> session;
  PageSession& s;
  std::vector<std::shared_ptr<SubscriberBase>> keep;
  tickType stamp = 1;

  // `type` decides the family ("KT7..", "QMB..", "WX.."); empty: no device
  // detected at all.
  explicit DeviceSession(const std::string& type, const UnitCounts& units = lockinUnits())
      : session(std::make_unique<PageSession>(fake.port())), s(*session) {
    if (type.empty()) return;
    std::string listing;
    // Demodulators choose their oscillator and input; a PLL is listed by
    // its setpoint.
    const std::map<std::string, std::vector<std::string>> tails = {{"DEMODS", {"", "/OSCSELECT", "/ADCSELECT"}},
                                                                   {"PLLS", {"/SETPOINT"}}};
    for (const auto& unit : units) {
      const auto found = tails.find(unit.first);
      for (int n = 0; n < unit.second; ++n) {
        for (const std::string& tail : found == tails.end() ? std::vector<std::string>{""} : found->second) {
          listing += std::string(listing.empty() ? "" : "\n") + "/DEV0/" + unit.first + "/" + std::to_string(n) + tail;
        }
      }
    }
    fake.setValue("/dev0/clockbase", doubleValue(60e6));
    fake.setValue("/dev0/features/devtype", byteValue(type));
    fake.setValue("/dev0/system/activeinterface", byteValue("1GbE"));
    fake.setListing("/dev0", listing);
    s.connection.connect();
    s.device.detectFeatures(s.connection, "dev0");
  }

  // A select of the page under `id`, bound to `path`.
  std::shared_ptr<HTMLObjectSelect> select(const std::string& id, const std::string& path) {
    const auto made = std::make_shared<HTMLObjectSelect>(id, "string", "root", &s.context, ConfigRule(),
                                                         std::vector<std::string>{path});
    made->addPath(path);
    made->activateSubscriptions();
    s.ids.add(made);
    keep.push_back(made);
    return made;
  }

  // A page object as the factory makes it: init, then its subtree built
  // (by `children`), then told so.
  template <typename T>
  std::shared_ptr<T> make(const std::string& id, const std::function<void()>& children = {}) {
    const auto made = std::make_shared<T>(id, "none", "root", &s.context);
    made->init();
    made->activateSubscriptions();
    s.ids.add(made);
    if (children) children();
    made->onChildrenConstructed();
    s.update();
    return made;
  }

  // The device reports these values at the next poll: doubles for double
  // nodes, integers for integer and boolean ones.
  void report(const std::map<std::string, double>& values) { reportAs<CoreDouble>(values); }
  void reportInts(const std::map<std::string, std::int64_t>& values) { reportAs<CoreInteger>(values); }

  template <typename Sample, typename Values>
  void reportAs(const Values& values) {
    // After the scripted server's answers to what the page objects set.
    EXPECT_EQ(s.takeAnswers(), std::vector<std::string>{}) << "no answer came";
    ++stamp;
    for (const auto& v : values) {
      auto node = std::make_shared<vqData<Sample>>(true);
      node->chunks().push_back(std::make_shared<vqDataChunk<Sample>>());
      node->chunks().back()->timestamp = stamp;
      node->chunks().back()->samples.push_back(Sample{stamp, v.second});
      s.pollTree[v.first] = node;
    }
    s.update();
  }

  // The doubles set on `path` at the scripted server, waiting up to 5 s for
  // at least `count` of them.
  std::vector<double> deviceSets(const std::string& path, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<double> values;
    while (true) {
      values.clear();
      for (const FakeMessage& m : fake.requests(ConnectionFakeServer::SET_DOUBLE, path)) {
        values.push_back(le::getF64(m.body.data() + m.body.size() - 8));
      }
      if (values.size() >= count || std::chrono::steady_clock::now() > until) return values;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

// Labels of a select's options, "-" before a disabled one, "*" after a
// selected one.
inline std::vector<std::string> entriesOf(const HTMLObjectSelect& select) {
  std::vector<std::string> found;
  for (const auto& option : select.options()) {
    found.push_back((option->isDisabled() ? "-" : "") + option->getLabel() + (option->isSelected() ? "*" : ""));
  }
  return found;
}

}  // namespace test
}  // namespace norvex
