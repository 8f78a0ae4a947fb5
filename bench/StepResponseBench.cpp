// Microseconds per step response of a PID loop's closed loop over 250 points
// (integrateStateSpace, implicit Rosenbrock steps) beside the plain explicit
// fourth-order Runge-Kutta stepper of Odeint on the same model and the same
// steps, and their ratio.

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

constexpr double kEnd = 2e-2;
constexpr std::uint64_t kInner = 248;  // 250 points from 0 to kEnd

// P + I/s + D s/(tau s + 1) over s (tau s + 1), a fourth-order demodulator
// filter and a first-order plant, closed with unity feedback. Time constants
// are chosen so that the explicit stepper stays stable on these steps.
StateSpace closedLoop() {
  const double p = 0.5, i = 300, d = 1e-5, tau = 1e-4;
  const TransferFn pid({p * tau + d, p + i * tau, i}, {tau, 1, 0}, {});
  TransferFn section({1}, {1 / (2 * 3.14159265358979 * 2e3), 1}, {});
  section.pow(4);
  const TransferFn plant({1}, {1e-3, 1}, {});
  return StateSpace(feedback(mult(mult(pid, section), plant), TransferFn({1}, {1}, {})));
}

void IntegrateStateSpace(benchmark::State& state) {
  const StateSpace model = closedLoop();
  volatile bool interrupt = false;
  for (auto _ : state) {
    TimeSeries y = integrateStateSpace(model, 0, kEnd, kInner, 0, interrupt);
    benchmark::DoNotOptimize(y.data());
  }
}

void ExplicitRungeKutta4(benchmark::State& state) {
  const StateSpace model = closedLoop();
  const matrix_type a = model.a;
  const vector_type b = ublas::column(model.b, 0);
  const vector_type c = ublas::row(model.c, 0);
  const double d = model.d(0, 0);
  const double dt = kEnd / static_cast<double>(kInner + 1);
  auto system = [&](const vector_type& x, vector_type& dxdt, double) { dxdt = ublas::prod(a, x) + b; };
  boost::numeric::odeint::runge_kutta4<vector_type> stepper;
  for (auto _ : state) {
    vector_type x(a.size1(), 0.0);
    TimeSeries y;
    double t = 0;
    for (std::uint64_t k = 0; k <= kInner; ++k) {
      y.emplace_back(t, ublas::inner_prod(c, x) + d);
      stepper.do_step(system, x, t, dt);
      t = static_cast<double>(k + 1) * dt;
    }
    y.emplace_back(t, ublas::inner_prod(c, x) + d);
    benchmark::DoNotOptimize(y.data());
  }
}

BENCHMARK(IntegrateStateSpace)->Unit(benchmark::kMicrosecond);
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
  std::printf("\nStep response of a %zu-state closed loop over 250 points, us per run\n",
              closedLoop().a.size1());
  std::printf("%-22s %12s %12s %8s\n", "", "Rosenbrock", "RK4", "ratio");
  std::printf("%-22s %12.2f %12.2f %8.2f\n", "integrateStateSpace", system, plain,
              plain > 0 ? system / plain : 0.0);
  benchmark::Shutdown();
  return 0;
}
