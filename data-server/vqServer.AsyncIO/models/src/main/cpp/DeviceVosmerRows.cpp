// The row table of the full tree of a DeviceVosmer device. Both maps of a
// connection (path to address, address to node) are filled by walking these
// rows, so a path always leads to the node that carries that very path.
//
// Groups come in listing order; a unit group repeats its rows for every unit
// of its feature (all rows of unit 0 first), then its second-pass rows for
// every unit. In row paths '#' stands for the unit index and '$' for the
// group's stem.

#include "DeviceVosmer.hpp"

#include "DeviceCommonRows.hpp"
#include "DeviceRowWalk.hpp"

#include <string>

namespace norvex {

namespace {

using namespace detail;
using F = DeviceBase::Feature_enum;

constexpr F kNoBlock = DeviceBase::FEATURE_NO_BLOCK;

// --- Block groups: base address of the feature + offset ------------------

const RowSpec kSysmonRows[] = {
    {"/RAW/STATS/PHYSICAL/ACQUISITIONMODE", 0x00, KIND_UINT32, 0x10},
    {"/RAW/STATS/PHYSICAL/ACQUISITIONCOUNTERI2C", 0x04, KIND_UINT32, 0x08},
};
constexpr std::uint32_t kTemperatures = 5;
constexpr std::uint32_t kTemperatureOffset = 0x08;

const RowSpec kSystemRows[] = {
    {"/SYSTEM/EXTCLK", 0x00, KIND_UINT32, 0x00},
    {"/SYSTEM/FWLOGENABLE", 0x04, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/MANUFACTURERRESPONSE", 0x08, KIND_UINT32, 0x08},
    {"/RAW/SYSTEM/MANUFACTURERREQUEST", 0x0C, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/MANUFACTURERPARAM", 0x10, KIND_UINT64, 0x10},
    {"/SYSTEM/COMPDELAY/CALIBRATE", 0x18, KIND_UINT32, 0x10},
    {"/SYSTEM/COMPDELAY/DELAYS/0", 0x1C, KIND_UINT32, 0x10},
    {"/SYSTEM/COMPDELAY/DELAYS/1", 0x20, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/DDR3STATUS", 0x24, KIND_UINT32, 0x08},
    {"/RAW/SYSTEM/DDR3RETRIES", 0x28, KIND_UINT32, 0x08},
    {"/SYSTEM/PREAMPENABLE", 0x2C, KIND_UINT32, 0x00},
    {"/SYSTEM/BOARDREVISIONS/0", 0x30, KIND_BOARD_VERSION, 0x08},
    {"/RAW/SYSTEM/PTP/NEXTTIMESTAMP", 0x38, KIND_UINT64, 0x10},
    {"/RAW/SYSTEM/PTP/ENABLE", 0x40, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/PTP/EPSILONLOW", 0x44, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/PTP/EPSILONHIGH", 0x48, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/PTP/THRESHOLD", 0x4C, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/PTP/DRIFT", 0x50, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/PTP/OFFSET", 0x54, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/RESTART", 0x58, KIND_UINT32, 0x10},
};

const RowSpec kCalibrationRows[] = {
    {"/RAW/CALIBRATION/CONTROL/LOAD", 0x00, KIND_UINT32, 0x10},
    {"/RAW/CALIBRATION/CONTROL/SAVE", 0x04, KIND_UINT32, 0x10},
    {"/RAW/CALIBRATION/CONTROL/BUSY", 0x08, KIND_UINT32, 0x08},
    {"/RAW/CALIBRATION/CONTROL/ERROR", 0x0C, KIND_UINT32, 0x08},
    {"/RAW/CALIBRATION/CONTROL/SEGMENTED", 0x10, KIND_UINT32, 0x08},
    {"/RAW/CALIBRATION/CONTROL/INCOMPLETE", 0x14, KIND_UINT32, 0x08},
    {"/RAW/CALIBRATION/CONTROL/OBSOLETE", 0x18, KIND_UINT32, 0x08},
    {"/RAW/CALIBRATION/INFO/VALID", 0x1C, KIND_UINT32, 0x10},
    {"/RAW/CALIBRATION/INFO/REVISIONS/SERVER", 0x20, KIND_UINT32, 0x10},
    {"/RAW/CALIBRATION/INFO/REVISIONS/API", 0x24, KIND_UINT32, 0x10},
    {"/RAW/CALIBRATION/INFO/REVISIONS/BACKEND", 0x28, KIND_UINT32, 0x10},
    {"/RAW/CALIBRATION/INFO/REVISIONS/FPGA", 0x2C, KIND_UINT32, 0x10},
    {"/RAW/CALIBRATION/INFO/REVISIONS/FIRMWARE", 0x30, KIND_UINT32, 0x10},
    {"/RAW/CALIBRATION/INFO/TIMESTAMP", 0x34, KIND_UINT64, 0x10},
    {"/RAW/CALIBRATION/INFO/MOS", 0x3C, KIND_UINT32, 0x10},
    {"/RAW/CALIBRATION/CONTROL/ENABLEFACTORY", 0x48, KIND_UINT32, 0x10},
};

// --- Unit groups: unit n of the feature + offset -------------------------

const RowSpec kTriggerInRows[] = {
    {"/TRIGGERS/IN/#/IMP50", 0x00, KIND_UINT32, 0x00},
    {"/TRIGGERS/IN/#/LEVEL", 0x04, KIND_FLOAT, 0x00},
    {"/RAW/TRIGGERS/IN/#/AUTOTHRESHOLD", 0x08, KIND_UINT32, 0x10},
    {"/RAW/TRIGGERS/IN/#/ON", 0x0C, KIND_UINT32, 0x10},
};

const RowSpec kTriggerOutRows[] = {
    {"/TRIGGERS/OUT/#/SOURCE", 0x00, KIND_UINT32, 0x00},
    {"/TRIGGERS/OUT/#/PULSEWIDTH", 0x10, KIND_FLOAT, 0x00},
    {"/RAW/TRIGGERS/OUT/#/DRIVE", 0x04, KIND_UINT32, 0x10},
    {"/RAW/TRIGGERS/OUT/#/STATICVALUE", 0x08, KIND_UINT32, 0x10},
    {"/RAW/TRIGGERS/OUT/#/STATICENABLE", 0x0C, KIND_UINT32, 0x10},
};

// The stream rows, each its own pass.

const RowSpec kScopeRows[] = {
    {"/SCOPES/#/ENABLE", 0x00, KIND_UINT32, 0x00},
    {"/SCOPES/#/TIME", 0x04, KIND_UINT32, 0x00},
    {"/SCOPES/#/TRIGENABLE", 0x08, KIND_UINT32, 0x00},
    {"/SCOPES/#/TRIGRISING", 0x0C, KIND_UINT32, 0x00},
    {"/SCOPES/#/TRIGFALLING", 0x10, KIND_UINT32, 0x00},
    {"/SCOPES/#/TRIGLEVEL", 0x14, KIND_FLOAT, 0x00},
    {"/SCOPES/#/LENGTH", 0x18, KIND_UINT32, 0x00},
    {"/SCOPES/#/TRIGHOLDOFF", 0x1C, KIND_FLOAT, 0x00},
    {"/SCOPES/#/TRIGHOLDOFFCOUNT", 0x94, KIND_UINT32, 0x00},
    {"/SCOPES/#/TRIGHOLDOFFMODE", 0x90, KIND_UINT32, 0x00},
    {"/SCOPES/#/TRIGPREDELAY", 0x20, KIND_INT32, 0x00},
    {"/SCOPES/#/TRIGCHANNEL", 0x24, KIND_UINT32, 0x00},
    {"/SCOPES/#/CHANNELS/0/INPUTSELECT", 0x28, KIND_UINT32, 0x00},
    {"/SCOPES/#/CHANNELS/0/BWLIMIT", 0x2C, KIND_UINT32, 0x00},
    {"/SCOPES/#/CHANNELS/0/FULLSCALE", 0x48, KIND_FLOAT, 0x00},
    {"/SCOPES/#/CHANNELS/1/INPUTSELECT", 0x30, KIND_UINT32, 0x00},
    {"/SCOPES/#/CHANNELS/1/BWLIMIT", 0x34, KIND_UINT32, 0x00},
    {"/SCOPES/#/CHANNELS/1/FULLSCALE", 0x4C, KIND_FLOAT, 0x00},
    {"/SCOPES/#/CHANNEL", 0x3C, KIND_UINT32, 0x00},
    {"/SCOPES/#/SINGLE", 0x40, KIND_UINT32, 0x00},
    {"/SCOPES/#/TRIGHYSTERESIS/ABSOLUTE", 0x50, KIND_FLOAT, 0x00},
    {"/SCOPES/#/SEGMENTS/COUNT", 0x38, KIND_UINT32, 0x00},
    {"/SCOPES/#/TRIGHYSTERESIS/RELATIVE", 0x5C, KIND_FLOAT, 0x00},
    {"/SCOPES/#/TRIGHYSTERESIS/MODE", 0x60, KIND_UINT32, 0x00},
    {"/SCOPES/#/TRIGFORCE", 0x64, KIND_UINT32, 0x10},
    {"/SCOPES/#/TRIGGATE/ENABLE", 0x80, KIND_UINT32, 0x00},
    {"/SCOPES/#/TRIGGATE/INPUTSELECT", 0x84, KIND_UINT32, 0x00},
    {"/SCOPES/#/SEGMENTS/ENABLE", 0x6C, KIND_UINT32, 0x00},
    {"/SCOPES/#/STREAM/ENABLES/0", 0x00, KIND_UINT32, 0x00, false, AT_STREAM_UNIT, DeviceBase::FEATURE_SCSTR},
    {"/SCOPES/#/STREAM/ENABLES/1", 0x04, KIND_UINT32, 0x00, false, AT_STREAM_UNIT, DeviceBase::FEATURE_SCSTR},
    {"/SCOPES/#/STREAM/RATE", 0x08, KIND_UINT32, 0x00, false, AT_STREAM_UNIT, DeviceBase::FEATURE_SCSTR},
    {"/SCOPES/#/STREAM/SAMPLE", 0x00, KIND_SCOPE, 0x4C, false, AT_STREAM_UNIT, DeviceBase::FEATURE_SCSTRDAT},
    {"/RAW/SCOPES/#/TRANSFER", 0x74, KIND_UINT32, 0x00},
};

const RowSpec kDioRows[] = {
    {"/DIOS/#/EXTCLK", 0x00, KIND_UINT32, 0x00},        {"/DIOS/#/DECIMATION", 0x04, KIND_UINT32, 0x00},
    {"/DIOS/#/DRIVE", 0x08, KIND_UINT32, 0x00},         {"/DIOS/#/OUTPUT", 0x0C, KIND_UINT32, 0x00},
    {"/RAW/DIOS/#/PARITYOUT", 0x14, KIND_UINT32, 0x00}, {"/RAW/DIOS/#/TESTDRIVE", 0x18, KIND_UINT32, 0x00},
    {"/RAW/DIOS/#/TESTOUT", 0x1C, KIND_UINT32, 0x00},   {"/RAW/DIOS/#/READBACKENABLE", 0x20, KIND_UINT32, 0x00},
    {"/RAW/DIOS/#/PARITYIN", 0x28, KIND_UINT32, 0x00},  {"/RAW/DIOS/#/TESTIN", 0x2C, KIND_UINT32, 0x00},
};

const RowSpec kSignalInputRows[] = {
    {"/SIGINS/#/DIFF", 0x00, KIND_UINT32, 0x00},         {"/SIGINS/#/AC", 0x04, KIND_UINT32, 0x00},
    {"/SIGINS/#/IMP50", 0x08, KIND_UINT32, 0x00},        {"/SIGINS/#/FLOAT", 0x20, KIND_UINT32, 0x00},
    {"/SIGINS/#/ON", 0x24, KIND_UINT32, 0x00},           {"/SIGINS/#/RANGE", 0x28, KIND_FLOAT, 0x00},
    {"/SIGINS/#/MIN", 0x34, KIND_FLOAT, 0x00},           {"/SIGINS/#/MAX", 0x38, KIND_FLOAT, 0x00},
    {"/SIGINS/#/AUTORANGE", 0x40, KIND_UINT32, 0x10},    {"/RAW/SIGINS/#/OFFSET", 0x0C, KIND_UINT32, 0x10},
    {"/RAW/SIGINS/#/ATT", 0x10, KIND_UINT32, 0x10},      {"/RAW/SIGINS/#/GAIN0", 0x14, KIND_UINT32, 0x10},
    {"/RAW/SIGINS/#/GAIN1", 0x18, KIND_UINT32, 0x10},    {"/RAW/SIGINS/#/INPUTMUX", 0x1C, KIND_UINT32, 0x10},
    {"/RAW/SIGINS/#/GAIN", 0x2C, KIND_FLOAT, 0x10},      {"/RAW/SIGINS/#/RANGE", 0x30, KIND_FLOAT, 0x10},
    {"/RAW/SIGINS/#/ADCOFFSET", 0x3C, KIND_INT32, 0x10},
};

const RowSpec kCurrentInputRows[] = {
    {"/CURRINS/#/RANGE", 0x00, KIND_FLOAT, 0x00},      {"/CURRINS/#/FLOAT", 0x04, KIND_UINT32, 0x00},
    {"/CURRINS/#/ON", 0x08, KIND_UINT32, 0x00},        {"/CURRINS/#/OVER", 0x10, KIND_UINT32, 0x00},
    {"/CURRINS/#/MIN", 0x18, KIND_FLOAT, 0x00},        {"/CURRINS/#/MAX", 0x1C, KIND_FLOAT, 0x00},
    {"/CURRINS/#/AUTORANGE", 0x38, KIND_UINT32, 0x10}, {"/RAW/CURRINS/#/OFFSET", 0x20, KIND_UINT32, 0x10},
    {"/RAW/CURRINS/#/GAIN", 0x24, KIND_FLOAT, 0x10},   {"/RAW/CURRINS/#/GAIN0", 0x28, KIND_UINT32, 0x10},
    {"/RAW/CURRINS/#/GAIN1", 0x2C, KIND_UINT32, 0x10}, {"/RAW/CURRINS/#/ADCOFFSET", 0x30, KIND_INT32, 0x10},
    {"/RAW/CURRINS/#/RANGE", 0x34, KIND_FLOAT, 0x10},
};

const RowSpec kSignalOutputRows[] = {
    {"/SIGOUTS/#/IMP50", 0x14, KIND_UINT32, 0x00},         {"/SIGOUTS/#/ON", 0x00, KIND_UINT32, 0x00},
    {"/SIGOUTS/#/RANGE", 0x04, KIND_FLOAT, 0x00},          {"/SIGOUTS/#/DIFF", 0x18, KIND_UINT32, 0x00},
    {"/SIGOUTS/#/OVER", 0x24, KIND_UINT32, 0x08},          {"/SIGOUTS/#/OFFSET", 0x30, KIND_FLOAT, 0x00},
    {"/SIGOUTS/#/ADD", 0x34, KIND_UINT32, 0x00},           {"/SIGOUTS/#/AUTORANGE", 0x20, KIND_UINT32, 0x00},
    {"/RAW/SIGOUTS/#/ATT", 0x08, KIND_UINT32, 0x10},       {"/RAW/SIGOUTS/#/OFFSETPOS", 0x0C, KIND_UINT32, 0x10},
    {"/RAW/SIGOUTS/#/STATUS", 0x10, KIND_UINT32, 0x08},    {"/RAW/SIGOUTS/#/REFERENCE", 0x1C, KIND_UINT32, 0x10},
    {"/RAW/SIGOUTS/#/FSC", 0x28, KIND_UINT32, 0x10},       {"/RAW/SIGOUTS/#/DACOFFSET", 0x2C, KIND_INT32, 0x10},
    {"/RAW/SIGOUTS/#/OFFSETNEG", 0x38, KIND_UINT32, 0x10}, {"/RAW/SIGOUTS/#/GAIN", 0x3C, KIND_UINT32, 0x10},
};

// The two event counters are reached by their path without "/RAW"; the node
// carries that same path, so that the path map and the node agree.

// Cartesian and polar arithmetic units share their rows.

// Calibration and debug groups write their index as a decimal number of any
// length; the signal and current input and signal output tables carry a
// first index that is always 0.
const RowSpec kSelfTestCalibrationRows[] = {
    {"/RAW/CALIBRATION/BIST/#/VALID", 0x00, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/BIST/#/RANGE", 0x04, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/BIST/#/OFFSET", 0x08, KIND_FLOAT, 0x12},
    {"/RAW/CALIBRATION/BIST/#/GAIN", 0x0C, KIND_FLOAT, 0x12},
};

const RowSpec kInputCalibrationRows[] = {
    {"/RAW/CALIBRATION/SIGINS/0/#/VALID", 0x00, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGINS/0/#/AC", 0x04, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGINS/0/#/DIFF", 0x08, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGINS/0/#/RANGE", 0x0C, KIND_FLOAT, 0x12},
    {"/RAW/CALIBRATION/SIGINS/0/#/ATT", 0x10, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGINS/0/#/GAIN0", 0x14, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGINS/0/#/GAIN1", 0x18, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGINS/0/#/INPUTMUX", 0x1C, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGINS/0/#/OFFSET", 0x20, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGINS/0/#/ADCOFFSET", 0x24, KIND_INT32, 0x12},
    {"/RAW/CALIBRATION/SIGINS/0/#/GAIN", 0x28, KIND_FLOAT, 0x12},
};

const RowSpec kCurrentCalibrationRows[] = {
    {"/RAW/CALIBRATION/CURRINS/0/#/VALID", 0x00, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/CURRINS/0/#/RANGE", 0x04, KIND_FLOAT, 0x12},
    {"/RAW/CALIBRATION/CURRINS/0/#/GAIN0", 0x08, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/CURRINS/0/#/GAIN1", 0x0C, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/CURRINS/0/#/OFFSET", 0x10, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/CURRINS/0/#/ADCOFFSET", 0x14, KIND_INT32, 0x12},
    {"/RAW/CALIBRATION/CURRINS/0/#/GAIN", 0x18, KIND_FLOAT, 0x12},
};

const RowSpec kOutputCalibrationRows[] = {
    {"/RAW/CALIBRATION/SIGOUTS/0/#/VALID", 0x00, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGOUTS/0/#/ADD", 0x04, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGOUTS/0/#/DIFF", 0x08, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGOUTS/0/#/RANGE", 0x0C, KIND_FLOAT, 0x12},
    {"/RAW/CALIBRATION/SIGOUTS/0/#/FSC", 0x10, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGOUTS/0/#/OFFSETPOS", 0x14, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGOUTS/0/#/OFFSETNEG", 0x18, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGOUTS/0/#/GAIN", 0x1C, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/SIGOUTS/0/#/ATTENUATION", 0x20, KIND_UINT32, 0x12},
};

const RowSpec kAuxInCalibrationRows[] = {
    {"/RAW/CALIBRATION/AUXINS/#/VALID", 0x00, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/AUXINS/#/OFFSET", 0x04, KIND_INT32, 0x12},
    {"/RAW/CALIBRATION/AUXINS/#/GAIN", 0x08, KIND_FLOAT, 0x12},
};

const RowSpec kAuxOutCalibrationRows[] = {
    {"/RAW/CALIBRATION/AUXOUTS/#/VALID", 0x00, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/AUXOUTS/#/OFFSET", 0x04, KIND_INT32, 0x12},
    {"/RAW/CALIBRATION/AUXOUTS/#/GAIN", 0x08, KIND_FLOAT, 0x12},
};

const RowSpec kAuxOutputRows[] = {
    {"/AUXOUTS/#/VALUE", 0x1C, KIND_FLOAT, 0x08},        {"/AUXOUTS/#/LIMITLOWER", 0x20, KIND_FLOAT, 0x00},
    {"/AUXOUTS/#/LIMITUPPER", 0x24, KIND_FLOAT, 0x00},   {"/AUXOUTS/#/OUTPUTSELECT", 0x34, KIND_INT32, 0x00},
    {"/AUXOUTS/#/DEMODSELECT", 0x38, KIND_UINT32, 0x00}, {"/AUXOUTS/#/PREOFFSET", 0x00, KIND_DOUBLE, 0x00},
    {"/AUXOUTS/#/SCALE", 0x10, KIND_FLOAT, 0x00},        {"/AUXOUTS/#/OFFSET", 0x08, KIND_FLOAT, 0x00},
    {"/RAW/AUXOUTS/#/ON", 0x14, KIND_UINT32, 0x10},      {"/RAW/AUXOUTS/#/OFFSET", 0x28, KIND_INT32, 0x10},
    {"/RAW/AUXOUTS/#/GAIN", 0x30, KIND_FLOAT, 0x10},
};

constexpr std::uint32_t kDebugFlags = 0x10;

// --- The walk ----------------------------------------------------------------

class RowWalk : public RowWalkBase<DeviceVosmer> {
public:
  RowWalk(const DeviceVosmer& model, const RowSink& sink) : RowWalkBase(model, sink) {}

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
    unitGroup(DeviceBase::FEATURE_CURRIN, kCurrentInputRows);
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
    unitGroup(DeviceBase::FEATURE_BISTCAL, kSelfTestCalibrationRows, kNoBlock, "", DECIMAL);
    blockGroup(DeviceBase::FEATURE_CALIB, kCalibrationRows, true);
    unitGroup(DeviceBase::FEATURE_HFINCAL, kInputCalibrationRows, kNoBlock, "", DECIMAL);
    unitGroup(DeviceBase::FEATURE_CURRICAL, kCurrentCalibrationRows, kNoBlock, "", DECIMAL);
    unitGroup(DeviceBase::FEATURE_HFOUTCAL, kOutputCalibrationRows, kNoBlock, "", DECIMAL);
    unitGroup(DeviceBase::FEATURE_AUXINCAL, kAuxInCalibrationRows);
    unitGroup(DeviceBase::FEATURE_AUXOUTCA, kAuxOutCalibrationRows);
    unitGroup(DeviceBase::FEATURE_COM_ETH, kNetworkRows);
    blockGroup(DeviceBase::FEATURE_COM, kCommunicationRows, false);
    walkDebugValues();
    walkServerStreams(limited(model_i.demodCount_i, "DEMOD"));
    walkServerRows();
    unitGroup(DeviceBase::FEATURE_AUXDAC, kAuxOutputRows);
  }

private:
  void walkSystemMonitor() {
    if (!present(DeviceBase::FEATURE_SYSMON)) {
      return;
    }
    const std::uint32_t base = model_i.getFeatureBaseAddress(DeviceBase::FEATURE_SYSMON);
    for (std::uint32_t k = 0; k < kTemperatures; ++k) {
      emit(prefix_i + "/STATS/PHYSICAL/TEMPERATURES/" + std::to_string(k), base + kTemperatureOffset + 4 * k,
           KIND_FLOAT, 0x08);
    }
    for (const RowSpec& row : kSysmonRows) {
      emit(prefix_i + row.path, base + row.offset, row.kind, row.flags);
    }
  }

  // Every output gets one enable and one amplitude per mixer channel, at the
  // output's unit of the mixer feature rather than of the output feature.
  void walkOutputMixer() {
    const std::uint32_t outputs = units(DeviceBase::FEATURE_HFOUT);
    const std::uint32_t channels = units(DeviceBase::FEATURE_OUTMUX);
    for (std::uint32_t n = 0; n < outputs; ++n) {
      const std::uint32_t mixer = model_i.getFeatureAddress(DeviceBase::FEATURE_OUTMUX, n);
      const std::string output = expand("/SIGOUTS/#/", n, "");
      for (std::uint32_t m = 0; m < channels; ++m) {
        const std::string channel = std::to_string(m);
        emit(output + "ENABLES/" + channel, mixer + 8 * m, KIND_UINT32, 0x00);
        emit(output + "AMPLITUDES/" + channel, mixer + 8 * m + 4, KIND_FLOAT, 0x00);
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
        emit(expand("/AUXINS/#/AVERAGING", u / 2, ""), address + 0x00, KIND_UINT32, 0x00);
      }
      emit(expand("/RAW/AUXINS/#/ADCVALUE", u, ""), address + 0x04, KIND_UINT32, 0x10);
      emit(expand("/RAW/AUXINS/#/OFFSET", u, ""), address + 0x08, KIND_INT32, 0x10);
      emit(expand("/RAW/AUXINS/#/GAIN", u, ""), address + 0x0C, KIND_FLOAT, 0x10);
      emit(expand("/RAW/AUXINS/#/ON", u, ""), address + 0x10, KIND_UINT32, 0x10);
    }
  }

  // One word per debug unit, packed from the block's base.
  void walkDebugValues() {
    const std::uint32_t count = model_i.getFeatureCount(DeviceBase::FEATURE_DEBUG);
    if (count == 0) {
      return;
    }
    const std::uint32_t base = model_i.getFeatureBaseAddress(DeviceBase::FEATURE_DEBUG);
    for (std::uint32_t n = 0; n < count; ++n) {
      emit(expand("/RAW/VOSMERDEBUG/#/VALUE", n, ""), base + 4 * n, KIND_UINT32, kDebugFlags);
    }
  }
};

}  // namespace

void DeviceVosmer::walkRows(const RowSink& sink) const { RowWalk(*this, sink).run(); }

}  // namespace norvex
