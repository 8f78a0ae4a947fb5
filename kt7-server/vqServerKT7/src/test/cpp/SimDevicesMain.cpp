// Test-only: linked into vqServerKT7_simdevices, never into vqServerKT7. The
// device group searches a simulated USB bus (wall-clock mode) with the
// first-family instruments these variables name; the program carries the
// stand-in FPGA image.
// - VQ_TEST_SIM_KT7: serials, comma-separated ("4321,4322"); none: empty bus.
// - VQ_TEST_SIM_KT7_BLANK: serials whose FPGA runs no bitstream.
// - VQ_TEST_SIM_KT7_STALE: serials whose stored digest is not the image's
//   (the others keep the stand-in image's digest).
// - VQ_TEST_SIM_KT7_DIGEST=wrong: the image is registered with a wrong
//   digest, so it counts as damaged.
// - VQ_TEST_SIM_KT7_SILENT=serial:startMs:durationMs: the instrument stops
//   answering for that long.
// - VQ_TEST_SIM_KT7_PRINT=text: the user program prints the text every 300 ms.
// - VQ_TEST_SIM_KT7_PRINT_FORMAT=text: before each of those lines it prints
//   the text as a printf format without arguments.
// - VQ_TEST_SIM_KT7_PLUG_MS: the instruments are plugged in that long after
//   the start (so that a client can subscribe to /VQ/TREES first).
// - VQ_TEST_SIM_KT7_UNITS: serials whose instrument also has two
//   demodulators, two aux outputs, two aux inputs, one DIO, two oscillators, two PIDs,
//   two PLLs, a modulator and the features block; aux-input, DIO and (while their rate asks for output)
//   demodulator samples stream every 5 ms, their time stamp wrapping its 48
//   bits about every 2 s.
// - VQ_TEST_SIM_KT7_DEMODS: the VQ_TEST_SIM_KT7_UNITS instruments announce that
//   many demodulators instead of two.
// - VQ_TEST_SIM_KT7_DEMOD_RATE: their demodulators stream that many samples per
//   second each instead of one every 5 ms; aux inputs and the DIO stay quiet.
// - VQ_TEST_SIM_KT7_SIGNALS=scopeMs:statusMs:samples: the instruments have
//   the signal path (inputs, outputs, scopes, status, accessory ports), with
//   scope waves of that many samples and status blocks at those intervals.
// - VQ_TEST_SIM_KT7_QCTRL=type0,type1: accessory type codes of the two ports.
// - VQ_TEST_SIM_KT7_FLAGS=ms:value: the status flag word from that time on.
// Every command and programming run the instruments receive is logged
// ("SimKT7 <serial>: ...") for the tests to check.

#include "DeviceEncFX2.hpp"
#include "DeviceGroupFactory.hpp"
#include "DeviceList_KT7USB.hpp"
#include "EmbeddedResources.hpp"
#include "SimKT7USBDevice.hpp"
#include "SimLibUSB.hpp"
#include "StandInImage.hpp"
#include "VQLogger.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvex {

namespace {

using test::SimKT7Instrument;
using test::SimKT7USBDevice;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::vector<std::uint32_t> serials(const std::string& text) {
  std::vector<std::uint32_t> out;
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    std::size_t digits = item.find_first_of("0123456789");
    if (digits == std::string::npos) continue;
    out.push_back(std::uint32_t(std::stoul(item.substr(digits))));
  }
  return out;
}

struct Bus {
  std::shared_ptr<test::SimLibUSB> sim = std::make_shared<test::SimLibUSB>();
  std::vector<std::pair<std::uint32_t, std::shared_ptr<SimKT7USBDevice>>> devices;
  std::atomic<bool> stop{false};
  std::thread control;

  ~Bus() {
    stop = true;
    if (control.joinable()) control.join();
  }

  // Silence windows, printing, and the log of what the instruments received.
  long flagsAt = -1;
  std::uint32_t flags = 0;

  void run(long plugAt, std::uint32_t silentSerial, long silentStart, long silentLength, const std::string& print,
           const std::string& printFormat) {
    const auto start = std::chrono::steady_clock::now();
    bool plugged = false;
    std::vector<std::size_t> commandsSeen(devices.size(), 0);
    std::vector<std::size_t> runsSeen(devices.size(), 0);
    auto nextPrint = start;
    while (!stop) {
      const long elapsed = long(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
      if (!plugged && elapsed >= plugAt) {
        std::uint8_t address = 2;
        for (const auto& entry : devices) {
          test::SimUSBIdentity usb;
          usb.productId = 2;
          usb.address = address++;
          sim->plug(usb, entry.second);
        }
        plugged = true;
      }
      for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& [serial, device] = devices[i];
        if (serial == silentSerial) device->setSilent(elapsed >= silentStart && elapsed < silentStart + silentLength);
        if (flagsAt >= 0 && elapsed >= flagsAt) device->setStatusFlags(flags);
        const auto commands = device->commands();
        for (; commandsSeen[i] < commands.size(); ++commandsSeen[i]) {
          VQLOG(status) << "SimKT7 " << serial << ": command " << commands[commandsSeen[i]].code;
        }
        const auto runs = device->programRuns();
        for (; runsSeen[i] < runs.size() && runs[runsSeen[i]].finished; ++runsSeen[i]) {
          const auto& r = runs[runsSeen[i]];
          const bool standIn = r.image.size() > 4096;
          VQLOG(status) << "SimKT7 " << serial << ": programming run mode " << unsigned(r.mode) << ", "
                        << r.image.size() << " bytes" << (standIn ? ", stand-in image" : "")
                        << (r.complete ? ", complete" : ", incomplete");
        }
      }
      if (plugged && !print.empty() && std::chrono::steady_clock::now() >= nextPrint) {
        for (const auto& entry : devices) {
          if (!printFormat.empty()) entry.second->printLine(printFormat, true);
          entry.second->printLine(print);
        }
        nextPrint = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

Bus& bus() {
  static Bus instance;
  return instance;
}

}  // namespace

std::shared_ptr<DeviceGroup> makeKT7DeviceGroup(exception::ExceptionCarrier& carrier) {
  MD5::Digest digest = test::standInImageDigest();
  if (env("VQ_TEST_SIM_KT7_DIGEST") == "wrong") digest[0] ^= 0xFF;
  registerEmbeddedResource(bitstreamName(), test::standInImage(), test::standInImageSize(), digest);

  Bus& b = bus();
  b.sim->setWallClock(true);
  const std::vector<std::uint32_t> blank = serials(env("VQ_TEST_SIM_KT7_BLANK"));
  const std::vector<std::uint32_t> stale = serials(env("VQ_TEST_SIM_KT7_STALE"));
  const std::vector<std::uint32_t> units = serials(env("VQ_TEST_SIM_KT7_UNITS"));
  test::SimKT7Signals signals;
  const std::string signalSetup = env("VQ_TEST_SIM_KT7_SIGNALS");
  if (!signalSetup.empty()) {
    signals.enabled = true;
    std::sscanf(signalSetup.c_str(), "%u:%u:%u", &signals.scopeMs, &signals.statusMs, &signals.scopeSamples);
    int types[2] = {0, 0};
    std::sscanf(env("VQ_TEST_SIM_KT7_QCTRL").c_str(), "%i,%i", &types[0], &types[1]);
    signals.qctrlTypes = {{std::uint32_t(types[0]), std::uint32_t(types[1])}};
    int flags = 0;
    std::sscanf(env("VQ_TEST_SIM_KT7_FLAGS").c_str(), "%ld:%i", &b.flagsAt, &flags);
    b.flags = std::uint32_t(flags);
  }
  const MD5::Digest ours = test::standInImageDigest();
  for (std::uint32_t serial : serials(env("VQ_TEST_SIM_KT7"))) {
    test::SimKT7Identity identity;
    identity.serial = serial;
    auto device = std::make_shared<SimKT7USBDevice>(identity);
    SimKT7Instrument setup;
    setup.bitstreamRunning = std::find(blank.begin(), blank.end(), serial) == blank.end();
    setup.storedHash.assign(ours.begin(), ours.end());
    if (std::find(stale.begin(), stale.end(), serial) != stale.end()) setup.storedHash[15] ^= 0x5A;
    if (std::find(units.begin(), units.end(), serial) != units.end()) {
      setup.auxIns = 2;
      setup.dios = 1;
      setup.oscs = 2;
      setup.demods = 2;
      setup.auxOuts = 2;
      setup.pids = 2;
      setup.plls = 2;
      setup.mods = 1;
      setup.features = true;
      setup.sampleMs = 5;
      setup.sampleTicks = (1ull << 48) / 400;
      const std::string demods = env("VQ_TEST_SIM_KT7_DEMODS");
      if (!demods.empty()) setup.demods = std::uint32_t(std::stoul(demods));
      const std::string rate = env("VQ_TEST_SIM_KT7_DEMOD_RATE");
      if (!rate.empty()) setup.demodRoundsPerSecond = std::uint32_t(std::stoul(rate));
    }
    setup.signals = signals;
    device->makeInstrument(setup);
    b.devices.emplace_back(serial, device);
  }
  std::uint32_t silentSerial = 0;
  long silentStart = 0;
  long silentLength = 0;
  const std::string silent = env("VQ_TEST_SIM_KT7_SILENT");
  if (!silent.empty()) {
    std::sscanf(silent.c_str(), "%u:%ld:%ld", &silentSerial, &silentStart, &silentLength);
  }
  const std::string plugAt = env("VQ_TEST_SIM_KT7_PLUG_MS");
  const long plugMs = plugAt.empty() ? 0 : std::stol(plugAt);
  b.control = std::thread([&b, plugMs, silentSerial, silentStart, silentLength] {
    b.run(plugMs, silentSerial, silentStart, silentLength, env("VQ_TEST_SIM_KT7_PRINT"),
          env("VQ_TEST_SIM_KT7_PRINT_FORMAT"));
  });
  return std::make_shared<DeviceGroupEncFX2>(carrier, std::make_shared<DeviceList_KT7USB>(b.sim));
}

}  // namespace norvex
