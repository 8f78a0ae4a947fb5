#include "TransferFn.hpp"
#include "rpoly.hpp"

#include <cmath>

namespace norvex {
namespace control {

namespace {

constexpr double kPi = 3.14159265358979323846;
const complex_t kJ(0, 1);
constexpr double kMinus3dB = 0.7079457843841379;  // 10^(-3/20)

// j^k exactly, so that substituting s = j w leaves no rounding residue.
complex_t powerOfJ(std::size_t k) {
  switch (k % 4) {
    case 0: return {1, 0};
    case 1: return {0, 1};
    case 2: return {-1, 0};
    default: return {0, -1};
  }
}

// Coefficients in w of p(j w).
cvec_t substituteJw(const vec_t& p) {
  cvec_t result(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) result[i] = p[i] * powerOfJ(p.size() - 1 - i);
  return result;
}

// The positive real candidates and the points at which the model is
// evaluated for them.
std::vector<std::pair<double, complex_t>> crossings(const cvec_t& candidates, const TransferFn& model) {
  std::vector<std::pair<double, complex_t>> found;
  for (const complex_t& c : candidates) {
    if (!(std::fabs(c.imag()) < tol && c.real() > 0)) continue;
    const double w = c.real();
    const complex_t point = model.properties.sampleTime == 0 ? kJ * w
                                                             : std::exp(kJ * (w * model.properties.sampleTime));
    found.emplace_back(w, point);
  }
  return found;
}

// Roots on the unit circle, as complex frequencies in rad/s.
cvec_t unitCircleFrequencies(const vec_t& polynomial, double sampleTime) {
  cvec_t frequencies;
  for (const complex_t& z : roots(polynomial)) {
    if (std::fabs(std::abs(z) - 1) < tol) frequencies.push_back(std::log(z) / (kJ * sampleTime));
  }
  return frequencies;
}

}  // namespace

void gm_filter(const cvec_t& candidates, const TransferFn& model, vec_t& gainMargin, vec_t& gmFrequency) {
  vec_t above, aboveW, below, belowW;
  for (const auto& crossing : crossings(candidates, model)) {
    const complex_t h = evalfr(model, crossing.second);
    // Only crossings of -180 degrees count; NaN falls through both tests.
    if (h.real() >= -1 && h.real() < 0) {
      above.push_back(1 / std::abs(h));
      aboveW.push_back(crossing.first);
    } else if (h.real() < -1) {
      below.push_back(1 / std::abs(h));
      belowW.push_back(crossing.first);
    }
  }
  if (above.empty() && below.empty()) return;
  above.insert(above.end(), below.begin(), below.end());
  aboveW.insert(aboveW.end(), belowW.begin(), belowW.end());
  gainMargin = above;
  gmFrequency = aboveW;
}

void pm_filter(const cvec_t& candidates, const TransferFn& model, vec_t& phaseMargin, vec_t& pmFrequency) {
  for (const auto& crossing : crossings(candidates, model)) {
    const complex_t h = evalfr(model, crossing.second);
    double p = std::atan2(h.imag(), h.real()) / kPi * 180 + 180;
    if (std::fabs(p) > 180) p -= 360;
    phaseMargin.push_back(p);
    pmFrequency.push_back(crossing.first);
  }
}

Margins allmargin(const TransferFn& model) {
  Margins result;
  // A delay is no polynomial: its Pade approximation stands in for it.
  const TransferFn p = pade(model, padeOrder(model.properties.delay));
  if (model.properties.sampleTime == 0) {
    const cvec_t nw = substituteJw(p.num);
    const cvec_t dw = substituteJw(p.den);
    // H(j w) is real where Im(N(j w) conj(D(j w))) vanishes.
    gm_filter(roots(imag(conv(nw, conj(dw)))), model, result.gainMargin, result.gmFrequency);
    // |H(j w)| = 1 where |N|^2 - |D|^2 vanishes.
    cvec_t a = conv(nw, conj(nw));
    cvec_t b = conv(dw, conj(dw));
    eqPolySize(a, b);
    vec_t gain(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) gain[i] = (a[i] - b[i]).real();
    pm_filter(roots(gain), model, result.phaseMargin, result.pmFrequency);
  } else {
    const double t = model.properties.sampleTime;
    const TransferFn q(p.num, p.den, model.properties);
    const TransferFn inv = invert(q);
    // On the unit circle H(1/z) is the conjugate of H(z).
    const cvec_t phaseW = unitCircleFrequencies(polyAdd(1, conv(p.num, inv.den), -1, conv(inv.num, p.den)), t);
    if (!phaseW.empty()) gm_filter(phaseW, model, result.gainMargin, result.gmFrequency);
    const cvec_t gainW = unitCircleFrequencies(polyAdd(1, conv(p.num, inv.num), -1, conv(p.den, inv.den)), t);
    if (!gainW.empty()) pm_filter(gainW, model, result.phaseMargin, result.pmFrequency);
  }
  result.stable = true;
  for (double pm : result.phaseMargin) {
    if (pm < 0) result.stable = false;
  }
  return result;
}

Margins margin(const TransferFn& model) {
  const Margins all = allmargin(model);
  Margins result;
  result.stable = all.stable;

  if (all.gainMargin.empty()) {
    result.gainMargin = {Inf};
    result.gmFrequency = {NaN};
  } else {
    // The margin closest to 1 on a logarithmic scale.
    std::size_t chosen = 0;
    double best = Inf;
    bool any = false;
    for (std::size_t i = 0; i < all.gainMargin.size(); ++i) {
      const double gm = all.gainMargin[i];
      if (!(gm > 0)) continue;
      const double distance = std::fabs(std::log(gm) / std::log(2.0));
      if (!any || distance < best) {
        best = distance;
        chosen = i;
        any = true;
      }
    }
    result.gainMargin = {all.gainMargin[chosen]};
    result.gmFrequency = {all.gmFrequency[chosen]};
  }

  if (all.phaseMargin.empty()) {
    result.phaseMargin = {Inf};
    result.pmFrequency = {NaN};
  } else {
    // The smallest in magnitude: the crossing nearest to instability.
    std::size_t chosen = 0;
    double best = Inf;
    for (std::size_t i = 0; i < all.phaseMargin.size(); ++i) {
      if (std::fabs(all.phaseMargin[i]) < best) {
        best = std::fabs(all.phaseMargin[i]);
        chosen = i;
      }
    }
    result.phaseMargin = {all.phaseMargin[chosen]};
    result.pmFrequency = {all.pmFrequency[chosen]};
  }
  return result;
}

double bandwidth(const TransferFn& model, bool hz) {
  const double dc = dcgain(model);
  // An integrator has no DC gain to fall from; a gain of zero, nothing to
  // fall below.
  if (dc == Inf) return NaN;
  if (std::fabs(dc) < eps) return Inf;
  // |S| = 1 exactly where |H| is 3 dB below the DC gain.
  vec_t num = model.num;
  for (double& c : num) c /= kMinus3dB * std::fabs(dc);
  const Margins m = allmargin(TransferFn(num, model.den, model.properties));
  double result = Inf;
  if (!m.pmFrequency.empty()) {
    result = m.pmFrequency[0];
    for (double w : m.pmFrequency) result = std::min(result, w);
  }
  return hz ? result / (2 * kPi) : result;
}

cvec_t roots(const vec_t& p) {
  vec_t trimmed = p;
  polyTrim(trimmed);
  if (trimmed.size() < 2) return {};
  int degree = static_cast<int>(std::min<std::size_t>(trimmed.size() - 1, MAXDEGREE + 1));
  vec_t re(static_cast<std::size_t>(degree), 0.0);
  vec_t im(static_cast<std::size_t>(degree), 0.0);
  rpoly(trimmed.data(), &degree, re.data(), im.data());
  cvec_t result;
  for (int i = 0; i < degree; ++i) result.emplace_back(re[i], im[i]);
  return result;
}

double getkr(const vec_t& p, cvec_t& r) {
  if (p.empty()) return NaN;
  r = roots(p);
  return p[p.size() - r.size() - 1];
}

ZeroPoleGain zpk(const TransferFn& model) {
  ZeroPoleGain result;
  const double kn = getkr(model.num, result.zeros);
  if (kn != 0) {
    result.gain = kn / getkr(model.den, result.poles);
  } else {
    result.poles.clear();
    result.gain = 0;
  }
  return result;
}

}  // namespace control
}  // namespace norvex
