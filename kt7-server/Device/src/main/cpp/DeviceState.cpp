// The device state record of one instrument: creation and teardown, timers,
// the counting of tree updates and read-backs that ends in the announcement
// of a complete device tree, and the operations the node groups call.

#include "DeviceState.hpp"

#include "KT7Server.hpp"
#include "KT7ServerNode.hpp"
#include "VQLogger.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>

#include <cassert>
#include <cstring>

namespace norvex {

namespace {

// Gives every input the same default table of 30 ranges: 0.005, then 0.01 to 0.10 in steps of
// 0.01, then 0.2 to 2.0 in steps of 0.1. All correction factors start at 1.0.
void fillGainTables(DeviceState& state) {
  std::vector<SigInGainRangeValue> table;
  double previous = 0.0;
  auto add = [&](double range) {
    assert(range > previous && "GainRangeDefault not ordered ascending!");
    previous = range;
    // The device's ranges come as single-precision numbers; so do these.
    table.push_back(SigInGainRangeValue{double(float(range)), 0, 0, 1.0});
  };
  add(0.005);
  for (int i = 1; i <= 10; ++i) add(0.01 * i);
  // Starts at 2 because the loop before has already ended on 0.1; a second 0.1 would break the
  // ascending order that the assertion checks.
  for (int i = 2; i <= 20; ++i) add(0.1 * i);
  for (auto& input : state.gainRangeTable) {
    for (auto& t : input) t = table;
  }
  for (auto& input : state.gainCorrection) input.fill(1.0);
}

// Sessions answer a request the node has no handler for themselves (a write
// of a kind it takes none of, a read of a node that only streams) instead of
// queuing it for the device, which would drop it without an answer.
void markAnsweredRequests(DeviceState& state) {
  if (!state.tree) return;
  for (const auto& entry : state.endpoints.nodes) {
    const auto endpoint = state.tree->endpoints.find(entry.first);
    if (endpoint == state.tree->endpoints.end() || !entry.second) continue;
    const DeviceStateEPNode& node = *entry.second;
    // The mask is built anew from the handlers set at this moment. A handler changed later shows
    // up only when the next tree update ends.
    endpoint->second->answers = (node.ReadDataFunc ? answers::kReads : 0u) |
                                (node.WriteDataNumberFunc ? answers::kNumbers : 0u) |
                                (node.WriteDataByteArrayFunc ? answers::kByteArrays : 0u);
  }
}

}  // namespace

// ---- the handle ----

vqDevice::vqDevice(const std::shared_ptr<DeviceID>& identifier)
    : usb_i(std::make_unique<IOKT7_USB>(identifier)),
      rdFifo_i(std::make_shared<RdFifo>()),
      wrFifo_i(std::make_shared<WrFifo>()) {}

vqDevice::~vqDevice() = default;

// A write timeout clears both pipes and then goes on as a VQDeviceException, so callers still see
// the failure. Other exceptions pass through unchanged.
void vqDevice::flush() {
  try {
    usb_i->flushWriteBuffer();
  } catch (const VQIOTimeoutException&) {
    VQLOG(error) << "Warning: Clearing bulk pipes ...";
    usb_i->clearPipe(0);
    usb_i->clearPipe(1);
    VQ_THROW(VQDeviceException("Device does no more receive write data."));
  }
}

// Universal time keeps the intervals measured between two calls free of daylight-saving jumps.
Ptime vqDevice::now() const { return boost::posix_time::microsec_clock::universal_time(); }

// ---- announcements ----

VQ_STATUS DeviceStatePushDeviceMessage(const std::shared_ptr<TreeNode>& root, char message) {
  const std::shared_ptr<Server> server = GlobalServer::get();
  // With no server or server node there is nobody to tell. This counts as success, so callers do
  // not keep the message for another try.
  if (!server || !server->serverNode()) return VQ_SUCCESS;
  try {
    // An overflow is turned into a status, which lets DeviceStateTreeUpdateEnd store the message
    // and the periodic pass repeat it.
    server->serverNode()->pushDeviceMessage(root, message);
  } catch (const VQOverflowException&) {
    return VQ_OVERFLOW;
  }
  return VQ_SUCCESS;
}

// The message codes are 0 for removed, 1 for added and 2 for changed; pendingAnnouncement holds
// the same codes.
VQ_STATUS DeviceStatePushDeviceRemoved(const std::shared_ptr<TreeNode>& root) {
  return DeviceStatePushDeviceMessage(root, 0);
}
VQ_STATUS DeviceStatePushDeviceAdded(const std::shared_ptr<TreeNode>& root) {
  return DeviceStatePushDeviceMessage(root, 1);
}
VQ_STATUS DeviceStatePushDeviceChanged(const std::shared_ptr<TreeNode>& root) {
  return DeviceStatePushDeviceMessage(root, 2);
}

// ---- life cycle ----

VQ_STATUS DeviceStateInit(vqDevice* dev) {
  dev->DevState = std::make_unique<DeviceState>();
  DeviceState& state = *dev->DevState;
  const VQ_STATUS mapStatus = FeatureMapInit(state.featureMap);
  if (mapStatus != VQ_SUCCESS) {
    // Only the record is dropped here. DeviceStateClose would also call FeatureMapDestroy, on a
    // map whose setup has just failed.
    dev->DevState.reset();
    return mapStatus;
  }
  state.slots.reset(new RoutingSlot[kRoutingSlots]);
  // The stamps take over the current counters. Adding or resetting an endpoint raises changeCount,
  // so a later difference shows that the endpoint table has changed.
  state.subAddressStamp = state.featureMap.subAddressCount;
  state.endpointStamp = state.endpoints.changeCount;
  // No endpoint is assigned yet; DeviceStateSetStats drops a value when it finds no node for the
  // id.
  state.statsEndpoints.fill(-1);
  state.print.device = dev;
  fillGainTables(state);
  // All timers live in the record itself. The free list points into this fixed pool, so starting a
  // timer allocates no entry and can run out.
  for (auto& entry : state.timerEntries) state.freeTimers.push_back(&entry);
  VQ_STATUS status = DeviceStateCreateStatsNodes(dev);
  if (status == VQ_SUCCESS) status = DeviceStateInitDefaults(dev);
  if (status != VQ_SUCCESS) {
    DeviceStateClose(dev);
    return status;
  }
  // State 1 makes the next periodic pass send the first feature-list request; 0 leaves the
  // sequence idle.
  state.featureListState = (state.headerLength != 0 && state.listName != nullptr) ? 1 : 0;
  return VQ_SUCCESS;
}

// A non-zero header length and a list name are what DeviceStateInit checks before it starts the
// feature-list sequence, so this has to run before that check.
VQ_STATUS DeviceStateInitDefaults(vqDevice* dev) {
  DeviceState& state = *dev->DevState;
  state.featureListAddress = kFeatureListAddress;
  state.headerLength = 12;
  state.listName = "FEATURE ";
  state.sigInRanges.fill(0.0);
  state.demodInputSelect.fill(-1);
  return VQ_SUCCESS;
}

// Calling this on a closed device does nothing. The tree goes first, then the feature map, the
// endpoints and the record. If the map cannot be destroyed the record stays, and a second call
// carries on from there because the tree is already released.
VQ_STATUS DeviceStateClose(vqDevice* dev) {
  if (!dev->DevState) return VQ_SUCCESS;
  DeviceState& state = *dev->DevState;
  if (state.tree) {
    std::shared_ptr<TreeNode> root;
    {
      // The inner block ends the remover's life before the announcement goes out, while the shared
      // pointer keeps the root node alive for the message.
      DispatcherTreeRemover remover(state.tree);
      root = remover.root();
    }
    // Clients are told of a removal only if the tree was announced to them. A failed push is
    // logged and does not stop the teardown.
    if (state.treeAnnounced && DeviceStatePushDeviceRemoved(root) != VQ_SUCCESS) {
      VQLOG(error) << "Can't push device message!";
    }
    state.tree.reset();
  }
  const VQ_STATUS status = FeatureMapDestroy(state.featureMap);
  if (status != VQ_SUCCESS) return status;
  DeviceStateEPNodesClear(state.endpoints);
  dev->DevState.reset();
  return VQ_SUCCESS;
}

// ---- timers ----

VQ_STATUS DeviceStateTimerStart(vqDevice* dev, boost::posix_time::time_duration duration, TimerCallback_t callback,
                                DeviceStateTimer** handle) {
  DeviceState& state = *dev->DevState;
  // The pool is used up; no timer is started and the handle is left untouched.
  if (state.freeTimers.empty()) return VQ_LENGTH;
  DeviceStateTimer* timer = state.freeTimers.back();
  state.freeTimers.pop_back();
  timer->callback = callback;
  timer->start = state.currentTime;
  // Before DeviceStateSetCurrentTime has supplied a time there is nothing to count from. The
  // expiry then stays unset, and the expiry scan passes over such a timer until it is cancelled.
  timer->expiry = state.currentTime.is_special() ? Ptime() : state.currentTime + duration;
  timer->newer = nullptr;
  // The list is kept in order of starting, not of expiry: a timer of 10 s started before one of 1
  // s stays ahead of it. The expiry scan therefore cannot stop at the first timer that is not due.
  timer->older = state.newestTimer;
  if (state.newestTimer != nullptr) state.newestTimer->newer = timer;
  state.newestTimer = timer;
  if (state.oldestTimer == nullptr) state.oldestTimer = timer;
  if (handle != nullptr) *handle = timer;
  return VQ_SUCCESS;
}

// Null and entries already in the free list are accepted, so cancelling twice in a row does no
// harm. A handle belongs to its starter only until the timer fires or is cancelled; after that the
// entry may serve another timer.
VQ_STATUS DeviceStateTimerCancel(vqDevice* dev, DeviceStateTimer* timer) {
  DeviceState& state = *dev->DevState;
  if (timer == nullptr) return VQ_SUCCESS;
  for (DeviceStateTimer* free : state.freeTimers) {
    if (free == timer) return VQ_SUCCESS;
  }
  if (timer->older != nullptr) timer->older->newer = timer->newer;
  if (timer->newer != nullptr) timer->newer->older = timer->older;
  if (state.oldestTimer == timer) state.oldestTimer = timer->newer;
  if (state.newestTimer == timer) state.newestTimer = timer->older;
  timer->newer = timer->older = nullptr;
  state.freeTimers.push_back(timer);
  return VQ_SUCCESS;
}

void DeviceStateSetCurrentTime(vqDevice* dev, Ptime now) {
  DeviceState& state = *dev->DevState;
  state.currentTime = now;
  DeviceStateTimer* timer = state.oldestTimer;
  while (timer != nullptr) {
    DeviceStateTimer* next = timer->newer;
    if (!timer->expiry.is_special() && timer->expiry <= now) {
      const TimerCallback_t callback = timer->callback;
      // Released before the callback runs, so the callback can start a timer even if the pool was
      // empty. The function pointer was copied first because the entry may be reused at once. A
      // timer of zero length started there is already due and fires within this same call.
      DeviceStateTimerCancel(dev, timer);
      if (callback != nullptr) callback(dev);
      // The callback may have started or cancelled timers: start over.
      if (!dev->DevState) return;
      next = state.oldestTimer;
    }
    timer = next;
  }
}

// Feeds the value to the endpoint's receive handler as 8 raw bytes, in the way device data is
// passed on. Values outside 0 to 9 and missing nodes are ignored, but a failing handler throws.
void DeviceStateSetStats(vqDevice* dev, StatsValue statsValue, double value) {
  if (statsValue < 0 || statsValue > 9 || !dev->DevState) return;
  const EPNodePtr node = DeviceStateEPNodesGet(dev->DevState->endpoints,
                                               dev->DevState->statsEndpoints[std::size_t(statsValue)]);
  if (!node || node->ReceivedDataFunc == nullptr) return;
  std::uint8_t bytes[8];
  std::memcpy(bytes, &value, 8);
  const VQ_STATUS status = node->ReceivedDataFunc(dev, node, bytes, 8);
  if (status != VQ_SUCCESS) VQ_THROW(VQDeviceException((boost::format("Can't get stats, error %i") % status).str()));
}

// ---- tree updates ----

VQ_STATUS DeviceStateTreeUpdateBegin(vqDevice* dev, const char*) {
  // Updates nest. Begin gives 1, a first read-back raises it to 2, End lowers it to 1, and the
  // last read-back brings it to 0, which triggers the announcement. The text argument is not used.
  ++dev->DevState->pendingUpdates;
  return VQ_SUCCESS;
}

VQ_STATUS DeviceStateTreeUpdateEnd(vqDevice* dev, const char*) {
  DeviceState& state = *dev->DevState;
  if (--state.pendingUpdates != 0) return VQ_SUCCESS;
  // Has to come before the push, so that the answer masks are set by the time clients hear of the
  // tree.
  markAnsweredRequests(state);
  const std::shared_ptr<TreeNode> root = state.tree ? state.tree->root : nullptr;
  const char message = state.treeAnnounced ? 2 : 1;
  const VQ_STATUS pushed = !root                 ? VQ_SUCCESS
                           : state.treeAnnounced ? DeviceStatePushDeviceChanged(root)
                                                 : DeviceStatePushDeviceAdded(root);
  if (pushed != VQ_SUCCESS) {
    // The server node is full: the periodic handling tries again.
    VQLOG(warning) << "Can't push device message now, will try again.";
    // NOLINTNEXTLINE(bugprone-signed-char-misuse): message codes are signed; the sign is kept.
    state.pendingAnnouncement = message;
  }
  // The rest belongs to the first complete tree only: it marks the device as initialized and
  // starts the LED animation. A push that failed above does not hold this back.
  if (state.treeAnnounced) return VQ_SUCCESS;
  dev->initialized_i = true;
  VQLOG(info) << "Start LED animation.";
  if (!state.ledRunning) {
    state.ledRunning = true;
    state.ledStep = 0;
    // An unset time makes ledAnimation start its clock in its next pass, so the state written here
    // lasts at least one interval.
    state.ledLastStep = Ptime();
    for (std::uint32_t address : state.ledAddresses) DeviceStateQueueWord(dev, address, 1);
    dev->flush();
  }
  state.treeAnnounced = true;
  return VQ_SUCCESS;
}

// Only the step from 0 to 1 read-backs opens a tree update; further ones join it. The count is
// compared rather than the status, because an unknown endpoint also returns success.
VQ_STATUS DeviceStateEnableStreamEP(vqDevice* dev, std::int32_t EPId) {
  DeviceStateEPNodes& table = dev->DevState->endpoints;
  const std::int32_t before = table.readbackCount;
  const VQ_STATUS status = DeviceStateEPNodesEnableStream(table, EPId);
  if (before == 0 && table.readbackCount == 1) ++dev->DevState->pendingUpdates;
  return status;
}

namespace {
// The first endpoint to be read back opened a tree update; the last one to
// leave the count, by its answer or by its removal, ends it.
VQ_STATUS endReadbacks(vqDevice* dev, std::int32_t countBefore, VQ_STATUS status) {
  // Needs a count above 0 beforehand. Otherwise an answer for an endpoint nobody was waiting for
  // would end an update it had not opened.
  if (countBefore > 0 && dev->DevState->endpoints.readbackCount == 0) {
    return DeviceStateTreeUpdateEnd(dev, "VQ_STATUS DeviceStateReadbackDone(vqDevice*, int)");
  }
  return status;
}
}  // namespace

VQ_STATUS DeviceStateReadbackDone(vqDevice* dev, std::int32_t EPId) {
  DeviceStateEPNodes& table = dev->DevState->endpoints;
  // Read before the endpoint is taken out, since endReadbacks has to see the count change from
  // above 0 to 0.
  const std::int32_t before = table.readbackCount;
  return endReadbacks(dev, before, DeviceStateEPNodesDisableStream(table, EPId));
}

// ---- node groups ----

std::shared_ptr<TreeNode> DeviceStateNodeGroupGetRootNode(vqDevice*, DeviceStateNodeGroup* group) {
  return group->root;
}

// Stores the row's index, not its pointer; DeviceStateNodeGroupClear removes rows by that index.
VQ_STATUS DeviceStateNodeGroupAddFeature(vqDevice* dev, DeviceStateNodeGroup* group, Feature* row) {
  int index = -1;
  const VQ_STATUS status = FeatureMapGetIndex(dev->DevState->featureMap, row, &index);
  if (status != VQ_SUCCESS) return status;
  if (index < 0) return VQ_NOT_FOUND;
  group->features.insert(index);
  return VQ_SUCCESS;
}

VQ_STATUS DeviceStateNodeGroupAddEP(vqDevice*, DeviceStateNodeGroup* group, const EPNodePtr& node) {
  if (!group->endpoints.insert(node->EPId).second) VQLOG(debug) << "Already registered!";
  return VQ_SUCCESS;
}

VQ_STATUS DeviceStateNodeGroupClear(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root) {
  DeviceState& state = *dev->DevState;
  std::set<int> rows;
  // A removed endpoint's read-back never arrives: it leaves the count here.
  const std::int32_t readbacksBefore = state.endpoints.readbackCount;
  VQ_STATUS reset = VQ_SUCCESS;
  for (std::int32_t EPId : group->endpoints) {
    const EPNodePtr node = DeviceStateEPNodesGet(state.endpoints, EPId);
    if (!node) continue;
    // Noted before the reset, which sets featureRow to -1.
    if (node->featureRow >= 0) rows.insert(node->featureRow);
    reset = DeviceStateEPNodesReset(state.endpoints, EPId);
    // Leaves the loop instead of returning, so that read-backs already taken out of the count can
    // still end their update.
    if (reset != VQ_SUCCESS) break;
  }
  // This may announce the tree while the group's children are still in it. A caller that holds its
  // own update open delays the message until they are gone.
  reset = endReadbacks(dev, readbacksBefore, reset);
  if (reset != VQ_SUCCESS) return reset;
  // Rows the group entered without endpoints go as well.
  rows.insert(group->features.begin(), group->features.end());
  for (int row : rows) {
    const VQ_STATUS status = FeatureMapRemove(state.featureMap, row);
    if (status != VQ_SUCCESS) return status;
    // Rows are taken off one by one, so after a failure a second call finds only those that
    // remain.
    group->features.erase(row);
  }
  group->endpoints.clear();
  return DispatcherTreeRemoveNodeChildren(state.tree, root);
}

// ---- endpoint nodes ----

VQ_STATUS DeviceStateSetEPData(vqDevice* dev, const EPNodePtr& node, std::uint32_t length, const std::uint8_t* bytes) {
  return DeviceStateEPNodeSetBuffer(dev, node, length, bytes);
}

VQ_STATUS DeviceStateConnectEPBuffer(vqDevice* dev, const EPNodePtr& node, std::int32_t dataType) {
  node->fifo = DispatcherTreeBufferEndpoint(dev->DevState->tree, node->EPId, dataType);
  return VQ_SUCCESS;
}

VQ_STATUS DeviceStateAddEPAddress(vqDevice* dev, const EPNodePtr& node, std::uint32_t repetition,
                                  std::uint32_t offset) {
  // An endpoint without a feature row has no register to route, so there is nothing to add and
  // this is no error.
  if (node->featureRow < 0) return VQ_SUCCESS;
  return FeatureMapAddSubAddress(dev->DevState->featureMap, node->featureRow, repetition, offset, node->length,
                                 node->EPId);
}

VQ_STATUS DeviceStateRequestEPData(vqDevice* dev, const EPNodePtr& node, std::uint32_t address) {
  // The value buffer sets the length of the transfer. Without one, VQ_LENGTH goes back and ends
  // the current pass of due writes and reads.
  if (!node->value || node->valueSize == 0) return VQ_LENGTH;
  if (address != 0) dev->usb().queueRequestData(address, node->valueSize);
  return VQ_SUCCESS;
}

VQ_STATUS DeviceStateWriteEPBuffer(vqDevice* dev, const EPNodePtr& node, std::uint32_t address) {
  if (!node->value || node->valueSize == 0) return VQ_LENGTH;
  if (address != 0) {
    dev->usb().queueWriteBegin(address, node->valueSize);
    // The buffer goes out byte for byte, so its content must already be in the device's byte
    // order.
    dev->usb().queueWriteData(node->value.get(), node->valueSize);
  }
  return VQ_SUCCESS;
}

// Sends the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12. The
// word is only queued here; vqDevice::flush pushes it out.
void DeviceStateQueueWord(vqDevice* dev, std::uint32_t address, std::uint32_t value) {
  std::uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = std::uint8_t(value >> (8 * i));
  dev->usb().queueWriteBegin(address, 4);
  dev->usb().queueWriteData(bytes, 4);
}

VQ_STATUS DeviceStateAddLedAddress(vqDevice* dev, std::uint32_t address) {
  try {
    dev->DevState->ledAddresses.push_back(address);
  } catch (const std::bad_alloc&) {
    return VQ_OUT_OF_MEMORY;
  }
  return VQ_SUCCESS;
}

}  // namespace norvex
