// Recording throughput of the save engine for eight demodulator streams, as
// MAT and as CSV files, beside a plain sequential write() of the same bytes
// into the same folder, in the same run. Each hand-over carries 20000
// samples of every stream (0.1 s at 200 k samples/s) and the engine writes
// them on the calling thread, as its own thread would. The session side
// refills its nodes from the chunks the engine gives back, as the web
// session does: in steady state every chunk is a recycled one and a
// hand-over allocates nothing.

#include "BenchRateReporter.hpp"
#include "CountingNew.hpp"
#include "ExceptionCarrier.hpp"
#include "SaveEngineImpl.hpp"
#include "VQLogSetup.hpp"
#include "VQLogger.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using norvex::DAQNodeTree;
using norvex::StreamingTransition;
using norvex::StreamingTransitions_t;
using norvex::tickType;

constexpr int kStreams = 8;
constexpr std::size_t kSamplesPerHandOver = 20000;
constexpr tickType kTicksPerSample = 9000;  // 200 k samples/s at 1.8 GHz
constexpr std::int64_t kHandOvers = 40;
constexpr std::int32_t kMAT = 0;
constexpr std::int32_t kCSV = 1;

// The one place both write to: a folder below the system's temporary
// folder, removed at the end. Each run takes a fresh subfolder of it.
class Folder {
public:
  explicit Folder(const fs::path& parent) {
    std::string pattern = (parent / "vqsavebench.XXXXXX").string();
    if (::mkdtemp(&pattern[0]) == nullptr) std::abort();
    path_i = pattern;
  }
  ~Folder() { fs::remove_all(path_i); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& path() const { return path_i; }

private:
  fs::path path_i;
};

const fs::path& place() {
  static Folder base(fs::temp_directory_path());
  return base.path();
}

std::uint64_t bytesBelow(const fs::path& folder) {
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

std::vector<std::string> streamPaths() {
  std::vector<std::string> paths;
  for (int n = 0; n < kStreams; ++n) paths.push_back("/dev0/demods/" + std::to_string(n) + "/sample");
  return paths;
}

// The session's side of the hand-over: its eight nodes, refilled from the
// engine's spent chunks (a fresh chunk only when none came back).
class Session {
public:
  Session() {
    for (const std::string& path : streamPaths()) {
      auto node = std::make_shared<norvex::vqData<norvex::vqDemodSample>>(true);
      node->grow(1);
      tree_i[path] = node;
    }
  }

  void fill(tickType& time) {
    for (auto& entry : tree_i) {
      auto& node = static_cast<norvex::vqData<norvex::vqDemodSample>&>(*entry.second);
      auto& samples = node.chunks().back()->samples;
      tickType t = time;
      for (std::size_t i = 0; i < kSamplesPerHandOver; ++i, t += kTicksPerSample) {
        norvex::vqDemodSample sample;
        sample.timestamp = t;
        sample.x = 1e-3 * double(i & 1023);
        sample.y = -sample.x;
        sample.frequency = 1e5;
        sample.phase = 0.25;
        samples.push_back(sample);
      }
    }
    time += kTicksPerSample * kSamplesPerHandOver;
  }

  void handOver(norvex::impl::SaveEngineImpl& engine, const StreamingTransitions_t& transitions) {
    engine.queueData(tree_i, transitions, 1, recycler_i);
    auto recycled = recycler_i.begin();
    for (auto& entry : tree_i) {
      if (recycled != recycler_i.end() && recycled->first == entry.first && recycled->second->size() > 0) {
        recycled->second->transferRecycle(entry.second, 1);
        ++recycled_i;
        ++recycled;
      } else {
        entry.second->grow(1);
        ++fresh_i;
      }
    }
  }

  std::uint64_t recycled_i = 0;
  std::uint64_t fresh_i = 0;

private:
  DAQNodeTree tree_i;
  DAQNodeTree recycler_i;
};

StreamingTransitions_t starting(tickType t, std::int32_t format) {
  return {StreamingTransition{t, true, false, format, ";"}};
}
StreamingTransitions_t goingOn(std::int32_t format) { return {StreamingTransition{0, true, true, format, ";"}}; }

// One recording of kHandOvers hand-overs in a fresh subfolder; what the
// recording leaves is set up and taken down while the clock stands.
struct Recording {
  explicit Recording(std::int32_t format)
      : folder(place()),
        engine(carrier, folder.path().string(), 5, "session0"),
        start_i(starting(time, format)),
        goOn_i(goingOn(format)) {
    engine.setIdlePause(std::chrono::milliseconds(0));
    engine.pre();
    engine.setSignals(streamPaths());
  }
  void handOver(std::int64_t k) {
    session.fill(time);
    session.handOver(engine, k == 0 ? start_i : goOn_i);
  }

  Folder folder;
  norvex::exception::ExceptionCarrier carrier;
  norvex::impl::SaveEngineImpl engine;
  Session session;
  tickType time = 1'000'000;
  StreamingTransitions_t start_i;
  StreamingTransitions_t goOn_i;
};

void SaveEngine(benchmark::State& state) {
  const auto format = static_cast<std::int32_t>(state.range(0));
  std::uint64_t bytes = 0, handOvers = 0, steadyHandOvers = 0, steadyAllocations = 0, recycled = 0, fresh = 0;
  std::unique_ptr<Recording> recording;
  const auto account = [&] {
    if (!recording) return;
    bytes += bytesBelow(recording->folder.path());
    handOvers += kHandOvers;
    recycled += recording->session.recycled_i;
    fresh += recording->session.fresh_i;
    recording.reset();
  };
  for (auto _ : state) {
    state.PauseTiming();
    account();
    recording = std::make_unique<Recording>(format);
    state.ResumeTiming();
    for (std::int64_t k = 0; k < kHandOvers; ++k) {
      const std::uint64_t before = norvex::bench::allocationCount();
      recording->handOver(k);
      // The engine holds one batch while it saves the next: from the fourth
      // hand-over on, every chunk and every switch list has been round once.
      if (k >= 3) {
        steadyAllocations += norvex::bench::allocationCount() - before;
        ++steadyHandOvers;
      }
      recording->engine.run();
    }
  }
  account();
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["bytes_per_handover"] = double(bytes) / double(handOvers);
  state.counters["allocs_per_handover"] = double(steadyAllocations) / double(steadyHandOvers);
  state.counters["recycled_per_handover"] = double(recycled) / double(handOvers);
  state.counters["fresh_chunks"] = double(fresh);
}

// The bytes one recording leaves, as files in order.
std::vector<std::vector<char>> recordingFiles(std::int32_t format) {
  Recording recording(format);
  for (std::int64_t k = 0; k < kHandOvers; ++k) {
    recording.handOver(k);
    recording.engine.run();
  }
  std::vector<std::vector<char>> files;
  for (const auto& entry : fs::recursive_directory_iterator(recording.folder.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// The same bytes, one file each as the engine wrote them, with open, write()
// and close, into a fresh subfolder of the same place.
void PlainWrite(benchmark::State& state) {
  const auto files = recordingFiles(static_cast<std::int32_t>(state.range(0)));
  std::uint64_t bytes = 0;
  std::unique_ptr<Folder> folder;
  for (auto _ : state) {
    state.PauseTiming();
    folder.reset();
    folder = std::make_unique<Folder>(place());
    state.ResumeTiming();
    std::size_t index = 0;
    for (const auto& file : files) {
      const std::string name = (folder->path() / ("file_" + std::to_string(index++))).string();
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) std::abort();
      std::size_t done = 0;
      while (done < file.size()) {
        const ssize_t n = ::write(fd, file.data() + done, file.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
      bytes += file.size();
    }
  }
  folder.reset();
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(SaveEngine)->Arg(kMAT)->Arg(kCSV)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(PlainWrite)->Arg(kMAT)->Arg(kCSV)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  // The engine's line per saved batch would be most of the output.
  norvex::logging::setSeverity(norvex::logging::warning);
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* names[] = {"MAT", "CSV"};
  for (std::int32_t format : {kMAT, kCSV}) {
    const std::string arg = "/" + std::to_string(format);
    const double engine = reporter.bytes("SaveEngine" + arg) / 1e6;
    const double plain = reporter.bytes("PlainWrite" + arg) / 1e6;
    std::printf(
        "%s: save engine %.1f MB/s, plain write() %.1f MB/s, ratio %.3f; %.1f allocations and %.1f recycled "
        "chunks per hand-over in steady state, %.0f fresh chunks\n",
        names[format], engine, plain, plain > 0 ? engine / plain : 0.0,
        reporter.counter("SaveEngine" + arg, "allocs_per_handover"),
        reporter.counter("SaveEngine" + arg, "recycled_per_handover"),
        reporter.counter("SaveEngine" + arg, "fresh_chunks"));
    norvex::bench::printSummaryRow(std::string("save engine, 8 demodulator streams as ") + names[format] +
                                       ": MB/s (reference: plain write() of the same bytes)",
                                   engine, plain, "-");
    norvex::bench::printSummaryRow(
        std::string("save engine hand-over, ") + names[format] + ": allocations in steady state (reference: 0)",
        reporter.counter("SaveEngine" + arg, "allocs_per_handover"), 0, "0");
  }
  return 0;
}
