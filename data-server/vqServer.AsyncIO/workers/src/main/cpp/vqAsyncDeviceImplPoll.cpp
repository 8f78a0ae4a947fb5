// Device worker: one step of the poll loop. Records of the command stream go
// into the device tree and the subscribed session buffers and complete the
// replies the session threads wait for; records of the data stream go into
// the session buffers only. Then come the background tasks, the rate check
// with the statistics publication, the session upkeep and the pacing.

#include "vqAsyncDeviceImpl.hpp"

#include "DemodBatchDecoder.hpp"
#include "DeviceBackgroundTask.hpp"
#include "DeviceBase.hpp"
#include "LittleEndian.hpp"
#include "MonotonicClock.hpp"
#include "Node.hpp"
#include "SampleReads.hpp"
#include "ServerRowAddresses.hpp"
#include "SessionDataImpl.hpp"
#include "StepPacing.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <algorithm>
#include <exception>

namespace norvex {
namespace impl {

namespace {

constexpr std::uint32_t kDemodStream = 0xC000;
constexpr std::uint32_t kPidStream = 0xA800;
constexpr std::uint32_t kPidStreamStride = 0x100;
// A model builds stream nodes for at most this many PID controllers.
constexpr std::uint32_t kPidStreamUnits = 10;
constexpr std::uint32_t kServerSide = 0xF0000000;
constexpr std::uint64_t kStatsNs = 1'000'000'000;
// Shortest time between two wake-ups of a session for stream data: 1 ms
// while few sessions take a stream. With more, it grows so that they are
// woken about kStreamWakesPerMs times a millisecond together (each wake-up
// costs its thread a switch in and out), up to kStreamWakeMaxNs.
constexpr std::uint64_t kStreamWakeNs = 1'000'000;
constexpr std::uint64_t kStreamWakeMaxNs = 10'000'000;
constexpr std::uint64_t kStreamWakesPerMs = 8;
constexpr const char* kAsterisks = "**********************************************";
// A node that keeps refusing its records would flood the log.
constexpr std::uint64_t kMismatchesLogged = 10;

bool isPidStream(const Seq_t& record) { return vqAsyncDeviceImpl::isPidStreamAddress(record.address_i); }

// Appends the record to the node at its address and hands what that node
// leaves to the nodes at the following addresses.
void walkAppend(const SessionDataImpl::NodeMap& nodes, Seq_t record, GlobalState& global, TimeStampGatingState& gates,
                bool clearFirst) {
  for (;;) {
    const auto it = nodes.find(record.address());
    if (it == nodes.end()) return;
    if (clearFirst) it->second->clear();
    const std::size_t consumed = it->second->append(record, global, gates);
    if (consumed == 0 || consumed >= record.length_i) return;
    record.data_i += consumed;
    record.length_i -= consumed;
    record.address_i += static_cast<std::uint32_t>(consumed);
  }
}

}  // namespace

// Every controller the tree can have, not only the first four: records of a
// fifth controller must not fall through to the raw node, which refuses them.
bool vqAsyncDeviceImpl::isPidStreamAddress(std::uint32_t address) {
  const std::uint32_t offset = (address & ~0x3u) - kPidStream;
  return (address & ~0x3u) >= kPidStream && offset % kPidStreamStride == 0 &&
         offset / kPidStreamStride < kPidStreamUnits;
}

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
  ++loops_i;
  seqCmd_i.clear();
  seqData_i.clear();
  io_i->poll(seqCmd_i, seqData_i);
  const std::uint64_t now = monotonicNs();
  const bool idle = seqCmd_i.empty() && seqData_i.empty();
  if (!seqCmd_i.empty()) handleCommandRecords();
  if (!seqData_i.empty()) handleDataRecords(now);
  wakeDueSessions(now);

  runBackgroundTasks();
  checkRate(now);
  processSessions(now);
  for (const auto& session : sessions()) session->dispatchRequests(ioMutex_i, io_i);
  pace(idle);
}

void vqAsyncDeviceImpl::handleCommandRecords() {
  for (const Seq_t& record : seqCmd_i) {
    const std::uint32_t address = record.address();
    if (address != kDemodStream && !isPidStream(record) && record.length_i != 0) {
      std::lock_guard<std::mutex> lock(treeMutex_i);
      walkAppend(nodes_i, record, globalState_i, gatingState_i, true);
    }
    if (sampleReads_i->pending()) handleGetSampleData(address, record);
    if (record.id_i == 0 && (record.flags_i & Seq_t::kFlagTimeStamp) == 0) {
      latestTimeStamp_i = seqCmd_i.back().timeStamp_i;
    }
  }
  // Each session takes the whole batch under one lock, in record order, so a
  // sync answer still arms its gates before the records that follow it.
  demodDecoder().reset(seqCmd_i.size());
  for (const auto& session : sessions()) {
    bool appended = false;
    {
      std::lock_guard<std::mutex> lock(session->dataMutex_i);
      DemodCache& cache = resetDemodCache();
      for (std::size_t r = 0; r < seqCmd_i.size(); ++r) {
        const Seq_t& record = seqCmd_i[r];
        if (!record.isResponse()) appended |= appendToSession(*session, r, record, cache, true);
        if (completeSync(*session, record)) continue;
        appended |= completePendingRead(*session, record);
      }
    }
    if (appended) session->notifyReader();
  }
}

void vqAsyncDeviceImpl::wakeForStream(SessionDataImpl& session, std::uint64_t now) {
  if (now - session.streamWakeNs_i < streamWakeNs_i) {
    session.streamWakePending_i = true;
    return;
  }
  session.streamWakeNs_i = now;
  session.streamWakePending_i = false;
  session.notifyReader();
}

void vqAsyncDeviceImpl::wakeDueSessions(std::uint64_t now) {
  for (const auto& session : sessions()) {
    if (session->streamWakePending_i) wakeForStream(*session, now);
  }
}

void vqAsyncDeviceImpl::handleDataRecords(std::uint64_t now) {
  DemodBatchDecoder& decoder = demodDecoder();
  decoder.reset(seqData_i.size());
  demodRecords_i.clear();
  otherRecords_i.clear();
  for (std::size_t r = 0; r < seqData_i.size(); ++r) {
    (seqData_i[r].address() == kDemodStream ? demodRecords_i : otherRecords_i).push_back(r);
  }
  std::uint64_t streaming = 0;
  for (const auto& session : sessions()) {
    bool appended = false;
    {
      std::lock_guard<std::mutex> lock(session->dataMutex_i);
      if (session->buffers_i.empty()) continue;
      DemodCache& cache = resetDemodCache();
      // A session whose gate waits for a sync answer's time stamp takes the
      // demodulator records one by one; the others take each channel whole.
      if (session->gates_i.gate(GATE_DEMOD).armed_i) {
        for (const std::size_t r : demodRecords_i) appended |= appendToSession(*session, r, seqData_i[r], cache, false);
      } else if (!demodRecords_i.empty()) {
        appended |= appendDemodChannels(*session, cache);
      }
      for (const std::size_t r : otherRecords_i) appended |= appendToSession(*session, r, seqData_i[r], cache, false);
    }
    if (appended) {
      ++streaming;
      wakeForStream(*session, now);
    }
  }
  // A batch that none took (no demodulator record, say) keeps the spacing.
  if (streaming > 0) {
    streamWakeNs_i = std::clamp(kStreamWakeNs * streaming / kStreamWakesPerMs, kStreamWakeNs, kStreamWakeMaxNs);
  }
  if (decoder.error()) std::rethrow_exception(decoder.error());
  if (!sampleReads_i->pending()) return;
  for (const Seq_t& record : seqData_i) {
    if (sampleReads_i->pending()) handleGetSampleData(record.address(), record);
  }
}

bool vqAsyncDeviceImpl::appendDemodChannels(SessionDataImpl& session, DemodCache& cache) {
  fillDemodCache(session, cache);
  bool appended = false;
  for (std::size_t k = cache.first; k < cache.nodes.size(); ++k) {
    Node<SingleDemodDeviceQMB>* node = cache.nodes[k];
    if (!node) continue;
    const auto& samples = demodDecoder().channel(k, seqData_i, demodRecords_i, globalState_i);
    if (samples.empty()) continue;
    node->appendSamples(samples.data(), samples.size());
    appended = true;
  }
  return appended;
}

// One walk over the session's buffers at the channels' addresses: most
// sessions have none there. Only single-demodulator sample nodes take a
// channel out of a demodulator record.
void vqAsyncDeviceImpl::fillDemodCache(SessionDataImpl& session, DemodCache& cache) {
  if (cache.valid) return;
  const auto end = session.buffers_i.lower_bound(kServerSide + static_cast<std::uint32_t>(cache.nodes.size()));
  for (auto it = session.buffers_i.lower_bound(kServerSide); it != end; ++it) {
    const std::size_t k = it->first - kServerSide;
    cache.nodes[k] = dynamic_cast<Node<SingleDemodDeviceQMB>*>(it->second.get());
    if (cache.nodes[k] && cache.first == cache.nodes.size()) cache.first = k;
  }
  cache.valid = true;
}

// The cache keeps its storage from batch to batch.
vqAsyncDeviceImpl::DemodCache& vqAsyncDeviceImpl::resetDemodCache() {
  demodCache_i.nodes.assign(static_cast<std::size_t>(deviceModel_i->demodCount_i), nullptr);
  demodCache_i.first = demodCache_i.nodes.size();
  demodCache_i.valid = false;
  return demodCache_i;
}

DemodBatchDecoder& vqAsyncDeviceImpl::demodDecoder() {
  if (!demodDecoder_i) demodDecoder_i = std::make_shared<DemodBatchDecoder>();
  return *demodDecoder_i;
}

// Data of a record for one session's buffers, under the session's data lock;
// true when a buffer of the session took it. Command records may span
// consecutive nodes; a data record belongs to one node whole.
bool vqAsyncDeviceImpl::appendToSession(SessionDataImpl& session, std::size_t index, const Seq_t& record,
                                        DemodCache& cache, bool walkBuffers) {
  const std::uint32_t address = record.address();
  if (address == kDemodStream) {
    fillDemodCache(session, cache);
    if (cache.first == cache.nodes.size()) return false;
    DemodBatchDecoder& decoder = demodDecoder();
    // The first subscribed channel is decoded before the gate reads the
    // record's time stamp: the decoding checks the record.
    decoder.sample(index, record, cache.first, globalState_i);
    if (session.gates_i.gate(GATE_DEMOD).drops(decoder.timeStamp(index))) return false;
    bool appended = false;
    for (std::size_t k = cache.first; k < cache.nodes.size(); ++k) {
      Node<SingleDemodDeviceQMB>* node = cache.nodes[k];
      if (!node) continue;
      if (const SingleDemodDeviceQMB* sample = decoder.sample(index, record, k, globalState_i)) {
        node->appendSample(*sample);
        appended = true;
      }
    }
    return appended;
  }
  if (isPidStream(record)) {
    bool appended = false;
    for (const std::uint32_t offset : {0u, 4u, 8u}) {
      const auto it = session.buffers_i.find((address | kServerSide) + offset);
      if (it == session.buffers_i.end()) continue;
      it->second->append(record, globalState_i, session.gates_i);
      appended = true;
    }
    return appended;
  }
  if (walkBuffers) {
    if (record.length_i == 0 || session.buffers_i.count(address) == 0) return false;
    walkAppend(session.buffers_i, record, globalState_i, session.gates_i, false);
    return true;
  }
  const auto it = session.buffers_i.find(address);
  if (it == session.buffers_i.end()) return false;
  const std::size_t consumed = it->second->append(record, globalState_i, session.gates_i);
  if (consumed != record.length_i) reportMismatch(*it->second, consumed, record.length_i);
  return true;
}

bool vqAsyncDeviceImpl::completeSync(SessionDataImpl& session, const Seq_t& record) {
  {
    std::lock_guard<std::mutex> lock(session.syncMutex_i);
    if (!session.syncPending_i || record.address() != session.syncAddress_i || record.id_i != session.syncReference_i) {
      return false;
    }
    NodeBase& node = *session.syncNode_i;
    if (record.length_i > node.requestSizeBytes()) {
      VQLOG(error) << "referenced response block contains more than one value";
    }
    const std::size_t consumed = node.append(record, globalState_i, session.gates_i);
    if (consumed != record.length_i) {
      VQLOG(error) << "Expected referenced data length does not match the response block data length - type "
                      "mismatch?";
    }
    if (session.gateAfterSync_i) {
      // From now on the session's buffers refuse samples older than the answer.
      session.gates_i.armAll(record.timeStamp_i);
      session.gateAfterSync_i = false;
    }
    session.syncPending_i = false;
  }
  session.syncCondition_i.notify_one();
  return true;
}

bool vqAsyncDeviceImpl::completePendingRead(SessionDataImpl& session, const Seq_t& record) {
  if (session.pendingReads_i.empty() || record.id_i == 0 || !record.isResponse()) return false;
  const auto pending = session.pendingReads_i.find(record.id_i);
  if (pending == session.pendingReads_i.end() || pending->second.address != record.address()) return false;

  const PendingRead read = pending->second;
  session.pendingReads_i.erase(pending);
  // The answer is handed over by the next read and then dropped, unless the
  // session subscribed the node anyway.
  read.node->markUnsubscribed();
  NodeBase& target = *session.buffers_i.emplace(read.address, read.node).first->second;
  const std::size_t consumed = target.append(record, globalState_i, session.gates_i);
  // An answer no newer than the value the session holds adds no sample to
  // queue the reply behind: the reply goes out at once, as failed.
  if (read.tag != 0 && !target.pushAsyncTag(read.tag)) session.unanswered_i.push_back(read.tag);
  const std::size_t expected = target.isPartial() ? target.requestSizeBytes() : record.length_i;
  if (consumed != expected) reportMismatch(target, consumed, record.length_i);
  return true;
}

void vqAsyncDeviceImpl::handleGetSampleData(std::uint32_t address, const Seq_t& record) {
  sampleReads_i->complete(address, [&](std::uint32_t nodeAddress) -> std::shared_ptr<NodeBase> {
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
      if (consumed != record.length_i) reportMismatch(node, consumed, record.length_i);
    }
    return node.cloneWithLast();
  });
}

void vqAsyncDeviceImpl::runBackgroundTasks() {
  std::lock_guard<std::mutex> lock(backgroundTasksMutex_i);
  for (auto it = backgroundTasks_i.begin(); it != backgroundTasks_i.end();) {
    if (it->use_count() == 1) {
      VQLOG(debug) << "is unique";
      it = backgroundTasks_i.erase(it);
      continue;
    }
    if (!(*it)->execute(ioMutex_i, io_i)) {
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
  pacing_i->check(now, *io_i, now > nextStatsUpdate_i, [&](const IOStatistics& command, const IOStatistics& data) {
    publishStatistics(now, command, data);
  });
}

void vqAsyncDeviceImpl::publishStatistics(std::uint64_t now, const IOStatistics& command, const IOStatistics& data) {
  io_i->keepAlive(true, latestTimeStamp_i);
  const float cmdBandwidth = static_cast<float>(command.bytesReceived - cmdBytesAtStats_i) / 131072.0f;
  const float dataBandwidth = static_cast<float>(data.bytesReceived - dataBytesAtStats_i) / 131072.0f;
  const std::uint32_t cmdLoss = command.packetsLost != cmdLostAtStats_i ? 1 : 0;
  const std::uint32_t dataLoss = data.packetsLost != dataLostAtStats_i ? 1 : 0;
  const auto loops = static_cast<std::uint32_t>(loops_i - loopsAtStats_i);
  const std::uint64_t stamp = latestTimeStamp_i;

  const auto publish = [&](auto&& store) {
    store(serverrow::kCmdBytesReceived, command.bytesReceived);
    store(serverrow::kCmdPacketsReceived, command.packetsReceived);
    store(serverrow::kCmdPacketsLost, command.packetsLost);
    store(serverrow::kCmdBandwidth, cmdBandwidth);
    store(serverrow::kCmdProcessing, command.processing);
    store(serverrow::kCmdPending, command.pending);
    store(serverrow::kPacketLossTcp, cmdLoss);
    store(serverrow::kDataBytesReceived, data.bytesReceived);
    store(serverrow::kDataPacketsReceived, data.packetsReceived);
    store(serverrow::kDataPacketsLost, data.packetsLost);
    store(serverrow::kDataBandwidth, dataBandwidth);
    store(serverrow::kDataProcessing, data.processing);
    store(serverrow::kPacketLossUdp, dataLoss);
    store(serverrow::kDataPending, data.pending);
    store(serverrow::kSleepStepping, pacing_i->sleepStepping());
    store(serverrow::kSleepCounter, pacing_i->sleepCounter());
    store(serverrow::kSleepShift, pacing_i->sleepShift());
    store(serverrow::kAvgProcessing, pacing_i->avgProcessing());
    store(serverrow::kLoops, loops);
  };
  // The device tree holds the latest figures too, so that a get answers
  // what a subscriber receives.
  {
    std::lock_guard<std::mutex> lock(treeMutex_i);
    publish([&](std::uint32_t address, auto value) { storeTreeValue(address, &value, sizeof value, stamp); });
  }
  for (const auto& session : sessions()) {
    SessionDataImpl& s = *session;
    bool appended = false;
    publish(
        [&](std::uint32_t address, auto value) { appended |= s.appendValue(address, value, globalState_i, stamp); });
    if (appended) s.notifyReader();
  }
  cmdBytesAtStats_i = command.bytesReceived;
  dataBytesAtStats_i = data.bytesReceived;
  cmdLostAtStats_i = command.packetsLost;
  dataLostAtStats_i = data.packetsLost;
  loopsAtStats_i = loops_i;
  nextStatsUpdate_i = now + kStatsNs;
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
  if (pacing_i->pauseDue(idle, !readinessHandles_i.empty())) {
    waitForWork(std::chrono::milliseconds(1), readinessHandles_i);
  }
}

void vqAsyncDeviceImpl::reportMismatch(const NodeBase& node, std::size_t consumed, std::uint64_t length) {
  if (mismatches_i++ >= kMismatchesLogged) return;
  VQLOG(error) << "Node " << node.path() << " took " << consumed << " of the " << length
               << " bytes of a device record; the rest is dropped."
               << (mismatches_i == kMismatchesLogged ? " Further mismatches are not logged." : "");
}

}  // namespace impl
}  // namespace norvex
