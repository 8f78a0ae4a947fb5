// The directory watcher on a real folder: it creates the folder, reads events
// with long names, calls back once per read however many events it brought,
// and stop waits for the thread to end.

#include "DirWatcher.hpp"
#include "ExceptionCarrier.hpp"
#include "ExternalReaders.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the calls; the first one is held until released, so that events
// pile up meanwhile.
struct Calls {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  bool released = false;
  std::vector<std::string> paths;

  void operator()(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex);
    ++count;
    paths.push_back(path);
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
  }
  bool waitFor(int wanted, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [&] { return count >= wanted; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};

void writeFileIn(const fs::path& folder, const std::string& name) { std::ofstream(folder / name) << "data"; }

TEST(DirWatcher, LongNamesAndOneCallbackPerRead) {
  TempDir dir;
  const fs::path watched = fs::path(dir.path()) / "not" / "yet";
  exception::ExceptionCarrier carrier;
  auto calls = std::make_shared<Calls>();
  auto watcher = std::make_shared<DirWatcher>(watched.string(), carrier,
                                              [calls](const std::string& path) { (*calls)(path); });
  watcher->start();
  struct ReleaseAndStop {
    std::shared_ptr<Calls> calls;
    std::shared_ptr<DirWatcher> watcher;
    ~ReleaseAndStop() {
      calls->release();
      watcher->stop();
    }
  } guard{calls, watcher};

  // Names of the longest length a folder takes; the watch exists only once
  // the thread has set it up, so write until the first call comes.
  bool called = false;
  for (int i = 0; i < 500 && !called; ++i) {
    const std::string number = std::to_string(i);
    if (fs::is_directory(watched)) writeFileIn(watched, number + std::string(255 - number.size(), 'n'));
    called = calls->waitFor(1, 20ms);
  }
  ASSERT_TRUE(called) << "no call for files with 255-byte names";
  EXPECT_EQ(watched.string(), calls->paths.front());

  // While the first call is held, many events of several files queue up.
  for (int i = 0; i < 5; ++i) {
    writeFileIn(watched, "f" + std::to_string(i));
    fs::remove(watched / ("f" + std::to_string(i)));
  }
  calls->release();
  ASSERT_TRUE(calls->waitFor(2, 10s));
  // Two more select time-outs pass without another call.
  std::this_thread::sleep_for(1200ms);
  {
    std::lock_guard<std::mutex> lock(calls->mutex);
    EXPECT_EQ(2, calls->count);
  }

  watcher->stop();
  EXPECT_TRUE(watcher->stopped());
  EXPECT_FALSE(carrier.holdsException());
}

// A file moved out of the folder leaves the list: it is seen. Moving it
// back in is no event the watcher takes, so every call here comes from a
// move out.
TEST(DirWatcher, AFileMovedOutIsSeen) {
  TempDir dir;
  const fs::path watched = fs::path(dir.path()) / "watched";
  const fs::path inside = watched / "settings.xml";
  const fs::path outside = fs::path(dir.path()) / "settings.xml";
  fs::create_directories(watched);
  writeFileIn(watched, "settings.xml");
  exception::ExceptionCarrier carrier;
  auto calls = std::make_shared<Calls>();
  calls->release();
  auto watcher = std::make_shared<DirWatcher>(watched.string(), carrier,
                                              [calls](const std::string& path) { (*calls)(path); });
  watcher->start();
  // The watch exists only once the thread has set it up: move until a call
  // comes.
  bool called = false;
  for (int i = 0; i < 500 && !called; ++i) {
    fs::rename(inside, outside);
    called = calls->waitFor(1, 20ms);
    fs::rename(outside, inside);
  }
  watcher->stop();
  EXPECT_TRUE(called) << "no call for a file moved out";
  EXPECT_FALSE(carrier.holdsException());
}

TEST(DirWatcher, StopEndsAnIdleWatcherBeforeReturning) {
  TempDir dir;
  exception::ExceptionCarrier carrier;
  auto watcher = std::make_shared<DirWatcher>(dir.path(), carrier, [](const std::string&) {});
  watcher->start();
  watcher->stop();
  EXPECT_TRUE(watcher->stopped());
  EXPECT_FALSE(carrier.holdsException());
}

}  // namespace
}  // namespace test
}  // namespace norvex
