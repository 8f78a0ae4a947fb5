#pragma once
// Transfer functions of linear loop elements, continuous (variable s) or
// discrete (variable z), and what is computed from them: interconnections,
// Padé delay approximants, frequency response, exact stability margins and
// bandwidth, roots, zeros and poles. Coefficient vectors list descending
// powers; frequencies of the margin operations are rad/s. Degenerate input
// yields Inf or NaN values; only impossible interconnections throw.

#include <complex>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace control {

using vec_t = std::vector<double>;
using complex_t = std::complex<double>;
using cvec_t = std::vector<complex_t>;

constexpr double eps = 2.220446049250313e-16;   // 2^-52
constexpr double tol = 1.4901161193847656e-08;  // 2^-26
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct TFProperties {
  // Exactly 0 means continuous time; anything else (NaN too) discrete.
  double sampleTime = 0;
  // Seconds in continuous time, samples in discrete time.
  double delay = 0;
  std::string inputName;
  std::string outputName;
  std::string name;
};

// H(x) = num(x) / den(x) times the delay factor. Every constructor except
// the default one brings num and den to the same length and strips leading
// positions where both are exactly zero.
class TransferFn {
public:
  TransferFn() = default;
  TransferFn(const vec_t& num, const vec_t& den, const TFProperties& properties);
  TransferFn(const TransferFn& other);
  TransferFn& operator=(const TransferFn& other) = default;

  // True only for the rational delay factor inside a product.
  virtual bool isPade() const { return false; }

  // Raises the model to the n-th power in place.
  TransferFn& pow(unsigned n);

  vec_t num;
  vec_t den;
  TFProperties properties;
};

// The Padé factor of a delay; its properties are always named "pade" and
// carry no delay of their own.
class TransferFnPade : public TransferFn {
public:
  TransferFnPade(const vec_t& num, const vec_t& den, const TFProperties& properties);
  bool isPade() const override { return true; }
};

// Bode magnitude (linear) and phase (radians, not unwrapped).
struct Mp {
  vec_t magnitude;
  vec_t phase;
};

struct Margins {
  bool stable = false;
  vec_t gainMargin;   // linear factors
  vec_t phaseMargin;  // degrees in (-180, 180]
  vec_t gmFrequency;  // rad/s
  vec_t pmFrequency;  // rad/s
};

struct ZeroPoleGain {
  cvec_t zeros;
  cvec_t poles;
  double gain = 1;
};

// Polynomials and grids.
void kernel(vec_t& num, vec_t& den);
TransferFn kernel(const TransferFn& model);
bool allOf(const vec_t& v, double x);
// Strips leading exact zeros; returns the untrimmed length minus one (0 for
// an empty vector).
std::size_t polyTrim(vec_t& p);
// Empty when either operand is empty.
vec_t conv(const vec_t& a, const vec_t& b);
cvec_t conv(const cvec_t& a, const cvec_t& b);
void eqPolySize(vec_t& a, vec_t& b);
void eqPolySize(cvec_t& a, cvec_t& b);
vec_t polyAdd(double a, vec_t x, double b, vec_t y);
// n = 0 gives an empty grid, n = 1 the single point a.
vec_t linspace(double a, double b, std::size_t n);
vec_t logspace(double a, double b, std::size_t n);

// Interconnections.
TransferFn mult(const TransferFn& a, const TransferFn& b);
TransferFn feedback(const TransferFn& a, const TransferFn& b, double sign);
TransferFn feedback(const TransferFn& a, const TransferFn& b);
TransferFn feedback(const TransferFn& a, double k);
TransferFn invert(const TransferFn& model);

// Delay approximation.
std::pair<vec_t, vec_t> pade(double T, unsigned n);
TransferFn pade(const TransferFn& model, unsigned n);
TransferFn pade(const TransferFn& model);
// The Padé order used for a delay: 0 for none, at most 10.
unsigned padeOrder(double delay);

// Frequency response.
complex_t evaluate_rational(vec_t num, vec_t den, const complex_t& z);
complex_t evalfr(const TransferFn& model, const complex_t& z);
double dcgain(const TransferFn& model);
Mp bode(const TransferFn& model, const vec_t& w, bool hz);
Mp bode(const TransferFn& model, bool hz);
cvec_t freqresp(const TransferFn& model, const vec_t& w, bool hz);
std::pair<cvec_t, vec_t> freq(const TransferFn& model, const vec_t& w, bool continuous, bool hz);
std::pair<cvec_t, vec_t> freqs(const TransferFn& model, const vec_t& w, bool hz);
std::pair<cvec_t, vec_t> freqz(const TransferFn& model, const vec_t& w, bool hz);
std::pair<cvec_t, vec_t> freqz(const TransferFn& model, int n, bool hz);
cvec_t conj(const cvec_t& v);
vec_t real(const cvec_t& v);
vec_t imag(const cvec_t& v);
vec_t abs(const cvec_t& v);
vec_t angle(const cvec_t& v);

// Margins and bandwidth.
Margins allmargin(const TransferFn& model);
Margins margin(const TransferFn& model);
double bandwidth(const TransferFn& model, bool hz);
void gm_filter(const cvec_t& candidates, const TransferFn& model, vec_t& gainMargin, vec_t& gmFrequency);
void pm_filter(const cvec_t& candidates, const TransferFn& model, vec_t& phaseMargin, vec_t& pmFrequency);

// Roots, zeros, poles and gain.
cvec_t roots(const vec_t& p);
double getkr(const vec_t& p, cvec_t& r);
ZeroPoleGain zpk(const TransferFn& model);

}  // namespace control
}  // namespace norvex
