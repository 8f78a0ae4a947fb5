#pragma once
// The sweeper's parameters as a client sees them ("start", "settling/tc",
// ...), and the working copy the sweep runs on. The parameter objects are
// what the client writes into at any time; the sweep takes them over into
// its working copy only between its steps, so a sweep never runs on half
// of a new setting.

#include "ModuleParam.hpp"
#include "SweepPlan.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

// The working copy of the parameters.
struct SweepSetting {
  std::string device;
  std::string nodePath;
  std::string filename;
  double start = 1000.0;
  double stop = 1000000.0;
  std::uint64_t loopCount = 1;
  bool endless = false;
  std::uint64_t sampleCount = 100;
  double settlingTime = 0.0;
  double settlingTc = 5.0;
  double settlingInaccuracy = 0.01;
  bool xMapping = false;
  bool phaseUnwrap = false;
  std::uint64_t scan = 0;
  std::uint64_t order = 0;
  double bandwidth = 0.0;
  double maxBandwidth = 1250000.0;
  double omegaSuppression = 40.0;
  double averagingTc = 5.0;
  std::uint64_t averagingSample = 0;
  bandwidth_enum bandwidthControl = BANDWIDTH_AUTO;
  bool logAutoBandwidth = false;
  bool sincFilter = false;
};

// What the module frame holds apart from the setting and a parameter starts from.
struct SweepFrameDefaults {
  std::string gridNode;
  std::string saveDirectory;
  std::uint32_t fileFormat = 0;
  bool clearHistory = false;
  std::uint64_t historyLength = 0;
  double remainingTime = 0;
};

// One object per parameter the client reads and writes, each starting at
// the working copy's value.
struct SweepParameters {
  SweepParameters(const SweepSetting& setting, const SweepFrameDefaults& frame);

  // Every parameter, in the order the module lists them.
  std::vector<ModuleParamPtr> all() const;

  // The module frame's values a transfer takes over besides the setting.
  struct SweepFrame {
    std::string& gridNode;
    std::string& saveDirectory;
    bool& saveDirectoryChanged;
    std::uint32_t& fileFormat;
    bool& clearHistory;
    std::uint64_t& historyLength;
  };
  // Takes the parameters over into `setting` and `frame`, correcting and
  // writing back what is out of range; true when a running sweep must
  // start over. A value the sweep cannot take throws before anything is
  // taken over. takeDevice(device) is called once the device is known, for
  // what the sweep reads from it. `effectiveOrder`: the filter order in use.
  bool transfer(SweepSetting& setting, const SweepFrame& frame, std::int64_t effectiveOrder,
                const std::function<void(const std::string&)>& takeDevice);

  std::shared_ptr<ModuleParamString> device, gridNode, savePath, fileName;
  std::shared_ptr<ModuleParamInt> fileFormat;
  std::shared_ptr<ModuleParamDouble> start, stop;
  std::shared_ptr<ModuleParamInt> loopCount, endless, sampleCount;
  std::shared_ptr<ModuleParamDouble> settlingTime, settlingTc, settlingInaccuracy;
  std::shared_ptr<ModuleParamInt> xMapping, phaseUnwrap, scan, order;
  std::shared_ptr<ModuleParamDouble> bandwidth, maxBandwidth, omegaSuppression, averagingTc;
  std::shared_ptr<ModuleParamInt> averagingSample, bandwidthControl, sincFilter;
  std::shared_ptr<ModuleParamInt> clearHistory, historyLength;
  std::shared_ptr<ModuleParamDouble> remainingTime;
};

}  // namespace impl
}  // namespace norvex
