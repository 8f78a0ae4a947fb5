// The aux-output group (AUXOUTS): per output its level, the signal it gives
// out and that signal's demodulator (two views of one select register), the
// scale, whose value follows the signal and the range of the demodulator's
// input, and the offset.

#include "KT7Conversions.hpp"
#include "KT7NodeDefs.hpp"
#include "KT7UnitGroups.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvex {

namespace {

constexpr std::uint32_t kMaxScaleEndpoints = 32;
constexpr std::uint32_t kNegative = 0x80000000u;

using detail::setSettingWord;
using detail::settingWord;

constexpr auto linkedNode = &detail::linkedEP;

// D - 1 as an unsigned number: no demodulators leave the index unbounded.
std::uint32_t lastDemod(vqDevice* dev) { return KT7DemodCount(dev) - 1; }
std::int64_t signalCode(vqDevice* dev, std::uint32_t w) {
  if ((w & kNegative) == 0) return w & 0xF;
  return -1 - std::int64_t(std::min(w & 0xF, dev->DevState->PIDCount));
}
std::uint32_t demodIndex(vqDevice* dev, std::uint32_t w) { return std::min((w >> 4) & 0xF, lastDemod(dev)); }

// The range of the input demodulator k demodulates (0: none known).
double inputRange(vqDevice* dev, std::uint32_t k) {
  const DeviceState& state = *dev->DevState;
  if (k >= state.demodInputSelect.size()) return 0;
  const int j = state.demodInputSelect[k];
  if (j < 0) return 0;
  if (std::uint32_t(j) < state.SigInCount) {
    const double gain = std::size_t(j) < state.sigInGain.size() ? state.sigInGain[std::size_t(j)] : 0;
    return gain > 0 ? 1 / gain : 0;
  }
  return std::uint32_t(j) < KT7SelectableInputs(dev) ? 1 : 0;
}

double scaleValue(vqDevice* dev, const DeviceStateEPNode& scale) {
  const EPNodePtr select = linkedNode(dev, scale, 0);
  if (!select) return 0;
  const std::uint32_t w = settingWord(*select);
  return kt7::auxOutScale(std::int32_t(settingWord(scale)), int(signalCode(dev, w)),
                          inputRange(dev, demodIndex(dev, w)));
}
// For an OUTPUTSELECT or DEMODSELECT endpoint: the SCALE of its output.
EPNodePtr scaleOf(vqDevice* dev, const DeviceStateEPNode& node) { return linkedNode(dev, node, 1); }
double AuxOutScaleValue(vqDevice* dev, const DeviceStateEPNode& node) {
  const EPNodePtr scale = scaleOf(dev, node);
  return scale ? scaleValue(dev, *scale) : 0;
}
bool moved(double before, double after) { return before != after; }  // NaN counts as moved

VQ_STATUS AuxOutReportScale(vqDevice* dev, const DeviceStateEPNode& node) {
  const EPNodePtr scale = scaleOf(dev, node);
  return ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(scale ? scale->EPId : 0), 0,
                                scale ? scaleValue(dev, *scale) : 0);
}

// The answer of a number write in its node's kind (integer or double), to
// the requester alone when the word stayed; another kind answers nothing.
VQ_STATUS AuxOutReturnValue(vqDevice* dev, std::uint16_t reference, std::uint16_t session, std::int32_t EPId,
                            bool changed, std::uint16_t valueType, double number, std::int64_t integer) {
  switch (valueType) {
    case record::kInteger: return DeviceStateBoolReturnValue(dev, reference, session, EPId, changed, integer);
    case record::kDouble:
      return ReturnParamValueDouble(dev->rdFifo_i, reference, session, std::uint32_t(EPId), changed ? 0 : 1, number);
    default: return VQ_SUCCESS;
  }
}

using Value = detail::DoubleSetting<&kt7::auxOutValue, nullptr>;
using Offset = detail::DoubleSetting<&kt7::auxOutOffset, &kt7::auxOutOffsetWord>;

// ---- the select register ----

VQ_STATUS AuxOutOutputSelectReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                     std::uint16_t session) {
  return DeviceStateBoolReturnValue(dev, reference, session, node->EPId, false, signalCode(dev, settingWord(*node)));
}

VQ_STATUS AuxOutOutputSelectWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                            std::uint16_t session, DoubleType, IntegerType n) {
  const DeviceState& state = *dev->DevState;
  const double before = AuxOutScaleValue(dev, *node);
  const std::uint32_t w = settingWord(*node);
  const std::uint32_t source = n >= 0 ? std::uint32_t(std::min<IntegerType>(n, state.PLLCount + 3))
                                      : std::min(~std::uint32_t(n), state.PIDCount);
  const std::uint32_t updated = (n < 0 ? kNegative : 0) | ((std::min((w >> 4) & 0xF, lastDemod(dev)) << 4) & 0xFF) |
                                (source & 0xF);
  const bool changed = updated != w;
  if (changed) setSettingWord(*node, updated);
  VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status == VQ_SUCCESS) {
    status = AuxOutReturnValue(dev, reference, session, node->EPId, changed, record::kInteger, 0,
                               signalCode(dev, updated));
  }
  if (status != VQ_SUCCESS) return status;
  // Manual output: the offset alone sets the level, starting from 0 V.
  const EPNodePtr offset = linkedNode(dev, *node, 2);
  if (changed && signalCode(dev, updated) == -1 && offset) {
    status = Offset::write(dev, offset, 0, record::kNoSession, 0.0, 0);
    if (status != VQ_SUCCESS) return status;
  }
  return moved(before, AuxOutScaleValue(dev, *node)) ? AuxOutReportScale(dev, *node) : VQ_SUCCESS;
}

VQ_STATUS AuxOutOutputSelectReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                         std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t w = le::getU32(data);
  const std::uint32_t old = settingWord(*node);
  if (w == old) return VQ_SUCCESS;
  const double before = AuxOutScaleValue(dev, *node);
  setSettingWord(*node, w);
  VQ_STATUS status = VQ_SUCCESS;
  const EPNodePtr demodSelect = linkedNode(dev, *node, 0);
  if (demodIndex(dev, w) != demodIndex(dev, old) && demodSelect) {
    status = ReturnParamValueInteger(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(demodSelect->EPId), 0,
                                     demodIndex(dev, w));
  }
  if (status == VQ_SUCCESS && signalCode(dev, w) != signalCode(dev, old)) {
    status = ReturnParamValueInteger(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(node->EPId), 0,
                                     signalCode(dev, w));
  }
  if (status != VQ_SUCCESS) return status;
  return moved(before, AuxOutScaleValue(dev, *node)) ? AuxOutReportScale(dev, *node) : VQ_SUCCESS;
}

// Writing the select register strobes the PID group's register too.
constexpr BufferFunc_t AuxOutOutputSelectWriteEPBuffer = &DeviceStateWriteEPBufferAndTrigger;

VQ_STATUS AuxOutDemodSelectReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                    std::uint16_t session) {
  const EPNodePtr select = linkedNode(dev, *node, 0);
  return DeviceStateBoolReturnValue(dev, reference, session, node->EPId, false,
                                    select ? demodIndex(dev, settingWord(*select)) : 0);
}

// The select word with demodulator n, its source limited to the PLLs or
// PIDs there are and the demodulator to the demodulators.
std::uint32_t withDemod(vqDevice* dev, std::uint32_t w, IntegerType n) {
  const DeviceState& state = *dev->DevState;
  const std::uint32_t source = std::min(w & 0xF, (w & kNegative) != 0 ? state.PIDCount : state.PLLCount + 3);
  const std::uint32_t demod = n >= 0 ? std::uint32_t(std::min<IntegerType>(n, lastDemod(dev))) & 0xF : 0;
  return (w & kNegative) | demod << 4 | (source & 0xF);
}

VQ_STATUS AuxOutDemodSelectWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                           std::uint16_t session, DoubleType, IntegerType n) {
  const EPNodePtr select = linkedNode(dev, *node, 0);
  if (!select) return VQ_NOT_FOUND;
  const double before = AuxOutScaleValue(dev, *node);
  const std::uint32_t w = settingWord(*select);
  const std::uint32_t updated = withDemod(dev, w, n);
  const std::uint32_t demod = (updated >> 4) & 0xF;
  const bool changed = updated != w;
  if (changed) setSettingWord(*select, updated);
  VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, select->EPId);
  if (status == VQ_SUCCESS) {
    status = AuxOutReturnValue(dev, reference, session, node->EPId, changed, record::kInteger, 0,
                               std::min(lastDemod(dev), demod));
  }
  if (status != VQ_SUCCESS) return status;
  return moved(before, AuxOutScaleValue(dev, *node)) ? AuxOutReportScale(dev, *node) : VQ_SUCCESS;
}

// ---- scale ----

VQ_STATUS AuxOutScaleReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                  std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t w = le::getU32(data);
  if (w == settingWord(*node)) return VQ_SUCCESS;
  setSettingWord(*node, w);
  return ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(node->EPId), 0,
                                scaleValue(dev, *node));
}

VQ_STATUS AuxOutScaleReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return ReturnParamValueDouble(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1,
                                scaleValue(dev, *node));
}

VQ_STATUS AuxOutScaleWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                     std::uint16_t session, DoubleType x, IntegerType) {
  const EPNodePtr select = linkedNode(dev, *node, 0);
  const std::uint32_t w = select ? settingWord(*select) : 0;
  const int s = select ? int(signalCode(dev, w)) : -2;
  // Not a number, or a scale without a range to stand on, keeps the word.
  std::uint32_t word = settingWord(*node);
  if (!std::isnan(x)) {
    const auto converted = kt7::auxOutScaleWord(x, s, inputRange(dev, demodIndex(dev, w)));
    if (converted) word = std::uint32_t(*converted);
  }
  const bool changed = word != settingWord(*node);
  if (changed) setSettingWord(*node, word);
  const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status != VQ_SUCCESS) return status;
  return AuxOutReturnValue(dev, reference, session, node->EPId, changed, record::kDouble, scaleValue(dev, *node), 0);
}

// ---- node definitions ----

using Entry = TreeNode::EnumEntry;
const Entry kOutputValues[] = {{"Manual", -1, ""}, {"X", 0, ""},     {"Y", 1, ""},    {"R", 2, ""},
                               {"Theta", 3, ""},   {"PLL 0", 4, ""}, {"PLL 1", 5, ""}};

}  // namespace

namespace NodeDefs {
namespace KT7 {
const NodeDef AuxOuts::Instance::node{"", 1, 178,
                                      [](TreeNode& n) { n.setProperty("short", "Nodes of an Auxiliary output."); }};
const NodeDef AuxOuts::Instance::Value{"VALUE", 1, 179, [](TreeNode& n) {
                                         n.setProperty("short", "Output value.");
                                         n.setProperty("read", "double");
                                         n.setProperty("unit", "V");
                                         n.setProperty("precision", std::int64_t(3));
                                         n.setProperty("from", -10.0);
                                         n.setProperty("to", 10.0);
                                       }};
const NodeDef AuxOuts::Instance::OutputSelect{
    "OUTPUTSELECT", 2, 180, [](TreeNode& n) {
      detail::setting(n, "Signal to be given out.", "integer", nullptr);
      n.setProperty("values", TreeNode::PropertyEnum<long long>{7, kOutputValues});
    }};
const NodeDef AuxOuts::Instance::DemodSelect{"DEMODSELECT", 3, 181, [](TreeNode& n) {
                                               detail::setting(n, "Source demodulator.", "integer", "Index");
                                               n.setProperty("default", std::int64_t(0));
                                             }};
const NodeDef AuxOuts::Instance::Scale{"SCALE", 4, 182, [](TreeNode& n) {
                                         detail::setting(n, "Scaling of the signal which is given out.", "double",
                                                         nullptr);
                                         n.setProperty("precision", std::int64_t(2));
                                       }};
const NodeDef AuxOuts::Instance::Offset{"OFFSET", 5, 183, [](TreeNode& n) {
                                          detail::setting(n, "Value to be added to the output.", "double", "V");
                                          n.setProperty("detailed", "The offset value is applied after scaling.");
                                          n.setProperty("precision", std::int64_t(3));
                                          n.setProperty("from", -2560.0);
                                          n.setProperty("to", 2560.0);
                                          n.setProperty("default", 0.0);
                                        }};
}  // namespace KT7
}  // namespace NodeDefs

namespace {

using Instance = NodeDefs::KT7::AuxOuts::Instance;

void link(vqDevice* dev, const EPNodePtr& node, std::initializer_list<std::int32_t> ids) {
  const std::vector<std::int32_t> list(ids);
  DeviceStateSetEPData(dev, node, std::uint32_t(4 * list.size()), reinterpret_cast<const std::uint8_t*>(list.data()));
}

}  // namespace

std::shared_ptr<const std::vector<double>> AuxInComputeScaling(vqDevice* dev) {
  auto values = std::make_shared<std::vector<double>>();
  for (std::int32_t id : dev->DevState->auxOutScaleEPIds) {
    const EPNodePtr scale = DeviceStateEPNodesGet(dev->DevState->endpoints, id);
    values->push_back(scale ? scaleValue(dev, *scale) : 0.0);
  }
  return values;
}

VQ_STATUS AuxInUpdateScaling(vqDevice* dev, const std::shared_ptr<const std::vector<double>>& before) {
  const std::vector<std::int32_t>& ids = dev->DevState->auxOutScaleEPIds;
  for (std::size_t i = 0; i < ids.size() && before && i < before->size(); ++i) {
    const EPNodePtr scale = DeviceStateEPNodesGet(dev->DevState->endpoints, ids[i]);
    if (!scale) continue;
    const double now = scaleValue(dev, *scale);
    if (!moved((*before)[i], now)) continue;
    const VQ_STATUS status = ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(scale->EPId), 0,
                                                    now);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

VQ_STATUS FinishChildrenAuxOut(vqDevice* dev, const std::shared_ptr<TreeNode>& root, const std::vector<int>& nodeIds,
                               std::uint32_t count) {
  auto processed = [&](int id) { return detail::groupProcessed(nodeIds, count, id); };
  // The source bound follows the PLL count, the demodulator bound the
  // demodulators; the scale value follows the demodulators' inputs. Only a
  // word the limits move is written: the build's first reads are still on
  // their way, and writing the initial word would overwrite the device's.
  const bool sources = processed(67) || processed(88);
  const bool scales = processed(67) || processed(137) || processed(173) || processed(164);
  if (!root || (!sources && !scales)) return VQ_SUCCESS;
  const DeviceStateEPNodes& endpoints = dev->DevState->endpoints;
  for (const auto& instance : root->children) {
    const EPNodePtr demod = DeviceStateChildEPNode(endpoints, instance, Instance::DemodSelect.typeCode);
    const EPNodePtr select = demod ? linkedNode(dev, *demod, 0) : nullptr;
    if (sources && select) {
      const std::uint32_t w = settingWord(*select);
      const std::uint32_t field = (w >> 4) & 0xF;
      if (withDemod(dev, w, field) != w) {
        const VQ_STATUS status = AuxOutDemodSelectWriteDataNumber(dev, demod, 0, record::kNoSession, field, field);
        if (status != VQ_SUCCESS) return status;
      }
    }
    const EPNodePtr scale = DeviceStateChildEPNode(endpoints, instance, Instance::Scale.typeCode);
    if (scales && scale) {
      // Reported as it stands: converting the value back could move a
      // truncated word by one step on every pass.
      const VQ_STATUS status = ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(scale->EPId),
                                                      0, scaleValue(dev, *scale));
      if (status != VQ_SUCCESS) return status;
    }
  }
  return VQ_SUCCESS;
}

std::shared_ptr<TreeNode> AuxOutsCreateInstanceNode(vqDevice* dev, const std::shared_ptr<TreeNode>& root) {
  return DeviceStateCreateNode(dev, root, Instance::node);
}

VQ_STATUS CreateChildrenAuxOut(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                               std::uint16_t, const Features_t& rows, std::uint32_t count) {
  if (count != 1 || rows.size() != 1) return VQ_LENGTH;
  if (rows[0]->repetitions != 0 && rows[0]->stride < 16) return VQ_LENGTH;
  DeviceState& state = *dev->DevState;
  state.auxOutScaleEPIds.clear();
  // The signal inputs report the scales their range changes move.
  state.auxInComputeScaling = &AuxInComputeScaling;
  state.auxInUpdateScaling = &AuxInUpdateScaling;
  state.AuxOutCount = rows[0]->repetitions;
  for (std::uint32_t i = 0; i < state.AuxOutCount; ++i) {
    const std::shared_ptr<TreeNode> instance = AuxOutsCreateInstanceNode(dev, root);
    VQ_STATUS status = detail::createSettingEP(dev, group, instance, Instance::Value, rows[0], i, 0, 0,
                                               {&Value::received, "AuxOutValueReceivedData"},
                                               {&Value::read, "AuxOutValueReadData"}, nullptr);
    if (status == VQ_SUCCESS) {
      status = detail::createSettingEP(dev, group, instance, Instance::OutputSelect, rows[0], i, 4, 0,
                                       &AuxOutOutputSelectReceivedData, &AuxOutOutputSelectReadData,
                                       &AuxOutOutputSelectWriteDataNumber);
    }
    if (status != VQ_SUCCESS) return status;
    const EPNodePtr select = DeviceStateChildEPNode(state.endpoints, instance, 180);
    select->WriteToDeviceFunc = AuxOutOutputSelectWriteEPBuffer;
    const EPNodePtr demod = DeviceStateCreateEP(dev, group, instance, Instance::DemodSelect, 0, 0, rows[0],
                                                std::int32_t(i), 4, -1);
    demod->ReadDataFunc = &AuxOutDemodSelectReadData;
    demod->WriteDataNumberFunc = &AuxOutDemodSelectWriteDataNumber;
    status = detail::createSettingEP(dev, group, instance, Instance::Scale, rows[0], i, 8, 0, &AuxOutScaleReceivedData,
                                     &AuxOutScaleReadData, &AuxOutScaleWriteDataNumber);
    if (status != VQ_SUCCESS) return status;
    const EPNodePtr scale = DeviceStateChildEPNode(state.endpoints, instance, 182);
    if (state.auxOutScaleEPIds.size() == kMaxScaleEndpoints) return VQ_LENGTH;
    state.auxOutScaleEPIds.push_back(scale->EPId);
    status = detail::createSettingEP(
        dev, group, instance, Instance::Offset, rows[0], i, 12, 0, {&Offset::received, "AuxOutOffsetReceivedData"},
        {&Offset::read, "AuxOutOffsetReadData"}, {&Offset::write, "AuxOutOffsetWriteDataNumber"});
    if (status != VQ_SUCCESS) return status;
    const EPNodePtr offset = DeviceStateChildEPNode(state.endpoints, instance, 183);
    link(dev, scale, {select->EPId, demod->EPId});
    link(dev, demod, {select->EPId, scale->EPId});
    link(dev, select, {demod->EPId, scale->EPId, offset->EPId});
  }
  return VQ_SUCCESS;
}

}  // namespace norvex
