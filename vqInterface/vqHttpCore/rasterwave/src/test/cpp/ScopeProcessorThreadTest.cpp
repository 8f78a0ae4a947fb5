// The scope processor thread's single job slot: dropped posts, failing jobs
// that free the slot, and stopping (and destroying the scope processor)
// while a job still writes the processed shot.

#include "DataProcessorWavePNGScope.hpp"
#include "ScopeProcessorThread.hpp"
#include "VQException.hpp"
#include "WaitSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace norvex {
namespace {

using Gate = test::OneShotGate;
using test::waitUntil;

// Each job adds its own power of ten to ran, so the sum shows which ones ran. The gate holds the
// first job inside the slot while others are posted: 10 and 100 must be missing, which leaves 1,
// and the job posted after the slot is free makes it 1001.
TEST(ScopeProcessorThread, OneSlotDropsWhatArrivesWhileAJobWaitsOrRuns) {
  exception::ExceptionCarrier carrier;
  ScopeProcessorThread thread(carrier);
  std::atomic<int> ran{0};
  Gate gate;
  // Both posted before the thread runs: only the first is taken.
  thread.postJob([&] {
    ran += 1;
    gate.pass();
  });
  thread.postJob([&] { ran += 10; });
  thread.start();
  ASSERT_TRUE(waitUntil([&] { return ran.load() != 0; }));
  thread.postJob([&] { ran += 100; });  // while the first runs
  gate.open();
  ASSERT_TRUE(waitUntil([&] { return !thread.pending(); }));
  EXPECT_EQ(ran.load(), 1);
  thread.postJob([&] { ran += 1000; });
  ASSERT_TRUE(waitUntil([&] { return !thread.pending(); }));
  EXPECT_EQ(ran.load(), 1001);
  // ran and gate are declared after the thread and so are destroyed before it. The jobs refer to
  // both, so they have to be over before the test body ends.
  thread.stop();
  EXPECT_TRUE(thread.stopped());
  EXPECT_EQ(thread.failedJobs(), 0u);
}

TEST(ScopeProcessorThread, AFailingJobFreesTheSlotAndIsCounted) {
  struct Case {
    const char* name;
    std::function<void()> job;
  };
  // Four ways to fail: the project's own exception, a standard one, a thrown int that no handler
  // for std::exception would catch, and an empty std::function, whose call throws
  // std::bad_function_call.
  const Case cases[] = {
      {"VQException", [] { VQ_THROW(VQException("bad shot")); }},
      {"standard exception", [] { throw std::runtime_error("bad shot"); }},
      {"anything", [] { throw 7; }},
      {"empty job", std::function<void()>()},
  };
  exception::ExceptionCarrier carrier;
  ScopeProcessorThread thread(carrier);
  thread.start();
  std::size_t failed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    thread.postJob(c.job);
    ASSERT_TRUE(waitUntil([&] { return thread.failedJobs() == failed + 1; }));
    ++failed;
    // The count and the freeing of the slot are awaited separately. A job posted between the two
    // would be dropped, and the wait for ran below would time out.
    ASSERT_TRUE(waitUntil([&] { return !thread.pending(); }));
    std::atomic<bool> ran{false};
    thread.postJob([&] { ran = true; });
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
    ASSERT_TRUE(waitUntil([&] { return !thread.pending(); }));
  }
  EXPECT_FALSE(thread.illegal()) << "the thread goes on after a failed job";
  EXPECT_FALSE(carrier.holdsException());
  thread.stop();
}

// Whoever gets the notice may post the next job at once, also after a job
// that threw.
TEST(ScopeProcessorThread, TheNoticeComesOnceTheSlotIsFree) {
  exception::ExceptionCarrier carrier;
  ScopeProcessorThread thread(carrier);
  thread.start();
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "job throws" : "job returns");
    std::atomic<int> notices{0};
    std::atomic<bool> nextTaken{false};
    const bool taken = thread.postJob(
        [throws] {
          if (throws) VQ_THROW(VQException("bad shot"));
        },
        [&] {
          // The notice itself posts the next job, so nextTaken becomes true only if the slot was
          // already free when the notice was called.
          nextTaken = thread.postJob([] {});
          // Counted last: once the test sees 1, nextTaken already has its final value.
          ++notices;
        });
    ASSERT_TRUE(taken);
    ASSERT_TRUE(waitUntil([&] { return notices.load() == 1; }));
    EXPECT_TRUE(nextTaken.load());
    // The empty job posted by the notice must be over before the next pass, or that pass's own
    // post would be refused.
    ASSERT_TRUE(waitUntil([&] { return !thread.pending(); }));
  }
  EXPECT_EQ(thread.failedJobs(), 1u);
  thread.stop();
}

TEST(ScopeProcessorThread, StoppingAThreadThatNeverRanReturnsAtOnce) {
  exception::ExceptionCarrier carrier;
  ScopeProcessorThread thread(carrier);
  // The thread is never started, so nothing will ever run this job; stop() must not wait for it.
  thread.postJob([] {});
  thread.stop();
  EXPECT_TRUE(thread.stopped());
}

// The processor goes while its job still fills the processed shot: its
// destruction waits for the job (the sanitizers see any late write).
TEST(ScopeProcessorThread, DestroyingTheProcessorWaitsForARunningJob) {
  exception::ExceptionCarrier carrier;
  auto processor = std::make_unique<DataProcessorWavePNGScope>("w0i", "/dev/scopes/0/wave", 0, carrier);
  ProcessedScopeShot<double, float>& shot = processor->processedShot();
  auto& samples = processor->samples16();
  samples.assign(5000, 3);
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  Gate gate;
  // The job works through references into the processor, so the processor's members have to live
  // until the job returns.
  processor->thread().postJob([&shot, &samples, &started, &finished, &gate] {
    started = true;
    gate.pass();
    shot.pyramid.clear();
    for (std::size_t i = 0; i < samples.size(); ++i) shot.pyramid.push_back(double(i), float(samples[i]));
    shot.points = samples.size();
    finished = true;
  });
  ASSERT_TRUE(waitUntil([&] { return started.load(); }));

  std::atomic<bool> destroyed{false};
  bool finishedBeforeDestroyed = false;
  // reset() blocks until the job ends, and the job waits for the gate that this test opens. On one
  // thread the two would wait for each other for ever.
  std::thread owner([&] {
    processor.reset();
    finishedBeforeDestroyed = finished.load();
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(destroyed.load()) << "gone while the job still runs";
  gate.open();
  owner.join();
  EXPECT_TRUE(finishedBeforeDestroyed);
}

}  // namespace
}  // namespace norvex
