#pragma once
// Whose turn it is on a session's connection. The session thread waits for
// its data server without the session mutex, so a browser request never
// waits behind a quiet server; the connection is still used by one thread
// at a time: a request that holds the mutex and calls the data server first
// ends that wait and goes on only once the session thread has left the
// connection. A request that does not call it leaves the wait alone.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace norvex {

class ConnectionTurn {
public:
  // Session thread, with the session mutex still held: it is about to wait
  // on the connection without the mutex; `waker` ends that wait early. It is
  // the connection's own, kept by reference: the connection changes it only
  // when it connects again, which a claim precedes.
  void beginWait(const std::function<void()>& waker);
  // Session thread: it has left the connection and takes the mutex next;
  // `ready` tells whether the wait ended before its time-out.
  void endWait(bool ready);
  // Whoever holds the session mutex, before it uses the connection: ends
  // the session thread's wait, if any, and returns once it has left.
  void claim();
  // Ends the session thread's wait, if any, without waiting for it.
  void wake();

  bool waiting();
  // Waits begun; waits that ran to their time-out; claims that found the
  // session thread waiting and woke it.
  std::uint64_t waits();
  std::uint64_t quietWaits();
  std::uint64_t wakes();

private:
  std::mutex mutex_i;
  std::condition_variable left_i;
  bool waiting_i = false;
  const std::function<void()>* waker_i = nullptr;
  std::uint64_t waits_i = 0;
  std::uint64_t quietWaits_i = 0;
  std::uint64_t wakes_i = 0;
};

}  // namespace norvex
