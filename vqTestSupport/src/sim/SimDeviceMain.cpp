// vqSimDevice: one simulated second-family device on a loopback address, for
// tools/run, end-to-end tests and benchmarks. It prints
//     READY <tcp port> <discovery port>
// once it listens, then takes commands on standard input, one per line:
//     gap <n>          the next data package skips n counts
//     back <ticks>     the device clock steps back
//     silence on|off   send nothing at all
//     malformed zero|huge|overrun
//     junk <bytes>     junk before the next command package
//     rate <records per second>
//     reg <address>    prints: REG <word> (the register file's word, address in decimal or 0x hex)
//     stats            prints: STATS <demod records> <data packages> <command packages> <host packages> <connections>
//     quit
// End of input ends the program too. With --stdin 0 it takes no commands and
// runs until SIGINT or SIGTERM.

#include "SimQMBDevice.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace {

void usage() {
  std::cerr << "usage: vqSimDevice [--address 127.0.0.2] [--tcp-port 8010] [--discovery-port 0] [--serial 2001]\n"
               "                   [--demod-rate 1000] [--clock 1.8e9] [--demod-mask 255] [--pwa-interval-ms 0]\n"
               "                   [--stdin 1]\n"
               "The address must be a loopback address (127.x.y.z).\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace norvex::test;
  SimQMBConfig config;
  SimQMBNetDevice::Endpoints endpoints;
  bool commands = true;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      usage();
      return 0;
    }
    if (i + 1 >= argc) {
      usage();
      return 2;
    }
    const std::string value = argv[++i];
    if (option == "--address") {
      endpoints.address = value;
    } else if (option == "--tcp-port") {
      endpoints.tcpPort = std::uint16_t(std::stoul(value));
    } else if (option == "--discovery-port") {
      endpoints.discoveryPort = std::uint16_t(std::stoul(value));
    } else if (option == "--serial") {
      config.serial = std::uint32_t(std::stoul(value));
    } else if (option == "--demod-rate") {
      config.demodRate = std::stod(value);
    } else if (option == "--clock") {
      config.clockHz = std::stod(value);
    } else if (option == "--stdin") {
      commands = value != "0";
    } else if (option == "--pwa-interval-ms") {
      config.pwaInterval = std::chrono::milliseconds(std::stoul(value));
    } else if (option == "--demod-mask") {
      config.demodMask = std::uint16_t(std::stoul(value));
    } else {
      usage();
      return 2;
    }
  }
  // Nothing of this program may reach beyond this machine.
  if (endpoints.address.compare(0, 4, "127.") != 0) {
    usage();
    return 2;
  }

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
    if (command == "gap") {
      unsigned n = 0;
      in >> n;
      core.skipDataCounts(std::uint16_t(n));
    } else if (command == "back") {
      unsigned long long ticks = 0;
      in >> ticks;
      core.stepTimeBack(ticks);
    } else if (command == "silence") {
      std::string state;
      in >> state;
      core.setSilent(state != "off");
    } else if (command == "malformed") {
      std::string kind;
      in >> kind;
      core.sendMalformed(kind == "huge" ? MALFORMED_HUGE_LENGTH
                                        : kind == "overrun" ? MALFORMED_BLOCK_OVERRUN : MALFORMED_ZERO_LENGTH);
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
      std::cout << "REG " << core.registerWord(std::uint32_t(std::stoul(address, nullptr, 0))) << std::endl;
      continue;
    } else if (command == "stats") {
      const SimQMBCounters c = core.counters();
      std::cout << "STATS " << c.demodRecords << " " << c.dataPackages << " " << c.commandPackages << " "
                << c.hostPackages << " " << device.connections() << std::endl;
      continue;
    } else if (!command.empty()) {
      std::cerr << "unknown command: " << command << std::endl;
      continue;
    }
    std::cout << "OK" << std::endl;
  }
  return 0;
}
