// The FEATURES group: the device's serial number and its device type, read
// from bits 6 and 7 of byte 52 of the features block.

#include "KT7UnitGroups.hpp"
#include "ReturnParam.hpp"

#include <cstdio>
#include <cstring>

namespace norvex {

namespace {

constexpr std::uint32_t kBlockLength = 60;
constexpr std::uint32_t kTypeByte = 52;
const char* const kDeviceTypes[] = {"DEFAULT", "KT7LI", "KT7IS", "UNKNOWN"};

std::uint8_t keptCode(const DeviceStateEPNode& node) { return node.data ? node.data[0] : 0; }

VQ_STATUS answerText(vqDevice* dev, std::uint16_t reference, std::uint16_t session, std::int32_t EPId,
                     std::uint16_t flags, const char* text) {
  return ReturnParamValueByteArray(dev->rdFifo_i, reference, session, std::uint32_t(EPId), flags,
                                   reinterpret_cast<const std::uint8_t*>(text), std::uint32_t(std::strlen(text)));
}

VQ_STATUS FeaturesSerialReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  char digits[32];
  if (std::snprintf(digits, sizeof digits, "%u", unsigned(dev->serial_i)) < 0) return VQ_LENGTH;
  return answerText(dev, reference, session, node->EPId, 1, digits);
}

VQ_STATUS FeaturesDevTypeReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                      std::uint32_t length) {
  if (length != kBlockLength) return VQ_LENGTH;
  const std::uint8_t code = (data[kTypeByte] >> 6) & 3;
  if (code == keptCode(*node)) return VQ_SUCCESS;
  DeviceStateEPNodeSetBuffer(dev, node, 1, &code);
  return answerText(dev, 0, record::kNoSession, node->EPId, 0, kDeviceTypes[code]);
}

VQ_STATUS FeaturesDevTypeReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                  std::uint16_t session) {
  return answerText(dev, reference, session, node->EPId, 1, kDeviceTypes[keptCode(*node)]);
}

const NodeDef kSerialNode{"SERIAL", 1, 26, [](TreeNode& n) {
                            n.setProperty("short", "Node providing the serial number of the device.");
                            n.setProperty("read", "bytearray");
                          }};
const NodeDef kDevTypeNode{"DEVTYPE", 2, 27, [](TreeNode& n) {
                             n.setProperty("short", "Node providing a string about the type of device.");
                             n.setProperty("read", "bytearray");
                           }};

}  // namespace

VQ_STATUS CreateChildrenFeatures(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                                 std::uint16_t, const Features_t& rows, std::uint32_t count) {
  if (count != 1 || rows.size() != 1) return VQ_LENGTH;
  // The block is 60 bytes; another length is a malformed record.
  if (rows[0]->stride != kBlockLength) return VQ_LENGTH;
  EPNodePtr node = DeviceStateCreateEP(dev, group, root, kSerialNode, 0, 0, rows[0], 0, 0, -1);
  node->ReadDataFunc = &FeaturesSerialReadData;
  node = DeviceStateCreateEP(dev, group, root, kDevTypeNode, kBlockLength, std::int32_t(kBlockLength), rows[0], 0, 0,
                             -1);
  node->ReadDataFunc = &FeaturesDevTypeReadData;
  node->ReceivedDataFunc = &FeaturesDevTypeReceivedData;
  node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
  const std::uint8_t none = 0;
  DeviceStateEPNodeSetBuffer(dev, node, 1, &none);
  return DeviceStateEnableStreamEP(dev, node->EPId);
}

}  // namespace norvex
