#pragma once
// A test module on a scripted server below a temporary HOME, and a save writer
// that records what it was asked to write and makes the numbered folder as
// the MAT writer does.

#include "ConnectionFakeServer.hpp"
#include "ModuleSeams.hpp"
#include "TestModule.hpp"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace test {

// The message of what `call` throws, or "(no exception)".
inline std::string messageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

struct RecordedSave {
  SaveFormat format;
  SaveTarget target;
  std::vector<std::string> paths;
};

class RecordingWriter {
public:
  RecordingWriter() {
    for (SaveFormat format : {SaveFormat::mat, SaveFormat::csv}) {
      registerSaveWriter(format, [this, format](const SaveTarget& target, const DAQNodeTree& tree) {
        RecordedSave save{format, target, {}};
        for (const auto& entry : tree) save.paths.push_back(entry.first);
        char number[32];
        std::snprintf(number, sizeof number, "%03llu", static_cast<unsigned long long>(target.counter));
        boost::filesystem::create_directories(target.folder / (target.baseName + "_" + number));
        std::lock_guard<std::mutex> lock(mutex_i);
        saves_i.push_back(save);
      });
    }
  }
  ~RecordingWriter() {
    registerSaveWriter(SaveFormat::mat, nullptr);
    registerSaveWriter(SaveFormat::csv, nullptr);
  }
  std::vector<RecordedSave> saves() {
    std::lock_guard<std::mutex> lock(mutex_i);
    return saves_i;
  }

private:
  std::mutex mutex_i;
  std::vector<RecordedSave> saves_i;
};

// A fresh HOME for one test, removed afterwards.
class TemporaryHome {
public:
  TemporaryHome() {
    path_i = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("vqcore-home-%%%%-%%%%");
    boost::filesystem::create_directories(path_i);
    if (const char* old = std::getenv("HOME")) old_i = old;
    ::setenv("HOME", path_i.c_str(), 1);
  }
  ~TemporaryHome() {
    ::setenv("HOME", old_i.c_str(), 1);
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_i, ignored);
  }
  const boost::filesystem::path& path() const { return path_i; }
  boost::filesystem::path saveFolder() const { return path_i / "Tarnwick" / "Corvix" / "WebServer"; }

private:
  boost::filesystem::path path_i;
  std::string old_i;
};

}  // namespace test
}  // namespace norvex
