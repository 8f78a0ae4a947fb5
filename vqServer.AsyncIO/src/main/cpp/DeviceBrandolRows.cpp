// The row table of the full tree of a DeviceBrandol device. Both maps of a
// connection (path to address, address to node) are filled by walking these
// rows, so a path always leads to the node that carries that very path.
//
// Groups come in listing order. A unit group repeats its rows for every unit
// of its feature (all rows of unit 0 first), then its second-pass rows for
// every unit. In row paths '#' stands for the unit index and '$' for the
// group's stem.

#include "DeviceBrandol.hpp"
#include "DeviceServerRows.hpp"

#include "VQLogger.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace norvex {

namespace {

using namespace detail;
using F = DeviceBase::Feature_enum;

// Selects which feature and unit give the base address a unit row's offset is added to; unitRow
// resolves it. Rows that leave it out get AT_UNIT. Two rows of one table can therefore share an
// offset without sharing an address.
enum Where_enum : std::uint8_t {
  AT_UNIT,          // unit n of the group's feature
  AT_DATA_UNIT,     // unit n of the group's data feature
  AT_DATA_UNIT_IF,  // the same, only for n below the data feature's count
  AT_STREAM_UNIT,   // unit 0 of `stream`, only when it has units; see walkUnitGroup
};

// A condition on the model besides the unit count: unitRow drops the row where the model's
// hasAdcSelect() or hasOscSelect() says no. The other rows of the same unit are not affected.
enum Requires_enum : std::uint8_t { REQUIRES_NOTHING, REQUIRES_ADC_SELECT, REQUIRES_OSC_SELECT };

// One node of a group, as a pattern of its path and an offset. The tables fill it by position, and
// most rows stop after flags, so a new field belongs at the end with a default; inserting one
// earlier would shift the values in the longer rows. blockGroup reads only the first four fields
// and copies the path literally, so '#' and '$', secondPass, where, stream and needs work in unit
// groups only.
struct RowSpec {
  const char* path;
  std::uint32_t offset;
  NodeKind_enum kind;
  std::uint32_t flags;
  // Puts the row behind the first-pass rows of the group's last unit instead of among its own
  // unit's rows.
  bool secondPass = false;
  Where_enum where = AT_UNIT;
  // Read only for AT_STREAM_UNIT, where it names the feature that holds the address.
  F stream = DeviceBase::FEATURE_NO_BLOCK;
  Requires_enum needs = REQUIRES_NOTHING;
};

// Rows whose index is a decimal number rather than a unit: path + i at
// start + 4 * i, for i from first to last.
struct RangeSpec {
  const char* path;
  std::uint32_t first;
  std::uint32_t last;
  // The offset that index 0 would have, even where first is higher. Temperature 7 with start 0x88
  // lies at 0x88 + 4 * 7 = 0xA4.
  std::uint32_t start;
  NodeKind_enum kind;
  std::uint32_t flags;
};

constexpr bool kSecond = true;

// --- Block groups: base address of the feature + offset ------------------

const RowSpec kSysmonRows[] = {
    {"/STATS/PHYSICAL/FANSPEED", 0x124, KIND_FLOAT, 8},
};
// The temperatures and currents are each split over two register runs but numbered through. The
// runs join without overlap: temperatures 7 to 11 at 0xA4 to 0xB4, currents 7 to 10 at 0xB8 to
// 0xC4, voltages at 0xC8 to 0xE0, currents 0 to 6 at 0xE4 to 0xFC and temperatures 0 to 6 at 0x100
// to 0x118. A changed start or bound could put two paths on one address.
const RangeSpec kSysmonRanges[] = {
    {"/STATS/PHYSICAL/TEMPERATURES/", 0, 6, 0x100, KIND_FLOAT, 8},
    {"/STATS/PHYSICAL/TEMPERATURES/", 7, 11, 0x88, KIND_FLOAT, 8},
    {"/STATS/PHYSICAL/CURRENTS/", 0, 6, 0xE4, KIND_FLOAT, 8},
    {"/STATS/PHYSICAL/CURRENTS/", 7, 10, 0x9C, KIND_FLOAT, 8},
    {"/STATS/PHYSICAL/VOLTAGES/", 0, 6, 0xC8, KIND_FLOAT, 8},
};
// Forty values from 0x00 to 0x9C, ending just below the counter at 0xA0.
const RangeSpec kSysmonRawRanges[] = {
    {"/RAW/STATS/PHYSICAL/VOLTAGES/", 0, 39, 0x00, KIND_FLOAT, 8},
};
const RowSpec kSysmonRawRows[] = {
    {"/RAW/STATS/PHYSICAL/ACQUISITIONCOUNTERTEST", 0xA0, KIND_UINT32, 8},
    {"/RAW/STATS/PHYSICAL/ACQUISITIONCOUNTERI2C", 0x11C, KIND_UINT32, 8},
    {"/RAW/STATS/PHYSICAL/ACQUISITIONMODE", 0x120, KIND_UINT32, 16},
    {"/RAW/STATS/PHYSICAL/TRIGGERFEEDBACK", 0x128, KIND_UINT32, 16},
};

// These rows mix paths under /STATUS, /STATS and /RAW, since a group follows the feature that
// holds the registers and not the path. TIME is 64 bits wide, so the next offset after 0x14 is
// 0x1C.
const RowSpec kStatusRows[] = {
    {"/STATUS/FLAGS/BINARY", 0x00, KIND_UINT32, 10},
    {"/STATUS/ADC0MIN", 0x04, KIND_INT32, 10},
    {"/STATUS/ADC0MAX", 0x08, KIND_INT32, 10},
    {"/STATUS/ADC1MIN", 0x0C, KIND_INT32, 10},
    {"/STATUS/ADC1MAX", 0x10, KIND_INT32, 10},
    {"/STATUS/TIME", 0x14, KIND_UINT64, 10},
    {"/RAW/STATUS/MINUTESOFSERVICE", 0x1C, KIND_UINT32, 8},
    {"/STATS/PHYSICAL/FPGA/TEMP", 0x20, KIND_FLOAT, 8},
    {"/STATS/PHYSICAL/FPGA/CORE", 0x24, KIND_FLOAT, 8},
    {"/STATS/PHYSICAL/FPGA/AUX", 0x28, KIND_FLOAT, 8},
    {"/RAW/STATS/FWLOAD", 0x2C, KIND_FLOAT, 8},
};

// One node for the stream shared by the demodulators, hence no '#'; walkServerStreams adds the
// per-demodulator SAMPLE nodes.
const RowSpec kDemodStreamRows[] = {
    {"/RAW/SAMPLES", 0x00, KIND_DEMOD, 76},
};

// The 64-bit MANUFACTURERPARAM takes 0x10 to 0x17. The COMPDELAY/DELAYS and BOARDREVISIONS entries
// have their index written out, because '#' is not expanded in a block group.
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

const RowSpec kPresetRows[] = {
    {"/SYSTEM/PRESET/DEFAULT", 0x00, KIND_UINT32, 16},
    {"/SYSTEM/PRESET/INDEX", 0x04, KIND_UINT32, 16},
    {"/SYSTEM/PRESET/LOAD", 0x08, KIND_UINT32, 16},
    {"/SYSTEM/PRESET/SAVE", 0x0C, KIND_UINT32, 16},
    {"/SYSTEM/PRESET/ERASE", 0x10, KIND_UINT32, 16},
    {"/SYSTEM/PRESET/BUSY", 0x14, KIND_UINT32, 8},
    {"/SYSTEM/PRESET/ERROR", 0x18, KIND_UINT32, 8},
};

// This table and the four below hold one row each, because every one belongs to a feature of its
// own and its node sits at that feature's base address.
const RowSpec kFwLogRows[] = {{"/SYSTEM/FWLOG", 0x00, KIND_FWLOG, 12}};
const RowSpec kScalingDemodRows[] = {{"/RAW/SCALING/DEMODS", 0x00, KIND_SCALING_DEMOD, 8}};
const RowSpec kScalingBoxcarRows[] = {{"/RAW/SCALING/BOXCARS", 0x00, KIND_SCALING_BOXCAR, 8}};
const RowSpec kScalingPidRows[] = {{"/RAW/SCALING/PIDS", 0x00, KIND_SCALING_PID, 8}};
const RowSpec kScalingAuxInRows[] = {{"/RAW/SCALING/AUXINS", 0x00, KIND_SCALING_AUXIN, 8}};

const RowSpec kIoTimingRows[] = {
    {"/RAW/SYSTEM/IOTIMING/SCORE", 0x00, KIND_UINT32, 8},
    {"/RAW/SYSTEM/IOTIMING/CALIBRATE", 0x04, KIND_UINT32, 16},
    {"/RAW/SYSTEM/IOTIMING/PHASE", 0x08, KIND_UINT32, 16},
    {"/RAW/SYSTEM/IOTIMING/POS1", 0x0C, KIND_UINT32, 16},
    {"/RAW/SYSTEM/IOTIMING/POS2", 0x10, KIND_UINT32, 16},
    {"/RAW/SYSTEM/IOTIMING/FLAGS", 0x14, KIND_UINT32, 8},
    {"/RAW/SYSTEM/IOTIMING/ERRORS", 0x18, KIND_UINT32, 8},
    {"/RAW/SYSTEM/IOTIMING/OKS", 0x1C, KIND_UINT32, 8},
    {"/RAW/SYSTEM/IOTIMING/TESTPATTERN", 0x20, KIND_UINT32, 16},
};

const RowSpec kSelfTestRows[] = {
    {"/RAW/BIST/ENABLE", 0x00, KIND_UINT32, 16},
    {"/RAW/BIST/INPUTSELECT", 0x04, KIND_UINT32, 16},
    {"/RAW/BIST/RANGE", 0x08, KIND_UINT32, 16},
    {"/RAW/BIST/MEASURE", 0x0C, KIND_UINT32, 16},
    {"/RAW/BIST/VALUE", 0x10, KIND_FLOAT, 16},
    {"/RAW/BIST/OFFSET", 0x14, KIND_FLOAT, 16},
    {"/RAW/BIST/GAIN", 0x18, KIND_FLOAT, 16},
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

const RowSpec kCommunicationRows[] = {
    {"/RAW/SYSTEM/CONNECT", 0x00, KIND_UINT32, 16},
    {"/RAW/SYSTEM/STREAMPORT", 0x04, KIND_UINT32, 16},
    {"/RAW/SYSTEM/STREAMENABLE", 0x08, KIND_UINT32, 16},
    {"/SYSTEM/JUMBO", 0x0C, KIND_UINT32, 16},
    {"/SYSTEM/SAVEPORTS", 0x40, KIND_UINT32, 16},
    {"/SYSTEM/PORTTCP", 0x44, KIND_UINT32, 16},
    {"/SYSTEM/PORTUDP", 0x48, KIND_UINT32, 16},
};

// --- Unit groups: unit n of the feature + offset -------------------------

const RowSpec kOscillatorRows[] = {
    {"/OSCS/#/FREQ", 0x00, KIND_FREQ, 0},
};

// ADCSELECT and OSCSELECT spell out the default fields only to reach needs, the last one. A model
// without the selectors lists the demodulator without these two rows and keeps the offsets of the
// others.
const RowSpec kDemodulatorRows[] = {
    {"/DEMODS/#/ADCSELECT", 0x00, KIND_UINT32, 0, false, AT_UNIT, DeviceBase::FEATURE_NO_BLOCK, REQUIRES_ADC_SELECT},
    {"/DEMODS/#/ORDER", 0x04, KIND_UINT32, 0},
    {"/DEMODS/#/RATE", 0x0C, KIND_FLOAT, 0},
    {"/DEMODS/#/OSCSELECT", 0x10, KIND_UINT32, 0, false, AT_UNIT, DeviceBase::FEATURE_NO_BLOCK, REQUIRES_OSC_SELECT},
    {"/DEMODS/#/HARMONIC", 0x14, KIND_UINT32, 0},
    {"/DEMODS/#/PHASESHIFT", 0x18, KIND_FLOAT, 0},
    {"/DEMODS/#/SINC", 0x1C, KIND_UINT32, 0},
    {"/DEMODS/#/BYPASS", 0x20, KIND_UINT32, 0},
    {"/DEMODS/#/TIMECONSTANT", 0x24, KIND_FLOAT, 0},
    {"/DEMODS/#/ENABLE", 0x28, KIND_UINT32, 0},
    {"/DEMODS/#/FREQ", 0x2C, KIND_FREQ, 8},
    {"/DEMODS/#/TRIGGER", 0x3C, KIND_UINT32, 0},
};

const RowSpec kExtRefRows[] = {
    {"/EXTREFS/#/ENABLE", 0x00, KIND_UINT32, 0},
    {"/EXTREFS/#/ADCSELECT", 0x04, KIND_UINT32, 8},
};

const RowSpec kTriggerInRows[] = {
    {"/TRIGGERS/IN/#/IMP50", 0x00, KIND_UINT32, 0},
    {"/TRIGGERS/IN/#/LEVEL", 0x04, KIND_FLOAT, 0},
    {"/RAW/TRIGGERS/IN/#/AUTOTHRESHOLD", 0x08, KIND_UINT32, 16},
};

// Rows stand in the order they are listed, not by offset: PULSEWIDTH at 0x10 comes before
// STATICVALUE at 0x08. Sorting a table by offset would change the listing.
const RowSpec kTriggerOutRows[] = {
    {"/TRIGGERS/OUT/#/SOURCE", 0x00, KIND_UINT32, 0},
    {"/TRIGGERS/OUT/#/DRIVE", 0x04, KIND_UINT32, 0},
    {"/TRIGGERS/OUT/#/PULSEWIDTH", 0x10, KIND_FLOAT, 0},
    {"/RAW/TRIGGERS/OUT/#/STATICVALUE", 0x08, KIND_UINT32, 16},
    {"/RAW/TRIGGERS/OUT/#/STATICENABLE", 0x0C, KIND_UINT32, 16},
};

// The stream rows, each its own pass.
const RowSpec kPidRawStreamRows[] = {{"/RAW/PIDS/#/STREAM/SAMPLES", 0x00, KIND_STREAM_PID, 76, false, AT_DATA_UNIT}};
// This and the two stream tables below belong to the stream feature itself, so AT_UNIT already
// gives the stream's address and the node count follows the stream's units. The raw PID stream
// above counts the PID units instead and needs the data feature for its address.
const RowSpec kDioStreamRows[] = {{"/DIOS/#/INPUT", 0x00, KIND_DIO, 76}};
const RowSpec kAuxInStreamRows[] = {{"/AUXINS/#/SAMPLE", 0x00, KIND_AUXIN, 76}};
const RowSpec kScopeWaveRows[] = {{"/SCOPES/#/WAVE", 0x00, KIND_SCOPE, 76}};

// The STREAM rows take their addresses from the SCSTR and SCSTRDAT features, so their 0x00, 0x04
// and 0x08 do not collide with ENABLE, TIME and TRIGENABLE of the scope. The CHANNELS indexes are
// written out, as '#' is already the scope. Offsets are scattered and not in row order, so look
// through the whole table for a free one before adding a row.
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
    {"/SIGINS/#/AC", 0x04, KIND_UINT32, 0},
    {"/SIGINS/#/IMP50", 0x08, KIND_UINT32, 0},
    {"/SIGINS/#/BW", 0x20, KIND_UINT32, 0},
    {"/SIGINS/#/ON", 0x24, KIND_UINT32, 0},
    {"/SIGINS/#/RANGE", 0x28, KIND_FLOAT, 0},
    {"/SIGINS/#/MIN", 0x34, KIND_FLOAT, 0},
    {"/SIGINS/#/MAX", 0x38, KIND_FLOAT, 0},
    {"/SIGINS/#/AUTORANGE", 0x40, KIND_UINT32, 16},
    {"/RAW/SIGINS/#/GAIN", 0x00, KIND_UINT32, 16},
    {"/RAW/SIGINS/#/OFFSET", 0x0C, KIND_UINT32, 16},
    {"/RAW/SIGINS/#/REF", 0x10, KIND_UINT32, 16},
    {"/RAW/SIGINS/#/ATT0", 0x14, KIND_UINT32, 16},
    {"/RAW/SIGINS/#/ATT1", 0x18, KIND_UINT32, 16},
    {"/RAW/SIGINS/#/ATT2", 0x1C, KIND_UINT32, 16},
    {"/RAW/SIGINS/#/FSC", 0x2C, KIND_UINT32, 16},
    {"/RAW/SIGINS/#/RANGE", 0x30, KIND_FLOAT, 16},
};

// OFFSET at 0x30 and the /RAW one at 0x0C are different registers of different kinds. The ENABLES
// and AMPLITUDES of an output are not here, since walkOutputMixer takes them from another feature.
const RowSpec kSignalOutputRows[] = {
    {"/SIGOUTS/#/IMP50", 0x14, KIND_UINT32, 0},
    {"/SIGOUTS/#/ON", 0x00, KIND_UINT32, 0},
    {"/SIGOUTS/#/RANGE", 0x04, KIND_FLOAT, 0},
    {"/SIGOUTS/#/OVER", 0x24, KIND_UINT32, 8},
    {"/SIGOUTS/#/OFFSET", 0x30, KIND_FLOAT, 0},
    {"/SIGOUTS/#/AUTORANGE", 0x20, KIND_UINT32, 0},
    {"/RAW/SIGOUTS/#/ATT", 0x08, KIND_UINT32, 16},
    {"/RAW/SIGOUTS/#/OFFSET", 0x0C, KIND_UINT32, 16},
    {"/RAW/SIGOUTS/#/STATUS", 0x10, KIND_UINT32, 8},
    {"/RAW/SIGOUTS/#/REFERENCE", 0x1C, KIND_UINT32, 16},
    {"/RAW/SIGOUTS/#/FSC", 0x28, KIND_UINT32, 16},
    {"/RAW/SIGOUTS/#/DACOFFSET", 0x2C, KIND_INT32, 16},
};

const RowSpec kPllRows[] = {
    {"/PLLS/#/RATE", 0x04, KIND_FLOAT, 0},
    {"/PLLS/#/SETPOINT", 0x08, KIND_FLOAT, 0},
    {"/PLLS/#/DLIMITTIMECONSTANT", 0x0C, KIND_FLOAT, 0},
    {"/PLLS/#/LIMITUPPER", 0x10, KIND_FLOAT, 0},
    {"/PLLS/#/LIMITLOWER", 0x14, KIND_FLOAT, 0},
    {"/PLLS/#/AUTOCOEFF", 0x40, KIND_UINT32, 0},
    {"/PLLS/#/P", 0x18, KIND_FLOAT, 0},
    {"/PLLS/#/I", 0x1C, KIND_FLOAT, 0},
    {"/PLLS/#/D", 0x20, KIND_FLOAT, 0},
    {"/PLLS/#/DEMODSELECT", 0x28, KIND_UINT32, 0},
    {"/PLLS/#/OSCSELECT", 0x2C, KIND_UINT32, 0},
    {"/PLLS/#/ORDER", 0x30, KIND_UINT32, 0},
    {"/PLLS/#/TIMECONSTANT", 0x34, KIND_FLOAT, 0},
    {"/PLLS/#/AUTOBW", 0x38, KIND_UINT32, 0},
    {"/PLLS/#/LOWBW", 0x3C, KIND_UINT32, 0},
    {"/PLLS/#/CENTER", 0x48, KIND_DOUBLE, 0},
    {"/PLLS/#/PHASEUNWRAP", 0x5C, KIND_UINT32, 0},
    {"/PLLS/#/ENABLE", 0x00, KIND_UINT32, 0},
    {"/RAW/PLLS/#/RELOCK", 0x60, KIND_UINT32, 0},
};

// From INPUTSELECT on, the settings come in threes, carrier, sideband 0 and sideband 1, at
// consecutive offsets: ORDER at 0x3C, 0x40 and 0x44. MODE has only the two sidebands, at 0x0C and
// 0x10.
const RowSpec kModulatorRows[] = {
    {"/MODS/#/ENABLE", 0x00, KIND_UINT32, 0},
    {"/MODS/#/OUTPUT", 0x04, KIND_UINT32, 0},
    {"/MODS/#/MODE", 0x08, KIND_UINT32, 0},
    {"/MODS/#/SIDEBANDS/0/MODE", 0x0C, KIND_UINT32, 0},
    {"/MODS/#/SIDEBANDS/1/MODE", 0x10, KIND_UINT32, 0},
    {"/MODS/#/FREQDEVENABLE", 0x14, KIND_UINT32, 0},
    {"/MODS/#/FREQDEV", 0x18, KIND_FLOAT, 0},
    {"/MODS/#/INDEX", 0x1C, KIND_FLOAT, 0},
    {"/MODS/#/SAMPLEENABLE", 0x20, KIND_UINT32, 0},
    {"/MODS/#/OPERATION", 0x24, KIND_UINT32, 0},
    {"/MODS/#/RATE", 0x28, KIND_FLOAT, 0},
    {"/MODS/#/TRIGGER", 0x2C, KIND_UINT32, 0},
    {"/MODS/#/CARRIER/INPUTSELECT", 0x30, KIND_UINT32, 0},
    {"/MODS/#/SIDEBANDS/0/INPUTSELECT", 0x34, KIND_UINT32, 0},
    {"/MODS/#/SIDEBANDS/1/INPUTSELECT", 0x38, KIND_UINT32, 0},
    {"/MODS/#/CARRIER/ORDER", 0x3C, KIND_UINT32, 0},
    {"/MODS/#/SIDEBANDS/0/ORDER", 0x40, KIND_UINT32, 0},
    {"/MODS/#/SIDEBANDS/1/ORDER", 0x44, KIND_UINT32, 0},
    {"/MODS/#/CARRIER/TIMECONSTANT", 0x48, KIND_FLOAT, 0},
    {"/MODS/#/SIDEBANDS/0/TIMECONSTANT", 0x4C, KIND_FLOAT, 0},
    {"/MODS/#/SIDEBANDS/1/TIMECONSTANT", 0x50, KIND_FLOAT, 0},
    {"/MODS/#/CARRIER/OSCSELECT", 0x54, KIND_UINT32, 0},
    {"/MODS/#/SIDEBANDS/0/OSCSELECT", 0x58, KIND_UINT32, 0},
    {"/MODS/#/SIDEBANDS/1/OSCSELECT", 0x5C, KIND_UINT32, 0},
    {"/MODS/#/CARRIER/HARMONIC", 0x60, KIND_UINT32, 0},
    {"/MODS/#/SIDEBANDS/0/HARMONIC", 0x64, KIND_UINT32, 0},
    {"/MODS/#/SIDEBANDS/1/HARMONIC", 0x68, KIND_UINT32, 0},
    {"/MODS/#/CARRIER/PHASESHIFT", 0x6C, KIND_FLOAT, 0},
    {"/MODS/#/SIDEBANDS/0/PHASESHIFT", 0x70, KIND_FLOAT, 0},
    {"/MODS/#/SIDEBANDS/1/PHASESHIFT", 0x74, KIND_FLOAT, 0},
    {"/MODS/#/CARRIER/ENABLE", 0x78, KIND_UINT32, 0},
    {"/MODS/#/SIDEBANDS/0/ENABLE", 0x7C, KIND_UINT32, 0},
    {"/MODS/#/SIDEBANDS/1/ENABLE", 0x80, KIND_UINT32, 0},
    {"/MODS/#/CARRIER/AMPLITUDE", 0x84, KIND_FLOAT, 0},
    {"/MODS/#/SIDEBANDS/0/AMPLITUDE", 0x88, KIND_FLOAT, 0},
    {"/MODS/#/SIDEBANDS/1/AMPLITUDE", 0x8C, KIND_FLOAT, 0},
};

// SAMPLE has offset 0x00 like ENABLE but counts from the unit's address in the data feature passed
// to unitGroup. It is left out for units beyond that feature's count, so a boxcar can have
// settings and no stream.
const RowSpec kBoxcarRows[] = {
    {"/BOXCARS/#/ENABLE", 0x00, KIND_UINT32, 0},
    {"/BOXCARS/#/PERIODS", 0x04, KIND_UINT32, 0},
    {"/BOXCARS/#/WINDOWSTART", 0x08, KIND_FLOAT, 0},
    {"/BOXCARS/#/RATE", 0x0C, KIND_FLOAT, 8},
    {"/BOXCARS/#/VALUE", 0x10, KIND_FLOAT, 8},
    {"/BOXCARS/#/OVERFLOW", 0x14, KIND_UINT32, 8},
    {"/BOXCARS/#/INPUTSELECT", 0x18, KIND_UINT32, 0},
    {"/BOXCARS/#/OSCSELECT", 0x1C, KIND_UINT32, 0},
    {"/BOXCARS/#/DECIMATION", 0x20, KIND_INT32, 8},
    {"/BOXCARS/#/FREQOVERFLOW", 0x24, KIND_UINT32, 8},
    {"/BOXCARS/#/FIFOOVERFLOW", 0x28, KIND_UINT32, 8},
    {"/BOXCARS/#/LIMITRATE", 0x2C, KIND_FLOAT, 0},
    {"/BOXCARS/#/BASELINE/ENABLE", 0x30, KIND_UINT32, 0},
    {"/BOXCARS/#/BASELINE/WINDOWSTART", 0x34, KIND_FLOAT, 0},
    {"/BOXCARS/#/AVERAGERBANDWIDTH", 0x38, KIND_FLOAT, 0},
    {"/BOXCARS/#/WINDOWSIZE", 0x3C, KIND_FLOAT, 0},
    {"/BOXCARS/#/PERIODOVERFLOWEVENTS", 0x4C, KIND_UINT32, 8},
    {"/RAW/BOXCARS/#/FORMAT", 0x40, KIND_UINT32, 0},
    {"/BOXCARS/#/OVERLAPEVENTS", 0x44, KIND_UINT32, 8},
    {"/BOXCARS/#/WRAPAROUNDEVENTS", 0x48, KIND_UINT32, 8},
    {"/BOXCARS/#/SAMPLE", 0x00, KIND_BOXCAR, 76, kSecond, AT_DATA_UNIT_IF},
};

const RowSpec kOutputPwaRows[] = {
    {"/OUTPUTPWAS/#/ENABLE", 0x00, KIND_UINT32, 0},
    {"/OUTPUTPWAS/#/SINGLE", 0x04, KIND_UINT32, 0},
    {"/OUTPUTPWAS/#/OSCSELECT", 0x08, KIND_UINT32, 0},
    {"/OUTPUTPWAS/#/INPUTSELECT", 0x0C, KIND_UINT32, 0},
    {"/OUTPUTPWAS/#/MODE", 0x10, KIND_UINT32, 0},
    {"/OUTPUTPWAS/#/HARMONIC", 0x14, KIND_UINT32, 0},
    {"/OUTPUTPWAS/#/SHIFT", 0x18, KIND_FLOAT, 0},
    {"/OUTPUTPWAS/#/TERMINATION", 0x1C, KIND_UINT32, 0},
    {"/OUTPUTPWAS/#/SAMPLECOUNT", 0x20, KIND_UINT64, 0},
    {"/OUTPUTPWAS/#/HOLDOFF", 0x28, KIND_FLOAT, 0},
    {"/OUTPUTPWAS/#/PROGRESS", 0x2C, KIND_FLOAT, 8},
    {"/OUTPUTPWAS/#/STATUS", 0x30, KIND_UINT32, 8},
    {"/OUTPUTPWAS/#/ACQUISITIONTIME", 0x34, KIND_FLOAT, 8},
    {"/OUTPUTPWAS/#/LOOPTIME", 0x38, KIND_FLOAT, 8},
    {"/OUTPUTPWAS/#/WAVE", 0x00, KIND_PWA, 76, kSecond, AT_DATA_UNIT_IF},
};

const RowSpec kInputPwaRows[] = {
    {"/INPUTPWAS/#/ENABLE", 0x00, KIND_UINT32, 0},
    {"/INPUTPWAS/#/SINGLE", 0x04, KIND_UINT32, 0},
    {"/INPUTPWAS/#/OSCSELECT", 0x08, KIND_UINT32, 0},
    {"/INPUTPWAS/#/INPUTSELECT", 0x0C, KIND_UINT32, 0},
    {"/INPUTPWAS/#/MODE", 0x10, KIND_UINT32, 0},
    {"/INPUTPWAS/#/HARMONIC", 0x14, KIND_UINT32, 0},
    {"/INPUTPWAS/#/SHIFT", 0x18, KIND_FLOAT, 0},
    {"/INPUTPWAS/#/TERMINATION", 0x1C, KIND_UINT32, 0},
    {"/INPUTPWAS/#/SAMPLECOUNT", 0x20, KIND_UINT64, 0},
    {"/INPUTPWAS/#/HOLDOFF", 0x28, KIND_FLOAT, 0},
    {"/INPUTPWAS/#/PROGRESS", 0x2C, KIND_FLOAT, 8},
    {"/INPUTPWAS/#/STATUS", 0x30, KIND_UINT32, 8},
    {"/INPUTPWAS/#/ACQUISITIONTIME", 0x34, KIND_FLOAT, 8},
    {"/INPUTPWAS/#/LOOPTIME", 0x38, KIND_FLOAT, 8},
    {"/INPUTPWAS/#/INPUTINTERLOCK", 0x3C, KIND_UINT32, 0},
    {"/INPUTPWAS/#/WAVE", 0x00, KIND_PWA, 76, kSecond, AT_DATA_UNIT_IF},
};

// Cartesian and polar arithmetic units share their rows.
const RowSpec kArithmeticUnitRows[] = {
    {"/$/#/MODE", 0x00, KIND_UINT32, 0},
    {"/$/#/ENABLE", 0x04, KIND_UINT32, 0},
    {"/$/#/RATE", 0x08, KIND_FLOAT, 0},
    {"/$/#/OPS/0/DEMODSELECT", 0x10, KIND_UINT32, 0},
    {"/$/#/OPS/0/VALUE", 0x14, KIND_UINT32, 0},
    {"/$/#/OPS/0/COEFF", 0x18, KIND_UINT32, 0},
    {"/$/#/OPS/1/DEMODSELECT", 0x20, KIND_UINT32, 0},
    {"/$/#/OPS/1/VALUE", 0x24, KIND_UINT32, 0},
    {"/$/#/OPS/1/COEFF", 0x28, KIND_UINT32, 0},
    {"/$/#/VALUE", 0x30, KIND_FLOAT, 8},
    {"/$/#/SAMPLE", 0x00, KIND_AU, 76, false, AT_DATA_UNIT},
    {"/$/#/OPS/0/SCALE", 0x1C, KIND_FLOAT, 0, kSecond},
    {"/$/#/OPS/1/SCALE", 0x2C, KIND_FLOAT, 0, kSecond},
};

// PID units are walked twice: kPidRawStreamRows gives their raw stream early in the listing, this
// table their settings later. ENABLE has the lowest offset but is listed behind the settings.
const RowSpec kPidRows[] = {
    {"/PIDS/#/DLIMITTIMECONSTANT", 0x14, KIND_FLOAT, 0},
    {"/PIDS/#/LIMITUPPER", 0x18, KIND_FLOAT, 0},
    {"/PIDS/#/LIMITLOWER", 0x1C, KIND_FLOAT, 0},
    {"/PIDS/#/P", 0x20, KIND_FLOAT, 0},
    {"/PIDS/#/I", 0x24, KIND_FLOAT, 0},
    {"/PIDS/#/D", 0x28, KIND_FLOAT, 0},
    {"/PIDS/#/OVERFLOW", 0x30, KIND_UINT32, 8},
    {"/PIDS/#/OUTPUT", 0x38, KIND_UINT32, 0},
    {"/PIDS/#/OUTPUTCHANNEL", 0x34, KIND_UINT32, 0},
    {"/PIDS/#/SHIFT", 0x3C, KIND_FLOAT, 8},
    {"/PIDS/#/VALUE", 0x40, KIND_FLOAT, 8},
    {"/PIDS/#/ERROR", 0x44, KIND_FLOAT, 8},
    {"/PIDS/#/PHASEUNWRAP", 0x48, KIND_UINT32, 0},
    {"/PIDS/#/STREAM/RATE", 0x5C, KIND_FLOAT, 0},
    {"/PIDS/#/STREAM/DECIMATION", 0x60, KIND_UINT32, 8},
    {"/PIDS/#/RATE", 0x64, KIND_FLOAT, 0},
    {"/PIDS/#/MODE", 0x68, KIND_UINT32, 8},
    {"/PIDS/#/INPUT", 0x6C, KIND_UINT32, 0},
    {"/PIDS/#/INPUTCHANNEL", 0x70, KIND_UINT32, 0},
    {"/PIDS/#/SETPOINT", 0x10, KIND_FLOAT, 0},
    {"/PIDS/#/CENTER", 0x74, KIND_DOUBLE, 0},
    {"/PIDS/#/ENABLE", 0x00, KIND_UINT32, 0},
    {"/RAW/PIDS/#/RELOCK", 0x4C, KIND_UINT32, 0},
    {"/RAW/PIDS/#/RELOCKCNTR", 0x50, KIND_UINT32, 8},
    {"/RAW/PIDS/#/FLAGS", 0x7C, KIND_UINT32, 16},
    {"/RAW/PIDS/#/ERRORSTD", 0x88, KIND_FLOAT, 8},
};

const RowSpec kPresetRecordRows[] = {
    {"/SYSTEM/PRESET/RECORDS/#/VALID", 0x00, KIND_UINT32, 8},
    {"/SYSTEM/PRESET/RECORDS/#/TIMESTAMP", 0x04, KIND_UINT64, 16},
    {"/SYSTEM/PRESET/RECORDS/#/FEATURES", 0x0C, KIND_UINT64, 8},
    {"/SYSTEM/PRESET/RECORDS/#/LABEL", 0x14, KIND_PRESET_LABEL, 16},
};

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

const RowSpec kNetworkRows[] = {
    {"/SYSTEM/NICS/#/SAVEIP", 0x00, KIND_UINT32, 16},
    {"/SYSTEM/NICS/#/DEFAULTIP4", 0x04, KIND_IP4, 16},
    {"/SYSTEM/NICS/#/DEFAULTMASK", 0x08, KIND_IP4, 16},
    {"/SYSTEM/NICS/#/DEFAULTGATEWAY", 0x0C, KIND_IP4, 16},
    {"/SYSTEM/NICS/#/STATIC", 0x10, KIND_UINT32, 16},
    {"/SYSTEM/NICS/#/JUMBO", 0x14, KIND_UINT32, 16},
    {"/SYSTEM/NICS/#/MAC", 0x18, KIND_MAC, 8},
    {"/SYSTEM/NICS/#/IP4", 0x20, KIND_IP4, 8},
    {"/SYSTEM/NICS/#/MASK", 0x24, KIND_IP4, 8},
    {"/SYSTEM/NICS/#/GATEWAY", 0x28, KIND_IP4, 8},
};

const RowSpec kAuxOutputRows[] = {
    {"/AUXOUTS/#/VALUE", 0x1C, KIND_FLOAT, 8},
    {"/AUXOUTS/#/LIMITLOWER", 0x20, KIND_FLOAT, 0},
    {"/AUXOUTS/#/LIMITUPPER", 0x24, KIND_FLOAT, 0},
    {"/AUXOUTS/#/OUTPUTSELECT", 0x34, KIND_INT32, 0},
    {"/AUXOUTS/#/DEMODSELECT", 0x38, KIND_UINT32, 0},
    {"/AUXOUTS/#/PREOFFSET", 0x00, KIND_DOUBLE, 0},
    {"/AUXOUTS/#/SCALE", 0x10, KIND_FLOAT, 0},
    {"/AUXOUTS/#/OFFSET", 0x08, KIND_FLOAT, 0},
    {"/RAW/AUXOUTS/#/ON", 0x14, KIND_UINT32, 0},
    {"/RAW/AUXOUTS/#/OFFSET", 0x28, KIND_UINT32, 16},
    {"/RAW/AUXOUTS/#/DIR", 0x2C, KIND_UINT32, 16},
    {"/RAW/AUXOUTS/#/FSC", 0x30, KIND_UINT32, 16},
};

// --- Fixed tables ----------------------------------------------------------

struct FieldSpec {
  // The last path element; joinPath puts the '/' before it.
  const char* name;
  // Counted from the start of the calibration entry, not of its table.
  std::uint32_t offset;
  NodeKind_enum kind;
};

// The last field, ALPHA at 0x24, ends at 0x28, which is the 40 bytes of
// kInputCalibrationEntryBytes; a field beyond it would run into the next entry. Nothing is listed
// at 0x1C.
const FieldSpec kInputCalibrationFields[] = {
    {"VALID", 0x00, KIND_UINT32},     {"FLAGS", 0x04, KIND_UINT32},       {"RANGE", 0x08, KIND_FLOAT},
    {"CORRECTION", 0x0C, KIND_FLOAT}, {"VGA", 0x10, KIND_UINT32},         {"ATTENUATION", 0x14, KIND_UINT32},
    {"FSC", 0x18, KIND_UINT32},       {"OFFSET", 0x20, KIND_UINT32},      {"ALPHA", 0x24, KIND_FLOAT},
};
// The position is part of the address: walkInputCalibration uses it as the table number within an
// input. Reordering the names would attach them to other tables.
const char* const kInputCalibrationRanges[] = {"DC1MS", "AC1MS", "DC50S", "AC50S"};
constexpr int kCalibratedInputs = 2;
constexpr int kInputCalibrationEntries = 64;
// The distance between tables. The 64 entries of 40 bytes use 2560 (0xA00) of these 4096 bytes, so
// there is room for 102 entries at most.
constexpr std::uint32_t kInputCalibrationTableBytes = 0x1000;
constexpr std::uint32_t kInputCalibrationEntryBytes = 40;

const FieldSpec kOutputCalibrationFields[] = {
    {"VALID", 0x00, KIND_UINT32}, {"FLAGS", 0x04, KIND_UINT32},  {"RANGE", 0x08, KIND_FLOAT},
    {"FSC", 0x0C, KIND_UINT32},   {"OFFSET", 0x10, KIND_UINT32}, {"ATTENUATION", 0x14, KIND_UINT32},
};
constexpr int kCalibratedOutputs = 2;
constexpr int kOutputCalibrationEntries = 2;
// The last field's offset 0x14 plus its 4 bytes gives 24; entries follow without a gap.
constexpr std::uint32_t kOutputCalibrationEntryBytes = 24;

using detail::kDemodSampleBase;
using detail::kPidStreamBase;
using detail::kPidStreamStride;
using detail::kServerRowFlags;
using detail::kServerRows;
using detail::kServerStreamFlags;
using detail::ServerRowSpec;

// --- The walk ----------------------------------------------------------------

class RowWalk {
public:
  // Keeps references to both arguments, so model and sink have to outlive the walk; walkRows uses
  // the object within a single expression. The prefix is taken once and reused for every path.
  RowWalk(const DeviceBrandol& model, const RowSink& sink) : model_i(model), sink_i(sink) {
    prefix_i = model.pathPrefix();
  }

  // The order of the calls is the order of the listing, so a moved line moves its nodes there.
  // Groups of features without units produce nothing, except the three block groups called with
  // false. The data feature is named only for tables with AT_DATA_UNIT or AT_DATA_UNIT_IF rows;
  // without it such a row would ask for the address of FEATURE_NO_BLOCK.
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
    // The stem fills '$', so the same row becomes /AUCARTS/0/MODE here and /AUPOLARS/0/MODE in the
    // next call. SAMPLE lies in the data feature given; SCALE of both operands goes to the second
    // pass.
    unitGroup(DeviceBase::FEATURE_XYAU, kArithmeticUnitRows, DeviceBase::FEATURE_XYAU_DAT, "AUCARTS");
    unitGroup(DeviceBase::FEATURE_RTAU, kArithmeticUnitRows, DeviceBase::FEATURE_RTAU_DAT, "AUPOLARS");
    unitGroup(DeviceBase::FEATURE_PID, kPidRows);
    // The records are listed only when the preset block itself exists, whatever the count of
    // FEATURE_PRESETS.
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
    walkServerStreams();
    walkServerRows();
    unitGroup(DeviceBase::FEATURE_AUXDAC, kAuxOutputRows);
  }

private:
  // The only place that calls the sink. The initial value stays at its default except for the rows
  // of walkServerRows.
  void emit(std::string path, std::uint32_t address, NodeKind_enum kind, std::uint32_t flags,
            InitialValue_enum initial = INITIAL_DEFAULT) {
    sink_i(DeviceRow{std::move(path), address, kind, flags, initial});
  }

  // The prefix, then the pattern with '#' as the unit digit and '$' as stem.
  std::string expand(const char* pattern, std::uint32_t unit, const char* stem) const {
    std::string path;
    // '#' becomes a single digit and the stem replaces one '$', so for a pattern with at most one
    // '$' this is enough room and the string grows without another allocation.
    path.reserve(prefix_i.size() + std::strlen(pattern) + std::strlen(stem));
    path = prefix_i;
    for (const char* c = pattern; *c != '\0'; ++c) {
      if (*c == '#') {
        // Right only for 0 to 9: unit 10 would give ':'. Callers pass units already limited by
        // kMaxUnits.
        path += static_cast<char>('0' + unit);
      } else if (*c == '$') {
        path += stem;
      } else {
        path += *c;
      }
    }
    return path;
  }

  // Sized once, as it runs for every calibration field: 2 inputs * 4 ranges * 64 entries * 9
  // fields are 4608 paths.
  static std::string joinPath(const char* head, const char* tail) {
    std::string path;
    path.reserve(std::strlen(head) + 1 + std::strlen(tail));
    path.append(head).append(1, '/').append(tail);
    return path;
  }

  // Units of a feature whose index is written as one digit; a device that
  // reports more gets the first ten.
  std::uint32_t units(F feature) const {
    const std::uint32_t count = model_i.getFeatureCount(feature);
    // Above the limit the index would need a second digit, which expand cannot write.
    if (count > DeviceBrandol::kMaxUnits) {
      VQLOG(warning) << "Feature '" << model_i.featureId(feature) << "' reports " << count << " units; only the first "
                     << DeviceBrandol::kMaxUnits << " get nodes.";
      return DeviceBrandol::kMaxUnits;
    }
    return count;
  }

  bool present(F feature) const { return model_i.getFeatureCount(feature) != 0; }

  // Emits a group whose addresses count from the feature's base address. With needsUnits the group
  // is dropped for a feature that reports no units; without it the rows are there on every device.
  // The result tells whether rows were emitted, and run uses it for the presets to decide on their
  // records.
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

  // Emits a group once per unit. The count comes from feature alone; data only supplies addresses,
  // and the second limit of AT_DATA_UNIT_IF. A feature without units leaves the loops empty, so no
  // presence check is needed. Only patterns with '$' use stem.
  template <std::size_t N>
  void unitGroup(F feature, const RowSpec (&rows)[N], F data = DeviceBase::FEATURE_NO_BLOCK,
                 const char* stem = "") {
    const std::uint32_t count = units(feature);
    // Passes are the outer loop and units the next: for two boxcars the order is the settings of
    // 0, the settings of 1, then SAMPLE of 0 and SAMPLE of 1. Swapping the loops would put SAMPLE
    // of 0 before the settings of 1.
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

  // Finds the address of one row and emits it, or returns without a node: for a missing selector,
  // a unit the data feature lacks, or a stream row of a scope other than the first.
  void unitRow(F feature, const RowSpec& row, std::uint32_t unit, F data, const char* stem) {
    if ((row.needs == REQUIRES_ADC_SELECT && !model_i.hasAdcSelect()) ||
        (row.needs == REQUIRES_OSC_SELECT && !model_i.hasOscSelect())) {
      return;
    }
    std::uint32_t address = 0;
    switch (row.where) {
      case AT_UNIT:
        address = model_i.getFeatureAddress(feature, unit);
        break;
      // Does not look at the data feature's count: the node exists for every unit of the group's
      // feature.
      case AT_DATA_UNIT:
        address = model_i.getFeatureAddress(data, unit);
        break;
      case AT_DATA_UNIT_IF:
        // With 4 units and a data count of 2, units 0 and 1 get the row and 2 and 3 do not.
        // Checked first, so that no address is asked for a unit that is not there.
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

  // Works apart from blockGroup because numbered ranges and single rows alternate in the listing:
  // ranges, FANSPEED, raw ranges, raw rows. They share one base address.
  void walkSystemMonitor() {
    if (!present(DeviceBase::FEATURE_SYSMON)) {
      return;
    }
    const std::uint32_t base = model_i.getFeatureBaseAddress(DeviceBase::FEATURE_SYSMON);
    const auto ranges = [&](const auto& specs) {
      for (const RangeSpec& range : specs) {
        for (std::uint32_t i = range.first; i <= range.last; ++i) {
          // to_string writes as many digits as needed, so raw voltage 39 works, which expand's one
          // digit would not allow. Its offset is 0x00 + 4 * 39 = 0x9C.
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
    // The feature's count gives the number of channels here, while its units are indexed by
    // output. The limit is applied without the warning of units(); the channel is written as one
    // digit below.
    const std::uint32_t channels = std::min(model_i.getFeatureCount(DeviceBase::FEATURE_OUTMUX), DeviceBrandol::kMaxUnits);
    for (std::uint32_t n = 0; n < outputs; ++n) {
      const std::uint32_t mixer = model_i.getFeatureAddress(DeviceBase::FEATURE_OUTMUX, n);
      const std::string output = expand("/SIGOUTS/#/", n, "");
      for (std::uint32_t m = 0; m < channels; ++m) {
        const std::string channel(1, static_cast<char>('0' + m));
        // A channel takes 8 bytes, the enable first and the amplitude 4 bytes on: channel 3 has
        // them at 0x18 and 0x1C of the output's mixer unit.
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
      // With 4 converter units the averaging nodes are those of /AUXINS/0 from unit 0 and
      // /AUXINS/1 from unit 2, while the raw nodes below keep the converter index 0 to 3.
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
    // Behind the prefix the text takes at most 34 characters (/RAW/CALIBRATION/SIGINS/1/DC1MS/63),
    // which leaves 93 for the prefix and one for the terminating zero. snprintf would cut a longer
    // path short without an error, and several entries could then get the same path.
    char entry[128];
    for (int input = 0; input < kCalibratedInputs; ++input) {
      // Has to agree with the length of kInputCalibrationRanges and with the factor 4 in the
      // address.
      for (std::uint32_t range = 0; range < 4; ++range) {
        for (int j = 0; j < kInputCalibrationEntries; ++j) {
          std::snprintf(entry, sizeof entry, "%s/RAW/CALIBRATION/SIGINS/%d/%s/%d", prefix_i.c_str(), input,
                        kInputCalibrationRanges[range], j);
          // Tables are ordered by input, then range. Input 1, range 2 (DC50S), entry 3 lies at
          // 0x1000 * 6 + 40 * 3 = 0x6078 from the base, and its FSC field 0x18 further, at 0x6090.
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
      // Unlike the input tables, the table of an output is found through the feature's unit
      // address and not by a fixed table size from the base.
      const std::uint32_t table = model_i.getFeatureAddress(DeviceBase::FEATURE_HFOUTCAL, output);
      for (int j = 0; j < kOutputCalibrationEntries; ++j) {
        std::snprintf(entry, sizeof entry, "%s/RAW/CALIBRATION/SIGOUTS/%d/%d", prefix_i.c_str(), output, j);
        for (const FieldSpec& field : kOutputCalibrationFields) {
          // Entry 1 starts 24 bytes into the table, so its RANGE is at 24 + 8 = 32 (0x20). The two
          // outputs give 2 * 2 * 6 = 24 nodes.
          emit(joinPath(entry, field.name), table + kOutputCalibrationEntryBytes * j + field.offset, field.kind, 16);
        }
      }
    }
  }

  // Per-demodulator and per-PID nodes that the worker fills from the shared
  // stream records; the demodulator count is the one the worker splits by.
  void walkServerStreams() {
    // Compared in 64 bits, so that a large demodCount_i is limited before it is narrowed. The
    // limit keeps the index to the one digit expand can write.
    const std::uint64_t demods = std::min<std::uint64_t>(model_i.demodCount_i, DeviceBrandol::kMaxUnits);
    for (std::uint32_t n = 0; n < demods; ++n) {
      // The address comes from a constant and not from a device feature; demodulator 3 is at
      // kDemodSampleBase + 3.
      emit(expand("/DEMODS/#/SAMPLE", n, ""), kDemodSampleBase + n, KIND_SINGLE_DEMOD, kServerStreamFlags);
    }
    const std::uint32_t pids = units(DeviceBase::FEATURE_PID);
    for (std::uint32_t n = 0; n < pids; ++n) {
      // The three values of a PID take offsets 0, 4 and 8 from here, so a stride of 4 or 8 would
      // make the addresses of neighbouring PIDs collide.
      const std::uint32_t base = kPidStreamBase + kPidStreamStride * n;
      emit(expand("/PIDS/#/STREAM/VALUE", n, ""), base + 0x0, KIND_STREAM_PID_VALUE, kServerStreamFlags);
      emit(expand("/PIDS/#/STREAM/ERROR", n, ""), base + 0x4, KIND_STREAM_PID_ERROR, kServerStreamFlags);
      emit(expand("/PIDS/#/STREAM/SHIFT", n, ""), base + 0x8, KIND_STREAM_PID_SHIFT, kServerStreamFlags);
    }
  }

  // Adds the rows whose address is complete in the table, without a feature base, so they exist on
  // every device whatever its features. They are the only ones that bring an initial value of
  // their own.
  void walkServerRows() {
    for (const ServerRowSpec& row : kServerRows) {
      emit(prefix_i + row.path, row.address, row.kind, kServerRowFlags, row.initial);
    }
  }

  const DeviceBrandol& model_i;
  const RowSink& sink_i;
  std::string prefix_i;
};

}  // namespace

// Builds a new walk for each call and keeps nothing in the model, so two calls deliver the same
// rows in the same order as long as the model's features are unchanged. Filling both maps from
// these rows relies on that. The sink is called once per row, before this returns.
void DeviceBrandol::walkRows(const RowSink& sink) const { RowWalk(*this, sink).run(); }

}  // namespace norvex
