/*
 * Turns transfer functions into state-space matrices and joins models in series or in a negative
 * feedback loop. Both connections first pass their operands through shapeOf, so the block
 * arithmetic after it can rely on matching dimensions. They then assemble larger matrices block by
 * block with place, which makes the order of the states and signals in those blocks the central
 * convention here.
 */
#include "StateSpace.hpp"

#include "StateSpaceShape.hpp"

#include <boost/numeric/ublas/lu.hpp>
#include <boost/numeric/ublas/matrix_proxy.hpp>
#include <boost/numeric/ublas/operation.hpp>

namespace norvex {
namespace control {

namespace ublas = boost::numeric::ublas;

namespace detail {

// Takes states from the rows of a, inputs from the columns of b and outputs from the rows of c,
// then holds every other dimension against these three. A model with zero states passes if its
// empty matrices still carry the right input and output counts.
Shape shapeOf(const StateSpace& model) {
  const Shape shape{model.a.size1(), model.b.size2(), model.c.size1()};
  if (model.a.size2() != shape.states || model.b.size1() != shape.states || model.c.size2() != shape.states ||
      model.d.size1() != shape.outputs || model.d.size2() != shape.inputs) {
    throw ublas::bad_size("State-space matrices of inconsistent sizes.");
  }
  return shape;
}

}  // namespace detail

namespace {

using detail::Shape;
using detail::shapeOf;

// ublas::prod yields a lazy expression; the return type forces its evaluation while x and y are
// still alive. The explicit check also holds in NDEBUG builds, where ublas leaves out its own by
// default.
matrix_type product(const matrix_type& x, const matrix_type& y) {
  if (x.size2() != y.size1()) throw ublas::bad_size("Matrix product of mismatched sizes.");
  return ublas::prod(x, y);
}

// The target must already be large enough for the block at this offset, because nothing is
// resized.
void place(matrix_type& target, const matrix_type& block, std::size_t row, std::size_t column) {
  ublas::subrange(target, row, row + block.size1(), column, column + block.size2()) = block;
}

matrix_type blockDiagonal(const matrix_type& first, const matrix_type& second) {
  matrix_type result = ublas::zero_matrix<double>(first.size1() + second.size1(), first.size2() + second.size2());
  place(result, first, 0, 0);
  place(result, second, first.size1(), first.size2());
  return result;
}

}  // namespace

StateSpaceProperties::StateSpaceProperties(bool flagIn, const ublas::matrix<std::string>& namesIn, double sampleTimeIn,
                                           double inputDelayIn, double outputDelayIn, const std::string& label1In,
                                           const std::string& label2In, const std::string& label3In)
    : flag(flagIn),
      names(namesIn),
      sampleTime(sampleTimeIn),
      inputDelay(inputDelayIn),
      outputDelay(outputDelayIn),
      label1(label1In),
      label2(label2In),
      label3(label3In) {}

VQInterruptException::~VQInterruptException() noexcept = default;

StateSpace::StateSpace() : d(ublas::identity_matrix<double>(1)) {}

// Builds the controllable canonical form, with coefficients ordered from the highest power down.
// For num {2, 3} and den {2, 4, 6}, beta is {0, 1, 1.5}, the first row of a is {-2, -3}, c is {1,
// 1.5} and d is 0.
StateSpace::StateSpace(const TransferFn& transferFn) {
  const vec_t& num = transferFn.num;
  const vec_t& den = transferFn.den;
  if (den.empty() || num.size() > den.size()) {
    throw ublas::bad_size("Transfer function without a state-space form (empty or longer numerator).");
  }
  const std::size_t nd = den.size();
  const std::size_t n = nd - 1;
  const double a0 = den[0];
  // The numerator over a0, right-aligned to the denominator's length.
  vec_t beta(nd, 0.0);
  for (std::size_t i = 0; i < num.size(); ++i) beta[nd - num.size() + i] = num[i] / a0;

  a = matrix_type(n, n, 0.0);
  b = matrix_type(n, 1, 0.0);
  c = matrix_type(1, n, 0.0);
  d = matrix_type(1, 1, beta[0]);
  // A pure gain has no states, so the element b(0, 0) written below does not exist.
  if (nd == 1) return;

  for (std::size_t j = 1; j <= n; ++j) {
    const double alpha = den[j] / a0;
    a(0, j - 1) = -alpha;
    // Subtracting alpha * beta[0] removes the direct part that d already carries; it matters only
    // when numerator and denominator have equal degree.
    c(0, j - 1) = beta[j] - alpha * beta[0];
  }
  for (std::size_t i = 1; i < n; ++i) a(i, i - 1) = 1;
  b(0, 0) = 1;
  properties.names = ublas::matrix<std::string>(1, 1, std::string());
  properties.sampleTime = transferFn.properties.sampleTime;
  properties.delay = transferFn.properties.delay;
}

// The output of sys1 drives sys2, and the states of sys2 come first in the result. The whole chain
// must have one input and one output, while the link between the models may be wider.
StateSpace mult(const StateSpace& sys1, const StateSpace& sys2) {
  const Shape s1 = shapeOf(sys1);
  const Shape s2 = shapeOf(sys2);
  if (s1.inputs != 1 || s2.outputs != 1 || s1.outputs != s2.inputs) {
    throw ublas::bad_size("Series connection of mismatched state-space models.");
  }
  const std::size_t n1 = s1.states;
  const std::size_t n2 = s2.states;

  StateSpace result;
  // The lower left block is never written and must be zero, since sys1 does not depend on the
  // states of sys2.
  result.a = ublas::zero_matrix<double>(n1 + n2, n1 + n2);
  place(result.a, sys2.a, 0, 0);
  place(result.a, product(sys2.b, sys1.c), 0, n2);
  place(result.a, sys1.a, n2, n2);
  result.b = matrix_type(n1 + n2, 1);
  place(result.b, product(sys2.b, sys1.d), 0, 0);
  place(result.b, sys1.b, n2, 0);
  result.c = matrix_type(1, n1 + n2);
  place(result.c, sys2.c, 0, 0);
  place(result.c, product(sys2.d, sys1.c), 0, n2);
  result.d = product(sys2.d, sys1.d);
  result.properties.sampleTime = sys1.properties.sampleTime;
  result.properties.inputDelay = sys1.properties.inputDelay;
  result.properties.outputDelay = sys2.properties.outputDelay;
  return result;
}

StateSpace feedback(const StateSpace& sys1, const StateSpace& sys2) {
  const Shape s1 = shapeOf(sys1);
  const Shape s2 = shapeOf(sys2);
  const std::size_t k = s1.inputs;
  if (s1.outputs != k || s2.inputs != k || s2.outputs != k) {
    throw ublas::bad_size("Feedback connection of mismatched state-space models.");
  }
  const std::size_t nx = s1.states + s2.states;
  const std::size_t size = nx + 2 * k;

  // The two models side by side, then the loop closed through u1 = r - y2
  // and u2 = y1.
  matrix_type m(size, size);
  place(m, blockDiagonal(sys1.a, sys2.a), 0, 0);
  place(m, blockDiagonal(sys1.b, sys2.b), 0, nx);
  place(m, blockDiagonal(sys1.c, sys2.c), nx, 0);
  place(m, blockDiagonal(sys1.d, sys2.d), nx, nx);

  // Holds the input columns in swapped order, u2 before u1, because the loop signals are ordered
  // (y1, -y2) and y1 feeds u2 while -y2 feeds u1.
  matrix_type q(size, 2 * k);
  ublas::subrange(q, 0, size, 0, k) = ublas::subrange(m, 0, size, nx + k, nx + 2 * k);
  ublas::subrange(q, 0, size, k, 2 * k) = ublas::subrange(m, 0, size, nx, nx + k);

  matrix_type r = ublas::subrange(m, nx, size, 0, size);
  ublas::subrange(r, k, 2 * k, 0, size) *= -1.0;

  // The loop signals w satisfy f * w = r * (x, u), where f is the identity minus the input columns
  // of r, swapped as in q. With static gains 2 and 3, f is {1, -2; 3, 1} and the closed loop gain
  // becomes 2 / 7.
  matrix_type f = ublas::identity_matrix<double>(2 * k);
  ublas::subrange(f, 0, 2 * k, 0, k) -= ublas::subrange(r, 0, 2 * k, nx + k, nx + 2 * k);
  ublas::subrange(f, 0, 2 * k, k, 2 * k) -= ublas::subrange(r, 0, 2 * k, nx, nx + k);

  ublas::permutation_matrix<std::size_t> pivots(2 * k);
  // A nonzero result means an exactly zero pivot, for example with static gains 1 and -1, where 1
  // + d1 * d2 vanishes.
  if (ublas::lu_factorize(f, pivots) != 0) {
    VQ_THROW(VQException(
        "Matrix is not invertible. Therefore cannot compute aggregate state space for feedback connection."));
  }
  matrix_type inverse = ublas::identity_matrix<double>(2 * k);
  ublas::lu_substitute(f, pivots, inverse);

  // Plain assignment evaluates the product into a temporary first, so r may stand on both sides;
  // ublas::noalias would break this.
  r = ublas::prod(inverse, r);
  const matrix_type t = m + ublas::prod(q, r);

  StateSpace result;
  // Only the outside input of sys1 and its output y1 are kept; the columns of u2 and the rows of
  // y2 are dropped.
  result.a = ublas::subrange(t, 0, nx, 0, nx);
  result.b = ublas::subrange(t, 0, nx, nx, nx + k);
  result.c = ublas::subrange(t, nx, nx + k, 0, nx);
  result.d = ublas::subrange(t, nx, nx + k, nx, nx + k);
  return result;
}

}  // namespace control
}  // namespace norvex
