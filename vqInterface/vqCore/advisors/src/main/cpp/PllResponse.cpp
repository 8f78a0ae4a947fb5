/*
 * Evaluates transfer functions on the unit circle and derives gain, phase, bandwidth and phase
 * margin from them. A chain is evaluated element by element, multiplying gains and adding phases,
 * and closedLoop() then turns the open-loop pair into the closed-loop one. Crossing frequencies
 * come from scanning upwards in steps, repeated ever more finely around the hit. The search for a
 * crossing reads a single transfer function as it is, but treats a chain as an open loop and
 * closes it first.
 */
#include "PllModel.hpp"

#include "VQException.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {
namespace impl {

namespace {

using complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMinus3dB = 0.7079457843841379;  // 10^(-3/20)

// Checked in every build: a failed precondition must not read out of range.
void require(bool condition, const char* text) {
  if (!condition) VQ_THROW(VQException(text));
}

complex horner(const std::vector<double>& c, const complex& x) {
  // polyTrim() empties a list of zeros, so an empty list stands for the zero polynomial.
  if (c.empty()) return 0;
  complex acc(c[0], 0);
  for (std::size_t i = 1; i < c.size(); ++i) acc = acc * x + c[i];
  return acc;
}

complex integerPower(const complex& x, std::int64_t p) {
  if (x.imag() == 0 && x.real() > 0) return std::pow(x.real(), static_cast<double>(p));
  // For whole p the branch of the logarithm does not matter, because whole turns drop out in the
  // exponential.
  return std::exp(static_cast<double>(p) * std::log(x));
}

template <typename F>
std::vector<double> map(const cvector& v, F f) {
  std::vector<double> result;
  result.reserve(v.size());
  for (const complex& c : v) result.push_back(f(c));
  return result;
}

double closedLoopGain(const TransferFunctionChain& chain, double f) {
  double g = 0, q = 0;
  freqzChain(chain, f, g, q);
  closedLoop(g, q);
  return g;
}

// Scans the magnitude from fLow in steps (by addition) up to fHigh.
template <typename Magnitude>
double scan(Magnitude magnitude, double level, double fLow, double fHigh, double step) {
  if (fHigh < fLow) return fHigh;
  for (double f = fLow;;) {
    // The first frequency below the level wins, even if the magnitude rises again later. Without
    // one the result is fHigh, which a caller cannot tell from a crossing there.
    if (magnitude(f) < level) return f;
    const double next = f + step;
    // A step that does not advance would scan forever.
    if (next > fHigh || !(next > f)) return fHigh;
    f = next;
  }
}

// Six scans, each ten times finer around the previous crossing.
template <typename Scan>
double refine(Scan scanOnce) {
  // A crossing at 1234.5 is first seen at 1240.0001; the next pass scans from 1230.0001 in steps
  // of 1 and stops at 1235.0001. The last pass steps by 1e-4. A magnitude that never falls below
  // the level ends slightly above 1e6.
  double fLow = 1e-4, fHigh = 1e6, step = 10;
  for (int pass = 0; pass < 6; ++pass) {
    const double f = scanOnce(fLow, fHigh, step);
    // The range already starts below the level, so finer steps would find nothing new.
    if (std::fabs(f - fLow) < 1e-4) return fLow;
    // Goes back one old step, to the last point not yet below the level, before the step shrinks;
    // the upper end gets one new step of room beyond the hit.
    fLow = std::max(f - step, 1e-4);
    step *= 0.1;
    fHigh = f + step;
  }
  return fHigh;
}

}  // namespace

std::vector<double> conv(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() || b.empty()) return {};
  std::vector<double> c(a.size() + b.size() - 1, 0.0);
  // Polynomial multiplication: {1, -1} with itself gives {1, -2, 1}.
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
  }
  return c;
}

std::vector<double> linspace(double a, double b, std::size_t n) {
  if (n == 0) return {};
  // Handled apart because the general formula would divide by n - 1 = 0.
  if (n == 1) return {a};
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = a + static_cast<double>(i) * (b - a) / static_cast<double>(n - 1);
  return x;
}

std::vector<double> logspace(double a, double b, std::size_t n) {
  std::vector<double> x = linspace(a, b, n);
  for (double& v : x) v = std::pow(10.0, v);
  return x;
}

std::vector<double> gain(const cvector& v) {
  return map(v, [](const complex& c) { return std::abs(c); });
}
std::vector<double> gainDB(const cvector& v) {
  return map(v, [](const complex& c) { return 20 * std::log10(std::abs(c)); });
}
std::vector<double> phase(const cvector& v) {
  // Wrapped to plus or minus pi, unlike the phase sum freqzChain() builds.
  return map(v, [](const complex& c) { return std::atan2(c.imag(), c.real()); });
}
std::vector<double> phaseDeg(const cvector& v) {
  return map(v, [](const complex& c) { return std::atan2(c.imag(), c.real()) / kPi * 180; });
}

// Strips zeros at both ends and returns the index the last nonzero coefficient had before
// stripping, or -1 if there is none. {0, 2, 3, 0} becomes {2, 3} and gives 2.
std::int64_t polyTrim(std::vector<double>& c) {
  std::size_t end = c.size();
  while (end > 0 && c[end - 1] == 0.0) --end;
  if (end == 0) {
    c.clear();
    return -1;
  }
  std::size_t begin = 0;
  while (c[begin] == 0.0) ++begin;
  c.erase(c.begin() + static_cast<std::ptrdiff_t>(end), c.end());
  c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(begin));
  return static_cast<std::int64_t>(end) - 1;
}

// Reverses the list, strips it and returns how many zeros led the original. {0, 2, 3, 0} becomes
// {3, 2} and gives 1.
std::int64_t ipolyTrim(std::vector<double>& c) {
  std::reverse(c.begin(), c.end());
  std::size_t trailing = 0;
  while (trailing < c.size() && c[c.size() - 1 - trailing] == 0.0) ++trailing;
  if (trailing == c.size()) {
    c.clear();
    return 0;
  }
  polyTrim(c);
  return static_cast<std::int64_t>(trailing);
}

// Takes the lists by value because trimming changes them. The trimmed-off zeros return as one
// power of the argument: the delay {0, 0, 1} over {1, 0, 0} trims to 1 over 1 with j = 2 and k =
// 0, giving z^-2. This holds only for lists of equal length.
complex evaluate_rational(std::vector<double> num, std::vector<double> den, const complex& z) {
  std::vector<double> rnum = num;
  std::vector<double> rden = den;
  const std::int64_t ln = ipolyTrim(rnum);
  const std::int64_t ld = ipolyTrim(rden);
  const std::int64_t j = polyTrim(num);
  const std::int64_t k = polyTrim(den);
  // Keep the powers of the argument at most 1 in magnitude.
  if (std::abs(z) <= 1) return horner(num, z) * integerPower(z, k - j) / horner(den, z);
  // Rounding can put a point of the unit circle slightly outside it, so freqz() may take either
  // branch; both describe the same value.
  const complex w = complex(1, 0) / z;
  return horner(rnum, w) * integerPower(w, ln - ld) / horner(rden, w);
}

cvector freqz(const TransferFunction& tf, const std::vector<double>& grid) {
  // The power correction in evaluate_rational() counts from a common length, so unequal lists
  // would give a wrong result rather than an error.
  require(tf.num().size() == tf.den().size(), "tf.num().size() == tf.den().size()");
  cvector result;
  result.reserve(grid.size());
  for (double f : grid) {
    const complex z = std::exp(complex(0, 2 * kPi * f * tf.samplePeriod()));
    result.push_back(evaluate_rational(tf.num(), tf.den(), z));
  }
  return result;
}

complex freqz(const TransferFunction& tf, double f) {
  require(tf.num().size() == tf.den().size(), "tf.num().size() == tf.den().size()");
  return evaluate_rational(tf.num(), tf.den(), std::exp(complex(0, (f + f) * kPi * tf.samplePeriod())));
}

// The second member of an element is its repeat count. Phases are added without wrapping the sum:
// four sections at -60 degrees give -240, not 120. Each element's own phase is still wrapped.
void freqzChain(const TransferFunctionChain& chain, double f, double& g, double& q) {
  g = 1;
  q = 0;
  for (const auto& element : chain) {
    const complex h = freqz(element.first, f);
    const double k = static_cast<double>(element.second);
    g = std::pow(std::abs(h), k) * g;
    q = std::atan2(h.imag(), h.real()) * k + q;
  }
}

void freqzChain(const TransferFunctionChain& chain, const std::vector<double>& grid, std::vector<double>& g,
                std::vector<double>& q) {
  g.clear();
  q.clear();
  for (double f : grid) {
    double gf = 0, qf = 0;
    freqzChain(chain, f, gf, qf);
    g.push_back(gf);
    q.push_back(qf);
  }
}

// Replaces open-loop gain and phase by those of h / (1 + h); the new phase is wrapped. Gain 1 at
// -90 degrees becomes about 0.707 at -45 degrees.
void closedLoop(double& g, double& q) {
  const complex h = std::polar(g, q);
  const complex t = h / (1.0 + h);
  g = std::abs(t);
  q = std::arg(t);
}

void closedLoop(std::vector<double>& g, std::vector<double>& q) {
  require(g.size() == q.size(), "gain.size() == phase.size()");
  for (std::size_t i = 0; i < g.size(); ++i) closedLoop(g[i], q[i]);
}

double gainCrossOver(const std::vector<double>& num, const std::vector<double>& den, double level, double fLow,
                     double fHigh, double step, double omega) {
  return scan([&](double f) { return std::abs(evaluate_rational(num, den, std::exp(complex(0, omega * f)))); }, level,
              fLow, fHigh, step);
}

double gainCrossOver(const TransferFunction& tf, double level) {
  // Reversing both lists does not change the magnitude, since for real coefficients on the unit
  // circle it only mirrors the polynomial and adds a phase factor.
  std::vector<double> pnum(tf.num().rbegin(), tf.num().rend());
  std::vector<double> pden(tf.den().rbegin(), tf.den().rend());
  require(pnum.size() == pden.size(), "pnum.size() == pden.size()");
  const double omega = 2 * kPi * tf.samplePeriod();
  return refine([&](double fLow, double fHigh, double step) {
    return gainCrossOver(pnum, pden, level, fLow, fHigh, step, omega);
  });
}

double gainCrossOver(const TransferFunctionChain& chain, double level, double fLow, double fHigh, double step) {
  return scan([&](double f) { return closedLoopGain(chain, f); }, level, fLow, fHigh, step);
}

double gainCrossOver(const TransferFunctionChain& chain, double level) {
  return refine([&](double fLow, double fHigh, double step) { return gainCrossOver(chain, level, fLow, fHigh, step); });
}

// Expects a transfer function that is already closed; the result is in radians per second.
double bandwidth(const TransferFunction& tf) { return 2 * kPi * gainCrossOver(tf, kMinus3dB); }

// Expects the open-loop chain, which closedLoopGain() closes at each frequency.
double bandwidth(const TransferFunctionChain& chain) { return 2 * kPi * gainCrossOver(chain, kMinus3dB); }

PllMargins allmargin(const TransferFunctionChain& chain) {
  const double f = gainCrossOver(chain, 1.0);
  double g = 0, q = 0;
  freqzChain(chain, f, g, q);
  PllMargins margins;
  // Brings the phase into 0 to 360 degrees before subtracting 180, so the unwrapped sum does not
  // matter: -2 radians becomes 4.283, less pi 1.142, or about 65.4 degrees.
  margins.phaseMargins.push_back((q - 2 * kPi * std::floor(q / (2 * kPi)) - kPi) * 180 / kPi);
  margins.frequencies.push_back(f);
  margins.stable = true;
  return margins;
}

}  // namespace impl
}  // namespace norvex
