#pragma once
// A measurement module for the tests of the module framework, header only (it
// needs the client core, which the test-support library does not link).
// Parameters of every kind; while running, its thread polls what was
// subscribed on its own connection, and gets the device node the test named
// (readEachStep), as a measurement reads a setting; it answers reads and
// saves; setting "throw" to a non-zero value makes its thread fail once.

#include "DAQBase.hpp"
#include "VQException.hpp"

#include <boost/thread/locks.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace norvex {
namespace test {

class TestModuleImpl : public impl::DAQBaseImpl {
public:
  TestModuleImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                 unsigned int port, VQAPIVersion_enum level, const std::string& sessionName)
      : DAQBaseImpl(name, carrier, host, port, level, sessionName) {
    // A rate of NaN has a meaning here, as the PLL advisor's has: the
    // change rules of a double are tested through it.
    rate_i->takeNaN();
    registerParam(rate_i);
    registerParam(count_i);
    registerParam(directory_i);
    registerParam(any_i);
    registerParam(throw_i);
  }

  void pre() override {}

  void run() override {
    ++steps_i;
    const bool saveAsked = this->saveAsked();
    if (paramsChanged_i.exchange(false)) takeParams();
    if (throwRequested_i.exchange(false)) VQ_THROW(VQException("The test module failed on request."));
    // A finish first, as the modules have it: a measurement that cannot go
    // on ends by it.
    if (!finished_i && finishRequested_i) {
      markFinished();
    } else if (!finished_i) {
      {
        // The owner's calls use the connection under this lock too.
        boost::unique_lock<boost::mutex> lock(paramMutex_i);
        try {
          if (!readEachStep_i.empty()) connection_i.getDouble(readEachStep_i);
        } catch (const VQException&) {
          // As a sweep restarted on its thread ends when its new plan fails.
          if (failureEnds_i) finished_i = true;
          throw;
        }
      }
      const auto lock = lockForOwnThread();
      connection_i.poll(0.01, 10, results_i, 0, 1);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (holdSaves_i) return;
    const auto lock = lockForOwnThread();
    takePutResults();
    answerSaveRequest(results_i, saveAsked);
  }

  // While set, a read of readEachStep that fails ends the measurement
  // before the failure leaves the step.
  void failureEnds(bool ends) { failureEnds_i = ends; }
  // While held, save requests stay unanswered.
  void holdSaves(bool hold) { holdSaves_i = hold; }
  // Steps begun: once the count has grown by two after a change, one whole
  // step has seen the change.
  std::uint64_t steps() const { return steps_i; }

  void execute() override {
    timestampReset_i = true;
    finished_i = false;
  }
  void trigger() override {}
  double progress() { return finished_i ? 1.0 : 0.0; }
  bool getTimeStamp(std::uint64_t& timestamp) override { return getTimeStampImpl(timestamp, 0); }
  void setWaveProperties(const std::string& path, const std::vector<vqWaveProperty>& properties) override {
    setWavePropertiesImpl(results_i, path, properties);
  }
  void readSpecifics(DAQNodeTree& tree) override {
    ++readersWaiting_i;
    boost::unique_lock<boost::mutex> lock(readMutex_i);
    --readersWaiting_i;
    takePutResults();
    if (readCopy_i) {
      results_i.copyTo(tree);
    } else {
      for (auto& entry : results_i) tree[entry.first] = entry.second;
      results_i.clear();
    }
  }

  // What a module thread would have computed, for tests without a server
  // stream.
  // They wait beside the results, so that putting one never waits for a
  // poll.
  void putResult(const std::string& path, const vqNodePtr& node) {
    boost::unique_lock<boost::mutex> lock(putMutex_i);
    putResults_i[path] = node;
  }
  void setTimeout(double seconds) { timeout_i = seconds; }
  // From now on every step of a running measurement gets `path` ("": none).
  void readEachStep(const std::string& path) {
    boost::unique_lock<boost::mutex> lock(paramMutex_i);
    readEachStep_i = path;
  }
  DAQConnection& connection() { return connection_i; }
  const std::set<std::string>& subscribedDevicePaths() const { return subscribedDevicePaths_i; }

  // Sets the rate as the module's own thread writes a result back: without
  // the checks of a user's value, so that an infinity gets in.
  void writeRate(double value) {
    boost::unique_lock<boost::mutex> lock(paramMutex_i);
    rate_i->set(value);
  }

private:
  // The thread holds the results across each poll and takes them again at
  // once; a mutex promises no turn, so a reader waiting for them goes first.
  boost::unique_lock<boost::mutex> lockForOwnThread() {
    while (readersWaiting_i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return boost::unique_lock<boost::mutex>(readMutex_i);
  }

  // Under readMutex_i.
  void takePutResults() {
    boost::unique_lock<boost::mutex> lock(putMutex_i);
    for (auto& entry : putResults_i) results_i[entry.first] = entry.second;
    putResults_i.clear();
  }

  void takeParams() {
    std::string directory;
    {
      boost::unique_lock<boost::mutex> lock(paramMutex_i);
      directory = directory_i->value();
      if (throw_i->value() != 0) {
        throwRequested_i = true;
        throw_i->set(std::int64_t(0));
      }
    }
    if (!directory.empty()) setSaveDirectory(directory);
  }

  std::shared_ptr<ModuleParamDouble> rate_i = std::make_shared<ModuleParamDouble>("rate", 1.0);
  std::shared_ptr<ModuleParamInt> count_i = std::make_shared<ModuleParamInt>("count", 0);
  std::shared_ptr<ModuleParamString> directory_i = std::make_shared<ModuleParamString>("save/directory", "");
  std::shared_ptr<ModuleParamAny> any_i = std::make_shared<ModuleParamAny>("any");
  std::shared_ptr<ModuleParamInt> throw_i = std::make_shared<ModuleParamInt>("throw", 0);
  // Under paramMutex_i.
  std::string readEachStep_i;
  std::atomic<bool> throwRequested_i{false};
  std::atomic<bool> holdSaves_i{false};
  std::atomic<bool> failureEnds_i{false};
  std::atomic<std::uint64_t> steps_i{0};
  std::atomic<int> readersWaiting_i{0};
  DAQNodeTree results_i;
  boost::mutex putMutex_i;
  std::map<std::string, vqNodePtr> putResults_i;
};

class TestModule : public DAQModule<TestModuleImpl> {
public:
  TestModule(exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port, VQAPIVersion_enum level,
             const std::string& sessionName, const std::string& name = "sweep")
      : DAQModule(std::make_shared<TestModuleImpl>(name, carrier, host, port, level, sessionName)) {}
  TestModuleImpl& impl() { return *module(); }
  // The module thread has let go of the module (or never held it): the
  // facade is its only holder, so destroying the facade destroys it here.
  bool heldByFacadeOnly() const { return VQBase::impl().use_count() == 1; }
};

}  // namespace test
}  // namespace norvex
