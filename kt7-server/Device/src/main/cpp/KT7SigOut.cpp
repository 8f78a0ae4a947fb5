// The SIGOUTS group: per output its switch, adder and range (command 14 on
// every range write) and a mixer of up to eight channels with enable mode,
// waveform and amplitude. On boards of revision 3 or less a square wave and
// the 10 V range exclude each other on one output.

#include "KT7SignalGroups.hpp"
#include "LittleEndian.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {

namespace kt7 {

// Turns client numbers into register words for the signal outputs and device words back into
// client values. A client write is snapped or clamped, cached in its endpoint and answered with
// the value really set; a word from the device is reported only when it differs from the cache.
// Range, waveform and enable endpoints find one another through small tables of endpoint IDs,
// filled while the nodes are created. Through these tables a 10 V range forces sine, and a square
// wave lowers the range to 1 V, on boards with that limit. Range index 2 means 1 V, and any index
// above it reads as 10 V.
double sigOutRange(std::uint32_t index) {
  switch (index) {
    case 0: return 0.01;
    case 1: return 0.1;
    case 2: return 1.0;
    default: return 10.0;
  }
}

std::uint32_t sigOutRangeIndex(double volts) {
  if (volts > 1.0) return 3;
  if (volts > 0.1) return 2;
  if (volts > 0.01) return 1;
  return 0;
}

std::uint32_t sigOutAmplitudeWord(double fraction) {
  // Both ends hold: an amplitude a little below -1 is a full negative
  // amplitude, not a silent channel.
  if (fraction < -1.0) return std::uint32_t(std::int32_t(-131071));
  if (fraction > 1.0) return 131071;
  // NaN passes both limit tests above. It has to be caught before the cast, because converting NaN
  // to an integer is undefined.
  if (std::isnan(fraction)) return 0;
  return std::uint32_t(std::int32_t(fraction * 131071.0));
}

}  // namespace kt7

using namespace kt7io;

namespace {

// CreateChildrenSigOut refuses a device description with more outputs than this.
constexpr std::uint32_t kMaxOutputs = 2;
// The mixer uses 8 bytes per channel, so 71 is the largest stride whose quotient is still 8 (71 /
// 8 = 8). A stride of 72 would give nine channels and overrun the ID arrays of kChannels entries.
constexpr std::uint32_t kMaxMixerStride = 71;
constexpr std::int32_t kChannels = 8;

// The one test for the limit between square wave and 10 V; both directions of the rule ask it, so
// they can't disagree.
bool squareLimited(const vqDevice* dev) { return dev->DevState->hwRevision <= 3; }

// Resolves a link to its endpoint. A negative ID means "no link" and gives a null pointer without
// a lookup, so callers test the result rather than the ID.
EPNodePtr endpoint(vqDevice* dev, std::int32_t EPId) {
  return EPId < 0 ? nullptr : DeviceStateEPNodesGet(dev->DevState->endpoints, EPId);
}

// Declared ahead because range and waveform call each other: a 10 V range writes sine to the
// waveforms, and a square waveform writes 1 V to the range. The loop ends by itself, since writing
// sine never limits the range and writing 1 V never forces sine.
VQ_STATUS WriteDataNumberSigOutWaveform(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                                        DoubleType value, IntegerType integer);

// The completion of the range command needs no action, because the new range is already cached and
// the client is answered without waiting for it.
void RangeUpdateComplete(vqDevice*, const std::uint8_t*, std::uint32_t, void*) {}
void RangeUpdateTimeout(vqDevice*, void*) { VQLOG(error) << "RangeUpdateTimeout."; }

// ---- RANGE ----

VQ_STATUS SigOutForceSine(vqDevice* dev, const EPNodePtr& range) {
  // The link table of a range has one slot per mixer channel. Channels that were not created hold
  // -1 and are skipped.
  for (std::uint32_t c = 0; c < std::uint32_t(kChannels); ++c) {
    const EPNodePtr wave = endpoint(dev, linkAt(*range, c));
    if (!wave) continue;
    // Uses the normal write handler, so the enable endpoint that carries the waveform bit is
    // enabled too. Tag 0 and kNoSession mark a write that no client asked for.
    const VQ_STATUS status = WriteDataNumberSigOutWaveform(dev, wave, 0, record::kNoSession, 0.0, 0);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

// Answers from the cached index without asking the device.
VQ_STATUS ReadDataSigOutRange(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return replyDouble(dev, node->EPId, tag, session, kt7::sigOutRange(word(*node)));
}

// Stores the range index, sends the range command and then applies the square wave limit. The
// answer carries the chosen range, not the number the client sent: 0.5 gives index 2 and is
// answered as 1.0.
VQ_STATUS WriteDataNumberSigOutRange(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                                     DoubleType value, IntegerType) {
  DeviceState& state = *dev->DevState;
  const std::uint32_t index = kt7::sigOutRangeIndex(value);
  // Must be taken before setWord overwrites the old index. It steers only the sine rule and the
  // answer; the command below goes out for an unchanged range as well.
  const bool changed = index != word(*node);
  setWord(*node, index);
  VQ_STATUS status = DeviceStateEPNodesEnable(state.endpoints, node->EPId);
  if (status == VQ_SUCCESS) {
    // The command names the output by the node's repetition, the number it got when it was
    // created.
    status = DeviceStateCmdRangeUpdate(dev, std::uint32_t(node->repetition), index, &RangeUpdateComplete,
                                       &RangeUpdateTimeout, nullptr);
  }
  if (status != VQ_SUCCESS) return status;
  // Reached only if both the enabling and the command succeeded.
  state.strobePending = true;
  // An unchanged 10 V range needs no second pass, because the waveforms were forced to sine when
  // it was entered, and a later square write lowers the range.
  if (index == 3 && changed && squareLimited(dev)) {
    status = SigOutForceSine(dev, node);
    if (status != VQ_SUCCESS) return status;
  }
  return answerDouble(dev, node->EPId, tag, session, changed, kt7::sigOutRange(index));
}

// Lowers a range above index 2 to 1 V and leaves smaller ones alone, so a 0.01 V range is not
// raised by a square wave.
VQ_STATUS SigOutLimitRange(vqDevice* dev, const EPNodePtr& range) {
  if (word(*range) <= 2) return VQ_SUCCESS;
  return WriteDataNumberSigOutRange(dev, range, 0, record::kNoSession, 1.0, 1);
}

VQ_STATUS ReceivedDataSigOutRange(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                  std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  // The index is cached as received, without a clamp. A word of 7 would be reported as 10 V and
  // count as above 2 in the test below.
  const std::uint32_t w = le::getU32(data);
  if (w == word(*node)) return VQ_SUCCESS;
  setWord(*node, w);
  // The device can enter the 10 V range by itself, so the sine rule is applied here as in the
  // client write, and before the range is reported.
  if (w > 2 && squareLimited(dev)) {
    const VQ_STATUS status = SigOutForceSine(dev, node);
    if (status != VQ_SUCCESS) return status;
  }
  const VQ_STATUS status = reportDouble(dev, node->EPId, kt7::sigOutRange(w));
  if (status == VQ_SUCCESS) dev->DevState->strobePending = true;
  return status;
}

// ---- amplitudes ----

double amplitude(std::uint32_t w) { return double(std::int32_t(w)) / 131071.0; }

VQ_STATUS ReadDataSigOutAmplitude(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return replyDouble(dev, node->EPId, tag, session, amplitude(word(*node)));
}

// The answer is computed back from the word, so the client sees the value after rounding: 0.5 is
// stored as 65535 and answered as about 0.499996.
VQ_STATUS WriteDataNumberSigOutAmplitude(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                                         DoubleType value, IntegerType) {
  const std::uint32_t w = kt7::sigOutAmplitudeWord(value);
  const bool changed = w != word(*node);
  setWord(*node, w);
  const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status != VQ_SUCCESS) return status;
  return answerDouble(dev, node->EPId, tag, session, changed, amplitude(w));
}

VQ_STATUS ReceivedDataSigOutAmplitude(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                      std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t w = le::getU32(data);
  // Compares words rather than doubles, so a repeated register value causes no report.
  if (w == word(*node)) return VQ_SUCCESS;
  setWord(*node, w);
  return reportDouble(dev, node->EPId, amplitude(w));
}

// ---- enable modes and waveforms ----

VQ_STATUS ReadDataSigOutEnable(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return replyInteger(dev, node->EPId, tag, session, word(*node));
}

VQ_STATUS WriteDataNumberSigOutEnable(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                                      DoubleType, IntegerType integer) {
  // Clamps in the wide type before narrowing, so -1 becomes 0 and 5 becomes 3. Narrowing first
  // could turn a large number into an arbitrary mode.
  const std::uint32_t mode = std::uint32_t(std::clamp<IntegerType>(integer, 0, 3));
  const bool changed = mode != word(*node);
  setWord(*node, mode);
  const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status != VQ_SUCCESS) return status;
  return answerInteger(dev, node->EPId, tag, session, changed, mode);
}

// The enable mode and the waveform share one register word.
VQ_STATUS WriteSigOutEnable(vqDevice* dev, const EPNodePtr& node, std::uint32_t address) {
  // Link 0 of an enable endpoint is its waveform endpoint. While that link is -1 the word is built
  // as if the waveform were sine.
  const EPNodePtr wave = endpoint(dev, linkAt(*node, 0));
  const std::uint32_t waveform = wave ? word(*wave) : 0;
  // Bits 0 and 1 carry the mode and bit 2 the waveform: mode 3 with a square wave gives 3 | 4 = 7.
  // ReceivedDataSigOutEnable takes the word apart with the same layout, so the two must change
  // together.
  queueWord(dev, address, (word(*node) & 3) | ((waveform & 1) << 2));
  return VQ_SUCCESS;
}

// Applies the limit starting from a waveform endpoint, whose link 1 is the range of its output. It
// reads the cached waveform, so callers must store the new one first.
VQ_STATUS limitRangeFor(vqDevice* dev, const EPNodePtr& wave) {
  if (word(*wave) != 1 || !squareLimited(dev)) return VQ_SUCCESS;
  const EPNodePtr range = endpoint(dev, linkAt(*wave, 1));
  return range ? SigOutLimitRange(dev, range) : VQ_SUCCESS;
}

VQ_STATUS ReceivedDataSigOutEnable(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                   std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t w = le::getU32(data);
  const std::uint32_t mode = w & 3;
  // Mode and waveform are compared separately. A word that changes from 1 to 5 keeps mode 1 and
  // reports just the waveform.
  if (mode != word(*node)) {
    setWord(*node, mode);
    const VQ_STATUS status = reportInteger(dev, node->EPId, mode);
    if (status != VQ_SUCCESS) return status;
  }
  const EPNodePtr wave = endpoint(dev, linkAt(*node, 0));
  const std::uint32_t waveform = (w >> 2) & 1;
  if (!wave || word(*wave) == waveform) return VQ_SUCCESS;
  // Stored before limitRangeFor, which would otherwise still see the old waveform and leave the
  // range at 10 V.
  setWord(*wave, waveform);
  const VQ_STATUS status = limitRangeFor(dev, wave);
  if (status != VQ_SUCCESS) return status;
  return reportInteger(dev, wave->EPId, waveform);
}

VQ_STATUS ReadDataSigOutWaveform(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return replyInteger(dev, node->EPId, tag, session, word(*node));
}

VQ_STATUS WriteDataNumberSigOutWaveform(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                                        DoubleType, IntegerType integer) {
  const std::uint32_t waveform = std::uint32_t(std::clamp<IntegerType>(integer, 0, 1));
  const bool changed = waveform != word(*node);
  setWord(*node, waveform);
  // Link 0 of a waveform is the enable endpoint whose register word holds the waveform bit. The
  // waveform has no write function of its own, so enabling that owner is what gets the new bit
  // sent.
  const std::int32_t owner = linkAt(*node, 0);
  if (owner >= 0) {
    const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, owner);
    if (status != VQ_SUCCESS) return status;
  }
  // Runs on a change to sine as well, where limitRangeFor returns at once.
  if (changed) {
    const VQ_STATUS status = limitRangeFor(dev, node);
    if (status != VQ_SUCCESS) return status;
  }
  return answerInteger(dev, node->EPId, tag, session, changed, waveform);
}

// ---- node definitions ----

using Entry = TreeNode::EnumEntry;
const Entry kOnValues[] = {{"Output off", 0, ""}, {"Output on", 1, ""}};
const Entry kAddValues[] = {{"Adder off", 0, ""}, {"Adder on", 1, ""}};
// Replies carry the doubles that sigOutRange returns, so these four values must stay equal to its
// results.
const TreeNode::EnumEntryT<double> kRangeValues[] = {
    {"0.01 V range", 0.01, ""}, {"0.1 V range", 0.1, ""}, {"1 V range", 1.0, ""}, {"10 V range", 10.0, ""}};
const Entry kEnableValues[] = {
    {"Channel off (unconditionally)", 0, ""},
    {"Channel on (unconditionally)", 1, ""},
    {"Channel off (will be turned off on next change of sign from negative to positive)", 2, ""},
    {"Channel on (will be turned on on next change of sign from negative to positive)", 3, ""}};
const Entry kWaveformValues[] = {{"Sine", 0, ""}, {"Square", 1, ""}};

const NodeDef kInstanceNode{"", 1, 144, [](TreeNode& n) { n.setProperty("short", "Nodes of a Signal Output."); }};
const NodeDef kOnNode{"ON", 1, 145,
                      [](TreeNode& n) { booleanSetting(n, "Switches the output on and off.", kOnValues); }};
const NodeDef kAddNode{"ADD", 2, 146,
                       [](TreeNode& n) { booleanSetting(n, "Switches the output adder on and off.", kAddValues); }};
const NodeDef kRangeNode{"RANGE", 3, 147, [](TreeNode& n) {
                           n.setProperty("setting", true);
                           n.setProperty("precision", std::int64_t(2));
                           n.setProperty("short", "Selects the output range for the Signal Output.");
                           n.setProperty("read", "double");
                           n.setProperty("write", "double");
                           n.setProperty("unit", "V");
                           // Matches the initial index 2 that CreateChildrenSigOut gives the
                           // range.
                           n.setProperty("default", 1.0);
                           // The count is passed apart from the array and has to follow it when
                           // entries are added.
                           n.setProperty("values", TreeNode::PropertyEnum<double>{4, kRangeValues});
                         }};
const NodeDef kEnablesNode{"ENABLES", 4, 148,
                           [](TreeNode& n) { n.setProperty("short", "Switches for channels in the mixer."); }};
const NodeDef kEnableNode{"", 1, 149, [](TreeNode& n) {
                            n.setProperty("setting", true);
                            n.setProperty("short", "Switches a channel in the mixer on and off.");
                            n.setProperty("read", "integer");
                            n.setProperty("write", "integer");
                            n.setProperty("values", TreeNode::PropertyEnum<long long>{4, kEnableValues});
                          }};
const NodeDef kAmplitudesNode{"AMPLITUDES", 5, 150,
                              [](TreeNode& n) { n.setProperty("short", "Amplitudes for channels in the mixer."); }};
const NodeDef kAmplitudeNode{"", 1, 151, [](TreeNode& n) {
                               n.setProperty("setting", true);
                               n.setProperty("precision", std::int64_t(4));
                               n.setProperty("short", "Fraction of the output range added to the output signal.");
                               n.setProperty("detailed",
                                             "Multiply this value with the range setting to obtain voltage in V.");
                               n.setProperty("read", "double");
                               n.setProperty("write", "double");
                               n.setProperty("unit", "Gain");
                               n.setProperty("from", std::int64_t(-1));
                               n.setProperty("to", std::int64_t(1));
                             }};
const NodeDef kWaveformsNode{"WAVEFORMS", 6, 152, nullptr};
const NodeDef kWaveformNode{"", 1, 153, [](TreeNode& n) {
                              n.setProperty("setting", true);
                              n.setProperty("short", "Waveforms for a channel in the mixer.");
                              n.setProperty("detailed",
                                            "For hardware revisions 1.4 and lower, the output signal range for "
                                            "rectangular output is limited to 1V.");
                              n.setProperty("read", "integer");
                              n.setProperty("write", "integer");
                              n.setProperty("default", std::int64_t(0));
                              n.setProperty("values", TreeNode::PropertyEnum<long long>{2, kWaveformValues});
                            }};

// Gives a register endpoint its handlers, its starting word and its stream. The starting word is
// not reported, and a first device value equal to it is not reported either, because the receive
// handlers compare with the cache.
VQ_STATUS registerNode(vqDevice* dev, const EPNodePtr& node, std::uint32_t initial, ReceivedDataFunc_t received,
                       BufferFunc_t write, ReadDataFunc_t read, WriteDataNumberFunc_t number) {
  node->ReceivedDataFunc = received;
  node->WriteToDeviceFunc = write;
  node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
  node->ReadDataFunc = read;
  node->WriteDataNumberFunc = number;
  setWord(*node, initial);
  return DeviceStateEnableStreamEP(dev, node->EPId);
}

// Creates the mixer nodes of one output in three passes: enables, amplitudes, waveforms. The order
// matters, since a waveform needs the ID of its enable endpoint. The waveform IDs go back through
// waveEPIds, which must have room for kChannels entries.
VQ_STATUS CreateChildrenSigOutMixer(vqDevice* dev, DeviceStateNodeGroup* group,
                                    const std::shared_ptr<TreeNode>& instance, const Features_t& rows,
                                    std::int32_t output, std::int32_t rangeEPId, std::int32_t* waveEPIds) {
  DeviceState& state = *dev->DevState;
  Feature* row = rows[1];
  // Each channel takes two words, the enable word at 8 * c and the amplitude at 8 * c + 4. A
  // stride of 64 gives 8 channels.
  const std::int32_t n = std::int32_t(row->stride / 8);
  std::int32_t first = 0;
  std::int32_t last = n - 1;
  // Which channels exist depends on the demodulator version: 0 and 1 use channels 6 and 7, version
  // 3 one channel per demodulator, and others the whole row. With version 3 and four demodulators
  // the loops run from 0 to 3.
  if (state.demodVersion == 0 || state.demodVersion == 1) {
    first = 6;
    last = 7;
  } else if (state.demodVersion == 3) {
    // Without demodulators last is -1: no channel.
    last = state.DemodCount - 1;
  }
  state.mixerFirst = first;
  state.mixerLast = last;
  std::int32_t enableEPIds[kChannels];
  std::fill(enableEPIds, enableEPIds + kChannels, -1);
  // Checks the row size as well as the selection. With n = 4 and first = 6 no channel is made,
  // rather than one outside the row.
  auto selected = [&](std::int32_t c) { return c < n && c <= last; };

  const std::shared_ptr<TreeNode> enables = DeviceStateCreateNode(dev, instance, kEnablesNode);
  for (std::int32_t c = first; selected(c); ++c) {
    EPNodePtr node = DeviceStateCreateEP(dev, group, enables, kEnableNode, 4, 4, row, output, 8 * c, c);
    VQ_STATUS status = registerNode(dev, node, 0, &ReceivedDataSigOutEnable, &WriteSigOutEnable, &ReadDataSigOutEnable,
                                    &WriteDataNumberSigOutEnable);
    // The waveform endpoints do not exist yet, so the link starts as -1 and the third pass
    // replaces it.
    const std::int32_t none = -1;
    if (status == VQ_SUCCESS) {
      status = DeviceStateSetEPData(dev, node, 4, reinterpret_cast<const std::uint8_t*>(&none));
    }
    if (status != VQ_SUCCESS) return status;
    enableEPIds[c] = node->EPId;
  }
  const std::shared_ptr<TreeNode> amplitudes = DeviceStateCreateNode(dev, instance, kAmplitudesNode);
  for (std::int32_t c = first; selected(c); ++c) {
    EPNodePtr node = DeviceStateCreateEP(dev, group, amplitudes, kAmplitudeNode, 4, 4, row, output, 8 * c + 4, c);
    // The starting word 131071 is an amplitude of 1.0, the full range.
    const VQ_STATUS status = registerNode(dev, node, 131071, &ReceivedDataSigOutAmplitude, &DeviceStateWriteEPBuffer,
                                          &ReadDataSigOutAmplitude, &WriteDataNumberSigOutAmplitude);
    if (status != VQ_SUCCESS) return status;
  }
  const std::shared_ptr<TreeNode> waveforms = DeviceStateCreateNode(dev, instance, kWaveformsNode);
  for (std::int32_t c = first; selected(c); ++c) {
    // Passes the same offset as the enable node but 0 where that one passes 4, and sets no receive
    // or write function: the waveform bit travels inside the enable word.
    EPNodePtr wave = DeviceStateCreateEP(dev, group, waveforms, kWaveformNode, 4, 0, row, output, 8 * c, c);
    wave->ReadDataFunc = &ReadDataSigOutWaveform;
    wave->WriteDataNumberFunc = &WriteDataNumberSigOutWaveform;
    setWord(*wave, 0);
    waveEPIds[c] = wave->EPId;
    const EPNodePtr enable = endpoint(dev, enableEPIds[c]);
    // Slot 0 is the enable endpoint and slot 1 the range; the write handler and limitRangeFor rely
    // on this order.
    std::int32_t links[2] = {-1, rangeEPId};
    VQ_STATUS status = VQ_SUCCESS;
    if (enable) {
      links[0] = enable->EPId;
      // Closes the link in the other direction, so the enable word can be built with the waveform
      // bit and taken apart again.
      status = DeviceStateSetEPData(dev, enable, 4, reinterpret_cast<const std::uint8_t*>(&wave->EPId));
    }
    if (status == VQ_SUCCESS) status = DeviceStateSetEPData(dev, wave, 8, reinterpret_cast<const std::uint8_t*>(links));
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

}  // namespace

VQ_STATUS CreateChildrenSigOut(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                               std::uint16_t, const Features_t& rows, std::uint32_t count) {
  if (count != 2 || rows.size() != 2) return VQ_LENGTH;
  const std::uint32_t outputs = rows[0]->repetitions;
  // Both rows are indexed with the same output number, so their repetitions must agree. The two
  // limits keep the channel arrays within bounds.
  if (rows[1]->repetitions != outputs || outputs > kMaxOutputs || rows[1]->stride > kMaxMixerStride) return VQ_LENGTH;
  for (std::uint32_t i = 0; i < outputs; ++i) {
    const std::int32_t rep = std::int32_t(i);
    const std::shared_ptr<TreeNode> instance = DeviceStateCreateNode(dev, root, kInstanceNode);
    EPNodePtr node = DeviceStateCreateEP(dev, group, instance, kOnNode, 4, 4, rows[0], rep, 0, -1);
    VQ_STATUS status = registerNode(dev, node, 0, &ReceivedDataBoolean, &DeviceStateWriteEPBuffer, &ReadDataBoolean,
                                    &WriteDataNumberBoolean);
    if (status != VQ_SUCCESS) return status;
    node = DeviceStateCreateEP(dev, group, instance, kAddNode, 4, 4, rows[0], rep, 4, -1);
    status = registerNode(dev, node, 0, &ReceivedDataBoolean, &DeviceStateWriteEPBuffer, &ReadDataBoolean,
                          &WriteDataNumberBoolean);
    if (status != VQ_SUCCESS) return status;
    node = DeviceStateCreateEP(dev, group, instance, kRangeNode, 4, 4, rows[0], rep, 8, -1);
    status = registerNode(dev, node, 2, &ReceivedDataSigOutRange, &DeviceStateWriteEPBuffer, &ReadDataSigOutRange,
                          &WriteDataNumberSigOutRange);
    if (status != VQ_SUCCESS) return status;
    // Kept because the waveforms made by the mixer store it as their link to the range.
    const std::int32_t rangeEPId = node->EPId;
    std::int32_t waveEPIds[kChannels];
    std::fill(waveEPIds, waveEPIds + kChannels, -1);
    status = CreateChildrenSigOutMixer(dev, group, instance, rows, rep, rangeEPId, waveEPIds);
    if (status != VQ_SUCCESS) return status;
    const EPNodePtr range = endpoint(dev, rangeEPId);
    if (!range) return VQ_NOT_FOUND;
    // Can only be done last, as the waveform IDs are known after the mixer is built. This is the
    // table SigOutForceSine walks, with -1 left in the slots of channels that were not made.
    status = DeviceStateSetEPData(dev, range, sizeof waveEPIds, reinterpret_cast<const std::uint8_t*>(waveEPIds));
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

// Nothing is left to do here, since the endpoints are linked while they are created.
VQ_STATUS FinishChildrenSigOut(vqDevice*, const std::shared_ptr<TreeNode>&, const std::vector<int>&, std::uint32_t) {
  return VQ_SUCCESS;
}

}  // namespace norvex
