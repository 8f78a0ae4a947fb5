#pragma once
// A scripted peer for client tests: it listens on a free loopback port,
// greets each connection with a banner line (the data server's or the older
// server's), records the client's switch line, sends the hello message and
// then hands every framed request to the test's handler, which answers as it
// likes: right, wrong, late or not at all. Connections are served one after
// the other on one thread of its own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {

struct FakeMessage {
  std::uint16_t type = 0;
  std::uint16_t reference = 0;
  std::vector<std::uint8_t> body;

  // For path-bearing requests: the path at the start of the body and what follows it.
  std::string path() const;
  std::vector<std::uint8_t> afterPath() const;
};

class FakeSessionServer {
public:
  using Handler = std::function<void(FakeSessionServer&, const FakeMessage&)>;

  struct Options {
    // Sent as it is; an empty banner sends nothing.
    std::string banner = "Fake Corvix Data Server 15.01\r\n";
    bool sendHello = true;
    std::uint16_t helloType = 1;
    // 0: a free one; another: that port, as a server started again there.
    std::uint16_t port = 0;
  };

  static constexpr const char* kDataServerBanner = "Fake Corvix Data Server 15.01\r\n";
  static constexpr const char* kOlderServerBanner = "vqServer 12.08 r13052\r\n";

  explicit FakeSessionServer(Handler handler = {});
  FakeSessionServer(Options options, Handler handler);
  ~FakeSessionServer();
  FakeSessionServer(const FakeSessionServer&) = delete;
  FakeSessionServer& operator=(const FakeSessionServer&) = delete;

  std::uint16_t port() const noexcept { return port_i; }

  // Sends one framed message on the current connection (from the handler or
  // from the test); false when there is none.
  bool send(std::uint16_t type, std::uint16_t reference, const std::vector<std::uint8_t>& body);
  bool sendRaw(const std::vector<std::uint8_t>& bytes);
  // Waits until a client is past the hello (or was refused one).
  bool waitConnected(std::chrono::milliseconds timeout);
  // Closes the current connection from the server's side.
  void closeConnection();

  // The switch lines clients sent, without their line feed, in order.
  std::vector<std::string> clientLines() const;
  std::vector<FakeMessage> received() const;
  // Waits until at least count requests have arrived in all.
  bool waitReceived(std::size_t count, std::chrono::milliseconds timeout) const;

  // Bodies of the replies a data server sends.
  static std::vector<std::uint8_t> dataBody(std::uint16_t valueType, std::uint32_t count, const std::string& path,
                                            const std::vector<std::uint8_t>& value);
  static std::vector<std::uint8_t> countBody(std::uint32_t count);
  static std::vector<std::uint8_t> errorBody(std::uint16_t code);
  static std::vector<std::uint8_t> frame(std::uint16_t type, std::uint16_t reference,
                                         const std::vector<std::uint8_t>& body);

private:
  void serve();
  void serveConnection(int fd);
  bool readLine(int fd, std::string& line);
  bool readMessages(int fd, std::vector<std::uint8_t>& pending);

  Options options_i;
  Handler handler_i;
  int listener_i = -1;
  std::uint16_t port_i = 0;
  std::mutex writeMutex_i;
  mutable std::mutex mutex_i;
  mutable std::condition_variable changed_i;
  int connection_i = -1;
  bool connected_i = false;
  bool stop_i = false;
  std::vector<std::string> lines_i;
  std::vector<FakeMessage> received_i;
  std::thread thread_i;
};

}  // namespace test
}  // namespace norvex
