#pragma once
// A simulated second-family device, played from its side of the protocol.
//
// SimQMBDeviceCore is the device without any transport: it consumes the
// bytes a host sends and produces the bytes the device sends, so the same
// device runs behind TCP/UDP (SimQMBNetDevice below) or behind a USB
// substitute. Every package in and out has the second family's framing.
//
//   consumeHostBytes(bytes, n)  host -> device bytes of the command stream
//                               (TCP, or USB bulk OUT), cut anywhere. The
//                               core decodes the host's packages and answers:
//                               register writes are stored (a write with a
//                               non-zero block id is echoed as a reply; a
//                               write that changes a setting is then
//                               reported to the host unasked, id 0, with the
//                               words the device took), read
//                               requests are answered from the register file
//                               (address 0 holds the 3200-byte
//                               self-description; every reply's last block
//                               carries the end marker 0x1), a write to
//                               0x1004 announces the host's UDP data port,
//                               0x1000 and 0x1010 record the host's start-up.
//                               Replies are stamped after all data sent
//                               before them.
//   advance(now)                produces what is due by `now`: demodulator
//                               records at the configured rate, a whole
//                               number of device ticks apart (data stream),
//                               a status block every statusInterval (command
//                               stream) and, while the data stream is idle, a
//                               skipped package on it as a heart beat.
//                               The records keep to the device clock: those
//                               due more than 500000 records behind it are
//                               never made, as a device drops what its link
//                               cannot carry, so the data stream's time never
//                               lags far behind the command stream's.
//   takeCommandBytes()          device -> host bytes of the command stream
//                               (TCP, or USB bulk IN), oldest first.
//   takeDataPackages()          device -> host packages of the data stream,
//                               one UDP datagram each. With
//                               config.singleStream (USB) there are none:
//                               data packages go to the command stream,
//                               with package flag bit 0 clear.
//   recyclePackages(packages)   gives sent packages back, so that a fast
//                               stream fills old storage instead of
//                               allocating a datagram's worth each time.
//   resetHost()                 the host went away: forget its port and
//                               start-up flags; counters keep running.
//
// Without an instrument model a record numbers itself: DIO = record number,
// aux 0 = its low 15 bits, X and Y = +-(number + 1). With the model
// (config.instrument.enabled) the records carry what SimInstrumentModel
// measures, the host's writes to its registers are taken (and echoed) as the
// instrument takes them, and the aux-input, DIO and enabled PID streams run,
// as do the scope, boxcars and waveform analysers of SimAcquisition; a unit
// that switches itself off (single mode) reports it like a changed setting.
//
// Fault switches (callable from any thread, take effect on the next package):
// counter gaps on the data stream, the device clock stepping back, silence,
// malformed packages, junk before a sync word.
//
// All members are thread-safe (one mutex); a front calls them from its I/O
// thread while a test flips faults from another.

#include "SimAcquisition.hpp"
#include "SimInstrumentModel.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {

struct SimQMBConfig {
  std::uint32_t serial = 2001;
  // Ticks per second of the device clock (a Brandol lock-in: 1.8 GHz).
  double clockHz = 1.8e9;
  // Demodulator records per second; 0 sends none.
  double demodRate = 1000.0;
  // Demodulators present in each record (bit n: demodulator n).
  std::uint16_t demodMask = 0x00FF;
  std::chrono::milliseconds statusInterval{100};
  // Heart beat of an idle data stream.
  std::chrono::milliseconds dataIdleInterval{20};
  // Largest data package (one datagram), bytes.
  std::size_t maxDataPackageBytes = 8000;
  // USB: one stream only.
  bool singleStream = false;
  // Without the instrument model, when not 0: every interval, one complete
  // wave of the first input waveform analyser (address 0xC600) on the data
  // stream: one frame of four one-sum bins (frame type 1, harmonic mode off),
  // input 2, oscillator 1, harmonic 3; bin i counts 10 + i samples summing to
  // 100 * (i + 1). With the model: the interval between two waves of an
  // enabled analyser (see SimAcquisition), 50 ms when 0.
  std::chrono::milliseconds pwaInterval{0};
  // With the model: the least time between two scope shots.
  std::chrono::milliseconds scopeInterval{20};
  // What the instrument measures; off: the records count (see advance).
  SimInstrumentConfig instrument;
};

enum SimMalformed_enum {
  MALFORMED_ZERO_LENGTH,   // a package header with payload length 0
  MALFORMED_HUGE_LENGTH,   // a payload length above 0x40000 bytes
  MALFORMED_BLOCK_OVERRUN  // a block whose data runs past its package
};

struct SimQMBCounters {
  std::uint64_t hostPackages = 0;
  std::uint64_t hostErrors = 0;  // host bytes that were not a well-formed package
  std::uint64_t commandPackages = 0;
  std::uint64_t dataPackages = 0;
  std::uint64_t demodRecords = 0;
  // Records due that were never made: the device was too far behind its
  // clock (see advance).
  std::uint64_t demodRecordsSkipped = 0;
  std::uint64_t readRequests = 0;
  std::uint64_t registerWrites = 0;
};

class SimQMBDeviceCore {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint32_t kDemodAddress = 0xC000;
  static constexpr std::uint32_t kStatusAddress = 0x4500;
  static constexpr std::uint32_t kPortInfoAddress = 0x1004;
  static constexpr std::uint32_t kHostFlagAddress = 0x1000;
  static constexpr std::uint32_t kHostTimeAddress = 0x1010;

  explicit SimQMBDeviceCore(const SimQMBConfig& config = SimQMBConfig(), Clock::time_point start = Clock::now());

  void consumeHostBytes(const std::uint8_t* data, std::size_t size, Clock::time_point now = Clock::now());
  void advance(Clock::time_point now = Clock::now());
  std::vector<std::uint8_t> takeCommandBytes();
  std::vector<std::vector<std::uint8_t>> takeDataPackages();
  void recyclePackages(std::vector<std::vector<std::uint8_t>>&& packages);
  void resetHost();

  // --- Fault switches -----------------------------------------------------
  void setSilent(bool silent);
  // The next data package's count jumps by n + 1: n packages look lost.
  void skipDataCounts(std::uint16_t n);
  // The device clock steps back by this many ticks.
  void stepTimeBack(std::uint64_t ticks);
  // While held, every command package carries the time stamp the device
  // clock showed when the hold began: its answers are no newer than a
  // value it sent before them.
  void holdCommandStamps(bool hold);
  // The next n demodulator records are never sent (their timestamps go missing).
  void dropDemodRecords(std::uint64_t n);
  // One malformed package on the command stream, next.
  void sendMalformed(SimMalformed_enum kind);
  // Junk (with stray 0x47 bytes) before the next command package.
  void junkBeforeNextPackage(std::size_t bytes);
  void setDemodRate(double recordsPerSecond);

  // --- Instrument model (no effect without one) ------------------------------
  // A step at the next demodulator record; returns its serial, 0 without a model.
  std::uint64_t armStep(SimInstrumentModel::StepTarget_enum target, double value);
  // The time stamp of the record that carried the step, once it is sent.
  bool stepTimeStamp(std::uint64_t serial, std::uint64_t& timeStamp) const;

  // --- Observation ----------------------------------------------------------
  std::uint32_t announcedUdpPort() const;
  bool hostConnected() const;
  std::int64_t hostTime() const;
  std::uint32_t registerWord(std::uint32_t address) const;
  SimQMBCounters counters() const;
  std::uint64_t deviceTime(Clock::time_point now) const;
  const SimQMBConfig& config() const { return config_i; }
  // The self-description at address 0.
  const std::vector<std::uint8_t>& selfDescription() const { return description_i; }
  // The discovery answer's feature list (DEVICEID, CONNECT, ...), without the 32-byte header.
  std::vector<std::uint8_t> discoveryFeatureList() const;

private:
  struct Block {
    std::uint16_t id;
    std::uint16_t flags;
    std::uint32_t address;
    std::vector<std::uint8_t> data;
  };

  void parseHostPackages(Clock::time_point now);
  void handleHostBlock(std::uint16_t id, std::uint32_t address, std::uint32_t length, const std::uint8_t* data,
                       std::vector<Block>& replies, Clock::time_point now);
  // flush: also the last partial datagram, which a fast stream otherwise
  // keeps until it is full.
  void emitDemodRecords(Clock::time_point now, bool flush);
  // The number of the first record not yet due at `now`, at the current rate.
  std::uint64_t demodRecordsDue(Clock::time_point now) const;
  void flushDemodPackage();
  // An empty package with room for `bytes`, from the spare storage if any.
  std::vector<std::uint8_t> newPackage(std::size_t bytes);
  void emitPidRecords(Clock::time_point now);
  void appendModelRecord(std::uint64_t k, std::uint64_t stamp, std::vector<std::uint8_t>& payload);
  void restartDemodStream(Clock::time_point now, std::uint64_t intervalTicks);
  void emitStatus(Clock::time_point now);
  void sendCommandPackage(const std::vector<Block>& blocks, std::uint64_t timeStamp);
  void emitPwaWave(Clock::time_point now);
  void emitAcquisition(Clock::time_point now);
  void emitDemodFrequencies(Clock::time_point now);
  void sendDataPackage(const std::vector<std::uint8_t>& payload, std::uint64_t timeStamp, bool skipped);
  // A package whose first 20 bytes are room for its header.
  void sendFramedDataPackage(std::vector<std::uint8_t>&& package, std::uint64_t timeStamp, bool skipped);
  static void writeFrame(std::uint8_t* at, std::uint32_t flags, std::uint32_t lengthWords, std::uint64_t timeStamp,
                         std::uint16_t count, std::uint16_t orthogonal);
  std::vector<std::uint8_t> frame(std::uint32_t flags, std::uint32_t lengthWords, std::uint64_t timeStamp,
                                  std::uint16_t count, std::uint16_t orthogonal) const;
  std::uint64_t ticksAt(Clock::time_point t) const;

  mutable std::mutex mutex_i;
  SimQMBConfig config_i;
  const Clock::time_point start_i;
  std::vector<std::uint8_t> description_i;
  std::map<std::uint32_t, std::uint32_t> registers_i;
  std::vector<std::uint8_t> hostBytes_i;
  std::vector<std::uint8_t> commandOut_i;
  std::vector<std::vector<std::uint8_t>> dataOut_i;
  // Storage of sent packages, taken for the next ones.
  std::vector<std::vector<std::uint8_t>> spare_i;
  // Next count of each stream, and the count of its latest package (the
  // other stream's orthogonal count; 0 before the first, as the host assumes).
  std::uint16_t commandCount_i = 0;
  std::uint16_t dataCount_i = 0;
  std::uint16_t lastCommandCount_i = 0;
  std::uint16_t lastDataCount_i = 0;
  std::uint64_t clockBackTicks_i = 0;
  std::optional<std::uint64_t> heldCommandStamp_i;
  std::uint64_t demodEmitted_i = 0;
  // Device ticks between two demodulator records; 0 sends none.
  std::uint64_t demodTicks_i;
  Clock::time_point demodStart_i;
  std::uint64_t demodBase_i = 0;  // records before the last rate change
  std::uint64_t lastDataStamp_i = 0;
  // The demodulator package being filled (20 bytes of room for its header
  // first; without the model sized to the largest package, its first
  // demodFill_i bytes in use), the time stamp it goes out with, and the
  // record every one without the model is copied from.
  std::vector<std::uint8_t> demodPackage_i;
  std::size_t demodFill_i = 0;
  std::uint64_t demodPackageStamp_i = 0;
  std::vector<std::uint8_t> recordTemplate_i;
  std::uint16_t templateMask_i = 0;
  Clock::time_point nextStatus_i;
  Clock::time_point nextPwa_i;
  Clock::time_point lastData_i;
  std::uint32_t udpPort_i = 0;
  bool silent_i = false;
  std::uint16_t pendingGap_i = 0;
  std::uint64_t pendingDrops_i = 0;
  std::vector<SimMalformed_enum> malformed_i;
  std::size_t junk_i = 0;
  SimQMBCounters counters_i;
  std::unique_ptr<SimInstrumentModel> model_i;
  std::unique_ptr<SimAcquisition> acquisition_i;
  std::vector<SimAcquisition::Record> acquired_i;
  std::vector<SimAcquisition::Report> unitReports_i;
  SimInstrumentModel::RecordValues modelRecord_i;
  std::vector<SimInstrumentModel::PidSample> pidSamples_i;
};

// The core behind TCP (the device's port, one host at a time), UDP (data to
// the port the host announced) and, optionally, discovery answers on its
// discovery port. Binds the given loopback address, so several devices can
// run at once (127.0.0.2, 127.0.0.3, ...). Runs one I/O thread of its own.
class SimQMBNetDevice {
public:
  struct Endpoints {
    std::string address = "127.0.0.2";
    std::uint16_t tcpPort = 8010;     // 0: any free port
    std::uint16_t discoveryPort = 0;  // 0: no discovery answers
    std::string multicastGroup;       // joined on the loopback interface when set
    // A new connect drops the host connected before (instead of being refused).
    bool singleHost = false;
  };

  SimQMBNetDevice(const SimQMBConfig& config, const Endpoints& endpoints);
  ~SimQMBNetDevice();
  SimQMBNetDevice(const SimQMBNetDevice&) = delete;
  SimQMBNetDevice& operator=(const SimQMBNetDevice&) = delete;

  SimQMBDeviceCore& core() { return *core_i; }
  std::uint16_t tcpPort() const;
  std::uint16_t discoveryPort() const;
  // Hosts that connected and talked so far, and whether one is connected now.
  // A connect that ends without a word (a host looking whether the device is
  // there) is no host.
  std::size_t connections() const;
  bool hostPresent() const;
  std::size_t discoveryQueries() const;
  // CPU seconds of the device's I/O thread so far (benchmarks subtract it).
  double ioThreadCpuSeconds() const;

private:
  class Impl;
  std::unique_ptr<SimQMBDeviceCore> core_i;
  std::unique_ptr<Impl> impl_i;
};

}  // namespace test
}  // namespace norvex
