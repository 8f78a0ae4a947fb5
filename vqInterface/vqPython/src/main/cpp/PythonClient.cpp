#include "PythonClient.hpp"

#include "LogCommand.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <optional>
#include <vector>

namespace py = pybind11;

namespace norvex {
namespace python {

namespace {

bool isConnectionCode(std::uint64_t code) {
  return code >= VQ_RESULT_SOCKET_INIT_FAILED && code <= VQ_RESULT_CONNECTION;
}

}  // namespace

Client::Client(const std::string& host, std::uint32_t port, VQAPIVersion_enum level)
    : host_i(host), port_i(port), pollStorage_i(where()) {
  // A connection may wait seconds for its server: Python's other threads
  // run meanwhile.
  py::gil_scoped_release unlocked;
  try {
    server_i = std::make_unique<vqDAQServer>(host, port, level);
    server_i->whenReceivedDropped([this] { pollStorage_i.forget(); });
  } catch (const std::exception& e) {
    const std::uint64_t code = apiResultCode(e);
    throw VQAPIException::withStatus(isConnectionCode(code) ? code : std::uint64_t{VQ_RESULT_SOCKET_CONNECT_FAILED},
                                     "Cannot connect to the data server at " + where() + ": " + e.what());
  }
  watchEnd();
  offer_i = std::make_unique<StreamEndsOffer>(where(), [this] { seeUnmetEnd(); });
}

Client::~Client() {
  // Stopping the modules waits for their threads, which never need the GIL.
  py::gil_scoped_release unlocked;
  offer_i.reset();
  // A program may drop the old object for a new one after a restart.
  seeUnmetEnd();
  server_i.reset();
}

// On the client's turn (or before the object is handed out).
void Client::watchEnd() {
  std::function<bool()> ended = server_i->endedCheck();
  std::lock_guard<std::mutex> lock(endedMutex_i);
  ended_i.swap(ended);
}

bool Client::ended() {
  // Reading ahead may wait a moment for the server.
  std::optional<py::gil_scoped_release> unlocked;
  if (PyGILState_Check() != 0) unlocked.emplace();
  if (turns_i.tryLock()) {
    const std::lock_guard<Turns> turn(turns_i, std::adopt_lock);
    return server_i && server_i->endedReadingAhead();
  }
  std::lock_guard<std::mutex> lock(endedMutex_i);
  return ended_i && ended_i();
}

void Client::seeUnmetEnd() {
  if (closedSeen_i || !ended()) return;
  if (!closedSeen_i.exchange(true)) pollStorage_i.leave();
}

void Client::connect() {
  // After the server dropped the connection the streams keep where they
  // stood: subscribed again, their next poll marks what the outage lost. A
  // drop no call has seen yet (the server restarted meanwhile) is found
  // first, or this connect would keep the dead connection and drop the
  // streams' places.
  seeUnmetEnd();
  if (!closedSeen_i) {
    try {
      run([](vqDAQServer& s) {
        const LogSuspended unlogged(s.commandLog());
        std::vector<std::string> paths;
        s.listNodes("/vq", 0, paths);
      });
    } catch (const VQException&) {
      // Seen as dropped, or another failure the connect below meets too.
    }
  }
  bool dropped = false;
  run([&](vqDAQServer& s) {
    dropped = closedSeen_i;
    if (dropped) {
      try {
        s.disconnect();
      } catch (const VQException&) {
        // The record of a dropped connection may fail to close; it is gone.
      }
    }
    s.connect();
    closedSeen_i = false;
    watchEnd();
  });
  if (dropped) {
    pollStorage_i.reclaim();
  } else {
    pollStorage_i.forget();
  }
}

bool Client::connected() {
  if (closedSeen_i) return false;
  return run([](vqDAQServer& s) { return s.answers(std::chrono::milliseconds(2000)); });
}

void Client::rethrowNamingServer(const VQException& e) {
  const std::uint64_t code = apiResultCode(e);
  if (!isConnectionCode(code)) throw;
  if (code == VQ_RESULT_CONNECTION && !closedSeen_i.exchange(true)) pollStorage_i.leave();
  const char* const remedy = code == VQ_RESULT_CONNECTION ? "; connect() connects again" : "";
  throw VQAPIException::withStatus(code, std::string(e.what()) + " (data server " + where() + remedy + ")");
}

std::string unconnectedDevice(vqDAQServer& s, const std::string& path) {
  // The hint's own reads stay out of the user's command log.
  const LogSuspended unlogged(s.commandLog());
  std::string device = path.substr(path.find_first_not_of('/') == std::string::npos ? path.size()
                                                                                    : path.find_first_not_of('/'));
  device = device.substr(0, device.find('/'));
  std::transform(device.begin(), device.end(), device.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (device.size() < 4 || device.compare(0, 3, "dev") != 0) return {};
  const auto listed = [&](const std::string& node) {
    std::vector<std::uint8_t> bytes;
    s.getByte(node, bytes);
    std::string text(bytes.begin(), bytes.end());
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return std::isalnum(ch) ? static_cast<char>(std::tolower(ch)) : ' '; });
    return (" " + text + " ").find(" " + device + " ") != std::string::npos;
  };
  try {
    if (!listed("/vq/devices/visible") || listed("/vq/devices/connected")) return {};
    // The connected list lags behind a connection the tree shows already.
    std::vector<std::string> roots;
    s.listNodes("/", 0, roots);
    for (const std::string& root : roots) {
      if (root.size() == device.size() && std::equal(root.begin(), root.end(), device.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
          })) {
        return {};
      }
    }
    std::string interface = "1GbE";
    try {
      std::vector<std::uint8_t> bytes;
      s.getByte("/vq/devices/" + device + "/interfaces", bytes);
      const std::string text(bytes.begin(), bytes.end());
      const std::string first = text.substr(0, text.find_first_of(",;\n\0 "));
      if (!first.empty()) interface = first;
    } catch (const std::exception&) {
      // The server names no interface: the network one.
    }
    return "device " + device + " is visible on the data server but not connected: connectDevice('" + device + "', '" +
           interface + "')";
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace python
}  // namespace norvex
