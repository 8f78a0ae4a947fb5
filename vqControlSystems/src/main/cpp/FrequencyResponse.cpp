/*
 * Evaluates transfer functions at complex points and derives frequency responses, magnitude and
 * phase, and the DC gain from that. bode goes through freqresp, which turns each frequency into a
 * point on the j w axis or the unit circle and passes it to evalfr; evalfr multiplies the rational
 * value by the factor of the delay. The freq family calls evaluate_rational directly, so neither
 * delay nor sample time enters there. A zero denominator yields an infinite real part, not an
 * exception.
 */
#include "TransferFn.hpp"

#include <cmath>

namespace norvex {
namespace control {

namespace {

constexpr double kPi = 3.14159265358979323846;
const complex_t kJ(0, 1);

// Coefficients run from the highest power down, and p must not be empty. For {1, 2, 3} at z = 2
// the steps are 1, 1*2+2 = 4 and 4*2+3 = 11.
complex_t horner(const vec_t& p, const complex_t& z) {
  complex_t acc(p[0], 0);
  for (std::size_t i = 1; i < p.size(); ++i) acc = acc * z + p[i];
  return acc;
}

complex_t integerPower(const complex_t& z, long e) {
  complex_t power(1, 0);
  for (long i = 0; i < (e < 0 ? -e : e); ++i) power *= z;
  return e < 0 ? complex_t(1, 0) / power : power;
}

// Counts zeros at the low-power end, that is, how often z can be factored out: {1, 0, 0} gives 2.
std::size_t trailingZeros(const vec_t& p) {
  std::size_t count = 0;
  while (count < p.size() && p[p.size() - 1 - count] == 0) ++count;
  return count;
}

template <typename T, typename F>
std::vector<T> elementwise(const cvec_t& v, F f) {
  std::vector<T> result;
  result.reserve(v.size());
  for (const complex_t& c : v) result.push_back(f(c));
  return result;
}

complex_t responsePoint(const TransferFn& model, double w, double f) {
  if (model.properties.sampleTime == 0) return kJ * (f * w);
  return std::exp(kJ * (f * w * model.properties.sampleTime));
}

}  // namespace

// The vectors are taken by value because they are trimmed here. The zero numerator is tested
// first, so 0/0 counts as 0.
complex_t evaluate_rational(vec_t num, vec_t den, const complex_t& z) {
  if (allOf(num, 0)) return 0;
  if (allOf(den, 0)) return {Inf, 0};
  // Vectors of different lengths are aligned at their first element.
  const long e = (static_cast<long>(den.size()) - 1) - (static_cast<long>(num.size()) - 1);
  // Trimming comes after e is computed, since leading zeros count for the alignment. At z = 2, {0,
  // 1} over {1, 2} has e = 0 and gives 1/4, while {1} over {1, 2} has e = 1 and gives 1/4 * 2 =
  // 1/2.
  polyTrim(num);
  polyTrim(den);
  const complex_t d = horner(den, z);
  if (d == complex_t(0, 0)) return {Inf, 0};
  const complex_t value = horner(num, z) / d;
  return e == 0 ? value : value * integerPower(z, e);
}

complex_t evalfr(const TransferFn& model, const complex_t& z) {
  complex_t factor;
  if (model.properties.sampleTime == 0) {
    factor = std::exp(-model.properties.delay * z);
  } else {
    if (z == complex_t(0, 0)) return {Inf, 0};
    // In discrete time the delay counts samples, z^-delay. The origin is handled beforehand, as it
    // has no finite negative power.
    factor = std::pow(z, -model.properties.delay);
  }
  return evaluate_rational(model.num, model.den, z) * factor;
}

double dcgain(const TransferFn& model) {
  // Common factors s (or z) cancel before the evaluation.
  const std::size_t g = std::min(trailingZeros(model.num), trailingZeros(model.den));
  const vec_t num(model.num.begin(), model.num.end() - g);
  const vec_t den(model.den.begin(), model.den.end() - g);
  const complex_t point = model.properties.sampleTime == 0 ? 0.0 : 1.0;
  return evaluate_rational(num, den, point).real();
}

Mp bode(const TransferFn& model, const vec_t& w, bool hz) {
  Mp result;
  result.magnitude.reserve(w.size());
  result.phase.reserve(w.size());
  for (const complex_t& h : freqresp(model, w, hz)) {
    result.magnitude.push_back(std::abs(h));
    // In radians from -pi to pi and not unwrapped, so a falling phase jumps where it passes -pi.
    result.phase.push_back(std::atan2(h.imag(), h.real()));
  }
  return result;
}

Mp bode(const TransferFn& model, bool hz) {
  if (model.properties.sampleTime == 0) return {};
  // Up to the Nyquist frequency in rad/s, whatever the unit flag says.
  return bode(model, linspace(0, kPi / model.properties.sampleTime, 512), hz);
}

cvec_t freqresp(const TransferFn& model, const vec_t& w, bool hz) {
  const double f = hz ? 2 * kPi : 1;
  cvec_t result;
  result.reserve(w.size());
  for (double value : w) result.push_back(evalfr(model, responsePoint(model, value, f)));
  return result;
}

std::pair<cvec_t, vec_t> freq(const TransferFn& model, const vec_t& w, bool continuous, bool hz) {
  const double f = hz ? 2 * kPi : 1;
  cvec_t values;
  values.reserve(w.size());
  for (double value : w) {
    const complex_t point = continuous ? kJ * (f * value) : std::exp(kJ * (f * value));
    values.push_back(evaluate_rational(model.num, model.den, point));
  }
  return {values, w};
}

std::pair<cvec_t, vec_t> freqs(const TransferFn& model, const vec_t& w, bool hz) { return freq(model, w, true, hz); }

std::pair<cvec_t, vec_t> freqz(const TransferFn& model, const vec_t& w, bool hz) { return freq(model, w, false, hz); }

std::pair<cvec_t, vec_t> freqz(const TransferFn& model, int n, bool hz) {
  if (n <= 0) return {};
  // The grid stops one step short of pi: for n = 4 its last value is 3 pi / 4.
  return freq(model, linspace(0, kPi - kPi / n, static_cast<std::size_t>(n)), false, hz);
}

cvec_t conj(const cvec_t& v) {
  return elementwise<complex_t>(v, [](const complex_t& c) { return std::conj(c); });
}
vec_t real(const cvec_t& v) {
  return elementwise<double>(v, [](const complex_t& c) { return c.real(); });
}
vec_t imag(const cvec_t& v) {
  return elementwise<double>(v, [](const complex_t& c) { return c.imag(); });
}
vec_t abs(const cvec_t& v) {
  return elementwise<double>(v, [](const complex_t& c) { return std::hypot(c.real(), c.imag()); });
}
vec_t angle(const cvec_t& v) {
  return elementwise<double>(v, [](const complex_t& c) { return std::atan2(c.imag(), c.real()); });
}

}  // namespace control
}  // namespace norvex
