#pragma once
// One client session of the older server: its thread, its socket, the ASCII
// and binary command languages and its write ring.

#include "AsciiInterface.hpp"
#include "BinaryInterface.hpp"
#include "RingFifo.hpp"
#include "SessionActions.hpp"
#include "VQBaseImpl.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/mutex.hpp>

#include <sys/socket.h>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace norvex {
namespace impl {

class SessionImpl final : public VQBaseImpl, public SessionActionsInterface {
public:
  static constexpr std::uint32_t kFifoSize = 4194304;
  // Important data waiting beside a full write ring; more ends the session.
  static constexpr std::size_t kPendingLimit = kFifoSize;

  SessionImpl(const std::string& name, exception::ExceptionCarrier& carrier, int socket, bool loopbackPeer);
  ~SessionImpl() override;

  void pre() override;
  void run() override;
  void logClassData(std::ostream& os) override;

  std::int32_t getIFaceType() override { return ifaceType_i; }
  void setIFaceType(std::int32_t type) override { requestedIFaceType_i = type; }
  void stopSession() override;
  // Writes of the session's own protocol (on the session thread).
  void write(const std::uint8_t* data, std::uint32_t length, std::int32_t dataClass) override;
  SessionRecord* getSessionRecord() override { return &record_i; }

  // Writes of the dispatcher thread: never wait; while the session is
  // answering a command, or the ring is behind, data waits in the session.
  void deliver(const std::uint8_t* data, std::uint32_t length, std::int32_t dataClass);

private:
  struct PendingBlock {
    std::vector<std::uint8_t> bytes;
    bool droppable;
  };

  void selectIFace(std::int32_t type);
  void destroyIFace();
  void close();
  // NOLINTNEXTLINE(bugprone-virtual-near-miss): one pass of the session loop, not a stop.
  void step();
  void receive();
  // Moves waiting blocks into the ring; ends the session after the hold.
  void flushPending();
  // Under writeLock_i.
  void queueDroppable(const std::uint8_t* data, std::uint32_t length);
  void queueToRing(const std::uint8_t* data, std::uint32_t length);
  void addPending(const std::uint8_t* data, std::uint32_t length, bool droppable, bool atGate);
  void endAfterHold(std::uint32_t length);

  int socket_i;
  std::vector<std::uint8_t> readBuffer_i;
  SessionRecord record_i;
  boost::mutex writeLock_i;
  RingFifo<kFifoSize> writeFifo_i;
  std::uint32_t overflowCount_i = 0;
  std::deque<PendingBlock> pending_i;
  std::size_t pendingBytes_i = 0;
  std::size_t pendingAtGate_i = 0;
  boost::posix_time::ptime pendingSince_i;
  // Set, under writeLock_i, while the protocol answers one read's commands:
  // their replies go out ahead of the values those commands caused.
  bool gateHeld_i = false;
  std::int32_t ifaceType_i = ifaceNone;
  std::atomic<std::int32_t> requestedIFaceType_i{ifaceNone};
  std::shared_ptr<IFaceDataAscii> ascii_i;
  std::shared_ptr<IFaceDataBinary> binary_i;
  std::atomic<bool> stopping_i{false};
};

bool isLoopbackAddress(const ::sockaddr* address);

}  // namespace impl
}  // namespace norvex
