// Microseconds per step response of the PID advisor's closed loop over 250
// points (integrateStateSpace, implicit Rosenbrock steps) beside the plain
// explicit fourth-order Runge-Kutta stepper of Odeint on the same model and
// the same steps, and their ratio. The loop is stiff (the derivative limit
// and the delays' poles lie far above the window's step rate), so the
// explicit stepper's figures are of cost only: its result diverges.

#include "AdvisorSupport.hpp"
#include "DemodulatorFilter.hpp"
#include "PidModel.hpp"
#include "PidOptimizer.hpp"
#include "StateSpace.hpp"
#include "TransferFn.hpp"

#include <benchmark/benchmark.h>
#include <boost/numeric/odeint/stepper/runge_kutta4.hpp>
#include <boost/numeric/ublas/matrix_proxy.hpp>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace norvex::control;
namespace ublas = boost::numeric::ublas;

constexpr std::uint64_t kInner = 248;  // 250 points over the window

// The PID advisor's closed loop: a fourth-order demodulator, the PID
// controller and a first-order device under test on the second family's
// constants, with the window the model-based optimiser simulates.
struct Loop {
  StateSpace model;
  double start;
  double stop;
};

Loop pidLoop() {
  norvex::impl::DeviceParams device;
  device.setDeviceType("QMBLI");
  norvex::impl::PidAdvisorParams params;
  params.order = 4;
  params.timeConstant = 1e-5;
  params.dutSource = 1;
  params.dutBw = 1000;
  params.targetBw = 2000;
  params.p = 1;
  params.i = 1000;
  const norvex::impl::PidModel model(device, params);
  InterruptFlag interrupt{false};
  const norvex::impl::Optimizer window(device, params, interrupt);
  return {StateSpace(feedback(model.openPathTf(), model.feedbackPathTf())), window.start(), window.stop()};
}

void IntegrateStateSpace(benchmark::State& state) {
  const Loop loop = pidLoop();
  InterruptFlag interrupt{false};
  for (auto _ : state) {
    TimeSeries y = integrateStateSpace(loop.model, loop.start, loop.stop, kInner, 0, interrupt);
    benchmark::DoNotOptimize(y.data());
  }
}

void ExplicitRungeKutta4(benchmark::State& state) {
  const Loop loop = pidLoop();
  const StateSpace& model = loop.model;
  const matrix_type a = model.a;
  const vector_type b = ublas::column(model.b, 0);
  const vector_type c = ublas::row(model.c, 0);
  const double d = model.d(0, 0);
  const double dt = (loop.stop - loop.start) / static_cast<double>(kInner + 1);
  auto system = [&](const vector_type& x, vector_type& dxdt, double) { dxdt = ublas::prod(a, x) + b; };
  boost::numeric::odeint::runge_kutta4<vector_type> stepper;
  for (auto _ : state) {
    vector_type x(a.size1(), 0.0);
    TimeSeries y;
    double t = loop.start;
    for (std::uint64_t k = 0; k <= kInner; ++k) {
      y.emplace_back(t, ublas::inner_prod(c, x) + d);
      stepper.do_step(system, x, t, dt);
      t = loop.start + static_cast<double>(k + 1) * dt;
    }
    y.emplace_back(t, ublas::inner_prod(c, x) + d);
    benchmark::DoNotOptimize(y.data());
  }
}

// The gain search of a default calculate (module defaults, first demodulator
// order at the automatic bandwidth), without the instrument's round trips.
void DefaultAdviceSearch(benchmark::State& state) {
  norvex::impl::DeviceParams device;
  device.setDeviceType("QMBLI");
  norvex::impl::PidAdvisorParams defaults;
  defaults.order = 1;
  defaults.timeConstant = norvex::DemodulatorFilter(1).bw3dB2tc(5 * defaults.targetBw);
  InterruptFlag interrupt{false};
  std::size_t gains = 0;
  for (auto _ : state) {
    norvex::impl::PidAdvisorParams working = defaults;
    gains = norvex::impl::searchPidGains(device, working, interrupt).size();
  }
  state.counters["gains"] = static_cast<double>(gains);
}

BENCHMARK(IntegrateStateSpace)->Unit(benchmark::kMicrosecond);
BENCHMARK(DefaultAdviceSearch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ExplicitRungeKutta4)->Unit(benchmark::kMicrosecond);

class SummaryReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) micros_i[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  double micros(const std::string& name) const {
    const auto found = micros_i.find(name);
    return found == micros_i.end() ? 0 : found->second;
  }

private:
  std::map<std::string, double> micros_i;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double system = reporter.micros("IntegrateStateSpace");
  const double plain = reporter.micros("ExplicitRungeKutta4");
  std::printf("\nStep response of the PID advisor's %zu-state closed loop over 250 points, us per run\n",
              pidLoop().model.a.size1());
  std::printf("%-22s %12s %12s %8s\n", "", "Rosenbrock", "RK4", "ratio");
  std::printf("%-22s %12.2f %12.2f %8.2f\n", "integrateStateSpace", system, plain, plain > 0 ? system / plain : 0.0);
  std::printf("%-22s %12.1f ms (one default gain search, no reference)\n", "default calculate",
              reporter.micros("DefaultAdviceSearch"));  // reported in ms
  std::printf("@summary\tus per PID step response (integrateStateSpace vs explicit RK4)\t%.1f\t%.1f\t%.2f\t<= 10\n",
              system, plain, plain > 0 ? system / plain : 0.0);
  std::printf("@summary\tms per default PID gain search\t%.1f\t-\t-\t-\n", reporter.micros("DefaultAdviceSearch"));
  benchmark::Shutdown();
  return 0;
}
