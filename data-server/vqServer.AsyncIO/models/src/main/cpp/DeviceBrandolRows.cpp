// The row table of the full tree of a DeviceBrandol device. Both maps of a
// connection (path to address, address to node) are filled by walking these
// rows, so a path always leads to the node that carries that very path.
//
// Groups come in listing order. A unit group repeats its rows for every unit
// of its feature (all rows of unit 0 first), then its second-pass rows for
// every unit. In row paths '#' stands for the unit index and '$' for the
// group's stem.

#include "DeviceBrandol.hpp"
#include "DeviceCommonRows.hpp"
#include "DeviceRowWalk.hpp"

#include "VQLogger.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace norvex {

namespace {

using namespace detail;
using F = DeviceBase::Feature_enum;

// Rows whose index is a decimal number rather than a unit: path + i at
// start + 4 * i, for i from first to last.
struct RangeSpec {
  const char* path;
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t start;
  NodeKind_enum kind;
  std::uint32_t flags;
};

// --- Block groups: base address of the feature + offset ------------------

const RowSpec kSysmonRows[] = {
    {"/STATS/PHYSICAL/FANSPEED", 0x124, KIND_FLOAT, 8},
};
const RangeSpec kSysmonRanges[] = {
    {"/STATS/PHYSICAL/TEMPERATURES/", 0, 6, 0x100, KIND_FLOAT, 8},
    {"/STATS/PHYSICAL/TEMPERATURES/", 7, 11, 0x88, KIND_FLOAT, 8},
    {"/STATS/PHYSICAL/CURRENTS/", 0, 6, 0xE4, KIND_FLOAT, 8},
    {"/STATS/PHYSICAL/CURRENTS/", 7, 10, 0x9C, KIND_FLOAT, 8},
    {"/STATS/PHYSICAL/VOLTAGES/", 0, 6, 0xC8, KIND_FLOAT, 8},
};
const RangeSpec kSysmonRawRanges[] = {
    {"/RAW/STATS/PHYSICAL/VOLTAGES/", 0, 39, 0x00, KIND_FLOAT, 8},
};
const RowSpec kSysmonRawRows[] = {
    {"/RAW/STATS/PHYSICAL/ACQUISITIONCOUNTERTEST", 0xA0, KIND_UINT32, 8},
    {"/RAW/STATS/PHYSICAL/ACQUISITIONCOUNTERI2C", 0x11C, KIND_UINT32, 8},
    {"/RAW/STATS/PHYSICAL/ACQUISITIONMODE", 0x120, KIND_UINT32, 16},
    {"/RAW/STATS/PHYSICAL/TRIGGERFEEDBACK", 0x128, KIND_UINT32, 16},
};

const RowSpec kSystemRows[] = {
    {"/SYSTEM/EXTCLK", 0x00, KIND_UINT32, 0},
    {"/SYSTEM/FWLOGENABLE", 0x04, KIND_UINT32, 16},
    {"/RAW/SYSTEM/MANUFACTURERRESPONSE", 0x08, KIND_UINT32, 8},
    {"/RAW/SYSTEM/MANUFACTURERREQUEST", 0x0C, KIND_UINT32, 16},
    {"/RAW/SYSTEM/MANUFACTURERPARAM", 0x10, KIND_UINT64, 16},
    {"/SYSTEM/COMPDELAY/CALIBRATE", 0x18, KIND_UINT32, 16},
    {"/SYSTEM/COMPDELAY/DELAYS/0", 0x1C, KIND_UINT32, 16},
    {"/SYSTEM/COMPDELAY/DELAYS/1", 0x20, KIND_UINT32, 16},
    {"/RAW/SYSTEM/DDR3STATUS", 0x24, KIND_UINT32, 8},
    {"/RAW/SYSTEM/DDR3RETRIES", 0x28, KIND_UINT32, 8},
    {"/SYSTEM/PREAMPENABLE", 0x2C, KIND_UINT32, 0},
    {"/SYSTEM/BOARDREVISIONS/0", 0x30, KIND_BOARD_VERSION, 8},
    {"/SYSTEM/BOARDREVISIONS/1", 0x34, KIND_BOARD_VERSION, 8},
    {"/SYSTEM/FX2REVISION", 0x58, KIND_BOARD_VERSION, 8},
    {"/SYSTEM/POWERCONFIGDATE", 0x5C, KIND_UINT32, 8},
    {"/SYSTEM/XENPAKENABLE", 0x60, KIND_UINT32, 0},
    {"/RAW/SYSTEM/RESTART", 0x64, KIND_UINT32, 16},
    {"/SYSTEM/CALIB/REQUIRED", 0x68, KIND_UINT32, 8},
    {"/SYSTEM/CALIB/TIMEINTERVAL", 0x6C, KIND_UINT32, 0},
    {"/SYSTEM/CALIB/TEMPTHRESHOLD", 0x70, KIND_FLOAT, 0},
    {"/SYSTEM/CALIB/AUTO", 0x74, KIND_UINT32, 0},
    {"/SYSTEM/CALIB/NEXT", 0x78, KIND_UINT32, 8},
    {"/SYSTEM/CALIB/CALIBRATE", 0x7C, KIND_UINT32, 16},
};

const RowSpec kCalibrationRows[] = {
    {"/RAW/CALIBRATION/CONTROL/LOAD", 0x00, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/CONTROL/SAVE", 0x04, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/CONTROL/BUSY", 0x08, KIND_UINT32, 8},
    {"/RAW/CALIBRATION/CONTROL/ERROR", 0x0C, KIND_UINT32, 8},
    {"/RAW/CALIBRATION/INFO/VALID", 0x1C, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/INFO/REVISIONS/SERVER", 0x20, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/INFO/REVISIONS/API", 0x24, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/INFO/REVISIONS/BACKEND", 0x28, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/INFO/REVISIONS/FPGA", 0x2C, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/INFO/REVISIONS/FIRMWARE", 0x30, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/INFO/TIMESTAMP", 0x34, KIND_UINT64, 16},
    {"/RAW/CALIBRATION/INFO/MOS", 0x3C, KIND_UINT32, 16},
};

// --- Unit groups: unit n of the feature + offset -------------------------

const RowSpec kTriggerInRows[] = {
    {"/TRIGGERS/IN/#/IMP50", 0x00, KIND_UINT32, 0},
    {"/TRIGGERS/IN/#/LEVEL", 0x04, KIND_FLOAT, 0},
    {"/RAW/TRIGGERS/IN/#/AUTOTHRESHOLD", 0x08, KIND_UINT32, 16},
};

const RowSpec kTriggerOutRows[] = {
    {"/TRIGGERS/OUT/#/SOURCE", 0x00, KIND_UINT32, 0},
    {"/TRIGGERS/OUT/#/DRIVE", 0x04, KIND_UINT32, 0},
    {"/TRIGGERS/OUT/#/PULSEWIDTH", 0x10, KIND_FLOAT, 0},
    {"/RAW/TRIGGERS/OUT/#/STATICVALUE", 0x08, KIND_UINT32, 16},
    {"/RAW/TRIGGERS/OUT/#/STATICENABLE", 0x0C, KIND_UINT32, 16},
};

// The stream rows, each its own pass.

const RowSpec kScopeRows[] = {
    {"/SCOPES/#/ENABLE", 0x00, KIND_UINT32, 0},
    {"/SCOPES/#/TIME", 0x04, KIND_UINT32, 0},
    {"/SCOPES/#/TRIGENABLE", 0x08, KIND_UINT32, 0},
    {"/SCOPES/#/TRIGRISING", 0x0C, KIND_UINT32, 0},
    {"/SCOPES/#/TRIGFALLING", 0x10, KIND_UINT32, 0},
    {"/SCOPES/#/TRIGLEVEL", 0x14, KIND_FLOAT, 0},
    {"/SCOPES/#/LENGTH", 0x18, KIND_UINT32, 0},
    {"/SCOPES/#/TRIGHOLDOFF", 0x1C, KIND_FLOAT, 0},
    {"/SCOPES/#/TRIGHOLDOFFCOUNT", 0x94, KIND_UINT32, 0},
    {"/SCOPES/#/TRIGHOLDOFFMODE", 0x90, KIND_UINT32, 0},
    {"/SCOPES/#/TRIGPREDELAY", 0x20, KIND_INT32, 16},
    {"/SCOPES/#/TRIGCHANNEL", 0x24, KIND_UINT32, 0},
    {"/SCOPES/#/CHANNELS/0/INPUTSELECT", 0x28, KIND_UINT32, 0},
    {"/SCOPES/#/CHANNELS/0/BWLIMIT", 0x2C, KIND_UINT32, 0},
    {"/SCOPES/#/CHANNELS/0/FULLSCALE", 0x48, KIND_FLOAT, 0},
    {"/SCOPES/#/CHANNELS/0/LIMITLOWER", 0xA0, KIND_FLOAT, 0},
    {"/SCOPES/#/CHANNELS/0/LIMITUPPER", 0xA4, KIND_FLOAT, 0},
    {"/SCOPES/#/CHANNELS/1/INPUTSELECT", 0x30, KIND_UINT32, 0},
    {"/SCOPES/#/CHANNELS/1/BWLIMIT", 0x34, KIND_UINT32, 0},
    {"/SCOPES/#/CHANNELS/1/FULLSCALE", 0x4C, KIND_FLOAT, 0},
    {"/SCOPES/#/CHANNELS/1/LIMITLOWER", 0xAC, KIND_FLOAT, 0},
    {"/SCOPES/#/CHANNELS/1/LIMITUPPER", 0xB0, KIND_FLOAT, 0},
    {"/SCOPES/#/CHANNEL", 0x3C, KIND_UINT32, 0},
    {"/SCOPES/#/SINGLE", 0x40, KIND_UINT32, 0},
    {"/SCOPES/#/TRIGHYSTERESIS/ABSOLUTE", 0x50, KIND_FLOAT, 0},
    {"/SCOPES/#/SEGMENTS/COUNT", 0x38, KIND_UINT32, 0},
    {"/SCOPES/#/TRIGHYSTERESIS/RELATIVE", 0x5C, KIND_FLOAT, 0},
    {"/SCOPES/#/TRIGHYSTERESIS/MODE", 0x60, KIND_UINT32, 0},
    {"/SCOPES/#/TRIGFORCE", 0x64, KIND_UINT32, 16},
    {"/SCOPES/#/TRIGGATE/ENABLE", 0x80, KIND_UINT32, 0},
    {"/SCOPES/#/TRIGGATE/INPUTSELECT", 0x84, KIND_UINT32, 0},
    {"/SCOPES/#/SEGMENTS/ENABLE", 0x6C, KIND_UINT32, 0},
    {"/SCOPES/#/TRIGREFERENCE", 0x88, KIND_FLOAT, 0},
    {"/SCOPES/#/TRIGDELAY", 0x8C, KIND_FLOAT, 0},
    {"/SCOPES/#/STREAM/ENABLES/0", 0x00, KIND_UINT32, 0, false, AT_STREAM_UNIT, DeviceBase::FEATURE_SCSTR},
    {"/SCOPES/#/STREAM/ENABLES/1", 0x04, KIND_UINT32, 0, false, AT_STREAM_UNIT, DeviceBase::FEATURE_SCSTR},
    {"/SCOPES/#/STREAM/RATE", 0x08, KIND_UINT32, 0, false, AT_STREAM_UNIT, DeviceBase::FEATURE_SCSTR},
    {"/SCOPES/#/STREAM/SAMPLE", 0x00, KIND_SCOPE, 76, false, AT_STREAM_UNIT, DeviceBase::FEATURE_SCSTRDAT},
    {"/RAW/SCOPES/#/TRANSFER", 0x74, KIND_UINT32, 0},
};

const RowSpec kDioRows[] = {
    {"/DIOS/#/EXTCLK", 0x00, KIND_UINT32, 0},
    {"/DIOS/#/DECIMATION", 0x04, KIND_UINT32, 0},
    {"/DIOS/#/DRIVE", 0x08, KIND_UINT32, 0},
    {"/DIOS/#/OUTPUT", 0x0C, KIND_UINT32, 0},
};

const RowSpec kSignalInputRows[] = {
    {"/SIGINS/#/AC", 0x04, KIND_UINT32, 0},        {"/SIGINS/#/IMP50", 0x08, KIND_UINT32, 0},
    {"/SIGINS/#/BW", 0x20, KIND_UINT32, 0},        {"/SIGINS/#/ON", 0x24, KIND_UINT32, 0},
    {"/SIGINS/#/RANGE", 0x28, KIND_FLOAT, 0},      {"/SIGINS/#/MIN", 0x34, KIND_FLOAT, 0},
    {"/SIGINS/#/MAX", 0x38, KIND_FLOAT, 0},        {"/SIGINS/#/AUTORANGE", 0x40, KIND_UINT32, 16},
    {"/RAW/SIGINS/#/GAIN", 0x00, KIND_UINT32, 16}, {"/RAW/SIGINS/#/OFFSET", 0x0C, KIND_UINT32, 16},
    {"/RAW/SIGINS/#/REF", 0x10, KIND_UINT32, 16},  {"/RAW/SIGINS/#/ATT0", 0x14, KIND_UINT32, 16},
    {"/RAW/SIGINS/#/ATT1", 0x18, KIND_UINT32, 16}, {"/RAW/SIGINS/#/ATT2", 0x1C, KIND_UINT32, 16},
    {"/RAW/SIGINS/#/FSC", 0x2C, KIND_UINT32, 16},  {"/RAW/SIGINS/#/RANGE", 0x30, KIND_FLOAT, 16},
};

const RowSpec kSignalOutputRows[] = {
    {"/SIGOUTS/#/IMP50", 0x14, KIND_UINT32, 0},      {"/SIGOUTS/#/ON", 0x00, KIND_UINT32, 0},
    {"/SIGOUTS/#/RANGE", 0x04, KIND_FLOAT, 0},       {"/SIGOUTS/#/OVER", 0x24, KIND_UINT32, 8},
    {"/SIGOUTS/#/OFFSET", 0x30, KIND_FLOAT, 0},      {"/SIGOUTS/#/AUTORANGE", 0x20, KIND_UINT32, 0},
    {"/RAW/SIGOUTS/#/ATT", 0x08, KIND_UINT32, 16},   {"/RAW/SIGOUTS/#/OFFSET", 0x0C, KIND_UINT32, 16},
    {"/RAW/SIGOUTS/#/STATUS", 0x10, KIND_UINT32, 8}, {"/RAW/SIGOUTS/#/REFERENCE", 0x1C, KIND_UINT32, 16},
    {"/RAW/SIGOUTS/#/FSC", 0x28, KIND_UINT32, 16},   {"/RAW/SIGOUTS/#/DACOFFSET", 0x2C, KIND_INT32, 16},
};

// Cartesian and polar arithmetic units share their rows.

const RowSpec kAuxInCalibrationRows[] = {
    {"/RAW/CALIBRATION/AUXINS/#/VALID", 0x00, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/AUXINS/#/FLAGS", 0x04, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/AUXINS/#/OFFSET", 0x08, KIND_FLOAT, 16},
    {"/RAW/CALIBRATION/AUXINS/#/GAIN", 0x0C, KIND_FLOAT, 16},
};

const RowSpec kAuxOutCalibrationRows[] = {
    {"/RAW/CALIBRATION/AUXOUTS/#/VALID", 0x00, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/AUXOUTS/#/FLAGS", 0x04, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/AUXOUTS/#/OFFSET", 0x08, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/AUXOUTS/#/DIR", 0x0C, KIND_UINT32, 16},
    {"/RAW/CALIBRATION/AUXOUTS/#/FSC", 0x10, KIND_UINT32, 16},
};

const RowSpec kAuxOutputRows[] = {
    {"/AUXOUTS/#/VALUE", 0x1C, KIND_FLOAT, 8},        {"/AUXOUTS/#/LIMITLOWER", 0x20, KIND_FLOAT, 0},
    {"/AUXOUTS/#/LIMITUPPER", 0x24, KIND_FLOAT, 0},   {"/AUXOUTS/#/OUTPUTSELECT", 0x34, KIND_INT32, 0},
    {"/AUXOUTS/#/DEMODSELECT", 0x38, KIND_UINT32, 0}, {"/AUXOUTS/#/PREOFFSET", 0x00, KIND_DOUBLE, 0},
    {"/AUXOUTS/#/SCALE", 0x10, KIND_FLOAT, 0},        {"/AUXOUTS/#/OFFSET", 0x08, KIND_FLOAT, 0},
    {"/RAW/AUXOUTS/#/ON", 0x14, KIND_UINT32, 0},      {"/RAW/AUXOUTS/#/OFFSET", 0x28, KIND_UINT32, 16},
    {"/RAW/AUXOUTS/#/DIR", 0x2C, KIND_UINT32, 16},    {"/RAW/AUXOUTS/#/FSC", 0x30, KIND_UINT32, 16},
};

// --- Fixed tables ----------------------------------------------------------

struct FieldSpec {
  const char* name;
  std::uint32_t offset;
  NodeKind_enum kind;
};

const FieldSpec kInputCalibrationFields[] = {
    {"VALID", 0x00, KIND_UINT32},     {"FLAGS", 0x04, KIND_UINT32},  {"RANGE", 0x08, KIND_FLOAT},
    {"CORRECTION", 0x0C, KIND_FLOAT}, {"VGA", 0x10, KIND_UINT32},    {"ATTENUATION", 0x14, KIND_UINT32},
    {"FSC", 0x18, KIND_UINT32},       {"OFFSET", 0x20, KIND_UINT32}, {"ALPHA", 0x24, KIND_FLOAT},
};
const char* const kInputCalibrationRanges[] = {"DC1MS", "AC1MS", "DC50S", "AC50S"};
constexpr int kCalibratedInputs = 2;
constexpr int kInputCalibrationEntries = 64;
constexpr std::uint32_t kInputCalibrationTableBytes = 0x1000;
constexpr std::uint32_t kInputCalibrationEntryBytes = 40;

const FieldSpec kOutputCalibrationFields[] = {
    {"VALID", 0x00, KIND_UINT32}, {"FLAGS", 0x04, KIND_UINT32},  {"RANGE", 0x08, KIND_FLOAT},
    {"FSC", 0x0C, KIND_UINT32},   {"OFFSET", 0x10, KIND_UINT32}, {"ATTENUATION", 0x14, KIND_UINT32},
};
constexpr int kCalibratedOutputs = 2;
constexpr int kOutputCalibrationEntries = 2;
constexpr std::uint32_t kOutputCalibrationEntryBytes = 24;

// --- The walk ----------------------------------------------------------------

class RowWalk : public RowWalkBase<DeviceBrandol> {
public:
  RowWalk(const DeviceBrandol& model, const RowSink& sink) : RowWalkBase(model, sink) {}

  void run() {
    walkSystemMonitor();
    unitGroup(DeviceBase::FEATURE_OSC, kOscillatorRows);
    unitGroup(DeviceBase::FEATURE_DEMOD, kDemodulatorRows);
    unitGroup(DeviceBase::FEATURE_EXTREF, kExtRefRows);
    unitGroup(DeviceBase::FEATURE_TRIGIN, kTriggerInRows);
    unitGroup(DeviceBase::FEATURE_TRIGOUT, kTriggerOutRows);
    blockGroup(DeviceBase::FEATURE_STATUS, kStatusRows, false);
    blockGroup(DeviceBase::FEATURE_DEMODDAT, kDemodStreamRows, false);
    unitGroup(DeviceBase::FEATURE_PID, kPidRawStreamRows, DeviceBase::FEATURE_PID_DAT);
    unitGroup(DeviceBase::FEATURE_AUXDIODA, kDioStreamRows);
    unitGroup(DeviceBase::FEATURE_AUXADCDA, kAuxInStreamRows);
    unitGroup(DeviceBase::FEATURE_SCOPEDAT, kScopeWaveRows);
    blockGroup(DeviceBase::FEATURE_SYSTEM, kSystemRows, true);
    unitGroup(DeviceBase::FEATURE_SCOPE, kScopeRows);
    unitGroup(DeviceBase::FEATURE_AUXDIO, kDioRows);
    unitGroup(DeviceBase::FEATURE_HFIN, kSignalInputRows);
    unitGroup(DeviceBase::FEATURE_HFOUT, kSignalOutputRows);
    walkOutputMixer();
    walkAuxInputs();
    unitGroup(DeviceBase::FEATURE_PLL, kPllRows);
    unitGroup(DeviceBase::FEATURE_MOD, kModulatorRows);
    unitGroup(DeviceBase::FEATURE_BOX, kBoxcarRows, DeviceBase::FEATURE_BOX_DAT);
    unitGroup(DeviceBase::FEATURE_OUTPFA, kOutputPwaRows, DeviceBase::FEATURE_OPFA_DAT);
    unitGroup(DeviceBase::FEATURE_INPFA, kInputPwaRows, DeviceBase::FEATURE_IPFA_DAT);
    unitGroup(DeviceBase::FEATURE_XYAU, kArithmeticUnitRows, DeviceBase::FEATURE_XYAU_DAT, "AUCARTS");
    unitGroup(DeviceBase::FEATURE_RTAU, kArithmeticUnitRows, DeviceBase::FEATURE_RTAU_DAT, "AUPOLARS");
    unitGroup(DeviceBase::FEATURE_PID, kPidRows);
    if (blockGroup(DeviceBase::FEATURE_PRESET, kPresetRows, true)) {
      unitGroup(DeviceBase::FEATURE_PRESETS, kPresetRecordRows);
    }
    blockGroup(DeviceBase::FEATURE_LOG_DAT, kFwLogRows, true);
    blockGroup(DeviceBase::FEATURE_DEMODRNG, kScalingDemodRows, true);
    blockGroup(DeviceBase::FEATURE_BOX_RNG, kScalingBoxcarRows, true);
    blockGroup(DeviceBase::FEATURE_PID_RNG, kScalingPidRows, true);
    blockGroup(DeviceBase::FEATURE_AUXINRNG, kScalingAuxInRows, true);
    blockGroup(DeviceBase::FEATURE_HFADCIO, kIoTimingRows, true);
    blockGroup(DeviceBase::FEATURE_BIST, kSelfTestRows, true);
    blockGroup(DeviceBase::FEATURE_CALIB, kCalibrationRows, true);
    walkInputCalibration();
    walkOutputCalibration();
    unitGroup(DeviceBase::FEATURE_AUXINCAL, kAuxInCalibrationRows);
    unitGroup(DeviceBase::FEATURE_AUXOUTCA, kAuxOutCalibrationRows);
    unitGroup(DeviceBase::FEATURE_COM_ETH, kNetworkRows);
    blockGroup(DeviceBase::FEATURE_COM, kCommunicationRows, false);
    // The demodulator count is capped without a warning on this model.
    walkServerStreams(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(model_i.demodCount_i, DeviceBrandol::kMaxUnits)));
    walkServerRows();
    unitGroup(DeviceBase::FEATURE_AUXDAC, kAuxOutputRows);
  }

private:
  static std::string joinPath(const char* head, const char* tail) {
    std::string path;
    path.reserve(std::strlen(head) + 1 + std::strlen(tail));
    path.append(head).append(1, '/').append(tail);
    return path;
  }

  void walkSystemMonitor() {
    if (!present(DeviceBase::FEATURE_SYSMON)) {
      return;
    }
    const std::uint32_t base = model_i.getFeatureBaseAddress(DeviceBase::FEATURE_SYSMON);
    const auto ranges = [&](const auto& specs) {
      for (const RangeSpec& range : specs) {
        for (std::uint32_t i = range.first; i <= range.last; ++i) {
          emit(prefix_i + range.path + std::to_string(i), base + range.start + 4 * i, range.kind, range.flags);
        }
      }
    };
    const auto rows = [&](const auto& specs) {
      for (const RowSpec& row : specs) {
        emit(prefix_i + row.path, base + row.offset, row.kind, row.flags);
      }
    };
    ranges(kSysmonRanges);
    rows(kSysmonRows);
    ranges(kSysmonRawRanges);
    rows(kSysmonRawRows);
  }

  // Every output gets one enable and one amplitude per mixer channel, at the
  // output's unit of the mixer feature rather than of the output feature.
  void walkOutputMixer() {
    const std::uint32_t outputs = units(DeviceBase::FEATURE_HFOUT);
    const std::uint32_t channels = std::min(model_i.getFeatureCount(DeviceBase::FEATURE_OUTMUX),
                                            DeviceBrandol::kMaxUnits);
    for (std::uint32_t n = 0; n < outputs; ++n) {
      const std::uint32_t mixer = model_i.getFeatureAddress(DeviceBase::FEATURE_OUTMUX, n);
      const std::string output = expand("/SIGOUTS/#/", n, "");
      for (std::uint32_t m = 0; m < channels; ++m) {
        const std::string channel(1, static_cast<char>('0' + m));
        emit(output + "ENABLES/" + channel, mixer + 8 * m, KIND_UINT32, 0);
        emit(output + "AMPLITUDES/" + channel, mixer + 8 * m + 4, KIND_FLOAT, 0);
      }
    }
  }

  // Two converter units make one aux input: the even unit also carries the
  // input's averaging setting.
  void walkAuxInputs() {
    const std::uint32_t count = units(DeviceBase::FEATURE_AUXADC);
    for (std::uint32_t u = 0; u < count; ++u) {
      const std::uint32_t address = model_i.getFeatureAddress(DeviceBase::FEATURE_AUXADC, u);
      if (u % 2 == 0) {
        emit(expand("/AUXINS/#/AVERAGING", u / 2, ""), address + 0x00, KIND_UINT32, 0);
      }
      emit(expand("/RAW/AUXINS/#/ADCVALUE", u, ""), address + 0x04, KIND_UINT32, 16);
      emit(expand("/RAW/AUXINS/#/OFFSET", u, ""), address + 0x08, KIND_FLOAT, 16);
      emit(expand("/RAW/AUXINS/#/GAIN", u, ""), address + 0x0C, KIND_FLOAT, 16);
    }
  }

  void walkInputCalibration() {
    if (!present(DeviceBase::FEATURE_HFINCAL)) {
      return;
    }
    const std::uint32_t base = model_i.getFeatureBaseAddress(DeviceBase::FEATURE_HFINCAL);
    char entry[128];
    for (int input = 0; input < kCalibratedInputs; ++input) {
      for (std::uint32_t range = 0; range < 4; ++range) {
        for (int j = 0; j < kInputCalibrationEntries; ++j) {
          std::snprintf(entry, sizeof entry, "%s/RAW/CALIBRATION/SIGINS/%d/%s/%d", prefix_i.c_str(), input,
                        kInputCalibrationRanges[range], j);
          const std::uint32_t at = base + kInputCalibrationTableBytes * (4 * input + range) +
                                   kInputCalibrationEntryBytes * j;
          for (const FieldSpec& field : kInputCalibrationFields) {
            emit(joinPath(entry, field.name), at + field.offset, field.kind, 16);
          }
        }
      }
    }
  }

  void walkOutputCalibration() {
    if (!present(DeviceBase::FEATURE_HFOUTCAL)) {
      return;
    }
    char entry[128];
    for (int output = 0; output < kCalibratedOutputs; ++output) {
      const std::uint32_t table = model_i.getFeatureAddress(DeviceBase::FEATURE_HFOUTCAL, output);
      for (int j = 0; j < kOutputCalibrationEntries; ++j) {
        std::snprintf(entry, sizeof entry, "%s/RAW/CALIBRATION/SIGOUTS/%d/%d", prefix_i.c_str(), output, j);
        for (const FieldSpec& field : kOutputCalibrationFields) {
          emit(joinPath(entry, field.name), table + kOutputCalibrationEntryBytes * j + field.offset, field.kind, 16);
        }
      }
    }
  }
};

}  // namespace

void DeviceBrandol::walkRows(const RowSink& sink) const { RowWalk(*this, sink).run(); }

}  // namespace norvex
