// The demodulator group (DEMODS): per demodulator its input, filter order
// and time constant, output rate and trigger (one register), oscillator,
// harmonic, phase and sinc filter, and the stream of its samples in
// physical units.

#include "KT7Conversions.hpp"
#include "KT7NodeDefs.hpp"
#include "KT7UnitGroups.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvex {

namespace {

// DemodOscSelect and DemodSincEnabled are indexed by demodulator, so an index is either compared
// with this bound or comes from the loop in CreateChildrenDemod, which stops at it.
constexpr std::uint32_t kMaxDemods = 8;
constexpr std::uint32_t kSettingsLength = 32;
// Bytes of one raw sample: timestamp word at 0 with the harmonic in its top two bytes, x at 8, y
// at 16, oscillator frequency at 24 with the phase in its top two bytes, DIO bits at 32, and the
// two aux inputs at 36 and 38.
constexpr std::uint32_t kRawSampleLength = 40;
// The shared register keeps the rate word in its low 24 bits and the trigger in the top 8:
// 0x10001000 is trigger 16 with rate word 0x1000.
constexpr std::uint32_t kRateMask = 0xFFFFFF;
// Bits 0 to 3 are the four edge entries of kTriggerValues; the level entries, 16 to 128, lie above
// the mask and leave the rate in force.
constexpr std::uint32_t kEdgeTriggers = 0xF;
constexpr int kSigInsNodeId = 137;
const char kSampleWriterName[] =
    "VQ_STATUS ReturnParamValueDemodSample(VQFifo*, unsigned short, unsigned short, int, unsigned short, "
    "DataDemodSample*)";

using detail::setSettingWord;
using detail::settingWord;

// Gives the demodulator for endpoints of the settings block only. Sample endpoints halve the
// number first, and harmonic endpoints on the PLLs' row need harmonicDemod.
std::uint32_t demodOf(const DeviceStateEPNode& node) { return std::uint32_t(node.repetition); }
std::uint16_t blockVersion(vqDevice* dev) { return dev->DevState->demodVersion; }
// Reads one of the endpoint ids that createDemod stores in both the rate and the trigger node:
// slot 0 is the rate, slot 1 the trigger. Slot 1 needs 8 bytes of data; with less, or with none,
// the result is -1.
std::int32_t linked(const DeviceStateEPNode& node, std::uint32_t slot) {
  std::int32_t id = -1;
  if (node.data && node.dataLength >= 4 * (slot + 1)) std::memcpy(&id, node.data.get() + 4 * std::size_t(slot), 4);
  return id;
}
// The low bound wins when the bounds cross: limit(5, 0, -1) is 0.
std::int64_t limit(std::int64_t n, std::int64_t low, std::int64_t high) { return std::max(low, std::min(n, high)); }

// ---- input selection ----

// Devices of the first block versions have their inputs wired.
std::uint32_t fixedInput(std::uint32_t demod) { return demod == 3 || demod == 4 || demod == 5 || demod == 7 ? 1 : 0; }
// Signed on purpose: without selectable inputs this is -1, which the callers raise to 0, where an
// unsigned count would wrap to a huge limit.
std::int64_t lastInput(vqDevice* dev) { return std::int64_t(KT7SelectableInputs(dev)) - 1; }

// The aux outputs scale by the range of their demodulator's input: a new
// input reports every scale that moved.
VQ_STATUS inputSelectionUpdate(vqDevice* dev, std::uint32_t demod, std::uint32_t input) {
  // The index kept here picks the gain for each sample in DemodSampleReceivedData, so it has to
  // stay within the selectable inputs: with six of them, 9 is kept as 5. A demodulator beyond the
  // table is passed over without an error.
  DeviceState& state = *dev->DevState;
  if (demod >= state.demodInputSelect.size()) return VQ_SUCCESS;
  // Taken before the index moves; afterwards the old scales could no longer be compared with the
  // new ones.
  const auto before = AuxInComputeScaling(dev);
  state.demodInputSelect[demod] = int(limit(input, 0, std::max<std::int64_t>(lastInput(dev), 0)));
  return AuxInUpdateScaling(dev, before);
}

// The value to report, which may differ from the stored word: with six inputs a word of 9 is
// reported as 5, and before version 2 the word is ignored in favour of the wired input.
std::int64_t adcValue(vqDevice* dev, const DeviceStateEPNode& node, std::uint32_t word) {
  if (blockVersion(dev) < 2) return fixedInput(demodOf(node));
  return std::min<std::int64_t>(word, std::max<std::int64_t>(lastInput(dev), 0));
}
// The counterpart for writing. The requested number is signed, so -3 becomes 0 instead of wrapping
// to a large word; before version 2 any request ends at the wired input.
std::uint32_t adcWord(vqDevice* dev, const DeviceStateEPNode& node, IntegerType n) {
  if (blockVersion(dev) < 2) return fixedInput(demodOf(node));
  return std::uint32_t(limit(n, 0, std::max<std::int64_t>(lastInput(dev), 0)));
}

// Reports a word only when it differs from the stored one, with reference 0 and no session because
// nobody asked for it. The input table is not touched here: DemodSettingsReceived moves it from
// the same register.
VQ_STATUS DemodADCSelectReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                     std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t word = le::getU32(data);
  if (word == settingWord(*node)) return VQ_SUCCESS;
  setSettingWord(*node, word);
  const VQ_STATUS status = DeviceStateBoolReturnValue(dev, 0, record::kNoSession, node->EPId, true,
                                                      adcValue(dev, *node, word));
  // Requested only after the report has gone out; a failed report leaves the flag as it was.
  if (status == VQ_SUCCESS) dev->DevState->strobePending = true;
  return status;
}

VQ_STATUS DemodADCSelectReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return DeviceStateBoolReturnValue(dev, reference, session, node->EPId, false,
                                    adcValue(dev, *node, settingWord(*node)));
}

// The request is limited first, so the reply carries the input that is in effect, not the number
// asked for. The endpoint is enabled even if the word stands, but the strobe is requested only for
// a change.
VQ_STATUS DemodADCSelectWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                        std::uint16_t session, DoubleType, IntegerType n) {
  const std::uint32_t word = adcWord(dev, *node, n);
  const bool changed = word != settingWord(*node);
  if (changed) {
    setSettingWord(*node, word);
    dev->DevState->strobePending = true;
  }
  VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  // The input table follows at once, so samples are scaled for the new input without waiting for
  // the register to be read back.
  if (status == VQ_SUCCESS) status = inputSelectionUpdate(dev, demodOf(*node), word);
  if (status != VQ_SUCCESS) return status;
  return DeviceStateBoolReturnValue(dev, reference, session, node->EPId, changed, adcValue(dev, *node, word));
}

// The settings block's own hook: an ADCSELECT word of the instrument moves
// the demodulator's input.
VQ_STATUS DemodSettingsReceived(vqDevice* dev, Feature* row, std::uint32_t address, std::uint32_t repetition,
                                const std::uint8_t* data, std::uint32_t length) {
  // ADCSELECT is the word at offset 0 of each repetition, so only data starting exactly there
  // counts; data for the other settings of the block passes with success. The repetition is
  // checked against the table in inputSelectionUpdate.
  if (length < 4 || address != row->address + repetition * row->stride) return VQ_SUCCESS;
  return inputSelectionUpdate(dev, repetition, le::getU32(data));
}

// ---- plain settings ----

std::int64_t orderValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t w) { return std::int64_t(w) + 1; }
// The register counts orders from 0, so order 4 is word 3. Requests outside 1 to 8 go to the
// nearest end: 0 gives word 0, and 12 gives word 7.
std::uint32_t orderWord(vqDevice*, const DeviceStateEPNode&, IntegerType n) {
  return n < 1 ? 0 : std::uint32_t(std::min<IntegerType>(n, 8) - 1);
}
std::int64_t harmonicValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t w) { return kt7::demodHarmonic(w); }
// The demodulator whose harmonic register the endpoint holds: the PLLs' row
// starts at demodulator 6.
std::uint32_t harmonicDemod(vqDevice* dev, const DeviceStateEPNode& node) {
  // On the PLLs' row repetition 1 stands for demodulator 7. A negative row index means that there
  // is no such row, and the repetition is then taken as it is.
  const int demods67 = dev->DevState->Demods67FeatureIndex;
  return demodOf(node) + (demods67 >= 0 && node.featureRow == demods67 ? 6 : 0);
}
std::uint32_t harmonicWord(vqDevice* dev, const DeviceStateEPNode& node, IntegerType n) {
  // One harmonic is 128 steps of the register. Zero and negative requests fall back to the first
  // harmonic.
  if (n <= 0) return 128;
  // The last two demodulators go up to the second harmonic.
  if (harmonicDemod(dev, node) >= 6) return n >= 3 ? 256 : std::uint32_t(n) * 128;
  // 1023 gives 130944; anything larger takes the full 17-bit word, 131071, rather than overflowing
  // the multiplication.
  return n <= 1023 ? std::uint32_t(n) * 128 : 0x1FFFF;
}
std::int64_t triggerValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t w) { return std::min(w, 255u); }

using Order = detail::SettingWord<&orderValue, &orderWord>;
using Harmonic = detail::SettingWord<&harmonicValue, &harmonicWord>;

using TimeConstant = detail::DoubleSetting<&kt7::demodTimeConstant, &kt7::demodTimeConstantWord>;
using Rate = detail::DoubleSetting<&kt7::demodRate, &kt7::demodRateWord>;
using PhaseShift = detail::DoubleSetting<&kt7::demodPhase, &kt7::demodPhaseWord>;

// ---- rate and trigger: one register ----

VQ_STATUS DemodRateWriteBuffer(vqDevice* dev, const EPNodePtr& node, std::uint32_t address) {
  // Builds the whole register from two nodes, since writing either part alone would wipe the
  // other. Trigger 1 gives 0x01FFFFFF whatever the rate; trigger 16 with rate word 0x1000 gives
  // 0x10001000. The rate node keeps its own word throughout, so the chosen rate returns once no
  // edge bit is set.
  const EPNodePtr trigger = DeviceStateEPNodesGet(dev->DevState->endpoints, linked(*node, 1));
  const std::uint32_t t = trigger ? settingWord(*trigger) & 0xFF : 0;
  // An edge trigger sends single samples: no continuous output.
  const std::uint32_t d = (t & kEdgeTriggers) != 0 ? kRateMask : settingWord(*node) & kRateMask;
  // An address of 0 queues nothing and still counts as success.
  if (address != 0) DeviceStateQueueWord(dev, address, t << 24 | d);
  return VQ_SUCCESS;
}

// Splits the register again: the top byte goes to the trigger node and the low 24 bits to the rate
// node, each reported only if it changed.
VQ_STATUS DemodRateReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t word = le::getU32(data);
  const EPNodePtr trigger = DeviceStateEPNodesGet(dev->DevState->endpoints, linked(*node, 1));
  // Kept from before the update below, because the rate check further down asks which trigger was
  // in force until now.
  const std::uint32_t before = trigger ? settingWord(*trigger) : 0;
  if (trigger && word >> 24 != before) {
    setSettingWord(*trigger, word >> 24);
    const VQ_STATUS status = ReturnParamValueInteger(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(trigger->EPId),
                                                     0, word >> 24);
    // Leaving here keeps the old rate word, so a rate that changed along with the trigger still
    // counts as changed when the register arrives again.
    if (status != VQ_SUCCESS) return status;
  }
  // While an edge trigger was in force, the rate bits are the all-ones word that
  // DemodRateWriteBuffer put there; storing them would lose the rate that was chosen.
  if ((before & kEdgeTriggers) != 0 || (word & kRateMask) == settingWord(*node)) return VQ_SUCCESS;
  setSettingWord(*node, word & kRateMask);
  return ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(node->EPId), 0,
                                kt7::demodRate(word & kRateMask));
}

// Answers from the stored word. The trigger has no received-data handler of its own:
// DemodRateReceivedData keeps the word current.
VQ_STATUS DemodTriggerReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return DeviceStateBoolReturnValue(dev, reference, session, node->EPId, false,
                                    triggerValue(dev, *node, settingWord(*node)));
}

VQ_STATUS DemodTriggerWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                      std::uint16_t session, DoubleType, IntegerType n) {
  // The trigger has eight bits in the register, so -1 becomes 0 and 300 becomes 255; a larger word
  // would be cut when DemodRateWriteBuffer masks it.
  const std::uint32_t word = std::uint32_t(limit(n, 0, 255));
  const bool changed = word != settingWord(*node);
  // Stored before the rate node is enabled, since DemodRateWriteBuffer takes the trigger from this
  // node when it builds the register.
  if (changed) setSettingWord(*node, word);
  // The trigger travels in the rate register: the rate node writes both.
  const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, linked(*node, 0));
  if (status != VQ_SUCCESS) return status;
  return DeviceStateBoolReturnValue(dev, reference, session, node->EPId, changed, word);
}

// ---- oscillator selection and sinc ----

std::uint32_t oscillatorWord(vqDevice* dev, std::uint32_t demod, IntegerType n) {
  // Limits a request to what the block version can do. Version 3 ties demodulators 6 and 7 to the
  // oscillators of the same index; before version 2 they are tied to 0 and 1, and the others
  // choose between those two. Otherwise the oscillator count decides: with two oscillators, a
  // request for 5 gives 1, and with none the word is 0.
  const std::uint16_t v = blockVersion(dev);
  if (v == 3 && demod >= 6) return demod;
  if (v < 2) {
    if (demod == 6) return 0;
    if (demod == 7) return 1;
    return std::uint32_t(limit(n, 0, 1));
  }
  return std::uint32_t(limit(n, 0, std::max<std::int64_t>(std::int64_t(dev->DevState->OscCount) - 1, 0)));
}

// The one place that changes the oscillator after the build, so that the node's word and
// DemodOscSelect move together. The sinc check comes last, when both already hold the new
// oscillator.
VQ_STATUS selectOscillator(vqDevice* dev, const EPNodePtr& node, std::uint32_t word) {
  setSettingWord(*node, word);
  const std::uint32_t demod = demodOf(*node);
  // The word is kept even for an index beyond the table; only the table entry and the check are
  // skipped.
  if (demod >= kMaxDemods) return VQ_SUCCESS;
  dev->DevState->DemodOscSelect[demod] = std::int32_t(word);
  return checkSincOscFreq(dev, demod);
}

// Takes the word of the instrument as it is, without the limits of oscillatorWord, which apply to
// requests. The sinc check runs before the report, and its failure ends the call.
VQ_STATUS DemodOscSelectReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                     std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t word = le::getU32(data);
  if (word == settingWord(*node)) return VQ_SUCCESS;
  const VQ_STATUS status = selectOscillator(dev, node, word);
  if (status != VQ_SUCCESS) return status;
  return ReturnParamValueInteger(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(node->EPId), 0, word);
}

VQ_STATUS DemodOscSelectReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return DeviceStateBoolReturnValue(dev, reference, session, node->EPId, false, settingWord(*node));
}

VQ_STATUS DemodOscSelectWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                        std::uint16_t session, DoubleType, IntegerType n) {
  const std::uint32_t word = oscillatorWord(dev, demodOf(*node), n);
  const bool changed = word != settingWord(*node);
  // An unchanged oscillator skips the table and the sinc check but still enables the endpoint and
  // gets its reply.
  VQ_STATUS status = changed ? selectOscillator(dev, node, word) : VQ_SUCCESS;
  if (status == VQ_SUCCESS) status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status != VQ_SUCCESS) return status;
  return DeviceStateBoolReturnValue(dev, reference, session, node->EPId, changed, word);
}

// Mirrors the setting into the device state as 0 or 1, whatever nonzero word the register holds.
void setSinc(vqDevice* dev, const DeviceStateEPNode& node, std::uint32_t word) {
  const std::uint32_t demod = demodOf(node);
  if (demod < kMaxDemods) dev->DevState->DemodSincEnabled[demod] = word != 0 ? 1 : 0;
}

// The raw word is stored for the comparison, while the report is 0 or 1: a register word of 2 is
// reported as 1. A change from 2 to 1 therefore sends another report of 1.
VQ_STATUS DemodSincReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t word = le::getU32(data);
  if (word == settingWord(*node)) return VQ_SUCCESS;
  setSettingWord(*node, word);
  setSinc(dev, *node, word);
  const VQ_STATUS status = ReturnParamValueInteger(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(node->EPId), 0,
                                                   word != 0);
  // The oscillator frequency matters to the sinc filter only while it is on, so switching it off
  // needs no check.
  if (status != VQ_SUCCESS || word == 0) return status;
  return checkSincOscFreq(dev, demodOf(*node));
}

// Any nonzero request is stored as 1. The reply goes out before the frequency check, which runs
// only when this write has switched the filter on.
VQ_STATUS DemodSincWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                                   DoubleType, IntegerType n) {
  const std::uint32_t word = n != 0 ? 1 : 0;
  const bool changed = word != settingWord(*node);
  if (changed) {
    setSettingWord(*node, word);
    setSinc(dev, *node, word);
  }
  VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status != VQ_SUCCESS) return status;
  status = DeviceStateBoolReturnValue(dev, reference, session, node->EPId, changed, word);
  if (status != VQ_SUCCESS || !changed || word == 0) return status;
  return checkSincOscFreq(dev, demodOf(*node));
}

// Only the read handler built from this pair is wired up; receiving and writing use the handlers
// above, which also keep DemodSincEnabled.
std::int64_t sincValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t w) { return w != 0 ? 1 : 0; }
std::uint32_t sincWord(vqDevice*, const DeviceStateEPNode&, IntegerType n) { return n != 0 ? 1 : 0; }
using Sinc = detail::SettingWord<&sincValue, &sincWord>;

// ---- samples ----

double inputGain(const DeviceState& state, std::uint32_t input, std::uint32_t signalInputs) {
  // Inputs behind the signal inputs (aux and DIO) have no adjustable gain and count as 1. A signal
  // input without a gain entry gives 0, which makes the caller drop the sample instead of dividing
  // by it.
  if (input >= signalInputs) return 1.0;
  return input < state.sigInGain.size() ? state.sigInGain[input] : 0.0;
}

// Turns one raw block into a DataDemodSample, places it in the node's fifo, keeps it as the node's
// latest value and hands it on to ModFeedSample.
VQ_STATUS DemodSampleReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                  std::uint32_t length) {
  if (!node->fifo) return VQ_NOT_FOUND;
  // A short block is no sample: nothing past it is read.
  if (length < kRawSampleLength) return VQ_LENGTH;
  DeviceState& state = *dev->DevState;
  // The repetition of a sample endpoint is twice as fine as the demodulator index: 6 and 7 both
  // belong to demodulator 3.
  const std::uint32_t demod = demodOf(*node) / 2;
  if (demod >= state.demodInputSelect.size()) return VQ_LENGTH;
  const std::int32_t input = state.demodInputSelect[demod];
  // Taking the aux and DIO inputs off again leaves the signal inputs: 6 - 2 * (1 + 1) = 2.
  const std::uint32_t signalInputs = KT7SelectableInputs(dev) - 2 * (state.AuxInCount + state.DIOCount);
  const double gain = input < 0 ? 0.0 : inputGain(state, std::uint32_t(input), signalInputs);
  // Dropped with success, so that a sample without a usable input does not count as an error.
  // Writing the test as !(gain > 0) also catches a gain that is not a number, which gain <= 0
  // would let through.
  if (input < 0 || std::uint32_t(input) >= KT7SelectableInputs(dev) || !(gain > 0)) return VQ_SUCCESS;
  // Room is claimed before anything is decoded. If the fifo is full, the sample is lost as a whole
  // and the node keeps its previous value.
  FifoWriter writer(node->fifo, sizeof(DataDemodSample));
  if (!writer.valid()) return VQ_OVERFLOW;
  const std::uint32_t harmonic = le::getU16(data + 6);
  // The mask keeps the low 47 bits, so that the phase in the top two bytes does not leak into the
  // frequency.
  const std::uint64_t frequencyWord = le::getU64(data + 24) & 0x7FFFFFFFFFFFull;
  DataDemodSample sample{};
  // One epoch entry serves the timestamps of all demodulators.
  sample.timestamp = kt7::extendTimestamp(state.timestampEpochs[kEpochDemod], le::getU64(data));
  // The factor 2^-63 brings the signed 64-bit word to the range -1 to 1 before scale and gain
  // apply: a raw 2^62 gives about 1.123 at gain 1 and half of that at gain 2.
  sample.x = double(le::getI64(data + 8)) * 2.245614035087719 / gain * 0x1p-63;
  sample.y = double(le::getI64(data + 16)) * 2.245614035087719 / gain * 0x1p-63;
  // The word is a fraction of 210e6 in steps of 2^-48, multiplied by the harmonic: 2^40 at the
  // first harmonic is 210e6 / 256 = 820312.5.
  sample.frequency = double(kt7::demodHarmonic(harmonic)) * double(frequencyWord) * 210e6 / 0x1p48;
  // In radians, unlike the PHASESHIFT setting, which is in degrees; the largest word, 65535, is a
  // full turn.
  sample.phase = le::getU16(data + 30) * (2 * M_PI) / 65535;
  sample.dio = le::getU32(data + 32);
  sample.reserved = 0;
  // The word is signed: 32767 gives just under 10, and -32768 just over -10.
  sample.auxin0 = std::int16_t(le::getU16(data + 36)) * 20.0 / 65535.0;
  sample.auxin1 = std::int16_t(le::getU16(data + 38)) * 20.0 / 65535.0;
  std::memcpy(writer.data(), &sample, sizeof sample);
  // This copy is what DemodSampleReadData answers with; a read does not wait for a new block.
  std::memcpy(node->value.get(), &sample, sizeof sample);
  writer.commit();
  // Fed after the commit, so an error from here is returned but the sample already stands in the
  // fifo.
  return ModFeedSample(dev, demod, sample);
}

VQ_STATUS DemodSampleReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  DataDemodSample sample{};
  std::memcpy(&sample, node->value.get(), sizeof sample);
  return ReturnParamValueDemodSample(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1, &sample);
}

// ---- node definitions ----

using Entry = TreeNode::EnumEntry;
// The numbers follow the layout counted by KT7SelectableInputs: signal inputs first, then two for
// each aux unit and two for each DIO unit.
const Entry kInputValues[] = {{"Signal input 0", 0, ""}, {"Signal input 1", 1, ""}, {"Aux Input 0", 2, ""},
                              {"Aux Input 1", 3, ""},    {"DIO 0", 4, ""},          {"DIO 1", 5, ""}};
const Entry kTriggerValues[] = {{"DIO0 rising edge", 1, ""},  {"DIO0 falling edge", 2, ""}, {"DIO1 rising edge", 4, ""},
                                {"DIO1 falling edge", 8, ""}, {"DIO0 high", 16, ""},        {"DIO0 low", 32, ""},
                                {"DIO1 high", 64, ""},        {"DIO1 low", 128, ""}};
const Entry kSincValues[] = {{"Sinc filtering disabled", 0, ""}, {"Sinc filtering enabled", 1, ""}};

using detail::setting;

}  // namespace

namespace NodeDefs {
namespace KT7 {
const NodeDef Demods::Instance::node{"", 1, 68,
                                     [](TreeNode& n) { n.setProperty("short", "Nodes of a single demodulator"); }};
// FinishChildrenDemod finds this node by its code 69, and OSCSELECT by 74; a change to either
// number has to be made there too.
const NodeDef Demods::Instance::ADCSelect{"ADCSELECT", 1, 69, [](TreeNode& n) {
                                            setting(n, "Selects the index of the signal input for the demodulator.",
                                                    "integer", "Index");
                                            n.setProperty("from", std::int64_t(0));
                                            // Describes the node only. The limit applied to a
                                            // write comes from the input count of the device, in
                                            // adcWord.
                                            n.setProperty("to", std::int64_t(5));
                                            n.setProperty("values", TreeNode::PropertyEnum<long long>{6, kInputValues});
                                          }};
const NodeDef Demods::Instance::Order{
    "ORDER", 2, 70, [](TreeNode& n) {
      setting(n, "Selects the order of the low-pass filter.", "integer", "Order");
      n.setProperty("default", std::int64_t(4));
      n.setProperty("from", std::int64_t(1));
      n.setProperty("to", std::int64_t(8));
      n.setProperty("values", TreeNode::PropertyEnum<long long>{8, kFilterOrderValues});
    }};
const NodeDef Demods::Instance::TimeConstant{
    "TIMECONSTANT", 3, 71, [](TreeNode& n) {
      setting(n, "Sets the time constant of the low-pass filter.", "double", "s");
      n.setProperty("detailed",
                    "The time constant is set for each stage of the low-pass filter. The total timeconstant and "
                    "bandwidth depends on the selected order.");
      n.setProperty("precision", std::int64_t(8));
      n.setProperty("default", 0.010164);
    }};
const NodeDef Demods::Instance::Rate{"RATE", 4, 72, [](TreeNode& n) {
                                       setting(n, "The number of output values sent to the computer per second.",
                                               "double", "Hz");
                                       n.setProperty("precision", std::int64_t(6));
                                     }};
const NodeDef Demods::Instance::Trigger{
    "TRIGGER", 5, 73, [](TreeNode& n) {
      setting(n, "Sets the trigger- and gating-functionality of the demodulator.", "integer", "bit-coded");
      n.setProperty("detailed",
                    "The triggers are configured by the bits of an integer. When multiple bits/triggers are set, "
                    "they are or-ed. If trigger is set to 0 then demodulator data is sent continuously.");
      // Bits combine: 5 stands for a rising edge on either DIO0 or DIO1.
      n.setProperty("values", TreeNode::PropertyEnum<long long>{8, kTriggerValues});
    }};
const NodeDef Demods::Instance::OscSelect{
    "OSCSELECT", 6, 74,
    [](TreeNode& n) { setting(n, "Index of the oscillator used to demodulate the signal.", "integer", "Index"); }};
const NodeDef Demods::Instance::Harmonic{"HARMONIC", 7, 75, [](TreeNode& n) {
                                           setting(n, "The harmonic of the base frequency to be used.", "integer",
                                                   "Harmonic");
                                           n.setProperty("detailed", "Selecting 1 chooses the fundamental frequency.");
                                           n.setProperty("default", std::int64_t(1));
                                           n.setProperty("from", std::int64_t(1));
                                           // The same text serves each demodulator, but
                                           // harmonicWord stops at 2 for demodulators 6 and 7.
                                           n.setProperty("to", std::int64_t(1023));
                                         }};
const NodeDef Demods::Instance::PhaseShift{"PHASESHIFT", 8, 76, [](TreeNode& n) {
                                             setting(n, "Phaseshift of the demodulator.", "double", "deg");
                                             n.setProperty("precision", std::int64_t(4));
                                             n.setProperty("default", 0.0);
                                             n.setProperty("from", -180.0);
                                             n.setProperty("to", 180.0);
                                           }};
const NodeDef Demods::Instance::Sinc{"SINC", 9, 77, [](TreeNode& n) {
                                       setting(n, "Boolean value enabling Sinc filter functionality.", "integer",
                                               "Boolean");
                                       n.setProperty("default", std::int64_t(0));
                                       n.setProperty("values", TreeNode::PropertyEnum<long long>{2, kSincValues});
                                     }};
const NodeDef Demods::Instance::Sample{"SAMPLE", 10, 78, [](TreeNode& n) {
                                         n.setProperty("short",
                                                       "Samples of the demodulator are given out at this node.");
                                         n.setProperty("read", "demodsample");
                                         n.setProperty("stream", "demodsample");
                                       }};
}  // namespace KT7
}  // namespace NodeDefs

namespace {

using Instance = NodeDefs::KT7::Demods::Instance;

// Builds one demodulator; the settings, in register order, then the samples.
VQ_STATUS createDemod(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                      const Features_t& rows, std::uint32_t i) {
  // The first failure ends the build of this demodulator and is returned; endpoints made up to
  // then are not taken back here.
  DeviceState& state = *dev->DevState;
  const std::uint16_t v = state.demodVersion;
  const std::shared_ptr<TreeNode> instance = DeviceStateCreateNode(dev, root, Instance::node);
  // From version 2 on, each demodulator starts on the input of its own index, as far as there are
  // inputs: with six of them, demodulators 6 and 7 both start on 5.
  const std::uint32_t input = v < 2
                                  ? fixedInput(i)
                                  : std::uint32_t(std::min<std::int64_t>(i, std::max<std::int64_t>(lastInput(dev), 0)));
  // Before version 2 each demodulator's input is fixed: the same handlers
  // keep it, under the names of the fixed kind.
  const bool fixed = v < 2;
  VQ_STATUS status = detail::createSettingEP(
      dev, group, instance, Instance::ADCSelect, rows[0], i, 0, input,
      {&DemodADCSelectReceivedData, fixed ? "DemodADCSelectReceivedDataFixed" : "DemodADCSelectReceivedData"},
      {&DemodADCSelectReadData, fixed ? "DemodADCSelectReadDataFixed" : "DemodADCSelectReadData"},
      {&DemodADCSelectWriteDataNumber, fixed ? "DemodADCSelectWriteDataNumberFixed" : "DemodADCSelectWriteDataNumber"});
  // Fills the input table right away, so that samples find a valid input even before the first
  // register data arrives.
  if (status == VQ_SUCCESS) status = inputSelectionUpdate(dev, i, input);
  if (status == VQ_SUCCESS) {
    status = detail::createSettingEP(dev, group, instance, Instance::Order, rows[0], i, 4, 0,
                                     {&Order::received, "DemodOrderReceivedData"}, {&Order::read, "DemodOrderReadData"},
                                     {&Order::write, "DemodOrderWriteDataNumber"});
  }
  if (status == VQ_SUCCESS) {
    status = detail::createSettingEP(dev, group, instance, Instance::TimeConstant, rows[0], i, 8, 583,
                                     {&TimeConstant::received, "DemodTimeConstantReceivedData"},
                                     {&TimeConstant::read, "DemodTimeConstantReadData"},
                                     {&TimeConstant::write, "DemodTimeConstantWriteDataNumber"});
  }
  if (status != VQ_SUCCESS) return status;
  // Built by hand rather than through createSettingEP, because the register at offset 12 is shared
  // with the trigger and needs a write function that joins the two.
  const EPNodePtr rate = DeviceStateCreateEP(dev, group, instance, Instance::Rate, 4, 4, rows[0], std::int32_t(i), 12,
                                             -1);
  DeviceStateSetHandlers(*rate, &DemodRateReceivedData, {&Rate::read, "DemodRateReadData"},
                         {&Rate::write, "DemodRateWriteDataNumber"});
  rate->WriteToDeviceFunc = &DemodRateWriteBuffer;
  rate->RequestFromDeviceFunc = &DeviceStateRequestEPData;
  // All ones means no continuous output, so this is the state until the instrument reports its
  // rate.
  setSettingWord(*rate, kRateMask);
  // Names the same register offset as the rate but gets neither a received-data nor a
  // write-to-device function: both directions run through the rate node.
  const EPNodePtr trigger = DeviceStateCreateEP(dev, group, instance, Instance::Trigger, 4, 0, rows[0], std::int32_t(i),
                                                12, -1);
  trigger->ReadDataFunc = &DemodTriggerReadData;
  trigger->WriteDataNumberFunc = &DemodTriggerWriteDataNumber;
  setSettingWord(*trigger, 0);

  // Starts within the same limits that oscillatorWord applies to requests: in version 2 with two
  // oscillators, demodulators 1 to 7 all start on oscillator 1.
  const std::uint32_t oscillator = v == 3 && i >= 6
                                       ? i
                                       : (v < 2 ? fixedInput(i)
                                                : std::uint32_t(std::min<std::int64_t>(
                                                      i, std::max<std::int64_t>(std::int64_t(state.OscCount) - 1, 0))));
  // Indexed without a check here: i stays below kMaxDemods because CreateChildrenDemod cuts the
  // count.
  state.DemodOscSelect[i] = std::int32_t(oscillator);
  state.DemodSincEnabled[i] = 0;
  // One row for each remaining setting with a register of its own; the offset counts bytes within
  // the demodulator's settings block.
  struct Plain {
    const NodeDef& def;
    std::uint32_t offset{};
    std::uint32_t initial{};
    NamedReceived received;
    NamedRead read;
    NamedWriteNumber write;
  };
  // The oscillator selection's write limits by version: fixed inputs before
  // version 2, the instrument's oscillators from then on, and the own index
  // of demodulators 6 and 7 in version 3; two harmonics at most on 6 and 7.
  const char* oscSelectWrite = v == 3 && i >= 6 ? "DemodOscSelectWriteDataNumberFixed"
                               : v < 2          ? "DemodOscSelectWriteDataNumberWithoutWX"
                                                : "DemodOscSelectWriteDataNumberWithWX";
  const Plain plain[] = {
      {Instance::OscSelect,
       16,
       oscillator,
       &DemodOscSelectReceivedData,
       &DemodOscSelectReadData,
       {&DemodOscSelectWriteDataNumber, oscSelectWrite}},
      {Instance::Harmonic,
       20,
       128,
       {&Harmonic::received, "DemodHarmonicReceivedData"},
       {&Harmonic::read, "DemodHarmonicReadData"},
       {&Harmonic::write, i >= 6 ? "DemodHarmonicWriteDataNumberMax2" : "DemodHarmonicWriteDataNumber"}},
      {Instance::PhaseShift,
       24,
       0,
       {&PhaseShift::received, "DemodPhaseShiftReceivedData"},
       {&PhaseShift::read, "DemodPhaseShiftReadData"},
       {&PhaseShift::write, "DemodPhaseShiftWriteDataNumber"}},
      {Instance::Sinc, 28, 0, &DemodSincReceivedData, {&Sinc::read, "DemodSincReadData"}, &DemodSincWriteDataNumber},
  };
  for (const Plain& p : plain) {
    status = detail::createSettingEP(dev, group, instance, p.def, rows[0], i, p.offset, p.initial, p.received, p.read,
                                     p.write);
    if (status != VQ_SUCCESS) return status;
  }
  // Samples come from the second feature row, whereas the settings all lie in the first.
  status = detail::createSampleEP(dev, group, instance, Instance::Sample, sizeof(DataDemodSample), kRawSampleLength,
                                  rows[1], i, record::kDemodSample, &DemodSampleReadData, &DemodSampleReceivedData);
  if (status != VQ_SUCCESS) return status;
  // Both nodes get the same pair in the order that linked expects: the rate in slot 0, the trigger
  // in slot 1. It is stored before the rate is enabled below, since the rate handlers look up the
  // trigger through it.
  const std::int32_t ids[2] = {rate->EPId, trigger->EPId};
  DeviceStateSetEPData(dev, trigger, 8, reinterpret_cast<const std::uint8_t*>(ids));
  DeviceStateSetEPData(dev, rate, 8, reinterpret_cast<const std::uint8_t*>(ids));
  return DeviceStateEnableStreamEP(dev, rate->EPId);
}

}  // namespace

std::uint32_t KT7SelectableInputs(vqDevice* dev) {
  // Aux and DIO units count two inputs each: two signal inputs, one aux unit and one DIO unit make
  // 2 + 2 * (1 + 1) = 6.
  const DeviceState& state = *dev->DevState;
  return state.SigInCount + 2 * (state.AuxInCount + state.DIOCount);
}

VQ_STATUS ReturnParamValueDemodSample(const std::shared_ptr<VQFifo>& fifo, std::uint16_t reference,
                                      std::uint16_t session, std::uint32_t EPId, std::uint16_t flags,
                                      const DataDemodSample* sample) {
  return detail::returnSampleRecord(fifo, kSampleWriterName, reference, session, EPId, record::kDemodSample, flags,
                                    sample, sizeof *sample);
}

// Each order adds 6 dB per octave. The entry at index i describes order i + 1, matching the
// register word.
const TreeNode::EnumEntry kFilterOrderValues[8] = {
    {"6dB/oct slope", 1, ""},  {"12dB/oct slope", 2, ""}, {"18dB/oct slope", 3, ""}, {"24dB/oct slope", 4, ""},
    {"30dB/oct slope", 5, ""}, {"36dB/oct slope", 6, ""}, {"42dB/oct slope", 7, ""}, {"48dB/oct slope", 8, ""}};

// Order and Harmonic are local to this source, so these pointers carry their handlers outside. The
// harmonic ones also work for an endpoint on the PLLs' row, which harmonicDemod tells apart.
const ReceivedDataFunc_t DemodOrderReceivedData = &Order::received;
const ReadDataFunc_t DemodOrderReadData = &Order::read;
const WriteDataNumberFunc_t DemodOrderWriteDataNumber = &Order::write;
const ReceivedDataFunc_t DemodHarmonicReceivedData = &Harmonic::received;
const ReadDataFunc_t DemodHarmonicReadData = &Harmonic::read;
const WriteDataNumberFunc_t DemodHarmonicWriteDataNumber = &Harmonic::write;

VQ_STATUS FinishChildrenDemod(vqDevice* dev, const std::shared_ptr<TreeNode>& root, const std::vector<int>& nodeIds,
                              std::uint32_t count) {
  // Applies the input and oscillator limits again once the groups that supply the counts have been
  // processed, as the words chosen during the build may exceed them. With two oscillators, a
  // stored 5 is written back as 1.
  auto processed = [&](int id) { return detail::groupProcessed(nodeIds, count, id); };
  const bool inputs = processed(kSigInsNodeId) || processed(173) || processed(164);
  const bool oscillators = processed(79);
  if (!root || (!inputs && !oscillators)) return VQ_SUCCESS;
  const DeviceStateEPNodes& endpoints = dev->DevState->endpoints;
  for (const auto& instance : root->children) {
    const struct {
      bool wanted;
      std::int32_t typeCode;
    } reapply[] = {{inputs && blockVersion(dev) >= 2, 69}, {oscillators, 74}};
    // Wired inputs, before version 2, are not revisited. The codes pick ADCSELECT and OSCSELECT
    // among the children of each instance.
    for (const auto& r : reapply) {
      if (!r.wanted) continue;
      const EPNodePtr node = DeviceStateChildEPNode(endpoints, instance, r.typeCode);
      // A demodulator lacking the endpoint is passed over, so that the others are still limited.
      if (!node || node->WriteDataNumberFunc == nullptr) continue;
      const std::uint32_t word = settingWord(*node);
      // Only a word the limit moves is written: the build's first reads are
      // still on their way, and the initial word would overwrite the device's.
      const std::uint32_t limited = r.typeCode == 69 ? adcWord(dev, *node, word)
                                                     : oscillatorWord(dev, demodOf(*node), word);
      if (limited == word) continue;
      // Goes through the node's own write handler, so that the input and oscillator tables follow
      // just as for a requested write.
      const VQ_STATUS status = node->WriteDataNumberFunc(dev, node, 0, record::kNoSession, word, word);
      if (status != VQ_SUCCESS) return status;
    }
  }
  return VQ_SUCCESS;
}

VQ_STATUS CreateChildrenDemod(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                              std::uint16_t version, const Features_t& rows, std::uint32_t count) {
  // Checked first, because everything below relies on the rows being there and on their blocks
  // holding the settings and samples in full.
  if (!detail::unitBlocksFit(rows, count, kSettingsLength, kRawSampleLength)) return VQ_LENGTH;
  DeviceState& state = *dev->DevState;
  // Has to be set before the first demodulator is built: the limits and handler names depend on
  // the version.
  state.demodVersion = version;
  std::uint32_t demods = rows[0]->repetitions;
  // The device state's tables know eight demodulators.
  if (demods > kMaxDemods) {
    VQLOG(warning) << "The device announces " << demods << " demodulators; only the first " << kMaxDemods
                   << " are served.";
    demods = kMaxDemods;
  }
  state.DemodCount = std::int32_t(demods);
  // The PLL group reaches demodulators 6 and 7 through this row.
  FeatureMapGetIndex(state.featureMap, rows[0], &state.DemodFeatureIndex);
  state.DemodFeatureStride = rows[0]->stride;
  state.DemodFeatureLimit = rows[0]->info;
  // Lets inputSelectionUpdate follow the ADCSELECT words of the whole row, next to the endpoints'
  // own handlers.
  rows[0]->ProcessDataFunc = &DemodSettingsReceived;
  for (std::uint32_t i = 0; i < demods; ++i) {
    const VQ_STATUS status = createDemod(dev, group, root, rows, i);
    // Demodulators built before the failing one stay in place, and DemodCount already holds the
    // full number.
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

}  // namespace norvex
