// The instrument's feature list: read the list, find the board register,
// read the list again and build one node group per known feature code, in a
// fixed order, through the node-group table.

#include "DeviceState.hpp"
#include "KT7SignalGroups.hpp"
#include "KT7UnitGroups.hpp"
#include "LittleEndian.hpp"
#include "VQLogger.hpp"

#include <boost/format.hpp>

#include <array>
#include <cstring>

namespace norvex {

namespace {

constexpr std::uint32_t kRecordHeader = 16;
constexpr std::uint32_t kMaxRecords = 20;
constexpr std::uint32_t kDescriptorSize = 16;
constexpr std::uint32_t kMaxRepetitions = 65536;

struct Record {
  const std::uint8_t* header;
  const std::uint8_t* data;
  std::uint32_t dataLength;
  bool processed;
  std::uint16_t code() const { return le::getU16(header); }
  std::uint16_t version() const { return le::getU16(header + 2); }
  const char* name() const { return reinterpret_cast<const char*>(header + 8); }
};

using NodeIds_t = std::vector<int>;

using DirectFunc_t = VQ_STATUS (*)(vqDevice*, DeviceStateNodeGroup*, const std::shared_ptr<TreeNode>&, std::uint16_t,
                                   const char*, const std::uint8_t*, std::uint32_t);
using CreatorFunc_t = VQ_STATUS (*)(vqDevice*, DeviceStateNodeGroup*, const std::shared_ptr<TreeNode>&, std::uint16_t,
                                    const Features_t&, std::uint32_t);
using FinisherFunc_t = VQ_STATUS (*)(vqDevice*, const std::shared_ptr<TreeNode>&, const NodeIds_t&, std::uint32_t);

VQ_STATUS KT7ReadFeaturesCheck(vqDevice*, DeviceStateNodeGroup*, const std::shared_ptr<TreeNode>&, std::uint16_t,
                               const char*, const std::uint8_t*, std::uint32_t length) {
  return length < 4 ? VQ_LENGTH : VQ_SUCCESS;
}

// One entry of the node-group table; groups whose creators are not part of
// this server yet have a root node and nothing below it.
struct GroupClass {
  const char* name;
  std::int32_t sortKey;
  std::int32_t nodeId;
  const char* shortText;
  const char* note;
};

// The groups' own words for the fields and operations: featureCode (code),
// rowCount (blocks), featureHandler (direct), getNodeId (nodeId),
// getCreateChildren (creator), getPostCreate (finisher) and getNodeGroup
// (createGroup).
struct FeatureInitMapEntry {
  int code;
  int blocks;
  DirectFunc_t direct;
  const GroupClass* group;
  CreatorFunc_t creator;
  FinisherFunc_t finisher;

  int nodeId() const { return group != nullptr ? group->nodeId : 0; }

  VQ_STATUS createGroup(vqDevice* dev, const std::shared_ptr<TreeNode>& deviceRoot, DeviceStateNodeGroup** out) const {
    *out = nullptr;
    if (group == nullptr) return VQ_NOT_FOUND;
    if (DeviceStateNodeGroup* found = DeviceStateFindGroup(dev, group->nodeId)) {
      *out = found;
      return VQ_SUCCESS;
    }
    auto root = std::make_shared<TreeNode>();
    root->setName(group->name, false);
    root->sortKey = group->sortKey;
    root->typeCode = group->nodeId;
    root->setProperty("short", group->shortText);
    if (group->note != nullptr) root->setProperty("note", group->note);
    TreeNode::addChild(deviceRoot, root);
    auto record = std::make_unique<DeviceStateNodeGroup>();
    record->nodeId = group->nodeId;
    dev->DevState->groups.push_back(std::move(record));
    dev->DevState->groups.back()->root = root;
    *out = dev->DevState->groups.back().get();
    return VQ_SUCCESS;
  }
};

const GroupClass kSystem{"SYSTEM", 2, 19, "Nodes providing system information and settings.", nullptr};
const GroupClass kFeatures{"FEATURES", 3, 25, "Node containing information on features of the device.", nullptr};
const GroupClass kStatus{"STATUS", 4, 30, "Nodes providing status information from the device.", nullptr};
const GroupClass kDemods{"DEMODS", 7, 67, "Demodulator nodes.", nullptr};
const GroupClass kOscs{"OSCS", 8, 79, "Oscillator nodes.", nullptr};
const GroupClass kMods{"MODS", 9, 82, "Modulator option nodes.", nullptr};
const GroupClass kPLLs{"PLLS", 10, 88, "PLL nodes.", nullptr};
const GroupClass kPIDs{"PIDS", 11, 108, "PID nodes.", nullptr};
const GroupClass kSigIns{"SIGINS", 12, 137, "Signal Input nodes.", nullptr};
const GroupClass kSigOuts{"SIGOUTS", 13, 143, "Signal Output nodes.", nullptr};
const GroupClass kScopes{"SCOPES", 14, 154, "Scope nodes.", nullptr};
const GroupClass kDIOs{"DIOS", 15, 164, "DIO nodes.", nullptr};
const GroupClass kAuxIns{"AUXINS", 16, 173, "Nodes of auxiliary inputs.", nullptr};
const GroupClass kAuxOuts{"AUXOUTS", 17, 177, "Nodes of Auxiliary outputs.", nullptr};
const GroupClass kCPUs{"CPUS", 18, 184, "Nodes for the real-time cpus.", nullptr};
const GroupClass kQCtrls{"QCTRLS", 19, 191, "Node containing connected QControl devices.",
                         "There has to be a device connected to either QCtrl1 or QCtrl2 on the backplane that children "
                         "of this node appear."};

const std::array<FeatureInitMapEntry, 19> kTable{{
    {1, 1, &KT7ReadFeaturesCheck, nullptr, nullptr, nullptr},
    {2, 1, nullptr, nullptr, nullptr, nullptr},
    {3, 2, nullptr, &kDemods, &CreateChildrenDemod, &FinishChildrenDemod},
    {4, 1, nullptr, &kOscs, &CreateChildrenOsc, nullptr},
    {18, 1, nullptr, &kMods, &CreateChildrenMod, nullptr},
    {5, 1, nullptr, &kSigIns, &CreateChildrenSigIn, nullptr},
    {6, 2, nullptr, &kSigOuts, &CreateChildrenSigOut, nullptr},
    {7, 2, nullptr, &kScopes, &CreateChildrenScope, nullptr},
    {8, 1, nullptr, &kAuxOuts, &CreateChildrenAuxOut, &FinishChildrenAuxOut},
    {9, 2, nullptr, &kAuxIns, &CreateChildrenAuxIn, nullptr},
    {10, 2, nullptr, &kDIOs, &CreateChildrenDIO, nullptr},
    {11, 1, nullptr, &kStatus, &CreateChildrenStatus, nullptr},
    {12, 1, nullptr, &kSystem, &CreateChildrenSystem, nullptr},
    {13, 3, nullptr, &kCPUs, &CreateChildrenCPU, nullptr},
    {14, 0, &KT7ReadFeaturesQCtrl, &kQCtrls, nullptr, nullptr},
    {15, 1, &KT7ReadFeaturesCommand, nullptr, nullptr, nullptr},
    {16, 1, nullptr, &kPLLs, &CreateChildrenPLL, &FinishChildrenPLL},
    {17, 1, nullptr, &kFeatures, &CreateChildrenFeatures, nullptr},
    {19, 3, nullptr, &kPIDs, &CreateChildrenPID, nullptr},
}};

const int kProcessingOrder[] = {1, 2, 15, 11, 12, 9, 10, 13, 4, 18, 3, 5, 6, 8, 19, 16, 17, 7, 14};

const FeatureInitMapEntry* findEntry(int code) {
  for (const FeatureInitMapEntry& entry : kTable) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

const char kProcessFeatureName[] =
    "VQ_STATUS KT7ProcessFeature(vqDevice*, FeatureHeader*, unsigned char*, unsigned int, NodeIds_t, unsigned int*)";
const char kProcessDataName[] = "KT7FeatureListProcessData";

// A descriptor whose block leaves the 32-bit or the register space, or that
// names more repetitions than an instrument has, is a bad record.
bool descriptorFits(const std::uint8_t* d) {
  const std::uint64_t total = std::uint64_t(le::getU32(d + 12)) * le::getU32(d + 8);
  return le::getU32(d + 12) <= kMaxRepetitions && std::uint64_t(le::getU32(d)) + total <= kRegisterSpaceEnd;
}

VQ_STATUS processFeature(vqDevice* dev, const Record& record, NodeIds_t& nodeIds, std::uint32_t& count) {
  const FeatureInitMapEntry* entry = findEntry(record.code());
  if (entry == nullptr) return VQ_SUCCESS;
  nodeIds[count++] = entry->nodeId();
  DeviceState& state = *dev->DevState;
  DispatcherTreeLock lock(state.tree);
  DeviceStateNodeGroup* group = nullptr;
  std::shared_ptr<TreeNode> root;
  if (entry->nodeId() != 0) {
    VQ_STATUS status = entry->createGroup(dev, lock.root(), &group);
    if (status == VQ_SUCCESS) status = DeviceStateNodeGroupClear(dev, group, group->root);
    if (status != VQ_SUCCESS) return status;
    root = DeviceStateNodeGroupGetRootNode(dev, group);
  }
  if (entry->direct != nullptr) {
    return entry->direct(dev, group, root, record.version(), record.name(), record.data, record.dataLength);
  }
  if (entry->creator == nullptr || entry->nodeId() == 0) return VQ_SUCCESS;
  if (record.dataLength != std::uint32_t(entry->blocks) * kDescriptorSize) return VQ_LENGTH;
  for (int i = 0; i < entry->blocks; ++i) {
    if (!descriptorFits(record.data + std::size_t(i) * kDescriptorSize)) return VQ_LENGTH;
  }
  VQ_STATUS status = FeatureMapReserve(state.featureMap, entry->blocks);
  if (status != VQ_SUCCESS) return status;
  Features_t rows(std::size_t(entry->blocks), nullptr);
  for (int i = 0; i < entry->blocks; ++i) {
    const std::uint8_t* d = record.data + std::size_t(i) * kDescriptorSize;
    status = FeatureMapInsert(state.featureMap, le::getU32(d), le::getU32(d + 12), le::getU32(d + 8), le::getU32(d + 4),
                              record.name(), &rows[std::size_t(i)]);
    if (status == VQ_SUCCESS) status = DeviceStateNodeGroupAddFeature(dev, group, rows[std::size_t(i)]);
    if (status != VQ_SUCCESS) return status;
  }
  return entry->creator(dev, group, root, record.version(), rows, std::uint32_t(entry->blocks));
}

void logNotProcessed(const Record& record) {
  const std::string dashes(45, '-');
  const char* n = record.name();
  VQLOG(debug) << dashes;
  VQLOG(debug) << "Not processed feature:";
  VQLOG(debug) << boost::format("Code = %04x") % record.code();
  VQLOG(debug) << boost::format("Version = %u") % record.version();
  VQLOG(debug) << boost::format("Length = %u") % (record.dataLength + kRecordHeader);
  VQLOG(debug) << boost::format("Name = '%c%c%c%c%c%c%c%c' (Code=%04x)") % n[0] % n[1] % n[2] % n[3] % n[4] % n[5] %
                      n[6] % n[7] % record.code();
  VQLOG(debug) << dashes;
}

VQ_STATUS buildTree(vqDevice* dev, std::array<Record, kMaxRecords>& records, std::uint32_t recordCount,
                    bool updateBegun) {
  DeviceState& state = *dev->DevState;
  const bool rebuild = state.featureListState == 6;
  NodeIds_t nodeIds(recordCount, 0);
  std::uint32_t count = 0;
  for (int code : kProcessingOrder) {
    if (rebuild && code != 14) continue;
    for (std::uint32_t i = 0; i < recordCount; ++i) {
      if (records[i].code() != code) continue;
      records[i].processed = true;
      const VQ_STATUS status = processFeature(dev, records[i], nodeIds, count);
      if (status != VQ_SUCCESS) {
        VQLOG(error) << boost::format("Error in %s!") % kProcessFeatureName;
        return updateBegun ? DeviceStateTreeUpdateEnd(dev, kProcessDataName) : status;
      }
      break;
    }
  }
  for (std::uint32_t i = 0; i < recordCount; ++i) {
    if (!records[i].processed) logNotProcessed(records[i]);
  }
  {
    DispatcherTreeLock lock(state.tree);
    for (int code : kProcessingOrder) {
      const FeatureInitMapEntry* entry = findEntry(code);
      if (entry == nullptr || entry->finisher == nullptr) continue;
      // A group the device never announced has nothing to finish (and gets
      // no empty root).
      DeviceStateNodeGroup* group = DeviceStateFindGroup(dev, entry->nodeId());
      if (group == nullptr) continue;
      const VQ_STATUS status = entry->finisher(dev, group->root, nodeIds, count);
      if (status != VQ_SUCCESS) return updateBegun ? DeviceStateTreeUpdateEnd(dev, kProcessDataName) : status;
    }
    lock.root()->sortChildren();
    if (FeatureMapSort(state.featureMap) != VQ_SUCCESS) {
      return updateBegun ? DeviceStateTreeUpdateEnd(dev, kProcessDataName) : VQ_ERROR;
    }
  }
  if (!updateBegun) return VQ_SUCCESS;
  ++state.subAddressStamp;
  state.featureListState = 6;
  VQLOG(info) << "FEATURELIST_DONE!";
  return DeviceStateTreeUpdateEnd(dev, kProcessDataName);
}

VQ_STATUS findBoardRegister(vqDevice* dev, std::uint32_t address, const std::array<Record, kMaxRecords>& records,
                            std::uint32_t recordCount) {
  DeviceState& state = *dev->DevState;
  for (std::uint32_t i = 0; i < recordCount; ++i) {
    if (records[i].code() != 12) continue;
    if (records[i].dataLength < 4) return VQ_LENGTH;
    const std::uint64_t board = std::uint64_t(le::getU32(records[i].data)) + 8;
    if (board + 4 > kRegisterSpaceEnd) return VQ_LENGTH;
    state.boardAddress = std::uint32_t(board);
    state.boardLength = 4;
    VQ_STATUS status = FeatureMapInsert(state.featureMap, state.boardAddress, 1, 4, address | 0xFFF, "HWINFO",
                                        &state.boardRow);
    if (status == VQ_SUCCESS) status = FeatureMapGetIndex(state.featureMap, state.boardRow, &state.boardRowIndex);
    if (status != VQ_SUCCESS) return status;
    state.boardRow->ProcessDataFunc = &KT7BoardRegisterReceived;
    state.featureListState = 4;
    state.requestTime = Ptime();
    dev->usb().queueRequestData(state.boardAddress, 4);
    return VQ_SUCCESS;
  }
  return VQ_SUCCESS;
}

}  // namespace

VQ_STATUS KT7FeatureListProcessData(vqDevice* dev, Feature*, std::uint32_t address, std::uint32_t,
                                    const std::uint8_t* data, std::uint32_t length) {
  DeviceState& state = *dev->DevState;
  const int listState = state.featureListState;
  if (listState != 3 && listState != 5 && listState != 6) return VQ_SUCCESS;
  const std::uint8_t* end = data + length;
  const std::uint8_t* at = data;
  if (address == state.featureListAddress) at += std::min<std::uint32_t>(state.headerLength, length);
  std::array<Record, kMaxRecords> records{};
  std::uint32_t recordCount = 0;
  bool updateBegun = false;
  auto failScan = [&]() {
    if (updateBegun) {
      const VQ_STATUS status = DeviceStateTreeUpdateEnd(dev, kProcessDataName);
      if (status != VQ_SUCCESS) return status;
    }
    return VQ_LENGTH;
  };
  while (at < end) {
    if (*at == 0) {
      ++at;
      continue;
    }
    const std::uint32_t left = std::uint32_t(end - at);
    if (left < kRecordHeader) return failScan();
    const std::uint32_t recordLength = le::getU32(at + 4);
    if (recordLength > left) {
      const char* n = reinterpret_cast<const char*>(at + 8);
      VQLOG(error) << boost::format(
                          "Length in feature header exceeds remaining data in the buffer: %u > %ld. Feature name: "
                          "'%c%c%c%c%c%c%c%c' (Code=%04x)") %
                          recordLength % left % n[0] % n[1] % n[2] % n[3] % n[4] % n[5] % n[6] % n[7] % le::getU16(at);
      return failScan();
    }
    // A length below the record header would never advance or underflow.
    if (recordLength < kRecordHeader) return failScan();
    if ((listState == 5 || listState == 6) && !updateBegun) {
      const VQ_STATUS status = DeviceStateTreeUpdateBegin(dev, kProcessDataName);
      if (status != VQ_SUCCESS) return status;
      updateBegun = true;
    }
    if (recordCount == kMaxRecords) return failScan();
    records[recordCount++] = Record{at, at + kRecordHeader, recordLength - kRecordHeader, false};
    at += recordLength;
  }
  if (listState == 3) {
    if (recordCount == 0) return VQ_SUCCESS;
    return findBoardRegister(dev, address, records, recordCount);
  }
  return buildTree(dev, records, recordCount, updateBegun);
}

VQ_STATUS KT7BoardRegisterReceived(vqDevice* dev, Feature*, std::uint32_t, std::uint32_t, const std::uint8_t* data,
                                   std::uint32_t length) {
  DeviceState& state = *dev->DevState;
  if (length < 4) return VQ_LENGTH;
  state.boardValue = le::getU32(data);
  state.hwRevision = state.boardValue & 7;
  state.boardBit3 = (state.boardValue >> 3) & 1;
  if (state.boardRowIndex >= 0) {
    const VQ_STATUS status = FeatureMapRemove(state.featureMap, state.boardRowIndex);
    if (status != VQ_SUCCESS) return status;
    state.boardRow = nullptr;
    state.boardRowIndex = -1;
  }
  state.requestTime = Ptime();
  state.featureListState = 5;
  dev->usb().queueRequestData(state.featureListAddress, state.headerLength + state.recordsLength);
  return VQ_SUCCESS;
}

}  // namespace norvex
