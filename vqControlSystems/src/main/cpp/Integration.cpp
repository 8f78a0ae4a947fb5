#include "StateSpace.hpp"

#include "StateSpaceShape.hpp"
#include "VQLogger.hpp"

#include <boost/numeric/odeint/stepper/rosenbrock4.hpp>
#include <boost/numeric/ublas/matrix_proxy.hpp>

#include <cmath>

namespace norvex {
namespace control {

namespace ublas = boost::numeric::ublas;

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
const char* const kTooFewPoints = "At least two time points needed to integrate state space..";

// x' = A x + B for the unit step; checks the owner's flag on every call.
struct StateSpaceSys {
  const matrix_type& a;
  const vector_type& b;
  const InterruptFlag& interrupt;

  void operator()(const vector_type& x, vector_type& dxdt, double /*t*/) const {
    if (interrupt) VQ_THROW(VQInterruptException());
    ublas::noalias(dxdt) = ublas::prod(a, x) + b;
  }
};

struct StateSpaceSysJacobian {
  const matrix_type& a;

  void operator()(const vector_type& /*x*/, matrix_type& jacobian, double /*t*/, vector_type& dfdt) const {
    jacobian = a;
    dfdt.clear();
  }
};

// One integration run: the model's pieces and a fixed-step Rosenbrock
// stepper, its error estimate unused.
class StepResponse {
public:
  StepResponse(const StateSpace& model, double initialValue, const InterruptFlag& interrupt) : interrupt_i(interrupt) {
    const detail::Shape shape = detail::shapeOf(model);
    if (shape.inputs != 1 || shape.outputs != 1) {
      throw ublas::bad_size("Step response needs a single-input single-output model.");
    }
    a_i = model.a;
    b_i = ublas::column(model.b, 0);
    c_i = ublas::row(model.c, 0);
    d_i = model.d(0, 0);
    x_i = vector_type(shape.states, initialValue);
  }

  void step(double t, double dt) {
    stepper_i.do_step(std::make_pair(StateSpaceSys{a_i, b_i, interrupt_i}, StateSpaceSysJacobian{a_i}), x_i, t, dt);
  }

  // The unit-step response C x + D, which settles at the DC gain.
  double output() const { return ublas::inner_prod(c_i, x_i) + d_i; }

private:
  const InterruptFlag& interrupt_i;
  matrix_type a_i;
  vector_type b_i;
  vector_type c_i;
  double d_i = 0;
  vector_type x_i;
  boost::numeric::odeint::rosenbrock4<double> stepper_i;
};

bool ahead(double from, double to, double direction) {
  return direction > 0 ? to - from > kEpsilon : from - to > kEpsilon;
}

bool monotonic(const std::vector<double>& grid) {
  const double direction = grid.back() - grid.front();
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (!std::isfinite(grid[i])) return false;
    if (i == 0) continue;
    const double change = grid[i] - grid[i - 1];
    if ((direction > 0 && change < 0) || (direction < 0 && change > 0) || (direction == 0 && change != 0)) {
      return false;
    }
  }
  return true;
}

}  // namespace

TimeSeries integrateStateSpace(const StateSpace& model, std::vector<double> grid, double initialValue,
                               const InterruptFlag& interrupt) {
  if (grid.size() < 2) {
    VQLOG(warning) << kTooFewPoints;
    return {};
  }
  if (!monotonic(grid)) {
    VQLOG(warning) << "Time points to integrate state space must be finite and monotonic.";
    return {};
  }
  StepResponse response(model, initialValue, interrupt);
  // The stepper keeps no error estimate: its steps stay below the grid's
  // mean spacing, however far apart two asked points lie.
  const double dtmax = (grid.back() - grid.front()) / static_cast<double>(grid.size() + 1);

  TimeSeries result;
  result.reserve(grid.size());
  double t = grid.front();
  result.emplace_back(t, response.output());
  for (std::size_t i = 1; i < grid.size(); ++i) {
    while (ahead(t, grid[i], dtmax)) {
      const double remaining = grid[i] - t;
      const double dt = std::fabs(remaining) < std::fabs(dtmax) ? remaining : dtmax;
      response.step(t, dt);
      t += dt;
    }
    t = grid[i];
    result.emplace_back(t, response.output());
  }
  return result;
}

TimeSeries integrateStateSpace(const StateSpace& model, double t0, double t1, std::uint64_t n, double initialValue,
                               const InterruptFlag& interrupt) {
  const double dt = (t1 - t0) / (static_cast<double>(n) + 1);
  // Equal or non-finite bounds give no grid to step along.
  if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(dt) || dt == 0) {
    VQLOG(warning) << kTooFewPoints;
    return {};
  }
  StepResponse response(model, initialValue, interrupt);

  TimeSeries result;
  double t = t0;
  std::uint64_t k = 0;
  while (dt > 0 ? (t + dt) - t1 < kEpsilon : t1 - (t + dt) < kEpsilon) {
    result.emplace_back(t, response.output());
    response.step(t, dt);
    ++k;
    // Recomputed from the start so that rounding does not accumulate.
    t = t0 + static_cast<double>(k) * dt;
  }
  result.emplace_back(t, response.output());
  return result;
}

}  // namespace control
}  // namespace norvex
