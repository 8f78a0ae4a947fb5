#pragma once
// The device model as the node kinds see it while they decode and encode
// device records: clock and scales, the scope frame format, and the unit
// addresses of the stream features. The device models implement it; nodes
// need nothing more of them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

class NodeDeviceModel {
public:
  // The blocks of the self-description; featureId gives each one's key.
  // 7 is a feature without a block; 49 and 51 are unused.
  enum Feature_enum : std::uint32_t {
    FEATURE_OUTMUX = 0,
    FEATURE_AUXADC = 1,
    FEATURE_AUXADCDA = 2,
    FEATURE_AUXDAC = 3,
    FEATURE_HFIN = 4,
    FEATURE_HFADCIO = 5,
    FEATURE_HFOUT = 6,
    FEATURE_NO_BLOCK = 7,
    FEATURE_PID = 8,
    FEATURE_PID_DAT = 9,
    FEATURE_MOD = 10,
    FEATURE_BOX = 11,
    FEATURE_BOX_DAT = 12,
    FEATURE_BOX_RNG = 13,
    FEATURE_EXTREF = 14,
    FEATURE_PLL = 15,
    FEATURE_AWG = 16,
    FEATURE_OUTPFA = 17,
    FEATURE_OPFA_DAT = 18,
    FEATURE_INPFA = 19,
    FEATURE_IPFA_DAT = 20,
    FEATURE_LOG_DAT = 21,
    FEATURE_COM_ETH = 22,
    FEATURE_COM = 23,
    FEATURE_XYAU = 24,
    FEATURE_XYAU_DAT = 25,
    FEATURE_RTAU = 26,
    FEATURE_RTAU_DAT = 27,
    FEATURE_OSC = 28,
    FEATURE_DEMOD = 29,
    FEATURE_DEMODDAT = 30,
    FEATURE_TRIGIN = 31,
    FEATURE_TRIGOUT = 32,
    FEATURE_AUXDIO = 33,
    FEATURE_AUXDIODA = 34,
    FEATURE_AUXINCAL = 35,
    FEATURE_AUXOUTCA = 36,
    FEATURE_SYSMON = 37,
    FEATURE_SCOPE = 38,
    FEATURE_SCOPEDAT = 39,
    FEATURE_HFOUTCAL = 40,
    FEATURE_HFINCAL = 41,
    FEATURE_DEBUG = 42,
    FEATURE_STATUS = 43,
    FEATURE_SYSTEM = 44,
    FEATURE_CALIB = 45,
    FEATURE_CAL_VER = 46,
    FEATURE_DEMODRNG = 47,
    FEATURE_PID_RNG = 48,
    FEATURE_BIT = 50,
    FEATURE_PRESET = 52,
    FEATURE_PRESETS = 53,
    FEATURE_BIST = 54,
    FEATURE_CURRIN = 55,
    FEATURE_FEEDBACK = 56,
    FEATURE_SCSTR = 57,
    FEATURE_SCSTRDAT = 58,
    FEATURE_BISTCAL = 59,
    FEATURE_CURRICAL = 60,
    FEATURE_AUXINRNG = 61,
  };

  NodeDeviceModel() = default;
  NodeDeviceModel(const NodeDeviceModel&) = delete;
  NodeDeviceModel& operator=(const NodeDeviceModel&) = delete;
  virtual ~NodeDeviceModel() = default;

  // Device clock ticks per second.
  virtual double getClockBase() const = 0;
  // Frequency of one step of a 48-bit frequency word.
  virtual double getFrequencyScale() const = 0;
  // Angle of one step of a 16-bit phase word.
  virtual double getPhaseScale() const = 0;
  // Units of the feature; 0 when absent.
  virtual std::uint32_t getFeatureCount(Feature_enum feature) const = 0;
  // Address of a unit of the feature.
  virtual std::uint32_t getFeatureAddress(Feature_enum feature, std::uint32_t index) const = 0;
  // Format of the device's scope frames (a scope frame type code) and their clock.
  virtual std::uint32_t scopeFrameType() const noexcept = 0;
  virtual double scopeClockBase() const noexcept = 0;

  // Unit index of a device address among the feature's units. The caller
  // keeps `addresses` (filled on first use) between calls; an address of no
  // unit throws VQIOInternalException with `message`.
  static std::size_t extractIndexFromAddress(std::uint32_t address, const NodeDeviceModel& model,
                                             std::vector<std::uint32_t>& addresses, Feature_enum feature,
                                             const std::string& message);
};

}  // namespace norvex
