#pragma once
// The per-instrument device layer of the older server. Procedural: every
// function takes the device handle (vqDevice) first and returns a VQ_STATUS.
// Everything here runs on the instrument's USB device thread; the layer has
// no locks of its own and meets the rest of the server only through the two
// FIFOs of the handle, the announcements to the server node and the device's
// dispatcher tree, which it changes only under the dispatcher locks.

#include "BufferFifo.hpp"
#include "DispatcherOld.hpp"
#include "IOKT7_USB.hpp"
#include "TreeNode.hpp"
#include "VQStatus.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace norvex {

struct DeviceState;
struct DeviceStateEPNode;
struct Feature;

using DoubleType = double;
using IntegerType = std::int64_t;
using Ptime = boost::posix_time::ptime;
using EPNodePtr = std::shared_ptr<DeviceStateEPNode>;

// The device handle: the instrument's USB transport, the two FIFOs, the
// serial, the flags and the device state record. The USB device thread is
// one; tests build one over a simulated bus.
class vqDevice {
public:
  using RdFifo = BufferFifo<65536u, 1048576u>;
  using WrFifo = BufferFifo<524288u, 8388608u>;

  explicit vqDevice(const std::shared_ptr<DeviceID>& identifier);
  virtual ~vqDevice();
  vqDevice(const vqDevice&) = delete;
  vqDevice& operator=(const vqDevice&) = delete;

  IOKT7_USB& usb() noexcept { return *usb_i; }
  // Sends the queued USB writes; a write time-out ends the device
  // (VQDeviceException "Device does no more receive write data.").
  virtual void flush();
  // The clock of the layer's timers and retries (wall clock, microseconds).
  virtual Ptime now() const;

  std::unique_ptr<IOKT7_USB> usb_i;
  std::shared_ptr<RdFifo> rdFifo_i;
  std::shared_ptr<WrFifo> wrFifo_i;
  std::unique_ptr<DeviceState> DevState;
  std::uint32_t serial_i = 0;
  bool progAlways_i = false;
  bool programmed_i = false;
  bool initialized_i = false;
  bool needProgram_i = false;
  bool gotBadMsg_i = false;
};

// ---- handlers ----

using FreeDataFunc_t = VQ_STATUS (*)(DeviceStateEPNode& node);
using ReceivedDataFunc_t = VQ_STATUS (*)(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                         std::uint32_t length);
using BufferFunc_t = VQ_STATUS (*)(vqDevice* dev, const EPNodePtr& node, std::uint32_t address);
using ReadDataFunc_t = VQ_STATUS (*)(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                     std::uint16_t session);
using WriteDataNumberFunc_t = VQ_STATUS (*)(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                            std::uint16_t session, DoubleType value, IntegerType integer);
using WriteDataByteArrayFunc_t = VQ_STATUS (*)(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                               std::uint16_t session, const std::uint8_t* data, std::uint32_t length);
using FeatureDataFunc_t = VQ_STATUS (*)(vqDevice* dev, Feature* row, std::uint32_t address, std::uint32_t repetition,
                                        const std::uint8_t* data, std::uint32_t length);

constexpr std::uint8_t kEPActive = 1;
constexpr std::uint8_t kEPStreaming = 2;
constexpr std::uint8_t kEPRequested = 4;

// A handler with the name its group gives it. Where one template serves
// many nodes, the name tells them apart: the device layer's error lines
// give it, and a search for it finds the group's row. A plain function
// pointer converts to one without a name.
template <class Func>
struct NamedHandler {
  constexpr NamedHandler(Func f = nullptr, const char* n = nullptr)
      : func(f), name(n) {}  // NOLINT(google-explicit-constructor)
  Func func;
  const char* name;
};
using NamedReceived = NamedHandler<ReceivedDataFunc_t>;
using NamedRead = NamedHandler<ReadDataFunc_t>;
using NamedWriteNumber = NamedHandler<WriteDataNumberFunc_t>;

// One endpoint of the device's tree: its value, the FIFO that streams it
// and the handlers of its kind. The layer is procedural: a kind is the set
// of function pointers its nodes carry.
struct DeviceStateEPNode {
  std::int32_t EPId = -1;
  // The register value as written to and read from the device (the signal
  // groups' registerBuffer; the endpoint's Buffer of BufferLength bytes), and
  // data private to the handlers (dataBuffer).
  std::uint32_t valueSize = 0;
  std::unique_ptr<std::uint8_t[]> value;
  std::uint32_t dataLength = 0;
  std::unique_ptr<std::uint8_t[]> data;
  std::shared_ptr<BufferFifoBase> fifo;
  std::uint8_t flags = 0;
  // The FeatureMap row (FeatureIndex), its repetition (FeatureInstance) and
  // the Offset into it.
  std::int32_t featureRow = -1;
  std::int32_t repetition = -1;
  std::uint32_t offset = 0;
  // Bytes of the register range routed to the endpoint (its width, the
  // RegisterLength).
  std::uint32_t length = 0;
  FreeDataFunc_t FreeDataFunc = nullptr;
  ReceivedDataFunc_t ReceivedDataFunc = nullptr;
  // The slots the signal groups call WriteFunc and RequestFunc.
  BufferFunc_t WriteToDeviceFunc = nullptr;
  BufferFunc_t RequestFromDeviceFunc = nullptr;
  ReadDataFunc_t ReadDataFunc = nullptr;
  WriteDataNumberFunc_t WriteDataNumberFunc = nullptr;
  WriteDataByteArrayFunc_t WriteDataByteArrayFunc = nullptr;
  // The names of the three handlers where a template serves them (null:
  // the function's own name is the one to search for).
  const char* ReceivedDataName = nullptr;
  const char* ReadDataName = nullptr;
  const char* WriteDataNumberName = nullptr;
};

// Installs the three handlers with their names.
void DeviceStateSetHandlers(DeviceStateEPNode& node, const NamedReceived& received, const NamedRead& read,
                            const NamedWriteNumber& write);

struct KeyHash {
  std::size_t operator()(std::int32_t key) const noexcept {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(key)));
  }
};

// Every endpoint of the device by id. `changeCount` changes whenever one is
// added or removed, so that the routing slots built from them know they are
// stale.
struct DeviceStateEPNodes {
  DeviceStateEPNodes() { nodes.reserve(100); }
  std::unordered_map<std::int32_t, EPNodePtr, KeyHash> nodes;
  std::set<std::int32_t> active;
  std::uint32_t changeCount = 0;
  std::int32_t readbackCount = 0;
};

// ---- FeatureMap ----

// The part of a feature's register block that one endpoint covers.
struct SubAddress {
  std::uint32_t offset;
  std::uint32_t length;
  std::int32_t EPId;
  std::uint32_t address;
};

// One row of the device's feature list: a register block repeated per unit
// (`repetitions` of it, `stride` apart), with the endpoints that cover it.
struct Feature {
  std::uint32_t address = 0;
  std::uint32_t repetitions = 0;
  std::uint32_t stride = 0;
  std::uint32_t info = 0;
  std::uint32_t size = 0;
  std::uint32_t end = 0;
  char name[9] = {};
  // One table per repetition; a row without tables is free.
  std::vector<std::vector<SubAddress>> subAddresses;
  bool live = false;
  FeatureDataFunc_t ProcessDataFunc = nullptr;
  std::vector<std::uint8_t> data;
};

// The feature list. Rows live in one fixed array, so that the pointers the
// routing slots hold stay valid; the sorted copies serve the search by address.
struct FeatureMap {
  static constexpr std::uint32_t kCapacity = 300;
  std::uint32_t capacity = 0;
  std::uint32_t count = 0;
  std::uint32_t subAddressCount = 0;
  bool sorted = false;
  std::unique_ptr<Feature[]> rows;
  std::uint32_t sortedCount = 0;
  std::vector<Feature*> sortedRows;
  std::vector<std::uint32_t> sortedAddresses;
};

VQ_STATUS FeatureMapInit(FeatureMap& map);
VQ_STATUS FeatureMapDestroy(FeatureMap& map);
VQ_STATUS FeatureMapGetIndex(const FeatureMap& map, const Feature* row, int* index);
VQ_STATUS FeatureMapGetRow(FeatureMap& map, int index, Feature** row);
VQ_STATUS FeatureMapRemove(FeatureMap& map, int index);
VQ_STATUS FeatureGetAddress(const Feature& row, std::uint32_t repetition, std::uint32_t offset, std::uint32_t* address);
VQ_STATUS FeatureMapAddSubAddress(FeatureMap& map, int row, std::uint32_t repetition, std::uint32_t offset,
                                  std::uint32_t length, std::int32_t EPId);
VQ_STATUS FeatureMapSort(FeatureMap& map);
// Keeps a copy of the n bytes with the row (none for n = 0).
VQ_STATUS FeatureSetData(Feature* row, const std::uint8_t* bytes, std::uint32_t n);
VQ_STATUS FeatureMapFind(FeatureMap& map, std::uint32_t address, std::uint32_t length, Feature** row,
                         std::uint32_t* repetition, SubAddress* entries, std::uint32_t* count);
VQ_STATUS FeatureMapReserve(FeatureMap& map, int count);
VQ_STATUS FeatureMapInsert(FeatureMap& map, std::uint32_t address, std::uint32_t repetitions, std::uint32_t stride,
                           std::uint32_t fourth, const char* name, Feature** row);

// ---- node groups ----

struct DeviceStateNodeGroup {
  int nodeId = 0;
  std::shared_ptr<TreeNode> root;
  std::set<std::int32_t> endpoints;
  std::set<int> features;
};

// ---- command channel ----

using CmdComplete_t = void (*)(vqDevice* dev, const std::uint8_t* answer, std::uint32_t length, void* context);
using CmdTimeout_t = void (*)(vqDevice* dev, void* context);
using TimerCallback_t = void (*)(vqDevice* dev);

// A timer of the device thread, kept in a list from newest to oldest.
struct DeviceStateTimer {
  TimerCallback_t callback = nullptr;
  Ptime start;
  Ptime expiry;
  DeviceStateTimer* newer = nullptr;
  DeviceStateTimer* older = nullptr;
};

// The command channel to the device's CPU: one command at a time (`Busy`),
// its answer through the FIFO, given up when TimeoutTimer expires.
struct DeviceStateCmd {
  using Fifo = BufferFifo<128u, 131072u>;
  int CmdRow = -1;
  int DataRow = -1;
  std::uint32_t CodeAddress = 0;
  std::uint32_t ArgAddress = 0;
  std::uint32_t DataAddress = 0;
  std::uint32_t MaxDataLength = 0;
  bool Busy = false;
  std::shared_ptr<Fifo> fifo = std::make_shared<Fifo>();
  DeviceStateTimer* TimeoutTimer = nullptr;
  bool Ready = false;
};

// ---- the real-time CPU's print channel ----

struct RTKPrintfState {
  vqDevice* device = nullptr;
  std::int32_t workloadEP = -1;
  std::int32_t outputEP = -1;
  std::int32_t mode = 0;
  std::int32_t remaining = 0;
  std::string text;
  // Where the next argument's directive is looked for: text before it is
  // output already, so a "%" an escape or an argument left there is text.
  std::size_t scanned = 0;
};

// ---- the record ----

// One calibrated range of a signal input: the range in volts, the gain bits
// of the range register, the input's offset register and the gain factor.
struct SigInGainRangeValue {
  double range;
  std::uint32_t code;
  std::uint32_t offset;
  double factor;
};

// Where the records of one register address go, looked up once and reused:
// up to four endpoints, each taking its part of the record. A slot is
// indexed by the address's bits 5 to 17, and cleared when the feature map
// or the endpoints change.
struct RoutingSlot {
  std::uint32_t address = 0;
  Feature* row = nullptr;
  std::uint32_t repetition = 0;
  std::uint32_t count = 0;
  struct Entry {
    EPNodePtr node;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  std::array<Entry, 4> entries;
};

constexpr std::uint32_t kRoutingSlots = 8192;
constexpr std::uint32_t kFeatureListAddress = 0x08020000;
constexpr std::uint32_t kRegisterSpaceEnd = 0x14000000;

struct DeviceState {
  std::shared_ptr<DispatcherTree> tree;
  int featureListState = 0;
  std::uint32_t featureListAddress = 0;
  std::uint32_t headerLength = 0;
  const char* listName = nullptr;
  std::uint32_t recordsLength = 0;
  Ptime requestTime;  // not_a_date_time: unset
  Feature* featuresRow = nullptr;
  int featuresRowIndex = -1;
  std::uint32_t boardAddress = 0;
  std::uint32_t boardLength = 0;
  Feature* boardRow = nullptr;
  int boardRowIndex = -1;
  std::uint32_t boardValue = 0;
  std::uint32_t hwRevision = 0;
  std::uint32_t boardBit3 = 0;
  FeatureMap featureMap;
  DeviceStateEPNodes endpoints;
  std::uint32_t subAddressStamp = 0;
  std::uint32_t endpointStamp = 0;
  std::unique_ptr<RoutingSlot[]> slots;
  std::array<std::int32_t, 10> statsEndpoints{};
  std::uint32_t rawReadAddress = 0;
  std::int32_t rawDataEPId = -1;
  std::vector<std::unique_ptr<DeviceStateNodeGroup>> groups;
  // The update strobe (the signal groups' updateRegister and rangeChanged):
  // after a setting changed the next pass writes 1 to the address.
  bool strobeEnabled = false;
  std::uint32_t strobeAddress = 0;
  bool strobePending = false;
  // The transimpedance amplifier's status poll: 0 idle, 1 wanted, 2 under way.
  int tampState = 0;
  std::vector<std::uint32_t> ledAddresses;
  bool ledRunning = false;
  Ptime ledLastStep;
  std::uint32_t ledStep = 0;
  DeviceStateCmd Cmd;
  Ptime currentTime;
  std::array<DeviceStateTimer, 4> timerEntries;
  DeviceStateTimer* oldestTimer = nullptr;
  DeviceStateTimer* newestTimer = nullptr;
  std::vector<DeviceStateTimer*> freeTimers;
  bool treeAnnounced = false;
  // An announcement the server node had no room for, sent again next pass
  // (-1: none; else the device message).
  int pendingAnnouncement = -1;
  int pendingUpdates = 0;
  int inputProtection = 2;
  Ptime inputProtectionStart;
  std::array<std::int32_t, 2> sigInImp50EPId{{-1, -1}};
  // Shared with the node groups of the instrument.
  std::array<std::array<std::vector<SigInGainRangeValue>, 2>, 2> gainRangeTable;
  std::array<double, 8> sigInRanges{};
  std::array<int, 32> demodInputSelect{};
  // Aux inputs and DIOs the instrument announced (set by their groups).
  std::uint32_t AuxInCount = 0;
  std::uint32_t DIOCount = 0;
  // Oscillators (set by their group) and what the demodulator group records
  // of them: which oscillator each demodulator uses and whether its sinc
  // filter is on.
  std::uint32_t OscCount = 0;
  std::array<std::int32_t, 8> OscFreqEPId{{-1, -1, -1, -1, -1, -1, -1, -1}};
  std::array<std::int32_t, 8> DemodOscSelect{{-1, -1, -1, -1, -1, -1, -1, -1}};
  std::array<std::uint8_t, 8> DemodSincEnabled{};
  // Aux outputs and their SCALE endpoints (set by their group); PLLs and
  // PIDs (set by theirs), which bound the aux outputs' sources.
  std::uint32_t AuxOutCount = 0;
  std::vector<std::int32_t> auxOutScaleEPIds;
  std::uint32_t PLLCount = 0;
  std::uint32_t PIDCount = 0;
  // The PLL group's layout version, and the demodulator row it reads (index,
  // stride and limit, recorded by the demodulator group; -1: none) to reach
  // the registers of demodulators 6 and 7 through a row of its own.
  std::uint16_t PLLVersion = 0;
  int DemodFeatureIndex = -1;
  std::uint32_t DemodFeatureStride = 0;
  std::uint32_t DemodFeatureLimit = 0;
  int Demods67FeatureIndex = -1;
  // The register the PID group strobes after a write (address and validity).
  std::uint32_t TriggerRegisterAddress = 0;
  bool TriggerRegisterValid = false;
  // The PID group's rate: the RATE endpoints of the first four PIDs and the
  // update rate the rate register stands for.
  std::array<std::int32_t, 4> PIDRateEPId{{-1, -1, -1, -1}};
  double PIDRate = 0;
  // Modulators (set by their group): how many, the mode-table row of each
  // and its SAMPLE endpoint, which the demodulator samples feed.
  std::uint32_t ModCount = 0;
  std::array<std::int32_t, 8> ModModeRow{};
  std::array<std::int32_t, 8> ModSampleEPId{{-1, -1, -1, -1, -1, -1, -1, -1}};
  std::array<std::array<std::uint64_t, 2>, 4> timestampEpochs{};
  RTKPrintfState print;

  // ---- signal inputs, outputs, scopes, status and accessories ----
  // Signal inputs the instrument announced (the signal-input group's
  // sigInCount), beside the other groups' counts.
  std::uint32_t SigInCount = 0;
  std::array<std::int32_t, 2> sigInRangeEPId{{-1, -1}};
  std::array<std::uint32_t, 2> sigInOffsetAddress{};
  // Mode per input: 0 AC coupling, 1 DC coupling.
  std::array<std::int32_t, 2> sigInMode{};
  // Gain (1/V) per input, read by the aux-input scaling.
  std::array<double, 8> sigInGain{};
  // Range lists being filled by the calibration replies ([input][mode]);
  // gainRangeTable above are the lists in use.
  std::array<std::array<std::vector<SigInGainRangeValue>, 2>, 2> gainRangeTableLoading;
  std::int32_t gainRangePacketCount = 0;
  std::array<std::array<double, 256>, 2> gainCorrection{};
  std::array<std::int32_t, 2> gainPacketCount{};
  // Recorded by the demodulator group; the mixer channels follow them.
  std::int32_t DemodCount = 0;
  std::uint16_t demodVersion = 0;
  std::int32_t mixerFirst = 0;
  std::int32_t mixerLast = 0;
  // The status time stamp's extension to 64 bits.
  std::uint64_t statusTimeLast = 0;
  std::uint64_t statusTimeWrap = 0;
  // The aux-input scale factors follow the signal-input gains: the aux-input
  // group installs these two when it is built (see SigInAuxSnapshot).
  std::shared_ptr<const std::vector<double>> (*auxInComputeScaling)(vqDevice* dev) = nullptr;
  VQ_STATUS (*auxInUpdateScaling)(vqDevice* dev, const std::shared_ptr<const std::vector<double>>& before) = nullptr;
};

constexpr int kStatsGroupId = 49;
constexpr int kRawGroupId = 61;

// ---- life cycle ----
VQ_STATUS DeviceStateInit(vqDevice* dev);
VQ_STATUS DeviceStateInitDefaults(vqDevice* dev);
VQ_STATUS DeviceStateClose(vqDevice* dev);
void DeviceStateSetCurrentTime(vqDevice* dev, Ptime now);
// The values the USB device thread hands over, one STATS or PHYSICAL node
// each; anything else is no statistic.
enum StatsValue : int {
  StatsBytesSent = 0,
  StatsBytesReceived = 1,
  StatsMeanMsgCount = 2,
  StatsMeanPollCount = 3,
  StatsV12 = 4,
  StatsV18 = 5,
  StatsV25 = 6,
  StatsV33 = 7,
  StatsV50 = 8,
  StatsTemp = 9,
};
void DeviceStateSetStats(vqDevice* dev, StatsValue statsValue, double value);
VQ_STATUS DeviceStateTimerStart(vqDevice* dev, boost::posix_time::time_duration duration, TimerCallback_t callback,
                                DeviceStateTimer** handle);
VQ_STATUS DeviceStateTimerCancel(vqDevice* dev, DeviceStateTimer* handle);
VQ_STATUS DeviceStateTreeUpdateBegin(vqDevice* dev, const char* caller);
VQ_STATUS DeviceStateTreeUpdateEnd(vqDevice* dev, const char* caller);
VQ_STATUS DeviceStateEnableStreamEP(vqDevice* dev, std::int32_t EPId);
VQ_STATUS DeviceStateReadbackDone(vqDevice* dev, std::int32_t EPId);
std::shared_ptr<TreeNode> DeviceStateNodeGroupGetRootNode(vqDevice* dev, DeviceStateNodeGroup* group);
VQ_STATUS DeviceStateNodeGroupAddFeature(vqDevice* dev, DeviceStateNodeGroup* group, Feature* row);
VQ_STATUS DeviceStateNodeGroupAddEP(vqDevice* dev, DeviceStateNodeGroup* group, const EPNodePtr& node);
VQ_STATUS DeviceStateNodeGroupClear(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root);
VQ_STATUS DeviceStateSetEPData(vqDevice* dev, const EPNodePtr& node, std::uint32_t length, const std::uint8_t* bytes);
VQ_STATUS DeviceStateConnectEPBuffer(vqDevice* dev, const EPNodePtr& node, std::int32_t dataType);
VQ_STATUS DeviceStateAddEPAddress(vqDevice* dev, const EPNodePtr& node, std::uint32_t repetition, std::uint32_t offset);
// The standard RequestFunc (DeviceStateRequestEPBuffer of the signal groups):
// a read request of the register value's size at the address.
VQ_STATUS DeviceStateRequestEPData(vqDevice* dev, const EPNodePtr& node, std::uint32_t address);
VQ_STATUS DeviceStateWriteEPBuffer(vqDevice* dev, const EPNodePtr& node, std::uint32_t address);
VQ_STATUS DeviceStateAddLedAddress(vqDevice* dev, std::uint32_t address);
// Queues a 4-byte register write of the value (little-endian).
void DeviceStateQueueWord(vqDevice* dev, std::uint32_t address, std::uint32_t value);
// The integer form of a number written by a client: truncated, saturating
// at the ends of the range; not a number gives 0.
IntegerType DeviceStateIntegerOf(DoubleType number);

// Announcements to the server node (device message 1 added, 2 changed, 0
// removed); nothing happens while no server exists. VQ_OVERFLOW when the
// server node has no room.
VQ_STATUS DeviceStatePushDeviceMessage(const std::shared_ptr<TreeNode>& root, char message);
VQ_STATUS DeviceStatePushDeviceRemoved(const std::shared_ptr<TreeNode>& root);
VQ_STATUS DeviceStatePushDeviceAdded(const std::shared_ptr<TreeNode>& root);
VQ_STATUS DeviceStatePushDeviceChanged(const std::shared_ptr<TreeNode>& root);

// ---- endpoint table ----
EPNodePtr DeviceStateEPNodesAdd(DeviceStateEPNodes& table, std::int32_t EPId, std::uint32_t valueSize);
EPNodePtr DeviceStateEPNodesGet(const DeviceStateEPNodes& table, std::int32_t EPId);
VQ_STATUS DeviceStateEPNodesEnable(DeviceStateEPNodes& table, std::int32_t EPId);
VQ_STATUS DeviceStateEPNodesEnableStream(DeviceStateEPNodes& table, std::int32_t EPId);
VQ_STATUS DeviceStateEPNodesDisableStream(DeviceStateEPNodes& table, std::int32_t EPId);
VQ_STATUS DeviceStateEPNodesReset(DeviceStateEPNodes& table, std::int32_t EPId);
// Forgets the node's id, flags, FIFO, register place, handlers and data
// buffer (the caller frees that first); the value buffer stays. A group that
// still holds the node after its removal finds nothing left to call.
VQ_STATUS DeviceStateEPNodeReset(const EPNodePtr& node);
VQ_STATUS DeviceStateEPNodeSetBuffer(vqDevice* dev, const EPNodePtr& node, std::uint32_t length,
                                     const std::uint8_t* source);
VQ_STATUS DeviceStateEPNodeFreeBuffer(DeviceStateEPNode& node);
EPNodePtr DeviceStateChildEPNode(const DeviceStateEPNodes& table, const std::shared_ptr<TreeNode>& parent,
                                 std::int32_t typeCode);
void DeviceStateEPNodesClear(DeviceStateEPNodes& table);

// ---- endpoint creation ----

// A node definition: what a node of one kind is called, where it sorts,
// its type code and its documentation and access properties.
struct NodeDef {
  const char* baseName = nullptr;
  // A definition's order and node id, kept in the node's sortKey and typeCode.
  std::int32_t sortKey = 0;
  std::int32_t typeCode = 0;
  void (*setProperties)(TreeNode& node) = nullptr;
  bool indexed = false;
};

// A definition's createNode: the node with its name, order, type and
// properties, appended to the parent.
std::shared_ptr<TreeNode> DeviceStateCreateNode(vqDevice* dev, const std::shared_ptr<TreeNode>& parent,
                                                const NodeDef& def);
EPNodePtr DeviceStateCreateEP(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& parent,
                              const NodeDef& def, std::uint32_t valueSize, std::int32_t registerLength,
                              std::int32_t featureRow, std::int32_t repetition, std::int32_t offset,
                              std::int32_t index);
EPNodePtr DeviceStateCreateEP(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& parent,
                              const NodeDef& def, std::uint32_t valueSize, std::int32_t registerLength, Feature* row,
                              std::int32_t repetition, std::int32_t offset, std::int32_t index);
// The group of that id, or null.
DeviceStateNodeGroup* DeviceStateFindGroup(vqDevice* dev, int nodeId);

// ---- statistics, clock base, raw ----
VQ_STATUS DeviceStateCreateStatsNodes(vqDevice* dev);
VQ_STATUS DeviceStateCreateClockBaseNode(vqDevice* dev);
VQ_STATUS DeviceStateCreateRawNodes(vqDevice* dev);

// ---- messages ----
VQ_STATUS DeviceStateMsgHandler(vqDevice* dev, const std::uint8_t* message, std::uint32_t length);
VQ_STATUS DeviceStateDataHandler(vqDevice* dev, std::uint32_t address, std::uint32_t length, const std::uint8_t* data);

// ---- command channel ----
VQ_STATUS KT7ReadFeaturesCommand(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                                 std::uint16_t version, const char* name, const std::uint8_t* data,
                                 std::uint32_t length);
VQ_STATUS DeviceStateCmdSetReady(vqDevice* dev, bool ready);
VQ_STATUS DeviceStateCmdSend(vqDevice* dev, CmdComplete_t complete, CmdTimeout_t timeout, void* context,
                             std::uint32_t code, std::uint32_t argument, const std::uint8_t* payload,
                             std::uint32_t payloadLength);
VQ_STATUS DeviceStateCmdGainRequest(vqDevice* dev, std::uint32_t table, CmdComplete_t c, CmdTimeout_t t, void* ctx);
VQ_STATUS DeviceStateCmdRangeUpdate(vqDevice* dev, std::uint32_t argument, std::uint32_t value, CmdComplete_t c,
                                    CmdTimeout_t t, void* ctx);
VQ_STATUS DeviceStateCmdGainRangeRequest(vqDevice* dev, std::uint32_t table, CmdComplete_t c, CmdTimeout_t t,
                                         void* ctx);
VQ_STATUS DeviceStateCmdStoreBitstreamHash(vqDevice* dev, const std::uint8_t* digest, CmdComplete_t c, CmdTimeout_t t,
                                           void* ctx);
VQ_STATUS DeviceStateCmdReadBitstreamHash(vqDevice* dev, CmdComplete_t c, CmdTimeout_t t, void* ctx);
VQ_STATUS DeviceStateCmdDebugStatusRequest(vqDevice* dev, CmdComplete_t c, CmdTimeout_t t, void* ctx);
VQ_STATUS DeviceStateCmdQCtrlWrite(vqDevice* dev, std::uint32_t port, std::uint32_t reg, std::uint32_t value,
                                   CmdComplete_t c, CmdTimeout_t t, void* ctx);
VQ_STATUS DeviceStateCmdQCtrlRead(vqDevice* dev, std::uint32_t port, std::uint32_t reg, CmdComplete_t c, CmdTimeout_t t,
                                  void* ctx);
VQ_STATUS DeviceStateCmdTAmpStateRequest(vqDevice* dev, CmdComplete_t c, CmdTimeout_t t, void* ctx);
VQ_STATUS DeviceStateCmdTAmpUpdate(vqDevice* dev, std::uint32_t argument, CmdComplete_t c, CmdTimeout_t t, void* ctx);
void TAmpUpdateComplete(vqDevice* dev, const std::uint8_t* answer, std::uint32_t length, void* context);
void TAmpUpdateTimeout(vqDevice* dev, void* context);

// ---- periodic handling ----
VQ_STATUS DeviceStateSendChanges(vqDevice* dev);
VQ_STATUS DeviceStateArmSigInPulse(vqDevice* dev);
// Marks the IMP50 endpoint of every signal input the device has for writing;
// VQ_NOT_FOUND when it has none, so there is nothing to protect.
VQ_STATUS DeviceStateMarkSigInImp50(vqDevice* dev);

// ---- feature list ----
VQ_STATUS KT7FeatureListProcessData(vqDevice* dev, Feature* row, std::uint32_t address, std::uint32_t unused,
                                    const std::uint8_t* data, std::uint32_t length);
VQ_STATUS KT7BoardRegisterReceived(vqDevice* dev, Feature* row, std::uint32_t address, std::uint32_t unused,
                                   const std::uint8_t* data, std::uint32_t length);

// ---- node groups of this layer ----
using Features_t = std::vector<Feature*>;
VQ_STATUS CreateChildrenSystem(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                               std::uint16_t version, const Features_t& rows, std::uint32_t count);
VQ_STATUS CreateChildrenCPU(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                            std::uint16_t version, const Features_t& rows, std::uint32_t count);
[[noreturn]] void needBitstreamReprogram(vqDevice* dev);
VQ_STATUS RTKPrintfHandleMessage(RTKPrintfState& state, vqDevice* dev, std::uint32_t address, const std::uint8_t* block,
                                 std::uint32_t length);

// The bitstream revision the server's image carries.
constexpr std::uint32_t kBitstreamRevision = 27795;

}  // namespace norvex
