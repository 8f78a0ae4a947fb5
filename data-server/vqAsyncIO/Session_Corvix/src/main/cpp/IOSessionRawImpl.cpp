#include "IOSessionRawImpl.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace norvex {
namespace impl {

namespace {
std::shared_ptr<HandleTCPIP> takeAccepted(const std::weak_ptr<HandleTCPIP>& accepted) {
  std::shared_ptr<HandleTCPIP> handle = accepted.lock();
  if (!handle) VQ_THROW(VQSocketException("The accepted connection was closed before the session took it over."));
  return handle;
}

timespec timespecOf(std::chrono::nanoseconds span) {
  if (span.count() < 0) span = std::chrono::nanoseconds(0);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

constexpr short kSocketEnded = POLLHUP | POLLERR | POLLNVAL;

// Whether the socket shows the peer's close or reset, waiting at most
// `waitMs` for it. The close shows before the bytes sent first are read.
bool showsEnd(int socket, int waitMs) {
  pollfd watched{socket, POLLRDHUP, 0};
  return ::poll(&watched, 1, waitMs) > 0 && (watched.revents & (POLLRDHUP | kSocketEnded)) != 0;
}

// Whether the unread bytes may have shut the peer's window: a peer that
// closed then holds its close back behind the data it sent on.
bool windowMayBeShut(int socket) {
  int unread = 0;
  int room = 0;
  socklen_t size = sizeof room;
  return ::ioctl(socket, FIONREAD, &unread) == 0 && ::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &room, &size) == 0 &&
         unread >= room / 4;
}

// Reading ahead: how long the peer has to go on once the window opened (a
// closed peer's kernel sends the rest at once), how long it may take in
// all and how many read buffers it may fill, so that a running peer's
// stream never keeps it long.
constexpr int kNextBytesWaitMs = 50;
constexpr std::chrono::milliseconds kReadAheadTime{250};
constexpr std::size_t kReadAheadBuffers = 64;
}  // namespace

IOSessionRawImpl::IOSessionRawImpl(const boost::asio::ip::tcp::endpoint& endpoint)
    : wake_i(std::make_shared<WakeSignal>()) {
  interface_i.openDevice(endpoint);
  interface_i.enableDevice();
  openWakeSignal();
}

IOSessionRawImpl::IOSessionRawImpl(const std::weak_ptr<HandleTCPIP>& accepted)
    : interface_i(takeAccepted(accepted)), wake_i(std::make_shared<WakeSignal>()) {
  interface_i.enableDevice();
  openWakeSignal();
}

IOSessionRawImpl::~IOSessionRawImpl() {
  std::lock_guard<std::mutex> lock(wake_i->mutex);
  if (wake_i->descriptor >= 0) ::close(wake_i->descriptor);
  wake_i->descriptor = -1;
  wake_i->socket = -1;
}

void IOSessionRawImpl::openWakeSignal() {
  const int descriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (descriptor < 0) {
    VQ_THROW(VQSocketException(std::string("No wake-up descriptor for the session: ") + std::strerror(errno)));
  }
  std::lock_guard<std::mutex> lock(wake_i->mutex);
  wake_i->descriptor = descriptor;
  wake_i->socket = socket();
}

int IOSessionRawImpl::socket() noexcept { return interface_i.handle().socket().native_handle(); }

void IOSessionRawImpl::write(std::uint16_t type, std::uint16_t reference, std::vector<std::uint8_t>& payload) {
  if (interface_i.fillingBatch().almostFull()) flush();
  interface_i.fillingBatch().transfer(type, reference, payload);
}

void IOSessionRawImpl::write(const std::uint8_t* bytes, std::uint32_t count) {
  if (interface_i.fillingBatch().almostFull()) flush();
  interface_i.fillingBatch().transfer(bytes, count);
}

bool IOSessionRawImpl::almostFull() const noexcept { return interface_i.fillingBatch().almostFull(); }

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
  // A write the socket could not take whole goes on as the peer reads; its
  // failure waits for the next flush.
  interface_i.inFlightBatch().progressWrite();
  const bool look = !socketQuiet_i;
  socketQuiet_i = false;
  interface_i.readPool().process(decoder_i, queue, look);
}

bool IOSessionRawImpl::waitForData(std::chrono::nanoseconds timeout) {
  socketQuiet_i = false;
  if (interface_i.readPool().failed()) return true;
  WakeSignal& signal = *wake_i;
  if (signal.raised.exchange(false)) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // One wait covers the socket, an outstanding write and the wake-ups.
    pollfd watched[2] = {{socket(), POLLIN, 0}, {signal.descriptor, POLLIN, 0}};
    if (interface_i.inFlightBatch().writing()) watched[0].events |= POLLOUT;
    const timespec left = timespecOf(deadline - std::chrono::steady_clock::now());
    const int ready = ::ppoll(watched, 2, &left, nullptr);
    if (ready < 0 && errno != EINTR) {
      VQ_THROW(VQIOInternalException(std::string("Wait for session data failed: ") + std::strerror(errno)));
    }
    if (watched[1].revents & POLLIN) {
      std::uint64_t count = 0;
      // Empties the counter; a wake-up that comes after this read raises it again.
      if (::read(signal.descriptor, &count, sizeof count) < 0 && errno != EAGAIN) {
        VQLOG(debug) << "Reading the session's wake-up failed: " << std::strerror(errno);
      }
    }
    const bool arrived = watched[0].revents & (POLLIN | kSocketEnded);
    if (signal.raised.exchange(false)) {
      socketQuiet_i = !arrived;
      return true;
    }
    if (arrived) return true;
    if (watched[0].revents & POLLOUT) interface_i.inFlightBatch().progressWrite();
    if (ready == 0 || std::chrono::steady_clock::now() >= deadline) {
      socketQuiet_i = true;
      return false;
    }
  }
}

std::function<void()> IOSessionRawImpl::waker() const {
  return [signal = wake_i] {
    // One wake-up per wait is enough: the flag tells the waiter why it woke.
    if (signal->raised.exchange(true)) return;
    std::lock_guard<std::mutex> lock(signal->mutex);
    if (signal->descriptor < 0) return;
    const std::uint64_t one = 1;
    // Fails only when the counter is full, and then the waiter wakes anyway.
    if (::write(signal->descriptor, &one, sizeof one) < 0) return;
  };
}

std::function<void()> IOSessionRawImpl::closer() const {
  return [signal = wake_i] {
    std::lock_guard<std::mutex> lock(signal->mutex);
    // A shutdown, not a close: the descriptor stays the owner's until the
    // session goes, and a wait on it sees the end at once.
    if (signal->socket >= 0) ::shutdown(signal->socket, SHUT_RDWR);
  };
}

std::function<bool()> IOSessionRawImpl::endedCheck() const {
  return [signal = wake_i] {
    std::lock_guard<std::mutex> lock(signal->mutex);
    return signal->socket >= 0 && showsEnd(signal->socket, 0);
  };
}

bool IOSessionRawImpl::endedReadingAhead(std::deque<SessionRawSeqRD_t>& queue) {
  const int watched = socket();
  if (showsEnd(watched, 0)) return true;
  if (!windowMayBeShut(watched)) return false;
  const auto deadline = std::chrono::steady_clock::now() + kReadAheadTime;
  for (;;) {
    socketQuiet_i = false;
    try {
      interface_i.readPool().process(decoder_i, queue);
    } catch (const std::exception& e) {
      // Kept by the pool for the owner's next poll.
      VQLOG(debug) << "Reading ahead met: " << e.what();
      return showsEnd(watched, 0);
    }
    if (showsEnd(watched, 0)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0 || interface_i.readPool().size() >= kReadAheadBuffers) return false;
    pollfd next{watched, POLLIN | POLLRDHUP, 0};
    if (::poll(&next, 1, static_cast<int>(std::min<std::int64_t>(kNextBytesWaitMs, left.count()))) <= 0) return false;
    if ((next.revents & (POLLRDHUP | kSocketEnded)) != 0) return true;
  }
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

void IOSessionRawImpl::synchronize() { VQLOG(debug) << "Synchronized package count again."; }

}  // namespace impl
}  // namespace norvex
