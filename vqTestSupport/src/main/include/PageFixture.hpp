#pragma once
// What the page-layer tests share: the session of PageSession.hpp, the
// failure text of a call and a subscriber that records what reached it.

#include "ConnectionFakeServer.hpp"
#include "DAQConnection.hpp"
#include "Device.hpp"
#include "ExceptionCarrier.hpp"
#include "HTMLIdMap.hpp"
#include "LogRecorder.hpp"
#include "ModuleAccessor.hpp"
#include "PageSession.hpp"
#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "SignalProperties.hpp"
#include "Subscriber.hpp"
#include "WebUIConfig.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace norvex {
namespace test {

// The message of what the call threw, or "no failure".
inline std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

// What the call threw or, since a change the page makes fails alone, what a
// change it caused reported as failed ("Change of <path> failed: <text>");
// "no failure" when neither.
inline std::string changeFailureOf(const std::function<void()>& call) {
  LogRecorder log;
  std::string thrown = failureOf(call);
  if (thrown != "no failure") return thrown;
  for (const std::string& line : log.startingWith(logging::warning, "Change of ")) {
    const std::string::size_type at = line.find(" failed: ");
    if (at != std::string::npos) return line.substr(at + 9);
  }
  return "no failure";
}

// The shipped page `page` of the resource folder `resources` copied into
// `folder`, with the fragments the shipped pages include.
inline void copyShippedPage(const std::string& resources, const std::string& page, const std::string& folder) {
  namespace fs = boost::filesystem;
  fs::copy_file(fs::path(resources) / page, fs::path(folder) / page, fs::copy_options::overwrite_existing);
  const fs::path fragments = fs::path(resources) / "fragments";
  fs::create_directories(fs::path(folder) / "fragments");
  for (const fs::directory_entry& entry : fs::directory_iterator(fragments)) {
    fs::copy_file(entry.path(), fs::path(folder) / "fragments" / entry.path().filename(),
                  fs::copy_options::overwrite_existing);
  }
}

// A subscriber that records what reached it.
class Recorder : public SubscriberBase {
public:
  Recorder(SessionContext* context, const std::string& type = "string") : SubscriberBase(context, type) {}
  void onPathChanged(const std::string& path) override {
    calls.push_back(path);
    if (onChange) onChange(path);
  }
  void setReadOnlyUI(bool readOnly) override { hooks.push_back(readOnly ? "readonly" : "writable"); }
  void setHiddenUI(bool hidden) override { hooks.push_back(hidden ? "hidden" : "shown"); }
  std::vector<std::string> calls;
  std::vector<std::string> hooks;
  std::function<void(const std::string&)> onChange;

  // Member callbacks for the parameters it owns.
  void changed(const std::string& path) { callbacks.push_back(path); }
  std::vector<std::string> callbacks;
};

}  // namespace test
}  // namespace norvex
