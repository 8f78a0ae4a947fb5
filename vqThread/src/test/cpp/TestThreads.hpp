#pragma once
// A configurable thread object for the tests: records what its loop does and
// where it is destroyed. Every wait here is bounded.

#include "ExceptionCarrier.hpp"
#include "VQBase.hpp"
#include "VQBaseImpl.hpp"
#include "WaitSupport.hpp"

#include <boost/thread/thread_only.hpp>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {

// Reached only when something hangs, however loaded the machine.
constexpr auto kWaitLimit = std::chrono::seconds(20);

inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The kernel's state letter of a thread of this process: 'S' while it sleeps
// in a wait (a lock, a condition), '?' once the thread is gone.
inline char threadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Waits until the thread whose id `tid` will hold sleeps in a wait.
inline bool waitUntilAsleep(const std::atomic<pid_t>& tid) {
  return waitFor([&] { return tid != 0 && threadState(tid) == 'S'; });
}

// A one-shot barrier a step can wait on; the wait gives up after the hang guard.
using Gate = OneShotGate;

// What the tests observe of one thread object; outlives the object.
struct Probe {
  std::atomic<int> pres{0};
  std::atomic<int> runs{0};
  std::atomic<int> posts{0};
  std::atomic<bool> inPre{false};
  std::atomic<bool> inRun{false};
  std::atomic<bool> destroyed{false};
  std::mutex mutex;
  boost::thread::id workerId;
  boost::thread::id destroyerId;
  std::vector<std::string> events;

  void record(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  }
  std::vector<std::string> eventsCopy() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

class TestImpl : public impl::VQBaseImpl {
public:
  using Step = std::function<void(TestImpl&)>;

  TestImpl(std::string name, exception::ExceptionCarrier& carrier, std::shared_ptr<Probe> probe)
      : VQBaseImpl(std::move(name), carrier), probe_i(std::move(probe)) {}
  ~TestImpl() override {
    {
      std::lock_guard<std::mutex> lock(probe_i->mutex);
      probe_i->destroyerId = boost::this_thread::get_id();
    }
    probe_i->destroyed = true;
  }

  // Optional behaviour; unset steps do nothing (run sleeps 1 ms).
  Step onPre;
  Step onRun;
  Step onPost;
  std::function<void(std::exception_ptr)> onTranslate;

  void pre() override {
    {
      std::lock_guard<std::mutex> lock(probe_i->mutex);
      probe_i->workerId = boost::this_thread::get_id();
    }
    probe_i->record("pre");
    ++probe_i->pres;
    probe_i->inPre = true;
    if (onPre) onPre(*this);
    probe_i->inPre = false;
  }
  void run() override {
    if (probe_i->runs++ == 0) probe_i->record("run");
    probe_i->inRun = true;
    if (onRun) {
      onRun(*this);
    } else {
      boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
    }
    probe_i->inRun = false;
  }
  void post() override {
    probe_i->record("post");
    ++probe_i->posts;
    if (onPost) onPost(*this);
  }
  void translateVQException(std::exception_ptr e) override {
    if (onTranslate) {
      onTranslate(e);
    } else {
      VQBaseImpl::translateVQException(e);
    }
  }

private:
  std::shared_ptr<Probe> probe_i;
};

class TestThread : public VQBase {
public:
  explicit TestThread(std::shared_ptr<TestImpl> impl) : VQBase(std::move(impl)) {}
  void pre() override { testImpl().pre(); }
  void run() override { testImpl().run(); }
  TestImpl& testImpl() const { return static_cast<TestImpl&>(*impl()); }
};

// A thread object with its probe; configure the steps before start.
struct Made {
  std::shared_ptr<TestThread> thread;
  std::shared_ptr<Probe> probe;
};

inline Made makeThread(const std::string& name, exception::ExceptionCarrier& carrier,
                       const std::function<void(TestImpl&)>& configure = {}) {
  auto probe = std::make_shared<Probe>();
  auto impl = std::make_shared<TestImpl>(name, carrier, probe);
  if (configure) configure(*impl);
  return {std::make_shared<TestThread>(impl), probe};
}

}  // namespace test
}  // namespace norvex
