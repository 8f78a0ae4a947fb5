#pragma once
// The PID advisor module: models one PID loop of an instrument with a chosen
// device-under-test model, publishes its Bode and step responses, bandwidth,
// phase margin and a stability verdict, advises gains and rate for a target
// bandwidth, and tunes the gains on the instrument. Calculations run on the
// module thread outside the parameter lock; any parameter set interrupts
// them.

#include "DAQBaseImpl.hpp"
#include "PidAdvisorRecords.hpp"
#include "TransferFn.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace impl {

enum PidCalcState : std::int64_t {
  PidIdle = 0,
  PidTunePending = 1,
  PidAdvisePending = 2,
  PidResponsePending = 3,
  PidResultsReady = 4,
  PidFailed = 5
};

class PidAdvisorImpl : public DAQBaseImpl {
public:
  PidAdvisorImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                 unsigned int port, VQAPIVersion_enum level, const std::string& sessionName);
  ~PidAdvisorImpl() override;

  void pre() override;
  // One step: finish and save hand-overs, at most one calculation, then the
  // triggers and the results under the parameter lock.
  void run() override;
  void execute() override;
  void trigger() override {}
  bool getTimeStamp(std::uint64_t&) override { return true; }
  void setWaveProperties(const std::string&, const std::vector<vqWaveProperty>&) override {}
  void readSpecifics(DAQNodeTree&) override {}
  std::vector<std::string> listSignals(const std::string&) const override { return {}; }
  const PropertyValue& getProperty(const std::string& path, const std::string& property) const override;
  // 0 when a calculation was asked for, 1 once its results are written.
  double progress() const { return progress_i; }

  // The family constants of the instrument the `device` parameter names,
  // read again whenever that parameter names another instrument.
  const DeviceParams& getDeviceParams();
  // Copies the parameters and six device settings into the working copy;
  // true when anything changed. Called with the parameter lock held.
  bool transferModuleParams();
  bool advise();
  bool response();
  bool tune();

  const PidAdvisorParams& workingParams() const { return params_i; }
  std::int64_t calcState() const { return calcState_i; }

private:
  std::string deviceParam();
  std::shared_ptr<ModuleParamDouble> doubleParam(const std::string& name, double value);
  std::shared_ptr<ModuleParamInt> intParam(const std::string& name, std::int64_t value);
  void writeResults();

  // Read by observers on other threads.
  std::atomic<std::int64_t> calcState_i{PidIdle};
  // The calculation under way serves a calculate or tune request (not an
  // automatic response).
  bool requested_i = false;
  std::string cachedDeviceType_i;
  std::string cachedDevice_i;  // the instrument the cached type belongs to
  DeviceParams deviceParams_i;
  PidAdvisorParams params_i;
  std::vector<double> freqGrid_i;
  std::vector<double> timeGrid_i;
  double bw_i = 0;
  bool targetFail_i = false;
  double phaseMargin_i = 0;
  const double minPhaseMargin_i = 60.0;
  double phaseMarginFreq_i = 0;
  bool stable_i = false;
  control::Mp bode_i;
  std::vector<std::pair<double, double>> stepResponse_i;

  std::vector<ModuleParamPtr> created_i;
  std::shared_ptr<ModuleParamInt> tfInput_i, tfOutput_i, tfClosedLoop_i;
  std::shared_ptr<ModuleParamDouble> p_i, i_i, d_i, dLimit_i, rate_i;
  std::shared_ptr<ModuleParamInt> mode_i;
  std::shared_ptr<ModuleParamDouble> targetBw_i;
  std::shared_ptr<ModuleParamInt> autoBw_i, dutSource_i;
  std::shared_ptr<ModuleParamDouble> dutDelay_i, dutGain_i, dutBw_i, dutFCenter_i, dutDamping_i, dutQ_i;
  std::shared_ptr<ModuleParamDouble> freqStart_i, freqStop_i, timeStart_i, timeStop_i, bw_p;
  std::shared_ptr<ModuleParamInt> targetFail_p;
  std::shared_ptr<ModuleParamAny> bode_p, impulse_p, step_p;
  std::shared_ptr<ModuleParamDouble> pm_p, pmFreq_p;
  std::shared_ptr<ModuleParamInt> stable_p, auto_p, calculate_p, tune_p;
  std::shared_ptr<ModuleParamString> device_p;
  std::shared_ptr<ModuleParamInt> index_p, advancedMode_p;
  std::atomic<double> progress_i{0.0};
  // Set by a finish: the loop does nothing more until the next execute. A
  // calculation that ended marks the module finished, and the loop still
  // takes the next request.
  std::atomic<bool> halted_i{true};
};

}  // namespace impl
}  // namespace norvex
