#pragma once
// A session whose device a scripted data server describes, with the settings
// that decide units fed through the polled data as the device reports them,
// user unit texts typed into the page, and paths a page object shows.

#include "DAQNode.hpp"
#include "Device.hpp"
#include "DynamicUnit.hpp"
#include "PageFixture.hpp"
#include "ScriptedDevice.hpp"
#include "UnitCalculator.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

// Two signal inputs, a current input, two trigger inputs, four aux outputs,
// two aux inputs, four demodulators choosing their input, two boxcars, an
// input and an output pulse-width analyser, two PIDs and two arithmetic
// units of each kind. The input unit list then reads: 0, 1 signal inputs
// (V), 2 current input (A), 3, 4 trigger inputs, 5 to 8 aux outputs (V), 9
// to 11 aux inputs (V), 12 demodulator 3 (deg).
inline std::vector<std::string> unitDeviceListing() {
  std::vector<std::string> paths;
  const auto add = [&](const std::string& kind, int count, const std::string& tail = "") {
    for (int n = 0; n < count; ++n) paths.push_back("/DEV8/" + kind + "/" + std::to_string(n) + tail);
  };
  add("SIGINS", 2);
  add("CURRINS", 1);
  add("TRIGGERS/IN", 2);
  add("AUXOUTS", 4);
  add("AUXINS", 2);
  add("DEMODS", 4);
  add("DEMODS", 4, "/ADCSELECT");
  add("BOXCARS", 2);
  add("INPUTPWAS", 1);
  add("OUTPUTPWAS", 1);
  add("PIDS", 2);
  add("AUCARTS", 2);
  add("AUPOLARS", 2);
  return paths;
}

struct UnitSession {
  PageSession s;
  ScriptedDevice scripted;
  std::vector<std::shared_ptr<SubscriberBase>> shown;
  tickType stamp = 1;

  explicit UnitSession(const std::string& type = "QMBLI") : scripted("dev8", type, unitDeviceListing()) {
    s.device = Device(s.context);
    s.device.detectFeatures(*scripted.conn, "dev8");
  }
  const UnitCalculator& calculator() const { return *s.device.unitCalculator(); }

  // Settings: device paths as the device reports them at the next poll,
  // local paths as the page writes them.
  void set(const std::map<std::string, double>& values) {
    ++stamp;
    for (const auto& v : values) {
      if (v.first.compare(0, 7, "/local/") == 0) {
        s.paths.set(v.first, static_cast<std::int64_t>(v.second));
      } else if (v.first.find("/scale") != std::string::npos) {
        s.pollTree[v.first] = node<CoreDouble>(v.second);
      } else {
        s.pollTree[v.first] = node<CoreInteger>(static_cast<std::int64_t>(v.second));
      }
    }
    s.update();
  }
  void setText(const std::string& path, const std::string& text) {
    s.paths.set(path, text);
    s.update();
  }
  // A page object showing the path, which some rules require.
  void show(const std::string& path, const std::string& type = "int") {
    const auto watcher = std::make_shared<Recorder>(&s.context, type);
    watcher->addPath(path);
    watcher->activateSubscriptions();
    shown.push_back(watcher);
  }

  template <typename Sample, typename Value>
  std::shared_ptr<vqNode> node(Value value) {
    auto made = std::make_shared<vqData<Sample>>(true);
    made->chunks().push_back(std::make_shared<vqDataChunk<Sample>>());
    made->chunks().back()->timestamp = stamp;
    made->chunks().back()->samples.push_back(Sample{stamp, value});
    return made;
  }
};

}  // namespace test
}  // namespace norvex
