#pragma once
// How the device worker feeds a batch of records into the buffers of the
// sessions that subscribed them: command records complete the session's
// synchronous reply and get-as-event reads on the way, data records go to
// the buffers only, the demodulator records decoded once for all sessions.
// A session that took stream data is woken, but not more often than the
// stream wake spacing allows.
//
// Worker thread only; each session is fed under its data lock.

#include "GlobalState.hpp"
#include "MismatchLog.hpp"
#include "Seq_t.hpp"
#include "VQAsyncDeviceImplBase.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

class DeviceBase;
template <class T>
class Node;
struct SingleDemodDeviceQMB;

namespace impl {

class DemodBatchDecoder;

class SessionFeed {
public:
  // `model` gives the number of demodulators.
  SessionFeed(GlobalState& global, const DeviceBase& model, MismatchLog& mismatches);
  ~SessionFeed();

  // Each session takes the whole command batch under one lock.
  void takeCommandBatch(const VQAsyncDeviceImplBase::SessionList& sessions, const std::vector<Seq_t>& records);
  // Wakes the sessions whose buffers took data-stream records; see wakeForStream.
  void takeDataBatch(const VQAsyncDeviceImplBase::SessionList& sessions, const std::vector<Seq_t>& records,
                     std::uint64_t now);
  // Wakes the sessions whose stream wake-up was held back and is due now.
  void wakeDue(const VQAsyncDeviceImplBase::SessionList& sessions, std::uint64_t now);

private:
  // Per batch and session: the session's demodulator sample buffers, looked up once.
  struct DemodCache {
    std::vector<Node<SingleDemodDeviceQMB>*> nodes;
    std::size_t first = 0;  // first channel with a buffer; nodes.size() when none
    bool valid = false;
  };

  // A session that took stream data is woken at once unless it was woken for
  // stream data within the last streamWakeNs_i; then at the first step after
  // that. A fast stream so reaches a session in batches, not datagram by
  // datagram; replies and anything after a quiet spell go at once.
  void wakeForStream(SessionDataImpl& session, std::uint64_t now);
  // The session's subscribed demodulator channels of the data batch, each
  // channel's samples in one append; true when a buffer took some.
  bool appendDemodChannels(SessionDataImpl& session, const std::vector<Seq_t>& records, DemodCache& cache);
  void fillDemodCache(SessionDataImpl& session, DemodCache& cache);
  DemodCache& resetDemodCache();
  DemodBatchDecoder& demodDecoder();
  // `index`: the record's place in its batch.
  bool appendToSession(SessionDataImpl& session, std::size_t index, const Seq_t& record, DemodCache& cache,
                       bool walkBuffers);
  bool completePendingRead(SessionDataImpl& session, const Seq_t& record);

  GlobalState& global_i;
  const DeviceBase& model_i;
  MismatchLog& mismatches_i;
  // Places in the data batch of its demodulator records and of the others.
  std::vector<std::size_t> demodRecords_i;
  std::vector<std::size_t> otherRecords_i;
  DemodCache demodCache_i;
  // The shortest time between two stream wake-ups of a session, from the
  // number of sessions that took the last stream batch.
  std::uint64_t streamWakeNs_i = 1'000'000;
  std::shared_ptr<DemodBatchDecoder> demodDecoder_i;
};

}  // namespace impl
}  // namespace norvex
