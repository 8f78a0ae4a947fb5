/*
 * Implements arithmetic on transfer functions held as coefficient vectors, highest power first.
 * The constructors pass both vectors through kernel, which leaves them equally long, and the
 * products and sums in mult and feedback build on that. Delays travel separately in the properties
 * until pade folds them into the coefficients. Common polynomial factors are not cancelled, so
 * degrees grow with each connection.
 */
#include "TransferFn.hpp"

#include "VQException.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {
namespace control {

TransferFn::TransferFn(const vec_t& numIn, const vec_t& denIn, const TFProperties& propertiesIn)
    : num(numIn), den(denIn), properties(propertiesIn) {
  kernel(num, den);
}

// Normalises again because num and den can be assigned directly, as pow does, so a copy may have
// shorter vectors than its source.
TransferFn::TransferFn(const TransferFn& other) : num(other.num), den(other.den), properties(other.properties) {
  kernel(num, den);
}

namespace {

// The sampling time must be carried over, or mult would reject the factor. The delay is not
// copied, since mult adds the delays of both operands.
TFProperties padeProperties(const TFProperties& given) {
  TFProperties properties;
  properties.sampleTime = given.sampleTime;
  properties.inputName = "pade";
  properties.outputName = "pade";
  properties.name = "pade";
  return properties;
}

template <typename T>
std::vector<T> convolve(const std::vector<T>& a, const std::vector<T>& b) {
  // With both inputs empty the size below would wrap around to the largest std::size_t.
  if (a.empty() || b.empty()) return {};
  std::vector<T> result(a.size() + b.size() - 1, T(0));
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) result[i + j] += a[i] * b[j];
  }
  return result;
}

template <typename T>
void padBack(std::vector<T>& a, std::vector<T>& b) {
  const std::size_t size = std::max(a.size(), b.size());
  a.resize(size, T(0));
  b.resize(size, T(0));
}

}  // namespace

TransferFnPade::TransferFnPade(const vec_t& numIn, const vec_t& denIn, const TFProperties& propertiesIn)
    : TransferFn(numIn, denIn, padeProperties(propertiesIn)) {}

// Pads the shorter vector with leading zeros, which keeps its value, then strips the leading
// positions where both are zero. From {0, 1} and {0, 2, 3} it makes {0, 1} and {2, 3}. Two
// all-zero polynomials end up empty.
void kernel(vec_t& num, vec_t& den) {
  if (num.size() < den.size()) num.insert(num.begin(), den.size() - num.size(), 0.0);
  if (den.size() < num.size()) den.insert(den.begin(), num.size() - den.size(), 0.0);
  std::size_t first = 0;
  while (first < num.size() && num[first] == 0 && den[first] == 0) ++first;
  num.erase(num.begin(), num.begin() + first);
  den.erase(den.begin(), den.begin() + first);
}

TransferFn kernel(const TransferFn& model) { return TransferFn(model.num, model.den, model.properties); }

// The negated comparison makes a NaN count as a mismatch. An empty vector gives true.
bool allOf(const vec_t& v, double x) {
  for (double value : v) {
    if (!(std::fabs(value - x) < eps)) return false;
  }
  return true;
}

std::size_t polyTrim(vec_t& p) {
  const std::size_t size = p.size();
  std::size_t first = 0;
  while (first < size && p[first] == 0) ++first;
  p.erase(p.begin(), p.begin() + first);
  return size == 0 ? 0 : size - 1;
}

vec_t conv(const vec_t& a, const vec_t& b) { return convolve(a, b); }
cvec_t conv(const cvec_t& a, const cvec_t& b) { return convolve(a, b); }
void eqPolySize(vec_t& a, vec_t& b) { padBack(a, b); }
void eqPolySize(cvec_t& a, cvec_t& b) { padBack(a, b); }

vec_t polyAdd(double a, vec_t x, double b, vec_t y) {
  eqPolySize(x, y);
  vec_t result(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) result[i] = a * x[i] + b * y[i];
  return result;
}

vec_t linspace(double a, double b, std::size_t n) {
  if (n == 0) return {};
  // A single point would make the step divide by zero.
  if (n == 1) return {a};
  vec_t grid(n);
  const double step = (b - a) / static_cast<double>(n - 1);
  for (std::size_t i = 0; i < n; ++i) grid[i] = static_cast<double>(i) * step + a;
  return grid;
}

// The limits are exponents of ten: logspace(0, 2, 3) gives 1, 10, 100.
vec_t logspace(double a, double b, std::size_t n) {
  vec_t grid = linspace(a, b, n);
  for (double& value : grid) value = std::pow(10.0, value);
  return grid;
}

TransferFn mult(const TransferFn& a, const TransferFn& b) {
  // A NaN sampling time never agrees, not even with itself.
  if (!(a.properties.sampleTime == b.properties.sampleTime)) {
    VQ_THROW(VQException("Sampling times must agree."));
  }
  TFProperties properties;
  properties.sampleTime = a.properties.sampleTime;
  properties.delay = a.properties.delay + b.properties.delay;
  // A Padé factor inherits the names of the model it belongs to.
  if (a.isPade() && !b.isPade()) {
    properties.inputName = b.properties.inputName;
    properties.outputName = b.properties.outputName;
  } else if (!a.isPade() && b.isPade()) {
    properties.inputName = a.properties.inputName;
    properties.outputName = a.properties.outputName;
  } else {
    // The product is read as b acting first and a second, so the input comes from b and the output
    // from a.
    properties.inputName = b.properties.inputName;
    properties.outputName = a.properties.outputName;
  }
  return TransferFn(conv(a.num, b.num), conv(a.den, b.den), properties);
}

TransferFn feedback(const TransferFn& a, const TransferFn& b, double sign) {
  vec_t num = conv(a.num, b.den);
  // With num and den equally long in both operands, the two products have the same length too, so
  // polyAdd adds like powers without padding. A sign of -1 turns the subtraction into the sum of
  // negative feedback.
  vec_t den = polyAdd(1, conv(a.den, b.den), -sign, conv(a.num, b.num));
  // This also catches an empty denominator. Two unit gains with sign +1 give 1 - 1 = 0 and end
  // here.
  if (allOf(den, 0)) {
    VQ_THROW(
        VQException("Feedback interconnection has infinite gain at all frequencies due to singular algebraic loops."));
  }
  TFProperties properties;
  properties.sampleTime = a.properties.sampleTime;
  properties.delay = a.properties.delay + b.properties.delay;
  properties.inputName = a.properties.inputName;
  properties.outputName = a.properties.outputName;
  return TransferFn(num, den, properties);
}

TransferFn feedback(const TransferFn& a, const TransferFn& b) { return feedback(a, b, -1); }

// Treats k as the static model k / 1 in a negative feedback loop: 1/(s + 1) with k = 2 becomes
// 1/(s + 3).
TransferFn feedback(const TransferFn& a, double k) {
  TFProperties properties;
  properties.sampleTime = a.properties.sampleTime;
  properties.inputName = a.properties.inputName;
  properties.outputName = a.properties.outputName;
  properties.name = a.properties.name;
  return feedback(a, TransferFn({k}, {1}, properties));
}

// Substitutes 1/x for the variable rather than forming the reciprocal. Reversing the coefficients
// does the substitution, and the appended zeros multiply out the powers of x left over. For 1/(x +
// 2), {0, 1} over {1, 2} becomes {1, 0, 0} over {2, 1, 0}, which equals x/(2x + 1) with a common
// factor x left in.
TransferFn invert(const TransferFn& model) {
  if (model.num.empty() || model.den.empty()) return TransferFn({}, {}, model.properties);
  vec_t num(model.num.rbegin(), model.num.rend());
  vec_t den(model.den.rbegin(), model.den.rend());
  num.resize(num.size() + model.den.size() - 1, 0.0);
  den.resize(den.size() + model.num.size() - 1, 0.0);
  return TransferFn(num, den, model.properties);
}

// Works in place through n - 1 calls of mult, so the delay ends up n times as long. A power of
// zero gives the unit gain without delay but keeps the sampling time.
TransferFn& TransferFn::pow(unsigned n) {
  if (n == 0) {
    num = {1};
    den = {1};
    properties.delay = 0;
    properties.name = "";
    return *this;
  }
  if (n == 1) {
    properties.name = "";
    return *this;
  }
  const TransferFn base(*this);
  TransferFn power(base);
  for (unsigned i = 1; i < n; ++i) power = mult(power, base);
  *this = power;
  return *this;
}

std::pair<vec_t, vec_t> pade(double T, unsigned n) {
  // A zero delay would make every g zero and, for n > 0, the leading coefficient too, by which
  // everything is divided below.
  if (T == 0) return {{1}, {1}};
  vec_t num(n + 1, 0.0);
  vec_t den(n + 1, 0.0);
  num[n] = 1;
  den[n] = 1;
  // From the constant term towards the highest power.
  for (unsigned j = 0; j < n; ++j) {
    // Each coefficient follows from the one a power lower, with alternating signs in the numerator
    // only. For T = 1 and n = 2, g is 1/2 and then 1/6, and after scaling the result is {1, -6,
    // 12} over {1, 6, 12}.
    const double g = ((n - j) * T / (2.0 * n - j)) / (j + 1);
    num[n - j - 1] = -g * num[n - j];
    den[n - j - 1] = g * den[n - j];
  }
  const double lead = den[0];
  for (double& c : num) c /= lead;
  for (double& c : den) c /= lead;
  return {num, den};
}

TransferFn pade(const TransferFn& model, unsigned n) {
  const TFProperties& given = model.properties;
  if (given.sampleTime == 0) {
    const auto coefficients = pade(given.delay, n);
    TransferFn result = mult(model, TransferFnPade(coefficients.first, coefficients.second, given));
    // Restores the name and the names of the signals; the delay is then cleared because the
    // coefficients now contain it.
    result.properties = given;
    result.properties.delay = 0;
    return result;
  }
  // A zero, negative or NaN delay leaves the discrete model as it is.
  if (!(given.delay > 0)) return model;
  // A discrete delay of d samples is the factor z^-d; a fraction is dropped.
  if (!(given.delay < 1e6)) VQ_THROW(VQException("Discrete delay too long to approximate."));
  const std::size_t d = static_cast<std::size_t>(given.delay);
  // The zeros in front only lengthen the numerator; those appended to the denominator multiply it
  // by z^d. This is exact for whole delays and does not use n. With d = 2, 1/(z - 0.5) becomes
  // 1/(z^3 - 0.5 z^2).
  vec_t num(d, 0.0);
  num.insert(num.end(), model.num.begin(), model.num.end());
  vec_t den = model.den;
  den.resize(den.size() + d, 0.0);
  TFProperties properties = given;
  properties.delay = 0;
  return TransferFn(num, den, properties);
}

// Longer delays get a higher order, up to 10: a delay of 0.5 gives 4, and 8 gives 10. The cap
// applies before the cast, so even an infinite delay converts to a valid number.
unsigned padeOrder(double delay) {
  if (!(delay > 0)) return 0;
  return static_cast<unsigned>(std::min(std::ceil(delay + 3), 10.0));
}

TransferFn pade(const TransferFn& model) { return pade(model, padeOrder(model.properties.delay)); }

}  // namespace control
}  // namespace norvex
