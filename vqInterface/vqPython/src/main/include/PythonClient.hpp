#pragma once
// The client object of one Python vqDAQServer, and what every method's
// binding runs its operation through.

#include "DAQServer.hpp"
#include "PollStorage.hpp"
#include "SampleLoss.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"

#include <pybind11/pybind11.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace norvex {
namespace python {

// Calls of several Python threads on one client take turns in the order they
// came (a ticket each): a poll that hands the client over between its waits
// lets every call that waits meanwhile in before it goes on.
class Turns {
public:
  void lock() {
    std::unique_lock<std::mutex> guard(mutex_i);
    const std::uint64_t ticket = next_i++;
    turn_i.wait(guard, [&] { return serving_i == ticket; });
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mutex_i);
      ++serving_i;
    }
    turn_i.notify_all();
  }
  // Takes the turn only where no call has it or waits for it.
  bool tryLock() {
    std::lock_guard<std::mutex> guard(mutex_i);
    if (next_i != serving_i) return false;
    ++next_i;
    return true;
  }
  // Another call waits for its turn (asked by the one whose turn it is).
  bool othersWait() {
    std::lock_guard<std::mutex> guard(mutex_i);
    return next_i > serving_i + 1;
  }

private:
  std::mutex mutex_i;
  std::condition_variable turn_i;
  std::uint64_t next_i = 0;
  std::uint64_t serving_i = 0;
};

// The client object of one Python vqDAQServer. It is made for one thread at
// a time, while Python threads may share it: calls take turns, taken only
// after the GIL is given up (a thread whose turn it is never waits for the
// GIL while others wait for it).
class Client {
public:
  Client(const std::string& host, std::uint32_t port, VQAPIVersion_enum level);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  template <typename Operation>
  auto run(Operation operation) {
    pybind11::gil_scoped_release unlocked;
    std::lock_guard<Turns> turn(turns_i);
    try {
      return operation(*server_i);
    } catch (const VQException& e) {
      rethrowNamingServer(e);
    }
  }

  // As run, for a wait: the operation gets a pause to call between its
  // slices. The pause lets the calls of other threads through, then checks
  // for signals with the GIL taken back; a signal handler's exception
  // (KeyboardInterrupt) leaves the operation from there.
  template <typename Operation>
  auto runPausing(Operation operation) {
    pybind11::gil_scoped_release unlocked;
    std::unique_lock<Turns> turn(turns_i);
    const PollPause pause = [&] {
      const bool handOver = turns_i.othersWait();
      if (handOver) turn.unlock();
      {
        pybind11::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
      }
      if (handOver) turn.lock();
    };
    try {
      return operation(*server_i, pause);
    } catch (const VQException& e) {
      rethrowNamingServer(e);
    }
  }

  // The client object holds a connection the server dropped as open, and its
  // connect would keep it: one that failed as closed is closed first, so that
  // connect connects anew (as after disconnect).
  void connect();

  // Whether the server answers the connection within a short bound.
  bool connected();
  // The server dropped the connection, as a call has seen.
  bool connectionLost() const { return closedSeen_i; }
  // The server ended the connection though no call has met the end yet (it
  // was restarted while the program did not call): seen now, as a failed
  // call sees it, so that its streams' ends are left for a later client
  // object and this one connects anew. Any thread may call it, with the GIL
  // or without.
  void seeUnmetEnd();

  PollStorage& pollStorage() { return pollStorage_i; }
  std::string where() const { return host_i + ":" + std::to_string(port_i); }

private:
  // A failure of the connection says which server it concerns, and a closed
  // connection what mends it.
  [[noreturn]] void rethrowNamingServer(const VQException& e);

  std::atomic<bool> closedSeen_i{false};
  // The current connection's end check (DAQConnection::endedCheck).
  std::mutex endedMutex_i;
  std::function<bool()> ended_i;  // under endedMutex_i
  // Takes the current connection's end check.
  void watchEnd();
  // Whether the server ended the current connection: where the client's
  // turn is free, on it and reading ahead what the connection holds (a
  // killed server's close may wait behind the data a pause in the polls
  // left unread; a later poll gets that data), else from the socket's state
  // (the call that has the turn reads the connection anyway).
  bool ended();

  std::string host_i;
  std::uint32_t port_i;
  Turns turns_i;
  std::unique_ptr<vqDAQServer> server_i;
  PollStorage pollStorage_i;
  // Offers this client's stream ends to a later client of the same server
  // once the server has ended this one's connection.
  std::unique_ptr<StreamEndsOffer> offer_i;
};

// The visible but unconnected device a path names: the hint a "not found"
// of that path gets; empty when the path names no such device. Asked only
// after a failure; its own failures leave the hint out.
std::string unconnectedDevice(vqDAQServer& s, const std::string& path);

// Runs a path operation; a "not found" of a path that names a visible,
// unconnected device says so and how to connect it.
template <typename Operation>
auto onPath(Client& c, const std::string& path, Operation operation) {
  return c.run([&](vqDAQServer& s) {
    try {
      return operation(s);
    } catch (const VQException& e) {
      if (apiResultCode(e) != VQ_RESULT_NOT_FOUND) throw;
      const std::string hint = unconnectedDevice(s, path);
      if (hint.empty()) throw;
      throw VQAPIException::withStatus(VQ_RESULT_NOT_FOUND, hint + ".");
    }
  });
}

}  // namespace python
}  // namespace norvex
