// The browser scope benchmark's reference: the scope shots the client
// library receives from a data server on loopback over a given time, on a
// connection of its own. Arguments: the data server's port, the wave path
// (/dev0/scopes/0/wave), seconds. Prints one JSON line: shots and seconds.

#include "BenchScopeShots.hpp"
#include "DAQConnection.hpp"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <set>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: ScopeShotCounter <data server port> <wave path> <seconds>\n";
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string path = argv[2];
  const double seconds = std::atof(argv[3]);
  if (port <= 0 || port > 65535 || !(seconds > 0)) {
    std::cerr << "ScopeShotCounter: bad port or time\n";
    return 2;
  }
  try {
    norvex::DAQConnection client("127.0.0.1", port, VQ_API_VERSION_5);
    client.connect();
    client.subscribe(path);
    norvex::DAQNodeTree received;
    std::set<std::uint32_t> shots;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto span = std::chrono::duration<double>(seconds);
    while (Clock::now() - start < span) {
      client.poll(0.01, 10, received, 0, 1);
      norvex::bench::countShots(received, path, shots);
      // Only the count is kept: shots of thousands of points add up.
      received.clear();
    }
    const double measured = std::chrono::duration<double>(Clock::now() - start).count();
    client.unsubscribe(path);
    std::cout << "{\"shots\": " << shots.size() << ", \"seconds\": " << measured << "}" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "ScopeShotCounter: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
