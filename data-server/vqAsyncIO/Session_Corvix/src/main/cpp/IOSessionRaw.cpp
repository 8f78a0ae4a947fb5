/*
 * Forwards session calls to a shared implementation that holds the connection, write batches, read
 * buffers and wake signal. Writes gather in a batch until flush, or a write that finds it almost
 * full, sends them. poll first gives back buffers whose records the caller marked consumed, then
 * decodes new input into the same queue.
 */
#include "IOSessionRaw.hpp"

#include "IOSessionRawImpl.hpp"

namespace norvex {

IOSessionRaw::IOSessionRaw(const Endpoint& endpoint) : impl_i(std::make_shared<impl::IOSessionRawImpl>(endpoint)) {}

IOSessionRaw::IOSessionRaw(const std::weak_ptr<HandleTCPIP>& accepted)
    : impl_i(std::make_shared<impl::IOSessionRawImpl>(accepted)) {}

IOSessionRaw::~IOSessionRaw() = default;

// The payload is swapped into the batch, so a filled vector comes back empty, with an older slot's
// storage.
void IOSessionRaw::write(std::uint16_t type, std::uint16_t reference, std::vector<std::uint8_t>& payload) {
  impl_i->write(type, reference, payload);
}

void IOSessionRaw::write(const std::uint8_t* bytes, std::uint32_t count) { impl_i->write(bytes, count); }

void IOSessionRaw::flush() { impl_i->flush(); }

bool IOSessionRaw::almostFull() const { return impl_i->almostFull(); }

void IOSessionRaw::poll(std::deque<SessionRawSeqRD_t>& queue) { impl_i->poll(queue); }

bool IOSessionRaw::waitForData(std::chrono::nanoseconds timeout) { return impl_i->waitForData(timeout); }

// Holds the wake signal, not the session, so calling it after the session is gone does nothing.
std::function<void()> IOSessionRaw::waker() const { return impl_i->waker(); }

std::function<void()> IOSessionRaw::closer() const { return impl_i->closer(); }

std::function<bool()> IOSessionRaw::endedCheck() const { return impl_i->endedCheck(); }
bool IOSessionRaw::endedReadingAhead(std::deque<SessionRawSeqRD_t>& queue) { return impl_i->endedReadingAhead(queue); }

std::string IOSessionRaw::readLineSync(std::chrono::milliseconds timeout) { return impl_i->readLineSync(timeout); }

bool IOSessionRaw::emptyRD() const { return impl_i->emptyRD(); }

void IOSessionRaw::synchronize() { impl_i->synchronize(); }

}  // namespace norvex
