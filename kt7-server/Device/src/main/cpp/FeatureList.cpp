// The instrument's feature list: read the list, find the board register,
// read the list again and build one node group per known feature code, in a
// fixed order, through the node-group table.

#include "DeviceState.hpp"
#include "KT7NodeDefs.hpp"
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

// A record's 16-byte header where it lies in the received list
// (little-endian): code, version, record length and 8 name characters.
struct FeatureHeader {
  const std::uint8_t* bytes;
  std::uint16_t code() const { return le::getU16(bytes); }
  std::uint16_t version() const { return le::getU16(bytes + 2); }
  std::uint32_t length() const { return le::getU32(bytes + 4); }
  const char* name() const { return reinterpret_cast<const char*>(bytes + 8); }
};

// An entry of the record table: the record's header, its data after the
// header and whether a group has taken it.
struct Record {
  FeatureHeader header;
  const std::uint8_t* data;
  std::uint32_t dataLength;
  bool processed;
  std::uint16_t code() const { return header.code(); }
  std::uint16_t version() const { return header.version(); }
  const char* name() const { return header.name(); }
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

}  // namespace

// The group roots below the device root, in the sort order they take there.
namespace NodeDefs {
namespace KT7 {
namespace {
template <const char* Short>
void groupRoot(TreeNode& n) {
  n.setProperty("short", Short);
}
constexpr char kSystemText[] = "Nodes providing system information and settings.";
constexpr char kFeaturesText[] = "Node containing information on features of the device.";
constexpr char kStatusText[] = "Nodes providing status information from the device.";
constexpr char kDemodsText[] = "Demodulator nodes.";
constexpr char kOscsText[] = "Oscillator nodes.";
constexpr char kModsText[] = "Modulator option nodes.";
constexpr char kPLLsText[] = "PLL nodes.";
constexpr char kPIDsText[] = "PID nodes.";
constexpr char kSigInsText[] = "Signal Input nodes.";
constexpr char kSigOutsText[] = "Signal Output nodes.";
constexpr char kScopesText[] = "Scope nodes.";
constexpr char kDIOsText[] = "DIO nodes.";
constexpr char kAuxInsText[] = "Nodes of auxiliary inputs.";
constexpr char kAuxOutsText[] = "Nodes of Auxiliary outputs.";
constexpr char kCPUsText[] = "Nodes for the real-time cpus.";
}  // namespace
const NodeDef System::node{"SYSTEM", 2, 19, &groupRoot<kSystemText>};
const NodeDef Features::node{"FEATURES", 3, 25, &groupRoot<kFeaturesText>};
const NodeDef Status::node{"STATUS", 4, 30, &groupRoot<kStatusText>};
const NodeDef Demods::node{"DEMODS", 7, 67, &groupRoot<kDemodsText>};
const NodeDef Oscs::node{"OSCS", 8, 79, &groupRoot<kOscsText>};
const NodeDef Mods::node{"MODS", 9, 82, &groupRoot<kModsText>};
const NodeDef PLLs::node{"PLLS", 10, 88, &groupRoot<kPLLsText>};
const NodeDef PIDs::node{"PIDS", 11, 108, &groupRoot<kPIDsText>};
const NodeDef SigIns::node{"SIGINS", 12, 137, &groupRoot<kSigInsText>};
const NodeDef SigOuts::node{"SIGOUTS", 13, 143, &groupRoot<kSigOutsText>};
const NodeDef Scopes::node{"SCOPES", 14, 154, &groupRoot<kScopesText>};
const NodeDef DIOs::node{"DIOS", 15, 164, &groupRoot<kDIOsText>};
const NodeDef AuxIns::node{"AUXINS", 16, 173, &groupRoot<kAuxInsText>};
const NodeDef AuxOuts::node{"AUXOUTS", 17, 177, &groupRoot<kAuxOutsText>};
const NodeDef CPUs::node{"CPUS", 18, 184, &groupRoot<kCPUsText>};
const NodeDef QCtrls::node{"QCTRLS", 19, 191, [](TreeNode& n) {
                             n.setProperty("short", "Node containing connected QControl devices.");
                             n.setProperty("note",
                                           "There has to be a device connected to either QCtrl1 or QCtrl2 on the "
                                           "backplane that children of this node appear.");
                           }};
}  // namespace KT7
}  // namespace NodeDefs

namespace {

// One entry of the node-group table: a feature code, the register blocks its
// record carries and the function that takes its raw data instead. The base
// class builds no group (node id 0).
// No virtual destructor: the table's shared pointers delete each entry as
// the class it was made.
class FeatureInitMapEntryBase {
public:
  FeatureInitMapEntryBase(int featureCode, int blockCount, DirectFunc_t directFunc)
      : code(featureCode), blocks(blockCount), direct(directFunc) {}
  virtual int nodeId() const { return 0; }
  virtual CreatorFunc_t creator() const { return nullptr; }
  virtual FinisherFunc_t finisher() const { return nullptr; }
  // Finds the group of this entry or creates it with its root node.
  virtual VQ_STATUS createGroup(vqDevice*, const std::shared_ptr<TreeNode>&, DeviceStateNodeGroup** out) const {
    *out = nullptr;
    return VQ_NOT_FOUND;
  }

  const int code;
  const int blocks;
  const DirectFunc_t direct;
};

// The entry of one node group (one of the NodeDefs::KT7 groups): its root
// node, creator and finisher. A group found by its node id is reused, so a
// list processed again rebuilds below the same root. The groups' own words
// for the fields and operations: featureCode (code), rowCount (blocks),
// featureHandler (direct), getNodeId (nodeId), getCreateChildren (creator),
// getPostCreate (finisher) and getNodeGroup (createGroup); the table's
// (FeatureInitMap) own: RowCount (blocks), ProcessFunc (direct), getNodeType
// (nodeId), getInitFunc and InitFunc (creator), getPostInitFunc and
// PostInitFunc (finisher).
template <class TGroup>
class FeatureInitMapEntry final : public FeatureInitMapEntryBase {
public:
  FeatureInitMapEntry(int code, int blocks, DirectFunc_t direct, CreatorFunc_t creator, FinisherFunc_t finisher)
      : FeatureInitMapEntryBase(code, blocks, direct), creator_i(creator), finisher_i(finisher) {}
  int nodeId() const override { return TGroup::node.typeCode; }
  CreatorFunc_t creator() const override { return creator_i; }
  FinisherFunc_t finisher() const override { return finisher_i; }
  VQ_STATUS createGroup(vqDevice* dev, const std::shared_ptr<TreeNode>& deviceRoot,
                        DeviceStateNodeGroup** out) const override {
    if (DeviceStateNodeGroup* found = DeviceStateFindGroup(dev, nodeId())) {
      *out = found;
      return VQ_SUCCESS;
    }
    const std::shared_ptr<TreeNode> root = DeviceStateCreateNode(dev, deviceRoot, TGroup::node);
    auto record = std::make_unique<DeviceStateNodeGroup>();
    record->nodeId = nodeId();
    dev->DevState->groups.push_back(std::move(record));
    dev->DevState->groups.back()->root = root;
    *out = dev->DevState->groups.back().get();
    return VQ_SUCCESS;
  }

private:
  const CreatorFunc_t creator_i;
  const FinisherFunc_t finisher_i;
};

using EntryPtr = std::shared_ptr<const FeatureInitMapEntryBase>;

// An entry of a code without a group: the base class's behaviour, made as a
// final class of its own so that the table deletes it as what it is.
struct FeatureInitMapEntryPlain final : FeatureInitMapEntryBase {
  using FeatureInitMapEntryBase::FeatureInitMapEntryBase;
};
EntryPtr plainEntry(int code, int blocks, DirectFunc_t direct) {
  return std::make_shared<FeatureInitMapEntryPlain>(code, blocks, direct);
}
template <class TGroup>
EntryPtr groupEntry(int code, int blocks, DirectFunc_t direct, CreatorFunc_t creator, FinisherFunc_t finisher) {
  return std::make_shared<FeatureInitMapEntry<TGroup>>(code, blocks, direct, creator, finisher);
}

// The table, made once for the process and read-only after that; every
// device thread reads it without a lock.
const std::array<EntryPtr, 19>& featureInitMap() {
  static const std::array<EntryPtr, 19> table{{
      plainEntry(1, 1, &KT7ReadFeaturesCheck),
      plainEntry(2, 1, nullptr),
      groupEntry<NodeDefs::KT7::Demods>(3, 2, nullptr, &CreateChildrenDemod, &FinishChildrenDemod),
      groupEntry<NodeDefs::KT7::Oscs>(4, 1, nullptr, &CreateChildrenOsc, nullptr),
      groupEntry<NodeDefs::KT7::Mods>(18, 1, nullptr, &CreateChildrenMod, nullptr),
      groupEntry<NodeDefs::KT7::SigIns>(5, 1, nullptr, &CreateChildrenSigIn, nullptr),
      groupEntry<NodeDefs::KT7::SigOuts>(6, 2, nullptr, &CreateChildrenSigOut, &FinishChildrenSigOut),
      groupEntry<NodeDefs::KT7::Scopes>(7, 2, nullptr, &CreateChildrenScope, nullptr),
      groupEntry<NodeDefs::KT7::AuxOuts>(8, 1, nullptr, &CreateChildrenAuxOut, &FinishChildrenAuxOut),
      groupEntry<NodeDefs::KT7::AuxIns>(9, 2, nullptr, &CreateChildrenAuxIn, nullptr),
      groupEntry<NodeDefs::KT7::DIOs>(10, 2, nullptr, &CreateChildrenDIO, nullptr),
      groupEntry<NodeDefs::KT7::Status>(11, 1, nullptr, &CreateChildrenStatus, nullptr),
      groupEntry<NodeDefs::KT7::System>(12, 1, nullptr, &CreateChildrenSystem, nullptr),
      groupEntry<NodeDefs::KT7::CPUs>(13, 3, nullptr, &CreateChildrenCPU, nullptr),
      groupEntry<NodeDefs::KT7::QCtrls>(14, 0, &KT7ReadFeaturesQCtrl, nullptr, nullptr),
      plainEntry(15, 1, &KT7ReadFeaturesCommand),
      groupEntry<NodeDefs::KT7::PLLs>(16, 1, nullptr, &CreateChildrenPLL, &FinishChildrenPLL),
      groupEntry<NodeDefs::KT7::Features>(17, 1, nullptr, &CreateChildrenFeatures, nullptr),
      groupEntry<NodeDefs::KT7::PIDs>(19, 3, nullptr, &CreateChildrenPID, nullptr),
  }};
  return table;
}

const int kProcessingOrder[] = {1, 2, 15, 11, 12, 9, 10, 13, 4, 18, 3, 5, 6, 8, 19, 16, 17, 7, 14};

const FeatureInitMapEntryBase* findEntry(int code) {
  for (const EntryPtr& entry : featureInitMap()) {
    if (entry->code == code) return entry.get();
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

VQ_STATUS KT7ProcessFeature(vqDevice* dev, const Record& record, NodeIds_t& nodeIds, std::uint32_t& count) {
  const FeatureInitMapEntryBase* entry = findEntry(record.code());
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
  if (entry->creator() == nullptr || entry->nodeId() == 0) return VQ_SUCCESS;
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
  return entry->creator()(dev, group, root, record.version(), rows, std::uint32_t(entry->blocks));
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
      const VQ_STATUS status = KT7ProcessFeature(dev, records[i], nodeIds, count);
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
      const FeatureInitMapEntryBase* entry = findEntry(code);
      if (entry == nullptr || entry->finisher() == nullptr) continue;
      // A group the device never announced has nothing to finish (and gets
      // no empty root).
      DeviceStateNodeGroup* group = DeviceStateFindGroup(dev, entry->nodeId());
      if (group == nullptr) continue;
      const VQ_STATUS status = entry->finisher()(dev, group->root, nodeIds, count);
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
    records[recordCount++] = Record{FeatureHeader{at}, at + kRecordHeader, recordLength - kRecordHeader, false};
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
