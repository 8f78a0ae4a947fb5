// The PID group (PIDS): per controller its control register (input, output,
// their channels, enable), the single-precision gains and points, the
// TipProtect block, and the rate and active flags the controllers share.
// Every register write is followed by a strobe of the trigger register.

#include "KT7Conversions.hpp"
#include "KT7PIDControl.hpp"
#include "KT7UnitGroups.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>

namespace norvex {

namespace {

using detail::integerSetting;
using detail::setSettingWord;
using detail::settingWord;
using namespace kt7pid;

// Builds the settings tree of the PID controllers and serves its reads, writes and device updates.
// CreateChildrenPID creates the nodes, attaches handlers and ties related endpoints together with
// id lists in which position carries the meaning. A node without a register reaches the one that
// holds its bits through such a list, so the handlers depend on the order in which the lists were
// filled. When the device reports a TipProtect or active word, the register's node compares it
// with the stored one and pushes just the fields that moved. The rate lives in DeviceState and is
// read from there for every controller.
constexpr std::uint32_t kActiveEntries = 16;

// Links are read back by position: this gives the endpoint id at an index, where -1 marks a slot
// without an endpoint.
constexpr auto linked = &detail::linkedEPId;
// Gives the node behind a link instead of its id. The result can be null, so the handlers below
// test it before use.
constexpr auto linkedNode = &detail::linkedEP;
// Stores the ids as the raw data of the endpoint, four bytes each in host byte order. A list of 14
// ids takes 56 bytes. Position is the only key, so inserting an id in the middle shifts what every
// later index resolves to.
VQ_STATUS link(vqDevice* dev, const EPNodePtr& node, const std::vector<std::int32_t>& ids) {
  return DeviceStateSetEPData(dev, node, std::uint32_t(4 * ids.size()),
                              reinterpret_cast<const std::uint8_t*>(ids.data()));
}

// ---- plain words ----

using Float = detail::DoubleSetting<&kt7::pidFloat, &kt7::pidFloatWord>;

// Four set point sources: a word past them reads as the last.
std::int64_t setPointSelectValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t word) {
  // The word is unsigned, so only the upper side needs a bound: 2 stays 2, 7 becomes 3.
  return std::min<std::uint32_t>(word, 3);
}
// Out-of-range requests are bounded, not refused: -1 is stored as 0 and 9 as 3. The clamp runs on
// the signed value before the cast, otherwise -1 would turn into a huge unsigned number and end up
// as 3.
std::uint32_t setPointSelectWord(vqDevice*, const DeviceStateEPNode&, IntegerType n) {
  return std::uint32_t(std::clamp<IntegerType>(n, 0, 3));
}
using SetPointSelect = detail::SettingWord<&setPointSelectValue, &setPointSelectWord>;

// ---- the shared rate ----

VQ_STATUS PIDRateReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  // Answers from the shared rate, not from the node's own word, because only the first
  // controller's RATE node has a register behind it. The endpoint id is still the one that was
  // asked.
  return ReturnParamValueDouble(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1,
                                dev->DevState->PIDRate);
}
// Runs on the first controller's RATE node, the only one with this handler, and fans the new rate
// out to the RATE nodes of the others as well.
VQ_STATUS PIDRateReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t word = le::getU32(data);
  // Raw words are compared, not converted rates, so a repeated report ends here without any push.
  if (word == settingWord(*node)) return VQ_SUCCESS;
  setSettingWord(*node, word);
  DeviceState& state = *dev->DevState;
  // Set before the loop, since the pushes below and later reads take the rate from here.
  state.PIDRate = kt7::pidRate(word);
  for (std::int32_t id : state.PIDRateEPId) {
    // The table is longer than the number of controllers when some slots are unused; those hold
    // -1. An id without a node is skipped so that the rest still get their push.
    if (!DeviceStateEPNodesGet(state.endpoints, id)) continue;
    // Nobody asked for this value, so it goes out with reference 0 and kNoSession, unlike the read
    // above, which passes on the caller's own.
    const VQ_STATUS status = ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(id), 0,
                                                    state.PIDRate);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

// ---- TipProtect ----

std::uint32_t tipPLL(std::uint32_t word) { return (word >> 27) & 0xF; }
// The PLL index of a TipProtect word, logged with the enable bit above it
// (an enabled TipProtect logs 16 more).
std::uint32_t fromTipProtectPLL(std::uint32_t word) {
  // The shift alone keeps five bits, the enable bit and the four PLL bits. For the word 0x90000000
  // it logs 18, while the function returns 2.
  VQLOG(debug) << "IntegerType fromTipProtectPLL(DeviceState*, UInt32), value=" << (word >> 27);
  return tipPLL(word);
}
// The TipProtect register endpoint (the TIPPROTECT/ENABLE node).
EPNodePtr tipRegister(vqDevice* dev, const DeviceStateEPNode& node) { return linkedNode(dev, node, 0); }

// The enable flag is the top bit of the TipProtect word. Without a register node the answer is 0
// (off), not an error. The false says that a read changed nothing; writeTip passes its comparison
// in the same place.
VQ_STATUS PIDTipProtectEnableReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                      std::uint16_t session) {
  const EPNodePtr reg = tipRegister(dev, *node);
  return answerInteger(dev, reference, session, *node, false, reg ? settingWord(*reg) >> 31 : 0);
}
// The PLL node has no register, so its value is cut out of the word kept by the ENABLE node, which
// it finds through link 0. A missing register node gives 0.
VQ_STATUS PIDTipProtectPLLReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                   std::uint16_t session) {
  const EPNodePtr reg = tipRegister(dev, *node);
  return answerInteger(dev, reference, session, *node, false, reg ? fromTipProtectPLL(settingWord(*reg)) : 0);
}
// Stores a new TipProtect word (the low 27 bits are always 0) and answers
// the written field.
VQ_STATUS writeTip(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session, bool enable,
                   std::uint32_t pll, bool answerEnable) {
  // Works for both fields: the ENABLE and PLL nodes carry the same link list, and its index 0 is
  // the ENABLE node, which for ENABLE is the node itself.
  const EPNodePtr reg = tipRegister(dev, *node);
  if (!reg) return VQ_NOT_FOUND;
  // Taken before the store below, because the answer has to tell whether the word changed.
  const std::uint32_t old = settingWord(*reg);
  // Both fields share one word, so it is rebuilt whole and the caller must supply the field it is
  // not changing. PLL 3 contributes 0x18000000. The mask keeps a larger index from spilling into
  // the enable bit: 20 is cut to 4.
  const std::uint32_t word = (enable ? kEnableBit : 0) | (pll & 0xF) << 27;
  setSettingWord(*reg, word);
  // The id is that of the register node, not of the node written to, because a PLL node has no
  // register to send. The new word is already stored at this point.
  const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, reg->EPId);
  if (status != VQ_SUCCESS) return status;
  // The answer carries the requesting node's identity but the value that was really stored, so a
  // client that asked for too high a PLL sees the bounded one.
  return answerInteger(dev, reference, session, *node, word != old,
                       answerEnable ? word >> 31 : fromTipProtectPLL(word));
}
// With two PLLs the last index is 1. With none the subtraction wraps to 0xFFFFFFFF, and the
// minimum taken in the enable write leaves the stored index as it is.
std::uint32_t lastPLL(vqDevice* dev) { return dev->DevState->PLLCount - 1; }  // unsigned: none bounds nothing
// Changes the enable bit and carries the PLL along. Any nonzero number switches on, negative ones
// included.
VQ_STATUS PIDTipProtectEnableWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                             std::uint16_t session, DoubleType, IntegerType n) {
  const EPNodePtr reg = tipRegister(dev, *node);
  // The stored index may lie beyond the PLLs of this device, so it is bounded again here: a stored
  // 5 becomes 1 when there are two. Without a register node this yields 0, and writeTip then
  // returns VQ_NOT_FOUND.
  const std::uint32_t pll = std::min(reg ? fromTipProtectPLL(settingWord(*reg)) : 0, lastPLL(dev));
  return writeTip(dev, node, reference, session, n != 0, pll, true);
}
// The mirror of the enable write: sets the PLL and carries the current enable bit along, so
// choosing another PLL does not switch TipProtect on or off.
VQ_STATUS PIDTipProtectPLLWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                          std::uint16_t session, DoubleType, IntegerType n) {
  const EPNodePtr reg = tipRegister(dev, *node);
  // Negative requests are caught before the cast to unsigned. With two PLLs, -3 gives 0, 1 stays 1
  // and 5 gives 1.
  const std::uint32_t pll = n < 0 ? 0 : std::uint32_t(std::min<IntegerType>(n, lastPLL(dev)));
  return writeTip(dev, node, reference, session, reg && (settingWord(*reg) & kEnableBit) != 0, pll, false);
}
// Attached to the ENABLE node, which owns the register, so the word is read from the node itself
// and not through a link. One incoming word can move either field, both or neither. From
// 0x08000000 to 0x88000000 the enable bit goes from 0 to 1 while the PLL stays 1, so only ENABLE
// is pushed.
VQ_STATUS PIDTipProtectEnableReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                          std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t word = le::getU32(data);
  // Must be read before the store below, or both comparisons would find no difference.
  const std::uint32_t old = settingWord(*node);
  const std::uint32_t oldPLL = fromTipProtectPLL(old);
  const std::uint32_t newPLL = fromTipProtectPLL(word);
  VQLOG(debug) << "oldEnable=" << (old >> 31) << ", newEnable=" << (word >> 31);
  VQLOG(debug) << "oldPLL=" << oldPLL << ", newPLL=" << newPLL;
  // Stored before the pushes and also when neither field moved, so the node follows the device in
  // the low 27 bits too.
  setSettingWord(*node, word);
  if ((old >> 31) != (word >> 31)) {
    // Link 0 is the ENABLE node and link 1 the PLL node, the order in which CreateChildrenPID
    // writes the pair.
    const VQ_STATUS status = pushInteger(dev, linked(*node, 0), word >> 31);
    if (status != VQ_SUCCESS) return status;
  }
  return oldPLL != newPLL ? pushInteger(dev, linked(*node, 1), newPLL) : VQ_SUCCESS;
}

// The flags of the controllers sit in one word, kept by the first controller's ACTIVE node. Every
// ACTIVE node has that node as link 0 and uses its own repetition as the bit number. With the word
// 0x0A, controller 3 reads 1 and controller 2 reads 0.
VQ_STATUS PIDTipProtectActiveReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                      std::uint16_t session) {
  VQLOG(debug) << "VQ_STATUS PIDTipProtectActiveReadData(vqDevice*, boost::shared_ptr<DeviceStateEPNode>, short "
                  "unsigned int, short unsigned int), instance="
               << node->repetition;
  const EPNodePtr reg = linkedNode(dev, *node, 0);
  const std::uint32_t word = reg ? settingWord(*reg) : 0;
  // Shifting a 32-bit word by 32 or more is undefined in C++, so the remainder keeps the bit
  // number within 0 to 31.
  const std::uint32_t bit = std::uint32_t(node->repetition) % 32;
  return answerInteger(dev, reference, session, *node, false, (word >> bit) & 1);
}
// The active flags of all controllers: a push per flag that moved; the word
// is kept only once every push went out, so a failed one is sent again.
VQ_STATUS PIDTipProtectActiveReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                          std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t word = le::getU32(data);
  const std::uint32_t old = settingWord(*node);
  // Only the low 16 bits can cause a push. Changes in higher bits are stored with the word but
  // reach no node.
  for (std::uint32_t n = 0; n < kActiveEntries; ++n) {
    const std::int32_t id = linked(*node, n);
    // The exclusive or leaves a 1 where a flag moved. From 0101 to 0110 it gives 0011, so
    // controllers 0 and 1 are pushed with 0 and 1, and controller 2 stays quiet. Slots without a
    // controller hold -1 and are passed over.
    if (id == -1 || ((old ^ word) >> n & 1) == 0) continue;
    const VQ_STATUS status = pushInteger(dev, id, (word >> n) & 1);
    // Leaving here keeps the old word, so the next report is compared with it again and flags
    // already pushed in this round can go out twice.
    if (status != VQ_SUCCESS) return status;
  }
  setSettingWord(*node, word);
  return VQ_SUCCESS;
}

// ---- node definitions ----

using Entry = TreeNode::EnumEntry;
// The number of entries is repeated by hand as 11 in the INPUT node below, so adding or removing a
// line means changing both.
const Entry kInputValues[] = {{"Demodulator X value [Vrms]", 0, ""},
                              {"Demodulator Y value [Vrms]", 1, ""},
                              {"Demodulator R value [Vrms]", 2, ""},
                              {"Demodulator Theta value [deg]", 3, ""},
                              {"Auxin [V]", 4, ""},
                              {"Auxout (as input) [V]", 5, ""},
                              {"Modulation Index [0,1]", 6, ""},
                              {"Dual Frequency Tracking |Z(n+)| - |Z(n)| [Vrms]", 7, ""},
                              {"Demodulator x(n+1) - x(n) [Vrms]", 8, ""},
                              {"Demodulator |z(n+1) - z(n)| [Vrms]", 9, ""},
                              {"Oscillator Frequency [Hz]", 10, ""}};
// The OUTPUT node repeats the length as 5; keep the two in step.
const Entry kOutputValues[] = {{"Sigout 1 [Vrms]", 0, ""},
                               {"Sigout 2 [Vrms]", 1, ""},
                               {"Oscout [Hz]", 2, ""},
                               {"Auxout (manual mode) [V]", 3, ""},
                               {"DIO [5V-TTL]", 4, ""}};
// Three places depend on there being four sources: the count in the SETPOINTSELECT node and the
// upper bound 3 in both set point conversions above.
const Entry kSetPointValues[] = {
    {"Manual Setpoint", 0, ""}, {"Aux Input 1", 1, ""}, {"Aux Input 2", 2, ""}, {"PID n", 3, ""}};
// Shared by the three on/off nodes: OUTPUTDEFAULTENABLE, the controller's ENABLE and the
// TipProtect ENABLE.
const Entry kOnOff[] = {{"OFF", 0, ""}, {"ON", 1, ""}};

// Describes a node holding a double. With setting false it gets neither the "setting" nor the
// "write" property, which is how ERROR, SHIFT and RATE are shown as read only. A null detailed
// text or unit leaves that property out, while an empty string still sets it.
void doubleNode(TreeNode& n, bool setting, std::int64_t precision, const char* shortText, const char* detailed,
                const char* unit) {
  if (setting) n.setProperty("setting", true);
  n.setProperty("precision", precision);
  n.setProperty("short", shortText);
  if (detailed) n.setProperty("detailed", detailed);
  n.setProperty("read", "double");
  if (setting) n.setProperty("write", "double");
  if (unit) n.setProperty("unit", unit);
}

// Parent of one controller's nodes, created once per controller. Its children are looked up by
// parent and type code after creation, so the codes must differ among nodes of the same parent.
const NodeDef kInstanceNode{"", 1, 109, [](TreeNode& n) { n.setProperty("short", "Nodes of a PID."); }};
// INPUT stands for the whole control register at offset 0x00. INPUTCHANNEL, OUTPUT, OUTPUTCHANNEL
// and ENABLE are created as fields without a register of their own.
const NodeDef kInputNode{"INPUT", 1, 110, [](TreeNode& n) {
                           integerSetting(n, "Selects the input for the PID.");
                           n.setProperty("values", TreeNode::PropertyEnum<long long>{11, kInputValues});
                           n.setProperty("default", std::int64_t(0));
                         }};
const NodeDef kInputChannelNode{"INPUTCHANNEL", 2, 111, [](TreeNode& n) {
                                  integerSetting(n, "If applicable, selects the channel of the selected INPUT.");
                                  n.setProperty(
                                      "detailed",
                                      "Sets the input channel index for the selected INPUT, i.e., 0,1,2 etc.. "
                                      "The available channels depend on the input type.");
                                  n.setProperty("default", std::int64_t(0));
                                }};
const NodeDef kOutputNode{"OUTPUT", 3, 112, [](TreeNode& n) {
                            integerSetting(n, "Selects the output for the PID.");
                            n.setProperty("values", TreeNode::PropertyEnum<long long>{5, kOutputValues});
                            n.setProperty("default", std::int64_t(0));
                          }};
const NodeDef kOutputChannelNode{"OUTPUTCHANNEL", 4, 113, [](TreeNode& n) {
                                   integerSetting(n, "If applicable, selects the channel of the selected OUTPUT.");
                                   n.setProperty("detailed",
                                                 "Sets the input channel index for the selected OUTPUT, i.e., 0,1,2 "
                                                 "etc.. The available channels depend on the output type");
                                   n.setProperty("default", std::int64_t(6));
                                 }};
const NodeDef kOutputDefaultEnableNode{
    "OUTPUTDEFAULTENABLE", 5, 114, [](TreeNode& n) {
      integerSetting(n,
                     "If OUTPUTDEFAULTENABLE is set, the value specified by OUTPUTDEFAULT will be applied when the "
                     "PID is switched off.");
      n.setProperty("detailed", "");
      n.setProperty("values", TreeNode::PropertyEnum<long long>{2, kOnOff});
      n.setProperty("unit", "Boolean");
      n.setProperty("default", false);
    }};
const NodeDef kOutputDefaultNode{"OUTPUTDEFAULT", 6, 115, [](TreeNode& n) {
                                   doubleNode(n, true, 4,
                                              "If OUTPUTDEFAULTENABLE is set, this node specifies the value to be "
                                              "applied.",
                                              "", nullptr);
                                   n.setProperty("default", 0.1);
                                 }};
const NodeDef kPNode{"P", 7, 116, [](TreeNode& n) {
                       doubleNode(n, true, 4, "Proportional gain.",
                                  "Sets the proportional gain for the error signal. Negative feedback corresponds to "
                                  "a negative gain.",
                                  "[OUTPUT Unit]/[INPUT Unit]");
                       n.setProperty("default", 1.0);
                     }};
const NodeDef kINode{"I", 8, 117, [](TreeNode& n) {
                       doubleNode(n, true, 4, "Proportional gain for integrator.",
                                  "Sets the proportional gain for the integrated (accumulated) error signal. Negative "
                                  "feedback corresponds to a negative gain.",
                                  "[OUTPUT Unit]/[INPUT Unit]/s");
                       n.setProperty("default", 10.0);
                     }};
const NodeDef kDNode{"D", 9, 118, [](TreeNode& n) {
                       doubleNode(n, true, 4, "Proportional gain for differentiator.",
                                  "Sets the proportional gain for the differentiated error signal. Negative feedback "
                                  "corresponds to a negative gain.",
                                  "[OUTPUT Unit]/[INPUT Unit]*s");
                       n.setProperty("default", 0.001);
                     }};
const NodeDef kSetPointNode{"SETPOINT", 10, 119, [](TreeNode& n) {
                              doubleNode(n, true, 4, "Target settle point.", nullptr, "[INPUT Unit]");
                              n.setProperty("default", 0.1);
                            }};
const NodeDef kSetPointSelectNode{"SETPOINTSELECT", 11, 120, [](TreeNode& n) {
                                    integerSetting(n, "Set point selection.");
                                    n.setProperty("values", TreeNode::PropertyEnum<long long>{4, kSetPointValues});
                                    n.setProperty("default", std::int64_t(0));
                                  }};
const NodeDef kMonitorOffsetNode{"MONITOROFFSET", 12, 121, [](TreeNode& n) {
                                   doubleNode(n, true, 4, "Offset for the monitor output.", nullptr, nullptr);
                                   n.setProperty("default", 0.0);
                                 }};
const NodeDef kMonitorScaleNode{"MONITORSCALE", 13, 122, [](TreeNode& n) {
                                  doubleNode(n, true, 4, "Scale for the monitor output.", nullptr, nullptr);
                                  n.setProperty("default", 1.0);
                                }};
// Read only in two places that must agree: the description here has no "write" property, and the
// node is registered without a write handler.
const NodeDef kErrorNode{"ERROR", 14, 123, [](TreeNode& n) {
                           doubleNode(n, false, 4, "Shows the error value.",
                                      "The calculated error is : ERROR = SETPOINT - IN.", "[OUTPUT Unit]");
                         }};
const NodeDef kCenterNode{"CENTER", 15, 124, [](TreeNode& n) {
                            doubleNode(n, true, 4, "Sets the output center point.", nullptr, "[OUTPUT Unit]");
                            n.setProperty("default", 0.1);
                          }};
const NodeDef kRangeNode{"RANGE", 16, 125, [](TreeNode& n) {
                           doubleNode(n, true, 4, "Sets the output range.",
                                      "The limits for the output are : OUT = [CENTER - RANGE,CENTER + RANGE] with "
                                      "RANGE > 0.0.",
                                      "[OUTPUT Unit]");
                           // Together with the CENTER default of 0.1 this gives output limits from
                           // -0.4 to 0.6.
                           n.setProperty("default", 0.5);
                         }};
const NodeDef kShiftNode{"SHIFT", 17, 126, [](TreeNode& n) {
                           doubleNode(n, false, 4, "Shows the output shift.",
                                      "The calculated output value is : OUT = CENTER + SHIFT.", "[OUTPUT Unit]");
                           n.setProperty("default", 0.0);
                         }};
const NodeDef kEnableNode{"ENABLE", 18, 127, [](TreeNode& n) {
                            integerSetting(n, "Enable PID controller.");
                            n.setProperty("values", TreeNode::PropertyEnum<long long>{2, kOnOff});
                            n.setProperty("unit", "Boolean");
                            n.setProperty("default", std::int64_t(0));
                          }};
// One rate applies to the whole group, yet each controller shows a RATE node of its own.
const NodeDef kRateNode{"RATE", 19, 128,
                        [](TreeNode& n) { doubleNode(n, false, 4, "Control update rate.", nullptr, "Samples/s"); }};
const NodeDef kTipNode{"TIPPROTECT", 20, 129, [](TreeNode& n) {
                         n.setProperty("short", "Contains nodes for configuring the Tipprotect functionality.");
                       }};
const NodeDef kTipEnableNode{"ENABLE", 1, 130, [](TreeNode& n) {
                               integerSetting(n, "Enable TipProtect for the PID controller.");
                               n.setProperty("values", TreeNode::PropertyEnum<long long>{2, kOnOff});
                               n.setProperty("unit", "Boolean");
                               n.setProperty("default", std::int64_t(0));
                             }};
// Carries no range, because the highest index depends on how many PLLs the device has; the write
// handler bounds the number instead.
const NodeDef kTipPLLNode{"PLL", 2, 131, [](TreeNode& n) {
                            integerSetting(n, "Selects a PLL for TipProtect.");
                            n.setProperty("default", std::int64_t(0));
                          }};
const NodeDef kTipActiveNode{"ACTIVE", 3, 132, [](TreeNode& n) {
                               n.setProperty("short", "Indicates whether TipProtect is active.");
                               n.setProperty("read", "integer");
                               n.setProperty("unit", "Boolean");
                               n.setProperty("default", std::int64_t(0));
                             }};
// Common part of the two TipProtect time constants, which differ only in their texts: seconds,
// from 0 to 1e8, default 0.
void timeConstant(TreeNode& n, const char* shortText, const char* detailed) {
  doubleNode(n, true, 5, shortText, detailed, "s");
  n.setProperty("from", 0.0);
  n.setProperty("to", 1.0e8);
  n.setProperty("default", std::int64_t(0));
}
void threshold(TreeNode& n, const char* shortText, const char* detailed) {
  // The two bytes are the UTF-8 form of a superscript two. A hex escape swallows every hex digit
  // that follows, so text placed after it must not begin with 0-9 or a-f, or the literal has to be
  // split.
  doubleNode(n, true, 5, shortText, detailed, "deg\xC2\xB2");
  n.setProperty("from", 0.0);
  // The unit is square degrees, and 129600 is 360 squared.
  n.setProperty("to", 129600.0);
}
const NodeDef kActiveTimeConstantNode{
    "ACTIVETIMECONSTANT", 4, 133, [](TreeNode& n) {
      timeConstant(n, "Time constant when TipProtect is active.",
                   "Time constant for low-pass filtering the PLL error\xC2\xB2 when TipProtect is active, i.e., when "
                   "waiting to reenable the PID controller.");
    }};
const NodeDef kActiveThresholdNode{
    "ACTIVETHRESHOLD", 5, 134, [](TreeNode& n) {
      threshold(n, "Threshold for the active state.",
                "Threshold for PLL error\xC2\xB2 when TipProtect is active, i.e., when waiting to reenable the PID "
                "controller.");
    }};
const NodeDef kInactiveTimeConstantNode{
    "INACTIVETIMECONSTANT", 6, 135, [](TreeNode& n) {
      timeConstant(n, "Time constant when TipProtect is inactive.",
                   "Time constant for low-pass filtering the PLL error\xC2\xB2 when TipProtect is inactive, i.e., "
                   "when waiting to disable the PID controller.");
    }};
const NodeDef kInactiveThresholdNode{
    "INACTIVETHRESHOLD", 7, 136, [](TreeNode& n) {
      threshold(n, "Threshold for the inactive state.",
                "Threshold for PLL error\xC2\xB2 when TipProtect is inactive, i.e., when waiting to disable the PID "
                "controller.");
    }};

// A register-backed node: every write strobes the trigger register.
EPNodePtr registerEP(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& parent,
                     const NodeDef& def, Feature* row, std::uint32_t unit, std::uint32_t offset,
                     const NamedReceived& received, const NamedRead& read, const NamedWriteNumber& write,
                     VQ_STATUS& status) {
  // The outcome goes to the caller's status, and a failure returns null, so the caller must look
  // at status before using the node.
  status = detail::createSettingEP(dev, group, parent, def, row, unit, offset, 0, received, read, write);
  if (status != VQ_SUCCESS) return nullptr;
  EPNodePtr node = DeviceStateChildEPNode(dev->DevState->endpoints, parent, def.typeCode);
  // Replaces the write function after creation so that a write also strobes the trigger. The
  // strobe needs the trigger address in DeviceState, which CreateChildrenPID fills in before it
  // creates any node.
  node->WriteToDeviceFunc = &DeviceStateWriteEPBufferAndTrigger;
  return node;
}
// A field of another node's register: no register of its own.
EPNodePtr fieldEP(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& parent,
                  const NodeDef& def, Feature* row, std::uint32_t unit, ReadDataFunc_t read,
                  WriteDataNumberFunc_t write) {
  // The unit becomes the node's repetition, which the ACTIVE read uses as its bit number. No
  // received handler is attached, so a change from the device reaches this node only when the
  // register's owner pushes it.
  EPNodePtr node = DeviceStateCreateEP(dev, group, parent, def, 0, 0, row, std::int32_t(unit), 0, -1);
  node->ReadDataFunc = read;
  node->WriteDataNumberFunc = write;
  return node;
}

}  // namespace

// Takes three feature rows: row 0 holds the registers common to the controllers, row 1 the block
// repeated for each one, and row 2 is only counted. A failure midway returns at once and leaves
// the nodes created so far in place.
VQ_STATUS CreateChildrenPID(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                            std::uint16_t, const Features_t& rows, std::uint32_t count) {
  if (count != 3 || rows.size() != 3) return VQ_LENGTH;
  // A device without controllers is no error: nothing is created and DeviceState stays untouched.
  if (rows[0]->repetitions != 1 || rows[1]->repetitions == 0) return VQ_SUCCESS;
  // Each stride must cover the last register used. In the common row that is 0x08 plus four bytes,
  // so 12; in the block it is 0x48 plus four, so 0x4C.
  if (rows[0]->stride < 12 || rows[1]->stride < 0x4C) return VQ_LENGTH;
  DeviceState& state = *dev->DevState;
  std::uint32_t pids = rows[1]->repetitions;
  // The shared rate and active flags know as many controllers as their tables.
  const std::uint32_t fit = std::min<std::uint32_t>(std::uint32_t(state.PIDRateEPId.size()), kActiveEntries);
  if (pids > fit) {
    VQLOG(warning) << "The device announces " << pids << " PIDs; only the first " << fit << " are served.";
    // With 20 announced and room for 16, the last four get no nodes, and PIDCount below reports
    // 16.
    pids = fit;
  }
  state.TriggerRegisterValid = true;
  // The trigger is the first register of the common row; the rate follows at 0x04 and the active
  // flags at 0x08.
  state.TriggerRegisterAddress = rows[0]->address;
  state.PIDCount = pids;
  // Clears ids of an earlier setup, so that slots not filled below are skipped when a new rate is
  // pushed.
  state.PIDRateEPId.fill(-1);
  // Kept at full length even for few controllers, because the flags handler looks up all 16
  // positions.
  std::vector<std::int32_t> active(kActiveEntries, -1);
  Feature* common = rows[0];
  Feature* block = rows[1];
  for (std::uint32_t n = 0; n < pids; ++n) {
    const std::shared_ptr<TreeNode> instance = DeviceStateCreateNode(dev, root, kInstanceNode);
    VQ_STATUS status = VQ_SUCCESS;
    // Creates a register node unless an earlier one has failed. After the first error the
    // remaining calls do nothing and status keeps that error, so one check can cover a run of
    // calls. The returned pointers may be null until that check has passed.
    auto reg = [&](const NodeDef& def, std::uint32_t offset, const NamedReceived& received, const NamedRead& read,
                   const NamedWriteNumber& write, const std::shared_ptr<TreeNode>& parent) {
      return status == VQ_SUCCESS ? registerEP(dev, group, parent, def, block, n, offset, received, read, write, status)
                                  : nullptr;
    };
    const EPNodePtr input = reg(kInputNode, 0x00, &PIDControlRegisterReceivedData, &PIDInputReadData,
                                &PIDInputWriteDataNumber, instance);
    // fieldEP does not look at status, so the failure has to be caught before the fields are
    // created.
    if (status != VQ_SUCCESS) return status;
    const EPNodePtr inputChannel = fieldEP(dev, group, instance, kInputChannelNode, block, n, &PIDInputChannelReadData,
                                           &PIDInputChannelWriteDataNumber);
    const EPNodePtr output = fieldEP(dev, group, instance, kOutputNode, block, n, &PIDOutputReadData,
                                     &PIDOutputWriteDataNumber);
    const EPNodePtr outputChannel = fieldEP(dev, group, instance, kOutputChannelNode, block, n,
                                            &PIDOutputChannelReadData, &PIDOutputChannelWriteDataNumber);
    // Calls from here on need not follow the register order; the offset alone ties a node to its
    // register. The string gives each use of a shared handler its own name.
    reg(kOutputDefaultEnableNode, 0x2C, {&DeviceStateBoolReceivedData, "PIDOutputDefaultEnableReceivedData"},
        {&DeviceStateBoolReadData, "PIDOutputDefaultEnableReadData"},
        {&DeviceStateBoolWriteDataNumber, "PIDOutputDefaultEnableWriteDataNumber"}, instance);
    reg(kOutputDefaultNode, 0x30, {&Float::received, "PIDOutputDefaultReceivedData"},
        {&Float::read, "PIDOutputDefaultReadData"}, {&Float::write, "PIDOutputDefaultWriteDataNumber"}, instance);
    reg(kMonitorOffsetNode, 0x24, {&Float::received, "PIDMonitorOffsetReceivedData"},
        {&Float::read, "PIDMonitorOffsetReadData"}, {&Float::write, "PIDMonitorOffsetWriteDataNumber"}, instance);
    reg(kMonitorScaleNode, 0x28, {&Float::received, "PIDMonitorScaleReceivedData"},
        {&Float::read, "PIDMonitorScaleReadData"}, {&Float::write, "PIDMonitorScaleWriteDataNumber"}, instance);
    const EPNodePtr p = reg(kPNode, 0x04, {&Float::received, "PIDPReceivedData"}, {&Float::read, "PIDPReadData"},
                            {&Float::write, "PIDPWriteDataNumber"}, instance);
    const EPNodePtr i = reg(kINode, 0x08, {&Float::received, "PIDIReceivedData"}, {&Float::read, "PIDIReadData"},
                            {&Float::write, "PIDIWriteDataNumber"}, instance);
    const EPNodePtr d = reg(kDNode, 0x0C, {&Float::received, "PIDDReceivedData"}, {&Float::read, "PIDDReadData"},
                            {&Float::write, "PIDDWriteDataNumber"}, instance);
    const EPNodePtr setPoint = reg(kSetPointNode, 0x14, {&Float::received, "PIDSetPointReceivedData"},
                                   {&Float::read, "PIDSetPointReadData"}, {&Float::write, "PIDSetPointWriteDataNumber"},
                                   instance);
    reg(kSetPointSelectNode, 0x34, {&SetPointSelect::received, "PIDSetPointSelectReceivedData"},
        {&SetPointSelect::read, "PIDSetPointSelectReadData"},
        {&SetPointSelect::write, "PIDSetPointSelectWriteDataNumber"}, instance);
    // The null write handler makes ERROR read only, and SHIFT below is registered in the same way.
    const EPNodePtr error = reg(kErrorNode, 0x10, {&Float::received, "PIDErrorReceivedData"},
                                {&Float::read, "PIDErrorReadData"}, nullptr, instance);
    const EPNodePtr center = reg(kCenterNode, 0x18, {&Float::received, "PIDCenterReceivedData"},
                                 {&Float::read, "PIDCenterReadData"}, {&Float::write, "PIDCenterWriteDataNumber"},
                                 instance);
    const EPNodePtr range = reg(kRangeNode, 0x1C, {&Float::received, "PIDRangeReceivedData"},
                                {&Float::read, "PIDRangeReadData"}, {&Float::write, "PIDRangeWriteDataNumber"},
                                instance);
    const EPNodePtr shift = reg(kShiftNode, 0x20, {&Float::received, "PIDShiftReceivedData"},
                                {&Float::read, "PIDShiftReadData"}, nullptr, instance);
    // Covers the whole run of registers above and must come before the id list, which dereferences
    // their pointers.
    if (status != VQ_SUCCESS) return status;
    const EPNodePtr enable = fieldEP(dev, group, instance, kEnableNode, block, n, &PIDEnableReadData,
                                     &PIDEnableWriteDataNumber);
    EPNodePtr rate;
    // There is a single rate register, so only the first controller gets a node backed by it; the
    // others get plain fields. It is created without registerEP because it is never written and
    // needs no strobe.
    if (n == 0) {
      status = detail::createSettingEP(dev, group, instance, kRateNode, common, 0, 0x04, 0, &PIDRateReceivedData,
                                       &PIDRateReadData, nullptr);
      if (status != VQ_SUCCESS) return status;
      rate = DeviceStateChildEPNode(state.endpoints, instance, kRateNode.typeCode);
      // Reads answer 0 until the device reports its rate.
      state.PIDRate = 0;
    } else {
      rate = fieldEP(dev, group, instance, kRateNode, common, 0, &PIDRateReadData, nullptr);
    }
    // Enters the node in the list that PIDRateReceivedData walks, so this controller hears of rate
    // changes too.
    state.PIDRateEPId[n] = rate->EPId;
    // The order is a contract with code that follows links by index: INPUT, the control register,
    // is 0, ENABLE is 12 and RATE is 13. New ids belong at the end. The output default, monitor
    // and set point selection nodes are not part of the list.
    const std::vector<std::int32_t> controller = {
        input->EPId,    inputChannel->EPId, output->EPId, outputChannel->EPId, p->EPId,     i->EPId,      d->EPId,
        setPoint->EPId, error->EPId,        center->EPId, range->EPId,         shift->EPId, enable->EPId, rate->EPId};
    // Every member gets the full list, itself included, so an index means the same whichever node
    // it is looked up from.
    for (std::int32_t id : controller) {
      status = link(dev, DeviceStateEPNodesGet(state.endpoints, id), controller);
      if (status != VQ_SUCCESS) return status;
    }

    const std::shared_ptr<TreeNode> tip = DeviceStateCreateNode(dev, instance, kTipNode);
    const EPNodePtr tipEnable = reg(kTipEnableNode, 0x38, &PIDTipProtectEnableReceivedData,
                                    &PIDTipProtectEnableReadData, &PIDTipProtectEnableWriteDataNumber, tip);
    // Needed before the links below, which dereference tipEnable.
    if (status != VQ_SUCCESS) return status;
    const EPNodePtr tipPLLNode = fieldEP(dev, group, tip, kTipPLLNode, block, n, &PIDTipProtectPLLReadData,
                                         &PIDTipProtectPLLWriteDataNumber);
    for (const EPNodePtr& node : {tipEnable, tipPLLNode}) {
      // The TipProtect handlers rely on this order: 0 is the register node ENABLE, 1 is PLL.
      status = link(dev, node, {tipEnable->EPId, tipPLLNode->EPId});
      if (status != VQ_SUCCESS) return status;
    }
    EPNodePtr tipActive;
    if (n == 0) {
      // The flags register is read only: no write, hence no strobe.
      status = detail::createSettingEP(dev, group, tip, kTipActiveNode, common, 0, 0x08, 0,
                                       &PIDTipProtectActiveReceivedData, &PIDTipProtectActiveReadData, nullptr);
      if (status != VQ_SUCCESS) return status;
      tipActive = DeviceStateChildEPNode(state.endpoints, tip, kTipActiveNode.typeCode);
    } else {
      // Unlike RATE, the field is given n and not 0, because its repetition selects the flag bit.
      tipActive = fieldEP(dev, group, tip, kTipActiveNode, block, n, &PIDTipProtectActiveReadData, nullptr);
    }
    // Slot n matches bit n of the flags word, so a moved bit leads straight to its node.
    active[n] = tipActive->EPId;
    // The two time constants share handlers and names, as do the two thresholds; only the offset
    // tells the active pair at 0x3C and 0x40 from the inactive pair at 0x44 and 0x48.
    reg(kActiveTimeConstantNode, 0x3C, {&Float::received, "PIDTipProtectTimeConstantReceivedData"},
        {&Float::read, "PIDTipProtectTimeConstantReadData"},
        {&Float::write, "PIDTipProtectTimeConstantWriteDataNumber"}, tip);
    reg(kActiveThresholdNode, 0x40, {&Float::received, "PIDTipProtectThresholdReceivedData"},
        {&Float::read, "PIDTipProtectThresholdReadData"}, {&Float::write, "PIDTipProtectThresholdWriteDataNumber"},
        tip);
    reg(kInactiveTimeConstantNode, 0x44, {&Float::received, "PIDTipProtectTimeConstantReceivedData"},
        {&Float::read, "PIDTipProtectTimeConstantReadData"},
        {&Float::write, "PIDTipProtectTimeConstantWriteDataNumber"}, tip);
    reg(kInactiveThresholdNode, 0x48, {&Float::received, "PIDTipProtectThresholdReceivedData"},
        {&Float::read, "PIDTipProtectThresholdReadData"}, {&Float::write, "PIDTipProtectThresholdWriteDataNumber"},
        tip);
    if (status != VQ_SUCCESS) return status;
  }
  // Linked only after the loop, because each ACTIVE node needs the complete list and the later
  // controllers' nodes did not exist before. Slot 0 is the first controller's node, the one with
  // the register, which is where reads look for the flags word.
  for (std::int32_t id : active) {
    if (id == -1) continue;
    const VQ_STATUS status = link(dev, DeviceStateEPNodesGet(state.endpoints, id), active);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

}  // namespace norvex
