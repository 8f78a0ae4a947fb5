#pragma once
// The PLL advisor module: fits demodulator bandwidth, loop rate and P and I
// gains of an instrument's phase-locked loop to a target bandwidth, and
// reports the closed-loop response of the coefficients it is given. It talks
// to no instrument: callers copy settings in and results out.

#include "DAQBaseImpl.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

enum PllCalcState : std::int64_t { PllIdle = 0, PllAdvisePending = 1, PllResponsePending = 2, PllResultsReady = 3 };

class PllAdvisorImpl : public DAQBaseImpl {
public:
  PllAdvisorImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                 unsigned int port, VQAPIVersion_enum level, const std::string& sessionName);
  ~PllAdvisorImpl() override;

  void pre() override;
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

  void advise();
  void response();
  std::int64_t calcState() const { return calcState_i; }

private:
  // The parameters a write-back may overwrite, as they were when the
  // calculation was captured.
  struct Captured {
    double p = 0, i = 0, d = 0, targetBw = 0, demodBw = 0, rate = 0;
    std::int64_t order = 0, calculate = 0;
  };

  std::shared_ptr<ModuleParamDouble> doubleParam(const std::string& name, double value);
  std::shared_ptr<ModuleParamInt> intParam(const std::string& name, std::int64_t value);
  // Under the parameter lock.
  void watchCoefficients();
  void capture();
  void writeResults();

  double targetBw_i = 10000.0;
  std::int64_t order_i = 1;
  const double minPhaseMargin_i = 60.0;
  double demodBw_i = 20000.0;
  double kp_i = 1.0;
  double ki_i = 0.0;
  double kd_i = 0.0;
  double rate_i = 0.0;
  std::uint64_t rateExponent_i = 0;
  double pllBw_i = 0.0;
  double phaseMargin_i = 0.0;
  double phaseMarginFreq_i = 0.0;
  bool stable_i = false;
  std::vector<double> grid_i, x_i, y_i, r_i, phase_i;
  // Read by observers on other threads.
  std::atomic<std::int64_t> calcState_i{PllIdle};
  Captured captured_i;

  std::vector<ModuleParamPtr> created_i;
  std::shared_ptr<ModuleParamDouble> p_p, i_p, d_p, targetBw_p, demodBw_p, center_p;
  std::shared_ptr<ModuleParamInt> order_p;
  std::shared_ptr<ModuleParamDouble> rate_p, pllBw_p, pm_p, pmFreq_p;
  std::shared_ptr<ModuleParamInt> calculate_p, targetFail_p;
  std::shared_ptr<ModuleParamAny> bode_p;
  std::shared_ptr<ModuleParamInt> mode_p;
  std::shared_ptr<ModuleParamDouble> q_p;
  std::shared_ptr<ModuleParamInt> stable_p;
  std::atomic<double> progress_i{0.0};
  // Set by a finish: the loop does nothing more until the next execute. A
  // calculation that ended marks the module finished, and the loop still
  // takes the next request.
  std::atomic<bool> halted_i{true};
};

}  // namespace impl
}  // namespace norvex
