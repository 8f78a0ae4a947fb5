// The SIGINS group (range, coupling, 50 Ohm termination, differential mode
// per input) and the calibration behind RANGE: revision-0 boards compute
// their ranges from a gain code with correction factors (command 13), later
// boards supply a list of calibrated ranges per input and coupling
// (command 16). The aux-input scale factors follow the input gains.

#include "KT7SignalGroups.hpp"
#include "LittleEndian.hpp"
#include "VQLogger.hpp"

#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvex {

using namespace kt7io;

namespace {

// Gain factor that bit 7 of a revision-0 range register switches in. It enters the gain formula
// squared.
constexpr double kPreamp = 7.079458;
constexpr double kFormulaA = 3.3901663999999996;
constexpr double kFormulaB = 0.0031073935360000004;
// Gains above this use the preamplifier, which means ranges below 1/9 V, about 0.111 V.
constexpr double kPreampThreshold = 9.0;
constexpr double kUpperRange = 2.0;
// 32 packets of 8 entries make 256 entries, 64 for each pair of input and coupling. An entry takes
// 24 bytes, hence 192 per packet.
constexpr std::uint32_t kRangePackets = 32;
constexpr std::uint32_t kRangePacketSize = 192;
// Four packets per input, each with 64 floats, give one correction factor for each of the 256
// values of the register's low byte.
constexpr std::uint32_t kGainPackets = 8;
constexpr std::uint32_t kGainPacketSize = 256;

static_assert(sizeof(void*) == 8, "command contexts carry their packet index in the pointer");

// Command contexts carry the packet index itself (never null), so a command
// dropped with the device leaves nothing to release.
void* packetContext(std::uint32_t index) { return reinterpret_cast<void*>(std::uintptr_t(index) + 1); }
// Undoes the shift by one in packetContext. It must not be called with null, so the callbacks test
// the context first.
std::uint32_t packetIndex(void* context) { return std::uint32_t(reinterpret_cast<std::uintptr_t>(context) - 1); }

// Chooses between the two calibration schemes: hardware revision 0 computes with the formula,
// every other revision looks ranges up in the tables.
bool rangeTable(const DeviceState& state) { return state.hwRevision != 0; }

// The range in volts a register stands for; 0 where it stands for none
// (gain 0: no code, or a selector of another input or coupling).
double rangeOf(double gain) { return gain > 0.0 && std::isfinite(gain) ? 1.0 / gain : 0.0; }

// The range with calibration applied. It depends on the input's current coupling mode as well as
// on the register, so callers that need the old range must ask before they change the mode or the
// tables.
double rangeValue(const DeviceState& state, std::int32_t input, std::uint32_t reg) {
  return rangeOf(GainFromRangeReg(state, input, reg, true));
}

// Keeps the last usable gain: a register without a valid range gives gain 0, which is not stored.
void storeGain(DeviceState& state, std::uint32_t input, double gain) {
  if (input < state.sigInGain.size() && gain > 0.0 && std::isfinite(gain)) state.sigInGain[input] = gain;
}

// Null when the input does not exist or its RANGE node has not been created; an id of -1 marks the
// latter.
EPNodePtr rangeEndpoint(vqDevice* dev, std::uint32_t input) {
  DeviceState& state = *dev->DevState;
  if (input > 1 || state.sigInRangeEPId[input] < 0) return nullptr;
  return DeviceStateEPNodesGet(state.endpoints, state.sigInRangeEPId[input]);
}

// Puts a computed range into effect. Client writes, coupling changes and newly loaded tables all
// pass through here, so on table boards no register change made by the server goes out without its
// matching offset. Callers pass only valid results.
void SigInWriteGainOffset(vqDevice* dev, const EPNodePtr& node, const GainOffset_t& result) {
  DeviceState& state = *dev->DevState;
  setWord(*node, result.rangeReg);
  DeviceStateEPNodesEnable(state.endpoints, node->EPId);
  if (rangeTable(state) && (node->repetition == 0 || node->repetition == 1)) {
    // The offset reaches the instrument before the new range register.
    queueWord(dev, state.sigInOffsetAddress[std::size_t(node->repetition)], result.offset);
    dev->flush();
  }
}

// Never returns. The reply handlers rely on this, since they read at fixed positions after the
// length check. The answer is read only when it holds exactly the four bytes that are logged.
[[noreturn]] void illegalLength(const std::uint8_t* answer, std::uint32_t length) {
  if (length == 4) {
    VQLOG(error) << boost::format("Illegal length of calibration data packet detected! Length = %u, Data %u.") %
                        length % le::getU32(answer);
  } else {
    VQLOG(error) << boost::format("Illegal length of calibration data packet detected! Length = %u.") % length;
  }
  VQ_THROW(VQDeviceException("Illegal length of calibration data packet."));
}

// ---- RANGE ----

VQ_STATUS ReadDataSigInRange(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return replyDouble(dev, node->EPId, tag, session, rangeValue(*dev->DevState, node->repetition, word(*node)));
}

// Picks the register nearest to the wanted range, stores it and answers with the range that
// results. On a revision-0 board, 1.0 V becomes code 10, which without correction stands for about
// 0.949 V, and the client is told the latter.
VQ_STATUS WriteDataNumberSigInRange(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                                    DoubleType value, IntegerType) {
  DeviceState& state = *dev->DevState;
  const std::uint32_t old = word(*node);
  // Taken before anything changes, because SigInAuxUpdate needs the earlier scale factors.
  const AuxInScaling_t before = SigInAuxSnapshot(dev);
  const GainOffset_t result = RangeToRangeReg(state, node->repetition, value, old);
  if (result.valid) {
    SigInWriteGainOffset(dev, node, result);
    state.strobePending = true;
  }
  // The word is read again from the node, so that a write which named no usable range is answered
  // with the range still in effect.
  const double gain = GainFromRangeReg(state, node->repetition, word(*node), true);
  storeGain(state, std::uint32_t(node->repetition), gain);
  const VQ_STATUS status = answerDouble(dev, node->EPId, tag, session, word(*node) != old, rangeOf(gain));
  if (status != VQ_SUCCESS) return status;
  return SigInAuxUpdate(dev, before);
}

// Accepts a range register reported by the device. It is stored as it is, without queueing an
// offset or enabling the node, since the device already holds it.
VQ_STATUS ReceivedDataSigInRange(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  DeviceState& state = *dev->DevState;
  const AuxInScaling_t before = SigInAuxSnapshot(dev);
  const std::uint32_t received = le::getU32(data);
  const double gain = GainFromRangeReg(state, node->repetition, received, true);
  // Done even if the register is unchanged, because the calibration behind the same register may
  // have been loaded since.
  storeGain(state, std::uint32_t(node->repetition), gain);
  if (received != word(*node)) {
    setWord(*node, received);
    const VQ_STATUS status = reportDouble(dev, node->EPId, rangeOf(gain));
    if (status != VQ_SUCCESS) return status;
    state.strobePending = true;
  }
  return SigInAuxUpdate(dev, before);
}

// ---- AC, IMP50 ----

VQ_STATUS ReadDataSigInAC(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return replyInteger(dev, node->EPId, tag, session, word(*node) != 0);
}

VQ_STATUS ReceivedDataSigInAC(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t w = le::getU32(data);
  if (w != word(*node)) {
    setWord(*node, w);
    const VQ_STATUS status = reportInteger(dev, node->EPId, w != 0);
    if (status != VQ_SUCCESS) return status;
  }
  // Called even when the word did not change: the node starts with word 0 without the mode being
  // set, so a first read-back of 0 may still have to switch the mode. SigInModeChanged itself
  // returns at once if the mode already fits.
  SigInModeChanged(dev, node->repetition, w);
  return VQ_SUCCESS;
}

// Any nonzero value counts as 1. The client gets its answer for AC first; a range report caused by
// the new coupling follows it.
VQ_STATUS WriteDataNumberSigInAC(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                                 DoubleType, IntegerType integer) {
  const std::uint32_t v = integer != 0 ? 1 : 0;
  const bool changed = v != word(*node);
  setWord(*node, v);
  VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status == VQ_SUCCESS) status = answerInteger(dev, node->EPId, tag, session, changed, v);
  if (status != VQ_SUCCESS) return status;
  SigInModeChanged(dev, node->repetition, v);
  return VQ_SUCCESS;
}

// While the input protection runs, the termination stays on at the device;
// the node keeps the client's value.
VQ_STATUS WriteSigInImp50(vqDevice* dev, const EPNodePtr& node, std::uint32_t address) {
  // The forced 1 goes only into the queued word. Once the protection has ended, the same node
  // value can be written again and takes effect.
  queueWord(dev, address, word(*node) != 0 || dev->DevState->inputProtection == 1 ? 1 : 0);
  return VQ_SUCCESS;
}

// ---- calibration load ----

VQ_STATUS requestCalibration(vqDevice* dev) {
  DeviceState& state = *dev->DevState;
  if (rangeTable(state)) {
    // Only the loading lists are emptied. The tables in use stay valid until the last reply has
    // arrived and GainRangeRequestComplete swaps the new ones in.
    for (auto& input : state.gainRangeTableLoading) {
      for (auto& list : input) list.clear();
    }
    state.gainRangePacketCount = 0;
    // All packets are requested at once. Each carries its index as context, so the replies may
    // come in any order.
    for (std::uint32_t q = 0; q < kRangePackets; ++q) {
      const VQ_STATUS status = DeviceStateCmdGainRangeRequest(dev, q, &GainRangeRequestComplete,
                                                              &GainRangeRequestTimeout, packetContext(q));
      if (status != VQ_SUCCESS) {
        VQLOG(error) << "Error requesting gain range table!!";
        return status;
      }
    }
    return VQ_SUCCESS;
  }
  // Revision-0 boards ask for correction factors instead: packets 0 to 3 belong to the first
  // input, 4 to 7 to the second.
  for (std::uint32_t q = 0; q < kGainPackets; ++q) {
    const VQ_STATUS status = DeviceStateCmdGainRequest(dev, q, &GainRequestComplete, &GainRequestTimeout,
                                                       packetContext(q));
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

// ---- node definitions ----

using Entry = TreeNode::EnumEntry;
const Entry kACValues[] = {{"DC coupling", 0, ""}, {"AC coupling", 1, ""}};
const Entry kImp50Values[] = {{"High impedance", 0, ""}, {"50 Ohm impedance", 1, ""}};
const Entry kDiffValues[] = {{"Single-ended inputs", 0, ""}, {"Differential inputs", 1, ""}};

const NodeDef kInstanceNode{"", 1, 138, [](TreeNode& n) { n.setProperty("short", "Nodes of a signal input."); }};
const NodeDef kRangeNode{"RANGE", 1, 139, [](TreeNode& n) {
                           n.setProperty("setting", true);
                           n.setProperty("precision", std::int64_t(5));
                           n.setProperty("short", "Voltage range for the signal input.");
                           n.setProperty("read", "double");
                           n.setProperty("write", "double");
                           n.setProperty("unit", "V");
                           n.setProperty("from", 0.0001);
                           n.setProperty("to", 2.0);
                           n.setProperty("default", 1.2);
                         }};
const NodeDef kACNode{"AC", 2, 140, [](TreeNode& n) {
                        booleanSetting(n, "Boolean value setting for AC coupling of the Signal Input.", kACValues);
                      }};
const NodeDef kImp50Node{
    "IMP50", 3, 141,
    [](TreeNode& n) { booleanSetting(n, "Boolean value enabling 50 Ohm input impedance termination.", kImp50Values); }};
const NodeDef kDiffNode{"DIFF", 4, 142, [](TreeNode& n) {
                          booleanSetting(n, "Boolean value switching differential input mode.", kDiffValues);
                        }};

}  // namespace

// ---- conversions ----

GainOffset_t RangeToRangeReg(const DeviceState& state, std::int32_t input, double range, std::uint32_t current) {
  // The result starts as invalid with the current register, so each early return means that
  // nothing changes.
  GainOffset_t result;
  result.rangeReg = current;
  // Not a number names no range: the register in effect stays.
  if (std::isnan(range)) return result;
  const double r = std::min(kUpperRange, range);
  if (!rangeTable(state)) {
    // For zero or negative ranges: a gain this high ends at the largest code with preamplifier,
    // register 0xFF, the most sensitive setting.
    double g = 1e9;
    double k = kPreamp;
    if (r > 0) {
      g = 1.0 / r;
      k = g > kPreampThreshold ? kPreamp : 1.0;
    }
    // Solves the gain formula in GainFromRangeReg for the code. For 0.1 V the gain is 10, above
    // the threshold, so k is 7.079458 and c about 4.35; the code is 4 and the register 0x84, which
    // stands for about 0.118 V.
    const double c = std::sqrt(g / (((k * k) * kFormulaA) * kFormulaB));
    // The limit is tested before rounding, because c may be infinite for a tiny range and lround
    // has no defined result for that. Code 0 is avoided below, as it would mean gain 0 and thus no
    // range.
    std::uint32_t code = c + 0.5 >= 127.0 ? 127 : std::uint32_t(std::lround(c));
    if (code == 0) code = 1;
    result.rangeReg = code + (k == kPreamp ? 0x80 : 0);
    result.valid = true;
    return result;
  }
  if (input < 0 || input > 1) return result;
  const std::uint32_t mode = std::uint32_t(state.sigInMode[std::size_t(input)]) & 1;
  const auto& list = state.gainRangeTable[std::size_t(input)][mode];
  // An empty list has no range to offer: keep the register.
  if (list.empty()) return result;
  // Finds the first entry above r, then chooses the nearer neighbour. With ranges 0.1, 0.3 and
  // 1.0, a request for 0.15 lies below the midpoint 0.2 and takes 0.1; 0.25 takes 0.3. A value on
  // the midpoint takes the larger range. The list must be sorted by range.
  auto p = std::upper_bound(list.begin(), list.end(), r,
                            [](double value, const SigInGainRangeValue& e) { return value < e.range; });
  if (p == list.end()) {
    // Above the largest range the last entry is taken, so the request is met as closely as the
    // table allows.
    p = list.end() - 1;
  } else if (p != list.begin() && r < (p->range + (p - 1)->range) * 0.5) {
    --p;
  }
  result.input = std::uint32_t(input);
  result.mode = mode;
  result.entry = std::uint32_t(p - list.begin());
  // Bits 16 to 23 hold the selector: bit 7 the input, bit 6 the coupling mode, the low six bits
  // the list position. The low 16 bits hold the entry's code. Input 1, mode 0, entry 5 gives
  // selector 0x85.
  result.rangeReg = (((std::uint32_t(input) * 128 + mode * 64 + result.entry) & 0xFF) << 16) | (p->code & 0xFFFF);
  result.offset = p->offset;
  result.valid = true;
  return result;
}

// Volts are the inverse of the returned gain; 0 means that the register names no range. The
// correction flag matters only for the formula, since table entries carry their own factor.
double GainFromRangeReg(const DeviceState& state, std::int32_t input, std::uint32_t rangeReg, bool correction) {
  if (!rangeTable(state)) {
    const double code = double(rangeReg & 0x7F);
    const double k = (rangeReg & 0x80) != 0 ? kPreamp : 1.0;
    double gain = (((k * k) * kFormulaA) * kFormulaB) * (code * code);
    // Indexed by the low byte including the preamplifier bit, so the same code has separate
    // factors with and without preamplifier.
    if (correction && (input == 0 || input == 1)) gain *= state.gainCorrection[std::size_t(input)][rangeReg & 0xFF];
    return gain;
  }
  if (input < 0 || input > 1) return 0.0;
  const std::uint32_t mode = std::uint32_t(state.sigInMode[std::size_t(input)]) & 1;
  const auto& list = state.gainRangeTable[std::size_t(input)][mode];
  const std::uint32_t s = (rangeReg >> 16) & 0xFF;
  // A selector of another input or mode must not be looked up in this list. The input is compared
  // first, which keeps the subtraction after it from wrapping below zero.
  if ((s >> 7) != std::uint32_t(input) || ((s - std::uint32_t(input) * 128) >> 6) != mode || list.empty()) return 0.0;
  const std::uint32_t n = s - std::uint32_t(input) * 128 - mode * 64;
  // A position beyond the end is read as the last entry, the same rule that
  // ChannelModeIndexToRangeReg follows, so both agree on the entry meant.
  const SigInGainRangeValue& e = n < list.size() ? list[n] : list.back();
  return e.range > 0.0 ? e.factor / e.range : 0.0;
}

// Builds the register for a known list position instead of a wanted range. It serves to carry a
// selection over to another coupling or a newly loaded table; with no entries there, the result
// stays invalid and keeps the current register.
GainOffset_t ChannelModeIndexToRangeReg(const DeviceState& state, const ChannelModeIndex& index,
                                        std::uint32_t current) {
  GainOffset_t result;
  result.rangeReg = current;
  if (index.input > 1 || index.mode > 1) return result;
  const auto& list = state.gainRangeTable[index.input][index.mode];
  if (list.empty()) return result;
  const std::uint32_t n = index.entry < list.size() ? index.entry : std::uint32_t(list.size() - 1);
  result.input = index.input;
  result.mode = index.mode;
  result.entry = n;
  result.rangeReg = ((((index.input * 2 + index.mode) * 64 + n) & 0xFF) << 16) | (list[n].code & 0xFFFF);
  result.offset = list[n].offset;
  result.valid = true;
  return result;
}

// Follows a coupling change, since each coupling has its own list of calibrated ranges. It moves
// the register to the new list, stores the gain and reports the range if it differs. Nothing
// happens if the mode is already right.
void SigInModeChanged(vqDevice* dev, std::int32_t input, std::uint32_t coupling) {
  if (input != 0 && input != 1) return;
  DeviceState& state = *dev->DevState;
  const std::uint32_t i = std::uint32_t(input);
  // The mode is the opposite of the AC register: DC coupling, register 0, is mode 1, and AC
  // coupling is mode 0.
  const std::int32_t mode = coupling == 0 ? 1 : 0;
  if (mode == state.sigInMode[i]) return;
  const AuxInScaling_t before = SigInAuxSnapshot(dev);
  const EPNodePtr node = rangeEndpoint(dev, i);
  const std::uint32_t reg = node ? word(*node) : 0xFFFFFFFFu;
  // Must be computed before the mode is switched. Afterwards the mode bit of the old selector
  // would no longer match and the range would read as 0.
  const double oldRange = rangeValue(state, input, reg);
  state.sigInMode[i] = mode;
  GainOffset_t result;
  result.rangeReg = reg;
  if (rangeTable(state)) {
    // The same entry of the other coupling's list, for this input.
    const std::uint32_t s = (reg >> 16) & 0xFF;
    result = ChannelModeIndexToRangeReg(state, ChannelModeIndex{s, i, std::uint32_t(mode), s & 0x3F}, reg);
  } else if (oldRange > 0.0) {
    result = RangeToRangeReg(state, input, oldRange, reg);
  }
  // If the new list is empty, the old register stays and gives gain 0. Clients are then told range
  // 0, while storeGain keeps the last good gain.
  const double newGain = GainFromRangeReg(state, input, result.rangeReg, true);
  storeGain(state, i, newGain);
  if (node && result.valid && result.rangeReg != reg) SigInWriteGainOffset(dev, node, result);
  if (node && oldRange != rangeOf(newGain)) reportDouble(dev, node->EPId, rangeOf(newGain));
  SigInAuxUpdate(dev, before);
}

// Null when the device has no aux-input scaling, and then SigInAuxUpdate does nothing. Callers
// take the snapshot before they touch gains or registers and hand it back when they are done.
AuxInScaling_t SigInAuxSnapshot(vqDevice* dev) {
  const DeviceState& state = *dev->DevState;
  return state.auxInComputeScaling != nullptr ? state.auxInComputeScaling(dev) : nullptr;
}

VQ_STATUS SigInAuxUpdate(vqDevice* dev, const AuxInScaling_t& before) {
  const DeviceState& state = *dev->DevState;
  if (state.auxInUpdateScaling == nullptr || !before) return VQ_SUCCESS;
  return state.auxInUpdateScaling(dev, before);
}

// ---- calibration replies ----

void GainRangeRequestComplete(vqDevice* dev, const std::uint8_t* answer, std::uint32_t length, void* context) {
  if (context == nullptr) return;
  const std::uint32_t q = packetIndex(context);
  // Throws before any entry is read, so the loop below can rely on 8 entries of 24 bytes.
  if (length != kRangePacketSize) illegalLength(answer, length);
  DeviceState& state = *dev->DevState;
  for (std::uint32_t k = 0; k < 8; ++k) {
    const std::uint8_t* e = answer + std::size_t(k) * 24;
    // Position of the entry in the whole table. Packet 17, entry 3 gives 139, or 0x8B: bit 7
    // selects input 1 and bit 6 mode 0.
    const std::uint32_t t = (8 * q + k) & 0xFF;
    float range;
    float factor;
    std::memcpy(&range, e, 4);
    std::memcpy(&factor, e + 12, 4);
    // Unused entries carry range 0; a range that is no positive number
    // could not be ordered or divided by.
    if (!(range > 0.0f) || !std::isfinite(range)) continue;
    // An entry has the range at byte 0, a 16-bit word at 4, a 32-bit word at 8 and the factor at
    // 12; the remaining eight bytes are not read.
    state.gainRangeTableLoading[t >> 7][(t >> 6) & 1].push_back(
        SigInGainRangeValue{double(range), le::getU16(e + 4), le::getU32(e + 8), double(factor)});
  }
  // Packets may arrive in any order, so they are counted. Nothing in use changes before the 32nd,
  // which keeps clients from seeing a half-filled table.
  if (++state.gainRangePacketCount != std::int32_t(kRangePackets)) return;
  VQLOG(debug) << "GainRangeRequest ALL LOADED!!!";
  const AuxInScaling_t before = SigInAuxSnapshot(dev);
  for (std::uint32_t k = 0; k < 2; ++k) {
    const EPNodePtr node = rangeEndpoint(dev, k);
    const std::uint32_t reg = node ? word(*node) : 0xFFFFFFFFu;
    // Taken from the old table, so it has to come before the swap. On the first load that table is
    // empty and the old range is 0.
    const double oldRange = rangeValue(state, std::int32_t(k), reg);
    for (std::uint32_t mode = 0; mode < 2; ++mode) {
      auto& loading = state.gainRangeTableLoading[k][mode];
      // RangeToRangeReg searches by bisection and needs ascending ranges. Entries with equal range
      // keep their order of arrival.
      std::stable_sort(loading.begin(), loading.end(),
                       [](const SigInGainRangeValue& a, const SigInGainRangeValue& b) { return a.range < b.range; });
      // The loading list now holds the previous table; requestCalibration clears it before the
      // next load.
      state.gainRangeTable[k][mode].swap(loading);
    }
    if (!node) continue;
    const std::uint32_t s = (reg >> 16) & 0xFF;
    // Keeps the selected list position, but the new table may give it another code, or the
    // selector may name another input or mode. The register is rewritten only if it really
    // differs.
    const GainOffset_t result = ChannelModeIndexToRangeReg(
        state, ChannelModeIndex{s, k, std::uint32_t(state.sigInMode[k]) & 1, s & 0x3F}, reg);
    if (result.valid && result.rangeReg != reg) SigInWriteGainOffset(dev, node, result);
    const double newGain = GainFromRangeReg(state, std::int32_t(k), word(*node), true);
    storeGain(state, k, newGain);
    if (oldRange != rangeOf(newGain)) reportDouble(dev, node->EPId, rangeOf(newGain));
  }
  SigInAuxUpdate(dev, before);
}

// Asks again for the one packet that is overdue, without limit on the attempts. Since the swap
// waits for all packets, a skipped one would keep the old tables in place for good.
void GainRangeRequestTimeout(vqDevice* dev, void* context) {
  if (context == nullptr) return;
  const std::uint32_t q = packetIndex(context);
  DeviceStateCmdGainRangeRequest(dev, q, &GainRangeRequestComplete, &GainRangeRequestTimeout, packetContext(q));
}

// Stores a quarter of an input's correction factors and acts once the fourth packet is in. Unlike
// the table load, this leaves the range register alone; only the range it is said to stand for may
// change.
void GainRequestComplete(vqDevice* dev, const std::uint8_t* answer, std::uint32_t length, void* context) {
  if (context == nullptr) return;
  const std::uint32_t q = packetIndex(context);
  if (q >= kGainPackets) return;
  const std::uint32_t c = q / 4;
  if (length != kGainPacketSize) illegalLength(answer, length);
  DeviceState& state = *dev->DevState;
  for (std::uint32_t j = 0; j < 64; ++j) {
    float factor;
    std::memcpy(&factor, answer + std::size_t(j) * 4, 4);
    // Packet 6 belongs to input 1 and covers the factors 128 to 191, so its item 10 is factor 138.
    state.gainCorrection[c][(q & 3) * 64 + j] = double(factor);
  }
  if (++state.gainPacketCount[c] != 4) return;
  const EPNodePtr node = rangeEndpoint(dev, c);
  if (!node) return;
  const std::uint32_t reg = word(*node);
  const double plain = rangeOf(GainFromRangeReg(state, std::int32_t(c), reg, false));
  const double gain = GainFromRangeReg(state, std::int32_t(c), reg, true);
  const AuxInScaling_t before = SigInAuxSnapshot(dev);
  // Compares the range with and without correction. With a factor of exactly 1 both are equal and
  // clients get no report.
  if (plain != rangeOf(gain)) {
    storeGain(state, c, gain);
    reportDouble(dev, node->EPId, rangeOf(gain));
  }
  SigInAuxUpdate(dev, before);
}

// Repeats the lost request under the same index. Each input counts its own four packets, so a
// delay on one input does not hold up the other.
void GainRequestTimeout(vqDevice* dev, void* context) {
  if (context == nullptr) return;
  const std::uint32_t q = packetIndex(context);
  VQLOG(error) << "GainRequestTimeout, Index=" << q;
  DeviceStateCmdGainRequest(dev, q, &GainRequestComplete, &GainRequestTimeout, packetContext(q));
}

// ---- the group ----

VQ_STATUS CreateChildrenSigIn(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                              std::uint16_t, const Features_t& rows, std::uint32_t count) {
  // One feature row describes all inputs, repeated once per input. Another shape is refused before
  // any state is touched.
  if (count != 1 || rows.size() != 1) return VQ_LENGTH;
  DeviceState& state = *dev->DevState;
  Feature* row = rows[0];
  std::uint32_t inputs = row->repetitions;
  if (inputs > 2) {
    // The instrument model has two inputs; more would have nowhere to go.
    VQLOG(warning) << boost::format("Signal input feature announces %u inputs; using the first two.") % inputs;
    inputs = 2;
  }
  state.SigInCount = inputs;
  // With -1 for both inputs, rangeEndpoint finds nothing until the loop below has created the
  // nodes, and an input that is not there stays that way.
  state.sigInRangeEPId = {{-1, -1}};
  state.sigInImp50EPId = {{-1, -1}};
  for (std::uint32_t i = 0; i < inputs; ++i) {
    const std::shared_ptr<TreeNode> instance = DeviceStateCreateNode(dev, root, kInstanceNode);
    const std::uint32_t base = row->address + i * row->stride;
    // SigInWriteGainOffset queues the offset to this address directly; the offset register has no
    // node of its own.
    state.sigInOffsetAddress[i] = base + 24;

    EPNodePtr node = DeviceStateCreateEP(dev, group, instance, kRangeNode, 4, 4, row, std::int32_t(i), 0, -1);
    node->ReadDataFunc = &ReadDataSigInRange;
    node->WriteDataNumberFunc = &WriteDataNumberSigInRange;
    node->WriteToDeviceFunc = &DeviceStateWriteEPBuffer;
    node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
    node->ReceivedDataFunc = &ReceivedDataSigInRange;
    state.sigInRangeEPId[i] = node->EPId;
    VQ_STATUS status = DeviceStateEnableStreamEP(dev, node->EPId);
    if (status != VQ_SUCCESS) return status;

    node = DeviceStateCreateEP(dev, group, instance, kACNode, 4, 4, row, std::int32_t(i), 4, -1);
    node->ReadDataFunc = &ReadDataSigInAC;
    node->WriteDataNumberFunc = &WriteDataNumberSigInAC;
    node->WriteToDeviceFunc = &DeviceStateWriteEPBuffer;
    node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
    node->ReceivedDataFunc = &ReceivedDataSigInAC;
    setWord(*node, 0);
    status = DeviceStateEnableStreamEP(dev, node->EPId);
    if (status != VQ_SUCCESS) return status;

    node = DeviceStateCreateEP(dev, group, instance, kImp50Node, 4, 4, row, std::int32_t(i), 8, -1);
    node->ReadDataFunc = &ReadDataBoolean;
    node->WriteDataNumberFunc = &WriteDataNumberBoolean;
    // The only one of the four nodes with its own write function, because the protection may have
    // to override the client's value on its way to the device.
    node->WriteToDeviceFunc = &WriteSigInImp50;
    node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
    node->ReceivedDataFunc = &ReceivedDataBoolean;
    setWord(*node, 0);
    status = DeviceStateEnableStreamEP(dev, node->EPId);
    if (status != VQ_SUCCESS) return status;
    state.sigInImp50EPId[i] = node->EPId;

    node = DeviceStateCreateEP(dev, group, instance, kDiffNode, 4, 4, row, std::int32_t(i), 12, -1);
    node->ReadDataFunc = &ReadDataInvertedBoolean;
    node->WriteDataNumberFunc = &WriteDataNumberInvertedBoolean;
    node->WriteToDeviceFunc = &DeviceStateWriteEPBuffer;
    node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
    node->ReceivedDataFunc = &ReceivedDataInvertedBoolean;
    // DIFF goes through the inverted boolean handlers and starts with word 1, where AC and IMP50
    // start with 0.
    setWord(*node, 1);
    status = DeviceStateEnableStreamEP(dev, node->EPId);
    if (status == VQ_SUCCESS) status = DeviceStateAddLedAddress(dev, base + 16);
    if (status != VQ_SUCCESS) return status;
  }
  // Requested after the loop, because the reply handlers find the RANGE nodes through the ids
  // stored there.
  VQ_STATUS status = requestCalibration(dev);
  if (status != VQ_SUCCESS) return status;
  // Right after programming the FPGA the terminations stay on for a while.
  if (state.inputProtection != 0) return VQ_SUCCESS;
  status = DeviceStateMarkSigInImp50(dev);
  // Without a termination to hold there is nothing to protect: creation succeeds and
  // inputProtection stays 0.
  if (status == VQ_NOT_FOUND) return VQ_SUCCESS;
  if (status != VQ_SUCCESS) return status;
  state.inputProtectionStart = dev->now();
  // From here on WriteSigInImp50 sends 1 whatever the node holds. The start time is stored first,
  // so the state is never 1 without it.
  state.inputProtection = 1;
  return VQ_SUCCESS;
}

}  // namespace norvex
