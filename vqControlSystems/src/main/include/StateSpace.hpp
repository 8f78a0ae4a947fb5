#pragma once
// State-space models in controllable canonical form, their series and
// feedback connections, and the unit-step response integrated on a time grid.
// Shapes are checked on every call (in every build): a mismatch throws
// boost::numeric::ublas::bad_size.

#include "TransferFn.hpp"
#include "VQException.hpp"

#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace control {

using matrix_type = boost::numeric::ublas::matrix<double>;
using vector_type = boost::numeric::ublas::vector<double>;

struct StateSpaceProperties {
  StateSpaceProperties() = default;
  StateSpaceProperties(bool flag, const boost::numeric::ublas::matrix<std::string>& names, double sampleTime,
                       double inputDelay, double outputDelay, const std::string& label1, const std::string& label2,
                       const std::string& label3);

  bool flag = false;
  boost::numeric::ublas::matrix<std::string> names;
  // Recorded from the transfer function; not realised in the matrices.
  double delay = 0;
  double sampleTime = 0;
  double inputDelay = 0;
  double outputDelay = 0;
  std::string label1;
  std::string label2;
  std::string label3;
};

class StateSpace {
public:
  // d is the 1 x 1 identity, every other matrix empty.
  StateSpace();
  // Controllable canonical form of num/den; the delay is only recorded.
  explicit StateSpace(const TransferFn& transferFn);

  matrix_type a;
  matrix_type b;
  matrix_type c;
  matrix_type d;
  matrix_type e;
  StateSpaceProperties properties;
};

// sys1 followed by sys2; the state vector is (x2, x1).
StateSpace mult(const StateSpace& sys1, const StateSpace& sys2);
// Negative feedback, sys1 forward and sys2 in the return path.
StateSpace feedback(const StateSpace& sys1, const StateSpace& sys2);

// Thrown by a long computation that saw its owner's interrupt flag set.
class VQInterruptException : public VQException {
public:
  VQInterruptException() : VQException("VQInterruptException") {}
  ~VQInterruptException() noexcept override;
};

using TimeSeries = std::vector<std::pair<double, double>>;

// Raised by another thread (a parameter change) to end a long computation.
using InterruptFlag = std::atomic<bool>;

// Unit-step response C x + D of a single-input single-output model, sampled
// at the grid's times (monotonic, at least two points). Every state starts at
// initialValue. Throws VQInterruptException once interrupt is seen set.
TimeSeries integrateStateSpace(const StateSpace& model, std::vector<double> grid, double initialValue,
                               const InterruptFlag& interrupt);
// The same on the uniform grid of n + 2 points from t0 to t1 (t1 != t0).
TimeSeries integrateStateSpace(const StateSpace& model, double t0, double t1, std::uint64_t n, double initialValue,
                               const InterruptFlag& interrupt);

}  // namespace control
}  // namespace norvex
