// On/off settings held in one register word, for every node group: the plain
// set (a non-zero word is on) and the inverted set for active-low bits.
// Clients always see 0 or 1. Also the pieces the aux-input and DIO groups
// share: setting words, sample records and sample nodes, time stamps.

#include "KT7SignalGroups.hpp"
#include "KT7UnitGroups.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cstring>

namespace norvex {

namespace detail {

std::uint32_t settingWord(const DeviceStateEPNode& node) { return kt7io::word(node); }
void setSettingWord(DeviceStateEPNode& node, std::uint32_t word) { kt7io::setWord(node, word); }

VQ_STATUS returnSampleRecord(const std::shared_ptr<VQFifo>& fifo, const char* name, std::uint16_t reference,
                             std::uint16_t session, std::uint32_t EPId, std::uint16_t valueType, std::uint16_t flags,
                             const void* sample, std::uint32_t size) {
  FifoWriter writer(fifo, record::kHeaderSize + size);
  if (!writer.valid()) {
    VQLOG(debug) << "VQ_OVERFLOW in " << name;
    return VQ_OVERFLOW;
  }
  record::writeHeader(writer.data(), reference, session, EPId, valueType, flags);
  std::memcpy(writer.data() + record::kHeaderSize, sample, size);
  writer.commit();
  return VQ_SUCCESS;
}

bool unitBlocksFit(const Features_t& rows, std::uint32_t count, std::uint32_t settingsLength, std::uint32_t rawLength) {
  if (count != 2 || rows.size() != 2) return false;
  if (std::uint64_t(rows[1]->repetitions) != 2 * std::uint64_t(rows[0]->repetitions)) return false;
  return rows[0]->repetitions == 0 || (rows[0]->stride >= settingsLength && rows[1]->stride >= rawLength);
}

void setting(TreeNode& n, const char* shortText, const char* kind, const char* unit) {
  n.setProperty("setting", true);
  n.setProperty("short", shortText);
  n.setProperty("read", kind);
  n.setProperty("write", kind);
  if (unit != nullptr) n.setProperty("unit", unit);
}

bool groupProcessed(const std::vector<int>& nodeIds, std::uint32_t count, int nodeId) {
  const auto end = nodeIds.begin() + std::ptrdiff_t(std::min<std::size_t>(count, nodeIds.size()));
  return std::find(nodeIds.begin(), end, nodeId) != end;
}

std::int32_t linkedEPId(const DeviceStateEPNode& node, std::uint32_t slot) {
  std::int32_t id = -1;
  const std::size_t offset = 4 * std::size_t{slot};
  if (node.data && node.dataLength >= offset + 4) std::memcpy(&id, node.data.get() + offset, 4);
  return id;
}
EPNodePtr linkedEP(vqDevice* dev, const DeviceStateEPNode& node, std::uint32_t slot) {
  return DeviceStateEPNodesGet(dev->DevState->endpoints, linkedEPId(node, slot));
}

VQ_STATUS createSettingEP(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& instance,
                          const NodeDef& def, Feature* row, std::uint32_t unit, std::uint32_t offset,
                          std::uint32_t initialWord, const NamedReceived& received, const NamedRead& read,
                          const NamedWriteNumber& write) {
  const EPNodePtr node = DeviceStateCreateEP(dev, group, instance, def, 4, 4, row, std::int32_t(unit),
                                             std::int32_t(offset), -1);
  DeviceStateSetHandlers(*node, received, read, write);
  node->WriteToDeviceFunc = &DeviceStateWriteEPBuffer;
  node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
  setSettingWord(*node, initialWord);
  return DeviceStateEnableStreamEP(dev, node->EPId);
}

VQ_STATUS createSampleEP(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& instance,
                         const NodeDef& def, std::uint32_t valueSize, std::uint32_t rawLength, Feature* row,
                         std::uint32_t unit, std::int32_t dataType, ReadDataFunc_t read, ReceivedDataFunc_t received) {
  const EPNodePtr node = DeviceStateCreateEP(dev, group, instance, def, valueSize, std::int32_t(rawLength), row,
                                             std::int32_t(2 * unit), 0, -1);
  VQ_STATUS status = DeviceStateAddEPAddress(dev, node, 2 * unit + 1, 0);
  if (status == VQ_SUCCESS) status = DeviceStateConnectEPBuffer(dev, node, dataType);
  if (status != VQ_SUCCESS) return status;
  node->ReadDataFunc = read;
  node->ReceivedDataFunc = received;
  return VQ_SUCCESS;
}

}  // namespace detail

namespace {

std::int64_t plainValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t word) { return word != 0 ? 1 : 0; }
std::uint32_t plainWord(vqDevice*, const DeviceStateEPNode&, IntegerType value) { return value != 0 ? 1 : 0; }
std::int64_t invertedValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t word) { return word == 0 ? 1 : 0; }
std::uint32_t invertedWord(vqDevice*, const DeviceStateEPNode&, IntegerType value) { return value != 0 ? 0 : 1; }

using Plain = detail::SettingWord<&plainValue, &plainWord>;
using Inverted = detail::SettingWord<&invertedValue, &invertedWord>;

}  // namespace

VQ_STATUS DeviceStateBoolReturnValue(vqDevice* dev, std::uint16_t reference, std::uint16_t session, std::int32_t EPId,
                                     bool changed, std::int64_t value) {
  return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(EPId), changed ? 0 : 1, value);
}

VQ_STATUS DeviceStateBoolReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                      std::uint32_t length) {
  return Plain::received(dev, node, data, length);
}
VQ_STATUS DeviceStateBoolReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                  std::uint16_t session) {
  return Plain::read(dev, node, reference, session);
}
VQ_STATUS DeviceStateBoolWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                         std::uint16_t session, DoubleType value, IntegerType integer) {
  return Plain::write(dev, node, reference, session, value, integer);
}
VQ_STATUS DeviceStateBoolInvReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                         std::uint32_t length) {
  return Inverted::received(dev, node, data, length);
}
VQ_STATUS DeviceStateBoolInvReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                     std::uint16_t session) {
  return Inverted::read(dev, node, reference, session);
}
VQ_STATUS DeviceStateBoolInvWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                            std::uint16_t session, DoubleType value, IntegerType integer) {
  return Inverted::write(dev, node, reference, session, value, integer);
}

namespace kt7 {

std::uint64_t extendTimestamp(std::array<std::uint64_t, 2>& epoch, std::uint64_t raw) {
  raw &= 0xFFFFFFFFFFFFull;
  const std::int64_t back = std::int64_t(epoch[0] - raw);
  if (back > 0x3FFFFFFFFFFFll) epoch[1] += 0x1000000000000ull;
  epoch[0] = raw;
  return epoch[1] | raw;
}

}  // namespace kt7

}  // namespace norvex
