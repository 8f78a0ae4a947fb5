#include "DeviceVosmer.hpp"

#include <cmath>
#include <utility>

namespace norvex {

namespace {

constexpr std::uint64_t kFlagLockIn = 0x40;
constexpr std::uint64_t kFlagImpedance = 0x80;
constexpr std::uint32_t kScopeFrameDefault = 2;
constexpr std::uint32_t kScopeFrameV3 = 3;

}  // namespace

DeviceVosmer::DeviceVosmer(std::shared_ptr<DeviceID> device)
    : DeviceBase(std::move(device), kMinFirmwareRevision, kAvailableBitstreamRevision, kAvailableFirmwareRevision) {
  hasAdcSelect_i = true;
  hasOscSelect_i = true;
}

double DeviceVosmer::getFrequencyScale() const { return getClockBase() * std::ldexp(1.0, -48); }

double DeviceVosmer::getPhaseScale() const { return 2.0 * M_PI / 65536.0; }

void DeviceVosmer::createTree(PathMap& paths) {
  if (needsBitstreamUpdate() || needsFirmwareUpdate()) {
    createTreeCommon(paths);
    return;
  }
  createTreeNormal(paths);
}

void DeviceVosmer::subscribeNodes(NodeMap& nodes) {
  if (needsBitstreamUpdate() || needsFirmwareUpdate()) {
    subscribeNodesCommon(nodes);
    return;
  }
  subscribeNodesNormal(nodes);
}

void DeviceVosmer::createTreeNormal(PathMap& paths) const { walkRows(detail::pathMapSink(paths)); }

void DeviceVosmer::subscribeNodesNormal(NodeMap& nodes) const { walkRows(detail::nodeMapSink(nodes, *this)); }

void DeviceVosmer::initDeviceProperties() {
  const bool impedance = (deviceFlags_i & kFlagImpedance) != 0 && (deviceFlags_i & kFlagLockIn) == 0;
  deviceType_i = impedance ? "WXIS" : "WXLI";
  scopeFrameType_i = getFeature(FEATURE_SCOPEDAT).version_i == kScopeFrameV3 ? kScopeFrameV3 : kScopeFrameDefault;
  scopeClockBase_i = kClockBase;
}

}  // namespace norvex
