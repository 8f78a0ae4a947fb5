#include "SessionImpl.hpp"

#include "ExceptionCarrier.hpp"
#include "KT7Defaults.hpp"
#include "KT7Session.hpp"
#include "ThreadReport.hpp"
#include "VQLogger.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/thread.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <cstring>
#include <ostream>

namespace norvex {
namespace impl {
namespace {

using boost::posix_time::microsec_clock;

void sleepFor(const boost::posix_time::time_duration& duration) {
  boost::this_thread::sleep_for(boost::chrono::microseconds(duration.total_microseconds()));
}

std::int32_t SessionWriteFunc(const std::uint8_t* data, std::uint32_t length, void* context, std::int32_t dataClass) {
  static_cast<SessionImpl*>(context)->deliver(data, length, dataClass);
  return 0;
}

const char* holdText() { return "00:00:10"; }

}  // namespace

bool isLoopbackAddress(const struct sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
    // A dual-stack socket shows an IPv4 client as ::ffff:a.b.c.d.
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
  }
  return address->sa_family == AF_UNIX;
}

SessionImpl::SessionImpl(const std::string& name, exception::ExceptionCarrier& carrier, int socket, bool loopbackPeer)
    : VQBaseImpl(name, carrier), socket_i(socket), readBuffer_i(Defaults::sessionReadSize()) {
  record_i.interfaceType = ifaceAscii;
  record_i.writefunc = SessionWriteFunc;
  record_i.context = this;
  record_i.loopbackPeer = loopbackPeer;
  const VQ_STATUS status = DispatcherAddSession(&record_i);
  if (status != VQ_SUCCESS) {
    ::close(socket_i);
    VQ_THROW(statusException(status));
  }
  const int one = 1;
  if (setsockopt(socket_i, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    VQLOG(debug) << "Couldn't setsockopt(SO_REUSEADDR).";
  }
  if (setsockopt(socket_i, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one) != 0) {
    VQLOG(debug) << "Couldn't setsockopt(SO_OOBINLINE).";
  }
  // Replies are short lines someone waits for: sent at once, not gathered.
  if (setsockopt(socket_i, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
    VQLOG(debug) << "Couldn't setsockopt(TCP_NODELAY).";
  }
  // A peer that vanished without closing (cable, power, firewall) must not
  // hold its session, thread and write FIFO for ever.
  const int idle = Defaults::sessionKeepAliveIdle();
  const int interval = Defaults::sessionKeepAliveInterval();
  const int probes = Defaults::sessionKeepAliveProbes();
  if (setsockopt(socket_i, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0 ||
      setsockopt(socket_i, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
      setsockopt(socket_i, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
      setsockopt(socket_i, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0) {
    VQLOG(debug) << "Couldn't setsockopt(SO_KEEPALIVE).";
  }
  // Sends never block: a client that stops reading cannot hold the session.
  fcntl(socket_i, F_SETFL, fcntl(socket_i, F_GETFL) | O_NONBLOCK);
  requestedIFaceType_i = ifaceAscii;
}

SessionImpl::~SessionImpl() {
  try {
    close();
  } catch (...) {
    VQLOG(error) << "Severe error: ~Session did throw.";
  }
}

void SessionImpl::close() {
  // Leave the dispatcher before taking the write lock: the dispatcher writes
  // under its subscription lock, which the removal waits for.
  DispatcherRemoveSession(&record_i);
  boost::lock_guard<boost::mutex> lock(writeLock_i);
  if (socket_i >= 0) {
    ::close(socket_i);
    socket_i = -1;
  }
  destroyIFace();
}

void SessionImpl::pre() { setPriority(normal); }

void SessionImpl::run() {
  try {
    step();
  } catch (const std::exception& e) {
    // One failing session never takes the server down.
    VQLOG(error) << "Session " << record_i.sessionId << " ended after an error: " << e.what();
    stopSession();
  }
}

void SessionImpl::stopSession() {
  stopping_i = true;
  stop();
}

// NOLINTNEXTLINE(bugprone-virtual-near-miss): one pass of the session loop, not a stop.
void SessionImpl::step() {
  if (requestedIFaceType_i != ifaceType_i) {
    selectIFace(requestedIFaceType_i);
    requestedIFaceType_i = ifaceType_i;
  }
  flushPending();

  FifoReader block(writeFifo_i, 0);
  if (!block.valid()) sleepFor(Defaults::sessionSleep());
  pollfd descriptor{socket_i, static_cast<short>(POLLIN | POLLPRI | (block.valid() ? POLLOUT : 0)), 0};
  const int ready = ::poll(&descriptor, 1, static_cast<int>(Defaults::sessionSelectTimeout() / 1000));
  if (ready < 0) {
    if (errno == EINTR) return;
    VQLOG(error) << "Error " << ready << " in select.";
    stopSession();
    sleepFor(Defaults::sessionErrorSleep());
    return;
  }
  if (ready == 0) {
    sleepFor(Defaults::sessionErrorSleep());
    return;
  }
  if ((descriptor.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && loopRunning()) receive();
  if ((descriptor.revents & POLLOUT) != 0 && block.valid() && loopRunning()) {
    const ssize_t sent = ::send(socket_i, block.data(), block.length(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        VQLOG(error) << "Session " << record_i.sessionId << ": WRITE ERROR " << sent << ".";
        stopSession();
        sleepFor(Defaults::sessionErrorSleep());
      }
    } else {
      block.commit(static_cast<std::uint32_t>(sent));
    }
  }
  if ((descriptor.revents & POLLPRI) != 0 && loopRunning()) {
    VQLOG(error) << "Session error " << record_i.sessionId << ".";
    sleepFor(Defaults::sessionErrorSleep());
  }
}

void SessionImpl::receive() {
  const ssize_t received = ::recv(socket_i, readBuffer_i.data(), readBuffer_i.size(), 0);
  if (received == 0) {
    stopSession();
    sleepFor(Defaults::sessionErrorSleep());
    return;
  }
  if (received < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    VQLOG(error) << "Session " << record_i.sessionId << ": READ ERROR " << received << ".";
    stopSession();
    sleepFor(Defaults::sessionErrorSleep());
    return;
  }
  if (ifaceType_i == ifaceNone) {
    VQLOG(error) << "Session got no input function.";
    sleepFor(Defaults::sessionErrorSleep());
    return;
  }
  {
    boost::lock_guard<boost::mutex> lock(writeLock_i);
    gateHeld_i = true;
    pendingAtGate_i = pending_i.size();
  }
  int status = 0;
  try {
    if (ifaceType_i == ifaceAscii) {
      status = InputAsciiMessage(readBuffer_i.data(), static_cast<int>(received), *ascii_i);
    } else {
      status = InputBinaryMessage(readBuffer_i.data(), static_cast<int>(received), *binary_i);
    }
  } catch (...) {
    boost::lock_guard<boost::mutex> lock(writeLock_i);
    gateHeld_i = false;
    throw;
  }
  {
    boost::lock_guard<boost::mutex> lock(writeLock_i);
    gateHeld_i = false;
  }
  if (status != 0) {
    VQLOG(error) << "Session had an error in the read handler.";
    sleepFor(Defaults::sessionErrorSleep());
  }
}

void SessionImpl::selectIFace(std::int32_t type) {
  destroyIFace();
  int status = 0;
  if (type == ifaceAscii) {
    ascii_i = std::make_shared<IFaceDataAscii>(this);
    status = InitAsciiInterface(*ascii_i);
  } else if (type == ifaceBinary) {
    binary_i = std::make_shared<IFaceDataBinary>(this);
    status = InitBinaryInterface(*binary_i);
  } else if (type != ifaceNone) {
    VQ_THROW(VQException("Unknown interface type " + std::to_string(type) + "."));
  }
  if (status != 0) VQ_THROW(statusException(status));
  if (type != ifaceNone) {
    ifaceType_i = type;
    record_i.interfaceType = type;
  }
}

void SessionImpl::destroyIFace() {
  int status = 0;
  if (ascii_i) status = DestroyAsciiInterface(*ascii_i);
  if (binary_i) status = DestroyBinaryInterface(*binary_i);
  ifaceType_i = ifaceNone;
  ascii_i.reset();
  binary_i.reset();
  record_i.interfaceType = ifaceNone;
  if (status != 0) VQ_THROW(statusException(status));
}

void SessionImpl::write(const std::uint8_t* data, std::uint32_t length, std::int32_t dataClass) {
  if (length == 0 || !loopRunning()) return;
  boost::lock_guard<boost::mutex> lock(writeLock_i);
  if (dataClass > dataValue) {
    if (pending_i.empty()) queueDroppable(data, length);
    return;
  }
  // During a command the reply goes ahead of the values that command caused.
  const bool aheadOfPending = pending_i.empty() || (gateHeld_i && pendingAtGate_i == 0);
  if (aheadOfPending && writeFifo_i.freeSpace() >= length) {
    queueToRing(data, length);
    return;
  }
  addPending(data, length, false, gateHeld_i);
}

void SessionImpl::deliver(const std::uint8_t* data, std::uint32_t length, std::int32_t dataClass) {
  if (length == 0 || !loopRunning()) return;
  boost::lock_guard<boost::mutex> lock(writeLock_i);
  const bool droppable = dataClass > dataValue;
  if (!gateHeld_i && pending_i.empty()) {
    if (droppable) {
      queueDroppable(data, length);
      return;
    }
    if (writeFifo_i.freeSpace() >= length) {
      queueToRing(data, length);
      return;
    }
  }
  addPending(data, length, droppable, false);
}

void SessionImpl::queueToRing(const std::uint8_t* data, std::uint32_t length) {
  std::uint8_t* block = nullptr;
  if (!writeFifo_i.beginWrite(&block, length)) return;
  std::memcpy(block, data, length);
  writeFifo_i.commitWrite();
}

void SessionImpl::queueDroppable(const std::uint8_t* data, std::uint32_t length) {
  const std::uint32_t free = writeFifo_i.freeSpace();
  const double after = length < free ? static_cast<double>(free - length) / kFifoSize : 0.0;
  if (after < Defaults::sessionLowFreeRatio() || free < length) {
    if (overflowCount_i % Defaults::sessionOverflowLogEvery() == 0) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "Session overflow (%0.2f free (%0.2f if write happens), free size: %lu, block length: %lu, "
                    "warningCounter: %u). ",
                    static_cast<double>(free) / kFifoSize, after, static_cast<unsigned long>(free),
                    static_cast<unsigned long>(length), overflowCount_i);
      VQLOG(warning) << text << "Demodulator data or RTK CPU data will be dropped.";
    }
    ++overflowCount_i;
    return;
  }
  queueToRing(data, length);
  overflowCount_i = 0;
}

void SessionImpl::addPending(const std::uint8_t* data, std::uint32_t length, bool droppable, bool atGate) {
  if (pendingBytes_i + length > kPendingLimit) {
    if (droppable) {
      ++overflowCount_i;
      return;
    }
    endAfterHold(length);
    return;
  }
  PendingBlock block{std::vector<std::uint8_t>(data, data + length), droppable};
  if (atGate) {
    pending_i.insert(pending_i.begin() + static_cast<std::ptrdiff_t>(pendingAtGate_i++), std::move(block));
  } else {
    pending_i.push_back(std::move(block));
  }
  pendingBytes_i += length;
}

void SessionImpl::endAfterHold(std::uint32_t length) {
  char text[320];
  std::snprintf(text, sizeof text,
                "Session write FIFO is still full (free size: %lu, block length: %lu), after %s. Session %i "
                "considered invalid and will be forcibly terminated.",
                static_cast<unsigned long>(writeFifo_i.freeSpace()), static_cast<unsigned long>(length), holdText(),
                record_i.sessionId);
  VQLOG(status) << text;
  stopping_i = true;
  stop();
}

void SessionImpl::flushPending() {
  boost::lock_guard<boost::mutex> lock(writeLock_i);
  while (!pending_i.empty()) {
    PendingBlock& front = pending_i.front();
    const auto length = static_cast<std::uint32_t>(front.bytes.size());
    if (front.droppable) {
      queueDroppable(front.bytes.data(), length);
    } else if (writeFifo_i.freeSpace() >= length) {
      queueToRing(front.bytes.data(), length);
    } else {
      break;
    }
    pendingBytes_i -= length;
    pending_i.pop_front();
  }
  const auto now = microsec_clock::universal_time();
  if (pending_i.empty()) {
    if (!pendingSince_i.is_not_a_date_time()) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "Session write FIFO freed up (free size: %lu, block length: %lu). Continue normal operation.",
                    static_cast<unsigned long>(writeFifo_i.freeSpace()), 0ul);
      VQLOG(status) << text;
      pendingSince_i = boost::posix_time::ptime();
    }
    return;
  }
  const auto length = static_cast<unsigned long>(pending_i.front().bytes.size());
  if (pendingSince_i.is_not_a_date_time()) {
    pendingSince_i = now;
    char text[240];
    std::snprintf(text, sizeof text,
                  "Session write FIFO is full (free size: %lu, block length: %lu), attempt to write important data "
                  "for the next %s.",
                  static_cast<unsigned long>(writeFifo_i.freeSpace()), length, holdText());
    VQLOG(status) << text;
  } else if (now - pendingSince_i > Defaults::sessionImportantDataHold()) {
    endAfterHold(static_cast<std::uint32_t>(length));
  }
}

void SessionImpl::logClassData(std::ostream& os) {
  ThreadReport report(os);
  report.head(*this, getName());
  const std::uint32_t used = writeFifo_i.used();
  report.line("WR fifo used:  ", used);
  report.line("        size:  ", kFifoSize);
  report.line("   free part:  ", static_cast<double>(kFifoSize - used) / kFifoSize);
  report.line("   free size:  ", kFifoSize - used);
  report.line("RD fifo size:  ", used);
  report.line("Overflow cnt:  ", overflowCount_i);
  report.end();
}

}  // namespace impl

Session::Session(exception::ExceptionCarrier& carrier, int socket, bool loopbackPeer)
    : VQBase(std::make_shared<impl::SessionImpl>("Session", carrier, socket, loopbackPeer)) {}
void Session::pre() { impl()->pre(); }
void Session::run() { impl()->run(); }

}  // namespace norvex
