// The row table of the full tree of a DeviceVosmer device. Both maps of a
// connection (path to address, address to node) are filled by walking these
// rows, so a path always leads to the node that carries that very path.
//
// Groups come in listing order; a unit group repeats its rows for every unit
// of its feature (all rows of unit 0 first), then its second-pass rows for
// every unit. In row paths '#' stands for the unit index and '$' for the
// group's stem.

#include "DeviceVosmer.hpp"
#include "DeviceServerRows.hpp"

#include "VQLogger.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace norvex {

namespace {

using namespace detail;
using F = DeviceBase::Feature_enum;

// Chooses the base address that a row's offset is added to; unitRow resolves it while walking a
// unit group. blockGroup and walkSystemMonitor do not read it, so setting it on a row of a block
// table has no effect.
enum Where_enum : std::uint8_t {
  AT_UNIT,          // unit n of the group's feature
  AT_DATA_UNIT,     // unit n of the group's data feature
  AT_DATA_UNIT_IF,  // the same, only for n below the data feature's count
  AT_STREAM_UNIT,   // unit 0 of `stream`, only when it has units; see unitRow
};

// Conditions a row can put on the model. unitRow tests them before it looks up an address and
// drops the row when the device lacks the selector; the unit's other rows keep their addresses,
// because each row carries its own offset.
enum Requires_enum : std::uint8_t { REQUIRES_NOTHING, REQUIRES_ADC_SELECT, REQUIRES_OSC_SELECT };

// One node pattern. Rows are written as positional aggregates, so a row that sets a late field
// such as `needs` must spell out the ones before it, and a new field belongs at the end unless the
// longer rows change too. Rows with only four values are first-pass rows at the unit of the
// group's own feature.
struct RowSpec {
  // unitGroup expands '#' and '$' in this text, while blockGroup appends it to the prefix as it
  // stands, so a placeholder in a block table would end up literally in the node path.
  const char* path;
  // Counted in bytes from the address chosen by `where`, not always from the group's feature. Two
  // rows of one table may therefore share an offset and still describe different addresses, as
  // ENABLE and STREAM/ENABLES/0 in kScopeRows do.
  std::uint32_t offset;
  NodeKind_enum kind;
  std::uint32_t flags;
  // Holds the row back until the first-pass rows of all units are out. It affects only the order
  // of rows, not their path or address.
  bool secondPass = false;
  Where_enum where = AT_UNIT;
  // Read only for AT_STREAM_UNIT, where it replaces both the group's feature and its data feature
  // as the source of the address.
  F stream = DeviceBase::FEATURE_NO_BLOCK;
  Requires_enum needs = REQUIRES_NOTHING;
};

// Names the `secondPass` value inside the row tables, where a bare `true` among positional values
// would be hard to tell apart.
constexpr bool kSecond = true;
// Stands for "no feature given", both as filler in rows that set `needs` and as the default data
// feature of unitGroup. A table with AT_DATA_UNIT or AT_DATA_UNIT_IF rows must be walked with a
// real data feature, since unitRow passes that argument straight to the model.
constexpr F kNoBlock = DeviceBase::FEATURE_NO_BLOCK;

// --- Block groups: base address of the feature + offset ------------------

const RowSpec kSysmonRows[] = {
    {"/RAW/STATS/PHYSICAL/ACQUISITIONMODE", 0x00, KIND_UINT32, 0x10},
    {"/RAW/STATS/PHYSICAL/ACQUISITIONCOUNTERI2C", 0x04, KIND_UINT32, 0x08},
};
// The temperature values have no rows in kSysmonRows; walkSystemMonitor generates them. Five
// 4-byte floats from 0x08 occupy 0x08 to 0x1B, directly behind the two words listed above.
constexpr std::uint32_t kTemperatures = 5;
constexpr std::uint32_t kTemperatureOffset = 0x08;

// Walked with needsUnits false, so these nodes exist even when the feature reports no units. The
// 64-bit TIME at 0x14 takes two words, which is why the next row sits at 0x1C; a row placed at
// 0x18 would overlap it.
const RowSpec kStatusRows[] = {
    {"/STATUS/FLAGS/BINARY", 0x00, KIND_UINT32, 0x0A},
    {"/STATUS/ADC0MIN", 0x04, KIND_INT32, 0x0A},
    {"/STATUS/ADC0MAX", 0x08, KIND_INT32, 0x0A},
    {"/STATUS/ADC1MIN", 0x0C, KIND_INT32, 0x0A},
    {"/STATUS/ADC1MAX", 0x10, KIND_INT32, 0x0A},
    {"/STATUS/TIME", 0x14, KIND_UINT64, 0x0A},
    {"/RAW/STATUS/MINUTESOFSERVICE", 0x1C, KIND_UINT32, 0x08},
    {"/STATS/PHYSICAL/FPGA/TEMP", 0x20, KIND_FLOAT, 0x08},
    {"/STATS/PHYSICAL/FPGA/CORE", 0x24, KIND_FLOAT, 0x08},
    {"/STATS/PHYSICAL/FPGA/AUX", 0x28, KIND_FLOAT, 0x08},
    {"/RAW/STATS/FWLOAD", 0x2C, KIND_FLOAT, 0x08},
};

// A single node for the whole block, without a unit index. The per-demodulator SAMPLE nodes are
// separate rows with server-side addresses, added by walkServerStreams.
const RowSpec kDemodStreamRows[] = {{"/RAW/SAMPLES", 0x00, KIND_DEMOD, 0x4C}};

// The digits in DELAYS/0, DELAYS/1 and BOARDREVISIONS/0 are fixed text, because block paths are
// not expanded. The 64-bit rows at 0x10 and 0x38 each push their successor on by 8 bytes, to 0x18
// and 0x40.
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

// The presence of this block also decides whether kPresetRecordRows is walked at all; see run.
const RowSpec kPresetRows[] = {
    {"/SYSTEM/PRESET/DEFAULT", 0x00, KIND_UINT32, 0x10},
    {"/SYSTEM/PRESET/INDEX", 0x04, KIND_UINT32, 0x10},
    {"/SYSTEM/PRESET/LOAD", 0x08, KIND_UINT32, 0x10},
    {"/SYSTEM/PRESET/SAVE", 0x0C, KIND_UINT32, 0x10},
    {"/SYSTEM/PRESET/ERASE", 0x10, KIND_UINT32, 0x10},
    {"/SYSTEM/PRESET/BUSY", 0x14, KIND_UINT32, 0x08},
    {"/SYSTEM/PRESET/ERROR", 0x18, KIND_UINT32, 0x08},
};

const RowSpec kFwLogRows[] = {{"/SYSTEM/FWLOG", 0x00, KIND_FWLOG, 0x0C}};
// The scaling tables hold one row each, but stay arrays so that blockGroup can take them. Each
// belongs to a different feature and appears only if that feature has units.
const RowSpec kScalingDemodRows[] = {{"/RAW/SCALING/DEMODS", 0x00, KIND_SCALING_DEMOD, 0x08}};
const RowSpec kScalingBoxcarRows[] = {{"/RAW/SCALING/BOXCARS", 0x00, KIND_SCALING_BOXCAR, 0x08}};
const RowSpec kScalingPidRows[] = {{"/RAW/SCALING/PIDS", 0x00, KIND_SCALING_PID, 0x08}};
const RowSpec kScalingAuxInRows[] = {{"/RAW/SCALING/AUXINS", 0x00, KIND_SCALING_AUXIN, 0x08}};

const RowSpec kIoTimingRows[] = {
    {"/RAW/SYSTEM/IOTIMING/SCORE", 0x00, KIND_UINT32, 0x08},
    {"/RAW/SYSTEM/IOTIMING/CALIBRATE", 0x04, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/IOTIMING/PHASE", 0x08, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/IOTIMING/POS1", 0x0C, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/IOTIMING/POS2", 0x10, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/IOTIMING/FLAGS", 0x14, KIND_UINT32, 0x08},
    {"/RAW/SYSTEM/IOTIMING/ERRORS", 0x18, KIND_UINT32, 0x08},
    {"/RAW/SYSTEM/IOTIMING/OKS", 0x1C, KIND_UINT32, 0x08},
    {"/RAW/SYSTEM/IOTIMING/TESTPATTERN", 0x20, KIND_UINT32, 0x10},
};

const RowSpec kSelfTestRows[] = {
    {"/RAW/BIST/ENABLE", 0x00, KIND_UINT32, 0x10},
    {"/RAW/BIST/INPUTSELECT", 0x04, KIND_UINT32, 0x10},
    {"/RAW/BIST/RANGE", 0x08, KIND_UINT32, 0x10},
    {"/RAW/BIST/MEASURE", 0x0C, KIND_UINT32, 0x10},
    {"/RAW/BIST/VALUE", 0x10, KIND_FLOAT, 0x10},
    {"/RAW/BIST/OFFSET", 0x14, KIND_FLOAT, 0x10},
    {"/RAW/BIST/GAIN", 0x18, KIND_FLOAT, 0x10},
};

// Offsets here have a gap: 0x40 and 0x44 carry no row, and ENABLEFACTORY follows at 0x48. An
// address therefore has to come from the offset column and cannot be worked out from a row's
// position.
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

// The offsets jump from 0x0C to 0x40 between JUMBO and SAVEPORTS. Like the status block, this one
// is walked whether or not the feature reports units.
const RowSpec kCommunicationRows[] = {
    {"/RAW/SYSTEM/CONNECT", 0x00, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/STREAMPORT", 0x04, KIND_UINT32, 0x10},
    {"/RAW/SYSTEM/STREAMENABLE", 0x08, KIND_UINT32, 0x10},
    {"/SYSTEM/JUMBO", 0x0C, KIND_UINT32, 0x10},
    {"/SYSTEM/SAVEPORTS", 0x40, KIND_UINT32, 0x10},
    {"/SYSTEM/PORTTCP", 0x44, KIND_UINT32, 0x10},
    {"/SYSTEM/PORTUDP", 0x48, KIND_UINT32, 0x10},
};

// --- Unit groups: unit n of the feature + offset -------------------------

const RowSpec kOscillatorRows[] = {{"/OSCS/#/FREQ", 0x00, KIND_FREQ, 0x00}};

// ADCSELECT and OSCSELECT appear only on models that have the matching selector. Offset 0x08 has
// no row, and the KIND_FREQ row at 0x2C is followed by nothing before 0x3C, so check kind sizes
// before adding a row in between.
const RowSpec kDemodulatorRows[] = {
    {"/DEMODS/#/ADCSELECT", 0x00, KIND_UINT32, 0x00, false, AT_UNIT, kNoBlock, REQUIRES_ADC_SELECT},
    {"/DEMODS/#/ORDER", 0x04, KIND_UINT32, 0x00},
    {"/DEMODS/#/RATE", 0x0C, KIND_FLOAT, 0x00},
    {"/DEMODS/#/OSCSELECT", 0x10, KIND_UINT32, 0x00, false, AT_UNIT, kNoBlock, REQUIRES_OSC_SELECT},
    {"/DEMODS/#/HARMONIC", 0x14, KIND_UINT32, 0x00},
    {"/DEMODS/#/PHASESHIFT", 0x18, KIND_FLOAT, 0x00},
    {"/DEMODS/#/SINC", 0x1C, KIND_UINT32, 0x00},
    {"/DEMODS/#/BYPASS", 0x20, KIND_UINT32, 0x00},
    {"/DEMODS/#/TIMECONSTANT", 0x24, KIND_FLOAT, 0x00},
    {"/DEMODS/#/ENABLE", 0x28, KIND_UINT32, 0x00},
    {"/DEMODS/#/FREQ", 0x2C, KIND_FREQ, 0x08},
    {"/DEMODS/#/TRIGGER", 0x3C, KIND_UINT32, 0x00},
};

const RowSpec kExtRefRows[] = {
    {"/EXTREFS/#/ENABLE", 0x00, KIND_UINT32, 0x00},
    {"/EXTREFS/#/ADCSELECT", 0x04, KIND_UINT32, 0x08},
};

const RowSpec kTriggerInRows[] = {
    {"/TRIGGERS/IN/#/IMP50", 0x00, KIND_UINT32, 0x00},
    {"/TRIGGERS/IN/#/LEVEL", 0x04, KIND_FLOAT, 0x00},
    {"/RAW/TRIGGERS/IN/#/AUTOTHRESHOLD", 0x08, KIND_UINT32, 0x10},
    {"/RAW/TRIGGERS/IN/#/ON", 0x0C, KIND_UINT32, 0x10},
};

// Rows stand in listing order, not in address order: PULSEWIDTH at 0x10 comes before DRIVE at
// 0x04. Sorting a table by offset would change the order in which the sink receives the nodes.
const RowSpec kTriggerOutRows[] = {
    {"/TRIGGERS/OUT/#/SOURCE", 0x00, KIND_UINT32, 0x00},
    {"/TRIGGERS/OUT/#/PULSEWIDTH", 0x10, KIND_FLOAT, 0x00},
    {"/RAW/TRIGGERS/OUT/#/DRIVE", 0x04, KIND_UINT32, 0x10},
    {"/RAW/TRIGGERS/OUT/#/STATICVALUE", 0x08, KIND_UINT32, 0x10},
    {"/RAW/TRIGGERS/OUT/#/STATICENABLE", 0x0C, KIND_UINT32, 0x10},
};

// The stream rows, each its own pass.
const RowSpec kPidRawStreamRows[] = {{"/RAW/PIDS/#/STREAM/SAMPLES", 0x00, KIND_STREAM_PID, 0x4C, false, AT_DATA_UNIT}};
// This row and kDioRows both build paths under /DIOS/#, but from different features with separate
// unit counts. The number of INPUT nodes follows the stream feature, not the feature that holds
// the settings; /AUXINS/#/SAMPLE and /SCOPES/#/WAVE work the same way.
const RowSpec kDioStreamRows[] = {{"/DIOS/#/INPUT", 0x00, KIND_DIO, 0x4C}};
const RowSpec kAuxInStreamRows[] = {{"/AUXINS/#/SAMPLE", 0x00, KIND_AUXIN, 0x4C}};
const RowSpec kScopeWaveRows[] = {{"/SCOPES/#/WAVE", 0x00, KIND_SCOPE, 0x4C}};

// Most rows lie in the scope's own unit, but the STREAM rows take their offsets from unit 0 of two
// other features. ENABLES/0 at 0x00 is thus the start of the FEATURE_SCSTR unit, and SAMPLE at
// 0x00 the start of the FEATURE_SCSTRDAT unit. On a device with two scopes only /SCOPES/0 has
// these rows, and each feature's rows vanish if it has no units.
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
    {"/DIOS/#/EXTCLK", 0x00, KIND_UINT32, 0x00},
    {"/DIOS/#/DECIMATION", 0x04, KIND_UINT32, 0x00},
    {"/DIOS/#/DRIVE", 0x08, KIND_UINT32, 0x00},
    {"/DIOS/#/OUTPUT", 0x0C, KIND_UINT32, 0x00},
    {"/RAW/DIOS/#/PARITYOUT", 0x14, KIND_UINT32, 0x00},
    {"/RAW/DIOS/#/TESTDRIVE", 0x18, KIND_UINT32, 0x00},
    {"/RAW/DIOS/#/TESTOUT", 0x1C, KIND_UINT32, 0x00},
    {"/RAW/DIOS/#/READBACKENABLE", 0x20, KIND_UINT32, 0x00},
    {"/RAW/DIOS/#/PARITYIN", 0x28, KIND_UINT32, 0x00},
    {"/RAW/DIOS/#/TESTIN", 0x2C, KIND_UINT32, 0x00},
};

// RANGE exists twice per input: the plain node at 0x28 and the one under /RAW at 0x30 are
// different words with different flags. The paths differ only in the /RAW part, so take care not
// to merge them.
const RowSpec kSignalInputRows[] = {
    {"/SIGINS/#/DIFF", 0x00, KIND_UINT32, 0x00},
    {"/SIGINS/#/AC", 0x04, KIND_UINT32, 0x00},
    {"/SIGINS/#/IMP50", 0x08, KIND_UINT32, 0x00},
    {"/SIGINS/#/FLOAT", 0x20, KIND_UINT32, 0x00},
    {"/SIGINS/#/ON", 0x24, KIND_UINT32, 0x00},
    {"/SIGINS/#/RANGE", 0x28, KIND_FLOAT, 0x00},
    {"/SIGINS/#/MIN", 0x34, KIND_FLOAT, 0x00},
    {"/SIGINS/#/MAX", 0x38, KIND_FLOAT, 0x00},
    {"/SIGINS/#/AUTORANGE", 0x40, KIND_UINT32, 0x10},
    {"/RAW/SIGINS/#/OFFSET", 0x0C, KIND_UINT32, 0x10},
    {"/RAW/SIGINS/#/ATT", 0x10, KIND_UINT32, 0x10},
    {"/RAW/SIGINS/#/GAIN0", 0x14, KIND_UINT32, 0x10},
    {"/RAW/SIGINS/#/GAIN1", 0x18, KIND_UINT32, 0x10},
    {"/RAW/SIGINS/#/INPUTMUX", 0x1C, KIND_UINT32, 0x10},
    {"/RAW/SIGINS/#/GAIN", 0x2C, KIND_FLOAT, 0x10},
    {"/RAW/SIGINS/#/RANGE", 0x30, KIND_FLOAT, 0x10},
    {"/RAW/SIGINS/#/ADCOFFSET", 0x3C, KIND_INT32, 0x10},
};

// As with the signal inputs, RANGE occurs plain at 0x00 and under /RAW at 0x34, as two separate
// nodes.
const RowSpec kCurrentInputRows[] = {
    {"/CURRINS/#/RANGE", 0x00, KIND_FLOAT, 0x00},
    {"/CURRINS/#/FLOAT", 0x04, KIND_UINT32, 0x00},
    {"/CURRINS/#/ON", 0x08, KIND_UINT32, 0x00},
    {"/CURRINS/#/OVER", 0x10, KIND_UINT32, 0x00},
    {"/CURRINS/#/MIN", 0x18, KIND_FLOAT, 0x00},
    {"/CURRINS/#/MAX", 0x1C, KIND_FLOAT, 0x00},
    {"/CURRINS/#/AUTORANGE", 0x38, KIND_UINT32, 0x10},
    {"/RAW/CURRINS/#/OFFSET", 0x20, KIND_UINT32, 0x10},
    {"/RAW/CURRINS/#/GAIN", 0x24, KIND_FLOAT, 0x10},
    {"/RAW/CURRINS/#/GAIN0", 0x28, KIND_UINT32, 0x10},
    {"/RAW/CURRINS/#/GAIN1", 0x2C, KIND_UINT32, 0x10},
    {"/RAW/CURRINS/#/ADCOFFSET", 0x30, KIND_INT32, 0x10},
    {"/RAW/CURRINS/#/RANGE", 0x34, KIND_FLOAT, 0x10},
};

// The per-channel ENABLES and AMPLITUDES of an output are missing here because they live in the
// mixer feature; walkOutputMixer adds them right after this group.
const RowSpec kSignalOutputRows[] = {
    {"/SIGOUTS/#/IMP50", 0x14, KIND_UINT32, 0x00},
    {"/SIGOUTS/#/ON", 0x00, KIND_UINT32, 0x00},
    {"/SIGOUTS/#/RANGE", 0x04, KIND_FLOAT, 0x00},
    {"/SIGOUTS/#/DIFF", 0x18, KIND_UINT32, 0x00},
    {"/SIGOUTS/#/OVER", 0x24, KIND_UINT32, 0x08},
    {"/SIGOUTS/#/OFFSET", 0x30, KIND_FLOAT, 0x00},
    {"/SIGOUTS/#/ADD", 0x34, KIND_UINT32, 0x00},
    {"/SIGOUTS/#/AUTORANGE", 0x20, KIND_UINT32, 0x00},
    {"/RAW/SIGOUTS/#/ATT", 0x08, KIND_UINT32, 0x10},
    {"/RAW/SIGOUTS/#/OFFSETPOS", 0x0C, KIND_UINT32, 0x10},
    {"/RAW/SIGOUTS/#/STATUS", 0x10, KIND_UINT32, 0x08},
    {"/RAW/SIGOUTS/#/REFERENCE", 0x1C, KIND_UINT32, 0x10},
    {"/RAW/SIGOUTS/#/FSC", 0x28, KIND_UINT32, 0x10},
    {"/RAW/SIGOUTS/#/DACOFFSET", 0x2C, KIND_INT32, 0x10},
    {"/RAW/SIGOUTS/#/OFFSETNEG", 0x38, KIND_UINT32, 0x10},
    {"/RAW/SIGOUTS/#/GAIN", 0x3C, KIND_UINT32, 0x10},
};

// ENABLE has the lowest offset but is listed after the settings, next to last. kPidRows also lists
// its ENABLE behind the plain settings.
const RowSpec kPllRows[] = {
    {"/PLLS/#/RATE", 0x04, KIND_FLOAT, 0x00},
    {"/PLLS/#/SETPOINT", 0x08, KIND_FLOAT, 0x00},
    {"/PLLS/#/DLIMITTIMECONSTANT", 0x0C, KIND_FLOAT, 0x00},
    {"/PLLS/#/LIMITUPPER", 0x10, KIND_FLOAT, 0x00},
    {"/PLLS/#/LIMITLOWER", 0x14, KIND_FLOAT, 0x00},
    {"/PLLS/#/AUTOCOEFF", 0x40, KIND_UINT32, 0x00},
    {"/PLLS/#/P", 0x18, KIND_FLOAT, 0x00},
    {"/PLLS/#/I", 0x1C, KIND_FLOAT, 0x00},
    {"/PLLS/#/D", 0x20, KIND_FLOAT, 0x00},
    {"/PLLS/#/DEMODSELECT", 0x28, KIND_UINT32, 0x00},
    {"/PLLS/#/OSCSELECT", 0x2C, KIND_UINT32, 0x00},
    {"/PLLS/#/ORDER", 0x30, KIND_UINT32, 0x00},
    {"/PLLS/#/TIMECONSTANT", 0x34, KIND_FLOAT, 0x00},
    {"/PLLS/#/AUTOBW", 0x38, KIND_UINT32, 0x00},
    {"/PLLS/#/LOWBW", 0x3C, KIND_UINT32, 0x00},
    {"/PLLS/#/CENTER", 0x48, KIND_DOUBLE, 0x00},
    {"/PLLS/#/PHASEUNWRAP", 0x5C, KIND_UINT32, 0x00},
    {"/PLLS/#/ENABLE", 0x00, KIND_UINT32, 0x00},
    {"/RAW/PLLS/#/RELOCK", 0x60, KIND_UINT32, 0x00},
};

// From 0x30 on, the settings are interleaved: carrier, sideband 0 and sideband 1 sit in
// consecutive words, and each further setting starts 12 bytes later. HARMONIC is the fifth
// setting, so sideband 1 has it at 0x30 + 4 * 12 + 8 = 0x68. A wrong offset here would silently
// address the same setting of a neighbour.
const RowSpec kModulatorRows[] = {
    {"/MODS/#/ENABLE", 0x00, KIND_UINT32, 0x00},
    {"/MODS/#/OUTPUT", 0x04, KIND_UINT32, 0x00},
    {"/MODS/#/MODE", 0x08, KIND_UINT32, 0x00},
    {"/MODS/#/SIDEBANDS/0/MODE", 0x0C, KIND_UINT32, 0x00},
    {"/MODS/#/SIDEBANDS/1/MODE", 0x10, KIND_UINT32, 0x00},
    {"/MODS/#/FREQDEVENABLE", 0x14, KIND_UINT32, 0x00},
    {"/MODS/#/FREQDEV", 0x18, KIND_FLOAT, 0x00},
    {"/MODS/#/INDEX", 0x1C, KIND_FLOAT, 0x00},
    {"/MODS/#/SAMPLEENABLE", 0x20, KIND_UINT32, 0x00},
    {"/MODS/#/OPERATION", 0x24, KIND_UINT32, 0x00},
    {"/MODS/#/RATE", 0x28, KIND_FLOAT, 0x00},
    {"/MODS/#/TRIGGER", 0x2C, KIND_UINT32, 0x00},
    {"/MODS/#/CARRIER/INPUTSELECT", 0x30, KIND_UINT32, 0x00},
    {"/MODS/#/SIDEBANDS/0/INPUTSELECT", 0x34, KIND_UINT32, 0x00},
    {"/MODS/#/SIDEBANDS/1/INPUTSELECT", 0x38, KIND_UINT32, 0x00},
    {"/MODS/#/CARRIER/ORDER", 0x3C, KIND_UINT32, 0x00},
    {"/MODS/#/SIDEBANDS/0/ORDER", 0x40, KIND_UINT32, 0x00},
    {"/MODS/#/SIDEBANDS/1/ORDER", 0x44, KIND_UINT32, 0x00},
    {"/MODS/#/CARRIER/TIMECONSTANT", 0x48, KIND_FLOAT, 0x00},
    {"/MODS/#/SIDEBANDS/0/TIMECONSTANT", 0x4C, KIND_FLOAT, 0x00},
    {"/MODS/#/SIDEBANDS/1/TIMECONSTANT", 0x50, KIND_FLOAT, 0x00},
    {"/MODS/#/CARRIER/OSCSELECT", 0x54, KIND_UINT32, 0x00},
    {"/MODS/#/SIDEBANDS/0/OSCSELECT", 0x58, KIND_UINT32, 0x00},
    {"/MODS/#/SIDEBANDS/1/OSCSELECT", 0x5C, KIND_UINT32, 0x00},
    {"/MODS/#/CARRIER/HARMONIC", 0x60, KIND_UINT32, 0x00},
    {"/MODS/#/SIDEBANDS/0/HARMONIC", 0x64, KIND_UINT32, 0x00},
    {"/MODS/#/SIDEBANDS/1/HARMONIC", 0x68, KIND_UINT32, 0x00},
    {"/MODS/#/CARRIER/PHASESHIFT", 0x6C, KIND_FLOAT, 0x00},
    {"/MODS/#/SIDEBANDS/0/PHASESHIFT", 0x70, KIND_FLOAT, 0x00},
    {"/MODS/#/SIDEBANDS/1/PHASESHIFT", 0x74, KIND_FLOAT, 0x00},
    {"/MODS/#/CARRIER/ENABLE", 0x78, KIND_UINT32, 0x00},
    {"/MODS/#/SIDEBANDS/0/ENABLE", 0x7C, KIND_UINT32, 0x00},
    {"/MODS/#/SIDEBANDS/1/ENABLE", 0x80, KIND_UINT32, 0x00},
    {"/MODS/#/CARRIER/AMPLITUDE", 0x84, KIND_FLOAT, 0x00},
    {"/MODS/#/SIDEBANDS/0/AMPLITUDE", 0x88, KIND_FLOAT, 0x00},
    {"/MODS/#/SIDEBANDS/1/AMPLITUDE", 0x8C, KIND_FLOAT, 0x00},
};

// The two event counters are reached by their path without "/RAW"; the node
// carries that same path, so that the path map and the node agree.
const RowSpec kBoxcarRows[] = {
    {"/BOXCARS/#/ENABLE", 0x00, KIND_UINT32, 0x00},
    {"/BOXCARS/#/PERIODS", 0x04, KIND_UINT32, 0x00},
    {"/BOXCARS/#/WINDOWSTART", 0x08, KIND_FLOAT, 0x00},
    {"/BOXCARS/#/RATE", 0x0C, KIND_FLOAT, 0x08},
    {"/BOXCARS/#/VALUE", 0x10, KIND_FLOAT, 0x08},
    {"/BOXCARS/#/OVERFLOW", 0x14, KIND_UINT32, 0x08},
    {"/BOXCARS/#/INPUTSELECT", 0x18, KIND_UINT32, 0x00},
    {"/BOXCARS/#/OSCSELECT", 0x1C, KIND_UINT32, 0x00},
    {"/BOXCARS/#/DECIMATION", 0x20, KIND_INT32, 0x08},
    {"/BOXCARS/#/FREQOVERFLOW", 0x24, KIND_UINT32, 0x08},
    {"/BOXCARS/#/FIFOOVERFLOW", 0x28, KIND_UINT32, 0x08},
    {"/BOXCARS/#/LIMITRATE", 0x2C, KIND_FLOAT, 0x00},
    {"/BOXCARS/#/BASELINE/ENABLE", 0x30, KIND_UINT32, 0x00},
    {"/BOXCARS/#/BASELINE/WINDOWSTART", 0x34, KIND_FLOAT, 0x00},
    {"/BOXCARS/#/AVERAGERBANDWIDTH", 0x38, KIND_FLOAT, 0x00},
    {"/BOXCARS/#/WINDOWSIZE", 0x3C, KIND_FLOAT, 0x00},
    {"/BOXCARS/#/PERIODOVERFLOWEVENTS", 0x4C, KIND_UINT32, 0x08},
    {"/RAW/BOXCARS/#/FORMAT", 0x40, KIND_UINT32, 0x00},
    {"/BOXCARS/#/OVERLAPEVENTS", 0x44, KIND_UINT32, 0x08},
    {"/BOXCARS/#/WRAPAROUNDEVENTS", 0x48, KIND_UINT32, 0x08},
    {"/BOXCARS/#/SAMPLE", 0x00, KIND_BOXCAR, 0x4C, kSecond, AT_DATA_UNIT_IF},
};

// WAVE comes from the data feature and is held for the second pass. Its offset 0x00 is relative to
// the data unit, so it does not clash with ENABLE.
const RowSpec kOutputPwaRows[] = {
    {"/OUTPUTPWAS/#/ENABLE", 0x00, KIND_UINT32, 0x00},
    {"/OUTPUTPWAS/#/SINGLE", 0x04, KIND_UINT32, 0x00},
    {"/OUTPUTPWAS/#/OSCSELECT", 0x08, KIND_UINT32, 0x00},
    {"/OUTPUTPWAS/#/INPUTSELECT", 0x0C, KIND_UINT32, 0x00},
    {"/OUTPUTPWAS/#/MODE", 0x10, KIND_UINT32, 0x00},
    {"/OUTPUTPWAS/#/HARMONIC", 0x14, KIND_UINT32, 0x00},
    {"/OUTPUTPWAS/#/SHIFT", 0x18, KIND_FLOAT, 0x00},
    {"/OUTPUTPWAS/#/TERMINATION", 0x1C, KIND_UINT32, 0x00},
    {"/OUTPUTPWAS/#/SAMPLECOUNT", 0x20, KIND_UINT64, 0x00},
    {"/OUTPUTPWAS/#/HOLDOFF", 0x28, KIND_FLOAT, 0x00},
    {"/OUTPUTPWAS/#/PROGRESS", 0x2C, KIND_FLOAT, 0x08},
    {"/OUTPUTPWAS/#/STATUS", 0x30, KIND_UINT32, 0x08},
    {"/OUTPUTPWAS/#/ACQUISITIONTIME", 0x34, KIND_FLOAT, 0x08},
    {"/OUTPUTPWAS/#/LOOPTIME", 0x38, KIND_FLOAT, 0x08},
    {"/OUTPUTPWAS/#/WAVE", 0x00, KIND_PWA, 0x4C, kSecond, AT_DATA_UNIT_IF},
};

// Up to LOOPTIME the rows match kOutputPwaRows in offset, kind and flags; INPUTINTERLOCK at 0x3C
// exists only here. A layout change common to both features has to be entered in both tables.
const RowSpec kInputPwaRows[] = {
    {"/INPUTPWAS/#/ENABLE", 0x00, KIND_UINT32, 0x00},
    {"/INPUTPWAS/#/SINGLE", 0x04, KIND_UINT32, 0x00},
    {"/INPUTPWAS/#/OSCSELECT", 0x08, KIND_UINT32, 0x00},
    {"/INPUTPWAS/#/INPUTSELECT", 0x0C, KIND_UINT32, 0x00},
    {"/INPUTPWAS/#/MODE", 0x10, KIND_UINT32, 0x00},
    {"/INPUTPWAS/#/HARMONIC", 0x14, KIND_UINT32, 0x00},
    {"/INPUTPWAS/#/SHIFT", 0x18, KIND_FLOAT, 0x00},
    {"/INPUTPWAS/#/TERMINATION", 0x1C, KIND_UINT32, 0x00},
    {"/INPUTPWAS/#/SAMPLECOUNT", 0x20, KIND_UINT64, 0x00},
    {"/INPUTPWAS/#/HOLDOFF", 0x28, KIND_FLOAT, 0x00},
    {"/INPUTPWAS/#/PROGRESS", 0x2C, KIND_FLOAT, 0x08},
    {"/INPUTPWAS/#/STATUS", 0x30, KIND_UINT32, 0x08},
    {"/INPUTPWAS/#/ACQUISITIONTIME", 0x34, KIND_FLOAT, 0x08},
    {"/INPUTPWAS/#/LOOPTIME", 0x38, KIND_FLOAT, 0x08},
    {"/INPUTPWAS/#/INPUTINTERLOCK", 0x3C, KIND_UINT32, 0x00},
    {"/INPUTPWAS/#/WAVE", 0x00, KIND_PWA, 0x4C, kSecond, AT_DATA_UNIT_IF},
};

// Cartesian and polar arithmetic units share their rows.
const RowSpec kArithmeticUnitRows[] = {
    {"/$/#/MODE", 0x00, KIND_UINT32, 0x00},
    {"/$/#/ENABLE", 0x04, KIND_UINT32, 0x00},
    {"/$/#/RATE", 0x08, KIND_FLOAT, 0x00},
    {"/$/#/OPS/0/DEMODSELECT", 0x10, KIND_UINT32, 0x00},
    {"/$/#/OPS/0/VALUE", 0x14, KIND_UINT32, 0x00},
    {"/$/#/OPS/0/COEFF", 0x18, KIND_UINT32, 0x00},
    {"/$/#/OPS/1/DEMODSELECT", 0x20, KIND_UINT32, 0x00},
    {"/$/#/OPS/1/VALUE", 0x24, KIND_UINT32, 0x00},
    {"/$/#/OPS/1/COEFF", 0x28, KIND_UINT32, 0x00},
    {"/$/#/VALUE", 0x30, KIND_FLOAT, 0x08},
    {"/$/#/SAMPLE", 0x00, KIND_AU, 0x4C, false, AT_DATA_UNIT},
    {"/$/#/OPS/0/SCALE", 0x1C, KIND_FLOAT, 0x00, kSecond},
    {"/$/#/OPS/1/SCALE", 0x2C, KIND_FLOAT, 0x00, kSecond},
};

// The group for FEATURE_PID walked second. Its raw sample stream was listed earlier through
// kPidRawStreamRows, and the STREAM/VALUE, STREAM/ERROR and STREAM/SHIFT nodes follow later from
// walkServerStreams, so a PID's nodes are not contiguous in the listing.
const RowSpec kPidRows[] = {
    {"/PIDS/#/DLIMITTIMECONSTANT", 0x14, KIND_FLOAT, 0x00},
    {"/PIDS/#/LIMITUPPER", 0x18, KIND_FLOAT, 0x00},
    {"/PIDS/#/LIMITLOWER", 0x1C, KIND_FLOAT, 0x00},
    {"/PIDS/#/P", 0x20, KIND_FLOAT, 0x00},
    {"/PIDS/#/I", 0x24, KIND_FLOAT, 0x00},
    {"/PIDS/#/D", 0x28, KIND_FLOAT, 0x00},
    {"/PIDS/#/OVERFLOW", 0x30, KIND_UINT32, 0x08},
    {"/PIDS/#/OUTPUT", 0x38, KIND_UINT32, 0x00},
    {"/PIDS/#/OUTPUTCHANNEL", 0x34, KIND_UINT32, 0x00},
    {"/PIDS/#/SHIFT", 0x3C, KIND_FLOAT, 0x08},
    {"/PIDS/#/VALUE", 0x40, KIND_FLOAT, 0x08},
    {"/PIDS/#/ERROR", 0x44, KIND_FLOAT, 0x08},
    {"/PIDS/#/PHASEUNWRAP", 0x48, KIND_UINT32, 0x00},
    {"/PIDS/#/STREAM/RATE", 0x5C, KIND_FLOAT, 0x00},
    {"/PIDS/#/STREAM/DECIMATION", 0x60, KIND_UINT32, 0x08},
    {"/PIDS/#/RATE", 0x64, KIND_FLOAT, 0x00},
    {"/PIDS/#/MODE", 0x68, KIND_UINT32, 0x08},
    {"/PIDS/#/INPUT", 0x6C, KIND_UINT32, 0x00},
    {"/PIDS/#/INPUTCHANNEL", 0x70, KIND_UINT32, 0x00},
    {"/PIDS/#/SETPOINT", 0x10, KIND_FLOAT, 0x00},
    {"/PIDS/#/CENTER", 0x74, KIND_DOUBLE, 0x00},
    {"/PIDS/#/ENABLE", 0x00, KIND_UINT32, 0x00},
    {"/RAW/PIDS/#/RELOCK", 0x4C, KIND_UINT32, 0x00},
    {"/RAW/PIDS/#/RELOCKCNTR", 0x50, KIND_UINT32, 0x08},
    {"/RAW/PIDS/#/FLAGS", 0x7C, KIND_UINT32, 0x10},
    {"/RAW/PIDS/#/ERRORSTD", 0x88, KIND_FLOAT, 0x08},
};

// Walked only when the preset block itself is present. The two 64-bit rows at 0x04 and 0x0C take 8
// bytes each, which puts LABEL at 0x14.
const RowSpec kPresetRecordRows[] = {
    {"/SYSTEM/PRESET/RECORDS/#/VALID", 0x00, KIND_UINT32, 0x08},
    {"/SYSTEM/PRESET/RECORDS/#/TIMESTAMP", 0x04, KIND_UINT64, 0x10},
    {"/SYSTEM/PRESET/RECORDS/#/FEATURES", 0x0C, KIND_UINT64, 0x08},
    {"/SYSTEM/PRESET/RECORDS/#/LABEL", 0x14, KIND_PRESET_LABEL, 0x10},
};

// Calibration and debug groups write their index as a decimal number of any
// length; the signal and current input and signal output tables carry a
// first index that is always 0.
const RowSpec kSelfTestCalibrationRows[] = {
    {"/RAW/CALIBRATION/BIST/#/VALID", 0x00, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/BIST/#/RANGE", 0x04, KIND_UINT32, 0x12},
    {"/RAW/CALIBRATION/BIST/#/OFFSET", 0x08, KIND_FLOAT, 0x12},
    {"/RAW/CALIBRATION/BIST/#/GAIN", 0x0C, KIND_FLOAT, 0x12},
};

// In "/SIGINS/0/#" the 0 is literal text and only '#' is replaced, so unit 12 becomes
// "/RAW/CALIBRATION/SIGINS/0/12/VALID" and so on. The '#' counts units of the calibration feature,
// not signal inputs.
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

// This table and kAuxOutCalibrationRows are walked with the default ONE_DIGIT, unlike the
// calibration tables above them, so units beyond kMaxUnits get no rows.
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

// Indexed by unit of the network feature and capped at kMaxUnits. The addresses under DEFAULT and
// the ones without it are separate words: DEFAULTIP4 is at 0x04, IP4 at 0x20.
const RowSpec kNetworkRows[] = {
    {"/SYSTEM/NICS/#/SAVEIP", 0x00, KIND_UINT32, 0x10},
    {"/SYSTEM/NICS/#/DEFAULTIP4", 0x04, KIND_IP4, 0x10},
    {"/SYSTEM/NICS/#/DEFAULTMASK", 0x08, KIND_IP4, 0x10},
    {"/SYSTEM/NICS/#/DEFAULTGATEWAY", 0x0C, KIND_IP4, 0x10},
    {"/SYSTEM/NICS/#/STATIC", 0x10, KIND_UINT32, 0x10},
    {"/SYSTEM/NICS/#/JUMBO", 0x14, KIND_UINT32, 0x10},
    {"/SYSTEM/NICS/#/MAC", 0x18, KIND_MAC, 0x08},
    {"/SYSTEM/NICS/#/IP4", 0x20, KIND_IP4, 0x08},
    {"/SYSTEM/NICS/#/MASK", 0x24, KIND_IP4, 0x08},
    {"/SYSTEM/NICS/#/GATEWAY", 0x28, KIND_IP4, 0x08},
};

// PREOFFSET is a double and fills 0x00 to 0x07, so OFFSET starts at 0x08. OFFSET also exists under
// /RAW at 0x28 as an integer, which is a different node from the float.
const RowSpec kAuxOutputRows[] = {
    {"/AUXOUTS/#/VALUE", 0x1C, KIND_FLOAT, 0x08},
    {"/AUXOUTS/#/LIMITLOWER", 0x20, KIND_FLOAT, 0x00},
    {"/AUXOUTS/#/LIMITUPPER", 0x24, KIND_FLOAT, 0x00},
    {"/AUXOUTS/#/OUTPUTSELECT", 0x34, KIND_INT32, 0x00},
    {"/AUXOUTS/#/DEMODSELECT", 0x38, KIND_UINT32, 0x00},
    {"/AUXOUTS/#/PREOFFSET", 0x00, KIND_DOUBLE, 0x00},
    {"/AUXOUTS/#/SCALE", 0x10, KIND_FLOAT, 0x00},
    {"/AUXOUTS/#/OFFSET", 0x08, KIND_FLOAT, 0x00},
    {"/RAW/AUXOUTS/#/ON", 0x14, KIND_UINT32, 0x10},
    {"/RAW/AUXOUTS/#/OFFSET", 0x28, KIND_INT32, 0x10},
    {"/RAW/AUXOUTS/#/GAIN", 0x30, KIND_FLOAT, 0x10},
};

using detail::kDemodSampleBase;
using detail::kPidStreamBase;
using detail::kPidStreamStride;
using detail::kServerRowFlags;
using detail::kServerRows;
using detail::kServerStreamFlags;
using detail::ServerRowSpec;
// Used by walkDebugValues, whose rows are generated in code and therefore have no table to carry
// their flags.
constexpr std::uint32_t kDebugFlags = 0x10;

// How a group's unit index is written.
enum Index_enum : std::uint8_t {
  // The choice only decides whether the unit count is capped. expand writes the number the same
  // way in both cases, and the single digit results from stopping at kMaxUnits units.
  ONE_DIGIT,  // at most ten units get rows
  DECIMAL,    // every unit gets rows
};

// --- The walk ----------------------------------------------------------------

class RowWalk {
public:
  // Keeps references to the model and the sink, so both must outlive the walk. The prefix is
  // fetched once and stored, as it goes in front of every path.
  RowWalk(const DeviceVosmer& model, const RowSink& sink) : model_i(model), sink_i(sink) {
    prefix_i = model.pathPrefix();
  }

  // The order of these calls is the listing order the sink sees, so moving a line moves its nodes.
  // The walk keeps no state between groups, apart from the prefix; the preset records are the one
  // group whose rows depend on the result of another.
  void run() {
    walkSystemMonitor();
    unitGroup(DeviceBase::FEATURE_OSC, kOscillatorRows);
    unitGroup(DeviceBase::FEATURE_DEMOD, kDemodulatorRows);
    unitGroup(DeviceBase::FEATURE_EXTREF, kExtRefRows);
    unitGroup(DeviceBase::FEATURE_TRIGIN, kTriggerInRows);
    unitGroup(DeviceBase::FEATURE_TRIGOUT, kTriggerOutRows);
    // The `false` skips the presence test, so the rows are emitted even when the feature count is
    // zero. The same holds for the demodulator stream block below and for FEATURE_COM.
    blockGroup(DeviceBase::FEATURE_STATUS, kStatusRows, false);
    blockGroup(DeviceBase::FEATURE_DEMODDAT, kDemodStreamRows, false);
    // The unit count comes from FEATURE_PID, while the addresses come from FEATURE_PID_DAT.
    // AT_DATA_UNIT does not compare the unit with the data feature's own count.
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
    // Both calls use one table; the stem makes the paths differ. "/$/#/MODE" for unit 1 becomes
    // /AUCARTS/1/MODE here and /AUPOLARS/1/MODE in the next call, and the data feature passed must
    // belong to the same arithmetic unit.
    unitGroup(DeviceBase::FEATURE_XYAU, kArithmeticUnitRows, DeviceBase::FEATURE_XYAU_DAT, "AUCARTS");
    unitGroup(DeviceBase::FEATURE_RTAU, kArithmeticUnitRows, DeviceBase::FEATURE_RTAU_DAT, "AUPOLARS");
    unitGroup(DeviceBase::FEATURE_PID, kPidRows);
    // The return value tells whether the preset block exists. Without it the records are left out,
    // even if FEATURE_PRESETS reports units.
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
    // Passing DECIMAL means naming the two arguments before it, hence the explicit kNoBlock and
    // empty stem. The table has no data rows and no '$', so neither is used.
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
    walkServerStreams();
    walkServerRows();
    // Auxiliary outputs close the listing, after the server-side rows and away from the other I/O
    // groups.
    unitGroup(DeviceBase::FEATURE_AUXDAC, kAuxOutputRows);
  }

private:
  // The single exit to the sink: each row of the walk passes through here, one call per row, in
  // order. The path is taken by value and moved, so a freshly built string reaches the row without
  // another copy. Only walkServerRows passes its own initial value.
  void emit(std::string path, std::uint32_t address, NodeKind_enum kind, std::uint32_t flags,
            InitialValue_enum initial = INITIAL_DEFAULT) {
    // The DeviceRow is a temporary that ends with this call, so a sink that wants to keep a row
    // has to copy or move its contents.
    sink_i(DeviceRow{std::move(path), address, kind, flags, initial});
  }

  // The prefix, then the pattern with '#' as the unit index and '$' as stem.
  std::string expand(const char* pattern, std::uint32_t unit, const char* stem) const {
    // `unit` is zero-based and written without padding: 0 gives "0" and 12 gives "12".
    const std::string index = std::to_string(unit);
    std::string path;
    // Counts one use of the index and one of the stem, which is enough for the patterns in the
    // tables to be built without a second allocation. `stem` goes through strlen, so groups
    // without a stem must pass "" and not a null pointer.
    path.reserve(prefix_i.size() + std::strlen(pattern) + std::strlen(stem) + index.size());
    path = prefix_i;
    // Only the pattern is scanned. A '#' or '$' that came in with the prefix or the stem is left
    // as it is.
    for (const char* c = pattern; *c != '\0'; ++c) {
      if (*c == '#') {
        path += index;
      } else if (*c == '$') {
        path += stem;
      } else {
        path += *c;
      }
    }
    return path;
  }

  // Units of a feature whose index is written as one digit; a device that
  // reports more gets the first ten.
  std::uint32_t units(F feature) const {
    // The warning in limited can appear more than once per walk, because some features are counted
    // repeatedly: FEATURE_PID by two unit groups and by walkServerStreams, FEATURE_HFOUT by its
    // group and by the mixer.
    const std::uint32_t count = model_i.getFeatureCount(feature);
    return limited(count, model_i.featureId(feature));
  }

  // Takes the count as 64 bits so that the comparison happens before any narrowing. A count of
  // 4294967297 cast to 32 bits first would turn into 1 and pass the limit unnoticed. `what` serves
  // only the log message.
  static std::uint32_t limited(std::uint64_t count, const char* what) {
    if (count > DeviceVosmer::kMaxUnits) {
      VQLOG(warning) << "Feature '" << what << "' reports " << count << " units; only the first "
                     << DeviceVosmer::kMaxUnits << " get nodes.";
      return DeviceVosmer::kMaxUnits;
    }
    // The cast loses nothing here, as the count is at most kMaxUnits at this point.
    return static_cast<std::uint32_t>(count);
  }

  bool present(F feature) const { return model_i.getFeatureCount(feature) != 0; }

  // Emits each row once at the feature's base address plus its offset; for a base of 0x1000 the
  // TIME row of the status block lands at 0x1014. Returns false only if units were required and
  // there are none, in which case nothing was emitted. The fields `secondPass`, `where`, `stream`
  // and `needs` are ignored, so rows that rely on them belong in a unit group.
  template <std::size_t N>
  bool blockGroup(F feature, const RowSpec (&rows)[N], bool needsUnits) {
    if (needsUnits && !present(feature)) {
      return false;
    }
    const std::uint32_t base = model_i.getFeatureBaseAddress(feature);
    for (const RowSpec& row : rows) {
      emit(prefix_i + row.path, base + row.offset, row.kind, row.flags);
    }
    return true;
  }

  // Expands a table for each unit of `feature`. That feature alone sets the number of units;
  // `data` only supplies addresses, or a limit for AT_DATA_UNIT_IF rows. With no units nothing is
  // emitted, so unlike blockGroup no presence flag is needed.
  template <std::size_t N>
  void unitGroup(F feature, const RowSpec (&rows)[N], F data = kNoBlock, const char* stem = "",
                 Index_enum index = ONE_DIGIT) {
    // A DECIMAL group uses the reported count as it is, with no cap and no warning.
    const std::uint32_t count = index == ONE_DIGIT ? units(feature) : model_i.getFeatureCount(feature);
    // The pass is the outermost loop so that second-pass rows follow the first-pass rows of all
    // units. Two boxcars give the plain rows of unit 0, those of unit 1, then SAMPLE of 0 and
    // SAMPLE of 1. Swapping the two outer loops would put each SAMPLE right behind its own unit.
    for (bool secondPass : {false, true}) {
      for (std::uint32_t unit = 0; unit < count; ++unit) {
        for (const RowSpec& row : rows) {
          if (row.secondPass == secondPass) {
            unitRow(feature, row, unit, data, stem);
          }
        }
      }
    }
  }

  // Turns one table row into at most one node for one unit. It first decides whether the row
  // applies, then finds the base address, and builds the path only for rows that survive, so a
  // skipped row costs no string.
  void unitRow(F feature, const RowSpec& row, std::uint32_t unit, F data, const char* stem) {
    if ((row.needs == REQUIRES_ADC_SELECT && !model_i.hasAdcSelect()) ||
        (row.needs == REQUIRES_OSC_SELECT && !model_i.hasOscSelect())) {
      return;
    }
    std::uint32_t address = 0;
    // Each case either sets `address` or returns, so the initial 0 is not emitted as a base. A new
    // Where_enum value needs a case here, or its rows would be placed at their bare offsets.
    switch (row.where) {
      case AT_UNIT:
        address = model_i.getFeatureAddress(feature, unit);
        break;
      case AT_DATA_UNIT:
        address = model_i.getFeatureAddress(data, unit);
        break;
      case AT_DATA_UNIT_IF:
        // Checked before the lookup, so the model is not asked for a data unit beyond the count.
        // With three boxcars and two data units, units 0 and 1 get a SAMPLE row and unit 2 gets
        // none.
        if (unit >= model_i.getFeatureCount(data)) return;
        address = model_i.getFeatureAddress(data, unit);
        break;
      case AT_STREAM_UNIT:
        // One stream unit serves every scope. Its rows are entered once,
        // under the first scope, so that the node at each of these
        // addresses carries the one path that leads to it.
        if (unit != 0 || !present(row.stream)) return;
        address = model_i.getFeatureAddress(row.stream, 0);
        break;
    }
    emit(expand(row.path, unit, stem), address + row.offset, row.kind, row.flags);
  }

  // Written out because the temperatures are generated, not listed. They come first although their
  // addresses are higher: temperature 2 is at base + 0x08 + 8 = base + 0x10, while the table rows
  // after them are at 0x00 and 0x04.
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
    // The unit count of the mixer feature is used as the number of channels of each output. Both
    // counts are capped, so the output and channel parts of a path remain single digits.
    const std::uint32_t channels = units(DeviceBase::FEATURE_OUTMUX);
    for (std::uint32_t n = 0; n < outputs; ++n) {
      // `n` is an output index, but it is looked up in the mixer feature. Using FEATURE_HFOUT here
      // would put the channel rows on top of the output's own settings.
      const std::uint32_t mixer = model_i.getFeatureAddress(DeviceBase::FEATURE_OUTMUX, n);
      const std::string output = expand("/SIGOUTS/#/", n, "");
      for (std::uint32_t m = 0; m < channels; ++m) {
        const std::string channel = std::to_string(m);
        // A channel takes 8 bytes, the enable word first and the amplitude behind it. Channel 1
        // thus has its enable at mixer + 8 and its amplitude at mixer + 12.
        emit(output + "ENABLES/" + channel, mixer + 8 * m, KIND_UINT32, 0x00);
        emit(output + "AMPLITUDES/" + channel, mixer + 8 * m + 4, KIND_FLOAT, 0x00);
      }
    }
  }

  // Two converter units make one aux input: the even unit also carries the
  // input's averaging setting.
  void walkAuxInputs() {
    // Counts converter units, not aux inputs. The /AUXINS rows are numbered by input and the
    // /RAW/AUXINS rows by converter, so the same digit in the two paths means different things.
    const std::uint32_t count = units(DeviceBase::FEATURE_AUXADC);
    for (std::uint32_t u = 0; u < count; ++u) {
      const std::uint32_t address = model_i.getFeatureAddress(DeviceBase::FEATURE_AUXADC, u);
      // Four units give AVERAGING for input 0 from unit 0 and for input 1 from unit 2, and raw
      // rows numbered 0 to 3. With an odd count the last unit still yields an AVERAGING row, as it
      // is even.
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
    // Read directly, not through units, so there is no cap and indices may have several digits.
    const std::uint32_t count = model_i.getFeatureCount(DeviceBase::FEATURE_DEBUG);
    if (count == 0) {
      return;
    }
    const std::uint32_t base = model_i.getFeatureBaseAddress(DeviceBase::FEATURE_DEBUG);
    for (std::uint32_t n = 0; n < count; ++n) {
      // The address is computed from the base and does not go through getFeatureAddress: unit 12
      // is at base + 48.
      emit(expand("/RAW/VOSMERDEBUG/#/VALUE", n, ""), base + 4 * n, KIND_UINT32, kDebugFlags);
    }
  }

  // Per-demodulator and per-PID nodes that the worker fills from the shared
  // stream records; the demodulator count is the one the worker splits by.
  void walkServerStreams() {
    // Calls limited directly because this count is a member of the model and not a feature count.
    // Taking it from FEATURE_DEMOD could give SAMPLE nodes that do not match how the stream is
    // split.
    const std::uint32_t demods = limited(model_i.demodCount_i, "DEMOD");
    for (std::uint32_t n = 0; n < demods; ++n) {
      // These addresses start from a constant, not from a feature of the device. Demodulators are
      // one address apart, not four, since the address only has to tell the nodes apart by index.
      emit(expand("/DEMODS/#/SAMPLE", n, ""), kDemodSampleBase + n, KIND_SINGLE_DEMOD, kServerStreamFlags);
    }
    const std::uint32_t pids = units(DeviceBase::FEATURE_PID);
    for (std::uint32_t n = 0; n < pids; ++n) {
      // Three nodes sit at 0, 4 and 8 within each PID's slot, so the stride has to be larger than
      // 8. With a stride of 4, ERROR of PID 0 and VALUE of PID 1 would get the same address.
      const std::uint32_t base = kPidStreamBase + kPidStreamStride * n;
      emit(expand("/PIDS/#/STREAM/VALUE", n, ""), base + 0x0, KIND_STREAM_PID_VALUE, kServerStreamFlags);
      emit(expand("/PIDS/#/STREAM/ERROR", n, ""), base + 0x4, KIND_STREAM_PID_ERROR, kServerStreamFlags);
      emit(expand("/PIDS/#/STREAM/SHIFT", n, ""), base + 0x8, KIND_STREAM_PID_SHIFT, kServerStreamFlags);
    }
  }

  // Fixed rows with ready addresses that do not depend on the device's features; only the prefix
  // varies. They share one set of flags but carry their own initial value, and their paths are not
  // expanded.
  void walkServerRows() {
    for (const ServerRowSpec& row : kServerRows) {
      emit(prefix_i + row.path, row.address, row.kind, kServerRowFlags, row.initial);
    }
  }

  const DeviceVosmer& model_i;
  // A reference to the caller's sink, not a copy, so any state the sink gathers stays with the
  // caller.
  const RowSink& sink_i;
  std::string prefix_i;
};

}  // namespace

// The RowWalk is a temporary that lasts for this one statement, which keeps its references valid
// throughout. The sink is called synchronously, and has received the last row when this returns.
// Nothing is cached, so each call reads the counts and addresses from the model again; walks that
// are to agree need an unchanged model between them.
void DeviceVosmer::walkRows(const RowSink& sink) const { RowWalk(*this, sink).run(); }

}  // namespace norvex
