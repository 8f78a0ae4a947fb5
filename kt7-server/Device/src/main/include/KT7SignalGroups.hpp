#pragma once
// The node groups of a first-family instrument's signal path: SCOPES,
// SIGINS (with the input-range calibration), SIGOUTS, STATUS and the
// amplifier accessories below QCTRLS. Creators are called by the feature
// list processing; the handlers run on the USB device thread.

#include "DeviceState.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

// ---- group creators (feature codes 7, 5, 6, 11 and 14) ----
VQ_STATUS CreateChildrenScope(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                              std::uint16_t version, const Features_t& rows, std::uint32_t count);
VQ_STATUS CreateChildrenSigIn(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                              std::uint16_t version, const Features_t& rows, std::uint32_t count);
VQ_STATUS CreateChildrenSigOut(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                               std::uint16_t version, const Features_t& rows, std::uint32_t count);
// The signal outputs' finisher: nothing to do after a pass.
VQ_STATUS FinishChildrenSigOut(vqDevice* dev, const std::shared_ptr<TreeNode>& root, const std::vector<int>& nodeIds,
                               std::uint32_t count);
VQ_STATUS CreateChildrenStatus(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                               std::uint16_t version, const Features_t& rows, std::uint32_t count);
VQ_STATUS KT7ReadFeaturesQCtrl(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                               std::uint16_t version, const char* name, const std::uint8_t* data, std::uint32_t length);

// ---- signal-input calibration ----

// A converted range: input, mode (0 AC, 1 DC), entry of the range list,
// range register word and the input's offset register.
struct GainOffset_t {
  std::uint32_t input = 0;
  std::uint32_t mode = 0;
  std::uint32_t entry = 0;
  std::uint32_t rangeReg = 0;
  std::uint32_t offset = 0;
  // False when no range could be chosen (not a number, or an empty range
  // list): rangeReg then is the register in effect.
  bool valid = false;
};

struct ChannelModeIndex {
  std::uint32_t selector = 0;
  std::uint32_t input = 0;
  std::uint32_t mode = 0;
  std::uint32_t entry = 0;
};

// The register of the calibrated range nearest to `range`. With an empty
// range list the register in effect is kept (`current`).
GainOffset_t RangeToRangeReg(const DeviceState& state, std::int32_t input, double range, std::uint32_t current);
// Gain in 1/V; 0 when the register does not belong to the input's list.
double GainFromRangeReg(const DeviceState& state, std::int32_t input, std::uint32_t rangeReg, bool correction);
GainOffset_t ChannelModeIndexToRangeReg(const DeviceState& state, const ChannelModeIndex& index, std::uint32_t current);
void SigInModeChanged(vqDevice* dev, std::int32_t input, std::uint32_t coupling);

void GainRangeRequestComplete(vqDevice* dev, const std::uint8_t* answer, std::uint32_t length, void* context);
void GainRangeRequestTimeout(vqDevice* dev, void* context);
void GainRequestComplete(vqDevice* dev, const std::uint8_t* answer, std::uint32_t length, void* context);
void GainRequestTimeout(vqDevice* dev, void* context);

// The seam to the aux-input group: a snapshot of its scale factors before a
// gain changes, and the report of every factor that moved afterwards. Both
// do nothing while the device has no aux-input group.
using AuxInScaling_t = std::shared_ptr<const std::vector<double>>;
AuxInScaling_t SigInAuxSnapshot(vqDevice* dev);
VQ_STATUS SigInAuxUpdate(vqDevice* dev, const AuxInScaling_t& before);

namespace kt7io {

// Register words of 32 bits in endpoint buffers.
std::uint32_t word(const DeviceStateEPNode& node);
void setWord(DeviceStateEPNode& node, std::uint32_t value);
std::int32_t linkAt(const DeviceStateEPNode& node, std::uint32_t slot);

// Reported (spontaneous), replied (to a read) and answered (to a write).
VQ_STATUS reportInteger(vqDevice* dev, std::int32_t EPId, std::int64_t value);
VQ_STATUS reportDouble(vqDevice* dev, std::int32_t EPId, double value);
VQ_STATUS replyInteger(vqDevice* dev, std::int32_t EPId, std::uint16_t tag, std::uint16_t session, std::int64_t value);
VQ_STATUS replyDouble(vqDevice* dev, std::int32_t EPId, std::uint16_t tag, std::uint16_t session, double value);
VQ_STATUS answerInteger(vqDevice* dev, std::int32_t EPId, std::uint16_t tag, std::uint16_t session, bool changed,
                        std::int64_t value);
VQ_STATUS answerDouble(vqDevice* dev, std::int32_t EPId, std::uint16_t tag, std::uint16_t session, bool changed,
                       double value);

// Standard handlers of boolean register nodes, and of inverted ones.
VQ_STATUS ReceivedDataBoolean(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length);
VQ_STATUS ReadDataBoolean(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session);
VQ_STATUS WriteDataNumberBoolean(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                                 DoubleType value, IntegerType integer);
VQ_STATUS ReceivedDataInvertedBoolean(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                      std::uint32_t length);
VQ_STATUS ReadDataInvertedBoolean(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session);
VQ_STATUS WriteDataNumberInvertedBoolean(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                                         DoubleType value, IntegerType integer);

// The properties of an integer setting with a values list (unit "Boolean"
// and default 0 for a switch).
void enumSetting(TreeNode& node, const char* shortText, const char* unit, std::int64_t defaultValue, std::int64_t count,
                 const TreeNode::EnumEntry* values);
void booleanSetting(TreeNode& node, const char* shortText, const TreeNode::EnumEntry* values);

// A 4-byte register write at an address (nothing for address 0).
void queueWord(vqDevice* dev, std::uint32_t address, std::uint32_t value);

}  // namespace kt7io

// ---- values the tests check against the examples ----
namespace kt7 {
// Scope: node value of a register word and register word of a client value.
std::int64_t scopeTrigChannel(std::uint32_t word);
std::uint32_t scopeTrigChannelWord(std::int64_t value);
double scopeHoldoff(std::uint32_t word);
std::uint32_t scopeHoldoffWord(double seconds);
double scopeSampleInterval(std::uint32_t timeWord);
// Signal outputs.
double sigOutRange(std::uint32_t index);
std::uint32_t sigOutRangeIndex(double volts);
std::uint32_t sigOutAmplitudeWord(double fraction);
// Transimpedance amplifier.
std::uint32_t tampCurrentGainWord(std::int64_t gain);
std::int64_t tampCurrentGain(std::uint32_t word);
std::uint32_t tampOffsetWord(double volts);
double tampOffset(std::uint32_t word);
std::uint32_t tampBiasWord(double volts);
double tampBias(std::uint32_t word);
// Current amplifier.
std::uint32_t campShuntIndex(std::int64_t ohm);
std::uint16_t CAmpControlWord(std::uint32_t shunt, bool gain10, bool dc, bool singleEnded);
}  // namespace kt7

}  // namespace norvex
