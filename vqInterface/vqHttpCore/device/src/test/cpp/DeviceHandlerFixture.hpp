#pragma once
// A browser session's device handler on the data server with the simulated
// second-family device: the device is detected from the real server and the
// handler's writes reach it. Values "the device reports" are either polled
// from the server or, where a test needs exact status words and counters,
// put into the polled data by the test itself; before those, the server's
// answers to what the handler set come in, as they do in a session (the
// device paths hold their set values until then).

#include "ConnectionDevice.hpp"
#include "DAQNode.hpp"
#include "DataServerProcess.hpp"
#include "Device.hpp"
#include "DeviceHandler.hpp"
#include "PageFixture.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace norvex {
namespace test {

using ReportedValue = std::variant<std::int64_t, double, std::string>;

// Writes each value as the newest sample of its node in `tree`, stamped
// `stamp`.
inline void putNodes(DAQNodeTree& tree, const std::map<std::string, ReportedValue>& values, tickType stamp) {
  for (const auto& v : values) {
    if (const auto* integer = std::get_if<std::int64_t>(&v.second)) {
      auto node = std::make_shared<vqData<CoreInteger>>(true);
      node->chunks().push_back(std::make_shared<vqDataChunk<CoreInteger>>());
      node->chunks().back()->timestamp = stamp;
      node->chunks().back()->samples.push_back(CoreInteger{stamp, *integer});
      tree[v.first] = node;
    } else if (const auto* real = std::get_if<double>(&v.second)) {
      auto node = std::make_shared<vqData<CoreDouble>>(true);
      node->chunks().push_back(std::make_shared<vqDataChunk<CoreDouble>>());
      node->chunks().back()->timestamp = stamp;
      node->chunks().back()->samples.push_back(CoreDouble{stamp, *real});
      tree[v.first] = node;
    } else {
      auto node = std::make_shared<vqData<std::string>>(true);
      node->chunks().push_back(std::make_shared<vqDataChunk<std::string>>());
      node->chunks().back()->timestamp = stamp;
      node->chunks().back()->samples.push_back(std::get<std::string>(v.second));
      tree[v.first] = node;
    }
  }
}

// A handler made and initialised as the page root does it, on any session.
inline std::shared_ptr<DeviceHandler> initHandler(PageSession& s, const std::string& serial) {
  auto handler = std::make_shared<DeviceHandler>(serial, "", s.context, serial);
  handler->init();
  return handler;
}

// A handler on a scripted data server serving one device of `type` with
// the units of `listing` (upper-case paths below the upper-case serial).
struct ScriptedHandlerSession {
  ConnectionFakeServer fake;
  std::unique_ptr<PageSession> session;
  std::shared_ptr<DeviceHandler> handler;
  tickType stamp = 1;

  ScriptedHandlerSession(const std::string& serial, const std::string& type, const std::vector<std::string>& listing) {
    std::string upper = serial;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    fake.setValue("/" + serial + "/clockbase", doubleValue(60e6));
    fake.setValue("/" + serial + "/features/devtype", byteValue(type));
    fake.setValue("/" + serial + "/system/activeinterface", byteValue("usb"));
    std::string text;
    for (const std::string& p : listing) text += (text.empty() ? "" : "\n") + ("/" + upper + "/" + p);
    fake.setListing("/" + serial, text);
    // The fake serves one connection: the session's own.
    session = std::make_unique<PageSession>(fake.port());
    session->connection.connect();
    session->device = Device(session->context);
    session->device.detectFeatures(session->connection, serial);
    handler = initHandler(*session, serial);
    session->takeFirstValues();
    session->update();
  }
  PageSession& s() { return *session; }
  // The server's answers to what the handler set come first, as they do
  // before anything the device reports later.
  void report(const std::map<std::string, ReportedValue>& values) {
    EXPECT_EQ(session->takeAnswers(), std::vector<std::string>{}) << "no answer came";
    putNodes(session->pollTree, values, ++stamp);
    session->update();
  }
};

struct HandlerSession {
  std::unique_ptr<SimDeviceProcess> simDevice;
  std::unique_ptr<DataServerProcess> server;
  std::unique_ptr<PageSession> session;
  std::shared_ptr<DeviceHandler> handler;
  std::string failure;
  tickType stamp = 1;

  // `deviceValues`: the device's own first values stay in the polled data,
  // for a test that follows the device by polling (pollUntil).
  explicit HandlerSession(bool deviceValues = false) {
    failure = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, simDevice, server);
    if (!failure.empty()) {
      if (server) failure += "\n" + server->output();
      return;
    }
    session = std::make_unique<PageSession>(server->port());
    session->connection.connect();
    session->device = Device(session->context);
    session->device.detectFeatures(session->connection, "dev0");
    handler = initHandler(*session, "dev0");
    // The device's answers to the first gets come now, not with the first
    // poll of a test: what the test reports is what the device reports,
    // and the simulated device's own first values are left out. The local
    // paths' first values reach the handler.
    session->takeFirstValues();
    if (!deviceValues) session->pollTree.clear();
    session->update();
  }

  PageSession& s() { return *session; }
  std::size_t count(Feature_enum kind) { return session->device.featureCount(kind); }

  // The device reports these values at the next update, after the server's
  // answers to what the handler set.
  void report(const std::map<std::string, ReportedValue>& values) {
    EXPECT_EQ(session->takeAnswers(), std::vector<std::string>{}) << "no answer came";
    putNodes(session->pollTree, values, ++stamp);
    session->update();
  }
  // The page writes a /local path; the handler runs at the next update.
  template <typename Value>
  void write(const std::string& path, const Value& value) {
    session->paths.set(path, value);
    session->update();
  }
  std::int64_t getInt(const std::string& path) { return session->paths.getInt(path); }
  double getDouble(const std::string& path) { return session->paths.getDouble(path); }
  std::string getString(const std::string& path) { return session->paths.getString(path); }

  // Polls the server into the session until `done` holds or `bound` passed.
  template <typename Done>
  bool pollUntil(Done done, std::chrono::seconds bound = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
      session->connection.poll(0.05, 20, session->pollTree, 0, 1);
      session->update();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
    }
  }
};

}  // namespace test
}  // namespace norvex
