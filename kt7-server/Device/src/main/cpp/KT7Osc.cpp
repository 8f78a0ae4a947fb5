// The oscillator group (OSCS): one FREQ node per oscillator over its 48-bit
// frequency word, rounded to the nearest word and held to a whole fraction
// of the sinc limit while a sinc-filtered demodulator uses the oscillator.

#include "KT7Conversions.hpp"
#include "KT7UnitGroups.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <cmath>
#include <cstring>
#include <optional>

namespace norvex {

namespace {

constexpr std::uint32_t kWordLength = 8;

std::uint64_t frequencyWord(const DeviceStateEPNode& node) { return detail::storedWord<std::uint64_t>(node); }
void setFrequencyWord(DeviceStateEPNode& node, std::uint64_t word) { detail::storeWord(node, word); }

bool sincBound(const DeviceState& state, std::uint32_t n) {
  for (std::size_t d = 0; d < state.DemodOscSelect.size(); ++d) {
    if (state.DemodOscSelect[d] == std::int32_t(n) && state.DemodSincEnabled[d] != 0) return true;
  }
  return false;
}

// Not a number names no frequency: the oscillator keeps its word.
struct FrequencyCodec {
  static double decode(vqDevice*, const DeviceStateEPNode&, std::uint64_t word) { return OscWordToFreq(word); }
  static std::optional<std::uint64_t> encode(vqDevice* dev, const DeviceStateEPNode& node, double hz) {
    if (std::isnan(hz)) return std::nullopt;
    return OscFreqToWord(dev, std::uint32_t(node.repetition), hz);
  }
};
using FrequencySetting = detail::ValueSetting<std::uint64_t, FrequencyCodec>;

const NodeDef kInstanceNode{"", 1, 80, [](TreeNode& n) { n.setProperty("short", "Nodes of an oscillator."); }};
const NodeDef kFreqNode{"FREQ", 1, 81, [](TreeNode& n) {
                          n.setProperty("setting", true);
                          n.setProperty("precision", std::int64_t(5));
                          n.setProperty("short", "Frequency to of the oscillator.");
                          n.setProperty("read", "double");
                          n.setProperty("write", "double");
                          n.setProperty("unit", "Hz");
                          n.setProperty("from", 0.0);
                          n.setProperty("to", 1e8);
                          n.setProperty("default", 1e6);
                        }};

}  // namespace

double OscWordToFreq(std::uint64_t word) { return kt7::oscFrequency(word); }

std::uint64_t OscFreqToWord(vqDevice* dev, std::uint32_t n, double hz) {
  const double f = hz < 0 ? 0.0 : std::min(hz, kt7::kFrequencyLimit);
  double g = f;
  if (sincBound(*dev->DevState, n)) {
    g = f > kt7::kSincLimit ? kt7::kSincLimit
                            : (f == 0 ? 0.0 : kt7::kSincLimit / std::floor(0.5 + kt7::kSincLimit / f));
  }
  return kt7::oscNearestWord(g);
}

VQ_STATUS checkSincOscFreq(vqDevice* dev, std::uint32_t demod) {
  DeviceState& state = *dev->DevState;
  if (demod >= state.DemodSincEnabled.size() || state.DemodSincEnabled[demod] == 0) return VQ_SUCCESS;
  // Only the oscillators of the table can be found (and held to the grid).
  const std::int32_t oscillator = state.DemodOscSelect[demod];
  if (oscillator < 0 || std::size_t(oscillator) >= state.OscFreqEPId.size()) return VQ_SUCCESS;
  const EPNodePtr node = DeviceStateEPNodesGet(state.endpoints, state.OscFreqEPId[std::size_t(oscillator)]);
  if (!node || !node->value || node->valueSize < kWordLength) return VQ_SUCCESS;
  const std::uint64_t word = kt7::sincOscWord(frequencyWord(*node));
  if (word == frequencyWord(*node)) return VQ_SUCCESS;
  setFrequencyWord(*node, word);
  const VQ_STATUS status = DeviceStateEPNodesEnable(state.endpoints, node->EPId);
  if (status != VQ_SUCCESS) return status;
  return ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(node->EPId), 0,
                                OscWordToFreq(word));
}

VQ_STATUS DeviceStateWriteEPBufferAndTrigger(vqDevice* dev, const EPNodePtr& node, std::uint32_t address) {
  const VQ_STATUS status = DeviceStateWriteEPBuffer(dev, node, address);
  const DeviceState& state = *dev->DevState;
  if (status == VQ_SUCCESS && state.TriggerRegisterAddress != 0 && state.TriggerRegisterValid) {
    DeviceStateQueueWord(dev, state.TriggerRegisterAddress, 1);
  }
  return status;
}

VQ_STATUS CreateChildrenOsc(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                            std::uint16_t, const Features_t& rows, std::uint32_t count) {
  if (count != 1 || rows.size() != 1) return VQ_LENGTH;
  DeviceState& state = *dev->DevState;
  std::uint32_t oscillators = rows[0]->repetitions;
  if (oscillators != 0 && rows[0]->stride < kWordLength) return VQ_LENGTH;
  // The tables of the device state (and the demodulators' selections) know 8.
  if (oscillators > state.OscFreqEPId.size()) {
    VQLOG(warning) << "The device announces " << oscillators << " oscillators; only the first "
                   << state.OscFreqEPId.size() << " are served.";
    oscillators = std::uint32_t(state.OscFreqEPId.size());
  }
  state.OscCount = oscillators;
  for (std::uint32_t n = 0; n < oscillators; ++n) {
    const std::shared_ptr<TreeNode> instance = DeviceStateCreateNode(dev, root, kInstanceNode);
    const EPNodePtr node = DeviceStateCreateEP(dev, group, instance, kFreqNode, kWordLength, kWordLength, rows[0],
                                               std::int32_t(n), 0, -1);
    DeviceStateSetHandlers(*node, {&FrequencySetting::received, "OscFreqReceivedData"},
                           {&FrequencySetting::read, "OscFreqReadData"},
                           {&FrequencySetting::write, "OscFreqWriteDataNumber"});
    node->WriteToDeviceFunc = &DeviceStateWriteEPBuffer;
    node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
    // 100 Hz, as the conversion gives it with and without the sinc rule.
    setFrequencyWord(*node, sincBound(state, n) ? 0x7FD56E3 : 0x7FD38F7);
    const VQ_STATUS status = DeviceStateEnableStreamEP(dev, node->EPId);
    if (status != VQ_SUCCESS) return status;
    state.OscFreqEPId[n] = node->EPId;
  }
  return VQ_SUCCESS;
}

}  // namespace norvex
