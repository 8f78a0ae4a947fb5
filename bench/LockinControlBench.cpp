// A lock-in control of a real browser session: the latency from the "set"
// command a time-constant field sends to the moment the data server's node
// holds the value (read back with the C API), beside a direct
// vqAPISetValueD plus vqAPIGetValueD on the same node of the same server,
// in the same run. The simulated device, the data server and the web server
// with the shipped pages run on loopback in this process; polls go over
// HTTP/1.0 with a new connection each. Counts are bounded.

#include "BenchPagePoll.hpp"
#include "BenchRateReporter.hpp"
#include "BenchSimQMBServer.hpp"
#include "VQLogSetup.hpp"
#include "WebServerProperties.hpp"
#include "WebSession.hpp"
#include "server.hpp"
#include "vqAPI.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr int kSets = 100;
// The two values alternate so that every set changes the node. They lie far enough apart that
// near() cannot take one for the other.
const double kValues[2] = {1.0e-3, 2.0e-3};

using norvex::bench::httpRequest;

// Shared by main and both benchmarks: main fills in the port, token, node path and API connection
// before any benchmark runs.
struct Bench : norvex::bench::Page {
  std::string node;
  VQConnectionProxy* api = nullptr;

  double held() const {
    // Starting from 0 means a read that stores nothing matches neither test value.
    double value = 0;
    vqAPIGetValueD(api, node.c_str(), &value);
    return value;
  }
  // The tolerance is relative to b, which must be positive: for 1.0e-3 the values may differ by
  // 1e-7.
  static bool near(double a, double b) { return std::fabs(a - b) <= 1e-4 * b; }
  // The set a field sends, then the node read until it holds the value;
  // false after 5 s.
  bool browserSet(double value) const {
    std::ostringstream command;
    // 17 significant digits carry a double through text without loss.
    command.precision(17);
    command << "?action=set&path=" << node << "&format=double&data=" << value;
    if (poll(command.str()).empty()) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Reads again without sleeping, so the measured latency is not rounded up to a sleep step; it
    // includes the read that first sees the value.
    while (!near(held(), value)) {
      if (std::chrono::steady_clock::now() > until) return false;
    }
    return true;
  }
};

Bench gBench;

void BM_BrowserSetToDeviceNode(benchmark::State& state) {
  int turn = 0;
  for (auto _ : state) {
    // Begins with kValues[0], while main's last set left kValues[1], so the first set is a real
    // change as well. An even kSets keeps this true from one repetition to the next.
    if (!gBench.browserSet(kValues[turn++ % 2])) {
      state.SkipWithError("the value did not reach the device node");
      break;
    }
  }
  // One item is one set, so main can turn items per second back into a latency.
  state.SetItemsProcessed(state.iterations());
}

void BM_DirectSetAndGet(benchmark::State& state) {
  int turn = 0;
  for (auto _ : state) {
    const double value = kValues[turn++ % 2];
    // The value must be there on the first read after the set; unlike browserSet, nothing is
    // retried here.
    if (vqAPISetValueD(gBench.api, gBench.node.c_str(), value) != VQ_RESULT_SUCCESS ||
        !Bench::near(gBench.held(), value)) {
      state.SkipWithError("direct set failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BrowserSetToDeviceNode)->Iterations(kSets)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_DirectSetAndGet)->Iterations(kSets)->Repetitions(3)->UseRealTime();

// The shipped resource folder, its page with the lock-in tab's time-constant
// field of demodulator 1.
void writeResources(const std::string& folder) {
  boost::filesystem::path source(VQ_HTTP_RESOURCES);
  // The iterator gives a directory before its contents, so each target folder exists by the time
  // files are copied into it.
  for (boost::filesystem::recursive_directory_iterator it(source), end; it != end; ++it) {
    const auto target = boost::filesystem::path(folder) / boost::filesystem::relative(it->path(), source);
    if (boost::filesystem::is_directory(it->path())) {
      boost::filesystem::create_directories(target);
    } else {
      boost::filesystem::copy_file(it->path(), target, boost::filesystem::copy_options::overwrite_existing);
    }
  }
  std::ifstream in(folder + "/index.html");
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string field =
      "<input id=\"benchtc\" type=\"text\" data-vqpath=\"/$device$/demods/0/timeconstant\" "
      "data-vqconfig=\"devicedouble\"/>";
  // The shipped page must contain this div: without it find returns npos and insert throws.
  page.insert(page.find("<div class=\"vq-main\">"), field);
  std::ofstream(folder + "/index.html") << page;
}

}  // namespace

int main(int argc, char** argv) {
  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  norvex::logging::closeLogs();
  // A writable array, because mkdtemp replaces the X characters in place.
  char folderTemplate[] = "/tmp/vqlockinbench-XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);
  writeResources(folder);

  int status = 0;
  {
    norvex::bench::SimQMBServer sim;
    std::string serial = sim.serial;
    // Node paths and the device selection use the serial in lower case, while the interface lookup
    // below takes sim.serial as it is. The cast matters because tolower is undefined for negative
    // char values.
    for (char& c : serial) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    gBench.node = "/" + serial + "/demods/0/timeconstant";
    const std::string interface = sim.control->getText("/VQ/DEVICES/" + sim.serial + "/INTERFACES");
    norvex::WebServerProperties properties("127.0.0.1", 0, true, "127.0.0.1", sim.port, folder, folder + "/setting",
                                           folder, 255, 5, "");
    http::server::server web(properties, norvex::makeWebSession);
    // The server runs on its own thread because main goes on to send it requests and wait for the
    // replies.
    std::thread io([&web] { web.run(); });
    gBench.port = web.port();
    vqAPIInit(&gBench.api);
    const std::string page = httpRequest(gBench.port, "GET / HTTP/1.0\r\n\r\n");
    const std::size_t at = page.find("data-vqsession=\"");
    if (at == std::string::npos ||
        vqAPIConnectEx(gBench.api, "127.0.0.1", sim.port, VQ_API_VERSION_5, nullptr) != VQ_RESULT_SUCCESS) {
      std::fprintf(stderr, "no session page or no data server: %s\n", page.substr(0, 300).c_str());
      status = 1;
    } else {
      // 16 is the length of data-vqsession=" with its opening quote; the token runs from there to
      // the closing quote.
      gBench.token = page.substr(at + 16, page.find('"', at + 16) - at - 16);
      gBench.poll("");
      // Three commands in one request, parted by semicolons: the device, then its interface, then
      // the start. Only the first name of a comma-separated interface list is used; a list without
      // a comma is taken whole.
      gBench.poll("?action=set&path=/local/seshdialog/selecteddevice&format=string&data=" + serial +
                  ";?action=set&path=/local/seshdialog/selectedinterface&format=string&data=" +
                  interface.substr(0, interface.find(',')) +
                  ";?action=set&path=/local/sessiondialog/start&format=int&data=2");
      // The started session binds the field once it has built the page.
      bool ready = false;
      // The deadline is checked between rounds only, and a browserSet that fails can take 5 s
      // itself, so the wait may run somewhat past 30 s.
      for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
           !ready && std::chrono::steady_clock::now() < until;) {
        gBench.poll("");
        ready = gBench.browserSet(kValues[1]);
      }
      if (!ready) {
        std::fprintf(stderr, "the session never wrote the device node\n");
        status = 1;
      } else {
        norvex::bench::RateReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const double browser = reporter.items("BM_BrowserSetToDeviceNode");
        const double direct = reporter.items("BM_DirectSetAndGet");
        // Items per second become microseconds per item: 2000 a second is 500 us. A rate of 0
        // stays 0 and makes the run fail below.
        const double browserUs = browser > 0 ? 1e6 / browser : 0;
        const double directUs = direct > 0 ? 1e6 / direct : 0;
        std::printf("\nA time constant to the device node of the data server\n");
        std::printf("%-48s %12s\n", "path", "latency (us)");
        std::printf("%-48s %12.1f\n", "browser set command, node read with the C API", browserUs);
        std::printf("%-48s %12.1f\n", "vqAPISetValueD plus vqAPIGetValueD", directUs);
        std::printf("ratio (browser over direct): %.2f\n", directUs > 0 ? browserUs / directUs : 0.0);
        norvex::bench::printSummaryRow("lock-in control set to device node, latency (us)", browserUs, directUs,
                                       "reported (direct set and get as reference)");
        if (browser == 0 || direct == 0) status = 1;
      }
    }
    // Reached on the failure paths too. The API connection goes first, while the data server still
    // exists.
    vqAPIDisconnect(gBench.api);
    vqAPIDestroy(gBench.api);
    // The thread uses web by reference, so it must have ended before the scope destroys web.
    web.stop();
    io.join();
  }
  benchmark::Shutdown();
  // With an error code, a failed removal does not throw and leaves the exit status as it was.
  boost::system::error_code ignored;
  boost::filesystem::remove_all(folder, ignored);
  return status;
}
