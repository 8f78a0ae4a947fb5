#pragma once
// The sweeper's parameters as a client sees them ("start", "settling/tc",
// ...) and the rules by which the sweep takes them over into the working
// copy it runs on. A client writes the parameter objects at any time; the
// sweep takes them over only between its steps, so it never runs on half of
// a new setting.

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

// The module frame's values that parameters set besides the working copy:
// the swept node, the save target and the history, which the frame's save
// and read code keep.
struct SweepFrame {
  std::string& gridNode;
  std::string& saveDirectory;
  bool& saveDirectoryChanged;
  std::uint32_t& fileFormat;
  bool& clearHistory;
  std::uint64_t& historyLength;
};

// One object per parameter the client reads and writes, each starting at
// the working copy's or the frame's value.
struct SweepParameters {
  SweepParameters(const SweepSetting& setting, const SweepFrame& frame, double remainingTime);

  // Every parameter, in the order the module lists them.
  std::vector<ModuleParamPtr> all() const;

  // Takes the parameters over into `setting` and `frame`, correcting and
  // writing back what is out of range; true when a running sweep must start
  // over. A value the sweep cannot take throws before anything is taken
  // over. `clockBaseOf(device)` is asked once a device is named, for what
  // the sweep reads from it, and answers the device's clock base in Hz.
  // `effectiveOrder`: the filter order in use.
  bool transfer(SweepSetting& setting, const SweepFrame& frame, std::int64_t effectiveOrder,
                const std::function<double(const std::string&)>& clockBaseOf);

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

private:
  // The steps of transfer, in its order; each says whether the running
  // sweep must start over.
  // The device (its clock base into `clockBase`), the swept node and the save target.
  bool takeTarget(SweepSetting& setting, const SweepFrame& frame,
                  const std::function<double(const std::string&)>& clockBaseOf, double& clockBase);
  // The ends within the device's reach, the loops and the point count.
  bool takeRange(SweepSetting& setting, const SweepFrame& frame, double clockBase);
  // The settling time, the deprecated time constant and the inaccuracy.
  bool takeSettling(SweepSetting& setting, bool& inaccuracyChanged);
  // The mapping, averaging and filter settings, the bandwidth and the order.
  bool takeFilter(SweepSetting& setting, bool& orderChanged);
};

}  // namespace impl
}  // namespace norvex
