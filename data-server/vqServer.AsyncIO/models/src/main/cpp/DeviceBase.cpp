#include "DeviceBase.hpp"

#include "DeviceBrandol.hpp"
#include "DeviceID.hpp"
#include "DeviceRow.hpp"
#include "DeviceVosmer.hpp"
#include "NodePaths.hpp"
#include "ServerRowAddresses.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace norvex {

namespace {

// Keys by feature value; nullptr where a value has no block.
constexpr const char* kFeatureKeys[] = {
    "OUTMUX",   "AUXADC",  "AUXADCDA", "AUXDAC",   "HFIN",     "HFADCIO", "HFOUT",    nullptr,    "PID",
    "PID_DAT",  "MOD",     "BOX",      "BOX_DAT",  "BOX_RNG",  "EXTREF",  "PLL",      "AWG",      "OUTPFA",
    "OPFA_DAT", "INPFA",   "IPFA_DAT", "LOG_DAT",  "COM_ETH",  "COM",     "XYAU",     "XYAU_DAT", "RTAU",
    "RTAU_DAT", "OSC",     "DEMOD",    "DEMODDAT", "TRIGIN",   "TRIGOUT", "AUXDIO",   "AUXDIODA", "AUXINCAL",
    "AUXOUTCA", "SYSMON",  "SCOPE",    "SCOPEDAT", "HFOUTCAL", "HFINCAL", "DEBUG",    "STATUS",   "SYSTEM",
    "CALIB",    "CAL_VER", "DEMODRNG", "PID_RNG",  nullptr,    "BIT",     nullptr,    "PRESET",   "PRESETS",
    "BIST",     "CURRIN",  "FEEDBACK", "SCSTR",    "SCSTRDAT", "BISTCAL", "CURRICAL", "AUXINRNG",
};
constexpr std::size_t kFeatureCount = sizeof(kFeatureKeys) / sizeof(kFeatureKeys[0]);
static_assert(kFeatureCount == 62, "one key slot per feature value 0 to 61");

// Bit 31 of the firmware word is a flag, not part of the revision.
constexpr std::uint32_t kFirmwareRevisionMask = 0x7FFFFFFFu;

std::uint32_t firstValue(const Feature& entry) { return entry.values_i.empty() ? 0 : entry.values_i.front(); }

}  // namespace

DeviceBase::DeviceBase(std::shared_ptr<DeviceID> device, std::uint32_t minFirmwareRevision,
                       std::uint32_t availableBitstreamRevision, std::uint32_t availableFirmwareRevision)
    : deviceId_i(std::move(device)),
      minFirmwareRevision_i(minFirmwareRevision),
      availableBitstreamRevision_i(availableBitstreamRevision),
      availableFirmwareRevision_i(availableFirmwareRevision) {}

DeviceBase::~DeviceBase() = default;

std::shared_ptr<DeviceBase> DeviceBase::create(std::shared_ptr<DeviceID> device) {
  if (!device) {
    VQ_THROW(VQInternalException("A device model needs a device identifier."));
  }
  if (device->getFamily() == kFamilyPCIe) {
    return std::make_shared<DeviceVosmer>(std::move(device));
  }
  return std::make_shared<DeviceBrandol>(std::move(device));
}

void DeviceBase::parseFeatureList(const std::vector<std::uint8_t>& description) {
  VQLOG(status) << "Parsing FeatureList for device";
  featureList_i = FeatureList(description.data(), description.size());

  firmwareRevision_i = firstValue(featureList_i.find("FW_VER")) & kFirmwareRevisionMask;
  VQLOG(debug) << "Firmware Revision = " << firmwareRevision_i << ", available = " << availableFirmwareRevision_i;
  if (firmwareRevision_i < minFirmwareRevision_i) {
    VQ_THROW(VQIOInternalException("The revision " + std::to_string(firmwareRevision_i) + " of the firmware of DEV" +
                                   std::to_string(serial_i) + " is older than " +
                                   std::to_string(minFirmwareRevision_i) + ". " +
                                   "Please use the tool 'Firmware upgrade' to update the firmware."));
  }

  bitstreamRevision_i = firstValue(featureList_i.find("VERSION"));
  VQLOG(debug) << "Bitstream Revision = " << bitstreamRevision_i << ", available = " << availableBitstreamRevision_i;

  const std::vector<std::uint32_t>& flags = featureList_i.find("DEV_SFC").values_i;
  if (flags.size() == 1) {
    deviceFlags_i = flags[0];
  } else if (flags.size() == 2) {
    deviceFlags_i = (static_cast<std::uint64_t>(flags[1]) << 32) | flags[0];
  } else {
    deviceFlags_i = 0;
  }

  initDeviceProperties();
  if (needsBitstreamUpdate() || needsFirmwareUpdate()) {
    return;
  }
  const Feature& demods = featureList_i.find("DEMOD");
  demodCount_i = demods.payload_i.empty() ? 0 : demods.payload_i.front().count_i;
}

const char* DeviceBase::featureId(Feature_enum feature) const {
  if (feature >= kFeatureCount || kFeatureKeys[feature] == nullptr) {
    VQ_THROW(VQException("Unknown device feature (internal programming error)", VQException::kGeneral));
  }
  return kFeatureKeys[feature];
}

const Feature& DeviceBase::getFeature(Feature_enum feature) const { return featureList_i.find(featureId(feature)); }

std::uint32_t DeviceBase::getFeatureCount(Feature_enum feature) const {
  if (needsBitstreamUpdate() || needsFirmwareUpdate()) {
    return 0;
  }
  if (feature == FEATURE_OUTMUX) {
    return deviceId_i->getFamily() == kFamilyPCIe ? 4 : 8;
  }
  if (feature == FEATURE_NO_BLOCK) {
    return 4;
  }
  const Feature& entry = getFeature(feature);
  return entry.payload_i.empty() ? 0 : entry.payload_i.front().count_i;
}

std::uint32_t DeviceBase::getFeatureAddress(Feature_enum feature, std::uint32_t index) const {
  const Payload& block = featureList_i.getPayload(featureId(feature));
  return block.baseAddress_i + index * block.stride_i;  // unsigned: wraps by design
}

std::uint32_t DeviceBase::getFeatureBaseAddress(Feature_enum feature) const {
  return featureList_i.getPayload(featureId(feature)).baseAddress_i;
}

bool DeviceBase::needsBitstreamUpdate() const {
  if (bitstreamRevision_i < availableBitstreamRevision_i) {
    VQLOG(debug) << "need to program bitstream: " << bitstreamRevision_i << " < " << availableBitstreamRevision_i;
  }
  return false;
}

bool DeviceBase::needsFirmwareUpdate() const {
  if (firmwareRevision_i < availableFirmwareRevision_i) {
    VQLOG(debug) << "need to program firmware: " << firmwareRevision_i << " < " << availableFirmwareRevision_i;
  }
  return false;
}

void DeviceBase::backgroundTaskFinished(const std::shared_ptr<DeviceBackgroundTask>& task) {
  const auto found = std::find(backgroundTasks_i.begin(), backgroundTasks_i.end(), task);
  if (found == backgroundTasks_i.end()) {
    VQ_THROW(VQNotFoundException("task not in the device's list"));
  }
  backgroundTasks_i.erase(found);
}

namespace {

// The rows of the update mode. The upgrade block's base is read after the
// four information rows, so a description without BIT fails after them.
void walkCommonRows(const DeviceBase& model, const detail::RowSink& sink) {
  using namespace detail;
  const std::string prefix = model.pathPrefix();
  sink({prefix + "/CLOCKBASE", serverrow::kClockbase, KIND_DOUBLE, 9, INITIAL_CLOCKBASE});
  sink({prefix + "/FEATURES/SERIAL", serverrow::kSerial, KIND_STRING, 9, INITIAL_SERIAL});
  sink({prefix + "/SYSTEM/FPGAREVISION", serverrow::kFpgaRevision, KIND_UINT32, 9, INITIAL_BITSTREAM_REVISION});
  sink({prefix + "/SYSTEM/FWREVISION", serverrow::kFirmwareRevision, KIND_UINT32, 9, INITIAL_FIRMWARE_REVISION});
  const std::uint32_t upgrade = model.getFeatureBaseAddress(DeviceBase::FEATURE_BIT);
  const char* const images[] = {"BS", "FW"};
  const char* const registers[] = {"SAVE", "BUSY", "ERROR", "PROG"};
  std::uint32_t offset = 0;
  for (const char* image : images) {
    for (const char* name : registers) {
      sink({prefix + "/RAW/UPGRADING/" + image + "/" + name, upgrade + offset, KIND_UINT32, 0, INITIAL_DEFAULT});
      offset += 4;
    }
  }
}

}  // namespace

void DeviceBase::createTreeCommon(PathMap& paths) const { walkCommonRows(*this, detail::pathMapSink(paths)); }

void DeviceBase::subscribeNodesCommon(NodeMap& nodes) const {
  walkCommonRows(*this, detail::nodeMapSink(nodes, *this));
}

std::string DeviceBase::pathPrefix() const { return "/" + impl::upperCase(serialText_i); }

}  // namespace norvex
