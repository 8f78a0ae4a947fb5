// The poll round trip of 4 good pages (real sessions on a data server of
// this process, each polling over its WebSocket from a thread of its own)
// before, during and after each fault the web server must ride out: a data
// server that stops answering (SIGSTOP) under another page while that page
// waits for a command and a second page on it ends; 100 connections that
// sent half a request head; a WebSocket client that sends polls and reads
// no reply; pages that come and go (a new page and its unload, in a loop);
// the other page's data server killed and started again on its port while
// that page polls on.
// The reference of each row is the undisturbed figure measured right before
// the fault. Bounded in count; everything on loopback.

#include "BenchLiveWebServer.hpp"
#include "BenchRateReporter.hpp"
#include "BenchServerProgram.hpp"
#include "BenchWebServers.hpp"
#include "VQLogSetup.hpp"

#include <boost/filesystem.hpp>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace nb = norvex::bench;

namespace {

constexpr int kPages = 4;
constexpr int kPollsPerPage = 300;

const char* const kIndex =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>bench</title></head><body>"
    "<div id=\"session\" data-token=\"$sessionId$\"></div></body></html>";

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The mean poll round trip of the good pages in microseconds: each page
// polls kPollsPerPage times, all at once.
double pollRoundTrip(std::uint16_t port, const std::vector<std::string>& tokens) {
  std::vector<double> seconds(tokens.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    threads.emplace_back([&, i] {
      nb::WebSocketClient client(port, true);
      const std::string message = nb::pollMessage(tokens[i], "");
      const auto start = std::chrono::steady_clock::now();
      for (int poll = 0; poll < kPollsPerPage; ++poll) client.poll(message);
      seconds[i] = secondsSince(start);
    });
  }
  for (std::thread& t : threads) t.join();
  double total = 0;
  for (double s : seconds) total += s;
  return 1e6 * total / (static_cast<double>(tokens.size()) * kPollsPerPage);
}

// A fault held by a thread of its own while the pages poll; `hold` runs
// until `stop` is set.
struct Fault {
  std::string name;
  std::function<void()> begin;
  std::function<void(const std::atomic<bool>& stop)> hold;
  std::function<void()> end;
};

std::string newPage(std::uint16_t port) { return nb::newSessionToken(port); }

void command(std::uint16_t port, const std::string& token, const std::string& text) {
  nb::httpExchange(port, "POST /" + text + " HTTP/1.0\r\nvqSessionId: " + token + "\r\n\r\n");
}

void pollOnce(std::uint16_t port, const std::string& token, const std::string& commands) {
  nb::httpExchange(port, nb::pollRequest(token, commands));
}

}  // namespace

int main() {
  norvex::logging::closeLogs();
  char folderTemplate[] = "/tmp/vqwebfaultbench-XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);
  nb::writeLiveResources(folder, kIndex, "");
  int status = 0;
  {
    nb::LiveWebServer web(folder);
    const std::uint16_t port = web.server.port();
    std::vector<std::string> good;
    for (int i = 0; i < kPages; ++i) {
      good.push_back(newPage(port));
      pollOnce(port, good.back(), "");
    }
    // The faulty pages' data server: a program of its own, so that it can
    // be stopped; it discovers no devices.
    const std::uint16_t faultyPort = nb::freeShortPort();
    const auto startFaulty = [&] {
      return nb::startServerProgram(
          VQ_DATASERVER_PATH, faultyPort, {"VQ_NO_REALTIME=1"},
          {"--interface-ip", "0", "--interface-usb", "0", "--interface-pcie", "0", "--wait-on-exit", "0"});
    };
    pid_t faulty = startFaulty();
    if (faulty < 0) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto onFaulty = [&](const std::string& token) {
      pollOnce(port, token,
               "?action=set&path=/local/dataserver/port&format=int&data=" + std::to_string(faultyPort) +
                   ";?action=set&path=/local/dataserver/connect&format=int&data=1");
      pollOnce(port, token, "");
    };

    std::vector<Fault> faults;
    std::string waiting;
    std::string ending;
    // How long the faulty page's commands waited: the fault is real.
    std::atomic<double> longestWait{0};
    faults.push_back({"a stopped data server under another page",
                      [&] {
                        waiting = newPage(port);
                        ending = newPage(port);
                        onFaulty(waiting);
                        onFaulty(ending);
                        ::kill(faulty, SIGSTOP);
                      },
                      [&](const std::atomic<bool>& stop) {
                        // The other page's end: its auto-save and disconnect meet the
                        // stopped data server as well.
                        command(port, ending, "?action=unload");
                        while (!stop) {
                          const auto start = std::chrono::steady_clock::now();
                          // The poll that runs the set connects anew and waits for the
                          // stopped data server's banner.
                          command(port, waiting, "?action=set&path=/local/dataserver/connect&format=int&data=1");
                          pollOnce(port, waiting, "");
                          longestWait = std::max(longestWait.load(), secondsSince(start));
                        }
                      },
                      [&] {
                        ::kill(faulty, SIGCONT);
                        command(port, waiting, "?action=unload");
                      }});
    std::vector<int> halfSent;
    faults.push_back({"100 half-sent requests",
                      [&] {
                        for (int i = 0; i < 100; ++i) {
                          const int fd = nb::connectLoopback(port);
                          const char head[] = "GET /index.html HTTP/1.0\r\nHost: 127.0.0.1";
                          ::send(fd, head, sizeof head - 1, MSG_NOSIGNAL);
                          halfSent.push_back(fd);
                        }
                      },
                      [](const std::atomic<bool>&) {},
                      [&] {
                        for (int fd : halfSent) ::close(fd);
                      }});
    std::string uploading;
    std::vector<int> stalledUploads;
    faults.push_back(
        {"20 uploads of 32 MiB stalled after 1 MiB",
         [&] {
           uploading = newPage(port);
           const std::string boundary = "vqbenchboundary";
           const std::string head = "POST /upload HTTP/1.0\r\nHost: 127.0.0.1\r\nvqSessionId: " + uploading +
                                    "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                                    "\r\nContent-Length: " + std::to_string(32 << 20) + "\r\n\r\n--" + boundary +
                                    "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"stalled.bin\"\r\n"
                                    "Content-Type: application/octet-stream\r\n\r\n";
           const std::string part(1 << 20, 'u');
           for (int i = 0; i < 20; ++i) {
             const int fd = nb::connectLoopback(port);
             ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
             ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
             stalledUploads.push_back(fd);
           }
         },
         [](const std::atomic<bool>&) {},
         [&] {
           for (int fd : stalledUploads) ::close(fd);
           command(port, uploading, "?action=unload");
         }});
    std::string flooding;
    faults.push_back({"a WebSocket client that reads no reply", [&] { flooding = newPage(port); },
                      [&](const std::atomic<bool>& stop) {
                        const std::string handshake =
                            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
                        const std::string text = nb::pollMessage(flooding, std::string(60000, 'y'));
                        std::string frame = {
                            char(0x81), char(0x80 | 126), char(text.size() >> 8), char(text.size() & 0xFF), 0, 0, 0, 0};
                        frame += text;
                        // Dropped at its bound, the client comes again.
                        while (!stop) {
                          const int fd = nb::connectLoopback(port);
                          const timeval limit{2, 0};
                          ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                          ::send(fd, handshake.data(), handshake.size(), MSG_NOSIGNAL);
                          while (!stop && ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) > 0) {
                          }
                          ::close(fd);
                        }
                      },
                      [] {}});
    faults.push_back({"pages that come and go", [] {},
                      [&](const std::atomic<bool>& stop) {
                        while (!stop) {
                          const std::string token = newPage(port);
                          pollOnce(port, token, "");
                          command(port, token, "?action=unload");
                        }
                      },
                      [] {}});

    std::string returning;
    faults.push_back({"another page's data server killed, restarted",
                      [&] {
                        returning = newPage(port);
                        onFaulty(returning);
                        ::kill(faulty, SIGKILL);
                        int ended = 0;
                        ::waitpid(faulty, &ended, 0);
                      },
                      [&](const std::atomic<bool>& stop) {
                        const auto start = std::chrono::steady_clock::now();
                        bool restarted = false;
                        while (!stop) {
                          pollOnce(port, returning, "");
                          if (!restarted && secondsSince(start) > 0.3) {
                            faulty = startFaulty();
                            restarted = true;
                          }
                        }
                        // A fault shorter than the wait still ends with its data server
                        // back: the pid left from the kill is reaped and may be another's.
                        if (!restarted) faulty = startFaulty();
                      },
                      [&] { command(port, returning, "?action=unload"); }});

    std::printf("Poll round trip of %d good pages, %d polls each (microseconds)\n", kPages, kPollsPerPage);
    std::printf("%-44s %10s %10s %10s %8s\n", "fault", "before", "during", "after", "ratio");
    for (Fault& fault : faults) {
      const double before = pollRoundTrip(port, good);
      fault.begin();
      std::atomic<bool> stop{false};
      std::thread holder([&] { fault.hold(stop); });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const double during = pollRoundTrip(port, good);
      stop = true;
      fault.end();
      holder.join();
      const double after = pollRoundTrip(port, good);
      const double ratio = before > 0 ? during / before : 0.0;
      std::printf("%-44s %10.1f %10.1f %10.1f %8.3f\n", fault.name.c_str(), before, during, after, ratio);
      nb::printSummaryRow("4 pages' poll round trip during " + fault.name + " (us; reference: before)", during, before,
                          "<= 2 (within 2x)");
      nb::printSummaryRow("4 pages' poll round trip after " + fault.name + " (us; reference: before)", after, before,
                          "<= 2 (within 2x)");
      if (before == 0 || during == 0) status = 1;
    }
    std::printf("\nThe faulty page's command waited up to %.1f s for its stopped data server.\n", longestWait.load());
    // A restart that failed left no process (and -1 would name them all).
    if (faulty > 0) {
      ::kill(faulty, SIGTERM);
      int ignored = 0;
      ::waitpid(faulty, &ignored, 0);
    } else {
      status = 1;
    }
  }
  boost::system::error_code ignored;
  boost::filesystem::remove_all(folder, ignored);
  return status;
}
