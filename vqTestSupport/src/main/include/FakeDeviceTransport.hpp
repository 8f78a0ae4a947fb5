#pragma once
// A device transport without a device, for tests of the device worker and of
// the whole server. It answers like a device of the second family:
// - the read of the self-description (address 0) with 3200 bytes in several
//   records, the last carrying the end marker (or, as scripted, an early end
//   marker, no end marker, or nothing at all);
// - a write with a reference with its echo at address | 1;
// - a read request with the register's last written value at address | 1,
//   carrying the request's reference and the device time;
// - every 10 ms a command record at the status address with the device time;
// - on the data stream, records at the stream addresses at a chosen rate,
//   each carrying its running number (as a double; in X and Y of every
//   demodulator at 0xC000; as raw value and error of PID unit 0 at 0xA800),
//   optionally arriving some time after their time stamp;
// - once silent, nothing, and after a while "TCP receive timeout".
// The device time counts nanoseconds since the transport was opened.
// Writes to the three test registers change the rate, the lag and silence
// from a client; tests can also call the controls directly.
//
// Thread-safe: the worker polls while session threads write.

#include "IODeviceBase.hpp"
#include "Seq_t.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace norvex {
namespace test {

struct FakeDeviceSettings {
  enum Description_enum {
    DESCRIPTION_COMPLETE,   // in descriptionRecords records, end marker on the last
    DESCRIPTION_RESTARTED,  // an end marker after 1600 bytes, then the complete block
    DESCRIPTION_GARBAGE,    // 3200 bytes without end marker
    DESCRIPTION_SILENT,     // no answer
  };

  // Registers a client writes to control the fake (double, double, int32).
  static constexpr std::uint32_t kRateRegister = 0xF000;    // records per second of each stream
  static constexpr std::uint32_t kLagRegister = 0xF008;     // seconds a data record arrives late
  static constexpr std::uint32_t kSilentRegister = 0xF010;  // not 0: the device goes silent
  static constexpr std::uint32_t kStatusAddress = 0x3000;
  static constexpr std::uint32_t kDemodStream = 0xC000;
  static constexpr std::uint32_t kPidStream = 0xA800;

  Description_enum description = DESCRIPTION_COMPLETE;
  std::size_t descriptionRecords = 4;
  std::uint32_t statusAddress = kStatusAddress;
  std::uint64_t heartbeatNs = 10'000'000;
  // Addresses of the data streams; each record carries an 8-byte double,
  // except at 0xC000 where it is a demodulator record of demodCount channels.
  std::vector<std::uint32_t> streamAddresses;
  std::uint32_t demodCount = 2;
  double streamRate = 0.0;
  std::uint64_t streamLagNs = 0;
  // Records handed out by one poll at most; the rest follow with the next.
  std::size_t maxRecordsPerPoll = 8192;
  std::uint64_t silenceTimeoutNs = 1'000'000'000;
  std::uint32_t pending = 0;
  std::uint32_t processing = 0;
  // Register values before the first write.
  std::map<std::uint32_t, std::vector<std::uint8_t>> registers;
};

class FakeDeviceTransport : public IODeviceBase {
public:
  // A block as the worker queued it.
  struct Block {
    std::uint32_t address;
    std::uint32_t length;
    std::vector<std::uint8_t> bytes;
    std::uint16_t flags;
  };

  FakeDeviceTransport(std::uint32_t serial, FakeDeviceSettings settings);

  void poll(std::vector<Seq_t>& commands, std::vector<Seq_t>& data) override;
  void write(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& bytes,
             std::uint16_t flags) override;
  void flush() override;
  IOStatistics getStatistics(IOProtoType_enum protocol) override;
  void keepAlive(bool alive, std::uint64_t timeStamp) override;
  std::uint32_t getSerial() override { return serial_i; }

  // --- Controls and observations (any thread) ---
  void setStreamRate(double recordsPerSecond);
  void setStreamLag(std::uint64_t nanoseconds);
  void goSilent();
  // Counts lost packets into the statistics.
  void losePackets(std::uint64_t command, std::uint64_t data);
  // Queues a command record, sent with the next poll.
  void injectCommand(std::uint32_t address, std::vector<std::uint8_t> bytes, std::uint16_t reference = 0,
                     std::uint16_t flags = 0);
  // The last 4096 blocks sent, oldest first.
  std::vector<Block> sentBlocks() const;
  // Data records handed out so far, per stream.
  std::uint64_t streamed() const;
  std::uint64_t keepAlives() const;
  std::uint64_t deviceTime() const;

private:
  struct Record {
    Seq_t header;
    std::vector<std::uint8_t> bytes;
  };

  std::uint64_t now() const;
  void process(const Block& block);
  void queueDescription(std::uint16_t reference);
  void queueRecord(std::uint32_t address, std::vector<std::uint8_t> bytes, std::uint16_t reference,
                   std::uint16_t flags);
  void control(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  void stream(std::vector<Seq_t>& data);
  void fillDemodRecord(std::uint8_t* at, std::uint64_t index, std::uint64_t timeStamp) const;
  std::vector<std::uint8_t> description() const;
  std::size_t recordBytes(std::uint32_t address) const;

  const std::uint32_t serial_i;
  const std::uint64_t origin_i;
  mutable std::mutex mutex_i;
  FakeDeviceSettings settings_i;
  std::vector<Block> queued_i;
  std::deque<Block> sent_i;
  std::map<std::uint32_t, std::vector<std::uint8_t>> registers_i;
  std::deque<Record> replies_i;
  std::vector<Record> commandBatch_i;  // valid until the next poll
  std::vector<std::uint8_t> dataArena_i;
  bool silent_i = false;
  std::uint64_t lastSoundNs_i = 0;
  std::uint64_t nextHeartbeat_i = 0;
  std::uint64_t streamStart_i = 0;
  std::uint64_t nextIndex_i = 0;
  IOStatistics command_i;
  IOStatistics data_i;
  std::uint64_t keepAlives_i = 0;
};

}  // namespace test
}  // namespace norvex
