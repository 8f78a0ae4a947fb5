// Device worker thread: construction, start-up (transport, host announcement,
// self-description, node tree, background tasks), the poll step and
// shut-down. A step feeds the command records into the device tree and the
// sample reads, hands both batches to the session feed, then runs the
// background tasks, the rate check with the statistics publication, the
// session upkeep and the pacing.

#include "vqAsyncDeviceImpl.hpp"

#include "DeviceBackgroundTask.hpp"
#include "DeviceBase.hpp"
#include "DeviceID.hpp"
#include "DeviceRecords.hpp"
#include "DeviceTransport.hpp"
#include "MismatchLog.hpp"
#include "MonotonicClock.hpp"
#include "NodeBase.hpp"
#include "ReplyWaits.hpp"
#include "SessionDataImpl.hpp"
#include "SessionFeed.hpp"
#include "SleepMs.hpp"
#include "StepPacing.hpp"
#include "TransportStatistics.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/exception/diagnostic_information.hpp>

namespace norvex {
namespace impl {

namespace {

constexpr std::uint32_t kHostPresentAddress = 0x1000;
constexpr std::uint32_t kDescriptionAddress = 0;
constexpr std::size_t kDescriptionBytes = 3200;
constexpr std::uint64_t kDescriptionTimeoutNs = 5'000'000'000ull;
constexpr const char* kAsterisks = "**********************************************";

}  // namespace

vqAsyncDeviceImpl::vqAsyncDeviceImpl(const std::string& name, exception::ExceptionCarrier& carrier,
                                     const std::shared_ptr<DeviceID>& device)
    : vqAsyncDeviceImpl(name, carrier, device, DeviceBase::create(device)) {}

vqAsyncDeviceImpl::vqAsyncDeviceImpl(const std::string& name, exception::ExceptionCarrier& carrier,
                                     std::shared_ptr<DeviceID> device, std::shared_ptr<DeviceBase> model)
    : VQAsyncDeviceImplBase(name, carrier),
      transport_i(std::make_unique<DeviceTransport>()),
      deviceId_i(std::move(device)),
      deviceModel_i(std::move(model)),
      pacing_i(std::make_unique<StepPacing>()),
      statistics_i(std::make_unique<TransportStatistics>()),
      mismatches_i(std::make_unique<MismatchLog>()),
      replies_i(std::make_unique<ReplyWaits>()) {
  if (!deviceId_i || !deviceModel_i) VQ_THROW(VQInternalException("A device worker needs a device and a model."));
  globalState_i.deviceModel_i = deviceModel_i;
  feed_i = std::make_unique<SessionFeed>(globalState_i, *deviceModel_i, *mismatches_i);
}

vqAsyncDeviceImpl::~vqAsyncDeviceImpl() { deviceId_i->setListed(false); }

bool vqAsyncDeviceImpl::isPidStreamAddress(std::uint32_t address) { return impl::isPidStreamAddress(address); }

std::string vqAsyncDeviceImpl::getSerialStr() { return "DEV" + std::to_string(deviceId_i->getSerial()); }

// --- Start-up and shut-down -------------------------------------------------

void vqAsyncDeviceImpl::pre() {
  transport_i->open(*deviceId_i);
  const std::uint32_t serial = transport_i->io().getSerial();
  deviceModel_i->serial_i = serial;
  deviceModel_i->serialText_i = "dev" + std::to_string(serial);
  VQLOG(status) << "Connecting to device " << serial << "...";

  transport_i->announceHost();
  transport_i->writeWord(kHostPresentAddress, 1);
  try {
    const std::vector<std::uint8_t> description = readDescription();
    deviceModel_i->parseFeatureList(description);
    buildTree();
  } catch (...) {
    // The device believes a host holds it until told otherwise.
    releaseDevice();
    throw;
  }

  // Logged first: whoever sees the device connected finds the line already written.
  VQLOG(status) << "Successfully connected to device " << transport_i->io().getSerial() << ".";
  connected_i = true;
  setPriority(high);
}

std::vector<std::uint8_t> vqAsyncDeviceImpl::readDescription() {
  transport_i->request(kDescriptionAddress, kDescriptionBytes / 4, 0);
  std::vector<std::uint8_t> description;
  description.reserve(kDescriptionBytes);
  // The time-out counts from the last description record, not from the request.
  std::uint64_t start = monotonicNs();
  while (description.size() < kDescriptionBytes) {
    const std::uint64_t iteration = monotonicNs();
    sleepMs(10);
    seqCmd_i.clear();
    seqData_i.clear();
    transport_i->io().poll(seqCmd_i, seqData_i);
    for (const Seq_t& record : seqCmd_i) {
      latestTimeStamp_i = record.timeStamp_i;
      if (record.address() != kDescriptionAddress) continue;
      description.insert(description.end(), record.data_i, record.data_i + record.length_i);
      const bool endMarker = (record.flags_i & Seq_t::kFlagEndMarker) != 0;
      if (description.size() < kDescriptionBytes && endMarker) {
        VQLOG(warning) << "Got feature list block with end marker before end of feature list. "
                       << "Will restart parsing.";
        description.clear();
      } else if (description.size() >= kDescriptionBytes && !endMarker) {
        VQ_THROW(VQIOConnectionResetException(
            "Missing end marker in the last feature list package. Seems to be buffer garbage."));
      }
      start = iteration;
    }
    if (iteration - start > kDescriptionTimeoutNs) {
      VQ_THROW(VQIOConnectionResetException("Device features readout timeout"));
    }
  }
  return description;
}

void vqAsyncDeviceImpl::buildTree() {
  deviceModel_i->subscribeNodes(nodes_i);
  for (const auto& entry : nodes_i) {
    if (entry.second->hasFlag(SERVER_SIDE)) entry.second->updateTimeStamp(latestTimeStamp_i);
  }
  deviceModel_i->createTree(paths_i);
  treeBuilt_i = true;

  std::list<std::shared_ptr<DeviceBackgroundTask>> tasks;
  std::vector<std::shared_ptr<SessionDataImpl>> sessions;
  deviceModel_i->createBackgroundTasks(tasks, sessions);
  if (!tasks.empty()) {
    std::lock_guard<std::mutex> lock(backgroundTasksMutex_i);
    backgroundTasks_i.splice(backgroundTasks_i.end(), tasks);
  }
  for (const auto& session : sessions) appendSession(session);
}

void vqAsyncDeviceImpl::releaseDevice() noexcept {
  try {
    transport_i->writeWord(kHostPresentAddress, 0);
  } catch (const std::exception& e) {
    VQLOG(warning) << "Could not release the device after a failed start-up: " << e.what();
  }
}

void vqAsyncDeviceImpl::post() {
  // No step runs after this: whoever still waits for a reply waits in vain.
  endWaits();
  if (!connected_i) return;
  try {
    transport_i->writeWord(kHostPresentAddress, 0);
    // Gives the device time to take the release before the transport closes.
    sleepMs(500);
    VQLOG(debug) << "Disconnected interface.";
  } catch (const std::exception& e) {
    VQLOG(warning) << "Exception during deconstructor. " << e.what();
  }
  connected_i = false;
}

void vqAsyncDeviceImpl::endWaits() { replies_i->end(sessions()); }

// --- The poll step --------------------------------------------------------------

void vqAsyncDeviceImpl::run() {
  try {
    step();
  } catch (const VQIOConnectionResetException& e) {
    VQLOG(status) << "Lost TCPIP socket connection ( " << e.what() << ").";
    endWaits();
    VQ_THROW(VQIOConnectionResetException(e.what()));
  } catch (const VQDeviceException& e) {
    VQLOG(error) << kAsterisks;
    VQLOG(error) << "Error: " << boost::diagnostic_information(e);
    VQLOG(error) << kAsterisks;
  } catch (...) {
    endWaits();
    throw;
  }
}

void vqAsyncDeviceImpl::step() {
  statistics_i->countStep();
  seqCmd_i.clear();
  seqData_i.clear();
  transport_i->io().poll(seqCmd_i, seqData_i);
  const std::uint64_t now = monotonicNs();
  const bool idle = seqCmd_i.empty() && seqData_i.empty();
  if (!seqCmd_i.empty()) handleCommandRecords();
  if (!seqData_i.empty()) handleDataRecords(now);
  feed_i->wakeDue(sessions(), now);

  runBackgroundTasks();
  checkRate(now);
  processSessions(now);
  for (const auto& session : sessions()) session->dispatchRequests(transport_i->mutex(), transport_i->handle());
  pace(idle);
}

void vqAsyncDeviceImpl::handleCommandRecords() {
  for (const Seq_t& record : seqCmd_i) {
    const std::uint32_t address = record.address();
    if (address != kDemodStream && !isPidStream(record) && record.length_i != 0) {
      std::lock_guard<std::mutex> lock(treeMutex_i);
      walkAppend(nodes_i, record, globalState_i, gatingState_i, true);
    }
    if (replies_i->sampleReads().pending()) handleGetSampleData(address, record);
    if (record.id_i == 0 && (record.flags_i & Seq_t::kFlagTimeStamp) == 0) {
      latestTimeStamp_i = seqCmd_i.back().timeStamp_i;
    }
  }
  feed_i->takeCommandBatch(sessions(), seqCmd_i);
}

void vqAsyncDeviceImpl::handleDataRecords(std::uint64_t now) {
  feed_i->takeDataBatch(sessions(), seqData_i, now);
  SampleReads& reads = replies_i->sampleReads();
  if (!reads.pending()) return;
  for (const Seq_t& record : seqData_i) {
    if (reads.pending()) handleGetSampleData(record.address(), record);
  }
}

void vqAsyncDeviceImpl::handleGetSampleData(std::uint32_t address, const Seq_t& record) {
  replies_i->sampleReads().complete(address, [&](std::uint32_t nodeAddress) -> std::shared_ptr<NodeBase> {
    const auto it = nodes_i.find(nodeAddress);
    if (it == nodes_i.end()) return nullptr;
    NodeBase& node = *it->second;
    std::lock_guard<std::mutex> treeLock(treeMutex_i);
    node.clear();
    if (address == kDemodStream) {
      node.append(record, nodeAddress & 0xF, globalState_i, gatingState_i);
      // A record without this demodulator leaves the read waiting for the next.
      if (node.isEmpty()) return nullptr;
    } else {
      const std::size_t consumed = node.append(record, globalState_i, gatingState_i);
      if (consumed != record.length_i) mismatches_i->report(node, consumed, record.length_i);
    }
    return node.cloneWithLast();
  });
}

void vqAsyncDeviceImpl::runBackgroundTasks() {
  std::lock_guard<std::mutex> lock(backgroundTasksMutex_i);
  for (auto it = backgroundTasks_i.begin(); it != backgroundTasks_i.end();) {
    // Only the list still holds the task: its owner has let go of it.
    if (it->use_count() == 1) {
      VQLOG(debug) << "is unique";
      it = backgroundTasks_i.erase(it);
      continue;
    }
    if (!(*it)->execute(transport_i->mutex(), transport_i->handle())) {
      VQLOG(debug) << "is done";
      try {
        deviceModel_i->backgroundTaskFinished(*it);
      } catch (const VQNotFoundException& e) {
        // Someone else still holds a task the model has already let go of.
        VQLOG(warning) << e.what();
      }
    }
    ++it;
  }
}

void vqAsyncDeviceImpl::checkRate(std::uint64_t now) {
  pacing_i->check(
      now, transport_i->io(), statistics_i->due(now),
      [&](const IOStatistics& command, const IOStatistics& data) { publishStatistics(now, command, data); });
}

void vqAsyncDeviceImpl::publishStatistics(std::uint64_t now, const IOStatistics& command, const IOStatistics& data) {
  transport_i->io().keepAlive(true, latestTimeStamp_i);
  const std::uint64_t stamp = latestTimeStamp_i;
  // The device tree holds the latest figures too, so that a get answers
  // what a subscriber receives.
  {
    std::lock_guard<std::mutex> lock(treeMutex_i);
    statistics_i->rows(command, data, *pacing_i, [&](std::uint32_t address, auto value) {
      storeTreeValue(address, &value, sizeof value, stamp);
    });
  }
  for (const auto& session : sessions()) {
    SessionDataImpl& s = *session;
    bool appended = false;
    statistics_i->rows(command, data, *pacing_i, [&](std::uint32_t address, auto value) {
      appended |= s.appendValue(address, value, globalState_i, stamp);
    });
    if (appended) s.notifyReader();
  }
  statistics_i->published(now, command, data);
}

void vqAsyncDeviceImpl::storeTreeValue(std::uint32_t address, const void* bytes, std::size_t size,
                                       std::uint64_t timeStamp) {
  const auto it = nodes_i.find(address);
  if (it == nodes_i.end()) return;
  it->second->clear();
  it->second->append(Seq_t::ofValue(address, bytes, size, timeStamp), globalState_i, gatingState_i);
}

void vqAsyncDeviceImpl::pace(bool idle) {
  // The pause and the idle wait end as soon as the device sends or a session
  // asks for something, so neither holds up data nor a reply; at most 1 ms,
  // so the rate check and the statistics keep their times.
  // When nothing came, it waits for the sockets rather than poll them again at once.
  const std::vector<int>& readiness = transport_i->readinessHandles();
  if (pacing_i->pauseDue(idle, !readiness.empty())) waitForWork(std::chrono::milliseconds(1), readiness);
}

}  // namespace impl
}  // namespace norvex
