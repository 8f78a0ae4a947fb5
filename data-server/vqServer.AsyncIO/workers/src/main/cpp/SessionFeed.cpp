// Device worker: records of a poll step into the subscribed session buffers,
// with the completion of replies and reads and the stream wake-ups.

#include "SessionFeed.hpp"

#include "DemodBatchDecoder.hpp"
#include "DeviceBase.hpp"
#include "DeviceRecords.hpp"
#include "Node.hpp"
#include "ReplyWaits.hpp"
#include "SessionDataImpl.hpp"

#include <algorithm>
#include <exception>
#include <mutex>

namespace norvex {
namespace impl {

namespace {

// Shortest time between two wake-ups of a session for stream data: 1 ms
// while few sessions take a stream. With more, it grows so that they are
// woken about kStreamWakesPerMs times a millisecond together (each wake-up
// costs its thread a switch in and out), up to kStreamWakeMaxNs.
constexpr std::uint64_t kStreamWakeNs = 1'000'000;
constexpr std::uint64_t kStreamWakeMaxNs = 10'000'000;
constexpr std::uint64_t kStreamWakesPerMs = 8;

}  // namespace

SessionFeed::SessionFeed(GlobalState& global, const DeviceBase& model, MismatchLog& mismatches)
    : global_i(global), model_i(model), mismatches_i(mismatches) {}

SessionFeed::~SessionFeed() = default;

void SessionFeed::takeCommandBatch(const VQAsyncDeviceImplBase::SessionList& sessions,
                                   const std::vector<Seq_t>& records) {
  // In record order, so a sync answer still arms its gates before the
  // records that follow it.
  demodDecoder().reset(records.size());
  for (const auto& session : sessions) {
    bool appended = false;
    {
      std::lock_guard<std::mutex> lock(session->dataMutex_i);
      DemodCache& cache = resetDemodCache();
      for (std::size_t r = 0; r < records.size(); ++r) {
        const Seq_t& record = records[r];
        if (!record.isResponse()) appended |= appendToSession(*session, r, record, cache, true);
        if (ReplyWaits::complete(*session, record, global_i)) continue;
        appended |= completePendingRead(*session, record);
      }
    }
    if (appended) session->notifyReader();
  }
}

void SessionFeed::wakeForStream(SessionDataImpl& session, std::uint64_t now) {
  if (now - session.streamWakeNs_i < streamWakeNs_i) {
    session.streamWakePending_i = true;
    return;
  }
  session.streamWakeNs_i = now;
  session.streamWakePending_i = false;
  session.notifyReader();
}

void SessionFeed::wakeDue(const VQAsyncDeviceImplBase::SessionList& sessions, std::uint64_t now) {
  for (const auto& session : sessions) {
    if (session->streamWakePending_i) wakeForStream(*session, now);
  }
}

void SessionFeed::takeDataBatch(const VQAsyncDeviceImplBase::SessionList& sessions, const std::vector<Seq_t>& records,
                                std::uint64_t now) {
  DemodBatchDecoder& decoder = demodDecoder();
  decoder.reset(records.size());
  demodRecords_i.clear();
  otherRecords_i.clear();
  for (std::size_t r = 0; r < records.size(); ++r) {
    (records[r].address() == kDemodStream ? demodRecords_i : otherRecords_i).push_back(r);
  }
  std::uint64_t streaming = 0;
  for (const auto& session : sessions) {
    bool appended = false;
    {
      std::lock_guard<std::mutex> lock(session->dataMutex_i);
      if (session->buffers_i.empty()) continue;
      DemodCache& cache = resetDemodCache();
      // A session whose gate waits for a sync answer's time stamp takes the
      // demodulator records one by one; the others take each channel whole.
      if (session->gates_i.gate(GATE_DEMOD).armed_i) {
        for (const std::size_t r : demodRecords_i) appended |= appendToSession(*session, r, records[r], cache, false);
      } else if (!demodRecords_i.empty()) {
        appended |= appendDemodChannels(*session, records, cache);
      }
      for (const std::size_t r : otherRecords_i) appended |= appendToSession(*session, r, records[r], cache, false);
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
}

bool SessionFeed::appendDemodChannels(SessionDataImpl& session, const std::vector<Seq_t>& records, DemodCache& cache) {
  fillDemodCache(session, cache);
  bool appended = false;
  for (std::size_t k = cache.first; k < cache.nodes.size(); ++k) {
    Node<SingleDemodDeviceQMB>* node = cache.nodes[k];
    if (!node) continue;
    const auto& samples = demodDecoder().channel(k, records, demodRecords_i, global_i);
    if (samples.empty()) continue;
    node->appendSamples(samples.data(), samples.size());
    appended = true;
  }
  return appended;
}

// One walk over the session's buffers at the channels' addresses: most
// sessions have none there. Only single-demodulator sample nodes take a
// channel out of a demodulator record.
void SessionFeed::fillDemodCache(SessionDataImpl& session, DemodCache& cache) {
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
SessionFeed::DemodCache& SessionFeed::resetDemodCache() {
  demodCache_i.nodes.assign(static_cast<std::size_t>(model_i.demodCount_i), nullptr);
  demodCache_i.first = demodCache_i.nodes.size();
  demodCache_i.valid = false;
  return demodCache_i;
}

DemodBatchDecoder& SessionFeed::demodDecoder() {
  if (!demodDecoder_i) demodDecoder_i = std::make_shared<DemodBatchDecoder>();
  return *demodDecoder_i;
}

// Data of a record for one session's buffers, under the session's data lock;
// true when a buffer of the session took it. Command records may span
// consecutive nodes; a data record belongs to one node whole.
bool SessionFeed::appendToSession(SessionDataImpl& session, std::size_t index, const Seq_t& record, DemodCache& cache,
                                  bool walkBuffers) {
  const std::uint32_t address = record.address();
  if (address == kDemodStream) {
    fillDemodCache(session, cache);
    if (cache.first == cache.nodes.size()) return false;
    DemodBatchDecoder& decoder = demodDecoder();
    // The first subscribed channel is decoded before the gate reads the
    // record's time stamp: the decoding checks the record.
    decoder.sample(index, record, cache.first, global_i);
    if (session.gates_i.gate(GATE_DEMOD).drops(decoder.timeStamp(index))) return false;
    bool appended = false;
    for (std::size_t k = cache.first; k < cache.nodes.size(); ++k) {
      Node<SingleDemodDeviceQMB>* node = cache.nodes[k];
      if (!node) continue;
      if (const SingleDemodDeviceQMB* sample = decoder.sample(index, record, k, global_i)) {
        node->appendSample(*sample);
        appended = true;
      }
    }
    return appended;
  }
  if (isPidStream(record)) {
    bool appended = false;
    // A PID record feeds the value, error and shift nodes, one word apart.
    for (const std::uint32_t offset : {0u, 4u, 8u}) {
      const auto it = session.buffers_i.find((address | kServerSide) + offset);
      if (it == session.buffers_i.end()) continue;
      it->second->append(record, global_i, session.gates_i);
      appended = true;
    }
    return appended;
  }
  if (walkBuffers) {
    if (record.length_i == 0 || session.buffers_i.count(address) == 0) return false;
    walkAppend(session.buffers_i, record, global_i, session.gates_i, false);
    return true;
  }
  const auto it = session.buffers_i.find(address);
  if (it == session.buffers_i.end()) return false;
  const std::size_t consumed = it->second->append(record, global_i, session.gates_i);
  if (consumed != record.length_i) mismatches_i.report(*it->second, consumed, record.length_i);
  return true;
}

bool SessionFeed::completePendingRead(SessionDataImpl& session, const Seq_t& record) {
  if (session.pendingReads_i.empty() || record.id_i == 0 || !record.isResponse()) return false;
  const auto pending = session.pendingReads_i.find(record.id_i);
  if (pending == session.pendingReads_i.end() || pending->second.address != record.address()) return false;

  const PendingRead read = pending->second;
  session.pendingReads_i.erase(pending);
  // The answer is handed over by the next read and then dropped, unless the
  // session subscribed the node anyway.
  read.node->markUnsubscribed();
  NodeBase& target = *session.buffers_i.emplace(read.address, read.node).first->second;
  const std::size_t consumed = target.append(record, global_i, session.gates_i);
  // An answer no newer than the value the session holds adds no sample to
  // queue the reply behind: the reply goes out at once, as failed.
  if (read.tag != 0 && !target.pushAsyncTag(read.tag)) session.unanswered_i.push_back(read.tag);
  const std::size_t expected = target.isPartial() ? target.requestSizeBytes() : record.length_i;
  if (consumed != expected) mismatches_i.report(target, consumed, record.length_i);
  return true;
}

}  // namespace impl
}  // namespace norvex
