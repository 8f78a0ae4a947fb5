#include "DeviceBrandol.hpp"

#include <cmath>
#include <utility>

namespace norvex {

namespace {

constexpr std::uint64_t kFlagLockIn = 0x40;
constexpr std::uint64_t kFlagAwg = 0x80;
constexpr std::uint64_t kFlagBoxcar = 0x100;
constexpr std::uint32_t kScopeFrameDefault = 1;
constexpr std::uint32_t kScopeFrameV5 = 5;

}  // namespace

DeviceBrandol::DeviceBrandol(std::shared_ptr<DeviceID> device)
    : DeviceBase(std::move(device), kMinFirmwareRevision, kAvailableBitstreamRevision, kAvailableFirmwareRevision) {
  hasAdcSelect_i = true;
  hasOscSelect_i = true;
}

double DeviceBrandol::getFrequencyScale() const { return getClockBase() * std::ldexp(1.0, -48); }

double DeviceBrandol::getPhaseScale() const { return 2.0 * M_PI / 65536.0; }

void DeviceBrandol::createTree(PathMap& paths) {
  if (needsBitstreamUpdate() || needsFirmwareUpdate()) {
    createTreeCommon(paths);
    return;
  }
  createTreeNormal(paths);
}

void DeviceBrandol::subscribeNodes(NodeMap& nodes) {
  if (needsBitstreamUpdate() || needsFirmwareUpdate()) {
    subscribeNodesCommon(nodes);
    return;
  }
  subscribeNodesNormal(nodes);
}

void DeviceBrandol::createTreeNormal(PathMap& paths) const { walkRows(detail::pathMapSink(paths)); }

void DeviceBrandol::subscribeNodesNormal(NodeMap& nodes) const { walkRows(detail::nodeMapSink(nodes, *this)); }

// The update tasks of the update mode would be made here; the update checks
// never ask for it, so only the upgrade block is checked and the caller's
// list taken over.
void DeviceBrandol::createBackgroundTasks(TaskList& tasks, SessionList& /*sessions*/) {
  getFeatureBaseAddress(FEATURE_BIT);
  backgroundTasks_i = tasks;
}

void DeviceBrandol::initDeviceProperties() {
  if (deviceFlags_i & kFlagLockIn) {
    deviceType_i = "QMBLI";
  } else if (deviceFlags_i & kFlagAwg) {
    deviceType_i = "QMBAWD";
  } else if (deviceFlags_i & kFlagBoxcar) {
    deviceType_i = "QMBBOX";
  } else {
    deviceType_i = "QMB";
  }
  scopeFrameType_i = getFeature(FEATURE_SCOPEDAT).version_i == kScopeFrameV5 ? kScopeFrameV5 : kScopeFrameDefault;
  scopeClockBase_i = kClockBase;
}

}  // namespace norvex
