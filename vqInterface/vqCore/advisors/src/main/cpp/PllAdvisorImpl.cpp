/*
 * Advances a PLL calculation one state per run() call: idle, advice, response, and the results in
 * the same call as the response. An idle step starts advice when calculate is 1, or only a
 * response when a coefficient parameter no longer matches the model values. advise() and
 * response() work on members without the parameter lock; capture() notes the parameters at the
 * start, and writeResults() uses that note to leave alone what a caller set meanwhile. Parameters
 * hold device units, while kp_i, ki_i and kd_i hold model units.
 */
#include "PllAdvisor.hpp"

#include "AdvisorSupport.hpp"
#include "PllGainSearch.hpp"
#include "PllModel.hpp"
#include "VQLogger.hpp"

#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

#include <chrono>
#include <cmath>
#include <thread>

namespace norvex {

PllAdvisor::PllAdvisor(exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port,
                       VQAPIVersion_enum level, std::uint64_t /*timeout*/, const std::string& sessionName)
    : DAQModule(std::make_shared<impl::PllAdvisorImpl>("pllAdvisor", carrier, host, port, level, sessionName)) {}

namespace impl {

namespace {

using Lock = boost::unique_lock<boost::mutex>;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kChangeTolerance = 1e-15;
constexpr double kDemodBwLimit = 1e6;
constexpr std::size_t kGridPoints = 250;
constexpr double kGridLow = -1;
constexpr double kGridHigh = 5.301029995663981;  // 200 kHz

// Device units of the coefficients to model units and back; the products in
// this order, so that values just taken over compare equal.
double kpOf(double p) { return -180 * p; }
// The factors for i and d are reciprocals of each other. An i of 1 becomes -1.28e-5 and a d of 1
// becomes -2.53125e9, which are the divisors writeResults() uses for the way back.
double kiOf(double i) { return (-180 * i) * 7.111111111111111e-8; }
double kdOf(double d) { return (-180 * d) * 14062500; }

// More than the tolerance apart; a NaN is no change.
bool apart(double a, double b) { return std::fabs(a - b) > kChangeTolerance; }
// The rate also changes from or to NaN: a NaN rate is taken over to become
// the base rate. NaN to NaN is none, or it would be taken at every step.
bool rateApart(double a, double b) { return std::isnan(a) != std::isnan(b) || apart(a, b); }
// Unchanged since the capture (NaN stays NaN).
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void idleSleep() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace

PllAdvisorImpl::PllAdvisorImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                               unsigned int port, VQAPIVersion_enum level, const std::string& sessionName)
    : DAQBaseImpl(name, carrier, host, port, level, sessionName) {
  p_p = doubleParam("p", 1.0);
  i_p = doubleParam("i", 0.0);
  d_p = doubleParam("d", 0.0);
  targetBw_p = doubleParam("targetbw", 10000.0);
  demodBw_p = doubleParam("demodbw", 20000.0);
  center_p = doubleParam("center", 10000000.0);
  order_p = intParam("order", 1);
  rate_p = doubleParam("rate", 0.0);
  // NaN asks for the base loop rate.
  rate_p->takeNaN();
  pllBw_p = doubleParam("pllbw", 0.0);
  pm_p = doubleParam("pm", 0.0);
  pmFreq_p = doubleParam("pmfreq", 0.0);
  calculate_p = intParam("calculate", 0);
  targetFail_p = intParam("targetfail", 0);
  bode_p = std::make_shared<ModuleParamAny>("bode");
  // Not made by one of the two helpers, so it has to be added by hand, or the loop below would not
  // register it.
  created_i.push_back(bode_p);
  mode_p = intParam("mode", 0);
  q_p = doubleParam("q", 1000.0);
  stable_p = intParam("stable", 0);
  for (const ModuleParamPtr& param : created_i) registerParam(param);
}

PllAdvisorImpl::~PllAdvisorImpl() = default;

std::shared_ptr<ModuleParamDouble> PllAdvisorImpl::doubleParam(const std::string& name, double value) {
  auto param = std::make_shared<ModuleParamDouble>(name, value);
  created_i.push_back(param);
  return param;
}

std::shared_ptr<ModuleParamInt> PllAdvisorImpl::intParam(const std::string& name, std::int64_t value) {
  auto param = std::make_shared<ModuleParamInt>(name, value);
  created_i.push_back(param);
  return param;
}

void PllAdvisorImpl::pre() { setPriority(VQBaseImpl::normal); }

// Rearms the module after a halt; the calculation state is left alone, so pending work continues
// with the next step.
void PllAdvisorImpl::execute() {
  Lock lock(paramMutex_i);
  finished_i = false;
  halted_i = false;
  progress_i = 0.0;
}

const PropertyValue& PllAdvisorImpl::getProperty(const std::string& path, const std::string& property) const {
  return advisorProperty(*this, path, property);
}

void PllAdvisorImpl::run() {
  // Read before the step's work and answered at its end, so the answer comes after any results
  // this step writes. A halted module still answers.
  const bool saveAsked = this->saveAsked();
  if (finishRequested_i) {
    markFinished();
    halted_i = true;
  }
  if (halted_i) {
    idleSleep();
  } else {
    // Tells advice from a plain coefficient change, using the captured value because the caller
    // may have changed the parameter since. Progress and the finished flag move only for advice.
    const bool asked = captured_i.calculate == 1;
    switch (calcState_i) {
      case PllAdvisePending:
        advise();
        calcState_i = PllResponsePending;
        if (asked) progress_i = 0.5;
        break;
      case PllResponsePending:
        response();
        calcState_i = PllResultsReady;
        break;
      case PllIdle: idleSleep(); break;
      default: break;
    }

    bool ended = false;
    {
      // Parameters are read and written under this lock; the calculations and the sleep above stay
      // outside it, so a long response does not hold up other users of the mutex.
      Lock lock(paramMutex_i);
      if (calcState_i == PllIdle) {
        const std::int64_t calculate = calculate_p->value();
        if (calculate == 1) {
          // Only the target and the order are taken over. The demodulator bandwidth is fitted by
          // advise(), and p, i and d are overwritten with its result unless the caller changes
          // them during the run.
          targetBw_i = targetBw_p->value();
          order_i = order_p->value();
          calcState_i = PllAdvisePending;
          capture();
          // A calculation asked for is a measurement of its own.
          finished_i = false;
          progress_i = 0.0;
        } else if (calculate == 0) {
          watchCoefficients();
        }
      } else if (calcState_i == PllResultsReady) {
        writeResults();
        if (asked) {
          progress_i = 1.0;
          finished_i = true;
          ended = true;
        }
      }
    }
    // Signalled after the lock is released, so a woken waiter does not run straight into a mutex
    // still held here.
    if (ended) paramCondition_i.notify_all();
  }
  answerSaveRequest(DAQNodeTree(), saveAsked);
}

// Compares in model units, takes the new values over and schedules a response without advice. Runs
// with paramMutex_i held by run().
void PllAdvisorImpl::watchCoefficients() {
  const double p = p_p->value(), i = i_p->value(), d = d_p->value();
  const double rate = rate_p->value(), demodBw = demodBw_p->value();
  const std::int64_t order = order_p->value();
  const bool changed = apart(kp_i, kpOf(p)) || apart(ki_i, kiOf(i)) || apart(kd_i, kdOf(d)) ||
                       rateApart(rate_i, rate) || apart(demodBw_i, demodBw) || order_i != order;
  if (!changed) return;
  kp_i = kpOf(p);
  ki_i = kiOf(i);
  kd_i = kdOf(d);
  rateExponent_i = pllRateExponent(rate);
  rate_i = kBaseLoopRate / std::ldexp(1.0, static_cast<int>(rateExponent_i));
  // The rate becomes the base rate divided by a power of two and is written back before capture(),
  // so the captured value is already the rounded one and writeResults() sees no caller change.
  rate_p->set(rate_i);
  demodBw_i = demodBw;
  if (demodBw_i > kDemodBwLimit) {
    VQLOG(warning) << "Demodulator bandwidth larger than 1MHz is not supported for PLL.";
    // Only the member is limited here. With demodbw at 2e6, capture() still notes 2e6, and
    // writeResults() replaces it by 1e6 if the caller has not touched it.
    demodBw_i = kDemodBwLimit;
  }
  order_i = order;
  VQLOG(debug) << "Detected PLL coefficient change. Will calculate frequency response.";
  calcState_i = PllResponsePending;
  capture();
}

// Must run in the same locked section that starts a calculation; a change slipping in between
// would be taken for the old value and overwritten.
void PllAdvisorImpl::capture() {
  captured_i.p = p_p->value();
  captured_i.i = i_p->value();
  captured_i.d = d_p->value();
  captured_i.targetBw = targetBw_p->value();
  captured_i.demodBw = demodBw_p->value();
  captured_i.rate = rate_p->value();
  captured_i.order = order_p->value();
  captured_i.calculate = calculate_p->value();
}

void PllAdvisorImpl::writeResults() {
  // A value the caller set while the calculation ran is the caller's newer
  // wish: it stays, and the next idle step sees it.
  const Captured& c = captured_i;
  if (same(targetBw_p->value(), c.targetBw)) targetBw_p->set(targetBw_i);
  if (same(demodBw_p->value(), c.demodBw)) demodBw_p->set(demodBw_i);
  if (order_p->value() == c.order) order_p->set(order_i);
  if (same(p_p->value(), c.p)) p_p->set(kp_i / -180);
  if (same(i_p->value(), c.i)) i_p->set(ki_i / -1.28e-5);
  if (same(d_p->value(), c.d)) d_p->set(kd_i / -2.53125e9);
  if (same(rate_p->value(), c.rate)) rate_p->set(rate_i);
  pllBw_p->set(pllBw_i);
  pm_p->set(phaseMargin_i);
  pmFreq_p->set(phaseMarginFreq_i);
  stable_p->set(std::int64_t(stable_i ? 1 : 0));
  // If the caller sets calculate to 1 during a response started by a coefficient change, the
  // captured 0 differs, the 1 survives and the next idle step starts advice.
  if (calculate_p->value() == c.calculate) calculate_p->set(std::int64_t(0));
  targetFail_p->set(std::int64_t(targetBw_i > pllBw_i ? 1 : 0));

  vqAnyCluster bode;
  bode.addElement("grid", grid_i);
  bode.addElement("frequency", grid_i);
  bode.addElement("x", x_i);
  bode.addElement("y", y_i);
  bode.addElement("r", r_i);
  bode.addElement("phase", phase_i);
  bode.addElement("bandwidth", grid_i);
  bode.addElement("filter", grid_i);
  bode_p->setValue(bode);
  calcState_i = PllIdle;
}

void PllAdvisorImpl::advise() {
  PllGains gains;
  gains.targetBw = targetBw_i;
  // A negative order wraps to a huge unsigned value, falls outside 1 to 8 and comes back from
  // advisePllGains() as 1.
  gains.order = static_cast<std::uint64_t>(order_i);
  gains.demodBw = demodBw_i;
  gains.kp = kp_i;
  gains.ki = ki_i;
  gains.kd = kd_i;
  gains.rateExponent = rateExponent_i;
  gains.rate = rate_i;
  advisePllGains(gains);
  order_i = static_cast<std::int64_t>(gains.order);
  demodBw_i = gains.demodBw;
  kp_i = gains.kp;
  ki_i = gains.ki;
  kd_i = gains.kd;
  rateExponent_i = gains.rateExponent;
  rate_i = gains.rate;
}

// Fills the curves and the stability figures from the current members, whether they come from the
// search or from the caller. x_i and y_i use the closed-loop polynomials, while r_i and phase_i
// use the chain of single elements.
void PllAdvisorImpl::response() {
  const PllModel model(kp_i, ki_i, kd_i, static_cast<std::uint64_t>(order_i), demodBw_i, rateExponent_i);
  VQLOG(debug) << boost::format("BW = %f -> calc_bw = %s") % demodBw_i % (bandwidth(model.closedLoop_i) / kTwoPi);
  grid_i = logspace(kGridLow, kGridHigh, kGridPoints);
  const cvector closed = freqz(model.closedLoop_i, grid_i);
  x_i.clear();
  y_i.clear();
  for (const auto& value : closed) {
    x_i.push_back(value.real());
    y_i.push_back(value.imag());
  }
  r_i.clear();
  phase_i.clear();
  // This chain is the open loop. The filter is given as one section with the order as its power,
  // which avoids evaluating the multiplied-out polynomial.
  const TransferFunctionChain chain = {{model.nco_i, 1},
                                       {model.delay_i, 1},
                                       {model.demodSection_i, static_cast<std::uint64_t>(order_i)},
                                       {model.controller_i, 1}};
  freqzChain(chain, grid_i, r_i, phase_i);
  // Turns the open-loop gain and phase into closed-loop values in place.
  closedLoop(r_i, phase_i);
  // bandwidth() returns radians per second, so this gives hertz, the unit targetBw_i is compared
  // in.
  pllBw_i = bandwidth(chain) / kTwoPi;
  const PllMargins margins = allmargin(chain);
  phaseMargin_i = margins.phaseMargins.empty() ? std::nan("") : margins.phaseMargins.back();
  phaseMarginFreq_i = margins.frequencies.empty() ? std::nan("") : margins.frequencies.back();
  // A NaN phase margin compares false and therefore reports the loop as not stable.
  stable_i = phaseMargin_i >= minPhaseMargin_i && margins.stable;
}

}  // namespace impl
}  // namespace norvex
