#include "UpdateTask.hpp"

#include "IODeviceBase.hpp"
#include "LittleEndian.hpp"
#include "MonotonicClock.hpp"
#include "NodeBase.hpp"
#include "Resource.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <cmath>

namespace norvex {
namespace impl {

namespace {

// Progress values are percentages; anything else is kept as 0.
std::uint32_t wholeProgress(double progress) {
  if (!std::isfinite(progress) || progress < 0.0 || progress >= 4294967296.0) return 0;
  return static_cast<std::uint32_t>(progress);
}

}  // namespace

UpdateTask::UpdateTask(const std::shared_ptr<Resource>& resource, std::shared_ptr<SessionDataImpl> session,
                       std::uint32_t base, std::string path, Timeouts timeouts)
    : DeviceBackgroundTask(std::move(session)),
      buffer_i(kChunkSize, 0),
      base_i(base),
      path_i(std::move(path)),
      timeouts_i(timeouts) {
  if (!resource || !session_i) VQ_THROW(VQInternalException("An update task needs a resource and a session."));
  // Two devices updating from the same image must not share a reading position.
  resource_i = resource->newReader();
  for (const std::uint32_t offset : {4u, 8u, 12u}) session_i->subscribe(base_i + offset);
}

UpdateTask::~UpdateTask() { VQLOG(debug) << "UpdateTask::~UpdateTask()"; }

bool UpdateTask::execute(std::mutex& transportMutex, const std::shared_ptr<IODeviceBase>& transport) {
  switch (state_i) {
    case STATE_WRITING_DATA: writeData(transportMutex, transport); return true;
    case STATE_WRITING_CRC:
      VQLOG(debug) << "state_i = STATE_WRITING_CRC";
      writeWord(transportMutex, transport, kImageAddress + static_cast<std::uint32_t>(total_i),
                resource_i->checkValue());
      state_i = STATE_WRITING_LENGTH;
      return true;
    case STATE_WRITING_LENGTH:
      VQLOG(debug) << "state_i = STATE_WRITING_LENGTH";
      writeWord(transportMutex, transport, base_i, static_cast<std::uint32_t>(resource_i->length()) >> 2);
      state_i = STATE_WAIT_START;
      restartDeadline(timeouts_i.start);
      return true;
    case STATE_WAIT_START: waitStart(); return true;
    case STATE_WAIT_DONE: waitDone(); return true;
    case STATE_DONE_FAIL:
      VQLOG(debug) << "state_i = STATE_DONE_FAIL";
      updateProgress(1.0);
      return false;
    case STATE_DONE_OK:
      VQLOG(debug) << "state_i = STATE_DONE_OK";
      updateProgress(1.0);
      VQLOG(debug) << "SOFT RESET!";
      writeWord(transportMutex, transport, kSoftResetAddress, 1);
      return false;
    default: break;
  }
  VQLOG(debug) << "state_i = STATE_IDLE";
  if (!resource_i->open(resourceKey())) VQ_THROW(VQException("resource not valid!", 0x8000));
  state_i = STATE_WRITING_DATA;
  return true;
}

void UpdateTask::writeData(std::mutex& transportMutex, const std::shared_ptr<IODeviceBase>& transport) {
  const std::uint64_t count = resource_i->read(buffer_i.data(), buffer_i.size());
  writeToDevice(transportMutex, transport, kImageAddress + static_cast<std::uint32_t>(total_i),
                std::vector<std::uint8_t>(buffer_i.begin(), buffer_i.begin() + static_cast<std::ptrdiff_t>(count)));
  total_i += count;
  updateProgress(0.5 * static_cast<double>(total_i) / static_cast<double>(resource_i->length()));
  if (total_i == resource_i->length()) state_i = STATE_WRITING_CRC;
}

void UpdateTask::waitStart() {
  if (nodeValue(base_i + 4, "busy node not found") == 1.0) {
    lastProgress_i = 0;
    state_i = STATE_WAIT_DONE;
    restartDeadline(timeouts_i.progress);
  }
  if (nodeValue(base_i + 8, "error node not found") != 0.0) {
    state_i = STATE_DONE_FAIL;
    return;
  }
  if (state_i == STATE_WAIT_START && deadlinePassed()) {
    VQLOG(error) << "Update " << path_i << " failed: the device did not start processing the image within "
                 << timeouts_i.start.count() << " ms.";
    state_i = STATE_DONE_FAIL;
  }
}

void UpdateTask::waitDone() {
  const double progress = nodeValue(base_i + 12, "progress node not found");
  if (progress != lastProgress_i) {
    updateProgress(progress / 200.0 + 0.5);
    lastProgress_i = wholeProgress(progress);
    restartDeadline(timeouts_i.progress);
  }
  if (nodeValue(base_i + 4, "busy node not found") != 0.0) {
    if (deadlinePassed()) {
      VQLOG(error) << "Update " << path_i << " failed: the device made no progress for " << timeouts_i.progress.count()
                   << " ms.";
      state_i = STATE_DONE_FAIL;
    }
    return;
  }
  state_i = nodeValue(base_i + 8, "error node not found") != 0.0 ? STATE_DONE_FAIL : STATE_DONE_OK;
}

void UpdateTask::updateProgress(double fraction) { VQLOG(debug) << "updateProgress, val=" << 100.0 * fraction << "%"; }

void UpdateTask::writeToDevice(std::mutex& transportMutex, const std::shared_ptr<IODeviceBase>& transport,
                               std::uint32_t address, std::vector<std::uint8_t> bytes) {
  if (!transport) VQ_THROW(VQIOException("No transport for the update of " + path_i + "."));
  std::lock_guard<std::mutex> lock(transportMutex);
  transport->write(address, 0, bytes, 0);
  transport->flush();
}

void UpdateTask::writeWord(std::mutex& transportMutex, const std::shared_ptr<IODeviceBase>& transport,
                           std::uint32_t address, std::uint32_t value) {
  std::vector<std::uint8_t> bytes;
  le::putU32(bytes, value);
  writeToDevice(transportMutex, transport, address, std::move(bytes));
}

// Values reach the session's buffers from the worker; until the first one
// arrives the subscribed copy answers with its initial value.
double UpdateTask::nodeValue(std::uint32_t address, const char* missing) const {
  const auto buffer = session_i->buffers_i.find(address);
  if (buffer != session_i->buffers_i.end() && buffer->second) return buffer->second->value();
  std::lock_guard<std::mutex> lock(session_i->dataMutex_i);
  const auto subscribed = session_i->subscribed_i.find(address);
  if (subscribed != session_i->subscribed_i.end() && subscribed->second) return subscribed->second->value();
  VQ_THROW(VQNotFoundException(missing));
}

void UpdateTask::restartDeadline(std::chrono::milliseconds timeout) {
  deadlineNs_i = monotonicNs() + static_cast<std::uint64_t>(std::chrono::nanoseconds(timeout).count());
}

bool UpdateTask::deadlinePassed() const { return monotonicNs() > deadlineNs_i; }

}  // namespace impl
}  // namespace norvex
