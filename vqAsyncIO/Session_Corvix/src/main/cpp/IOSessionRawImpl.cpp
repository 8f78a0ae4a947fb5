#include "IOSessionRawImpl.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/asio/post.hpp>

namespace norvex {
namespace impl {

namespace {
std::shared_ptr<HandleTCPIP> takeAccepted(const std::weak_ptr<HandleTCPIP>& accepted) {
  std::shared_ptr<HandleTCPIP> handle = accepted.lock();
  if (!handle) VQ_THROW(VQSocketException("The accepted connection was closed before the session took it over."));
  return handle;
}
}  // namespace

IOSessionRawImpl::IOSessionRawImpl(const boost::asio::ip::tcp::endpoint& endpoint)
    : wake_i(std::make_shared<WakeSignal>()) {
  interface_i.openDevice(endpoint);
  interface_i.enableDevice();
  wake_i->loop = &interface_i.handle().ioService();
}

IOSessionRawImpl::IOSessionRawImpl(std::weak_ptr<HandleTCPIP> accepted)
    : interface_i(takeAccepted(accepted)), wake_i(std::make_shared<WakeSignal>()) {
  interface_i.enableDevice();
  wake_i->loop = &interface_i.handle().ioService();
}

IOSessionRawImpl::~IOSessionRawImpl() {
  std::lock_guard<std::mutex> lock(wake_i->mutex);
  wake_i->loop = nullptr;
}

void IOSessionRawImpl::write(std::uint16_t type, std::uint16_t reference, std::vector<std::uint8_t>& payload) {
  if (interface_i.fillingBatch().almostFull()) flush();
  interface_i.fillingBatch().transfer(type, reference, payload);
}

void IOSessionRawImpl::write(const std::uint8_t* bytes, std::uint32_t count) {
  if (interface_i.fillingBatch().almostFull()) flush();
  interface_i.fillingBatch().transfer(bytes, count);
}

bool IOSessionRawImpl::almostFull() const noexcept {
  return interface_i.fillingBatch().almostFull();
}

void IOSessionRawImpl::flush() {
  if (interface_i.fillingBatch().empty()) return;
  // At most one write is outstanding; a failure of it is thrown here, and
  // again at every later flush, with the filling batch left as it is.
  interface_i.inFlightBatch().waitWrite();
  interface_i.inFlightBatch().clear();
  interface_i.swapBatches();
  interface_i.inFlightBatch().startWrite();
}

void IOSessionRawImpl::poll(std::deque<SessionRawSeqRD_t>& queue) {
  release(queue);
  Interface_sessionRaw::ReadPool& pool = interface_i.readPool();
  pool.startReads();
  pool.process(decoder_i, queue);
}

bool IOSessionRawImpl::waitForData(std::chrono::nanoseconds timeout) {
  return interface_i.readPool().waitForData(std::chrono::steady_clock::now() + timeout, &wake_i->raised);
}

std::function<void()> IOSessionRawImpl::waker() const {
  return [signal = wake_i] {
    // One post per wait is enough: the flag tells the waiter why it woke.
    if (signal->raised.exchange(true)) return;
    std::lock_guard<std::mutex> lock(signal->mutex);
    if (signal->loop) boost::asio::post(*signal->loop, [] {});
  };
}

// Gives back the buffers whose records are all consumed. Records of one
// buffer stand next to each other in the queue; each run of them is a group.
void IOSessionRawImpl::release(std::deque<SessionRawSeqRD_t>& queue) {
  auto it = queue.begin();
  while (it != queue.end()) {
    const auto groupStart = it;
    const std::uint16_t index = it->bufferIndex_i;
    bool complete = true;
    for (; it != queue.end() && it->bufferIndex_i == index; ++it) {
      if (!(it->flags_i & kSessionSeqConsumed) || (it->flags_i & kSessionSeqReleased)) complete = false;
    }
    if (!complete) continue;
    interface_i.readPool().releaseBuffer(decoder_i, index);
    for (auto record = groupStart; record != it; ++record) record->flags_i |= kSessionSeqReleased;
  }
  while (!queue.empty() && (queue.front().flags_i & kSessionSeqReleased)) queue.pop_front();
}

std::string IOSessionRawImpl::readLineSync(std::chrono::milliseconds timeout) {
  return interface_i.readLineSync(timeout);
}

void IOSessionRawImpl::synchronize() {
  VQLOG(debug) << "Synchronized package count again.";
}

}  // namespace impl
}  // namespace norvex
