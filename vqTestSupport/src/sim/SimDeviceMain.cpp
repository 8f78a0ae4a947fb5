// vqSimDevice: one simulated second-family device on a loopback address, for
// tools/run, end-to-end tests and benchmarks. It prints
//     READY <tcp port> <discovery port>
// once it listens, then takes commands on standard input, one per line:
//     gap <n>          the next data package skips n counts
//     back <ticks>     the device clock steps back
//     hold on|off      the command stream's time stamp stands still (answers no newer than what went before)
//     drop <n>         the next n demodulator records are not sent
//     silence on|off   send nothing at all
//     malformed zero|huge|overrun
//     junk <bytes>     junk before the next command package
//     rate <records per second>
//     step aux0 <volts>    aux input 0 steps by this much at the next record;
//     step amplitude <A>   the resonance's amplitude becomes A at the next record:
//                      both print STEP <time stamp of that record> (instrument model only)
//     reg <address>    prints: REG <word> (the register file's word, address in decimal or 0x hex)
//     stats            prints: STATS <demod records> <data packages> <command packages> <host packages> <connections>
//                      <demod records skipped>
//     quit
// A command it does not know gets the answer "unknown command", one with a
// bad argument "bad argument". End of input ends the program too. With --stdin 0 it takes no commands and
// runs until SIGINT or SIGTERM. It serves one host at a time: a second connect
// is refused, or with --single-host taken as the new host, the older one dropped.

#include "ProgramConsole.hpp"
#include "SimInstrumentOptions.hpp"
#include "SimQMBDevice.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace norvex::test;

void usage() {
  std::cerr << "usage: vqSimDevice [--address 127.0.0.2] [--tcp-port 8010] [--discovery-port 0] [--serial 2001]\n"
               "                   [--demod-rate 1000] [--clock 1.8e9] [--demod-mask 255] [--pwa-interval-ms 0]\n"
               "                   [--scope-interval-ms 20] [--stdin 1] [--single-host] [--check]\n"
               "                   [instrument model options]\n"
               "The address must be a loopback address (127.x.y.z). With --single-host a new\n"
               "connect drops the host connected before, as a device that serves one host does.\n"
               "With --check it reads its options and ends: status 0 when it would start with them.\n"
            << instrumentOptionsUsage();
}

// A mistake names the word it is about after the usage, where the eye lands.
int refuse(const std::string& mistake) {
  usage();
  std::cerr << "vqSimDevice: " << mistake << "\n";
  return 2;
}

// The release's revision, which the data server it serves reports too.
constexpr std::uint32_t kRevision = 28929;

bool parseAddress(const std::string& text, std::uint32_t& address) {
  try {
    address = std::uint32_t(parseUnsigned(text, 0xFFFFFFFFu));
    return true;
  } catch (const std::invalid_argument&) {
    std::cout << "bad argument" << std::endl;
    return false;
  }
}

// Arms a step and waits (bounded) until the record that carries it is sent.
void step(SimQMBDeviceCore& core, std::istringstream& in) {
  std::string target;
  std::string value;
  in >> target >> value;
  double amount = 0.0;
  try {
    amount = parseNumber(value, -1e300, 1e300);
  } catch (const std::invalid_argument&) {
    target.clear();
  }
  if (target != "aux0" && target != "amplitude") {
    std::cout << "bad argument" << std::endl;
    return;
  }
  const std::uint64_t serial = core.armStep(
      target == "aux0" ? SimInstrumentModel::STEP_AUX0 : SimInstrumentModel::STEP_AMPLITUDE, amount);
  if (serial == 0) {
    std::cout << "ERROR no instrument model" << std::endl;
    return;
  }
  std::uint64_t stamp = 0;
  for (int i = 0; i < 5000; ++i) {
    if (core.stepTimeStamp(serial, stamp)) {
      std::cout << "STEP " << stamp << std::endl;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::cout << "ERROR no record was sent" << std::endl;
}

// Options of the simulator itself; false for an unknown one.
bool parseOption(const std::string& option, const std::string& value, SimQMBConfig& config,
                 SimQMBNetDevice::Endpoints& endpoints, bool& commands) {
  if (option == "--address") {
    endpoints.address = value;
  } else if (option == "--tcp-port") {
    endpoints.tcpPort = std::uint16_t(parseUnsigned(value, 65535));
  } else if (option == "--discovery-port") {
    endpoints.discoveryPort = std::uint16_t(parseUnsigned(value, 65535));
  } else if (option == "--serial") {
    config.serial = std::uint32_t(parseUnsigned(value, 0xFFFFFFFFu));
  } else if (option == "--demod-rate") {
    config.demodRate = parseNumber(value, 0, 1e8);
  } else if (option == "--clock") {
    config.clockHz = parseNumber(value, 1, 1e12);
  } else if (option == "--stdin") {
    commands = parseUnsigned(value, 1) != 0;
  } else if (option == "--demod-mask") {
    config.demodMask = std::uint16_t(parseUnsigned(value, 0xFF));
  } else if (option == "--pwa-interval-ms") {
    config.pwaInterval = std::chrono::milliseconds(parseUnsigned(value, 3600000));
  } else if (option == "--scope-interval-ms") {
    config.scopeInterval = std::chrono::milliseconds(parseUnsigned(value, 3600000));
  } else {
    return parseInstrumentOption(option, value, config.instrument);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  SimQMBConfig config;
  SimQMBNetDevice::Endpoints endpoints;
  bool commands = true;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      usage();
      return 0;
    }
    if (option == "--version" || option == "-v") return norvex::printVersion("vqSimDevice", kRevision);
    if (option == "--single-host") {
      endpoints.singleHost = true;
      continue;
    }
    if (option == "--check") {
      check = true;
      continue;
    }
    if (option.compare(0, 2, "--") != 0) {
      return refuse("unexpected word '" + option + "'; options are given as --name value.");
    }
    if (i + 1 >= argc) return refuse(option + " takes a value, and none is given.");
    const std::string value = argv[++i];
    bool known = false;
    try {
      known = parseOption(option, value, config, endpoints, commands);
    } catch (const std::exception&) {
      return refuse("bad value for " + option + ": " + value);
    }
    if (!known) return refuse("unknown option " + option + ".");
  }
  // Nothing of this program may reach beyond this machine.
  if (endpoints.address.compare(0, 4, "127.") != 0) {
    return refuse("--address " + endpoints.address + " is no loopback address (127.x.y.z).");
  }
  if (check) return 0;

  // Every thread inherits this mask, so the signals reach sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  if (!commands) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::unique_ptr<SimQMBNetDevice> started;
  try {
    started = std::make_unique<SimQMBNetDevice>(config, endpoints);
  } catch (const std::exception& e) {
    std::cerr << "vqSimDevice: cannot listen on " << endpoints.address << ": " << e.what() << std::endl;
    return 1;
  }
  SimQMBNetDevice& device = *started;
  std::cout << "READY " << device.tcpPort() << " " << device.discoveryPort() << std::endl;

  if (!commands) {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    SimQMBDeviceCore& core = device.core();
    if (command == "quit") break;
    if (command == "step") {
      step(core, in);
      continue;
    }
    if (command == "gap") {
      unsigned n = 0;
      in >> n;
      core.skipDataCounts(std::uint16_t(n));
    } else if (command == "back") {
      unsigned long long ticks = 0;
      in >> ticks;
      core.stepTimeBack(ticks);
    } else if (command == "hold") {
      std::string state;
      in >> state;
      core.holdCommandStamps(state != "off");
    } else if (command == "drop") {
      unsigned long long n = 0;
      in >> n;
      core.dropDemodRecords(n);
    } else if (command == "silence") {
      std::string state;
      in >> state;
      core.setSilent(state != "off");
    } else if (command == "malformed") {
      std::string kind;
      in >> kind;
      core.sendMalformed(kind == "huge"      ? MALFORMED_HUGE_LENGTH
                         : kind == "overrun" ? MALFORMED_BLOCK_OVERRUN
                                             : MALFORMED_ZERO_LENGTH);
    } else if (command == "junk") {
      std::size_t bytes = 0;
      in >> bytes;
      core.junkBeforeNextPackage(bytes);
    } else if (command == "rate") {
      double rate = 0;
      in >> rate;
      core.setDemodRate(rate);
    } else if (command == "reg") {
      std::string address;
      in >> address;
      std::uint32_t at = 0;
      if (!parseAddress(address, at)) continue;
      std::cout << "REG " << core.registerWord(at) << std::endl;
      continue;
    } else if (command == "stats") {
      const SimQMBCounters c = core.counters();
      std::cout << "STATS " << c.demodRecords << " " << c.dataPackages << " " << c.commandPackages << " "
                << c.hostPackages << " " << device.connections() << " " << c.demodRecordsSkipped << std::endl;
      continue;
    } else if (!command.empty()) {
      std::cout << "unknown command" << std::endl;
      continue;
    }
    std::cout << "OK" << std::endl;
  }
  return 0;
}
