#include "rpoly.hpp"

#include "VQLogger.hpp"

#include <cfloat>
#include <cmath>

namespace norvex {
namespace control {

namespace {

constexpr int kSize = MAXDEGREE + 1;
constexpr double kEta = 2.220446049250313e-16;
constexpr double kInfin = DBL_MAX;
constexpr double kSmalNo = DBL_MIN;
constexpr double kLo = kSmalNo / kEta;
constexpr double kCosR = -0.06975647374412533;  // cos 94 degrees
constexpr double kSinR = 0.9975640502598242;

// The working state of one call: the deflated polynomial p of degree n (nn
// coefficients), the K polynomial, the quotients and the quadratic factor
// x^2 + u x + v with the scalars of the recurrences.
struct Solver {
  int n = 0;
  int nn = 0;
  double p[kSize] = {};
  double qp[kSize] = {};
  double k[kSize] = {};
  double qk[kSize] = {};
  double svk[kSize] = {};
  double u = 0, v = 0;
  double a = 0, b = 0, c = 0, d = 0;
  double a1 = 0, a3 = 0, a7 = 0;
  double e = 0, f = 0, g = 0, h = 0;
  double szr = 0, szi = 0, lzr = 0, lzi = 0;

  int fxshfr(int l2, double sr);
  int quadIt(double uu, double vv);
  int realIt(double& sss, int& iflag);
  int calcSC();
  void nextK(int type);
  void newest(int type, double& uu, double& vv);
};

void quad(double a, double b1, double c, double& sr, double& si, double& lr, double& li) {
  sr = si = lr = li = 0;
  if (a == 0) {
    if (b1 != 0) sr = -c / b1;
    return;
  }
  if (c == 0) {
    lr = -b1 / a;
    return;
  }
  // Discriminant without overflow.
  const double b = b1 / 2;
  double e, d;
  if (std::fabs(b) < std::fabs(c)) {
    e = b * (b / std::fabs(c)) - (c >= 0 ? a : -a);
    d = std::sqrt(std::fabs(e)) * std::sqrt(std::fabs(c));
  } else {
    e = 1 - (a / b) * (c / b);
    d = std::sqrt(std::fabs(e)) * std::fabs(b);
  }
  if (e >= 0) {
    if (b >= 0) d = -d;
    lr = (d - b) / a;
    if (lr != 0) sr = (c / lr) / a;
    return;
  }
  sr = -b / a;
  lr = sr;
  si = std::fabs(d / a);
  li = -si;
}

// Divides p (nn coefficients) by x^2 + u x + v: quotient in q, remainder a, b.
void quadSD(int nn, double u, double v, const double* p, double* q, double& a, double& b) {
  b = p[0];
  q[0] = b;
  a = p[1] - u * b;
  q[1] = a;
  for (int i = 2; i < nn; ++i) {
    const double c = p[i] - u * a - v * b;
    q[i] = c;
    b = a;
    a = c;
  }
}

int Solver::calcSC() {
  quadSD(n, u, v, k, qk, c, d);
  if (std::fabs(c) <= 100 * kEta * std::fabs(k[n - 1]) && std::fabs(d) <= 100 * kEta * std::fabs(k[n - 2])) {
    return 3;  // the quadratic is nearly a factor of K
  }
  h = v * b;
  if (std::fabs(d) >= std::fabs(c)) {
    // Every scalar divided by d.
    e = a / d;
    f = c / d;
    g = u * b;
    a3 = (a + g) * e + h * (b / d);
    a1 = b * f - a;
    a7 = (f + u) * a + h;
    return 2;
  }
  // Every scalar divided by c.
  e = a / c;
  f = d / c;
  g = u * e;
  a3 = a * e + (h / c + g) * b;
  a1 = b - a * (d / c);
  a7 = a + g * d + h * f;
  return 1;
}

void Solver::nextK(int type) {
  if (type == 3) {
    k[0] = k[1] = 0;
    for (int i = 2; i < n; ++i) k[i] = qk[i - 2];
    return;
  }
  const double temp = type == 1 ? b : a;
  if (std::fabs(a1) > std::fabs(temp) * kEta * 10) {
    a7 /= a1;
    a3 /= a1;
    k[0] = qp[0];
    k[1] = qp[1] - a7 * qp[0];
    for (int i = 2; i < n; ++i) k[i] = a3 * qk[i - 2] - a7 * qp[i - 1] + qp[i];
    return;
  }
  // a1 nearly zero: the special form of the recurrence.
  k[0] = 0;
  k[1] = -a7 * qp[0];
  for (int i = 2; i < n; ++i) k[i] = a3 * qk[i - 2] - a7 * qp[i - 1];
}

void Solver::newest(int type, double& uu, double& vv) {
  uu = vv = 0;
  if (type == 3) return;
  double a4, a5;
  if (type == 2) {
    a4 = (a + g) * f + h;
    a5 = (f + u) * c + v * d;
  } else {
    a4 = a + u * b + h * f;
    a5 = c + (u + v * f) * d;
  }
  const double b1 = -k[n - 1] / p[n];
  const double b2 = -(k[n - 2] + b1 * p[n - 1]) / p[n];
  const double c1 = v * b2 * a1;
  const double c2 = b1 * a7;
  const double c3 = b1 * b1 * a3;
  const double c4 = c1 - c2 - c3;
  const double temp = a5 + b1 * a4 - c4;
  if (temp == 0) return;
  uu = u - (u * (c3 + c2) + v * (b1 * a1 + b2 * a7)) / temp;
  vv = v * (1 + c4 / temp);
}

// Third stage for a quadratic factor; returns 2 when it converged.
int Solver::quadIt(double uu, double vv) {
  u = uu;
  v = vv;
  bool tried = false;
  double omp = 0, relstp = 0;
  int j = 0;
  for (;;) {
    quad(1.0, u, v, szr, szi, lzr, lzi);
    // Real zeros well apart belong to the linear iteration.
    if (std::fabs(std::fabs(szr) - std::fabs(lzr)) > 0.01 * std::fabs(lzr)) return 0;
    quadSD(nn, u, v, p, qp, a, b);
    const double mp = std::fabs(a - szr * b) + std::fabs(szi * b);
    const double zm = std::sqrt(std::fabs(v));
    double ee = 2 * std::fabs(qp[0]);
    const double t = -szr * b;
    for (int i = 1; i < n; ++i) ee = ee * zm + std::fabs(qp[i]);
    ee = ee * zm + std::fabs(a + t);
    ee = (9 * ee + 2 * std::fabs(t) - 7 * (std::fabs(a + t) + zm * std::fabs(b))) * kEta;
    if (mp <= 20 * ee) return 2;
    if (++j > 20) return 0;
    if (j >= 2 && relstp <= 0.01 && mp >= omp && !tried) {
      // A cluster stalls the convergence: a few fixed shifts close to it.
      if (relstp < kEta) relstp = kEta;
      relstp = std::sqrt(relstp);
      u -= u * relstp;
      v += v * relstp;
      quadSD(nn, u, v, p, qp, a, b);
      for (int i = 0; i < 5; ++i) nextK(calcSC());
      tried = true;
      j = 0;
    }
    omp = mp;
    nextK(calcSC());
    double ui, vi;
    newest(calcSC(), ui, vi);
    if (vi == 0) return 0;
    relstp = std::fabs((vi - v) / vi);
    u = ui;
    v = vi;
  }
}

// Third stage for a real zero; returns 1 when it converged. iflag = 1 asks
// for a quadratic iteration near sss (a cluster on the real axis).
int Solver::realIt(double& sss, int& iflag) {
  double s = sss;
  double omp = 0, t = 0;
  iflag = 0;
  int j = 0;
  for (;;) {
    double pv = p[0];
    qp[0] = pv;
    for (int i = 1; i < nn; ++i) {
      pv = pv * s + p[i];
      qp[i] = pv;
    }
    const double mp = std::fabs(pv);
    const double ms = std::fabs(s);
    double ee = 0.5 * std::fabs(qp[0]);
    for (int i = 1; i < nn; ++i) ee = ee * ms + std::fabs(qp[i]);
    if (mp <= 20 * kEta * (2 * ee - mp)) {
      szr = s;
      szi = 0;
      return 1;
    }
    if (++j > 10) return 0;
    if (j >= 2 && std::fabs(t) <= 0.001 * std::fabs(s - t) && mp > omp) {
      iflag = 1;
      sss = s;
      return 0;
    }
    omp = mp;
    double kv = k[0];
    qk[0] = kv;
    for (int i = 1; i < n; ++i) {
      kv = kv * s + k[i];
      qk[i] = kv;
    }
    if (std::fabs(kv) > std::fabs(k[n - 1]) * 10 * kEta) {
      const double tt = -pv / kv;
      k[0] = qp[0];
      for (int i = 1; i < n; ++i) k[i] = tt * qk[i - 1] + qp[i];
    } else {
      k[0] = 0;
      for (int i = 1; i < n; ++i) k[i] = qk[i - 1];
    }
    kv = k[0];
    for (int i = 1; i < n; ++i) kv = kv * s + k[i];
    t = std::fabs(kv) > std::fabs(k[n - 1]) * 10 * kEta ? -pv / kv : 0;
    s += t;
  }
}

// Second stage with the fixed quadratic x^2 + u x + v; returns the number of
// zeros found (0, 1 or 2) by the third stage it hands over to.
int Solver::fxshfr(int l2, double sr) {
  double betav = 0.25, betas = 0.25;
  double oss = sr, ovv = v, otv = 0, ots = 0;
  quadSD(nn, u, v, p, qp, a, b);
  int type = calcSC();
  for (int j = 0; j < l2; ++j) {
    nextK(type);
    type = calcSC();
    double ui, vi;
    newest(type, ui, vi);
    const double vv = vi;
    const double ss = k[n - 1] != 0 ? -p[n] / k[n - 1] : 0;
    double tv = 1, ts = 1;
    if (j > 0 && type != 3) {
      if (vv != 0) tv = std::fabs((vv - ovv) / vv);
      if (ss != 0) ts = std::fabs((ss - oss) / ss);
      const double tvv = tv < otv ? tv * otv : 1;
      const double tss = ts < ots ? ts * ots : 1;
      const bool vpass = tvv < betav;
      const bool spass = tss < betas;
      if (spass || vpass) {
        const double svu = u, svv = v;
        for (int i = 0; i < n; ++i) svk[i] = k[i];
        double s = ss;
        bool vtry = false, stry = false;
        // Start with the sequence that converges faster; each is tried once.
        bool tryQuad = !(spass && (!vpass || tss < tvv));
        for (;;) {
          if (tryQuad) {
            if (quadIt(ui, vi) > 0) return 2;
            vtry = true;
            betav *= 0.25;
            if (stry || !spass) break;
            for (int i = 0; i < n; ++i) k[i] = svk[i];
          }
          int iflag = 0;
          if (realIt(s, iflag) > 0) return 1;
          stry = true;
          betas *= 0.25;
          if (iflag == 0) break;
          // A near-double real zero: try the quadratic through it.
          ui = -(s + s);
          vi = s * s;
          tryQuad = true;
        }
        u = svu;
        v = svv;
        for (int i = 0; i < n; ++i) k[i] = svk[i];
        if (vpass && !vtry) {
          if (quadIt(ui, vi) > 0) return 2;
          betav *= 0.25;
          // The linear iteration was tried already or its sequence failed.
          u = svu;
          v = svv;
          for (int i = 0; i < n; ++i) k[i] = svk[i];
        }
        quadSD(nn, u, v, p, qp, a, b);
        type = calcSC();
      }
    }
    ovv = vv;
    oss = ss;
    otv = tv;
    ots = ts;
  }
  return 0;
}

}  // namespace

void rpoly(const double* op, int* degree, double* zeror, double* zeroi) {
  const int degreeIn = *degree;
  if (degreeIn > MAXDEGREE) {
    VQLOG(error) << "Polynom root finding terminated. The entered Degree is greater than MAXDEGREE.";
    *degree = -1;
    return;
  }
  if (degreeIn < 0) {
    *degree = 0;
    return;
  }
  if (op[0] == 0) {
    VQLOG(warning) << "Polynom root finding terminated. The leading coefficient is zero. No further action taken.";
    *degree = 0;
    return;
  }

  Solver sv;
  int n = degreeIn;
  // Zeros at the origin.
  while (n > 0 && op[n] == 0) {
    zeror[degreeIn - n] = 0;
    zeroi[degreeIn - n] = 0;
    --n;
  }
  int nn = n + 1;
  for (int i = 0; i < nn; ++i) sv.p[i] = op[i];

  double xx = 0.7071067811865476, yy = -0.7071067811865476;
  while (n >= 1) {
    double* p = sv.p;
    if (n == 1) {
      zeror[degreeIn - 1] = -p[1] / p[0];
      zeroi[degreeIn - 1] = 0;
      return;
    }
    if (n == 2) {
      quad(p[0], p[1], p[2], zeror[degreeIn - 2], zeroi[degreeIn - 2], zeror[degreeIn - 1], zeroi[degreeIn - 1]);
      return;
    }

    // Scale very large or very small coefficients by a power of two.
    double max = 0, min = kInfin;
    for (int i = 0; i < nn; ++i) {
      const double x = std::fabs(p[i]);
      if (x > max) max = x;
      if (x != 0 && x < min) min = x;
    }
    const double sc = kLo / min;
    if ((sc <= 1 && max >= 10) || (sc > 1 && kInfin / sc >= max)) {
      double factor;
      if (sc == 0) {
        factor = std::ldexp(1.0, -1021);
      } else {
        // NOLINTNEXTLINE(bugprone-incorrect-roundings): the scale exponent as the root finder has always rounded it.
        const int l = static_cast<int>(std::log(sc) / std::log(2.0) + 0.5);
        factor = std::ldexp(1.0, l);
      }
      if (factor != 1) {
        for (int i = 0; i < nn; ++i) p[i] *= factor;
      }
    }

    // Lower bound of the moduli of the zeros.
    double pt[kSize];
    for (int i = 0; i < nn; ++i) pt[i] = std::fabs(p[i]);
    pt[n] = -pt[n];
    double x = std::exp((std::log(-pt[n]) - std::log(pt[0])) / n);
    if (pt[n - 1] != 0) {
      const double xm = -pt[n] / pt[n - 1];
      if (xm < x) x = xm;
    }
    for (;;) {
      const double xm = 0.1 * x;
      double ff = pt[0];
      for (int i = 1; i < nn; ++i) ff = ff * xm + pt[i];
      // NaN stops the chopping too, so non-finite input cannot hang here.
      if (!(ff > 0)) break;
      x = xm;
    }
    double dx = x;
    while (std::fabs(dx / x) > 0.005) {
      double ff = pt[0];
      double df = ff;
      for (int i = 1; i < n; ++i) {
        ff = ff * x + pt[i];
        df = df * x + ff;
      }
      ff = ff * x + pt[n];
      dx = ff / df;
      x -= dx;
    }
    const double bnd = x;

    // First stage: the scaled derivative and five unshifted steps.
    double* k = sv.k;
    for (int i = 1; i < n; ++i) k[i] = (n - i) * p[i] / n;
    k[0] = p[0];
    const double aa = p[n];
    const double bb = p[n - 1];
    bool zerok = k[n - 1] == 0;
    for (int jj = 0; jj < 5; ++jj) {
      if (zerok) {
        for (int j = n - 1; j >= 1; --j) k[j] = k[j - 1];
        k[0] = 0;
        zerok = k[n - 1] == 0;
      } else {
        const double t = -aa / k[n - 1];
        for (int j = n - 1; j >= 1; --j) k[j] = t * k[j - 1] + p[j];
        k[0] = p[0];
        zerok = std::fabs(k[n - 1]) <= std::fabs(bb) * kEta * 10;
      }
    }
    double temp[kSize];
    for (int i = 0; i < n; ++i) temp[i] = k[i];

    // Second and third stages, each attempt with a shift rotated further.
    bool found = false;
    for (int cnt = 1; cnt <= 20; ++cnt) {
      const double xxx = kCosR * xx - kSinR * yy;
      yy = kSinR * xx + kCosR * yy;
      xx = xxx;
      const double sr = bnd * xx;
      sv.u = -2 * sr;
      sv.v = bnd;
      sv.n = n;
      sv.nn = nn;
      const int nz = sv.fxshfr(20 * cnt, sr);
      if (nz > 0) {
        const int j = degreeIn - n;
        zeror[j] = sv.szr;
        zeroi[j] = sv.szi;
        if (nz == 2) {
          zeror[j + 1] = sv.lzr;
          zeroi[j + 1] = sv.lzi;
        }
        nn -= nz;
        n = nn - 1;
        for (int i = 0; i < nn; ++i) p[i] = sv.qp[i];
        found = true;
        break;
      }
      for (int i = 0; i < n; ++i) k[i] = temp[i];
    }
    if (!found) {
      VQLOG(warning) << "Polynom root finding terminated. No convergence after 20 shifts.";
      *degree = degreeIn - n;
      return;
    }
  }
}

}  // namespace control
}  // namespace norvex
