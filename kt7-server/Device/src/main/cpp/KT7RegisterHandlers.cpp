// Register words in endpoint buffers, the three ways a handler hands a value
// to clients, and the handlers of plain boolean register nodes, shared by
// the signal-path groups.

#include "KT7SignalGroups.hpp"
#include "KT7UnitGroups.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"

#include <cstring>

namespace norvex {
namespace kt7io {

std::uint32_t word(const DeviceStateEPNode& node) {
  std::uint32_t v = 0;
  if (node.value && node.valueSize >= 4) std::memcpy(&v, node.value.get(), 4);
  return v;
}

void setWord(DeviceStateEPNode& node, std::uint32_t value) {
  if (node.value && node.valueSize >= 4) std::memcpy(node.value.get(), &value, 4);
}

std::int32_t linkAt(const DeviceStateEPNode& node, std::uint32_t slot) {
  if (!node.data || node.dataLength < (slot + 1) * 4) return -1;
  std::int32_t v;
  std::memcpy(&v, node.data.get() + std::size_t(slot) * 4, 4);
  return v;
}

VQ_STATUS reportInteger(vqDevice* dev, std::int32_t EPId, std::int64_t value) {
  return ReturnParamValueInteger(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(EPId), 0, value);
}
VQ_STATUS reportDouble(vqDevice* dev, std::int32_t EPId, double value) {
  return ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(EPId), 0, value);
}
VQ_STATUS replyInteger(vqDevice* dev, std::int32_t EPId, std::uint16_t tag, std::uint16_t session, std::int64_t value) {
  return ReturnParamValueInteger(dev->rdFifo_i, tag, session, std::uint32_t(EPId), 1, value);
}
VQ_STATUS replyDouble(vqDevice* dev, std::int32_t EPId, std::uint16_t tag, std::uint16_t session, double value) {
  return ReturnParamValueDouble(dev->rdFifo_i, tag, session, std::uint32_t(EPId), 1, value);
}
VQ_STATUS answerInteger(vqDevice* dev, std::int32_t EPId, std::uint16_t tag, std::uint16_t session, bool changed,
                        std::int64_t value) {
  return ReturnParamValueInteger(dev->rdFifo_i, tag, session, std::uint32_t(EPId), changed ? 0 : 1, value);
}
VQ_STATUS answerDouble(vqDevice* dev, std::int32_t EPId, std::uint16_t tag, std::uint16_t session, bool changed,
                       double value) {
  return ReturnParamValueDouble(dev->rdFifo_i, tag, session, std::uint32_t(EPId), changed ? 0 : 1, value);
}

// The on/off handlers of every group (KT7UnitGroups.hpp) under the names
// the signal-path groups use.
VQ_STATUS ReceivedDataBoolean(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  return DeviceStateBoolReceivedData(dev, node, data, length);
}
VQ_STATUS ReadDataBoolean(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return DeviceStateBoolReadData(dev, node, tag, session);
}
VQ_STATUS WriteDataNumberBoolean(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                                 DoubleType value, IntegerType integer) {
  return DeviceStateBoolWriteDataNumber(dev, node, tag, session, value, integer);
}
VQ_STATUS ReceivedDataInvertedBoolean(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                      std::uint32_t length) {
  return DeviceStateBoolInvReceivedData(dev, node, data, length);
}
VQ_STATUS ReadDataInvertedBoolean(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return DeviceStateBoolInvReadData(dev, node, tag, session);
}
VQ_STATUS WriteDataNumberInvertedBoolean(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                                         DoubleType value, IntegerType integer) {
  return DeviceStateBoolInvWriteDataNumber(dev, node, tag, session, value, integer);
}

void enumSetting(TreeNode& node, const char* shortText, const char* unit, std::int64_t defaultValue, std::int64_t count,
                 const TreeNode::EnumEntry* values) {
  node.setProperty("setting", true);
  node.setProperty("short", shortText);
  node.setProperty("read", "integer");
  node.setProperty("write", "integer");
  node.setProperty("unit", unit);
  node.setProperty("default", defaultValue);
  node.setProperty("values", TreeNode::PropertyEnum<long long>{count, values});
}

void booleanSetting(TreeNode& node, const char* shortText, const TreeNode::EnumEntry* values) {
  enumSetting(node, shortText, "Boolean", 0, 2, values);
}

void queueWord(vqDevice* dev, std::uint32_t address, std::uint32_t value) {
  if (address != 0) DeviceStateQueueWord(dev, address, value);
}

}  // namespace kt7io
}  // namespace norvex
