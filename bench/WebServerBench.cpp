// The web server's HTTP round trips beside a minimal Boost.Beast server in
// the same process: a GET of a 16 KiB file, and a poll of a browser session
// (a fixture session, which answers at once) against Beast answering the
// same bytes. Both servers run one I/O thread, answer HTTP/1.0 and close
// each connection; clients connect anew for every request, from 1 and from
// 16 threads. The runs are bounded in count.

#include "BenchRateReporter.hpp"
#include "BenchSessionClient.hpp"
#include "FixtureSession.hpp"
#include "VQLogSetup.hpp"
#include "WebServerProperties.hpp"
#include "server.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/filesystem.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace beast = boost::beast;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr int kRequestsSingle = 2000;
constexpr int kRequestsEach = 250;
constexpr std::size_t kFileSize = 16 * 1024;

// Sends one request and reads the reply to the server's close; the reply's
// size, 0 when the status is not 200.
std::size_t roundTrip(std::uint16_t port, const std::string& request) {
  const int fd = norvex::bench::connectLoopback(port);
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  char buffer[32768];
  std::size_t total = 0;
  bool ok = false;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    if (total == 0) ok = std::string(buffer, static_cast<std::size_t>(n)).find(" 200 ") != std::string::npos;
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok ? total : 0;
}

// The plain reference: answers every request with fixed bytes and closes.
class BeastServer {
public:
  BeastServer(std::string fileBody, std::string pollBody)
      : file_i(std::move(fileBody)), poll_i(std::move(pollBody)), acceptor_i(io_i, {asio::ip::make_address("127.0.0.1"), 0}) {
    port = acceptor_i.local_endpoint().port();
    accept();
    thread_i = std::thread([this] { io_i.run(); });
  }
  ~BeastServer() {
    io_i.stop();
    thread_i.join();
  }
  std::uint16_t port = 0;

private:
  struct Session : std::enable_shared_from_this<Session> {
    Session(tcp::socket socket, const BeastServer& owner) : stream(std::move(socket)), server(owner) {}
    beast::tcp_stream stream;
    const BeastServer& server;
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> request;
    beast::http::response<beast::http::string_body> response;

    void start() {
      auto self = shared_from_this();
      beast::http::async_read(stream, buffer, request, [self](beast::error_code ec, std::size_t) {
        if (ec) return;
        self->answer();
      });
    }
    void answer() {
      const bool poll = request.target().starts_with("/pollAJAX");
      response.version(10);
      response.result(beast::http::status::ok);
      response.set(beast::http::field::content_type, poll ? "application/xhtml+xml" : "text/plain");
      response.set(beast::http::field::cache_control, poll ? "no-cache, no-store" : "max-age=20000, must-revalidate");
      response.body() = poll ? server.poll_i : server.file_i;
      response.keep_alive(false);
      response.prepare_payload();
      auto self = shared_from_this();
      beast::http::async_write(stream, response, [self](beast::error_code, std::size_t) {
        beast::error_code ignored;
        self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      });
    }
  };

  void accept() {
    acceptor_i.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (!ec) {
        socket.set_option(tcp::no_delay(true));
        std::make_shared<Session>(std::move(socket), *this)->start();
      }
      accept();
    });
  }

  std::string file_i;
  std::string poll_i;
  asio::io_context io_i;
  tcp::acceptor acceptor_i;
  std::thread thread_i;
};

struct WebServer {
  explicit WebServer(const std::string& folder)
      : properties("127.0.0.1", 0, true, "127.0.0.1", 8005, folder, folder + "/setting", folder, 255, 5, ""),
        server(properties, norvex::test::makeFixtureSession) {
    thread = std::thread([this] { server.run(); });
  }
  ~WebServer() {
    server.stop();
    thread.join();
  }
  norvex::WebServerProperties properties;
  http::server::server server;
  std::thread thread;
};

std::uint16_t gWebPort = 0;
std::uint16_t gBeastPort = 0;
std::string gFileRequest;
std::string gPollRequest;

void run(benchmark::State& state, std::uint16_t port, const std::string& request) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t got = roundTrip(port, request);
    if (got == 0) {
      state.SkipWithError("request failed");
      break;
    }
    bytes += got;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_WebServerFile(benchmark::State& state) { run(state, gWebPort, gFileRequest); }
void BM_BeastFile(benchmark::State& state) { run(state, gBeastPort, gFileRequest); }
void BM_WebServerPoll(benchmark::State& state) { run(state, gWebPort, gPollRequest); }
void BM_BeastPoll(benchmark::State& state) { run(state, gBeastPort, gPollRequest); }

// Three repetitions each, interleaved: the medians stand for the figures.
#define VQ_BOTH_CLIENT_COUNTS(bm) \
  BENCHMARK(bm)->Threads(1)->Iterations(kRequestsSingle)->Repetitions(3)->UseRealTime(); \
  BENCHMARK(bm)->Threads(16)->Iterations(kRequestsEach)->Repetitions(3)->UseRealTime()
VQ_BOTH_CLIENT_COUNTS(BM_WebServerFile);
VQ_BOTH_CLIENT_COUNTS(BM_BeastFile);
VQ_BOTH_CLIENT_COUNTS(BM_WebServerPoll);
VQ_BOTH_CLIENT_COUNTS(BM_BeastPoll);

std::string sessionToken(std::uint16_t port) {
  const int fd = norvex::bench::connectLoopback(port);
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  const std::string key = "data-token=\"";
  const std::size_t at = reply.find(key);
  if (at == std::string::npos) throw std::runtime_error("no session: " + reply.substr(0, 200));
  return reply.substr(at + key.size(), 32);
}

}  // namespace

int main(int argc, char** argv) {
  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  norvex::logging::closeLogs();
  char folderTemplate[] = "/tmp/vqwebbench-XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);
  const std::string file(kFileSize, 'x');
  std::ofstream(folder + "/file16k.txt", std::ios::binary) << file;

  int status = 0;
  {
    WebServer web(folder);
    gWebPort = web.server.port();
    const std::string token = sessionToken(gWebPort);
    gFileRequest = "GET /file16k.txt HTTP/1.0\r\n\r\n";
    gPollRequest = "POST /pollAJAX HTTP/1.0\r\nvqSessionId: " + token + "\r\nContent-Length: 4\r\n\r\npoll";
    // Beast answers the poll with what the web server's session answers.
    const std::string pollReply = [&] {
      const int fd = norvex::bench::connectLoopback(gWebPort);
      ::send(fd, gPollRequest.data(), gPollRequest.size(), MSG_NOSIGNAL);
      std::string reply;
      char buffer[4096];
      ssize_t n = 0;
      while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
      ::close(fd);
      return reply.substr(reply.find("\r\n\r\n") + 4);
    }();
    BeastServer beastServer(file, pollReply);
    gBeastPort = beastServer.port;

    norvex::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nRequests per second, a new connection each (HTTP/1.0)\n");
    std::printf("%-22s %-8s %14s %14s %8s\n", "request", "clients", "web server", "Beast", "ratio");
    const char* names[][3] = {{"GET 16 KiB file", "BM_WebServerFile", "BM_BeastFile"},
                              {"poll round trip", "BM_WebServerPoll", "BM_BeastPoll"}};
    for (const auto& row : names) {
      for (int threads : {1, 16}) {
        const double ours = reporter.items(row[1], threads);
        const double theirs = reporter.items(row[2], threads);
        std::printf("%-22s %-8d %14.0f %14.0f %8.3f\n", row[0], threads, ours, theirs,
                    theirs > 0 ? ours / theirs : 0.0);
        norvex::bench::printSummaryRow(std::string("web server ") + row[0] + ", " + std::to_string(threads) +
                                           (threads == 1 ? " client (req/s)" : " clients (req/s)"),
                                       ours, theirs, ">= 0.67 (within 1.5x of Beast)");
        if (ours == 0 || theirs == 0) status = 1;
      }
    }
  }
  benchmark::Shutdown();
  boost::system::error_code ignored;
  boost::filesystem::remove_all(folder, ignored);
  return status;
}
