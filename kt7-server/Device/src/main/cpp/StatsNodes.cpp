// Nodes every instrument gets before its feature list is read: the USB
// statistics with the supply monitor (STATS, PHYSICAL), the clock base and
// the hidden raw register access (RAW).

#include "DeviceState.hpp"
#include "KT7NodeDefs.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <cstring>

namespace norvex {

namespace {

// Creates the nodes that do not depend on the feature list and supplies their handlers. Statistics
// are driven by a table: each row yields one endpoint with an 8-byte buffer for the last reported
// double, and its number is stored by StatsValue. The raw nodes work as a pair of steps, first the
// address and then a request that uses it, while raw writes carry their own address. Both paths
// keep requests inside the register space before queueing them on USB. DeviceStateCreateStatsNodes
// must run first, because it obtains the tree that the other two creators lock.
constexpr std::uint32_t kRawRequestMax = 524288;

// Copied with memcpy because the bytes of a message need not be aligned for a double. The caller
// has to make sure that 8 bytes are there.
double readDouble(const std::uint8_t* data) {
  double value;
  std::memcpy(&value, data, 8);
  return value;
}

std::shared_ptr<VQFifo> rdFifo(vqDevice* dev) { return dev->rdFifo_i; }

// ---- statistics handlers ----

VQ_STATUS StatsReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  // Both the message and the node's buffer are needed, as the value is reported and then
  // remembered for later reads.
  if (length < 8 || !node->value) return VQ_LENGTH;
  const double value = readDouble(data);
  const VQ_STATUS status = ReturnParamValueDouble(rdFifo(dev), 0, record::kNoSession, std::uint32_t(node->EPId), 0,
                                                  value);
  // Remembered only after it was reported. If reporting fails, the old value stays, so a handler
  // that filters on change will still see a difference the next time.
  if (status == VQ_SUCCESS) std::memcpy(node->value.get(), &value, 8);
  return status;
}

VQ_STATUS StatsReceivedDataChanged(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                   std::uint32_t length) {
  if (length < 8 || !node->value) return VQ_LENGTH;
  // Filters repeats and leaves the rest to StatsReceivedData. The length test above is needed here
  // as well, because the data is read before that call.
  if (readDouble(data) == readDouble(node->value.get())) return VQ_SUCCESS;
  return StatsReceivedData(dev, node, data, length);
}

// Returns the last value that was reported successfully; the device is not asked.
VQ_STATUS StatsReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return ReturnParamValueDouble(rdFifo(dev), reference, session, std::uint32_t(node->EPId), 1,
                                readDouble(node->value.get()));
}

VQ_STATUS ClockBaseReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  // A fixed 210 MHz, the reciprocal of the tick length used for SYNCTIME. There is no buffer
  // behind this node.
  return ReturnParamValueInteger(rdFifo(dev), reference, session, std::uint32_t(node->EPId), 1, 210000000);
}

// ---- raw handlers ----

VQ_STATUS RawAddressReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  // The address lives in the device state and not in the node, because the request handler needs
  // it too.
  return ReturnParamValueInteger(rdFifo(dev), reference, session, std::uint32_t(node->EPId), 1,
                                 dev->DevState->rawReadAddress);
}

VQ_STATUS RawAddressWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                    std::uint16_t session, DoubleType, IntegerType value) {
  DeviceState& state = *dev->DevState;
  // Only register addresses listen: anything else leaves the address in effect.
  const bool inSpace = value >= 0 && value < IntegerType(kRegisterSpaceEnd);
  const bool changed = inSpace && std::uint64_t(value) != state.rawReadAddress;
  if (changed) state.rawReadAddress = std::uint32_t(value);
  // A refused address is answered with the one still in effect, marked unchanged. With 0x100 set,
  // writing -1 returns 0x100.
  return ReturnParamValueInteger(rdFifo(dev), reference, session, std::uint32_t(node->EPId), changed ? 0 : 1,
                                 inSpace ? value : IntegerType(state.rawReadAddress));
}

VQ_STATUS RawRequestWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                    std::uint16_t session, DoubleType, IntegerType value) {
  // Uses the address from the last accepted write to the ADDRESS node, so a client has to write
  // that first and the length second.
  const std::uint32_t address = dev->DevState->rawReadAddress;
  // Bounded: the answer must fit the read buffer and stay in the register space.
  if (value < 1 || value > IntegerType(kRawRequestMax) ||
      std::uint64_t(address) + std::uint64_t(value) > kRegisterSpaceEnd) {
    // A refusal is a normal answer with value 0, not an error status. An accepted request echoes
    // its length, which is at least 1, so the two can be told apart.
    return ReturnParamValueInteger(rdFifo(dev), reference, session, std::uint32_t(node->EPId), 1, 0);
  }
  // The cast is covered by the range test above: value lies between 1 and 524288.
  dev->usb().queueRequestData(address, std::uint32_t(value));
  return ReturnParamValueInteger(rdFifo(dev), reference, session, std::uint32_t(node->EPId), 0, value);
}

VQ_STATUS RawDataReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  // Passed on as it came, with no session, and not kept: this node has no read handler to serve it
  // again.
  return ReturnParamValueByteArray(rdFifo(dev), 0, record::kNoSession, std::uint32_t(node->EPId), 0, data, length);
}

VQ_STATUS RawWriteDataByteArray(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                                const std::uint8_t* data, std::uint32_t length) {
  // The first four bytes are the target address, so a shorter array cannot name one and is
  // answered with 0.
  if (length < 4) {
    return ReturnParamValueInteger(rdFifo(dev), reference, session, std::uint32_t(node->EPId), 1, 0);
  }
  // Assembled byte by byte as little endian, independent of the host. The array 10 01 00 00 AA BB
  // (hex) gives address 0x110 and leaves two bytes to write.
  const std::uint32_t address = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
                                std::uint32_t(data[3]) << 24;
  const std::uint32_t count = length - 4;
  // Added in 64 bits, since address 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits and pass the
  // test.
  if (std::uint64_t(address) + count > kRegisterSpaceEnd) {
    return ReturnParamValueInteger(rdFifo(dev), reference, session, std::uint32_t(node->EPId), 1, 0);
  }
  // The begin carries address and count and must be queued before the data it describes. With only
  // an address in the array, a begin with count 0 is queued and no data follows.
  dev->usb().queueWriteBegin(address, count);
  if (count > 0) dev->usb().queueWriteData(data + 4, count);
  // Echoes the whole length including the four address bytes, so the six-byte example is answered
  // with 6.
  return ReturnParamValueInteger(rdFifo(dev), reference, session, std::uint32_t(node->EPId), 1, length);
}

// ---- node definitions ----

template <const char* Short, const char* Kind, const char* Unit, int Precision>
void statsProps(TreeNode& node) {
  node.setProperty("short", Short);
  node.setProperty("read", Kind);
  node.setProperty("unit", Unit);
  // A precision of 0 means the property is left out, not that it is set to 0.
  if (Precision > 0) node.setProperty("precision", std::int64_t(Precision));
}

// The texts need names because a string literal cannot be a template argument. Passing them to
// statsProps that way leaves a plain function without captures, whose address fits into a NodeDef.
#define VQ_TEXT(name, text) constexpr char name[] = text
VQ_TEXT(kInteger, "integer");
VQ_TEXT(kDouble, "double");
VQ_TEXT(kBytes, "Bytes");
VQ_TEXT(kVolts, "Volts");
VQ_TEXT(kBytesSent, "Total amount of bytes sent via USB.");
VQ_TEXT(kBytesReceived, "Total amount of bytes received via USB.");
VQ_TEXT(kMeanMsg, "Average message-count.");
VQ_TEXT(kMeanPoll, "Average poll-count.");
VQ_TEXT(kMsgUnit, "Messages/Second");
VQ_TEXT(kPollUnit, "Polls/Second");
VQ_TEXT(kV12, "Actual voltage of the 1.2volts supply.");
VQ_TEXT(kV18, "Actual voltage of the 1.8volts supply.");
VQ_TEXT(kV25, "Actual voltage of the 2.5volts supply.");
VQ_TEXT(kV33, "Actual voltage of the 3.3volts supply.");
VQ_TEXT(kV50, "Actual voltage of the 5.0volts supply.");
VQ_TEXT(kTemp, "Actual temperature.");
VQ_TEXT(kCelsius, "Degrees Celsius");
#undef VQ_TEXT

}  // namespace

namespace NodeDefs {
namespace KT7 {
// The numbers in these definitions differ from node to node, so a new node needs its own. The last
// member fills in the properties of the tree node.
const NodeDef Stats::node{
    "STATS", 5, 49, [](TreeNode& n) { n.setProperty("short", "Nodes providing statistical data about the device."); }};
const NodeDef Stats::BytesSent{"BYTESSENT", 1, 50, &statsProps<kBytesSent, kInteger, kBytes, 0>};
const NodeDef Stats::BytesReceived{"BYTESRECEIVED", 2, 51, &statsProps<kBytesReceived, kInteger, kBytes, 0>};
const NodeDef Stats::MeanMsgCount{"MEANMSGCNT", 4, 53, &statsProps<kMeanMsg, kDouble, kMsgUnit, 0>};
const NodeDef Stats::MeanPollCount{"MEANPOLLCNT", 3, 52, &statsProps<kMeanPoll, kDouble, kPollUnit, 0>};
const NodeDef Stats::Physical::node{
    "PHYSICAL", 5, 54,
    [](TreeNode& n) { n.setProperty("short", "Group of nodes providing some physical information on the device."); }};
const NodeDef Stats::Physical::V12{"1V2", 1, 55, &statsProps<kV12, kDouble, kVolts, 3>};
const NodeDef Stats::Physical::V18{"1V8", 2, 56, &statsProps<kV18, kDouble, kVolts, 3>};
const NodeDef Stats::Physical::V25{"2V5", 3, 57, &statsProps<kV25, kDouble, kVolts, 3>};
const NodeDef Stats::Physical::V33{"3V3", 4, 58, &statsProps<kV33, kDouble, kVolts, 3>};
const NodeDef Stats::Physical::V50{"5V0", 5, 59, &statsProps<kV50, kDouble, kVolts, 3>};
// Precision 0, so unlike the five voltages, which ask for 3, the temperature carries no precision
// property.
const NodeDef Stats::Physical::Temp{"TEMP", 6, 60, &statsProps<kTemp, kDouble, kCelsius, 0>};
const NodeDef ClockBase{"CLOCKBASE", 1, 18, [](TreeNode& n) {
                          n.setProperty("short", "Provides clockbase value for the device");
                          n.setProperty("read", "integer");
                        }};
}  // namespace KT7
}  // namespace NodeDefs

namespace {

using NodeDefs::KT7::Stats;

// The statistics in StatsValue order, each with the handler its updates take.
struct StatsRow {
  const NodeDef* def{};
  // Index into statsEndpoints, where the number of the created endpoint is stored.
  StatsValue statsValue{};
  // True selects the handler that drops repeated values, false the one that reports each update.
  bool changedOnly{};
  // True places the node below PHYSICAL instead of directly below STATS.
  bool physical{};
};

// The two byte counters are reported on change, the averages and the supply readings on each
// update. A new statistic needs its definition, a StatsValue and a row here; the creation loop
// does the rest.
const StatsRow kStatsRows[] = {
    {&Stats::BytesSent, StatsBytesSent, true, false},        {&Stats::BytesReceived, StatsBytesReceived, true, false},
    {&Stats::MeanMsgCount, StatsMeanMsgCount, false, false}, {&Stats::MeanPollCount, StatsMeanPollCount, false, false},
    {&Stats::Physical::V12, StatsV12, false, true},          {&Stats::Physical::V18, StatsV18, false, true},
    {&Stats::Physical::V25, StatsV25, false, true},          {&Stats::Physical::V33, StatsV33, false, true},
    {&Stats::Physical::V50, StatsV50, false, true},          {&Stats::Physical::Temp, StatsTemp, false, true},
};

// Used for the raw nodes: it sets "nolist" beside the description.
void hidden(TreeNode& n, const char* text) {
  n.setProperty("short", text);
  n.setProperty("nolist", true);
}
}  // namespace

namespace NodeDefs {
namespace KT7 {
const NodeDef Raw::node{"RAW", 6, 61, [](TreeNode& n) { hidden(n, "infrastructure to access registers directly."); }};
const NodeDef Raw::Read::node{"READ", 1, 62, [](TreeNode& n) { hidden(n, "nodes to read registers."); }};
const NodeDef Raw::Read::Address{"ADDRESS", 1, 63, [](TreeNode& n) {
                                   hidden(n, "address to listen to.");
                                   n.setProperty("write", "integer");
                                   n.setProperty("read", "integer");
                                 }};
const NodeDef Raw::Read::Request{"REQUEST", 2, 64, [](TreeNode& n) {
                                   hidden(n, "write a length into this node and the register will be read.");
                                   n.setProperty("write", "integer");
                                 }};
const NodeDef Raw::Read::Data{"DATA", 3, 65, [](TreeNode& n) {
                                hidden(n, "output of the data.");
                                n.setProperty("stream", "bytearray");
                              }};
const NodeDef Raw::Write{"WRITE", 2, 66, [](TreeNode& n) {
                           hidden(n, "node to write registers.");
                           n.setProperty("write", "bytearray");
                         }};
}  // namespace KT7
}  // namespace NodeDefs

namespace {

// If the id is already known, the existing group is returned and parent and def are not used.
// Otherwise the tree node is created and becomes the root of the new group.
DeviceStateNodeGroup* findOrCreateGroup(vqDevice* dev, int id, const std::shared_ptr<TreeNode>& parent,
                                        const NodeDef& def) {
  if (DeviceStateNodeGroup* group = DeviceStateFindGroup(dev, id)) return group;
  auto group = std::make_unique<DeviceStateNodeGroup>();
  group->nodeId = id;
  group->root = DeviceStateCreateNode(dev, parent, def);
  dev->DevState->groups.push_back(std::move(group));
  // Points to the group object itself, which the container owns. The pointer is not a reference to
  // the slot, so adding more groups does not invalidate it.
  return dev->DevState->groups.back().get();
}

}  // namespace

VQ_STATUS DeviceStateCreateStatsNodes(vqDevice* dev) {
  DeviceState& state = *dev->DevState;
  {
    // Lives only to the closing brace; the tree it provided is kept in the state, and the adder is
    // gone before the lock below is taken.
    DispatcherTreeAdder adder(std::int32_t(dev->serial_i), dev->rdFifo_i, dev->wrFifo_i);
    state.tree = adder.tree();
  }
  {
    // Held while the statistics are created and released before DeviceStateCreateRawNodes, which
    // locks the same tree itself.
    DispatcherTreeLock lock(state.tree);
    DeviceStateNodeGroup* group = findOrCreateGroup(dev, kStatsGroupId, lock.root(), Stats::node);
    const std::shared_ptr<TreeNode> stats = group->root;
    std::shared_ptr<TreeNode> physical;
    for (const StatsRow& row : kStatsRows) {
      // PHYSICAL is created when the first physical row comes up and reused for the rest, so the
      // table decides whether and when it appears.
      if (row.physical && !physical) physical = DeviceStateCreateNode(dev, stats, Stats::Physical::node);
      const EPNodePtr node = DeviceStateCreateEP(dev, group, row.physical ? physical : stats, *row.def, 8, 0, -1, 0, 0,
                                                 -1);
      // Lets the endpoint of a statistic be found by its StatsValue without searching the tree.
      state.statsEndpoints[std::size_t(row.statsValue)] = node->EPId;
      node->ReceivedDataFunc = row.changedOnly ? &StatsReceivedDataChanged : &StatsReceivedData;
      node->ReadDataFunc = &StatsReadData;
    }
  }
  // Both calls need state.tree from above. If the raw nodes fail, the clock base node is not
  // created and that status is returned.
  const VQ_STATUS status = DeviceStateCreateRawNodes(dev);
  if (status != VQ_SUCCESS) return status;
  return DeviceStateCreateClockBaseNode(dev);
}

VQ_STATUS DeviceStateCreateClockBaseNode(vqDevice* dev) {
  DispatcherTreeLock lock(dev->DevState->tree);
  // An empty local group handed to the endpoint creation, so CLOCKBASE becomes part of no group
  // kept in the device state.
  DeviceStateNodeGroup none;
  const EPNodePtr node = DeviceStateCreateEP(dev, &none, lock.root(), NodeDefs::KT7::ClockBase, 0, 0, -1, 0, 0, -1);
  node->ReadDataFunc = &ClockBaseReadData;
  return VQ_SUCCESS;
}

VQ_STATUS DeviceStateCreateRawNodes(vqDevice* dev) {
  DispatcherTreeLock lock(dev->DevState->tree);
  DeviceStateNodeGroup* group = findOrCreateGroup(dev, kRawGroupId, lock.root(), NodeDefs::KT7::Raw::node);
  // Copied as a shared pointer, as the root is needed for both the READ branch and the WRITE node.
  const std::shared_ptr<TreeNode> raw = group->root;
  const std::shared_ptr<TreeNode> read = DeviceStateCreateNode(dev, raw, NodeDefs::KT7::Raw::Read::node);
  EPNodePtr node = DeviceStateCreateEP(dev, group, read, NodeDefs::KT7::Raw::Read::Address, 0, 0, -1, 0, 0, -1);
  node->ReadDataFunc = &RawAddressReadData;
  node->WriteDataNumberFunc = &RawAddressWriteDataNumber;
  // Has a write handler alone: a request is an action, and there is no value to read back.
  node = DeviceStateCreateEP(dev, group, read, NodeDefs::KT7::Raw::Read::Request, 0, 0, -1, 0, 0, -1);
  node->WriteDataNumberFunc = &RawRequestWriteDataNumber;
  node = DeviceStateCreateEP(dev, group, read, NodeDefs::KT7::Raw::Read::Data, 0, 0, -1, 0, 0, -1);
  // Kept in the state so that incoming register data can be directed to this endpoint.
  dev->DevState->rawDataEPId = node->EPId;
  node->ReceivedDataFunc = &RawDataReceivedData;
  node = DeviceStateCreateEP(dev, group, raw, NodeDefs::KT7::Raw::Write, 0, 0, -1, 0, 0, -1);
  // The restriction to local clients follows below while the tree lock is still held, so the node
  // gets its flag before the lock is released.
  node->WriteDataByteArrayFunc = &RawWriteDataByteArray;
  // Any register, the CPU's program and control word included: local clients only.
  dev->DevState->tree->endpoints.at(node->EPId)->localWriteOnly = true;
  return VQ_SUCCESS;
}

}  // namespace norvex
