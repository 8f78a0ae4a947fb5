/*
 * Finds proportional and integral gains for a wanted PLL bandwidth. advisePllGains() first fits a
 * demodulator bandwidth and picks the loop rate divider, because the plant model used by the
 * search depends on both. The search then sets kp where the plant's phase reaches a target, and
 * slides the controller's response along the frequency axis to find an integral gain that keeps
 * nearly the same phase margin. Sliding works by scaling ki, so a frequency offset that fits can
 * be turned directly into a gain.
 */
#include "PllGainSearch.hpp"

#include "PllModel.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace norvex {
namespace impl {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One piece of a piecewise quadratic y = a x^2 + b x + c, valid up to xMax. yPrev lies close to
// the fit at the row's own xMax: the first row of order 1 gives 1.421575 * 183.6999, about 261.1,
// beside 263.5917. Rows must be sorted by rising xMax, since the lookup takes the first that fits.
struct LutRow {
  double xMax;
  double yPrev;
  double a, b, c;
};

// Fits of the demodulator bandwidth over target-bandwidth ranges, per order.
const std::vector<LutRow> demod_bw_lut[8] = {
    {{183.6999, 263.5917, 0.0, 1.421575, 0.0},
     {940.4364, 1417.387, 3.973522e-05, 1.462177, -2.136208},
     {6543.147, 10645.75, 3.268153e-05, 1.410311, 41.65317},
     {14786.27, 27049.14, 2.847526e-05, 1.389166, 288.0282},
     {37645.81, 106922.4, 7.034468e-05, -0.2434331, 15675.86},
     {51827.79, 236741.0, 0.0003156288, -19.1939, 382849.9},
     {60766.37, 471459.7, 0.001640168, -158.7185, 4057946.0},
     {65439.58, 804194.3, 0.005325029, -600.3738, 17290350.0}},
    {{559.5925, 907.1196, 0.0, 1.629959, 0.0},
     {785.2381, 1308.37, -0.001046815, 3.108542, -485.6322},
     {21632.89, 45005.39, 2.563451e-05, 1.534464, 124.1615},
     {27917.47, 63069.69, 2.661814e-05, 1.48659, 845.1678},
     {52712.13, 206215.2, 0.000116673, -3.72884, 77126.45},
     {65085.82, 415397.3, 0.0006599811, -61.07746, 1592957.0},
     {73353.68, 820332.4, 0.002841668, -344.3729, 10790310.0}},
    {{97.02669, 172.5277, 0.0, 1.763842, 0.0},
     {1892.343, 3419.477, 1.496898e-05, 1.774529, 2.246274},
     {19814.07, 44191.2, 2.45658e-05, 1.732308, 100.1325},
     {40666.35, 127279.0, 6.59961e-05, -0.03160975, 19226.06},
     {57121.05, 269019.4, 0.0002199271, -12.95668, 291045.4},
     {68008.85, 495114.6, 0.0008643345, -87.4384, 2443877.0},
     {74559.84, 815082.8, 0.002420797, -296.2948, 9449285.0}},
    {{226.2468, 433.8571, 0.0, 1.908153, 0.0},
     {1973.597, 3829.597, 6.897579e-06, 1.923558, 2.547241},
     {15281.8, 34495.38, 2.402676e-05, 1.883812, 54.45345},
     {39584.14, 127882.1, 5.69247e-05, 0.6937186, 10887.96},
     {57318.62, 276464.6, 0.0001944767, -10.53299, 240582.2},
     {69978.92, 538135.7, 0.0007899987, -80.07643, 2271344.0},
     {75952.25, 808051.6, 0.001679754, -199.9417, 6304001.0}},
    {{1696.669, 3419.528, 0.0, 2.005585, 0.0},
     {18879.82, 45647.31, 2.468903e-05, 1.942033, 91.73691},
     {41231.88, 137507.5, 5.674718e-05, 0.6692941, 13119.64},
     {60212.39, 298799.3, 0.0001825163, -10.06442, 242720.4},
     {72208.2, 533467.8, 0.0006900298, -71.97628, 2131652.0},
     {79137.99, 814829.3, 0.00134241, -162.5669, 5272774.0}},
    {{1930.149, 4083.69, 0.0, 2.105883, 0.0},
     {13800.76, 32978.78, 2.367261e-05, 2.056056, 56.09572},
     {40679.55, 138590.4, 5.002668e-05, 1.179838, 7412.908},
     {59911.08, 295525.7, 0.000161467, -8.123347, 202313.7},
     {72366.77, 515334.9, 0.0005517691, -55.41653, 1635550.0},
     {80439.26, 812038.1, 0.001155136, -139.757, 4579706.0}},
    {{149.4024, 326.9951, 0.0, 2.198296, 0.0},
     {1707.905, 3758.131, 4.241943e-05, 2.114814, 12.64076},
     {9030.626, 21348.88, 2.086162e-05, 2.182047, -53.04432},
     {24495.1, 69210.53, 4.023528e-05, 1.734058, 2508.004},
     {46656.89, 179126.4, 7.004392e-05, -0.04705043, 28641.8},
     {64131.89, 350753.7, 0.000206128, -13.06181, 340298.5},
     {81531.43, 813231.5, 0.0008695683, -100.6892, 3233496.0}},
    {{31.41637, 72.61086, 0.0, 2.306793, 0.0},
     {44.80934, 102.1465, 0.007969232, 1.6297, 13.08514},
     {519.5234, 1182.301, -4.217902e-06, 2.264001, 1.477881},
     {3148.596, 7333.593, 4.930132e-05, 2.140065, 65.00194},
     {20203.77, 56006.84, 3.096084e-05, 2.115935, 462.6885},
     {39846.28, 141930.1, 5.44043e-05, 1.075488, 12484.92},
     {63551.0, 344626.5, 0.0001575708, -7.815966, 204044.2},
     {82224.89, 808476.2, 0.0007484286, -84.73421, 2708482.0}},
};

// Phase targets in degrees: where the P-only crossover is placed, and what
// the integral stage must keep.
struct PhaseTargets {
  double kp;
  double ki;
};
// Indexed by order - 1. The small difference is the phase the integral part may cost: order 1
// places kp at 65.3 degrees and accepts an integral gain while more than 65.15 remain.
const PhaseTargets kTargets[8] = {
    {65.3, 65.3 - 0.15},   {63.5, 63.5 - 0.14}, {63.1, 63.1 - 0.13}, {62.7, 62.7 - 0.12},
    {61.95, 61.95 - 0.11}, {61.6, 61.6 - 0.1},  {61.3, 61.3 - 0.09}, {61.1, 61.1 - 0.08},
};
constexpr PhaseTargets kIllegalOrderTargets = {68.8, 68.8};

double deg(double radians) { return radians / kPi * 180; }

void toDecibelsAndDegrees(std::vector<double>& gain, std::vector<double>& phase) {
  for (double& g : gain) g = 20 * std::log10(g);
  for (double& q : phase) q = deg(q);
}

// The plant seen by the controller: oscillator, delay and filter.
TransferFunctionChain plantChain(const PllModel& model) {
  return {{model.nco_i, 1}, {model.delay_i, 1}, {model.demodSection_i, model.order_i}};
}

// The plant on a grid, in dB and degrees, with its values at both ends.
struct PlantResponse {
  std::vector<double> gainDB;
  std::vector<double> phaseDeg;
  double g0() const { return gainDB.front(); }
  double gN() const { return gainDB.back(); }
  double p0() const { return phaseDeg.front(); }
  double pN() const { return phaseDeg.back(); }
};

PlantResponse plantResponse(const TransferFunctionChain& chain, const std::vector<double>& grid) {
  PlantResponse response;
  freqzChain(chain, grid, response.gainDB, response.phaseDeg);
  toDecibelsAndDegrees(response.gainDB, response.phaseDeg);
  return response;
}

struct ControllerResponse {
  std::vector<double> gainDB;
  std::vector<double> phaseDeg;
};

ControllerResponse controllerResponse(const PllModel& model, const std::vector<double>& grid) {
  const cvector response = freqz(model.controller_i, grid);
  return {gainDB(response), phaseDeg(response)};
}

// The controller placed at `offset` of its grid may work with the plant:
// its phase and gain bracket the target against the plant's ends.
bool brackets(const ControllerResponse& c, std::size_t offset, std::size_t width, const PlantResponse& plant,
              double target) {
  // A PI controller's phase rises with frequency while the plant's falls, so pairing opposite ends
  // gives the lowest and the highest phase sum. A target outside that span cannot be met at this
  // offset, and the costlier crossing search is skipped.
  return c.phaseDeg[offset] + plant.pN() + 180 <= target &&
         c.phaseDeg[offset + width - 1] + plant.p0() + 180 >= target && c.gainDB[offset] + plant.gN() <= 0 &&
         c.gainDB[offset + width - 1] + plant.g0() >= 0;
}

// Open-loop crossing in a window: the index with the smallest positive gain
// sum up to the first negative one, carried in best and sum.
void crossing(const ControllerResponse& c, std::size_t offset, std::size_t width, const PlantResponse& plant,
              std::size_t& best, double& sum) {
  // Ends one point before the window does, because interpolatedMargin() also reads the point after
  // best.
  for (std::size_t k = 0; k + 1 < width; ++k) {
    const double s = c.gainDB[offset + k] + plant.gainDB[k];
    if (best == 0 || (s > 0 && sum > s)) {
      best = k;
      sum = s;
    }
    if (s < 0) break;
  }
}

// Phase margin interpolated between the crossing and the next point.
double interpolatedMargin(const ControllerResponse& c, std::size_t offset, const PlantResponse& plant, std::size_t best,
                          double sum) {
  const double phiB = c.phaseDeg[offset + best] + 180 + plant.phaseDeg[best];
  const double phiNext = c.phaseDeg[offset + best + 1] + 180 + plant.phaseDeg[best + 1];
  const double sNext = c.gainDB[offset + best + 1] + plant.gainDB[best + 1];
  // Linear in dB: with a sum of 2 dB at a margin of 66 degrees and -2 dB at 64 degrees next, the
  // result is 66 - 2 * 2 / 4 = 65.
  return phiB + (phiNext - phiB) * sum / (sum - sNext);
}

// |1 - z^-1| on the unit circle is 2 sin(pi f / fs).
double integralShift(double f, double f0, double fs) { return std::sin(kPi * f / fs) / std::sin(kPi * f0 / fs); }

// The search from the Kp stage on; false when a stage finds nothing to
// search in, with the gains as they were.
bool searchGains(PllGains& gains, const PhaseTargets& targets) {
  const double kiTarget = targets.ki;
  // Supplies only the plant here, so its controller gains do not matter. Bandwidth, order and rate
  // exponent must already be set in gains.
  const PllModel m1(1, 0, 0, gains.order, gains.demodBw, gains.rateExponent);
  const double fs = m1.rate_i;
  const double order = static_cast<double>(gains.order);
  const TransferFunctionChain chain = plantChain(m1);

  const std::vector<double> grid1 = logspace(std::log10(gains.targetBw / 100 / order),
                                             std::log10(10 * gains.demodBw / order), 128);
  std::vector<double> g1, q1;
  freqzChain(chain, grid1, g1, q1);

  // Kp: the plant's phase falls through the threshold inside grid 1.
  const double threshold = targets.kp - 180;
  // For order 1 the threshold is 65.3 - 180 = -114.7 degrees, the plant phase that leaves a margin
  // of 65.3 with a purely proportional controller. A plant already below it at the lowest
  // frequency leaves kp and ki as they came in, and the result is still true.
  if (deg(q1[0]) < threshold) return true;
  std::size_t k = 1;
  while (k < 128 && !(deg(q1[k]) < threshold)) ++k;
  // The finer grid needs the points k - 2 and k + 1, so a crossing at the edge of grid 1 also
  // leaves the gains alone.
  if (k <= 1 || k >= 127) return true;

  const std::vector<double> grid2 = linspace(grid1[k - 2], grid1[k + 1], 128);
  std::vector<double> g2, q2;
  freqzChain(chain, grid2, g2, q2);
  std::size_t j = 127;
  while (j > 0 && !(deg(q2[j]) > threshold)) --j;
  // The loop above stops at index 0 without testing it, hence the second check.
  if (!(deg(q2[j]) > threshold)) {
    VQLOG(warning) << "PLL gain search: the plant phase stays below the threshold; gains kept.";
    return false;
  }
  // Kept so that a failure in the integral stage can undo kp; a new kp is not left paired with an
  // old ki.
  const double kpBefore = gains.kp;
  // Makes the proportional open loop cross gain 1 at grid2[j], the last point still above the
  // threshold. A plant gain of 0.004 there gives a kp of 250.
  gains.kp = 1 / g2[j];
  VQLOG(debug) << "Kp search: " << gains.kp << " at " << j;
  PlantResponse plant2;
  plant2.gainDB = g2;
  plant2.phaseDeg = q2;
  toDecibelsAndDegrees(plant2.gainDB, plant2.phaseDeg);

  // Initial integral gain, shifted once to where the controller brackets.
  double kitmp = grid2[j] * kPi * gains.kp / fs * 0.25;
  // The starting kitmp puts the point where integral and proportional parts are equally strong at
  // about the crossover divided by 8, times the rate divider: with divider 1 and a crossover of 8
  // kHz, near 1 kHz.
  const std::vector<double> grid3 = logspace(std::log10(grid2[0]), std::log10(grid2[127]), 32);
  const double s3 = std::log10(grid3[1]) - std::log10(grid3[0]);
  {
    const PllModel m2(gains.kp, kitmp, 0, gains.order, gains.demodBw, gains.rateExponent);
    const std::vector<double> grid4 = logspace(std::log10(grid3[0]),
                                               std::min(std::log10(0.5 * fs), std::log10(grid3[31]) + 3), 64);
    const ControllerResponse c = controllerResponse(m2, grid4);
    std::size_t m = 0;
    while (m < 64 && !brackets(c, m, 1, plant2, kiTarget)) ++m;
    if (m < 64) VQLOG(debug) << "Idx search: " << m;
    // Dividing by the shift gives the integral part at grid4[0] the magnitude it had at grid4[m -
    // 1]. Far below the loop rate, a frequency twice as high halves kitmp. Without a match m is 64
    // and the last grid point is used.
    if (m > 0) kitmp = kitmp / integralShift(grid4[m - 1], grid4[0], fs);
  }

  // Ki loop: slide the controller along the frequency axis.
  std::size_t b = 0;
  bool finalCorrection = false;
  // Each pass covers a stretch of offsets and the next continues further up, which means an ever
  // smaller integral gain. If all 15 passes find nothing, gains.ki stays as it came in and the
  // final scan is skipped.
  for (std::uint64_t pass = 0; pass < 15 && !finalCorrection; ++pass) {
    VQLOG(debug) << "Start Ki loop " << pass << ", Kp " << gains.kp << ", Kitmp " << kitmp;
    const PllModel m3(gains.kp, kitmp, 0, gains.order, gains.demodBw, gains.rateExponent);
    std::vector<double> g5 = logspace(std::log10(grid3[0]), std::log10(grid3[0]) + 255 * s3, 256);
    // Drops everything from half the loop rate up, where the sine in integralShift() no longer
    // rises with frequency and a shift would be ambiguous.
    g5.erase(std::find_if(g5.begin(), g5.end(), [&](double f) { return !(f < 0.5 * fs); }), g5.end());
    if (g5.size() < 32) {
      VQLOG(warning) << "PLL gain search: fewer than 32 frequencies below half the loop rate; gains kept.";
      gains.kp = kpBefore;
      return false;
    }
    const ControllerResponse c = controllerResponse(m3, g5);
    bool anyBelow = false;
    for (std::size_t i = 0; i + 32 <= g5.size(); ++i) {
      // The same first condition as in brackets(), tested separately to learn whether any window
      // has a low enough phase at all.
      if (!(c.phaseDeg[i] + plant2.pN() + 180 <= kiTarget)) continue;
      anyBelow = true;
      if (!brackets(c, i, 32, plant2, kiTarget)) continue;
      std::size_t best = 0;
      double sum = 0;
      crossing(c, i, 32, plant2, best, sum);
      if (interpolatedMargin(c, i, plant2, best, sum) > kiTarget) {
        if (i > 0 || pass > 0) gains.ki = kitmp / integralShift(g5[i], g5[0], fs);
        b = best;
        finalCorrection = true;
        break;
      }
    }
    if (finalCorrection) break;
    // A smaller integral gain only adds phase, so if no window reached down to the target, further
    // passes would not either.
    if (!anyBelow) {
      b = 0;
      finalCorrection = true;
      break;
    }
    // Moves the start of the last window to the start of the grid, so the next pass resumes where
    // this one ended; with all 256 points that is index 224.
    kitmp = kitmp / integralShift(g5[g5.size() - 32], g5[0], fs);
  }

  if (finalCorrection) {
    // A wider scan around the winner may move the integral gain once more.
    const std::vector<double> grid7 = logspace(std::log10(grid3[b]) - 3 * s3, std::log10(grid3[b]) + 4 * s3, 128);
    const PlantResponse plant7 = plantResponse(chain, grid7);
    const double s7 = std::log10(grid7[1]) - std::log10(grid7[0]);
    const PllModel m5(gains.kp, gains.ki, 0, gains.order, gains.demodBw, gains.rateExponent);
    // Has the same logarithmic step as grid 7 and reaches 256 steps further down, so grid8[256]
    // coincides with grid7[0]. At offset 256 the controller sits unshifted over the plant.
    const std::vector<double> grid8 = logspace(std::log10(grid7[0]) - 256 * s7, std::log10(grid7[0]) + 127 * s7, 384);
    const ControllerResponse c = controllerResponse(m5, grid8);
    std::size_t idx = 256, best = 0;
    double sum = 0;
    // Walks towards lower controller frequencies, which corresponds to a stronger integral part,
    // until the margin fails for the first time. Offsets that do not bracket are passed over
    // without ending the walk.
    for (std::size_t position = 256; position >= 1; --position) {
      const std::size_t p = position - 1;
      if (!brackets(c, p, 128, plant7, kiTarget)) continue;
      crossing(c, p, 128, plant7, best, sum);
      if (interpolatedMargin(c, p, plant7, best, sum) > kiTarget) {
        idx = p;
        continue;
      }
      // idx is the last offset that kept the margin, or 256 for a ratio of 1 if none did. The
      // ratio is at most about 1, so the division raises ki: 0.8 makes it 1.25 times as large. If
      // no offset fails the margin test, this is not reached and ki stays.
      const double ratio = integralShift(grid8[idx], grid8[256], fs);
      char text[96];
      std::snprintf(text, sizeof text, "Correcting the winning Ki by %0.4f on %d", ratio, static_cast<int>(idx));
      VQLOG(debug) << text;
      gains.ki = gains.ki / ratio;
      break;
    }
  }
  VQLOG(debug) << "End of loops, Kp " << gains.kp << ", Ki_i " << gains.ki;
  return true;
}

}  // namespace

// For 10000 at order 1 the row ending at 14786.27 applies: 2847.5 + 13891.7 + 288.0 is about
// 17027.2, and 1.02 times that about 17367.8. Orders outside 1 to 8 use the table of order 1,
// matching the order advisePllGains() then sets.
double fittedDemodBw(double targetBw, std::uint64_t order) {
  const std::vector<LutRow>& table = demod_bw_lut[order >= 1 && order <= 8 ? order - 1 : 0];
  std::size_t r = 0;
  while (r < table.size() && !(table[r].xMax >= targetBw)) ++r;
  double x = targetBw;
  if (r == table.size()) {
    // Above the table the fit is not extrapolated; the target is held at the last xMax. A NaN
    // target ends up here too, since it fails each comparison.
    r = table.size() - 1;
    x = table[r].xMax;
  }
  double y = table[r].a * x * x + table[r].b * x + table[r].c;
  // The first rows have neither a quadratic nor a constant term, so a target of zero or less gives
  // no positive value and ends as 1.02 * 10 = 10.2.
  if (!(y > 0)) y = r == 0 ? 10.0 : table[r - 1].yPrev;
  return 1.02 * y;
}

// Picks the smallest exponent whose loop rate is at most 256 times the demodulator bandwidth,
// capped at 7. A base rate of 1100 times the bandwidth gives 3, because 1100 / 4 = 275 is still
// too high and 1100 / 8 = 137.5 is not.
std::uint64_t loopRateExponent(double demodBw) {
  if (256 * demodBw >= kBaseLoopRate) return 0;
  std::uint64_t c = 1;
  while (c < 7 && !(kBaseLoopRate / std::ldexp(1.0, static_cast<int>(c)) <= 256 * demodBw)) ++c;
  return c;
}

// The order of steps matters: the bandwidth follows from target and order, the exponent from the
// bandwidth, and the search needs all of them. The derivative gain is cleared because only
// proportional and integral gains are searched.
void advisePllGains(PllGains& gains) {
  gains.demodBw = fittedDemodBw(gains.targetBw, gains.order);
  gains.kd = 0;
  PhaseTargets targets = kIllegalOrderTargets;
  if (gains.order >= 1 && gains.order <= 8) {
    targets = kTargets[gains.order - 1];
  } else {
    VQLOG(warning) << "Illegal demodulator order " << gains.order << ".";
    gains.order = 1;
  }
  gains.rateExponent = loopRateExponent(gains.demodBw);
  // The result is not needed here: if the search gives up, kp and ki keep their incoming values,
  // while the new bandwidth, order and rate stay in force.
  searchGains(gains, targets);
  gains.rate = kBaseLoopRate / std::ldexp(1.0, static_cast<int>(gains.rateExponent));
}

}  // namespace impl
}  // namespace norvex
