#include "DeviceEncFX2.hpp"

#include "EmbeddedResources.hpp"
#include "KT7Defaults.hpp"
#include "ThreadReport.hpp"
#include "VQLogger.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/thread/thread.hpp>

#include <sstream>

namespace norvex {
namespace impl {

namespace {

// The thread sleeps on boost's clock; the table gives its pauses as durations.
boost::chrono::microseconds sleepFor(const Defaults::Duration& d) {
  return boost::chrono::microseconds(d.total_microseconds());
}

}  // namespace

DeviceEncFX2Impl::DeviceEncFX2Impl(exception::ExceptionCarrier& carrier, const std::shared_ptr<DeviceID>& identifier)
    : VQBaseImpl("DeviceEncFX2", carrier),
      vqDevice(identifier),
      identifier_i(identifier),
      lastStats_i(vqDevice::now()),
      lastPhysical_i(lastStats_i),
      readBuffer_i(new std::uint8_t[kReadBufferSize]()) {}

DeviceEncFX2Impl::~DeviceEncFX2Impl() {
  try {
    stop();
    close();
  } catch (const boost::exception&) {
    VQLOG(error) << "**********************************************";
    VQLOG(error) << "Error: " << boost::current_exception_diagnostic_information();
    VQLOG(error) << "**********************************************";
    VQLOG(error) << "Severe error: ~DeviceEncFX2 did throw.";
  } catch (...) {
    VQLOG(error) << "Severe error: ~DeviceEncFX2 did throw.";
  }
}

void DeviceEncFX2Impl::close() {
  const VQ_STATUS status = DeviceStateClose(this);
  if (status != VQ_SUCCESS) VQ_THROW(statusException(status));
}

void DeviceEncFX2Impl::pre() {
  setPriority(high);
  const VersionInfoKT7 version = usb().readVersionInfo();
  VQLOG(status) << boost::format("Firmware Version: %u.%u.") % unsigned(version.firmwareMajor) %
                       unsigned(version.firmwareMinor);
  serial_i = usb().getVQValue(0);
  VQLOG(status) << "Got VQSerial: " << serial_i;
  const VQ_STATUS status = DeviceStateInit(this);
  if (status != VQ_SUCCESS) VQ_THROW(statusException(status));
  // A device that still runs its bitstream (the server restarted, the device
  // did not) keeps it unless told otherwise: programming it anew would cost
  // seconds and the settings it holds.
  if (!progAlways_i && isBitstreamRunning()) return;
  programBitstream();
  DeviceStateArmSigInPulse(this);
}

bool DeviceEncFX2Impl::isBitstreamRunning() {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  usb().pollRead(&address, &length, nullptr, 0, Defaults::usbReadTimeout(), IOKT7_USB::getTimeUs());
  usb().syncPackageCount();
  if (length != 0) {
    VQLOG(info) << boost::format("Got spontaneous data: address=%08x, length=%u") % address % length;
    return true;
  }
  // A quiet device may still run: one that answers a read of its feature
  // list does.
  usb().queueRequestData(kFeatureListAddress, 4);
  flush();
  usb().pollRead(&address, &length, nullptr, 0, Defaults::usbReadTimeout(), IOKT7_USB::getTimeUs());
  if (length != 0) {
    VQLOG(debug) << boost::format("Got stimulated data: address = %08x, length = %ld.") % address % length;
    return true;
  }
  VQLOG(status) << "No bitstream running.";
  return false;
}

void DeviceEncFX2Impl::logSupplies(bool failure) {
  std::vector<std::uint16_t> words(6, 0);
  usb().readRegister(16, words);
  if (!failure) {
    for (int i = 0; i < 5; ++i) DeviceStateSetStats(this, StatsValue(StatsV12 + i), words[std::size_t(i)] / 1000.0);
    DeviceStateSetStats(this, StatsTemp, words[5]);
    return;
  }
  const char* names[5] = {"1.2V = %.3f", "1.8V = %.3f", "2.5V = %.3f", "3.3V = %.3f", "5.0V = %.3f"};
  for (int i = 0; i < 5; ++i) VQLOG(error) << boost::format(names[i]) % (words[std::size_t(i)] / 1000.0);
  VQLOG(error) << boost::format("Temp = %u") % words[5];
}

void DeviceEncFX2Impl::programBitstream() {
  VQLOG(status) << "Program bitstream.";
  usb().vendorReset(1);
  usb().lockIn(1);
  usb().drainReadBuffers();
  usb().dummyRead();
  usb().drainReadBuffers();
  usb().lockIn(0);
  usb().vendorReset(0);
  Bitstream blank;
  blank.valid_i = true;
  blank.data_i.assign(4096, 0);
  usb().program(blank, 1, 0);
  const EmbeddedResource* image = findEmbeddedResource(bitstreamName());
  if (image == nullptr) return;
  ConfigStatus config;
  try {
    config = usb().getConfigStatus();
  } catch (const VQIOException&) {
    VQLOG(error) << "getConfigStatus failed.";
    VQ_THROW(VQDeviceException());
  }
  VQLOG(status) << boost::format("Calling EncFX2Configure, key = %s with PIC flags 0x%02x and Config flags 0x%02x.") %
                       image->name % unsigned(config.picFlags) % unsigned(config.configFlags);
  Bitstream bitstream;
  bitstream.fpgaType_i = 2;
  if (image->digestValid) {
    bitstream.configure(image->data, image->size);
  } else {
    bitstream.configure(nullptr, 0);
  }
  usb().program(bitstream, 0, 1);
  try {
    config = usb().getConfigStatus();
  } catch (const VQIOException&) {
    VQLOG(error) << "EncFX2Configure failed.";
    VQ_THROW(VQDeviceException());
  }
  VQLOG(status) << boost::format("EncFX2Configure done with PIC flags 0x%02x and Config flags 0x%02x.") %
                       unsigned(config.picFlags) % unsigned(config.configFlags);
  if ((config.picFlags & 0x88) == 0x88) {
    boost::this_thread::sleep_for(sleepFor(Defaults::programSettleTime()));
    programmed_i = true;
    return;
  }
  VQLOG(error) << boost::format("EncFX2Configure failed with PIC flags 0x%02x and Config flags 0x%02x.") %
                      unsigned(config.picFlags) % unsigned(config.configFlags);
  logSupplies(true);
  usb().reset(1);
  VQLOG(status) << "Reset of FX2 successful.";
  usb().clearPipe(0);
  usb().clearPipe(1);
  VQ_THROW(VQDeviceException("Device bitstream programming was not successful. Will restart the device ..."));
}

void DeviceEncFX2Impl::run() {
  DeviceState& state = *DevState;
  if (gotBadMsg_i) {
    state.featureListState = 1;
    state.requestTime = now();
    gotBadMsg_i = false;
  }
  // At most this many client messages a round, so that reading the device
  // is never held up by a client that writes much.
  for (std::uint32_t count = 0; count < Defaults::writeBlocksPerRound(); ++count) {
    FifoReader reader(wrFifo_i, 0);
    if (!reader.valid()) break;
    if (reader.length() == 0) detail::throwFifoError("Index out of range.");
    if (DeviceStateMsgHandler(this, reader.data(), reader.length()) != VQ_SUCCESS) {
      VQLOG(error) << boost::format("Error in DeviceStateMsgHandler, MessageCount=%u") % count;
    }
    reader.commit();
  }
  if (DeviceStateSendChanges(this) != VQ_SUCCESS) VQLOG(error) << "Can't send changes to the device.";
  flush();
  readPhase();
}

std::uint32_t DeviceEncFX2Impl::readPhase() {
  const std::uint64_t t0 = IOKT7_USB::getTimeUs();
  std::uint32_t n = 0;
  for (;;) {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    usb().pollRead(&address, &length, readBuffer_i.get(), kReadBufferSize, Defaults::usbReadTimeout(), t0);
    if (length == 0) break;
    ++n;
    // An address beyond the register space means the stream lost its framing:
    // the next round reads the feature list again from the start.
    if (address >= kRegisterSpaceEnd) {
      VQLOG(error) << boost::format("Got invalid address 0x%08x.") % address;
      VQLOG(status) << "Resetting FX2 controller.";
      gotBadMsg_i = true;
      break;
    }
    const std::uint32_t kept = std::min(length, kReadBufferSize);
    const VQ_STATUS status = DeviceStateDataHandler(this, address, kept, readBuffer_i.get());
    if (status == VQ_OVERFLOW) {
      VQLOG(error) << boost::format(
                          "Can't handle data -> throttle device loop, Address=%08x, Length=%u (MessageCount=%u)") %
                          address % length % n;
      boost::this_thread::sleep_for(sleepFor(Defaults::deviceSleep()));
    } else if (status != VQ_SUCCESS) {
      VQLOG(error) << boost::format(
                          "Can't handle data, handlerStatus=%04x, Address=%08x, Length=%u (MessageCount=%u)") %
                          status % address % length % n;
    }
    if (n >= Defaults::readTransfersPerRound() || (wrFifo_i->blockCount() > 0 && n >= Defaults::readBlocksPerRound()))
      break;
  }
  messages_i.accumulator += n;
  polls_i.accumulator += 1;
  // The statistics windows run on the clock of the layer's timers.
  const Ptime current = now();
  if (DevState) DeviceStateSetCurrentTime(this, current);
  statistics(current);
  if (n > 0) {
    if (aliveCounter_i > 0) --aliveCounter_i;
  } else if (aliveCounter_i > Defaults::writeRetryLimit()) {
    VQLOG(error) << "Warning: Clearing bulk pipes ... (" << aliveCounter_i << ")";
    aliveCounter_i = 0;
    usb().clearPipe(0);
    usb().clearPipe(1);
    VQ_THROW(VQDeviceException("Device does no more receive write data."));
  } else {
    VQLOG(error) << "Warning: Incrementing aliveCounter_i ...";
    ++aliveCounter_i;
    boost::this_thread::sleep_for(sleepFor(Defaults::writeRetrySleep()));
  }
  return n;
}

void DeviceEncFX2Impl::statistics(const Ptime& current) {
  // A clock of the caller's (a test's) starts elsewhere than the wall clock
  // the thread was built at: the first pass starts the intervals then.
  if (current < lastStats_i) lastStats_i = lastPhysical_i = current;
  if (current - lastStats_i > Defaults::deviceCheckInterval()) {
    const IOKT7_USB& transport = usb();
    const std::uint64_t bytesSent = transport.bytesSent();
    const std::uint64_t bytesReceived = transport.stateEngine().bytes();
    if (bytesSent != bytesSent_i) {
      DeviceStateSetStats(this, StatsBytesSent, double(bytesSent));
      bytesSent_i = bytesSent;
    }
    if (bytesReceived != bytesReceived_i) {
      DeviceStateSetStats(this, StatsBytesReceived, double(bytesReceived));
      bytesReceived_i = bytesReceived;
    }
    skipped_i = transport.stateEngine().skipped();
    messages_i.roll();
    polls_i.roll();
    DeviceStateSetStats(this, StatsMeanMsgCount, messages_i.sum);
    DeviceStateSetStats(this, StatsMeanPollCount, polls_i.sum);
    lastStats_i = current;
  }
  if (current - lastPhysical_i > Defaults::physicalStatsInterval()) {
    logSupplies(false);
    lastPhysical_i = current;
  }
}

void DeviceEncFX2Impl::logClassData(std::ostream& os) {
  ThreadReport report(os);
  auto flag = [](bool b) { return b ? 1 : 0; };
  report.head(*this, getName());
  report.line("   programmed: ", flag(programmed_i));
  report.line("   initalized: ", flag(initialized_i));
  report.line(" need program: ", flag(needProgram_i));
  report.line("Got bad msg:   ", flag(gotBadMsg_i));
  report.line("Device serial: ", serial_i);
  report.line("Alive counter: ", aliveCounter_i);
  report.line("Msg count sum: ", messages_i.sum);
  report.line("Msg count avg: ", messages_i.sum / 10);
  report.line("Poll cnt sum:  ", polls_i.sum);
  report.line("Poll cnt avg:  ", polls_i.sum / 10);
  report.line("Byte sent:     ", bytesSent_i);
  report.line("Byte received: ", bytesReceived_i);
  report.line("Msg skipped:   ", skipped_i);
  report.line("RD fifo size:  ", rdFifo_i->blockCount());
  report.line("WR fifo size:  ", wrFifo_i->blockCount());
  std::ostringstream dump;
  dump << "Msg buffer:    ";
  std::uint32_t pairs = 0;
  std::uint32_t at = 0;
  while (at < kReadBufferSize) {
    const std::uint8_t byte = readBuffer_i[at];
    std::uint32_t run = 1;
    while (run < 255 && at + run < kReadBufferSize && readBuffer_i[at + run] == byte) ++run;
    at += run;
    dump << boost::format("%02x%02x") % run % unsigned(byte);
    if (at < kReadBufferSize) {
      dump << ' ';
      if (++pairs % 20 == 0) dump << "\n               ";
    }
  }
  std::istringstream lines(dump.str());
  for (std::string line; std::getline(lines, line);) report.line(line);
  usb().logPicVersion();
  report.end();
}

}  // namespace impl

// ---- facade ----

DeviceEncFX2::DeviceEncFX2(exception::ExceptionCarrier& carrier, const std::shared_ptr<DeviceID>& identifier)
    : VQBase(std::make_shared<impl::DeviceEncFX2Impl>(carrier, identifier)) {}
DeviceEncFX2::DeviceEncFX2(std::shared_ptr<impl::DeviceEncFX2Impl> implementation)
    : VQBase(std::move(implementation)) {}
void DeviceEncFX2::pre() { impl()->pre(); }
void DeviceEncFX2::run() { impl()->run(); }
impl::DeviceEncFX2Impl& DeviceEncFX2::device() const { return static_cast<impl::DeviceEncFX2Impl&>(*impl()); }
void DeviceEncFX2::setProgAlways(bool progAlways) { device().progAlways_i = progAlways; }
bool DeviceEncFX2::needProgram() const { return device().needProgram_i; }

}  // namespace norvex
