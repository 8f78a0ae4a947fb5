#pragma once
// One first-family device as the USB side sees it, for the libusb substitute
// (SimLibUSB). On endpoint 0 it answers the vendor requests with an 8-byte
// reply (byte 1 the status); on bulk OUT (0x02) it takes the command stream
// of 12-byte headers (sync 0x5A47, length | mode, address; mode 1 followed by
// its payload) and, after the start-programming request, the FPGA image and
// its filler bytes; on bulk IN (0x86) it answers each register read with
// packages of at most 4096 payload bytes (bit 0 of the length word: the
// response continues), a 16-bit packet counter and a trailing zero word.
//
// Fault switches cover what a real device does wrong: control transfers that
// time out or fail (busy, no device), a non-zero status byte, a short reply,
// a broken sync word or a skipped packet counter in the next response, and
// programming runs that end without the configuration.

#include "SimLibUSB.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace norvex {
namespace test {

struct SimKT7Identity {
  std::uint32_t serial = 4321;
  std::uint32_t partNumber = 0x07070001;
  std::uint8_t picMajor = 3;
  std::uint8_t picMinor = 14;
  std::uint8_t firmwareMajor = 2;
  std::uint8_t firmwareMinor = 7;
  std::array<std::uint8_t, 2> versionExtra{{0x01, 0x02}};
  std::array<std::uint8_t, 4> registers40{{0xA0, 0xA1, 0xA2, 0xA3}};
};

// The signal path of the instrument (feature codes 5 signal inputs, 6 signal
// outputs, 7 scopes, 11 status, 14 accessory ports), off unless enabled:
// register blocks at fixed addresses, calibration data for commands 13 and
// 16 (which one the server asks for follows the board word), scope waves and
// status blocks at chosen intervals, and amplifiers on the two ports.
struct SimKT7Signals {
  static constexpr std::uint32_t kSigIns = 0x05100000;
  static constexpr std::uint32_t kSigInStride = 32;
  static constexpr std::uint32_t kSigOuts = 0x05200000;
  static constexpr std::uint32_t kSigOutStride = 16;
  static constexpr std::uint32_t kMixer = 0x05210000;
  static constexpr std::uint32_t kMixerStride = 64;
  static constexpr std::uint32_t kScopes = 0x05300000;
  static constexpr std::uint32_t kScopeStride = 32;
  static constexpr std::uint32_t kScopeData = 0x05310000;
  static constexpr std::uint32_t kStatus = 0x05500000;
  static constexpr std::uint32_t kQCtrl = 0x05400000;
  // Ranges of each calibrated list (every input and coupling), ascending;
  // the instrument sends them in descending order.
  static constexpr std::array<float, 7> kRanges{{0.01f, 0.03f, 0.1f, 0.25f, 0.5f, 1.0f, 2.0f}};

  bool enabled = false;
  // The records below join the feature list (false: the test lists its own).
  bool announce = true;
  std::uint32_t inputs = 2;
  std::uint32_t scopes = 1;
  // Samples per scope wave (16-bit each): the scope-data row's stride is twice that.
  std::uint32_t scopeSamples = 1024;
  // Interval of scope waves while a scope's trigger is not off, and of
  // status blocks (0: none).
  std::uint32_t scopeMs = 0;
  std::uint32_t statusMs = 0;
  // Accessory type code per port (0x81 current, 0x82 transimpedance amplifier).
  std::array<std::uint32_t, 2> qctrlTypes{{0, 0}};
  // Correction factor the instrument reports for every register value (command 13).
  float gainCorrection = 1.0f;
  // Length of every calibration reply (commands 13 and 16); 0: the right one.
  std::uint32_t calibrationReplyBytes = 0;
  // Status polls (command 23) that report busy after an accessory update.
  std::uint32_t busyPolls = 2;

  // The feature records of the signal path.
  std::vector<std::uint8_t> records() const;
};

// The instrument behind the FPGA, for the older server's device layer: a
// feature list at 0x08020000 (codes 1, 15 command channel, 12 system, 13
// real-time CPU), a processor that executes commands 17 (store the image
// digest), 18 (read it), 19 (debug status) and answers others with a zero
// word, a kernel that reports RUNNING and prints through its print area, and
// the echo register pair libvqAPI synchronises with (after a write to
// 0x04001000, 0x04001004 reads all ones).
struct SimKT7Instrument {
  static constexpr std::uint32_t kFeatureList = 0x08020000;
  static constexpr std::uint32_t kCommandBlock = 0x04000000;
  static constexpr std::uint32_t kDataWindow = 0x04000100;
  static constexpr std::uint32_t kDataWindowSize = 256;
  static constexpr std::uint32_t kSystemBlock = 0x05000000;
  static constexpr std::uint32_t kCpuControl = 0x06000000;
  static constexpr std::uint32_t kProgramArea = 0x06100000;
  static constexpr std::uint32_t kProgramAreaSize = 65536;
  static constexpr std::uint32_t kKernelBlock = 0x06200000;
  static constexpr std::uint32_t kKernelStride = 512;
  static constexpr std::uint32_t kEchoRelease = 0x04001000;
  static constexpr std::uint32_t kEchoRead = 0x04001004;
  // Aux inputs (code 9) and DIOs (code 10): settings words, then two
  // 12-byte sample slots per unit.
  static constexpr std::uint32_t kAuxInSettings = 0x07100000;
  static constexpr std::uint32_t kAuxInSamples = 0x07110000;
  static constexpr std::uint32_t kDioSettings = 0x07200000;
  static constexpr std::uint32_t kDioSettingsStride = 32;
  static constexpr std::uint32_t kDioSamples = 0x07210000;
  static constexpr std::uint32_t kSampleStride = 16;
  // Oscillators (code 4): a 48-bit frequency word each; FEATURES (code 17):
  // one 60-byte block whose byte 52 carries the device type in bits 6 and 7.
  static constexpr std::uint32_t kOscBlock = 0x07300000;
  static constexpr std::uint32_t kOscStride = 16;
  static constexpr std::uint32_t kFeaturesBlock = 0x07400000;
  // Demodulators (code 3): eight setting words each (the rate word at 12:
  // 0xFFFFFF in bits 0-23 is no output), then two 40-byte sample slots each.
  static constexpr std::uint32_t kAuxOutBlock = 0x07600000;
  static constexpr std::uint32_t kAuxOutStride = 16;
  static constexpr std::uint32_t kDemodSettings = 0x07500000;
  static constexpr std::uint32_t kDemodSettingsStride = 32;
  static constexpr std::uint32_t kDemodSamples = 0x07510000;
  static constexpr std::uint32_t kDemodSampleStride = 64;
  // PIDs (code 19): a common block (trigger, rate, active flags), one
  // block of nineteen words per controller, and a spare block.
  static constexpr std::uint32_t kPidCommon = 0x07700000;
  static constexpr std::uint32_t kPidTrigger = kPidCommon;
  static constexpr std::uint32_t kPidBlock = 0x07710000;
  static constexpr std::uint32_t kPidStride = 128;
  static constexpr std::uint32_t kPidSpare = 0x07720000;
  // PLLs (code 16): one block of nineteen words per PLL, read back as written.
  static constexpr std::uint32_t kPllBlock = 0x07900000;
  static constexpr std::uint32_t kPllStride = 128;
  // Modulators (code 18): a 16-byte mode block at offset 4 of each unit.
  static constexpr std::uint32_t kModBlock = 0x07A00000;
  static constexpr std::uint32_t kModStride = 32;

  // A bitstream runs in the FPGA (it answers and streams); false: blank.
  bool bitstreamRunning = true;
  // The digest stored in the instrument, answered to command 18 as it is
  // (whole words: the read stream carries nothing shorter).
  std::vector<std::uint8_t> storedHash;
  std::uint32_t boardWord = 0x0000000B;
  // Length of the debug status reply (command 19: revision 3, flags 0x401,
  // then zeros); 0: the right one.
  std::uint32_t debugStatusReplyBytes = 0;
  // Feature records as the list carries them; empty: the standard list.
  std::vector<std::uint8_t> records;
  // Interval of the spontaneous workload messages while a bitstream runs (0: none).
  std::uint32_t spontaneousMs = 20;
  // Units announced after the other records (0: none), and the FEATURES
  // block with its device type code.
  std::uint32_t auxIns = 0;
  std::uint32_t dios = 0;
  std::uint32_t oscs = 0;
  std::uint32_t demods = 0;
  std::uint32_t auxOuts = 0;
  std::uint32_t pids = 0;
  std::uint32_t mods = 0;
  std::uint16_t demodVersion = 2;
  std::uint32_t plls = 0;
  std::uint16_t pllVersion = 2;
  bool features = false;
  std::uint8_t deviceType = 1;
  // Interval of the aux-input, DIO and demodulator samples while a
  // bitstream runs (0: none), and the 48-bit time stamp of the first; it
  // advances by sampleTicks and wraps. A demodulator sends while its rate
  // word asks for output, with its harmonic and its oscillator's word.
  std::uint32_t sampleMs = 0;
  std::uint64_t firstSampleTime = 0;
  std::uint64_t sampleTicks = 2100;
  // Demodulator rounds per second instead of the rounds every sampleMs (0:
  // off; aux inputs and DIOs then stay quiet): each read of the bulk pipe
  // sends the rounds due since the last one. Rounds due while more than
  // kDeviceBacklog bytes wait unread are counted but not sent, as a device
  // whose buffer ran full loses them.
  std::uint32_t demodRoundsPerSecond = 0;
  static constexpr std::size_t kDeviceBacklog = 4u << 20;
  SimKT7Signals signals;

  // The standard records (codes 1, 15, 12, 13).
  static std::vector<std::uint8_t> standardRecords();
  // One feature record: header and data.
  static std::vector<std::uint8_t> record(std::uint16_t code, const char* name, const std::vector<std::uint8_t>& data,
                                          std::uint16_t version = 1);
  static std::vector<std::uint8_t> descriptor(std::uint32_t address, std::uint32_t stride, std::uint32_t repetitions);
  // The records of the units and the FEATURES block this setup announces.
  std::vector<std::uint8_t> unitRecords() const;
};

class SimKT7USBDevice : public SimUSBFunction {
public:
  struct Command {
    std::uint32_t code;
    std::uint32_t argument;
    std::vector<std::uint8_t> payload;
  };

  struct Request {
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;
  };
  enum Corruption_enum { CORRUPT_NONE, CORRUPT_SYNC, CORRUPT_COUNTER };
  struct ProgramRun {
    std::size_t announced = 0;
    std::uint8_t mode = 0;
    std::vector<std::uint8_t> image;
    std::size_t filler = 0;
    bool complete = false;
    // All bytes and filler arrived, whatever the outcome.
    bool finished = false;
  };

  static constexpr std::size_t kMaxPayload = 4096;

  explicit SimKT7USBDevice(const SimKT7Identity& identity = SimKT7Identity());

  // The controller's register file behind request 213 (serial, part number
  // and registers 40-43 are set from the identity).
  void setControllerRegister(std::uint8_t address, std::uint8_t value);
  // The FPGA's register space behind the command stream, 32-bit words.
  void setWord(std::uint32_t address, std::uint32_t value);
  std::uint32_t word(std::uint32_t address) const;
  void setPacketCounter(std::uint16_t next);

  // Control pipe faults: a libusb error instead of every reply; a status
  // byte for one request number; replies cut to this many bytes (negative: whole).
  void setControlResult(int result);
  void setStatus(std::uint8_t request, std::uint8_t status);
  void setReplyLength(int length);
  void corruptNextResponse(Corruption_enum corruption);
  // Bytes handed out per bulk IN call at most (0: as many as fit).
  void setInChunk(std::size_t bytes);
  // Device bytes nobody asked for, for instance a stale answer.
  void queueDeviceBytes(const std::vector<std::uint8_t>& bytes);
  // Read requests are not answered.
  void setSilent(bool silent);
  // Filler bytes asked for after an image, and the outcome of the next runs:
  // `count` runs end incomplete, with or without the INIT bit.
  void setFiller(std::size_t bytes);
  void failPrograms(int count, bool initBit);
  // The PIC flags a run that configured the FPGA leaves (0x88: done and INIT).
  void setConfiguredPicFlags(std::uint8_t flags);

  // Turns the device into an instrument (see SimKT7Instrument).
  void makeInstrument(const SimKT7Instrument& setup);
  bool bitstreamRunning() const;
  std::vector<std::uint8_t> storedHash() const;
  std::vector<Command> commands() const;
  // Register writes into the PID blocks, trigger included, in arrival order
  // (address, word).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pidWrites() const;
  // Text the user program prints: one line through the kernel's print area
  // (nothing while the FPGA is blank or the instrument silenced).
  void printLine(const std::string& text, bool asFormat = false);
  // `rounds` rounds of aux-input and DIO samples at once (see sampleMs).
  void pushSamples(std::uint32_t rounds);
  // A message with an address outside the register space in the read stream.
  void queueBadAddress();
  // The signal path: the status flag word of the next status blocks, an
  // accessory register, the waves sent so far and the samples of the last.
  void setStatusFlags(std::uint32_t flags);
  std::uint32_t accessoryRegister(std::uint32_t port, std::uint32_t reg) const;
  std::size_t wavesSent() const;
  std::vector<std::uint8_t> lastWave() const;

  std::vector<Request> requests() const;
  std::vector<ProgramRun> programRuns() const;
  std::size_t resets() const;
  bool locked() const;
  bool inVendorReset() const;
  std::size_t streamErrors() const;
  std::size_t queuedDeviceBytes() const;

  // A package as the device sends it, followed by nothing.
  static std::vector<std::uint8_t> encodePackage(std::uint32_t lengthWord, std::uint32_t address,
                                                 const std::vector<std::uint8_t>& payload, std::uint16_t counter);

  int control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
              unsigned char* data, std::uint16_t length) override;
  void bulkOut(unsigned char endpoint, const std::uint8_t* data, std::size_t length) override;
  std::size_t bulkIn(unsigned char endpoint, std::uint8_t* out, std::size_t room) override;

private:
  using Reply = std::array<std::uint8_t, 8>;
  bool answer(std::uint8_t request, std::uint16_t value, std::uint16_t index, Reply& reply);
  void configStatus(Reply& reply);
  void takeCommands();
  void respond(std::uint32_t address, std::uint32_t length);
  // A register write the instrument acts on.
  void written(std::uint32_t address);
  void answerCommand();
  void sendMessage(std::uint32_t address, const std::vector<std::uint8_t>& payload);
  void spontaneous();
  void takeProgramBytes(const std::uint8_t*& data, std::size_t& length);
  // The signal path's commands (false: not one of them) and its spontaneous data.
  bool answerSignalCommand(const Command& command, std::vector<std::uint8_t>& answer);
  void spontaneousSignals();
  void initSignalRegisters();

  mutable std::mutex mutex_i;
  SimKT7Identity identity_i;
  std::array<std::uint8_t, 256> controller_i{};
  std::map<std::uint32_t, std::uint32_t> words_i;
  std::uint16_t counter_i = 0;
  int controlResult_i = 0;
  int replyLength_i = -1;
  std::map<std::uint8_t, std::uint8_t> status_i;
  Corruption_enum corruption_i = CORRUPT_NONE;
  std::size_t inChunk_i = 0;
  bool silent_i = false;
  std::size_t filler_i = 1500;
  int failPrograms_i = 0;
  bool failInit_i = true;
  std::uint8_t configuredPicFlags_i = 0x88;

  std::vector<std::pair<std::uint32_t, std::uint32_t>> pidWrites_i;
  std::vector<Request> requests_i;
  std::vector<ProgramRun> runs_i;
  bool programming_i = false;
  std::uint8_t picFlags_i = 0;
  std::size_t fillerLeft_i = 0;
  std::size_t resets_i = 0;
  bool locked_i = false;
  bool vendorReset_i = false;
  std::size_t streamErrors_i = 0;
  std::vector<std::uint8_t> pendingOut_i;
  std::deque<std::uint8_t> deviceBytes_i;
  bool instrument_i = false;
  SimKT7Instrument setup_i;
  std::vector<Command> commands_i;
  std::chrono::steady_clock::time_point nextSpontaneous_i;
  std::chrono::steady_clock::time_point nextSamples_i;
  std::uint64_t sampleTime_i = 0;
  std::uint32_t sampleCount_i = 0;
  void samples();
  void sampleRound();
  // A demodulator's sample address and the settings its samples carry.
  struct DemodStream {
    std::uint32_t address;
    std::uint16_t harmonic;
    std::uint32_t oscLow;
    std::uint16_t oscHigh;
  };
  std::vector<DemodStream> demodStreams();
  void demodRound();
  void sendDemodSample(const DemodStream& stream);
  void demodRoundsDue(std::chrono::steady_clock::time_point now);
  std::chrono::steady_clock::time_point roundsStart_i;
  std::uint64_t roundsDone_i = 0;
  std::uint32_t workload_i = 0;
  std::array<std::array<std::uint32_t, 16>, 2> accessory_i{};
  std::uint32_t accessoryBusy_i = 0;
  std::uint32_t statusFlags_i = 0;
  std::uint64_t statusTicks_i = 0;
  std::chrono::steady_clock::time_point nextWave_i;
  std::chrono::steady_clock::time_point nextStatus_i;
  std::size_t wavesSent_i = 0;
  std::vector<std::uint8_t> lastWave_i;
};

}  // namespace test
}  // namespace norvex
