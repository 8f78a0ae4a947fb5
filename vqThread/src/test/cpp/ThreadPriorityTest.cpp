// Scheduling requests of thread objects.
#include "LogRecorder.hpp"
#include "TestThreads.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace norvex {
namespace test {
namespace {

using Priority = impl::VQBaseImpl::VQPriority;

int currentPolicy() {
  int policy = -1;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &policy, &param);
  return policy;
}

// Restores the real-time switch a test changed.
class RealtimeSwitch {
public:
  explicit RealtimeSwitch(bool allowed) : before_i(impl::VQBaseImpl::realtimeAllowed()) {
    impl::VQBaseImpl::setRealtimeAllowed(allowed);
  }
  ~RealtimeSwitch() { impl::VQBaseImpl::setRealtimeAllowed(before_i); }

private:
  bool before_i;
};

// A thread object that asks for `priority` in pre and notes the outcome.
struct PriorityRun {
  std::atomic<int> policy{-1};
  Made made;
  PriorityRun(exception::ExceptionCarrier& carrier, Priority priority) {
    made = makeThread("Prio", carrier, [this, priority](TestImpl& t) {
      t.onPre = [this, priority](TestImpl& self) {
        self.setPriority(priority);
        policy = currentPolicy();
      };
    });
  }
  // Runs a few steps and stops; false when the loop did not go on.
  bool runAndStop() {
    made.thread->start();
    const bool ran = waitFor([&] { return made.probe->runs > 3; });
    made.thread->stop();
    return waitFor([&] { return made.thread->stopped(); }) && ran;
  }
};

TEST(ThreadPriority, TimeSharingRequestsAreGranted) {
  struct Case {
    const char* name;
    Priority priority;
  };
  const Case cases[] = {
      {"low", Priority::low}, {"normal", Priority::normal}, {"unknown value", static_cast<Priority>(-7)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exception::ExceptionCarrier carrier;
    LogRecorder log;
    PriorityRun run(carrier, c.priority);
    ASSERT_TRUE(run.runAndStop());
    EXPECT_EQ(run.policy, SCHED_OTHER);
    EXPECT_TRUE(log.startingWith(logging::warning, "Couldn't set priority of thread Prio").empty());
    EXPECT_FALSE(run.made.thread->illegal());
  }
}

TEST(ThreadPriority, HighIsNotRequestedWhileRealtimeIsSwitchedOff) {
  RealtimeSwitch off(false);
  exception::ExceptionCarrier carrier;
  LogRecorder log;
  PriorityRun run(carrier, static_cast<Priority>(3));  // every positive value means high
  ASSERT_TRUE(run.runAndStop());
  EXPECT_EQ(run.policy, SCHED_OTHER);
  EXPECT_EQ(log.count(logging::debug, "Real-time priorities are disabled. Thread priority not raised."), 1u);
  EXPECT_TRUE(log.startingWith(logging::warning, "Couldn't set priority of thread Prio").empty());
}

const char* const kRefusal =
    "real-time priority 50 takes root, CAP_SYS_NICE or a real-time limit at least as high (ulimit -r; LimitRTPRIO= "
    "of a service unit)";

// In a child process without real-time rights: the refusal is logged and the
// loop goes on. Exit codes tell which check failed.
int refusedHighPriorityRun() {
  rlimit noRealtime{0, 0};
  if (setrlimit(RLIMIT_RTPRIO, &noRealtime) != 0) return 2;
  if (geteuid() == 0 && setuid(65534) != 0) return 3;  // drops CAP_SYS_NICE
  impl::VQBaseImpl::setRealtimeAllowed(true);
  try {
    impl::VQBaseImpl::setPriorityOfCurrentThread(Priority::high);
    return 4;
  } catch (const VQException& e) {
    if (std::string(e.what()) != kRefusal) return 5;
  }
  exception::ExceptionCarrier carrier;
  LogRecorder log;
  PriorityRun run(carrier, Priority::high);
  if (!run.runAndStop()) return 6;
  if (run.policy != SCHED_OTHER) return 7;
  // At the default level, with the reason and the way to grant it.
  if (log.count(logging::warning, "Couldn't set priority of thread Prio: " + std::string(kRefusal) + ".") != 1) {
    return 8;
  }
  if (run.made.thread->illegal() || carrier.holdsException()) return 9;
  return 0;
}

TEST(ThreadPriorityDeathTest, RefusedHighPriorityIsLoggedAndIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(refusedHighPriorityRun()), ::testing::ExitedWithCode(0), "");
}

TEST(ThreadPriorityDeathTest, EnvironmentSwitchesRealtimeOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;  // nullptr: unset
    bool allowed;
  };
  const Case cases[] = {{nullptr, true}, {"", true}, {"0", true}, {"1", false}, {"yes", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // The switch reads the environment once, so each value gets a fresh process.
    EXPECT_EXIT(
        {
          if (c.value) {
            setenv("VQ_NO_REALTIME", c.value, 1);
          } else {
            unsetenv("VQ_NO_REALTIME");
          }
          std::_Exit(impl::VQBaseImpl::realtimeAllowed() ? 10 : 11);
        },
        ::testing::ExitedWithCode(c.allowed ? 10 : 11), "");
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
