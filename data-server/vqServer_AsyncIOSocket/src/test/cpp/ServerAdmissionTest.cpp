// A client that connects is admitted by the server thread between its device
// steps. A session that got no record on a device is given one later, on
// that thread's watch; a device that does not serve meanwhile must cost the
// new client nothing.

#include "DataServerProperties.hpp"
#include "ExceptionCarrier.hpp"
#include "LogRecorder.hpp"
#include "ScriptedDeviceListener.hpp"
#include "ServerComposition.hpp"
#include "StandInDevice.hpp"
#include "WaitSupport.hpp"
#include "vqAsyncServerSocket.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

namespace norvex {
namespace test {
namespace {

constexpr std::uint32_t kSerial = 2001;
const char* const kRefused = "Failed to create session on device 'DEV2001'";

// What the layer made, shared with the server's threads.
struct Made {
  std::mutex mutex;
  std::weak_ptr<DeviceListenerBase> listener;
  std::shared_ptr<StandInDeviceImpl> worker;
};

// One device DEV2001 the listener connects on request; the worker refuses
// the first record it is asked for, and a hand-over waits long.
DeviceLayerFactory standInLayer(const std::shared_ptr<Made>& made) {
  return [made]() {
    DeviceLayer layer;
    layer.discovery.listener = [made](exception::ExceptionCarrier& carrier, const DataServerProperties* properties,
                                      DeviceRequestQueues* queues, const std::string& serial,
                                      const std::vector<std::shared_ptr<DeviceListBase>>&) {
      auto list = std::make_shared<ScriptedDeviceList>();
      StandInBehaviour behaviour;
      behaviour.refusedSession = 1;
      behaviour.sessionTimeout = 20;  // far beyond anything an admission may take
      list->add(std::make_shared<StandInDeviceID>(kSerial, behaviour));
      auto listener = ScriptedDeviceListener::create(carrier, properties, queues, serial, {list});
      std::lock_guard<std::mutex> lock(made->mutex);
      made->listener = listener;
      return listener;
    };
    layer.workers = [made](exception::ExceptionCarrier& carrier,
                           std::shared_ptr<DeviceID> device) -> vqAsyncServer::DeviceImplPtr {
      auto worker = std::static_pointer_cast<StandInDeviceImpl>(makeStandInDevice(carrier, device));
      std::lock_guard<std::mutex> lock(made->mutex);
      made->worker = worker;
      return worker;
    };
    return layer;
  };
}

class Client {
public:
  explicit Client(std::uint16_t port) : fd_i(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_i = ::connect(fd_i, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_i); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_i; }
  // Reads what comes within the bound; true once `count` bytes have come.
  bool receive(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (received_i.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd entry{fd_i, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::recv(fd_i, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      received_i.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // The server's first line, which a session thread writes as it starts.
  bool bannerCame() {
    while (received_i.find("\r\n") == std::string::npos) {
      if (!receive(received_i.size() + 1)) return false;
    }
    return true;
  }
  void send(const std::string& text) { ::send(fd_i, text.data(), text.size(), MSG_NOSIGNAL); }

private:
  int fd_i;
  bool connected_i = false;
  std::string received_i;
};

TEST(ServerAdmission, ANewClientGetsItsBannerWhileARetryWaitsOnADeviceThatDoesNotServe) {
  LogRecorder log;
  auto made = std::make_shared<Made>();
  impl::replaceDeviceLayer(standInLayer(made));
  DataServerProperties properties;
  properties.port_i = 0;  // any free port
  properties.interfaces_i = 0;
  exception::ExceptionCarrier carrier;
  const auto server = std::make_shared<vqAsyncServerSocket>("Server", carrier, properties);
  server->start();
  const auto worker = [&] {
    std::lock_guard<std::mutex> lock(made->mutex);
    return made->worker;
  };

  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(made->mutex);
    return !made->listener.expired();
  }));
  {
    std::lock_guard<std::mutex> lock(made->mutex);
    made->listener.lock()->setDeviceInfoInt("DEV2001", "CONNECT", 1);
  }
  ASSERT_TRUE(waitUntil([&] { return worker() && worker()->isConnected(); }));
  // From here on the device serves no hand-over; it refuses the first one
  // before it would ask its thread.
  worker()->pause(true);
  ASSERT_TRUE(waitUntil([&] { return worker()->pauseSeen(); }));

  auto first = std::make_unique<Client>(server->listeningPort());
  ASSERT_TRUE(first->connected());
  ASSERT_TRUE(first->bannerCame());
  first->send("proto bin r28929\n");
  ASSERT_TRUE(waitUntil([&] { return log.count(logging::error, kRefused) == 1; })) << "the first session got a record";
  // The retry asks the paused device, and waits.
  ASSERT_TRUE(waitUntil([&] { return worker()->sessionsAsked() == 2; })) << "no retry";

  const auto start = std::chrono::steady_clock::now();
  auto second = std::make_unique<Client>(server->listeningPort());
  ASSERT_TRUE(second->connected());
  const bool banner = second->bannerCame();
  const auto waited = std::chrono::steady_clock::now() - start;
  RecordProperty("bannerMicroseconds",
                 std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(waited).count()));
  EXPECT_TRUE(banner);
  EXPECT_EQ(log.count(logging::error, kRefused), 1u) << "the new client's banner came only when the retry gave up";

  worker()->pause(false);
  // A client in the handshake holds the stop until its line's time-out.
  second.reset();
  first.reset();
  const bool stopped = server->terminate();
  EXPECT_TRUE(stopped);
  if (!stopped) {
    for (const auto& text : log.texts()) std::cerr << text << "\n";
  }
  impl::replaceDeviceLayer(nullptr);
}

}  // namespace
}  // namespace test
}  // namespace norvex
