#pragma once
// The node groups of a first-family instrument's units (aux inputs, DIOs,
// oscillators) and of its FEATURES, the shared on/off handlers, and the
// setting-word handler shape they are made of.

#include "DeviceState.hpp"
#include "ReturnParam.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace norvex {

// ---- client sample records ----

#pragma pack(push, 1)
struct DataAuxInSample {
  std::uint64_t timestamp;
  double ch0;
  double ch1;
};
struct DataDIOSample {
  std::uint64_t timestamp;
  std::uint32_t bits;
  std::uint32_t reserved;
};
struct DataDemodSample {
  std::uint64_t timestamp;
  double x;
  double y;
  double frequency;
  double phase;
  std::uint32_t dio;
  std::uint32_t reserved;
  double auxin0;
  double auxin1;
};
#pragma pack(pop)
static_assert(sizeof(DataAuxInSample) == 24, "aux-input sample is 24 bytes");
static_assert(sizeof(DataDemodSample) == 64, "demodulator sample is 64 bytes");
static_assert(sizeof(DataDIOSample) == 16, "DIO sample is 16 bytes");

// Which pair of DeviceState::timestampEpochs a sample kind extends with.
constexpr std::size_t kEpochDemod = 0;
constexpr std::size_t kEpochAuxIn = 1;
constexpr std::size_t kEpochDIO = 2;

namespace kt7 {
// The 64-bit time stamp of a raw 48-bit device time stamp. A step back by
// more than 2^46 - 1 ticks is the counter wrapping: the high part grows.
std::uint64_t extendTimestamp(std::array<std::uint64_t, 2>& epoch, std::uint64_t raw);
}  // namespace kt7

// ---- on/off settings: a plain word (non-zero is 1) and an inverted one ----
VQ_STATUS DeviceStateBoolReturnValue(vqDevice* dev, std::uint16_t reference, std::uint16_t session, std::int32_t EPId,
                                     bool changed, std::int64_t value);
VQ_STATUS DeviceStateBoolReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                      std::uint32_t length);
VQ_STATUS DeviceStateBoolReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session);
VQ_STATUS DeviceStateBoolWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                         std::uint16_t session, DoubleType value, IntegerType integer);
VQ_STATUS DeviceStateBoolInvReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                         std::uint32_t length);
VQ_STATUS DeviceStateBoolInvReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                     std::uint16_t session);
VQ_STATUS DeviceStateBoolInvWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                            std::uint16_t session, DoubleType value, IntegerType integer);

// ---- sample records for a session's read ----
VQ_STATUS ReturnParamValueAuxInSample(const std::shared_ptr<VQFifo>& fifo, std::uint16_t reference,
                                      std::uint16_t session, std::uint32_t EPId, std::uint16_t flags,
                                      const DataAuxInSample* sample);
VQ_STATUS ReturnParamValueDIOSample(const std::shared_ptr<VQFifo>& fifo, std::uint16_t reference, std::uint16_t session,
                                    std::uint32_t EPId, std::uint16_t flags, const DataDIOSample* sample);

// ---- group creators (feature codes 9 and 10) ----
VQ_STATUS CreateChildrenAuxIn(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                              std::uint16_t version, const Features_t& rows, std::uint32_t count);
// The numbered branch of one aux input and of one aux output.
std::shared_ptr<TreeNode> AuxInsCreateInstanceNode(vqDevice* dev, const std::shared_ptr<TreeNode>& root);
std::shared_ptr<TreeNode> AuxOutsCreateInstanceNode(vqDevice* dev, const std::shared_ptr<TreeNode>& root);
VQ_STATUS CreateChildrenDIO(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                            std::uint16_t version, const Features_t& rows, std::uint32_t count);

// Demodulators the instrument has: the instances below its DEMODS node.
std::uint32_t KT7DemodCount(vqDevice* dev);
// Inputs a demodulator can select: signal inputs, then two per aux input
// and two per DIO.
std::uint32_t KT7SelectableInputs(vqDevice* dev);

// ---- aux outputs (feature code 8) ----
VQ_STATUS CreateChildrenAuxOut(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                               std::uint16_t version, const Features_t& rows, std::uint32_t count);
// After every feature-list pass: with new demodulators or PLLs (node ids 67,
// 88) each output's demodulator and source are limited again (and written
// where that moves them); with new demodulators or inputs (67, 137, 173,
// 164) each scale is reported as it stands.
VQ_STATUS FinishChildrenAuxOut(vqDevice* dev, const std::shared_ptr<TreeNode>& root, const std::vector<int>& nodeIds,
                               std::uint32_t count);
// The SCALE value of every aux output, in creation order; and the report of
// each one that differs from such a snapshot (taken before a demodulator's
// input or a signal-input range changed).
std::shared_ptr<const std::vector<double>> AuxInComputeScaling(vqDevice* dev);
VQ_STATUS AuxInUpdateScaling(vqDevice* dev, const std::shared_ptr<const std::vector<double>>& before);

// ---- demodulators (feature code 3) ----
VQ_STATUS CreateChildrenDemod(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                              std::uint16_t version, const Features_t& rows, std::uint32_t count);
// After every feature-list pass: with new signal inputs, aux inputs or DIOs
// (node ids 137, 173, 164) each demodulator's input is limited again, with
// new oscillators (79) its oscillator selection; a moved one is applied.
VQ_STATUS FinishChildrenDemod(vqDevice* dev, const std::shared_ptr<TreeNode>& root, const std::vector<int>& nodeIds,
                              std::uint32_t count);
// The filter-order and harmonic handlers of a demodulator's registers; the
// PLL group binds them to demodulators 6 and 7 when those are not served as
// demodulators (those two run at the first or second harmonic).
extern const TreeNode::EnumEntry kFilterOrderValues[8];
extern const ReceivedDataFunc_t DemodOrderReceivedData;
extern const ReadDataFunc_t DemodOrderReadData;
extern const WriteDataNumberFunc_t DemodOrderWriteDataNumber;
extern const ReceivedDataFunc_t DemodHarmonicReceivedData;
extern const ReadDataFunc_t DemodHarmonicReadData;
extern const WriteDataNumberFunc_t DemodHarmonicWriteDataNumber;
VQ_STATUS ReturnParamValueDemodSample(const std::shared_ptr<VQFifo>& fifo, std::uint16_t reference,
                                      std::uint16_t session, std::uint32_t EPId, std::uint16_t flags,
                                      const DataDemodSample* sample);
// Moves the oscillator of a sinc-filtered demodulator to a whole fraction of
// the sinc limit (nothing while its sinc filter is off).
VQ_STATUS checkSincOscFreq(vqDevice* dev, std::uint32_t demod);

// ---- oscillators (feature code 4) and FEATURES (code 17) ----
VQ_STATUS CreateChildrenOsc(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                            std::uint16_t version, const Features_t& rows, std::uint32_t count);
VQ_STATUS CreateChildrenFeatures(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                                 std::uint16_t version, const Features_t& rows, std::uint32_t count);
// The word oscillator n runs at for `hz`: clamped to 0 ... 100 MHz, and a
// whole fraction of the sinc limit while a sinc-filtered demodulator uses it.
std::uint64_t OscFreqToWord(vqDevice* dev, std::uint32_t n, double hz);
double OscWordToFreq(std::uint64_t word);
// Writes the endpoint's register image, then strobes the trigger register
// (when the PID group recorded one).
VQ_STATUS DeviceStateWriteEPBufferAndTrigger(vqDevice* dev, const EPNodePtr& node, std::uint32_t address);

// ---- PID controllers (feature code 19) ----
VQ_STATUS CreateChildrenPID(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                            std::uint16_t version, const Features_t& rows, std::uint32_t count);

// ---- PLLs (feature code 16) ----
VQ_STATUS CreateChildrenPLL(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                            std::uint16_t version, const Features_t& rows, std::uint32_t count);
// After every feature-list pass: with new signal inputs, aux inputs or DIOs
// (node ids 137, 173, 164) each PLL's input is limited again; a moved one is
// applied.
VQ_STATUS FinishChildrenPLL(vqDevice* dev, const std::shared_ptr<TreeNode>& root, const std::vector<int>& nodeIds,
                            std::uint32_t count);

// ---- modulators (feature code 18) ----
VQ_STATUS CreateChildrenMod(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                            std::uint16_t version, const Features_t& rows, std::uint32_t count);
// Applies a new mode, sideband or FM coefficient (null: keep the one in
// effect) to the block of the modulator the endpoint belongs to, marks the
// block for writing and reports the settings that resulted and which of
// them changed (each out pointer may be null).
VQ_STATUS ModGetSettings(vqDevice* dev, const EPNodePtr& node, const int* mode, const int* sideband,
                         const double* coefficient, bool* modeChanged, bool* sidebandChanged, bool* coefficientChanged,
                         int* modeOut, int* sidebandOut, double* coefficientOut);
// The process-wide table of the ratio J1/J0 over the modulation index.
VQ_STATUS ModCreateBesselValues();
// The modulation index whose ratio J1/J0 is `ratio` (0 beyond the table).
double ModModulationIndex(double ratio);
// A converted sample of demodulator `demod` joins its modulator; a complete
// set gives one modulation sample on the modulator's SAMPLE stream.
VQ_STATUS ModFeedSample(vqDevice* dev, std::uint32_t demod, const DataDemodSample& sample);

// ---- the handler shape of a 32-bit setting word ----
//
// The endpoint's buffer keeps the register word. A received word different
// from the kept one is stored and reported to all; a read answers the value
// of the kept word; a write stores the encoded word, marks the endpoint for
// writing (also when nothing changed) and answers the value in effect.
namespace detail {

// A node clients set: its documentation, value kind ("integer", "double")
// and unit (null: none).
void setting(TreeNode& n, const char* shortText, const char* kind, const char* unit);
// An integer node clients set, without a unit.
inline void integerSetting(TreeNode& n, const char* shortText) { setting(n, shortText, "integer", nullptr); }
// Whether a finisher's list of processed groups holds `nodeId`.
bool groupProcessed(const std::vector<int>& nodeIds, std::uint32_t count, int nodeId);

std::uint32_t settingWord(const DeviceStateEPNode& node);
// Entry `slot` of the endpoint's list of related endpoint ids (-1: none),
// and the endpoint it names.
std::int32_t linkedEPId(const DeviceStateEPNode& node, std::uint32_t slot);
EPNodePtr linkedEP(vqDevice* dev, const DeviceStateEPNode& node, std::uint32_t slot);
void setSettingWord(DeviceStateEPNode& node, std::uint32_t word);

// One sample record (header and sample bytes) for a session's read; `name`
// names the writer in the overflow log line.
VQ_STATUS returnSampleRecord(const std::shared_ptr<VQFifo>& fifo, const char* name, std::uint16_t reference,
                             std::uint16_t session, std::uint32_t EPId, std::uint16_t valueType, std::uint16_t flags,
                             const void* sample, std::uint32_t size);
// The creator's check of a unit record: two blocks, two sample slots per
// unit, the unit's settings and a whole raw sample within their strides.
bool unitBlocksFit(const Features_t& rows, std::uint32_t count, std::uint32_t settingsLength, std::uint32_t rawLength);
// A 32-bit setting node: its handlers, the register I/O, the initial word,
// and an entry in the read-back before the tree is announced.
VQ_STATUS createSettingEP(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& instance,
                          const NodeDef& def, Feature* row, std::uint32_t unit, std::uint32_t offset,
                          std::uint32_t initialWord, const NamedReceived& received, const NamedRead& read,
                          const NamedWriteNumber& write);
// The streamed sample node of unit i: slots 2i and 2i + 1 of the sample block,
// a buffered-endpoint FIFO of `dataType`, and its two handlers.
VQ_STATUS createSampleEP(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& instance,
                         const NodeDef& def, std::uint32_t valueSize, std::uint32_t rawLength, Feature* row,
                         std::uint32_t unit, std::int32_t dataType, ReadDataFunc_t read, ReceivedDataFunc_t received);

// The codecs see the device and the endpoint (its repetition is the unit).
using DecodeWord_t = std::int64_t (*)(vqDevice*, const DeviceStateEPNode&, std::uint32_t);
using EncodeWord_t = std::uint32_t (*)(vqDevice*, const DeviceStateEPNode&, IntegerType);

template <DecodeWord_t Decode, EncodeWord_t Encode>
struct SettingWord {
  static VQ_STATUS received(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
    if (length < 4) return VQ_LENGTH;
    const std::uint32_t word = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
                               std::uint32_t(data[3]) << 24;
    if (word == settingWord(*node)) return VQ_SUCCESS;
    setSettingWord(*node, word);
    return DeviceStateBoolReturnValue(dev, 0, 0xFFFF, node->EPId, true, Decode(dev, *node, word));
  }
  static VQ_STATUS read(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
    return DeviceStateBoolReturnValue(dev, reference, session, node->EPId, false,
                                      Decode(dev, *node, settingWord(*node)));
  }
  static VQ_STATUS write(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                         DoubleType, IntegerType value) {
    const std::uint32_t word = Encode(dev, *node, value);
    const bool changed = word != settingWord(*node);
    if (changed) setSettingWord(*node, word);
    const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
    if (status != VQ_SUCCESS) return status;
    return DeviceStateBoolReturnValue(dev, reference, session, node->EPId, changed, Decode(dev, *node, word));
  }
};

// A register word of 32 or 64 bits kept in the endpoint's buffer.
template <class Word>
Word storedWord(const DeviceStateEPNode& node) {
  Word word = 0;
  if (node.value && node.valueSize >= sizeof word) std::memcpy(&word, node.value.get(), sizeof word);
  return word;
}
template <class Word>
void storeWord(DeviceStateEPNode& node, Word word) {
  if (node.value && node.valueSize >= sizeof word) std::memcpy(node.value.get(), &word, sizeof word);
}

// Settings shown as doubles. The codec converts with the device and the
// endpoint at hand (`decode(dev, node, word)`, `encode(dev, node, value)`);
// a value the register cannot stand for keeps the word in effect.
template <class Word, class Codec>
struct ValueSetting {
  static VQ_STATUS received(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
    if (length < sizeof(Word)) return VQ_LENGTH;
    Word word;
    std::memcpy(&word, data, sizeof word);
    if (word == storedWord<Word>(*node)) return VQ_SUCCESS;
    storeWord(*node, word);
    return ReturnParamValueDouble(dev->rdFifo_i, 0, 0xFFFF, std::uint32_t(node->EPId), 0,
                                  Codec::decode(dev, *node, word));
  }
  static VQ_STATUS read(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
    return ReturnParamValueDouble(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1,
                                  Codec::decode(dev, *node, storedWord<Word>(*node)));
  }
  static VQ_STATUS write(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                         DoubleType value, IntegerType) {
    const Word word = Codec::encode(dev, *node, value).value_or(storedWord<Word>(*node));
    const bool changed = word != storedWord<Word>(*node);
    if (changed) storeWord(*node, word);
    const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
    if (status != VQ_SUCCESS) return status;
    return ReturnParamValueDouble(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), changed ? 0 : 1,
                                  Codec::decode(dev, *node, word));
  }
};

// A word whose conversions need nothing but the word.
template <class Word, double (*Decode)(Word), std::optional<Word> (*Encode)(double)>
struct WordCodec {
  static double decode(vqDevice*, const DeviceStateEPNode&, Word word) { return Decode(word); }
  static std::optional<Word> encode(vqDevice*, const DeviceStateEPNode&, double value) { return Encode(value); }
};
template <double (*Decode)(std::uint32_t), std::optional<std::uint32_t> (*Encode)(double)>
struct DoubleSetting : ValueSetting<std::uint32_t, WordCodec<std::uint32_t, Decode, Encode>> {};

// A raw sample of the instrument arrives: converted into the node's sample
// kind, handed to its buffered-endpoint FIFO and kept for reads. A full FIFO
// drops the sample at once: the dispatcher is behind, the device goes on.
template <class Sample, std::uint32_t RawLength, void (*Convert)(vqDevice*, const std::uint8_t*, Sample&)>
VQ_STATUS receivedSample(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length != RawLength) return VQ_LENGTH;
  if (!node->fifo) return VQ_NOT_FOUND;
  FifoWriter writer(node->fifo, sizeof(Sample));
  if (!writer.valid()) return VQ_OVERFLOW;
  Sample sample{};
  Convert(dev, data, sample);
  std::memcpy(writer.data(), &sample, sizeof sample);
  std::memcpy(node->value.get(), &sample, sizeof sample);
  writer.commit();
  return VQ_SUCCESS;
}

}  // namespace detail
}  // namespace norvex
