// The PLL group (PLLS): per PLL its input, centre frequency and range, the
// phase error and frequency deviation it reports, the filter time constant,
// the proportional gain with the integral and derivative words it scales,
// the edge threshold, the averaging and the set point. The harmonic and the
// filter order of PLLs 0 and 1 are the registers of demodulators 6 and 7,
// reached through a register row of the group's own ("DEMODS67") when the
// instrument does not serve those two as demodulators.

#include "KT7Conversions.hpp"
#include "KT7UnitGroups.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <boost/format.hpp>

#include <algorithm>

namespace norvex {

namespace {

using detail::setSettingWord;
using detail::settingWord;

// A PLL block of layout versions 2 and 3, and the part of it the others use.
constexpr std::uint32_t kBlockLength = 0x4C;
// Ends right after the edge threshold at 0x40, the last register that the short layouts use. The
// full length likewise ends after the set point at 0x48. A new leaf beyond these offsets needs a
// larger length here.
constexpr std::uint32_t kShortBlockLength = 0x44;
// An aux output names its source in four bits, PLLs from source 4 on.
constexpr std::uint32_t kMaxPLLs = 12;
// Demodulators 6 and 7: their order (0x04) and harmonic (0x14) registers.
constexpr std::uint32_t kDemodRegistersLength = 0x18;
// The name given to the row that insertDemods67 adds to the feature map.
constexpr char kDemods67Name[] = "DEMODS67";

// Shared by the node definition and by FinishChildrenPLL, which finds the input endpoint of each
// PLL through this type code.
constexpr std::int32_t kADCSelectType = 90;

// Decides the block length that is required, the leaves that are built and whether the centre
// frequency can be written.
bool fullLayout(std::uint16_t version) { return version == 2 || version == 3; }

// ---- the input ----

// N inputs (signal inputs, two per aux input and per DIO): a word names
// input N - 1 at most; none at all leaves N - 1 = 0xFFFFFFFF.
std::int64_t inputValue(vqDevice* dev, const DeviceStateEPNode&, std::uint32_t word) {
  // With six inputs a word of 9 reads as 5. The stored word is not changed by this.
  const std::uint32_t inputs = KT7SelectableInputs(dev);
  return word < inputs ? word : inputs - 1;
}
// The counterpart for writes: with six inputs, 9 is stored as 5 and -1 as 0. FinishChildrenPLL
// also uses it to find out whether a stored word is still within the inputs.
std::uint32_t inputWord(vqDevice* dev, const DeviceStateEPNode&, IntegerType n) {
  const std::uint32_t inputs = KT7SelectableInputs(dev);
  if (n < 0) return 0;
  // The count is converted to the signed type so that the comparison is not made in unsigned
  // arithmetic.
  return n >= IntegerType(inputs) ? inputs - 1 : std::uint32_t(n);
}
using ADCSelect = detail::SettingWord<&inputValue, &inputWord>;

// ---- integer settings ----

std::int64_t thresholdValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t word) {
  return kt7::pllAdcThreshold(word);
}
std::uint32_t thresholdWord(vqDevice*, const DeviceStateEPNode&, IntegerType n) { return kt7::pllAdcThresholdWord(n); }
using ADCThreshold = detail::SettingWord<&thresholdValue, &thresholdWord>;

std::int64_t averagingValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t word) { return kt7::pllAuxAvg(word); }
std::uint32_t averagingWord(vqDevice*, const DeviceStateEPNode&, IntegerType n) { return kt7::pllAuxAvgWord(n); }
using AuxAvg = detail::SettingWord<&averagingValue, &averagingWord>;

// ---- double settings ----

using Setpoint = detail::DoubleSetting<&kt7::pllSetpoint, &kt7::pllSetpointWord>;
using TimeConstant = detail::DoubleSetting<&kt7::pllTimeConstant, &kt7::pllTimeConstantWord>;
using ErrorWord = detail::DoubleSetting<&kt7::pllError, nullptr>;
using FreqRange =
    detail::ValueSetting<std::uint64_t, detail::WordCodec<std::uint64_t, &kt7::pllFreqRange, &kt7::pllFreqRangeWord>>;
using FreqCenter =
    detail::ValueSetting<std::uint64_t, detail::WordCodec<std::uint64_t, &kt7::pllFreqCenter, &kt7::pllFreqCenterWord>>;
using FreqDelta = detail::ValueSetting<std::uint64_t, detail::WordCodec<std::uint64_t, &kt7::pllFreqDelta, nullptr>>;

// The error streams: every word is reported, changed or not.
VQ_STATUS PLLErrorReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  // Shorter data cannot hold the word and is refused before anything is read or stored.
  if (length < 4) return VQ_LENGTH;
  // Only the low 18 bits are kept: 0xFFFC0001 is stored as 1. A later read of the endpoint
  // therefore decodes the same word that was streamed.
  const std::uint32_t word = le::getU32(data) & 0x3FFFF;
  setSettingWord(*node, word);
  // Reference 0 and no session mark the value as unsolicited. The flag is 0 each time, since there
  // is no comparison with the word before.
  return ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(node->EPId), 0,
                                kt7::pllError(word));
}

// Only layouts 2 and 3 take a centre frequency; the others answer the one
// in effect and write nothing.
VQ_STATUS PLLFreqCenterWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                       std::uint16_t session, DoubleType value, IntegerType integer) {
  // The endpoint exists in every layout, so a write can arrive here for any of them. The caller
  // still gets an answer under its own reference and session.
  if (!fullLayout(dev->DevState->PLLVersion)) return FreqCenter::read(dev, node, reference, session);
  return FreqCenter::write(dev, node, reference, session, value, integer);
}

// ---- the gain and the words it scales ----

// The gain of an integral or derivative endpoint's PLL (0 without one).
double gainOf(vqDevice* dev, const DeviceStateEPNode& node) {
  // Link 0 of an integral or derivative endpoint is its gain, as createPLL sets it up. On a gain
  // endpoint link 0 is the integral, so this must not be called with one.
  const EPNodePtr gain = detail::linkedEP(dev, node, 0);
  return gain ? kt7::pllGain(settingWord(*gain)) : 0;
}
// An integral word has a value only together with the gain stored at that moment. The same word
// stands for another value once the gain moves, which is why a gain change has to go through
// scaledBy and rescale.
struct IntegralCodec {
  static double decode(vqDevice* dev, const DeviceStateEPNode& node, std::uint32_t word) {
    return kt7::FromITC(word, gainOf(dev, node));
  }
  static std::optional<std::uint32_t> encode(vqDevice* dev, const DeviceStateEPNode& node, double value) {
    return kt7::ToITC(value, gainOf(dev, node));
  }
};
// Depends on the stored gain in the same way as the integral, with conversions of its own.
struct DerivativeCodec {
  static double decode(vqDevice* dev, const DeviceStateEPNode& node, std::uint32_t word) {
    return kt7::pllDerivative(word, gainOf(dev, node));
  }
  static std::optional<std::uint32_t> encode(vqDevice* dev, const DeviceStateEPNode& node, double value) {
    return kt7::pllDerivativeWord(value, gainOf(dev, node));
  }
};
using Integral = detail::ValueSetting<std::uint32_t, IntegralCodec>;
using Derivative = detail::ValueSetting<std::uint32_t, DerivativeCodec>;
using Gain = detail::DoubleSetting<&kt7::pllGain, &kt7::ToPGain>;

// Adds the raw word to the log, because the value returned also depends on the gain and does not
// show the word by itself.
VQ_STATUS PLLITCReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  VQLOG(debug) << boost::format("PLLITCReadData = 0x%08x") % settingWord(*node);
  return Integral::read(dev, node, reference, session);
}

// The integral and derivative of a gain endpoint's PLL, with the values
// they stand for at the gain still stored.
struct Scaled {
  // Either endpoint may be null, in which case its value stays 0 and rescale passes over it.
  EPNodePtr integral;
  EPNodePtr derivative;
  double integralValue = 0;
  double derivativeValue = 0;
};
// Has to run while the old gain is still stored, because decoding looks the gain up through the
// endpoint's link. Called after the store, it would read the old words at the new gain, and
// rescale would then preserve the wrong values.
Scaled scaledBy(vqDevice* dev, const DeviceStateEPNode& gain) {
  // Links 0 and 1 of a gain are the integral and the derivative, in the order in which createPLL
  // passes them to link.
  Scaled s{detail::linkedEP(dev, gain, 0), detail::linkedEP(dev, gain, 1)};
  if (s.integral) s.integralValue = IntegralCodec::decode(dev, *s.integral, settingWord(*s.integral));
  if (s.derivative) s.derivativeValue = DerivativeCodec::decode(dev, *s.derivative, settingWord(*s.derivative));
  return s;
}
// After a gain change: both words are derived again so that their values
// stay as they were (up to their resolution); a moved word is reported.
VQ_STATUS rescale(vqDevice* dev, const Scaled& s) {
  // The new gain must already be stored, since the write encodes against it. An integral that
  // stood for 10 before the change is written as 10 again and gets whatever word means 10 at the
  // new gain.
  if (s.integral) {
    const VQ_STATUS status = Integral::write(dev, s.integral, 0, record::kNoSession, s.integralValue,
                                             DeviceStateIntegerOf(s.integralValue));
    // A failed integral write ends the rescaling, and the derivative then keeps its old word.
    if (status != VQ_SUCCESS) return status;
  }
  if (!s.derivative) return VQ_SUCCESS;
  return Derivative::write(dev, s.derivative, 0, record::kNoSession, s.derivativeValue,
                           DeviceStateIntegerOf(s.derivativeValue));
}

VQ_STATUS PLLPGainWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                                  DoubleType value, IntegerType) {
  const std::uint32_t old = settingWord(*node);
  // When the conversion yields no word, the old one stands in. The request is then answered with
  // the gain in effect and marked as unchanged.
  const std::uint32_t word = kt7::ToPGain(value).value_or(old);
  VQLOG(debug) << "UInt32 ToPGain(DoubleType), value=" << value << ", writing=" << boost::format("0x%08x") % word;
  // The order matters: take the values at the old gain, store the new gain, then derive both words
  // from it.
  const Scaled scaled = scaledBy(dev, *node);
  if (word != old) setSettingWord(*node, word);
  // Runs for an unchanged gain too, so both words are derived again from their own values.
  VQ_STATUS status = rescale(dev, scaled);
  // The gain's endpoint is enabled only after both dependent words have been written without
  // failure; otherwise the failing status is returned and no answer is sent.
  if (status == VQ_SUCCESS) status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status != VQ_SUCCESS) return status;
  return ReturnParamValueDouble(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), word != old ? 0 : 1,
                                kt7::pllGain(word));
}

// A gain from the instrument: reported, then the integral and derivative
// words follow it (those two are written back; the gain is not).
VQ_STATUS PLLPGainReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t word = le::getU32(data);
  VQLOG(debug) << boost::format("PLLPGainReceivedData = 0x%08x") % word;
  // Unlike the error stream, a gain that has not moved is neither reported nor followed by
  // rescaling.
  if (word == settingWord(*node)) return VQ_SUCCESS;
  // Same order as in PLLPGainWriteDataNumber: the values are taken before the store on the next
  // line changes what the words mean.
  const Scaled scaled = scaledBy(dev, *node);
  setSettingWord(*node, word);
  const VQ_STATUS status = ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(node->EPId), 0,
                                                  kt7::pllGain(word));
  // The words are rescaled only once the gain has been reported; a failed report leaves them as
  // they were.
  return status != VQ_SUCCESS ? status : rescale(dev, scaled);
}

// ---- node definitions ----

using Entry = TreeNode::EnumEntry;
// Lists the six inputs of a full set in the order of the input word: signal inputs, then aux
// inputs, then DIOs. The list is fixed, while the limit that applies to writes comes from
// KT7SelectableInputs at run time.
const Entry kInputValues[] = {{"Signal Input 1", 0, ""}, {"Signal Input 2", 1, ""}, {"Aux Input 1", 2, ""},
                              {"Aux Input 2", 3, ""},    {"DIO 0", 4, ""},          {"DIO 1", 5, ""}};
const Entry kAutoCenterValues[] = {{"Autocenter off", 0, ""}, {"Autocenter on", 1, ""}};
const Entry kEnableValues[] = {{"PLL off", 0, ""}, {"PLL on", 1, ""}};
const Entry kAutoTimeConstantValues[] = {{"External time constant off", 0, ""}, {"External time constant on", 1, ""}};
const Entry kAutoPIDValues[] = {{"External PID off", 0, ""}, {"External PID on", 1, ""}};

using detail::setting;
void precision(TreeNode& n, std::int64_t digits) { n.setProperty("precision", digits); }
// The length is deduced from the array, so adding an entry to a list needs no count to be updated.
template <std::size_t N>
void values(TreeNode& n, const Entry (&list)[N]) {
  n.setProperty("values", TreeNode::PropertyEnum<long long>{N, list});
}
// The two overloads store integer or floating-point properties according to the argument type.
// Callers spell out std::int64_t because plain int literals would convert equally well to either
// and make the call ambiguous.
void range(TreeNode& n, std::int64_t from, std::int64_t to) {
  n.setProperty("from", from);
  n.setProperty("to", to);
}
void range(TreeNode& n, double from, double to) {
  n.setProperty("from", from);
  n.setProperty("to", to);
}
// An on/off node with its value list.
template <std::size_t N>
void onOff(TreeNode& n, const char* shortText, const Entry (&list)[N]) {
  // The shared part of the four switches; only the text and the value list differ.
  setting(n, shortText, "integer", "Boolean");
  n.setProperty("default", std::int64_t(0));
  values(n, list);
}

// Type codes run from 89 for the instance through 90 to 107 for its leaves. Child endpoints are
// looked up by these codes, so each has to stay unique below an instance.
const NodeDef kInstanceNode{"", 1, 89, [](TreeNode& n) { n.setProperty("short", "Nodes of a PLL."); }};
const NodeDef kADCSelectNode{"ADCSELECT", 1, kADCSelectType, [](TreeNode& n) {
                               setting(n, "Selects an input for the PLL.", "integer", "Index");
                               // Describes the full set of six inputs. It does not shrink when the
                               // instrument has fewer; the ADCSelect handlers do the limiting.
                               range(n, std::int64_t(0), std::int64_t(5));
                               values(n, kInputValues);
                             }};
const NodeDef kAutoCenterNode{"AUTOCENTER", 2, 91,
                              [](TreeNode& n) { onOff(n, "Switches autocenter.", kAutoCenterValues); }};
// One of the three leaves with an 8-byte register, next to FREQRANGE and FREQDELTA. These take the
// second path in createLeaf.
const NodeDef kFreqCenterNode{"FREQCENTER", 3, 92, [](TreeNode& n) {
                                setting(n, "Selects a center frequency.", "double", "Hz");
                                range(n, 0.0, 100000000.0);
                                precision(n, 5);
                              }};
const NodeDef kFreqRangeNode{"FREQRANGE", 4, 93, [](TreeNode& n) {
                               setting(n, "Selects a frequency range for the PLL.", "double", "Hz");
                               range(n, 0.0, 100000000.0);
                               precision(n, 5);
                             }};
const NodeDef kEnableNode{"ENABLE", 5, 94, [](TreeNode& n) { onOff(n, "Enables the PLL.", kEnableValues); }};
// Sets its properties by hand because the value can be read and streamed but not written. Its leaf
// accordingly has no write handler.
const NodeDef kErrorNode{"ERROR", 6, 95, [](TreeNode& n) {
                           n.setProperty("short", "Error of the PLL.");
                           n.setProperty("read", "double");
                           n.setProperty("stream", "double");
                           n.setProperty("unit", "deg");
                           range(n, -180.0, 180.0);
                           precision(n, 3);
                         }};
const NodeDef kAutoTimeConstantNode{"AUTOTIMECONSTANT", 7, 96, [](TreeNode& n) {
                                      onOff(n, "Switches external time constant control.", kAutoTimeConstantValues);
                                    }};
const NodeDef kTimeConstantNode{"TIMECONSTANT", 8, 97, [](TreeNode& n) {
                                  setting(n, "The external time constant.", "double", "s");
                                  n.setProperty("default", 0.0);
                                  precision(n, 6);
                                }};
const NodeDef kAutoPIDNode{"AUTOPID", 9, 98, [](TreeNode& n) { onOff(n, "Switches external PID.", kAutoPIDValues); }};
const NodeDef kPGainNode{"PGAIN", 10, 99, [](TreeNode& n) {
                           setting(n, "Proportional gain of the PID controller.", "double", "Hz/deg");
                           range(n, -72904.8, 72904.24);
                           n.setProperty("default", 0.0);
                           precision(n, 2);
                         }};
const NodeDef kITimeConstantNode{"ITIMECONSTANT", 11, 100, [](TreeNode& n) {
                                   setting(n, "Integral time constant of the PID controller.", "double", "Hz^2/deg");
                                   // This describes the node only. The word an endpoint starts
                                   // with is the separate initial value in kLeaves, which is 0 for
                                   // this one.
                                   n.setProperty("default", 145.48991);
                                   precision(n, 2);
                                 }};
const NodeDef kDTimeConstantNode{"DTIMECONSTANT", 12, 101, [](TreeNode& n) {
                                   setting(n, "Derivative Timeconstant of the PID.", "double", "1/deg");
                                   n.setProperty("default", 0.0);
                                   precision(n, 5);
                                 }};
// Read-only as well: FreqDelta has no encoder and the leaf no write handler.
const NodeDef kFreqDeltaNode{"FREQDELTA", 13, 102, [](TreeNode& n) {
                               n.setProperty("short", "Frequency deviation from center frequency.");
                               n.setProperty("read", "double");
                               n.setProperty("unit", "Hz");
                               precision(n, 5);
                             }};
// The range spans 8192 steps around zero, so negative thresholds are valid and the word is
// converted in both directions.
const NodeDef kADCThresholdNode{"ADCTHRESHOLD", 14, 103, [](TreeNode& n) {
                                  setting(n, "Threshold for edge detection.", "integer", nullptr);
                                  n.setProperty("detailed", "Full scale corresponds to -4096 and 4095.");
                                  range(n, std::int64_t(-4096), std::int64_t(4095));
                                  n.setProperty("default", std::int64_t(100));
                                }};
const NodeDef kAuxAvgNode{"AUXAVG", 15, 104, [](TreeNode& n) {
                            setting(n, "Delta frequency averaging control.", "integer", nullptr);
                            range(n, std::int64_t(0), std::int64_t(128));
                            n.setProperty("default", std::int64_t(8));
                          }};
const NodeDef kSetpointNode{"SETPOINT", 16, 105, [](TreeNode& n) {
                              setting(n, "The setpoint in degrees of the PLL.", "double", "deg");
                              range(n, std::int64_t(-180), std::int64_t(180));
                              n.setProperty("default", std::int64_t(0));
                              precision(n, 2);
                            }};
// This node and ORDER are missing from kLeaves, because their registers lie in a demodulator
// block. createPLL adds them for the first two PLLs.
const NodeDef kHarmonicNode{"HARMONIC", 17, 106, [](TreeNode& n) {
                              setting(n, "The harmonic of the base frequency to be used.", "integer", "Harmonic");
                              n.setProperty("detailed", "Selecting 1 chooses the fundamental frequency.");
                              range(n, std::int64_t(1), std::int64_t(1023));
                              n.setProperty("default", std::int64_t(1));
                            }};
const NodeDef kOrderNode{"ORDER", 18, 107, [](TreeNode& n) {
                           setting(n, "Selects the order of the lowpass filter.", "integer", "Order");
                           range(n, std::int64_t(1), std::int64_t(8));
                           n.setProperty("default", std::int64_t(4));
                           values(n, kFilterOrderValues);
                         }};

// ---- building ----

struct Leaf {
  // A reference, not a copy: createPLL recognises the input leaf by comparing the address of its
  // definition.
  const NodeDef& def;
  // Set for registers that only layouts 2 and 3 have. Leaves without it must fit into
  // kShortBlockLength.
  bool fullOnly{};
  // Counted in bytes from the start of the PLL's own block.
  std::uint32_t offset{};
  std::uint32_t length{};
  // Has an effect only for 4-byte leaves; createLeaf does not pass it on for the 8-byte ones.
  std::uint32_t initial{};
  NamedReceived received;
  NamedRead read;
  NamedWriteNumber write;
};

// The register leaves of one PLL, in the order they are built.
const Leaf kLeaves[] = {
    {kADCSelectNode,
     false,
     0x00,
     4,
     0,
     {&ADCSelect::received, "PLLADCSelectReceivedData"},
     {&ADCSelect::read, "PLLADCSelectReadData"},
     {&ADCSelect::write, "PLLADCSelectWriteDataNumber"}},
    {kAutoCenterNode, true, 0x1C, 4, 0, &DeviceStateBoolReceivedData, &DeviceStateBoolReadData,
     &DeviceStateBoolWriteDataNumber},
    {kFreqCenterNode,
     false,
     0x04,
     8,
     0,
     {&FreqCenter::received, "PLLFreqCenterReceivedData"},
     {&FreqCenter::read, "PLLFreqCenterReadData"},
     &PLLFreqCenterWriteDataNumber},
    {kFreqRangeNode,
     true,
     0x0C,
     8,
     0,
     {&FreqRange::received, "PLLFreqRangeReceivedData"},
     {&FreqRange::read, "PLLFreqRangeReadData"},
     {&FreqRange::write, "PLLFreqRangeWriteDataNumber"}},
    {kEnableNode, false, 0x14, 4, 0, &DeviceStateBoolReceivedData, &DeviceStateBoolReadData,
     &DeviceStateBoolWriteDataNumber},
    {kErrorNode, false, 0x18, 4, 0, &PLLErrorReceivedData, {&ErrorWord::read, "PLLErrorReadData"}, nullptr},
    {kAutoTimeConstantNode, true, 0x24, 4, 1, &DeviceStateBoolInvReceivedData, &DeviceStateBoolInvReadData,
     &DeviceStateBoolInvWriteDataNumber},
    {kTimeConstantNode,
     true,
     0x28,
     4,
     0x247,
     {&TimeConstant::received, "PLLTimeConstantReceivedData"},
     {&TimeConstant::read, "PLLTimeConstantReadData"},
     {&TimeConstant::write, "PLLTimeConstantWriteDataNumber"}},
    {kAutoPIDNode, true, 0x20, 4, 1, &DeviceStateBoolInvReceivedData, &DeviceStateBoolInvReadData,
     &DeviceStateBoolInvWriteDataNumber},
    {kPGainNode, true, 0x2C, 4, 0, &PLLPGainReceivedData, {&Gain::read, "PLLPGainReadData"}, &PLLPGainWriteDataNumber},
    {kITimeConstantNode,
     true,
     0x30,
     4,
     0,
     {&Integral::received, "PLLITCReceivedData"},
     &PLLITCReadData,
     {&Integral::write, "PLLITCWriteDataNumber"}},
    {kDTimeConstantNode,
     true,
     0x34,
     4,
     0,
     {&Derivative::received, "PLLDTCReceivedData"},
     {&Derivative::read, "PLLDTCReadData"},
     {&Derivative::write, "PLLDTCWriteDataNumber"}},
    {kFreqDeltaNode,
     true,
     0x38,
     8,
     0,
     {&FreqDelta::received, "PLLFreqDeltaReceivedData"},
     {&FreqDelta::read, "PLLFreqDeltaReadData"},
     nullptr},
    {kADCThresholdNode,
     false,
     0x40,
     4,
     0,
     {&ADCThreshold::received, "PLLADCThresholdReceivedData"},
     {&ADCThreshold::read, "PLLADCThresholdReadData"},
     {&ADCThreshold::write, "PLLADCThresholdWriteDataNumber"}},
    {kAuxAvgNode,
     true,
     0x44,
     4,
     0,
     {&AuxAvg::received, "PLLAuxAvgReceivedData"},
     {&AuxAvg::read, "PLLAuxAvgReadData"},
     {&AuxAvg::write, "PLLAuxAvgWriteDataNumber"}},
    {kSetpointNode,
     true,
     0x48,
     4,
     0,
     {&Setpoint::received, "PLLSetpointReceivedData"},
     {&Setpoint::read, "PLLSetpointReadData"},
     {&Setpoint::write, "PLLSetpointWriteDataNumber"}},
};

VQ_STATUS createLeaf(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& instance,
                     const Leaf& leaf, Feature* row, std::uint32_t unit, std::uint32_t initial) {
  // Single-word registers go through the common setting helper, which also takes the initial word.
  if (leaf.length == 4) {
    return detail::createSettingEP(dev, group, instance, leaf.def, row, unit, leaf.offset, initial, leaf.received,
                                   leaf.read, leaf.write);
  }
  // An 8-byte register is set up step by step: endpoint, handlers, device functions, then the
  // stream. The initial word is not used on this path.
  const EPNodePtr node = DeviceStateCreateEP(dev, group, instance, leaf.def, leaf.length, std::int32_t(leaf.length),
                                             row, std::int32_t(unit), std::int32_t(leaf.offset), -1);
  DeviceStateSetHandlers(*node, leaf.received, leaf.read, leaf.write);
  node->WriteToDeviceFunc = &DeviceStateWriteEPBuffer;
  node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
  // Comes last, when the handlers and device functions are in place.
  return DeviceStateEnableStreamEP(dev, node->EPId);
}

// Writes the endpoint ids as the node's data, 4 bytes each. The position in the list is the index
// later given to detail::linkedEP, so the order of the ids is part of the contract.
VQ_STATUS link(vqDevice* dev, const EPNodePtr& node, std::initializer_list<std::int32_t> ids) {
  const std::vector<std::int32_t> list(ids);
  return DeviceStateSetEPData(dev, node, std::uint32_t(4 * list.size()),
                              reinterpret_cast<const std::uint8_t*>(list.data()));
}

VQ_STATUS createPLL(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root, Feature* block,
                    Feature* demods67, std::uint32_t n) {
  DeviceState& state = *dev->DevState;
  const std::shared_ptr<TreeNode> instance = DeviceStateCreateNode(dev, root, kInstanceNode);
  // Relies on the version that CreateChildrenPLL has put into the state before the first PLL is
  // built.
  const bool full = fullLayout(state.PLLVersion);
  for (const Leaf& leaf : kLeaves) {
    // In the short layouts only the input, centre frequency, enable, error and edge threshold
    // remain.
    if (leaf.fullOnly && !full) continue;
    // No input to select: the input word names none.
    const std::uint32_t initial = &leaf.def == &kADCSelectNode ? (KT7SelectableInputs(dev) == 0 ? 0xFFFFFFFFu : 0u)
                                                               : leaf.initial;
    const VQ_STATUS status = createLeaf(dev, group, instance, leaf, block, n, initial);
    if (status != VQ_SUCCESS) return status;
  }
  // Gain, integral and derivative are all leaves of the full layouts, so without one of those
  // there is nothing to link. The lookups need the loop above to have created the endpoints.
  if (full) {
    const EPNodePtr gain = DeviceStateChildEPNode(state.endpoints, instance, kPGainNode.typeCode);
    const EPNodePtr integral = DeviceStateChildEPNode(state.endpoints, instance, kITimeConstantNode.typeCode);
    const EPNodePtr derivative = DeviceStateChildEPNode(state.endpoints, instance, kDTimeConstantNode.typeCode);
    // The links go both ways: integral and derivative find their gain at index 0, and the gain
    // finds them at 0 and 1. gainOf and scaledBy rely on exactly this order.
    VQ_STATUS status = link(dev, integral, {gain->EPId});
    if (status == VQ_SUCCESS) status = link(dev, derivative, {gain->EPId});
    if (status == VQ_SUCCESS) status = link(dev, gain, {integral->EPId, derivative->EPId});
    if (status != VQ_SUCCESS) return status;
  }
  // The extra row has two units, 0 for demodulator 6 and 1 for demodulator 7, and the PLL number
  // selects the unit. PLLs from 2 on have no counterpart and end here, as does every PLL when the
  // row is null.
  if (demods67 == nullptr || n >= 2) return VQ_SUCCESS;
  const VQ_STATUS status = detail::createSettingEP(dev, group, instance, kHarmonicNode, demods67, n, 0x14, 0x80,
                                                   {DemodHarmonicReceivedData, "DemodHarmonicReceivedData"},
                                                   {DemodHarmonicReadData, "DemodHarmonicReadData"},
                                                   {DemodHarmonicWriteDataNumber, "DemodHarmonicWriteDataNumber"});
  if (status != VQ_SUCCESS) return status;
  return detail::createSettingEP(
      dev, group, instance, kOrderNode, demods67, n, 0x04, 0, {DemodOrderReceivedData, "DemodOrderReceivedData"},
      {DemodOrderReadData, "DemodOrderReadData"}, {DemodOrderWriteDataNumber, "DemodOrderWriteDataNumber"});
}

// The row of demodulators 6 and 7 when the instrument serves at most six
// demodulators (null: none, or a demodulator record too odd to reach them).
VQ_STATUS insertDemods67(vqDevice* dev, Feature** out) {
  *out = nullptr;
  DeviceState& state = *dev->DevState;
  Feature* demods = nullptr;
  // The pointer starts as null, so a lookup that finds no row is caught by the check that follows.
  FeatureMapGetRow(state.featureMap, state.DemodFeatureIndex, &demods);
  // PLLs without demodulators have no harmonic and no filter order.
  if (demods == nullptr || !demods->live) return VQ_SUCCESS;
  // Skips six blocks: a record at 0x1000 with a stride of 0x80 puts demodulator 6 at 0x1300.
  const std::uint32_t demod6 = demods->address + 6 * demods->stride;
  VQLOG(debug) << "GOT DEMODS Feature! demod6 baseaddress = "
               << boost::format("0x%08x (0x%08x, cnt=%u, modulo=%u)") % demod6 % demods->address % demods->repetitions %
                      demods->stride;
  // With more than six the instrument serves demodulator 6 itself, so no second row is laid over
  // its registers. This is success with a null row, and the PLLs are built without the two nodes.
  if (demods->repetitions > 6) return VQ_SUCCESS;
  // The end of eight blocks, computed in 64 bits so that it cannot wrap. At address 0xFFFFFF00
  // with a stride of 0x80 it is 0x100000300, which 32 bits would cut to 0x300 and let pass the
  // limit.
  const std::uint64_t end = std::uint64_t(demods->address) + 8 * std::uint64_t(state.DemodFeatureStride);
  // A block must hold the harmonic register at 0x14 in full, hence at least 0x18 bytes.
  if (state.DemodFeatureStride < kDemodRegistersLength || end > kRegisterSpaceEnd) {
    VQLOG(warning) << "The demodulator blocks of " << state.DemodFeatureStride
                   << " bytes do not reach demodulators 6 and 7; the PLLs have no harmonic and no filter order.";
    return VQ_SUCCESS;
  }
  const VQ_STATUS status = FeatureMapInsert(state.featureMap, demod6, 2, state.DemodFeatureStride,
                                            state.DemodFeatureLimit, kDemods67Name, out);
  if (status != VQ_SUCCESS) return status;
  // The index is kept in the device state so that a later build can find this row and remove it.
  FeatureMapGetIndex(state.featureMap, *out, &state.Demods67FeatureIndex);
  VQLOG(debug) << "created DEMODS6/7 Feature! index = " << state.Demods67FeatureIndex;
  return VQ_SUCCESS;
}

}  // namespace

VQ_STATUS CreateChildrenPLL(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                            std::uint16_t version, const Features_t& rows, std::uint32_t count) {
  // Exactly one PLL record is expected, and the code below uses rows[0] without further checks.
  if (count != 1 || rows.size() != 1) return VQ_LENGTH;
  Feature* block = rows[0];
  const std::uint32_t needed = fullLayout(version) ? kBlockLength : kShortBlockLength;
  // A record without PLLs passes whatever its stride, as no block of it will be used. Otherwise a
  // block too short for its layout is refused before any state changes.
  if (block->repetitions != 0 && block->stride < needed) {
    VQLOG(error) << "The PLL record's blocks of " << block->stride << " bytes are shorter than a PLL's " << needed
                 << " bytes.";
    return VQ_LENGTH;
  }
  DeviceState& state = *dev->DevState;
  // Set before any PLL is built, because createPLL and the centre frequency handler take the
  // layout from here.
  state.PLLVersion = version;
  std::uint32_t plls = block->repetitions;
  // Sources 4 to 15 are what four bits leave for PLLs, which makes twelve. Further ones are
  // dropped with a warning and the build goes on.
  if (plls > kMaxPLLs) {
    VQLOG(warning) << "The device announces " << plls << " PLLs; only the first " << kMaxPLLs << " are served.";
    plls = kMaxPLLs;
  }
  state.PLLCount = plls;
  // A row left by an earlier build is removed before a new one is inserted. The index goes back to
  // -1, meaning none, and stays there when insertDemods67 succeeds without adding a row.
  if (state.Demods67FeatureIndex >= 0) {
    FeatureMapRemove(state.featureMap, state.Demods67FeatureIndex);
    state.Demods67FeatureIndex = -1;
  }
  Feature* demods67 = nullptr;
  VQ_STATUS status = insertDemods67(dev, &demods67);
  // The first failure ends the loop and becomes the result. A failed insertDemods67 therefore
  // means that no PLL is built.
  for (std::uint32_t n = 0; status == VQ_SUCCESS && n < plls; ++n) {
    status = createPLL(dev, group, root, block, demods67, n);
  }
  return status;
}

// Corrects input words that do not fit the number of inputs. It has to run after
// CreateChildrenPLL, whose instances it walks.
VQ_STATUS FinishChildrenPLL(vqDevice* dev, const std::shared_ptr<TreeNode>& root, const std::vector<int>& nodeIds,
                            std::uint32_t count) {
  auto processed = [&](int id) { return detail::groupProcessed(nodeIds, count, id); };
  // Goes on if at least one of the three ids has been processed; otherwise, or without a root,
  // there is nothing to do and the call succeeds.
  if (!root || !(processed(137) || processed(173) || processed(164))) return VQ_SUCCESS;
  for (const auto& instance : root->children) {
    const EPNodePtr node = DeviceStateChildEPNode(dev->DevState->endpoints, instance, kADCSelectType);
    // Only a word the limit moves is written: the build's first reads are
    // still on their way, and the initial word would overwrite the device's.
    if (!node || inputWord(dev, *node, settingWord(*node)) == settingWord(*node)) continue;
    // The stored word itself is passed, and the write limits it through inputWord. With four
    // inputs a stored 5 becomes 3, while a stored 2 was already skipped by the check above.
    const std::uint32_t word = settingWord(*node);
    const VQ_STATUS status = ADCSelect::write(dev, node, 0, record::kNoSession, word, word);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

}  // namespace norvex
