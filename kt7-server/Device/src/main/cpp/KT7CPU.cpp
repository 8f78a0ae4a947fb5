// The real-time CPU group: program upload, user registers, processor load,
// and the kernel's flag words, whose running status opens the command channel
// and whose print area carries the user program's text output.

#include "DeviceState.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cstring>

namespace norvex {

namespace {

constexpr std::uint32_t kChunk = 256;
constexpr std::uint32_t kPrintArea = 256;
constexpr std::uint32_t kMinKernelStride = 256;

std::uint32_t word32(const EPNodePtr& node) {
  std::uint32_t v;
  std::memcpy(&v, node->value.get(), 4);
  return v;
}
void setWord32(const EPNodePtr& node, std::uint32_t v) { std::memcpy(node->value.get(), &v, 4); }
std::uint32_t dataWord(const EPNodePtr& node, int i) {
  std::uint32_t v = 0;
  if (node->data && node->dataLength >= std::uint32_t(4 * (i + 1)))
    std::memcpy(&v, node->data.get() + 4 * std::size_t(i), 4);
  return v;
}

VQ_STATUS CPUWorkloadReceived(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t w = le::getU32(data);
  if (w == word32(node)) return VQ_SUCCESS;
  setWord32(node, w);
  return ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(node->EPId), 0, w / 16777215.0);
}

VQ_STATUS CPUWorkloadRead(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return ReturnParamValueDouble(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1,
                                word32(node) / 16777215.0);
}

VQ_STATUS CPUUserRegReceived(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t w = le::getU32(data);
  if (w == word32(node)) return VQ_SUCCESS;
  setWord32(node, w);
  return ReturnParamValueInteger(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(node->EPId), 2, w);
}

VQ_STATUS CPUUserRegRead(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1, word32(node));
}

VQ_STATUS CPUUserRegWrite(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                          DoubleType, IntegerType value) {
  const std::uint32_t w = std::uint32_t(value);
  const bool changed = w != word32(node);
  setWord32(node, w);
  const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status != VQ_SUCCESS) return status;
  return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), changed ? 0 : 1, w);
}

VQ_STATUS CPUProgramRead(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1, dataWord(node, 1));
}

VQ_STATUS CPUSetProgramLoad(vqDevice* dev, const EPNodePtr& node, bool loading) {
  DeviceState& state = *dev->DevState;
  Feature* control = nullptr;
  FeatureMapGetRow(state.featureMap, int(dataWord(node, 0)), &control);
  if (control == nullptr || node->repetition < 0) return VQ_NOT_FOUND;
  std::uint32_t address = 0;
  const VQ_STATUS status = FeatureGetAddress(*control, std::uint32_t(node->repetition), node->offset, &address);
  if (status != VQ_SUCCESS) return status;
  if (loading) {
    DeviceStateCmdSetReady(dev, false);
    const std::uint8_t zeros[128] = {};
    dev->usb().queueWriteBegin(dataWord(node, 2), 128);
    dev->usb().queueWriteData(zeros, 128);
  }
  const std::uint8_t value[4] = {std::uint8_t(loading ? 1 : 0), 0, 0, 0};
  dev->usb().queueWriteBegin(address, 4);
  dev->usb().queueWriteData(value, 4);
  dev->flush();
  DeviceStateCmdSetReady(dev, false);
  return VQ_SUCCESS;
}

VQ_STATUS CPUProgramWrite(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                          const std::uint8_t* data, std::uint32_t length) {
  DeviceState& state = *dev->DevState;
  if (node->featureRow < 0) {
    return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 0, length);
  }
  if (length > dataWord(node, 1)) {
    return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 0, 0);
  }
  Feature* row = nullptr;
  VQ_STATUS status = FeatureMapGetRow(state.featureMap, node->featureRow, &row);
  if (status != VQ_SUCCESS) return status;
  if (row == nullptr) return VQ_NOT_FOUND;
  std::uint32_t address = 0;
  status = FeatureGetAddress(*row, std::uint32_t(node->repetition), node->offset, &address);
  if (status != VQ_SUCCESS) return status;
  status = CPUSetProgramLoad(dev, node, true);
  if (status != VQ_SUCCESS) return status;
  const std::uint32_t padded = length % 4 == 0 ? length : length / 4 * 4 + 4;
  std::vector<std::uint8_t> program(padded, 0);
  std::copy(data, data + length, program.begin());
  for (std::uint32_t i = 0; i < padded; i += 4) std::reverse(program.begin() + i, program.begin() + i + 4);
  for (std::uint32_t offset = 0; offset < padded; offset += kChunk) {
    const std::uint32_t n = std::min(kChunk, padded - offset);
    dev->usb().queueWriteBegin(address + offset, n);
    dev->usb().queueWriteData(program.data() + offset, n);
    dev->flush();
  }
  status = CPUSetProgramLoad(dev, node, false);
  if (status != VQ_SUCCESS) return status;
  return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 0, length);
}

// The kernel's flag words: the processor load, and its status.
constexpr std::uint32_t KT7_RTKFLAG_INDEX_WORKLOAD = 1;
constexpr std::uint32_t KT7_RTKFLAG_INDEX_STATUS = 2;
enum RTKStatus : std::uint32_t {
  KT7_RTKSTATUS_NONE,
  KT7_RTKSTATUS_INITIALIZING_RTK,
  KT7_RTKSTATUS_INITIALIZING_USER,
  KT7_RTKSTATUS_RUNNING
};

const char* const kStatusTexts[] = {
    "KT7_RTKFLAG_INDEX_STATUS: KT7_RTKSTATUS_NONE.",
    "KT7_RTKFLAG_INDEX_STATUS: KT7_RTKSTATUS_INITIALIZING_RTK.",
    "KT7_RTKFLAG_INDEX_STATUS: KT7_RTKSTATUS_INITIALIZING_USER.",
    "KT7_RTKFLAG_INDEX_STATUS: KT7_RTKSTATUS_RUNNING.",
};

VQ_STATUS RTKFlagsReceived(vqDevice* dev, Feature* row, std::uint32_t address, std::uint32_t, const std::uint8_t* data,
                           std::uint32_t length) {
  if (length == 0) return VQ_SUCCESS;
  DeviceState& state = *dev->DevState;
  if (std::uint64_t(address) >= std::uint64_t(row->address) + row->stride - kPrintArea) {
    RTKPrintfHandleMessage(state.print, dev, address, data, length);
    return VQ_SUCCESS;
  }
  std::uint32_t index = (address - row->address) / 4;
  if (index > 31) return VQ_SUCCESS;
  for (std::uint32_t at = 0; at + 4 <= length && index <= 31; at += 4, ++index) {
    const std::uint32_t word = le::getU32(data + at);
    if (index == KT7_RTKFLAG_INDEX_WORKLOAD) {
      const EPNodePtr workload = DeviceStateEPNodesGet(state.endpoints, state.print.workloadEP);
      if (workload && workload->ReceivedDataFunc != nullptr) {
        const VQ_STATUS status = workload->ReceivedDataFunc(dev, workload, data + at, 4);
        if (status != VQ_SUCCESS) return status;
      }
    } else if (index == KT7_RTKFLAG_INDEX_STATUS && word <= KT7_RTKSTATUS_RUNNING) {
      VQLOG(debug) << kStatusTexts[word];
      if (word == KT7_RTKSTATUS_RUNNING) DeviceStateCmdSetReady(dev, true);
    }
  }
  return VQ_SUCCESS;
}

void workloadProps(TreeNode& n) {
  n.setProperty("precision", std::int64_t(3));
  n.setProperty("short", "Usage of the processor-time.");
  n.setProperty("read", "double");
  n.setProperty("from", 0.0);
  n.setProperty("to", 1.0);
}

const NodeDef kInstanceNode{"", 1, 185, [](TreeNode& n) { n.setProperty("short", "Node for one real-time cpu."); }};
const NodeDef kWorkloadNode{"WORKLOAD", 1, 186, &workloadProps};
const NodeDef kProgramNode{"PROGRAM", 2, 187, [](TreeNode& n) {
                             n.setProperty("short", "Node to write user programs in.");
                             n.setProperty("write", "bytearray");
                           }};
const NodeDef kOutputNode{"OUTPUT", 3, 188, [](TreeNode& n) {
                            n.setProperty("short", "Node which streams output of the user-program.");
                            n.setProperty("stream", "bytearray");
                          }};
const NodeDef kUserRegsNode{"USERREGS", 4, 189,
                            [](TreeNode& n) { n.setProperty("short", "General purpose registers to transfer data."); }};
const NodeDef kChannelNode{"", 1, 190, [](TreeNode& n) {
                             n.setProperty("setting", true);
                             n.setProperty("short", "General purpose register.");
                             n.setProperty("read", "integer");
                             n.setProperty("write", "integer");
                           }};

}  // namespace

VQ_STATUS CreateChildrenCPU(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                            std::uint16_t, const Features_t& rows, std::uint32_t count) {
  if (count != 3 || rows.size() != 3 || rows[0]->repetitions != rows[1]->repetitions || rows[2]->repetitions == 0) {
    return VQ_LENGTH;
  }
  // The kernel block holds 128 bytes of flags and the 256-byte print area.
  if (rows[2]->stride < kMinKernelStride) return VQ_LENGTH;
  DeviceState& state = *dev->DevState;
  int controlRow = -1;
  int programRow = -1;
  VQ_STATUS status = FeatureMapGetIndex(state.featureMap, rows[0], &controlRow);
  if (status == VQ_SUCCESS) status = FeatureMapGetIndex(state.featureMap, rows[1], &programRow);
  if (status != VQ_SUCCESS) return status;
  for (std::uint32_t n = 0; n < rows[0]->repetitions; ++n) {
    const std::shared_ptr<TreeNode> instance = DeviceStateCreateNode(dev, root, kInstanceNode);
    EPNodePtr node = DeviceStateCreateEP(dev, group, instance, kWorkloadNode, 4, 0, rows[0], std::int32_t(n), 0, -1);
    node->ReceivedDataFunc = &CPUWorkloadReceived;
    node->ReadDataFunc = &CPUWorkloadRead;
    setWord32(node, 0);
    state.print.workloadEP = node->EPId;
    node = DeviceStateCreateEP(dev, group, instance, kProgramNode, 0, 0, rows[1], std::int32_t(n), 0, -1);
    node->ReadDataFunc = &CPUProgramRead;
    node->WriteDataByteArrayFunc = &CPUProgramWrite;
    // Uploads change what the instrument's processor runs: local clients only.
    state.tree->endpoints.at(node->EPId)->localWriteOnly = true;
    const std::uint32_t programData[3] = {std::uint32_t(controlRow), rows[1]->stride, rows[2]->address};
    DeviceStateSetEPData(dev, node, 12, reinterpret_cast<const std::uint8_t*>(programData));
    node = DeviceStateCreateEP(dev, group, instance, kOutputNode, 0, 0, rows[1], std::int32_t(n), 0, -1);
    state.print.outputEP = node->EPId;
    const std::uint32_t words = rows[2]->stride / 4;
    VQLOG(debug) << "UserRegsCount1=" << words;
    std::uint32_t regs = words - 64;
    VQLOG(debug) << "UserRegsCount2=" << regs;
    regs = std::min<std::uint32_t>(regs, 64);
    const std::shared_ptr<TreeNode> userRegs = DeviceStateCreateNode(dev, instance, kUserRegsNode);
    for (std::uint32_t j = 0; j < regs; ++j) {
      node = DeviceStateCreateEP(dev, group, userRegs, kChannelNode, 4, 4, rows[2], std::int32_t(n),
                                 std::int32_t(128 + 4 * j), -1);
      node->ReceivedDataFunc = &CPUUserRegReceived;
      node->ReadDataFunc = &CPUUserRegRead;
      node->WriteDataNumberFunc = &CPUUserRegWrite;
      node->WriteToDeviceFunc = &DeviceStateWriteEPBuffer;
      node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
      setWord32(node, 0);
      status = DeviceStateEnableStreamEP(dev, node->EPId);
      if (status != VQ_SUCCESS) return status;
    }
    const std::uint32_t rowIndex = std::uint32_t(programRow);
    FeatureSetData(rows[2], reinterpret_cast<const std::uint8_t*>(&rowIndex), 4);
  }
  rows[2]->ProcessDataFunc = &RTKFlagsReceived;
  dev->usb().queueRequestData(rows[2]->address, 128);
  dev->flush();
  return VQ_SUCCESS;
}

}  // namespace norvex
