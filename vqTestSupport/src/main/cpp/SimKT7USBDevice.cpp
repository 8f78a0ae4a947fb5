/*
 * Simulates the USB side of an instrument in memory: control() answers vendor requests, bulkOut()
 * takes FPGA images and register packages, and bulkIn() hands out the bytes queued in
 * deviceBytes_i. Registers live in the sparse map words_i; a host write to the command block also
 * runs a command, whose answer joins the same queue. makeInstrument() fills the registers and
 * turns on the instrument behaviour, after which each bulkIn() call first queues the timed
 * messages that are due. One non-recursive mutex guards the state: the public calls take it, and
 * the private helpers expect it to be held and must not call back into a public method that locks.
 */
#include "SimKT7USBDevice.hpp"

#include <algorithm>
#include <array>

namespace norvex {
namespace test {

namespace {

constexpr std::uint8_t kVendorIn = 0xC0;
constexpr std::uint32_t kHeaderSync = 0x00005A47;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kUSBPacket = 512;

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  putU16(out, std::uint16_t(v));
  putU16(out, std::uint16_t(v >> 16));
}
// Does no bounds check: the caller must make sure that four bytes follow at.
std::uint32_t getU32(const std::vector<std::uint8_t>& in, std::size_t at) {
  return std::uint32_t(in[at]) | (std::uint32_t(in[at + 1]) << 8) | (std::uint32_t(in[at + 2]) << 16) |
         (std::uint32_t(in[at + 3]) << 24);
}

}  // namespace

// Lays out the identity in controller registers 32 to 43, low byte first, where request 213 reads
// it. A serial of 0x01020304 puts 4 in register 32.
SimKT7USBDevice::SimKT7USBDevice(const SimKT7Identity& identity) : identity_i(identity) {
  for (int i = 0; i < 4; ++i) {
    controller_i[32 + i] = std::uint8_t(identity.serial >> (8 * i));
    controller_i[36 + i] = std::uint8_t(identity.partNumber >> (8 * i));
    controller_i[40 + i] = identity.registers40[std::size_t(i)];
  }
}

// Frames a payload with a 12-byte header and a 4-byte trailer that ends in the counter. The low
// two bits of lengthWord are flags, so payload lengths must be multiples of 4.
std::vector<std::uint8_t> SimKT7USBDevice::encodePackage(std::uint32_t lengthWord, std::uint32_t address,
                                                         const std::vector<std::uint8_t>& payload,
                                                         std::uint16_t counter) {
  std::vector<std::uint8_t> out;
  putU16(out, 0x5A47);
  putU16(out, 0);
  putU32(out, lengthWord);
  putU32(out, address);
  out.insert(out.end(), payload.begin(), payload.end());
  putU16(out, 0);
  putU16(out, counter);
  return out;
}

void SimKT7USBDevice::setControllerRegister(std::uint8_t address, std::uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_i);
  controller_i[address] = value;
}
// Changes the register only. Unlike a write through bulkOut() it runs no command and leaves no
// entry in the PID log.
void SimKT7USBDevice::setWord(std::uint32_t address, std::uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_i);
  words_i[address] = value;
}
// Uses find() so that reading a register nobody wrote gives 0 without adding it to the map.
std::uint32_t SimKT7USBDevice::word(std::uint32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_i);
  const auto it = words_i.find(address);
  return it == words_i.end() ? 0 : it->second;
}
void SimKT7USBDevice::setPacketCounter(std::uint16_t next) {
  std::lock_guard<std::mutex> lock(mutex_i);
  counter_i = next;
}
// Any nonzero result is returned by every later control() call until it is set back to 0; the
// requests are still logged.
void SimKT7USBDevice::setControlResult(int result) {
  std::lock_guard<std::mutex> lock(mutex_i);
  controlResult_i = result;
}
void SimKT7USBDevice::setStatus(std::uint8_t request, std::uint8_t status) {
  std::lock_guard<std::mutex> lock(mutex_i);
  status_i[request] = status;
}
// Shortens control replies to this many bytes; a negative length means no limit.
void SimKT7USBDevice::setReplyLength(int length) {
  std::lock_guard<std::mutex> lock(mutex_i);
  replyLength_i = length;
}
// Stays armed until the next package goes through sendMessage(), which clears it, so exactly one
// package is damaged.
void SimKT7USBDevice::corruptNextResponse(Corruption_enum corruption) {
  std::lock_guard<std::mutex> lock(mutex_i);
  corruption_i = corruption;
}
// Caps what one bulkIn() call returns, to split packages across reads; 0 removes the cap.
void SimKT7USBDevice::setInChunk(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_i);
  inChunk_i = bytes;
}
// Puts the bytes in the queue as they are, with no framing and without using up a packet counter.
void SimKT7USBDevice::queueDeviceBytes(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_i);
  deviceBytes_i.insert(deviceBytes_i.end(), bytes.begin(), bytes.end());
}
// Holds back register replies, command answers and timed messages. Writes still take effect, and
// bytes already queued can still be read.
void SimKT7USBDevice::setSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mutex_i);
  silent_i = silent;
}
void SimKT7USBDevice::setFiller(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_i);
  filler_i = bytes;
}
// The next count programming runs end in failure; initBit chooses whether the controller flags
// then read 0x08 or 0.
void SimKT7USBDevice::failPrograms(int count, bool initBit) {
  std::lock_guard<std::mutex> lock(mutex_i);
  failPrograms_i = count;
  failInit_i = initBit;
}
void SimKT7USBDevice::setConfiguredPicFlags(std::uint8_t flags) {
  std::lock_guard<std::mutex> lock(mutex_i);
  configuredPicFlags_i = flags;
}

std::vector<SimKT7USBDevice::Request> SimKT7USBDevice::requests() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return requests_i;
}
std::vector<SimKT7USBDevice::ProgramRun> SimKT7USBDevice::programRuns() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return runs_i;
}
std::size_t SimKT7USBDevice::resets() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return resets_i;
}
bool SimKT7USBDevice::locked() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return locked_i;
}
bool SimKT7USBDevice::inVendorReset() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return vendorReset_i;
}
std::size_t SimKT7USBDevice::streamErrors() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return streamErrors_i;
}
std::size_t SimKT7USBDevice::queuedDeviceBytes() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return deviceBytes_i.size();
}

// The request is logged before any check, so refused requests show up in requests() too. The data
// buffer must have room for length bytes.
int SimKT7USBDevice::control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                             unsigned char* data, std::uint16_t length) {
  std::lock_guard<std::mutex> lock(mutex_i);
  requests_i.push_back(Request{requestType, request, value, index, length});
  if (controlResult_i != 0) return controlResult_i;
  if (requestType != kVendorIn) return LIBUSB_ERROR_PIPE;
  Reply reply{};
  if (!answer(request, value, index, reply)) return LIBUSB_ERROR_PIPE;
  const auto status = status_i.find(request);
  // Byte 1 carries the status; request 0 is left out because its reply has fixed content there.
  if (status != status_i.end() && request != 0) reply[1] = status->second;
  std::size_t count = std::min<std::size_t>(reply.size(), length);
  if (replyLength_i >= 0) count = std::min<std::size_t>(count, std::size_t(replyLength_i));
  std::copy(reply.begin(), reply.begin() + std::ptrdiff_t(count), data);
  return int(count);
}

// Fills in the reply, which arrives zeroed, so a request that sets nothing reports status 0.
// Returning false makes control() fail with a pipe error.
bool SimKT7USBDevice::answer(std::uint8_t request, std::uint16_t value, std::uint16_t index, Reply& reply) {
  switch (request) {
    case 0: reply = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0, 0}; return true;
    case 1: return true;
    case 3:
      // The controller restarts the FPGA configuration.
      ++resets_i;
      programming_i = false;
      picFlags_i = 0;
      return true;
    case 210: {
      ProgramRun run;
      // The image size has 24 bits, split over two fields: value 0x1234 with index 0x0102
      // announces 0x021234 bytes in mode 1.
      run.announced = value + (std::size_t(index & 0xFF) << 16);
      run.mode = std::uint8_t(index >> 8);
      runs_i.push_back(run);
      // From here bulkOut() treats incoming bytes as image data. The run must already be in
      // runs_i, since takeProgramBytes() works on the last one.
      programming_i = true;
      fillerLeft_i = filler_i;
      picFlags_i = 0;
      return true;
    }
    case 211: configStatus(reply); return true;
    case 213: {
      // Value 0x2004 asks for four bytes from register 32, which is the serial number. A count
      // outside 1 to 4 is answered with status 1 and no data.
      const unsigned count = value & 0xFF;
      const unsigned address = value >> 8;
      if (count < 1 || count > 4) {
        reply[1] = 1;
        return true;
      }
      for (unsigned i = 0; i < count; ++i) reply[4 + i] = controller_i[(address + i) & 0xFF];
      return true;
    }
    case 218: vendorReset_i = value != 0; return true;
    case 219:
      // Answered on the read stream with a package the host does not count
      // and that leaves the response open for the next one.
      for (std::uint8_t byte : encodePackage(4 | 3, 0, {0, 0, 0, 0}, counter_i++)) deviceBytes_i.push_back(byte);
      deviceBytes_i.push_back(0);
      deviceBytes_i.push_back(0);
      return true;
    case 220: locked_i = value != 0; return true;
    case 221: {
      // Rounds up to whole packets, so 513 queued bytes count as 2 and the reply byte is 0x20. The
      // cap of 7 keeps the count within the upper half of the byte.
      const std::size_t packets = std::min<std::size_t>(7, (deviceBytes_i.size() + kUSBPacket - 1) / kUSBPacket);
      reply[2] = std::uint8_t(packets << 4);
      return true;
    }
    case 222: {
      // The serial goes out high byte first here, the reverse of its order in the controller
      // registers.
      const std::uint32_t v = (value & 0xFF) == 0 ? identity_i.serial : 0;
      reply[2] = std::uint8_t(v >> 24);
      reply[3] = std::uint8_t(v >> 16);
      reply[4] = std::uint8_t(v >> 8);
      reply[5] = std::uint8_t(v);
      return true;
    }
    case 223:
      reply[2] = identity_i.picMajor;
      reply[3] = identity_i.picMinor;
      reply[4] = identity_i.firmwareMajor;
      reply[5] = identity_i.firmwareMinor;
      reply[6] = identity_i.versionExtra[0];
      reply[7] = identity_i.versionExtra[1];
      return true;
    default: return false;
  }
}

// Filler is requested only once the whole image has arrived, and at most 65535 bytes at a time:
// for 70000 the first request is 65535 and, when those have come, the next is 4465.
void SimKT7USBDevice::configStatus(Reply& reply) {
  const bool imageDone = !runs_i.empty() && runs_i.back().image.size() >= runs_i.back().announced;
  const std::size_t asked = programming_i && imageDone ? std::min<std::size_t>(fillerLeft_i, 0xFFFF) : 0;
  reply[2] = picFlags_i;
  reply[3] = std::uint8_t(asked);
  reply[4] = std::uint8_t(asked >> 8);
  reply[7] = programming_i ? 0x02 : 0x00;
}

// Takes the image, then the filler, and moves data and length past both, so that the caller can
// treat the rest as packages. With 100 image and 20 filler bytes due, a transfer of 130 leaves 10.
void SimKT7USBDevice::takeProgramBytes(const std::uint8_t*& data, std::size_t& length) {
  ProgramRun& run = runs_i.back();
  const std::size_t image = std::min(length, run.announced - run.image.size());
  run.image.insert(run.image.end(), data, data + image);
  data += image;
  length -= image;
  const std::size_t filler = std::min(length, fillerLeft_i);
  run.filler += filler;
  fillerLeft_i -= filler;
  data += filler;
  length -= filler;
  // A run may span many transfers; it ends only when both the image and the filler are complete.
  if (run.image.size() < run.announced || fillerLeft_i > 0) return;
  programming_i = false;
  run.finished = true;
  if (failPrograms_i > 0) {
    // A failed run is marked finished but not complete, and unless it was in mode 1 it also stops
    // the bitstream that was running.
    --failPrograms_i;
    picFlags_i = failInit_i ? 0x08 : 0x00;
    if (run.mode != 1) setup_i.bitstreamRunning = false;
    return;
  }
  picFlags_i = configuredPicFlags_i;
  run.complete = true;
  // The blank image of the open sequence leaves a running bitstream alone;
  // a real image replaces it, and with it the digest the instrument kept.
  if (run.mode != 1) {
    setup_i.bitstreamRunning = true;
    setup_i.storedHash.clear();
  }
}

// One transfer may hold the end of an image and the first packages, or only part of a package;
// what cannot be handled yet waits in pendingOut_i.
void SimKT7USBDevice::bulkOut(unsigned char, const std::uint8_t* data, std::size_t length) {
  std::lock_guard<std::mutex> lock(mutex_i);
  if (programming_i) takeProgramBytes(data, length);
  pendingOut_i.insert(pendingOut_i.end(), data, data + length);
  takeCommands();
}

// Works through the complete packages in pendingOut_i and keeps an incomplete tail for the next
// transfer. Host packages have no trailer, so the next header follows the payload directly.
void SimKT7USBDevice::takeCommands() {
  std::size_t at = 0;
  while (pendingOut_i.size() - at >= kHeaderSize) {
    const std::uint32_t lengthMode = getU32(pendingOut_i, at + 4);
    const std::uint32_t address = getU32(pendingOut_i, at + 8) & ~3u;
    // The low two bits of the length word give the mode, 0 for a read and 1 for a write: 0x11 is a
    // write of 16 bytes.
    const std::uint32_t length = lengthMode & ~3u;
    const std::uint32_t mode = lengthMode & 3u;
    if (getU32(pendingOut_i, at) != kHeaderSync || mode > 1) {
      // The device drops what it cannot parse.
      ++streamErrors_i;
      // Without a valid header the next boundary is unknown, so everything pending is dropped and
      // counted as one error.
      at = pendingOut_i.size();
      break;
    }
    if (mode == 0) {
      // An instrument answers reads only with its bitstream running; a plain device answers
      // whenever it is not silenced.
      if (!silent_i && (!instrument_i || setup_i.bitstreamRunning)) respond(address, length);
      at += kHeaderSize;
      continue;
    }
    if (pendingOut_i.size() - at - kHeaderSize < length) break;
    for (std::uint32_t k = 0; k < length; k += 4) words_i[address + k] = getU32(pendingOut_i, at + kHeaderSize + k);
    if (instrument_i) {
      // A second loop, so that the whole package is stored before anything reacts to it. Otherwise
      // a write to the command block would start the command before its argument word had arrived.
      for (std::uint32_t k = 0; k < length; k += 4) written(address + k);
    }
    at += kHeaderSize + length;
  }
  pendingOut_i.erase(pendingOut_i.begin(), pendingOut_i.begin() + std::ptrdiff_t(at));
}

void SimKT7USBDevice::respond(std::uint32_t address, std::uint32_t length) {
  std::vector<std::uint8_t> payload;
  for (std::uint32_t k = 0; k < length; k += 4) {
    const auto it = words_i.find(address + k);
    putU32(payload, it == words_i.end() ? 0 : it->second);
  }
  sendMessage(address, payload);
}

// Splits a payload into packages that share one address, with flag 1 on all but the last. With
// 10000 bytes the pieces are 4092, 4092 and 1816. The loop runs at least once, so an empty payload
// still gives one package.
void SimKT7USBDevice::sendMessage(std::uint32_t address, const std::vector<std::uint8_t>& payload) {
  std::size_t done = 0;
  do {
    // A continued package carries at most 4092 bytes: its flag must keep the word within 4096.
    const std::size_t left = payload.size() - done;
    const bool more = left > kMaxPayload;
    const std::size_t take = more ? kMaxPayload - 4 : left;
    const std::vector<std::uint8_t> piece(payload.begin() + std::ptrdiff_t(done),
                                          payload.begin() + std::ptrdiff_t(done + take));
    // Skips one number and carries on from there: if 7 was next, this package has 8 and the
    // following one 9.
    if (corruption_i == CORRUPT_COUNTER) ++counter_i;
    std::vector<std::uint8_t> package = encodePackage(std::uint32_t(take) | (more ? 1u : 0u), address, piece,
                                                      counter_i++);
    if (corruption_i == CORRUPT_SYNC) package[1] = 0x5B;
    corruption_i = CORRUPT_NONE;
    deviceBytes_i.insert(deviceBytes_i.end(), package.begin(), package.end());
    done += take;
  } while (done < payload.size());
  // Two zero bytes follow the last piece, once per message and not per package.
  deviceBytes_i.push_back(0);
  deviceBytes_i.push_back(0);
}

// Timed messages are made here, before the copy, so they can be part of the same read. An empty
// queue returns 0 at once, without waiting.
std::size_t SimKT7USBDevice::bulkIn(unsigned char, std::uint8_t* out, std::size_t room) {
  std::lock_guard<std::mutex> lock(mutex_i);
  if (instrument_i && setup_i.bitstreamRunning && !silent_i) {
    spontaneous();
    samples();
  }
  std::size_t count = std::min(room, deviceBytes_i.size());
  if (inChunk_i != 0) count = std::min(count, inChunk_i);
  std::copy(deviceBytes_i.begin(), deviceBytes_i.begin() + std::ptrdiff_t(count), out);
  deviceBytes_i.erase(deviceBytes_i.begin(), deviceBytes_i.begin() + std::ptrdiff_t(count));
  return count;
}

// ---- the instrument ----

std::vector<std::uint8_t> SimKT7Instrument::descriptor(std::uint32_t address, std::uint32_t stride,
                                                       std::uint32_t repetitions) {
  std::vector<std::uint8_t> out;
  putU32(out, address);
  // Gives the last byte of the 4096-byte block that holds the address, so 0x2000 is paired with
  // 0x2FFF.
  putU32(out, address | 0xFFF);
  putU32(out, stride);
  putU32(out, repetitions);
  return out;
}

// The length field includes the 16-byte record header: a record with one 16-byte descriptor says
// 32. The name must have at least eight characters, since eight are read without looking for an
// end.
std::vector<std::uint8_t> SimKT7Instrument::record(std::uint16_t code, const char* name,
                                                   const std::vector<std::uint8_t>& data, std::uint16_t version) {
  std::vector<std::uint8_t> out;
  putU16(out, code);
  putU16(out, version);
  putU32(out, std::uint32_t(16 + data.size()));
  for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(name[i]));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<std::uint8_t> SimKT7Instrument::standardRecords() {
  auto join = [](const std::vector<std::vector<std::uint8_t>>& parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  return join({
      record(1, "VERSION ", {1, 0, 0, 0}),
      record(15, "COMMANDS", join({descriptor(kCommandBlock, 16, 1), descriptor(kDataWindow, kDataWindowSize, 1)})),
      record(12, "SYSTEM  ", descriptor(kSystemBlock, 64, 1)),
      record(13, "RTCPU   ",
             join({descriptor(kCpuControl, 16, 1), descriptor(kProgramArea, kProgramAreaSize, 1),
                   descriptor(kKernelBlock, kKernelStride, 1)})),
  });
}

// A unit with a count of 0 gets no record at all. The sample areas are announced with two slots
// per unit, which matches the even and odd slots that sampleRound() and demodStreams() send to.
std::vector<std::uint8_t> SimKT7Instrument::unitRecords() const {
  std::vector<std::uint8_t> out;
  auto add = [&out](const std::vector<std::uint8_t>& part) { out.insert(out.end(), part.begin(), part.end()); };
  auto blocks = [](std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  if (auxIns > 0) {
    add(record(9, "AUXINS  ",
               blocks(descriptor(kAuxInSettings, 4, auxIns), descriptor(kAuxInSamples, kSampleStride, 2 * auxIns))));
  }
  if (dios > 0) {
    add(record(
        10, "DIOS    ",
        blocks(descriptor(kDioSettings, kDioSettingsStride, dios), descriptor(kDioSamples, kSampleStride, 2 * dios))));
  }
  if (demods > 0) {
    add(record(3, "DEMODS  ",
               blocks(descriptor(kDemodSettings, kDemodSettingsStride, demods),
                      descriptor(kDemodSamples, kDemodSampleStride, 2 * demods)),
               demodVersion));
  }
  if (oscs > 0) add(record(4, "OSCS    ", descriptor(kOscBlock, kOscStride, oscs)));
  if (auxOuts > 0) add(record(8, "AUXOUTS ", descriptor(kAuxOutBlock, kAuxOutStride, auxOuts)));
  if (pids > 0) {
    std::vector<std::uint8_t> rows = blocks(descriptor(kPidCommon, 16, 1), descriptor(kPidBlock, kPidStride, pids));
    add(record(19, "PIDS    ", blocks(rows, descriptor(kPidSpare, 16, 1))));
  }
  if (plls > 0) add(record(16, "PLLS    ", descriptor(kPllBlock, kPllStride, plls), pllVersion));
  if (mods > 0) add(record(18, "MODS    ", descriptor(kModBlock, kModStride, mods)));
  if (features) add(record(17, "FEATURES", descriptor(kFeaturesBlock, 60, 1)));
  return out;
}

// Builds the feature list and stores it as ordinary words, so that the host reads it like any
// other register. Tests that want other start values should call setWord() afterwards, because
// this call overwrites the words it sets.
void SimKT7USBDevice::makeInstrument(const SimKT7Instrument& setup) {
  std::lock_guard<std::mutex> lock(mutex_i);
  instrument_i = true;
  setup_i = setup;
  std::vector<std::uint8_t> records = setup.records.empty() ? SimKT7Instrument::standardRecords() : setup.records;
  const std::vector<std::uint8_t> units = setup.unitRecords();
  records.insert(records.end(), units.begin(), units.end());
  if (setup.signals.enabled && setup.signals.announce) {
    const std::vector<std::uint8_t> more = setup.signals.records();
    records.insert(records.end(), more.begin(), more.end());
  }
  std::vector<std::uint8_t> list = {'F', 'E', 'A', 'T', 'U', 'R', 'E', ' '};
  // The length covers the records alone, without the 12 bytes in front of them and without the
  // padding.
  putU32(list, std::uint32_t(records.size()));
  list.insert(list.end(), records.begin(), records.end());
  while (list.size() % 4 != 0) list.push_back(0);
  for (std::size_t i = 0; i < list.size(); i += 4)
    words_i[SimKT7Instrument::kFeatureList + std::uint32_t(i)] = getU32(list, i);
  words_i[SimKT7Instrument::kSystemBlock + 8] = setup.boardWord;
  words_i[SimKT7Instrument::kKernelBlock + 8] = 3;
  words_i[SimKT7Instrument::kFeaturesBlock + 52] = std::uint32_t(setup.deviceType) << 6;
  for (std::uint32_t d = 0; d < setup.demods; ++d) {
    // All ones in the low 24 bits means no output, so the demodulators stay quiet until the host
    // writes a rate.
    words_i[SimKT7Instrument::kDemodSettings + d * SimKT7Instrument::kDemodSettingsStride + 12] = 0xFFFFFF;
    words_i[SimKT7Instrument::kDemodSettings + d * SimKT7Instrument::kDemodSettingsStride + 20] = 128;
  }
  nextSpontaneous_i = std::chrono::steady_clock::now();
  nextSamples_i = nextSpontaneous_i;
  roundsStart_i = nextSpontaneous_i;
  roundsDone_i = 0;
  // Time stamps have 48 bits, and the mask is applied again at each step so that they wrap there.
  sampleTime_i = setup.firstSampleTime & 0xFFFFFFFFFFFFull;
  // Must come after setup_i is assigned, because it reads the signal settings from there.
  if (setup.signals.enabled) initSignalRegisters();
}

// One sample per aux input (slot 2i) and per DIO (slot 2i + 1), all with the
// same time stamp; channel 0 counts up, channel 1 down, the DIO bits count.
void SimKT7USBDevice::samples() {
  // With a demodulator rate set, only demodulator samples are sent: sampleMs is ignored, and aux
  // input and DIO samples come only from pushSamples().
  if (setup_i.demodRoundsPerSecond != 0 && setup_i.demods != 0) return demodRoundsDue(std::chrono::steady_clock::now());
  if (setup_i.sampleMs == 0 || (setup_i.auxIns == 0 && setup_i.dios == 0 && setup_i.demods == 0)) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextSamples_i) return;
  nextSamples_i = now + std::chrono::milliseconds(setup_i.sampleMs);
  sampleRound();
}

// Queues rounds at once, whatever the timers, the silence setting or the bitstream state, so a
// test gets an exact number of them.
void SimKT7USBDevice::pushSamples(std::uint32_t rounds) {
  std::lock_guard<std::mutex> lock(mutex_i);
  for (std::uint32_t r = 0; r < rounds; ++r) sampleRound();
}

void SimKT7USBDevice::sampleRound() {
  // Kept to 15 bits so that its negative also fits: count 5 gives 5 and 0xFFFB, and count 32768
  // starts again at 0.
  const std::uint16_t value = std::uint16_t(sampleCount_i & 0x7FFF);
  for (std::uint32_t i = 0; i < setup_i.auxIns; ++i) {
    std::vector<std::uint8_t> payload;
    putU32(payload, std::uint32_t(sampleTime_i));
    putU32(payload, std::uint32_t(sampleTime_i >> 32));
    putU16(payload, value);
    putU16(payload, std::uint16_t(-std::int16_t(value)));
    sendMessage(SimKT7Instrument::kAuxInSamples + 2 * i * SimKT7Instrument::kSampleStride, payload);
  }
  for (std::uint32_t i = 0; i < setup_i.dios; ++i) {
    std::vector<std::uint8_t> payload;
    putU32(payload, std::uint32_t(sampleTime_i));
    putU32(payload, std::uint32_t(sampleTime_i >> 32));
    putU32(payload, sampleCount_i);
    sendMessage(SimKT7Instrument::kDioSamples + (2 * i + 1) * SimKT7Instrument::kSampleStride, payload);
  }
  demodRound();
  // Count and clock move only after all units have sent, which gives one round a common count and
  // time stamp.
  ++sampleCount_i;
  sampleTime_i = (sampleTime_i + setup_i.sampleTicks) & 0xFFFFFFFFFFFFull;
}

// The number due is worked out from the start time on every call, so rounding errors do not add
// up: at 50000 rounds per second, 0.1 s after the start makes 5000 due.
void SimKT7USBDevice::demodRoundsDue(std::chrono::steady_clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - roundsStart_i).count();
  const auto due = std::uint64_t(elapsed * setup_i.demodRoundsPerSecond);
  // Lost all at once: the counter and the clock move on without a loop.
  auto lose = [this](std::uint64_t rounds) {
    sampleCount_i += std::uint32_t(rounds);
    sampleTime_i = (sampleTime_i + rounds * setup_i.sampleTicks) & 0xFFFFFFFFFFFFull;
    roundsDone_i += rounds;
  };
  // More than a second behind (nobody read the pipe): those rounds are gone.
  if (due - roundsDone_i > setup_i.demodRoundsPerSecond) lose(due - roundsDone_i - setup_i.demodRoundsPerSecond);
  // The settings cannot change while the lock is held: looked up once.
  const std::vector<DemodStream> streams = demodStreams();
  // With every demodulator off the rounds still pass, so a stream enabled later starts at the
  // current time and not with a backlog.
  if (streams.empty()) return lose(due - roundsDone_i);
  while (roundsDone_i < due) {
    // Checked before each round, so a round is either sent for all streams or lost for all. The
    // host sees the loss as a jump in count and time stamp.
    if (deviceBytes_i.size() >= SimKT7Instrument::kDeviceBacklog) return lose(due - roundsDone_i);
    for (const DemodStream& stream : streams) sendDemodSample(stream);
    ++sampleCount_i;
    sampleTime_i = (sampleTime_i + setup_i.sampleTicks) & 0xFFFFFFFFFFFFull;
    ++roundsDone_i;
  }
}

// Collects what each active demodulator sends: its slot, its harmonic word and the frequency words
// of its oscillator. Not const, because indexing words_i adds words that are missing.
std::vector<SimKT7USBDevice::DemodStream> SimKT7USBDevice::demodStreams() {
  std::vector<DemodStream> streams;
  for (std::uint32_t d = 0; d < setup_i.demods; ++d) {
    const std::uint32_t settings = SimKT7Instrument::kDemodSettings + d * SimKT7Instrument::kDemodSettingsStride;
    if ((words_i[settings + 12] & 0xFFFFFF) == 0xFFFFFF) continue;
    // The settings hold an oscillator number, so the value 2 leads to the third oscillator's
    // registers.
    const std::uint32_t oscillator = SimKT7Instrument::kOscBlock +
                                     words_i[settings + 16] * SimKT7Instrument::kOscStride;
    streams.push_back(DemodStream{SimKT7Instrument::kDemodSamples + 2 * d * SimKT7Instrument::kDemodSampleStride,
                                  std::uint16_t(words_i[settings + 20]), words_i[oscillator],
                                  std::uint16_t(words_i[oscillator + 4] & 0x7FFF)});
  }
  return streams;
}

// One sample per demodulator whose rate word asks for output.
void SimKT7USBDevice::demodRound() {
  for (const DemodStream& stream : demodStreams()) sendDemodSample(stream);
}

// The 40-byte record: X counts up by 2^40 per round, Y down, the DIO bits
// carry the round count. Encoded in place, as one package (a stream of
// hundreds of thousands per second must not cost the server's device
// thread, which runs the instrument, more than the samples themselves).
void SimKT7USBDevice::sendDemodSample(const DemodStream& stream) {
  const std::uint16_t value = std::uint16_t(sampleCount_i & 0x7FFF);
  const std::uint64_t x = std::uint64_t(sampleCount_i) << 40;
  // Room for the header, the 40-byte record, the 4-byte trailer and the two zero bytes that
  // sendMessage() puts after a message.
  std::array<std::uint8_t, kHeaderSize + 40 + 6> package{};
  std::size_t at = 0;
  auto put = [&](std::uint64_t v, std::size_t bytes) {
    for (std::size_t b = 0; b < bytes; ++b) package[at++] = std::uint8_t(v >> (8 * b));
  };
  put(kHeaderSync, 4);
  put(40, 4);
  put(stream.address, 4);
  put(sampleTime_i, 6);
  put(stream.harmonic, 2);
  put(x, 8);
  // Unsigned negation gives the two's complement: at count 1, X is 0x0000010000000000 and Y is
  // 0xFFFFFF0000000000.
  put(-x, 8);
  put(stream.oscLow, 4);
  put(stream.oscHigh, 2);
  put(value, 2);
  put(sampleCount_i, 4);
  put(value, 2);
  put(std::uint16_t(-std::int16_t(value)), 2);
  // Must stand before the trailer is written: at is 52 here, so the slice is exactly the 40-byte
  // record, and sendMessage() takes the packet counter itself.
  if (corruption_i != CORRUPT_NONE) {
    // A fault for the next response goes the general way.
    return sendMessage(stream.address, std::vector<std::uint8_t>(package.begin() + kHeaderSize, package.begin() + at));
  }
  put(0, 2);
  put(counter_i++, 2);
  deviceBytes_i.insert(deviceBytes_i.end(), package.begin(), package.end());
}

bool SimKT7USBDevice::bitstreamRunning() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return setup_i.bitstreamRunning;
}

// Empty until the host stores a digest, and again after a real image is loaded; command 18 reports
// that state as 16 zero bytes.
std::vector<std::uint8_t> SimKT7USBDevice::storedHash() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return setup_i.storedHash;
}

std::vector<SimKT7USBDevice::Command> SimKT7USBDevice::commands() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return commands_i;
}

// Holds address and value of each PID word the host wrote, in the order of writing and with
// repeats.
std::vector<std::pair<std::uint32_t, std::uint32_t>> SimKT7USBDevice::pidWrites() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return pidWrites_i;
}

// Reacts to one word the host has just written. takeCommands() calls it only after the whole
// package is stored.
void SimKT7USBDevice::written(std::uint32_t address) {
  if (address >= SimKT7Instrument::kPidCommon && address < SimKT7Instrument::kPidSpare) {
    pidWrites_i.emplace_back(address, words_i[address]);
  }
  if (address == SimKT7Instrument::kCommandBlock) answerCommand();
  if (address == SimKT7Instrument::kEchoRelease) words_i[SimKT7Instrument::kEchoRead] = 0xFFFFFFFF;
}

// Reads code, argument and payload from the registers, so the host must fill the data window
// before it writes the command word. Every command gets one answer, sent to the data window.
void SimKT7USBDevice::answerCommand() {
  Command command{words_i[SimKT7Instrument::kCommandBlock], words_i[SimKT7Instrument::kCommandBlock + 4], {}};
  // Payload size in bytes by command code; a code not listed is logged with an empty payload.
  const std::map<std::uint32_t, std::uint32_t> payloadBytes = {{14, 4}, {17, 16}, {21, 12}, {22, 8}};
  const auto sized = payloadBytes.find(command.code);
  if (sized != payloadBytes.end()) {
    for (std::uint32_t k = 0; k < sized->second; k += 4) {
      putU32(command.payload, words_i[SimKT7Instrument::kDataWindow + k]);
    }
  }
  commands_i.push_back(command);
  std::vector<std::uint8_t> answer;
  switch (command.code) {
    case 17:
      setup_i.storedHash = command.payload;
      answer = {0, 0, 0, 0};
      break;
    case 18: answer = setup_i.storedHash.empty() ? std::vector<std::uint8_t>(16, 0) : setup_i.storedHash; break;
    case 19:
      putU32(answer, 3);
      putU32(answer, 0x401);
      // A nonzero size cuts or zero-pads the regular 8-byte answer.
      if (setup_i.debugStatusReplyBytes != 0) answer.resize(setup_i.debugStatusReplyBytes, 0);
      break;
    default:
      if (!answerSignalCommand(command, answer)) answer = {0, 0, 0, 0};
      break;
  }
  // Silence holds back only the answer: the command has already been logged and carried out.
  if (!silent_i) sendMessage(SimKT7Instrument::kDataWindow, answer);
}

void SimKT7USBDevice::spontaneous() {
  // Comes before the check of spontaneousMs, because waves and status blocks have periods of their
  // own.
  if (setup_i.signals.enabled) spontaneousSignals();
  if (setup_i.spontaneousMs == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextSpontaneous_i) return;
  nextSpontaneous_i = now + std::chrono::milliseconds(setup_i.spontaneousMs);
  // Steps through 256 values and wraps from 0xFF0000 to 0.
  workload_i = (workload_i + 0x10000) & 0xFFFFFF;
  std::vector<std::uint8_t> payload;
  putU32(payload, workload_i);
  sendMessage(SimKT7Instrument::kKernelBlock + 4, payload);
}

namespace {

// The processor packs text in words with their bytes reversed.
void putText(std::vector<std::uint8_t>& out, const std::string& text) {
  std::vector<std::uint8_t> packed(text.begin(), text.end());
  while (packed.size() % 4 != 0) packed.push_back(0);
  for (std::size_t i = 0; i < packed.size(); i += 4) {
    for (int b = 3; b >= 0; --b) out.push_back(packed[i + std::size_t(b)]);
  }
}

}  // namespace

// Sends text as the processor would print it, either as one format message or as a message with
// the line count 1 followed by one with the line.
void SimKT7USBDevice::printLine(const std::string& text, bool asFormat) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Without a bitstream there is no processor to print, and a silenced
  // instrument sends nothing: either would pass for a running bitstream.
  if (instrument_i && (!setup_i.bitstreamRunning || silent_i)) return;
  // Print messages use the last 256 bytes of the kernel block.
  const std::uint32_t area = SimKT7Instrument::kKernelBlock + SimKT7Instrument::kKernelStride - 256;
  if (asFormat) {
    // A printf without arguments: the format is the whole print.
    std::vector<std::uint8_t> format;
    putU32(format, area);
    putU32(format, 0x10000030);
    putU32(format, 0);
    putU32(format, std::uint32_t(text.size()));
    putText(format, text);
    sendMessage(area, format);
    return;
  }
  std::vector<std::uint8_t> lines;
  putU32(lines, area);
  putU32(lines, 0x10000020);
  putU32(lines, 1);
  sendMessage(area, lines);
  std::vector<std::uint8_t> line;
  putU32(line, area);
  putU32(line, 0x10000021);
  putU32(line, std::uint32_t(text.size()));
  putText(line, text);
  sendMessage(area, line);
}

// The package is well formed and has the next counter, so only its address can make the host
// object.
void SimKT7USBDevice::queueBadAddress() {
  std::lock_guard<std::mutex> lock(mutex_i);
  sendMessage(0x14000000, {0, 0, 0, 0});
}

}  // namespace test
}  // namespace norvex
