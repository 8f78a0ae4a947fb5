// The control register of a PID controller: its input and output kinds,
// their channels and its enable bit, each a field of one register word.

#include "KT7PIDControl.hpp"

#include "KT7Conversions.hpp"
#include "KT7UnitGroups.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <boost/format.hpp>

#include <algorithm>

namespace norvex {
namespace kt7pid {

namespace {

using detail::setSettingWord;
using detail::settingWord;

constexpr auto linked = &detail::linkedEPId;
constexpr auto linkedNode = &detail::linkedEP;

// The flag is inverted: 0 marks a value that moved, 1 one that stayed as it was. Plain reads pass
// false and so answer with 1.
std::uint32_t changedFlags(bool changed) { return changed ? 0 : 1; }
}  // namespace

// Answers one request, so the caller's reference and session go back with the value. pushInteger
// is the counterpart for values nobody asked for.
VQ_STATUS answerInteger(vqDevice* dev, std::uint16_t reference, std::uint16_t session, const DeviceStateEPNode& node,
                        bool changed, std::int64_t value) {
  return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(node.EPId), changedFlags(changed),
                                 value);
}
// Sends reference 0 and no session because no request belongs to the value. The flag is fixed at
// 0, so call this only for a value that has really changed.
VQ_STATUS pushInteger(vqDevice* dev, std::int32_t EPId, std::int64_t value) {
  return ReturnParamValueInteger(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(EPId), 0, value);
}

// ---- the control register ----

namespace {

// The four-bit fields are input kind at shift 0, input channel at 4, output kind at 8 and output
// channel at 12. With word 0x5231 they read 1, 3, 2 and 5. The enable bit is read apart from
// these, by a shift of 31.
std::uint32_t field(std::uint32_t word, unsigned shift) { return (word >> shift) & 0xF; }
// Four bits can hold up to 15 but the kinds end at 10, so a raw 13 reads as 10. The register
// itself keeps its raw bits; outputKind does the same with 4 as its last kind.
std::uint32_t inputKind(std::uint32_t word) { return std::min<std::uint32_t>(field(word, 0), 10); }
std::uint32_t outputKind(std::uint32_t word) { return std::min<std::uint32_t>(field(word, 8), 4); }
// Replaces one field and leaves the other 28 bits alone: withField(0x5231, 4, 7) gives 0x5271. The
// value is masked to four bits so that it cannot spill into the neighbouring field.
std::uint32_t withField(std::uint32_t word, unsigned shift, std::uint32_t value) {
  return (word & ~(0xFu << shift)) | (value & 0xF) << shift;
}

// The control register endpoint of a controller (the INPUT node).
EPNodePtr controlRegister(vqDevice* dev, const DeviceStateEPNode& node) { return linkedNode(dev, node, kInput); }
// Without a linked register the word counts as 0, so kinds and channels read as 0 and the
// controller as disabled.
std::uint32_t controlWord(vqDevice* dev, const DeviceStateEPNode& node) {
  const EPNodePtr reg = controlRegister(dev, node);
  return reg ? settingWord(*reg) : 0;
}
// The word is stored before the endpoint is enabled, and it replaces the whole register. Callers
// therefore derive it from controlWord, or they would clear the other fields. A controller without
// a register is no error: nothing is stored and the call succeeds.
VQ_STATUS setControlRegister(vqDevice* dev, const DeviceStateEPNode& node, std::uint32_t word) {
  const EPNodePtr reg = controlRegister(dev, node);
  if (!reg) return VQ_SUCCESS;
  setSettingWord(*reg, word);
  VQLOG(debug) << "setControlRegister=" << boost::format("0x%08x") % word;
  return DeviceStateEPNodesEnable(dev->DevState->endpoints, reg->EPId);
}

// Widens to a signed type before the caller subtracts 1. A count of 0 then gives a last channel of
// -1, an empty range, where unsigned arithmetic would wrap to 0xFFFFFFFF.
std::int64_t signedCount(std::uint32_t n) { return std::int64_t(n); }

// The channels the input kind of `word` can take.
std::pair<std::int64_t, std::int64_t> inputChannels(vqDevice* dev, std::uint32_t word) {
  // Both ends of the returned pair are inclusive, and a last channel below the first means that
  // the kind has no instance.
  const DeviceState& state = *dev->DevState;
  const std::int64_t demods = state.DemodCount;
  switch (inputKind(word)) {
    // Each unit counted here gives two channels, so a count of 2 allows channels 0 to 3.
    case 4: return {0, 2 * signedCount(state.AuxInCount) - 1};
    case 5: return {0, signedCount(state.AuxOutCount) - 1};
    case 6: return {0, signedCount(state.ModCount) - 1};
    case 7:
    case 8:
    // These three kinds stop one channel earlier than the default case: with 8 demodulators they
    // take 0 to 6, the others 0 to 7. A single demodulator leaves them an empty range.
    case 9: return {0, demods - 2};
    case 10: return {0, signedCount(state.OscCount) - 1};
    default: return {0, demods - 1};
  }
}
std::pair<std::int64_t, std::int64_t> outputChannels(vqDevice* dev, std::uint32_t word) {
  const DeviceState& state = *dev->DevState;
  switch (outputKind(word)) {
    case 0:
    // The only range whose first channel comes from the device state, so setChannel has to pass on
    // both bounds.
    case 1: return {state.mixerFirst, state.mixerLast};
    case 2: return {0, signedCount(state.OscCount) - 1};
    case 3: return {0, signedCount(state.AuxOutCount) - 1};
    default: return {0, signedCount(state.DIOCount) - 1};
  }
}

// Limits `requested` to the channels of the selected kind and stores it. A
// kind without any instance keeps the channel in effect. The range logged
// starts at 0 for every kind, also where the first channel is not 0.
std::uint32_t setChannel(vqDevice* dev, const DeviceStateEPNode& node, unsigned shift, std::int64_t requested) {
  // The shift doubles as the selector: 4 means the input channel, any other value the output
  // channel.
  const bool input = shift == 4;
  // The range follows the kind stored in the register at this moment. A caller that changes the
  // kind must store it before coming here.
  const std::uint32_t word = controlWord(dev, node);
  const auto bounds = input ? inputChannels(dev, word) : outputChannels(dev, word);
  if (input) {
    VQLOG(debug) << "IntegerType setInputChannel(DeviceState*, boost::shared_ptr<DeviceStateEPNode>, IntegerType)"
                 << boost::format(", selectedInput=%llu, inputChannelRange= 0 - %d") %
                        static_cast<unsigned long long>(inputKind(word)) % bounds.second;
  } else {
    VQLOG(debug) << "IntegerType setOutputChannel(DeviceState*, boost::shared_ptr<DeviceStateEPNode>, IntegerType)"
                 << boost::format(", selectedOutput=%llu, range= 0 - %d") %
                        static_cast<unsigned long long>(outputKind(word)) % bounds.second;
  }
  const auto channel = kt7::pidChannel(requested, bounds.first, bounds.second);
  const std::uint32_t kept = field(word, shift);
  VQLOG(debug) << (input ? "setting inputchannel=" : "setting outputchannel=")
               << boost::format("%u") % (channel ? std::uint32_t(*channel) & 0xF : kept);
  if (!channel) return kept;
  const std::uint32_t updated = withField(word, shift, std::uint32_t(*channel));
  // A channel already in effect causes no register write. The value returned is read from the
  // resulting word, so callers get what is stored and not what was asked for.
  if (updated != word) setControlRegister(dev, node, updated);
  return field(updated, shift);
}
std::uint32_t setInputChannel(vqDevice* dev, const DeviceStateEPNode& node, std::int64_t channel) {
  return setChannel(dev, node, 4, channel);
}
std::uint32_t setOutputChannel(vqDevice* dev, const DeviceStateEPNode& node, std::int64_t channel) {
  return setChannel(dev, node, 12, channel);
}

// A new input or output kind: the channel is limited to what the new kind
// has, and a moved channel is reported.
VQ_STATUS writeKind(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session, IntegerType n,
                    bool input) {
  const unsigned kindShift = input ? 0 : 8;
  const unsigned channelShift = input ? 4 : 12;
  // The old kind and channel are taken before anything is written, since both are needed later to
  // tell what moved.
  const std::uint32_t word = controlWord(dev, *node);
  const std::uint32_t oldKind = input ? inputKind(word) : outputKind(word);
  const std::uint32_t oldChannel = field(word, channelShift);
  // Out-of-range requests are limited, not refused: 25 becomes 10 for an input and 4 for an
  // output, and -3 becomes 0.
  const std::uint32_t kind = std::uint32_t(std::clamp<IntegerType>(n, 0, input ? 10 : 4));
  // The input kind is written even unchanged: the controller restarts on it.
  const std::uint32_t updated = withField(word, kindShift, kind);
  if (input || updated != word) setControlRegister(dev, *node, updated);
  // Runs after the new kind is stored, because setChannel looks up the range by the stored kind.
  // Going from input kind 0 on channel 5 to kind 6 with a ModCount of 2 leaves only 0 to 1, so
  // channel 5 cannot stay. The register may thus be written twice.
  const std::uint32_t channel = input ? setInputChannel(dev, *node, oldChannel)
                                      : setOutputChannel(dev, *node, oldChannel);
  // The request is answered before the channel is pushed, and a failed answer drops the push. The
  // comparison uses limited kinds: if the raw output kind was 9, it read as 4, and writing 4
  // updates the register but is answered as unchanged.
  VQ_STATUS status = answerInteger(dev, reference, session, *node, kind != oldKind, kind);
  if (status != VQ_SUCCESS) return status;
  VQLOG(debug) << boost::format(input ? "oldInputChannel=%lld, newInputChannel=%lld"
                                      : "oldOutputChannel=%lld, newOutputChannel=%lld") %
                      static_cast<long long>(oldChannel) % static_cast<long long>(channel);
  if (channel == oldChannel) return status;
  return pushInteger(dev, linked(*node, input ? kInputChannel : kOutputChannel), channel);
}
VQ_STATUS writeChannel(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                       IntegerType n, unsigned shift) {
  // Read before the write, so that the flag tells whether the channel in effect moved. A request
  // that is limited back to the old channel is answered as unchanged.
  const std::uint32_t before = field(controlWord(dev, *node), shift);
  const std::uint32_t channel = shift == 4 ? setInputChannel(dev, *node, n) : setOutputChannel(dev, *node, n);
  return answerInteger(dev, reference, session, *node, channel != before, channel);
}
}  // namespace

VQ_STATUS PIDInputReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return answerInteger(dev, reference, session, *node, false, inputKind(controlWord(dev, *node)));
}
VQ_STATUS PIDOutputReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return answerInteger(dev, reference, session, *node, false, outputKind(controlWord(dev, *node)));
}
VQ_STATUS PIDInputChannelReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                  std::uint16_t session) {
  return answerInteger(dev, reference, session, *node, false, field(controlWord(dev, *node), 4));
}
VQ_STATUS PIDOutputChannelReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                   std::uint16_t session) {
  return answerInteger(dev, reference, session, *node, false, field(controlWord(dev, *node), 12));
}
VQ_STATUS PIDEnableReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  // Bit 31 is the top bit, so the shift alone yields 0 or 1 without a mask.
  return answerInteger(dev, reference, session, *node, false, controlWord(dev, *node) >> 31);
}

VQ_STATUS PIDInputWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                                  DoubleType, IntegerType n) {
  return writeKind(dev, node, reference, session, n, true);
}
VQ_STATUS PIDOutputWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                                   DoubleType, IntegerType n) {
  return writeKind(dev, node, reference, session, n, false);
}
VQ_STATUS PIDInputChannelWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                         std::uint16_t session, DoubleType, IntegerType n) {
  return writeChannel(dev, node, reference, session, n, 4);
}
VQ_STATUS PIDOutputChannelWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                          std::uint16_t session, DoubleType, IntegerType n) {
  return writeChannel(dev, node, reference, session, n, 12);
}
VQ_STATUS PIDEnableWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                                   DoubleType, IntegerType n) {
  const std::uint32_t word = controlWord(dev, *node);
  // Any nonzero number enables the controller, negative ones included; the other fields stay as
  // they are.
  const std::uint32_t updated = n != 0 ? word | kEnableBit : word & ~kEnableBit;
  if (updated != word) setControlRegister(dev, *node, updated);
  return answerInteger(dev, reference, session, *node, updated != word, updated >> 31);
}

// Here the node is the register endpoint itself, so its word is read directly and the entries are
// reached through its links. The write handlers go the other way, from an entry to the register.
VQ_STATUS PIDControlRegisterReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                         std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t word = le::getU32(data);
  const std::uint32_t old = settingWord(*node);
  // An echo of the stored word ends here, so it is not reported again.
  if (word == old) return VQ_SUCCESS;
  // Stored before the pushes, so the new word remains even when one of them fails.
  setSettingWord(*node, word);
  // Splits both words into the five reported values. From 0x80000021 to 0x00000025 the input kind
  // goes 1 to 5 and enable 1 to 0, while channel 2 stays, so two values are pushed. Kinds are
  // compared after limiting: raw 11 to 12 is silent, as both read 10.
  const struct {
    std::uint32_t before, after;
    ControllerEntry entry;
  } fields[] = {{inputKind(old), inputKind(word), kInput},
                {field(old, 4), field(word, 4), kInputChannel},
                {outputKind(old), outputKind(word), kOutput},
                {field(old, 12), field(word, 12), kOutputChannel},
                {old >> 31, word >> 31, kEnable}};
  for (const auto& f : fields) {
    if (f.before == f.after) continue;
    const VQ_STATUS status = pushInteger(dev, linked(*node, f.entry), f.after);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

}  // namespace kt7pid
}  // namespace norvex
