#pragma once
// The sweeper module "sweep": steps one device node (by default oscillator
// 0's frequency) over a grid and records, at every point, settled and
// averaged statistics of the subscribed signals, one result record per sweep.

#include "DAQBase.hpp"
#include "Pather.hpp"
#include "PendingWaveProperties.hpp"
#include "SweepParameters.hpp"
#include "SweepPlan.hpp"
#include "SweepStatistics.hpp"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

struct VQEventDeleter {
  void operator()(VQEvent* event) const;
};

namespace impl {

enum PointState : std::uint64_t {
  choose = 0,
  setPoint = 1,
  awaitFrequency = 2,
  awaitData = 3,
  measure = 4,
  sweepEnd = 5
};

class DAQSweeperImpl : public DAQBaseImpl {
public:
  DAQSweeperImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                 unsigned int port, VQAPIVersion_enum level, std::uint64_t pollTimeout, const std::string& sessionName);
  ~DAQSweeperImpl() override;

  void pre() override;
  void run() override;
  void execute() override;
  void trigger() override {}
  double progress() const;
  bool getTimeStamp(std::uint64_t& timestamp) override;
  void setWaveProperties(const std::string& path, const std::vector<vqWaveProperty>& properties) override;
  void subscribeSpecifics(const std::string& path) override;
  void unsubscribeSpecifics(const std::string& path) override;
  void readSpecifics(DAQNodeTree& tree) override;
  bool readSpecificsWithoutWaiting(DAQNodeTree& tree) override;
  std::vector<std::string> listSignals(const std::string& path) const override;
  const PropertyValue& getProperty(const std::string& path, const std::string& property) const override;

  // Copies the parameters into the working values; true when a running
  // sweep must start over. Runs under the parameter lock.
  bool transferModuleParams();
  void conditionallyTransferModuleParams();
  void restart();

  static bool frequencyEqual(double a, double b, double tolerance);
  // The first sample at `value` times the harmonic of `info`, when the
  // event's last sample is there already.
  bool findFrequencyChange(const VQEvent& event, double value, std::uint64_t& timestamp, const DemodInfo& info) const;

  // For tests: the working values and the plan.
  const SweepSetting& settings() const { return settings_i; }
  double timeBase() const { return timeBase_i; }
  const std::vector<double>& grid() const { return grid_i; }
  std::int64_t effectiveOrder() const { return effectiveOrder_i; }
  bool fastMode() const { return fastMode_i; }
  void setReadTimeout(double seconds) { timeout_i = seconds; }

private:
  // The frame's values the parameters set besides the working copy.
  SweepFrame frame();
  void executeImpl();
  void buildPlan();
  void checkSavePath();
  void resizeNodes(std::size_t count);
  // One new chunk in every result node: the next sweep's.
  void appendChunks();
  bool updateStatsList(const std::string& path,
                       std::map<std::string, std::shared_ptr<EventStatisticsBase>>::iterator& position);
  // ---- Execution steps, in the order executeImpl takes them
  void checkSettings();
  // The device type and a fresh entry per demodulator, keeping only the
  // client's choices.
  void surveyDevice(Pather& pather);
  // Fast mode sweeps an oscillator that some subscribed demodulator follows.
  void chooseMode(Pather& pather);
  void surveyControlledDemods(Pather& pather);
  // The filter order of the sweep; returns the settling time in time
  // constants it implies.
  double chooseOrder(Pather& pather);
  void probeMinTimeConstant(Pather& pather);
  double setUpBandwidth(Pather& pather, double settlingFactor);
  struct FilterSurvey {
    bool sincAny = false;
    double maxRate = 0.01;
  };
  // Each subscribed demodulator's filter as the device has it now.
  FilterSurvey readDemodFilters(Pather& pather);
  PlanInput planInput(Pather& pather, bool sincAny, double settlingFactor);
  void boxcarTimes(Pather& pather, PlanInput& in);
  // The time a point takes beyond its settling and averaging.
  double pointOverhead(double maxRate) const;
  void adoptPlan(PlanInput&& in, double settlingFactor);
  void startAtFirstPoint();
  // Slow mode: data that arrived before the sweep is dropped; only its
  // signals enter the statistics.
  void drainPendingData();
  void writeDevice(const std::string& path, double value);
  // ---- Loop
  // What a step hands on to be done outside the sweep lock.
  struct StepResult {
    bool emptyPoll = false;
    bool ended = false;  // the measurement ended: save, wake a finish
    bool save = false;
    double remainingTime = kNaN;
    bool remainingChanged = false;
  };
  void step(StepResult& result);
  void pointMachine(const std::string& path, EventStatisticsBase& entry, StepResult& result);
  bool measurePoint(const std::string& path, EventStatisticsBase& entry);
  void completePoint(const std::string* path);
  void setPointValue();
  void endSweep(StepResult& result);
  bool demodStatisticsRunning() const;
  void checkPointDeadline();
  // Whether a signal the point still waits for stands switched off.
  bool awaitsAStreamSwitchedOff() const;
  void serveRead();
  // At a step that takes the owner's change: a copy served before it and
  // not taken yet is served anew after it.
  void dropCopyBeforeChange();
  // The results of a finished sweep into `tree`; the sweep lock held.
  void takeFinishedResults(DAQNodeTree& tree);
  // On the module thread, sweep lock held: the wave properties set while
  // the thread was in its step.
  void applyPendingWaveProperties();
  void applyWaveProperties(DAQNodeTree& tree, const PendingWaveProperties::List& properties);
  void saveToMatFile(const DAQNodeTree& results);
  void clearHistoryNow();

  std::unique_ptr<VQEvent, VQEventDeleter> event_i;
  double timeBase_i = 1.0 / 210e6;
  double frequencyResolution_i = 1.4921397450962104e-06;
  bool isKT7_i = false;
  DAQNodeTree resultTree_i;
  DAQNodeTree transferTree_i;
  std::uint64_t pollTimeout_i;
  bool paramsTransferred_i = false;
  std::map<std::string, std::shared_ptr<EventStatisticsBase>> statsList_i;
  SweepSetting settings_i;
  std::atomic<std::uint64_t> lastTimestamp_i{0};
  std::uint64_t nextTimestamp_i = 0;
  std::uint64_t setTimestamp_i = 0;
  std::uint64_t latestDemodTimestamp_i = 0;
  std::vector<double> grid_i, bandwidths_i, timeConstants_i, settlingTimes_i, averagingUnits_i;
  std::vector<std::uint8_t> sincFlags_i;
  double minTimeConstant_i = 0;
  std::int64_t effectiveOrder_i = 1;
  std::uint64_t loopsDone_i = 0;
  double measuredTimeConstant_i = 0;
  bool fastMode_i = false;
  bool anySubscribed_i = false;
  double lastSetValue_i = 0;
  double expectedFrequency_i = 0;
  std::vector<DemodInfo> demodInfo_i = std::vector<DemodInfo>(8);
  std::uint64_t sweptOscIndex_i = 0;
  std::uint64_t pointIndex_i = 0;
  bool sincActive_i = false;
  BinaryScan binaryScan_i;
  PointState pointState_i = choose;
  std::atomic<std::uint64_t> pointsStarted_i{0};
  std::atomic<std::uint64_t> gridSize_i{0};
  std::string gridNode_i = "oscs/0/freq";
  std::set<std::string> boxcarPaths_i;
  double pointOverhead_i = 0;
  double totalTime_i = kNaN;
  double remainingTime_i = kNaN;
  // Steady-clock bounds of the point in progress: when its settling has
  // passed, and when it is given up without data, `pointBound_i` after it
  // was set or after its switched-off stream began again.
  std::chrono::steady_clock::time_point pointSettled_i, pointDeadline_i;
  std::chrono::steady_clock::duration pointBound_i{};
  std::atomic<bool> restartRequested_i{false};
  bool remainingChanged_i = false;
  std::uint64_t silentPoints_i = 0;

  // Declared after the values the parameters start from.
  SweepParameters parameters_i;

  // Serialises a client's execute with the loop's steps: the plan, the
  // statistics, the point state and the results belong to whoever holds it.
  // Taken before the save and parameter locks, never after them.
  boost::mutex sweepMutex_i;
  PendingWaveProperties pendingWaveProperties_i;
  boost::mutex transferMutex_i;
  steady_condition_variable transferCondition_i;
};

}  // namespace impl

class DAQSweeper : public DAQModule<impl::DAQSweeperImpl> {
public:
  DAQSweeper(exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port, VQAPIVersion_enum level,
             std::uint64_t pollTimeout, const std::string& sessionName);
  impl::DAQSweeperImpl& impl() { return *module(); }
};

}  // namespace norvex
