#include "DispatcherImpl.hpp"

#include "AsciiConvert.hpp"
#include "BinaryInterface.hpp"
#include "ExceptionCarrier.hpp"
#include "KT7Defaults.hpp"
#include "KT7Dispatcher.hpp"
#include "LittleEndian.hpp"
#include "VQLogger.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstring>

namespace norvex {
namespace impl {
namespace {

bool validType(std::int32_t type) { return type >= 0 && type < 3; }

}  // namespace

DispatcherImpl::DispatcherImpl(const std::string& name, exception::ExceptionCarrier& carrier)
    : VQBaseImpl(name, carrier),
      burstInput_i(Defaults::dispatcherBufferSize()),
      referencedOutput_i(Defaults::dispatcherBufferSize()) {
  DispatcherInit();
  for (auto& buffer : normalOutput_i) buffer.resize(Defaults::dispatcherChannelBufferSize());
  for (auto& buffer : burstOutput_i) buffer.resize(Defaults::dispatcherChannelBufferSize());
  normalConversion_i = {nullptr, ConvertAsciiValue, ConvertBinaryValue};
  burstConversion_i = {nullptr, ConvertAsciiBurst, ConvertBinaryBurst};
}

DispatcherImpl::~DispatcherImpl() { DispatcherDestroy(); }

void DispatcherImpl::pre() { setPriority(high); }

void DispatcherImpl::run() {
  roundTime_i = boost::posix_time::microsec_clock::universal_time();
  // Streamed data goes out at most once an interval, in batches: a record a
  // message would cost the clients far more than the wait.
  const bool burstDue = lastBurstTime_i.is_not_a_date_time() ||
                        roundTime_i - lastBurstTime_i >= Defaults::dispatcherInterval();
  if (burstDue) lastBurstTime_i = roundTime_i;
  const bool took = round(burstDue);
  const auto pause = boost::chrono::microseconds(Defaults::dispatcherSleep().total_microseconds());
  // An idle round pauses; a busy dispatcher still pauses every tenth round,
  // so that a steady flow of replies cannot starve the device threads.
  if (!took) {
    boost::this_thread::sleep_for(pause);
    ++busyRounds_i;
  } else if (busyRounds_i > 10) {
    boost::this_thread::sleep_for(pause);
    busyRounds_i = 1;
  } else {
    ++busyRounds_i;
  }
}

bool DispatcherImpl::round(bool burstDue) {
  bool took = false;
  // No session subscribes or leaves while its records are converted.
  boost::unique_lock<boost::shared_mutex> lock(subscriptionLock());
  for (auto& entry : dispatcherTrees()) {
    DispatcherTree& tree = *entry.second;
    if (burstDue) {
      for (const auto& endpoint : tree.bufferedEndpoints) drainBatch(*endpoint);
    }
    if (tree.readFifo && tree.readFifo->blockCount() > 0) {
      deliverRecord(tree);
      took = true;
    }
  }
  return took;
}

void DispatcherImpl::drainBatch(Endpoint& endpoint) {
  const std::shared_ptr<BufferFifoBase> fifo = endpoint.fifo;
  if (!fifo) return;
  const auto type = static_cast<std::uint16_t>(endpoint.bufferedType);
  // Whole records only, and no more than one protocol message can carry.
  const std::uint32_t pathLength = static_cast<std::uint32_t>(std::min<std::size_t>(endpoint.path.size(), 0xFFFF));
  const std::uint32_t limit = Defaults::dispatcherBufferSize() - 20 - std::min(pathLength, 0x10000u);
  fifo->coalesce(limit);
  const std::uint8_t* batch = nullptr;
  std::uint32_t batchLength = 0;
  {
    FifoReader oldest(*fifo, 0);
    if (!oldest.valid()) return;
    const std::uint32_t first = wholeRecordsPrefix(type, oldest.data(), oldest.length(), limit);
    if (fifo->blockCount() <= 1 || first < oldest.length()) {
      // Used in place; a record cut by the limit stays for the next batch.
      batch = oldest.data();
      batchLength = first;
      if (batchLength == 0) {
        // A single record larger than any message: it can never be sent.
        VQLOG(error) << "Dropped a stream block of " << oldest.length() << " bytes on " << endpoint.path << ".";
        oldest.commit();
        return;
      }
      burstConverted_i.fill(false);
      for (SessionRecord* session : endpoint.subscribers)
        DispatcherConvertBurst(*session, endpoint, batch, batchLength);
      oldest.commit(batchLength);
      return;
    }
    std::memcpy(burstInput_i.data(), oldest.data(), first);
    batchLength = first;
    oldest.commit(first);
  }
  // The stream wrapped at the end of the FIFO's storage: join the part after it.
  fifo->coalesce(limit - batchLength);
  {
    FifoReader next(*fifo, 0);
    if (next.valid()) {
      const std::uint32_t more = wholeRecordsPrefix(type, next.data(), next.length(), limit - batchLength);
      std::memcpy(burstInput_i.data() + batchLength, next.data(), more);
      batchLength += more;
      if (more > 0) {
        next.commit(more);
      }
    }
  }
  burstConverted_i.fill(false);
  for (SessionRecord* session : endpoint.subscribers)
    DispatcherConvertBurst(*session, endpoint, burstInput_i.data(), batchLength);
}

void DispatcherImpl::deliverRecord(DispatcherTree& tree) {
  FifoReader block(tree.readFifo, 0);
  if (!block.valid()) return;
  const std::uint8_t* recordBytes = block.data();
  const std::uint32_t length = block.length();
  if (length < record::kHeaderSize) {
    block.commit();
    return;
  }
  std::uint16_t sessionId = le::getU16(recordBytes + 2);
  const std::uint32_t endpointId = le::getU32(recordBytes + 4);
  const std::uint16_t flags = le::getU16(recordBytes + 10);
  const auto found = tree.endpoints.find(static_cast<std::int32_t>(endpointId));
  if (endpointId >= static_cast<std::uint32_t>(tree.nextEndpointId) || found == tree.endpoints.end()) {
    block.commit();
    return;
  }
  const Endpoint& endpoint = *found->second;
  normalConverted_i.fill(false);
  if ((flags & record::kFlagRequesterOnly) == 0) {
    for (SessionRecord* session : endpoint.subscribers) {
      if (static_cast<std::uint16_t>(session->sessionId) == sessionId) {
        DispatcherConvertReferenced(*session, endpoint, recordBytes, length);
        sessionId = record::kNoSession;
      } else {
        DispatcherConvertNormal(*session, endpoint, recordBytes, length);
      }
    }
  }
  if (sessionId != record::kNoSession) {
    boost::unique_lock<boost::shared_mutex> sessions(sessionListLock());
    for (SessionRecord* session : sessionList()) {
      if (static_cast<std::uint16_t>(session->sessionId) == sessionId) {
        DispatcherConvertReferenced(*session, endpoint, recordBytes, length);
        break;
      }
    }
  }
  block.commit();
}

void DispatcherImpl::DispatcherConvertNormal(SessionRecord& session, const Endpoint& endpoint,
                                             const std::uint8_t* recordBytes, std::uint32_t length) {
  if (session.writefunc == nullptr) {
    VQLOG(error) << "Got no writefunc.";
    return;
  }
  const std::int32_t type = session.interfaceType;
  if (!validType(type) || normalConversion_i[type] == nullptr) return;
  const std::uint16_t valueType = le::getU16(recordBytes + 8);
  if (!normalConverted_i[type]) {
    normalLength_i[type] = 0;
    if (normalConversion_i[type](&endpoint.path, &endpoint.valueType, 0, valueType, normalOutput_i[type].data(),
                                 &normalLength_i[type], recordBytes + record::kHeaderSize,
                                 length - record::kHeaderSize) != 0) {
      VQLOG(error) << "Error in conversion (normal).";
    }
    normalConverted_i[type] = true;
  }
  const std::uint16_t flags = le::getU16(recordBytes + 10);
  const std::int32_t dataClass = valueType == record::kScopeWave || flags == 2 ? dataDroppableValue : dataValue;
  session.writefunc(normalOutput_i[type].data(), normalLength_i[type], session.context, dataClass);
}

void DispatcherImpl::DispatcherConvertBurst(SessionRecord& session, const Endpoint& endpoint, const std::uint8_t* batch,
                                            std::uint32_t length) {
  if (session.writefunc == nullptr) {
    VQLOG(error) << "Got no writefunc.";
    return;
  }
  const std::int32_t type = session.interfaceType;
  if (!validType(type) || burstConversion_i[type] == nullptr) return;
  if (!burstConverted_i[type]) {
    burstLength_i[type] = 0;
    if (burstConversion_i[type](&endpoint.path, &endpoint.valueType, static_cast<std::uint16_t>(endpoint.bufferedType),
                                burstOutput_i[type].data(), &burstLength_i[type], batch, length) != 0) {
      VQLOG(error) << "Error in conversion (burst).";
    }
    burstConverted_i[type] = true;
  }
  session.writefunc(burstOutput_i[type].data(), burstLength_i[type], session.context, dataBurst);
}

void DispatcherImpl::DispatcherConvertReferenced(SessionRecord& session, const Endpoint& endpoint,
                                                 const std::uint8_t* recordBytes, std::uint32_t length) {
  if (session.writefunc == nullptr) {
    VQLOG(error) << "Got no writefunc.";
    return;
  }
  const std::int32_t type = session.interfaceType;
  if (!validType(type) || normalConversion_i[type] == nullptr) return;
  std::uint32_t outLength = 0;
  if (normalConversion_i[type](&endpoint.path, &endpoint.valueType, le::getU16(recordBytes),
                               le::getU16(recordBytes + 8), referencedOutput_i.data(), &outLength,
                               recordBytes + record::kHeaderSize, length - record::kHeaderSize) != 0) {
    VQLOG(error) << "Error in conversion (referenced).";
  }
  session.writefunc(referencedOutput_i.data(), outLength, session.context, dataReferenced);
}

}  // namespace impl

Dispatcher::Dispatcher(exception::ExceptionCarrier& carrier)
    : VQBase(std::make_shared<impl::DispatcherImpl>("Dispatcher", carrier)) {}
void Dispatcher::pre() { impl()->pre(); }
void Dispatcher::run() { impl()->run(); }

}  // namespace norvex
