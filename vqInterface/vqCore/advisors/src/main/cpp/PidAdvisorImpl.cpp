/*
 * Runs the PID advisor as a state machine that moves one step per call of run(). A request or a
 * parameter change copies the module parameters into params_i; advise() or tune() then searches
 * for gains, response() computes the curves, and writeResults() publishes them. Calculations run
 * without paramMutex_i so that parameters can be set meanwhile, and take it only briefly to
 * exchange values. paramsChanged_i is handed to the long calculations as their interrupt flag.
 */
#include "PidAdvisor.hpp"

#include "AdvisorSupport.hpp"
#include "DemodulatorFilter.hpp"
#include "Pather.hpp"
#include "PidModel.hpp"
#include "PidTuner.hpp"
#include "Simplex.hpp"
#include "StateSpace.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/thread/locks.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace norvex {

PidAdvisor::PidAdvisor(exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port,
                       VQAPIVersion_enum level, std::uint64_t /*timeout*/, const std::string& sessionName)
    : DAQModule(std::make_shared<impl::PidAdvisorImpl>("pidAdvisor", carrier, host, port, level, sessionName)) {}

namespace impl {

namespace {

using Lock = boost::unique_lock<boost::mutex>;

// The demodulator filter is made five times as wide as the target bandwidth, so that it adds
// little phase lag to the loop, but no wider than 1 MHz.
constexpr double kDemodBwFactor = 5;
constexpr double kDemodBwCap = 1e6;
constexpr double kTimeConstantTolerance = 1e-15;

// Keeps an idle or halted module from spinning; a request set during the pause is noticed up to
// about 100 ms later.
void idleSleep() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Runs one calculation; an interruption is logged, a failure logged and
// handed to `fail` for the module's owner; either gives false, nothing leaves.
template <typename Body, typename Fail>
bool calculation(const char* interrupted, const char* incomplete, Body body, Fail fail) {
  try {
    body();
    return true;
  } catch (const control::VQInterruptException&) {
    // This handler stands before the one for std::exception so that an interruption is not passed
    // to `fail` and reported as an error.
    VQLOG(debug) << interrupted;
  } catch (const std::exception& e) {
    VQLOG(warning) << incomplete;
    VQLOG(debug) << e.what();
    fail(std::string(incomplete) + ": " + e.what());
  }
  return false;
}

const char* const kInterrupted = "PID Advisor: calculation interrupted";
const char* const kIncomplete = "PID Advisor: calculation was incomplete - no result produced";

}  // namespace

PidAdvisorImpl::PidAdvisorImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                               unsigned int port, VQAPIVersion_enum level, const std::string& sessionName)
    : DAQBaseImpl(name, carrier, host, port, level, sessionName) {
  // The defaults are read from the same structure that later holds the working copy, so they are
  // written down in one place only.
  const PidAdvisorParams defaults;
  tfInput_i = intParam("tf/input", defaults.tfInput);
  tfOutput_i = intParam("tf/output", defaults.tfOutput);
  tfClosedLoop_i = intParam("tf/closedloop", defaults.tfClosedLoop);
  p_i = doubleParam("pid/p", defaults.p);
  i_i = doubleParam("pid/i", defaults.i);
  d_i = doubleParam("pid/d", defaults.d);
  dLimit_i = doubleParam("pid/dlimittimeconstant", defaults.dLimitTimeConstant);
  rate_i = doubleParam("pid/rate", defaults.rate);
  mode_i = intParam("pid/mode", defaults.mode);
  targetBw_i = doubleParam("pid/targetbw", defaults.targetBw);
  autoBw_i = intParam("pid/autobw", defaults.autoBw);
  dutSource_i = intParam("dut/source", defaults.dutSource);
  dutDelay_i = doubleParam("dut/delay", defaults.dutDelay);
  dutGain_i = doubleParam("dut/gain", defaults.dutGain);
  dutBw_i = doubleParam("dut/bw", defaults.dutBw);
  dutFCenter_i = doubleParam("dut/fcenter", defaults.dutFCenter);
  dutDamping_i = doubleParam("dut/damping", defaults.dutDamping);
  dutQ_i = doubleParam("dut/q", defaults.dutQ);
  freqStart_i = doubleParam("display/freqstart", defaults.freqStart);
  freqStop_i = doubleParam("display/freqstop", defaults.freqStop);
  timeStart_i = doubleParam("display/timestart", defaults.timeStart);
  timeStop_i = doubleParam("display/timestop", defaults.timeStop);
  bw_p = doubleParam("bw", 0.0);
  targetFail_p = intParam("targetfail", 0);
  // Parameters made without the two helper functions have to be added to created_i by hand; the
  // loop at the end registers only what is in that list.
  bode_p = std::make_shared<ModuleParamAny>("bode");
  created_i.push_back(bode_p);
  impulse_p = std::make_shared<ModuleParamAny>("impulse");
  created_i.push_back(impulse_p);
  step_p = std::make_shared<ModuleParamAny>("step");
  created_i.push_back(step_p);
  pm_p = doubleParam("pm", 0.0);
  pmFreq_p = doubleParam("pmfreq", 0.0);
  stable_p = intParam("stable", 0);
  // Automatic mode is on from the start, so a parameter change leads to a new response without any
  // request.
  auto_p = intParam("auto", 1);
  calculate_p = intParam("calculate", 0);
  tune_p = intParam("tune", 0);
  device_p = std::make_shared<ModuleParamString>("device", "");
  created_i.push_back(device_p);
  index_p = intParam("index", 0);
  advancedMode_p = intParam("advancedmode", 0);
  // Registration follows the order of creation.
  for (const ModuleParamPtr& param : created_i) registerParam(param);
}

PidAdvisorImpl::~PidAdvisorImpl() = default;

std::shared_ptr<ModuleParamDouble> PidAdvisorImpl::doubleParam(const std::string& name, double value) {
  auto param = std::make_shared<ModuleParamDouble>(name, value);
  created_i.push_back(param);
  return param;
}

std::shared_ptr<ModuleParamInt> PidAdvisorImpl::intParam(const std::string& name, std::int64_t value) {
  auto param = std::make_shared<ModuleParamInt>(name, value);
  created_i.push_back(param);
  return param;
}

void PidAdvisorImpl::pre() { setPriority(VQBaseImpl::normal); }

// Does no calculation itself: it clears the end state, and clearing halted_i lets run() work again
// after a finish request.
void PidAdvisorImpl::execute() {
  Lock lock(paramMutex_i);
  finished_i = false;
  halted_i = false;
  progress_i = 0.0;
}

const PropertyValue& PidAdvisorImpl::getProperty(const std::string& path, const std::string& property) const {
  return advisorProperty(*this, path, property);
}

// Copies the name under the lock for code that runs without it. It must not be called with
// paramMutex_i held, as boost::mutex is not recursive and the thread would wait for itself; the
// same goes for getDeviceParams(), which calls it.
std::string PidAdvisorImpl::deviceParam() {
  Lock lock(paramMutex_i);
  return device_p->value();
}

// Returns a reference to the cached member, which the next device change overwrites; the
// calculations therefore take a copy.
const DeviceParams& PidAdvisorImpl::getDeviceParams() {
  const std::string device = deviceParam();
  // The cache belongs to one instrument: another `device` reads its type anew.
  if (!cachedDeviceType_i.empty() && cachedDevice_i == device) return deviceParams_i;
  const std::string path = Pather("device", device).str("/$device$/features/devtype");
  std::vector<std::uint8_t> bytes;
  connection_i.getByte(path, bytes);
  const std::string type(bytes.begin(), bytes.end());
  // The cache is changed only after the read has succeeded, so an exception from the connection
  // leaves the former entry whole. An empty type string does not count as cached and is read again
  // at the next call.
  cachedDeviceType_i = type;
  cachedDevice_i = device;
  deviceParams_i = DeviceParams();
  deviceParams_i.setDeviceType(type);
  return deviceParams_i;
}

// Copies the module parameters and the device's input settings into params_i and tells whether
// anything differs. run() calls it with paramMutex_i held, which is why device_p is read directly
// here and not through deviceParam().
bool PidAdvisorImpl::transferModuleParams() {
  PidAdvisorParams& w = params_i;
  bool changed = false;
  const auto takeInt = [&changed](std::int64_t& field, const ModuleParamInt& param) {
    if (field != param.value()) changed = true;
    field = param.value();
  };
  // Reals go through realChanged(), so that rounding noise or a NaN that stays NaN does not start
  // a calculation.
  const auto takeReal = [&changed](double& field, const ModuleParamDouble& param) {
    if (realChanged(field, param.value())) changed = true;
    field = param.value();
  };
  takeInt(w.tfInput, *tfInput_i);
  takeInt(w.tfOutput, *tfOutput_i);
  takeInt(w.tfClosedLoop, *tfClosedLoop_i);
  takeInt(w.mode, *mode_i);
  takeReal(w.targetBw, *targetBw_i);
  takeInt(w.autoBw, *autoBw_i);
  takeInt(w.dutSource, *dutSource_i);
  takeReal(w.dutDelay, *dutDelay_i);
  takeReal(w.dutGain, *dutGain_i);
  takeReal(w.dutBw, *dutBw_i);
  takeReal(w.dutFCenter, *dutFCenter_i);
  takeReal(w.dutDamping, *dutDamping_i);
  takeReal(w.dutQ, *dutQ_i);
  takeReal(w.freqStart, *freqStart_i);
  takeReal(w.freqStop, *freqStop_i);
  takeReal(w.timeStart, *timeStart_i);
  takeReal(w.timeStop, *timeStop_i);
  const double advanced = static_cast<double>(advancedMode_p->value());
  if (advanced != w.advancedMode) changed = true;
  w.advancedMode = advanced;

  try {
    // Six settings come from the instrument: three from the PID, then three from the demodulator
    // that its input channel names. If one read throws, the six stored values stay as they were,
    // and the changes found in the module parameters still count.
    Pather pather("device", device_p->value());
    pather.arg("pid", index_p->value());
    const std::int64_t input = connection_i.getInt(pather.str("/$device$/pids/$pid$/input"));
    const std::int64_t output = connection_i.getInt(pather.str("/$device$/pids/$pid$/output"));
    const std::int64_t channel = connection_i.getInt(pather.str("/$device$/pids/$pid$/inputchannel"));
    pather.arg("demod", channel);
    const std::int64_t harmonic = connection_i.getInt(pather.str("/$device$/demods/$demod$/harmonic"));
    const double timeConstant = connection_i.getDouble(pather.str("/$device$/demods/$demod$/timeconstant"));
    const std::int64_t order = connection_i.getInt(pather.str("/$device$/demods/$demod$/order"));
    // A difference counts only once all six are read and stored: a read that
    // keeps failing must not report a change at every transfer.
    if (input != w.input || output != w.output || channel != w.inputChannel || harmonic != w.harmonic ||
        std::fabs(w.timeConstant - timeConstant) > kTimeConstantTolerance || order != w.order) {
      changed = true;
    }
    w.input = input;
    w.output = output;
    w.inputChannel = channel;
    w.harmonic = harmonic;
    w.timeConstant = timeConstant;
    w.order = order;
  } catch (const std::exception&) {
    VQLOG(warning) << "Could not access device in PID advisor.";
  }
  // Set before the gains are compared, so that a changed gain asks for a new response but does not
  // make searchPidGains() discard the present gains for a fresh guess. The flag stays set until
  // that search clears it.
  if (changed) w.modelChanged = true;

  const auto takeGain = [&changed](double& field, const ModuleParamDouble& param) {
    if (realChanged(field, param.value())) changed = true;
    field = param.value();
  };
  takeGain(w.p, *p_i);
  takeGain(w.i, *i_i);
  takeGain(w.d, *d_i);
  takeGain(w.dLimitTimeConstant, *dLimit_i);
  takeGain(w.rate, *rate_i);
  return changed;
}

// One pass has two halves: the pending calculation without the lock, then the change of state and
// the exchange of parameters under it.
void PidAdvisorImpl::run() {
  const bool saveAsked = this->saveAsked();
  // After a finish request the module only idles until execute() clears halted_i.
  if (finishRequested_i) {
    markFinished();
    halted_i = true;
  }
  if (halted_i) {
    idleSleep();
  } else {
    bool tuned = false;
    switch (calcState_i) {
      case PidTunePending:
        tuned = tune();
        // A successful tuning goes straight to idle, since it has no curves to publish; only
        // advising is followed by a response.
        calcState_i = tuned ? PidIdle : PidFailed;
        break;
      case PidAdvisePending:
        calcState_i = advise() ? PidResponsePending : PidFailed;
        // Advising is the first half of a calculate request and the response the second, hence
        // 0.5.
        if (requested_i && calcState_i == PidResponsePending) progress_i = 0.5;
        break;
      case PidResponsePending:
        // An automatic response that ends without a result had no request
        // to reset: Failed would drop a calculate or tune set meanwhile.
        calcState_i = response() ? PidResultsReady : requested_i ? PidFailed : PidIdle;
        break;
      case PidIdle: idleSleep(); break;
      default: break;
    }

    // A request ends with its results.
    bool ended = tuned;
    {
      Lock lock(paramMutex_i);
      switch (calcState_i) {
        case PidIdle: {
          if (ended) break;
          const std::int64_t tune = tune_p->value();
          const std::int64_t calculate = calculate_p->value();
          const std::int64_t automatic = auto_p->value();
          if (tune == 1 || calculate == 1) {
            // Parameters set just before the request belong to it, whatever
            // `auto` says.
            transferModuleParams();
            // Cleared after the values are taken. The searches and the step response get this flag
            // as their interrupt, and left set it could stop the very calculation that uses the
            // new values.
            paramsChanged_i = false;
            requested_i = true;
            // If both requests are set, tuning goes first.
            calcState_i = tune == 1 ? PidTunePending : PidAdvisePending;
            finished_i = false;
            progress_i = 0.0;
          } else if (calculate == 0 && tune == 0 && automatic != 0) {
            // An automatic run skips the search: the response is computed for the gains as they
            // stand, and only if something differs from the last transfer.
            if (transferModuleParams()) {
              paramsChanged_i = false;
              // Without a request the results are published, but finished_i and the progress are
              // left alone.
              requested_i = false;
              VQLOG(debug) << "Detected advisor parameter change. Will calculate frequency response.";
              calcState_i = PidResponsePending;
            }
          }
          break;
        }
        case PidResultsReady:
          // Only a requested calculation ends with its results; an automatic one must not report
          // the module as finished.
          ended = requested_i;
          writeResults();
          break;
        case PidFailed:
          // The failure reaches the caller as the module's error; the module
          // goes on and takes the next request.
          requested_i = false;
          // Both requests are reset, or the idle state would start the failed one again on the
          // next pass.
          calculate_p->set(std::int64_t(0));
          tune_p->set(std::int64_t(0));
          calcState_i = PidIdle;
          break;
        default: break;
      }
      if (ended) {
        requested_i = false;
        progress_i = 1.0;
        finished_i = true;
      }
    }
    // Notified after the lock is released, so that a woken waiter does not run straight into a
    // held mutex.
    if (ended) paramCondition_i.notify_all();
  }
  answerSaveRequest(DAQNodeTree(), saveAsked);
}

// Runs under the lock taken in run(). Both grids must hold at least one point, as their first and
// last values are read.
void PidAdvisorImpl::writeResults() {
  bw_p->set(bw_i);
  // The display limits are set to the range really used, which can differ from the one asked for:
  // it is computed from the bandwidth outside advanced mode, and clamped, swapped or widened in
  // it.
  freqStart_i->set(freqGrid_i.front());
  freqStop_i->set(freqGrid_i.back());
  timeStart_i->set(timeGrid_i.front());
  timeStop_i->set(timeGrid_i.back());

  vqAnyCluster bode;
  bode.addElement("grid", freqGrid_i);
  bode.addElement("frequency", freqGrid_i);
  // Only the magnitude and the phase carry the response; the other entries repeat the frequency
  // grid, so all of them should have the same length.
  bode.addElement("r", bode_i.magnitude);
  bode.addElement("phase", bode_i.phase);
  bode.addElement("bandwidth", freqGrid_i);
  bode.addElement("filter", freqGrid_i);
  bode_p->setValue(bode);

  std::vector<double> values;
  values.reserve(stepResponse_i.size());
  // Only the values are taken and the times of the samples dropped. The curve is shown against
  // timeGrid_i, from which response() took the span and the number of points.
  for (const auto& sample : stepResponse_i) values.push_back(sample.second);
  const std::vector<double> zeros(values.size(), 0.0);
  vqAnyCluster step;
  step.addElement("grid", timeGrid_i);
  step.addElement("frequency", zeros);
  step.addElement("x", values);
  step.addElement("y", zeros);
  step.addElement("r", values);
  step.addElement("phase", zeros);
  step.addElement("bandwidth", zeros);
  step.addElement("filter", zeros);
  step_p->setValue(step);

  targetFail_p->set(std::int64_t(targetFail_i ? 1 : 0));
  pm_p->set(phaseMargin_i);
  pmFreq_p->set(phaseMarginFreq_i);
  stable_p->set(std::int64_t(stable_i ? 1 : 0));
  // Resetting the request here keeps the idle state from starting the same calculation once more.
  calculate_p->set(std::int64_t(0));
  calcState_i = PidIdle;
}

// Leaves its results in members without the lock; they reach the parameters only when run() calls
// writeResults().
bool PidAdvisorImpl::response() {
  return calculation(
      kInterrupted, kIncomplete,
      [this] {
        const DeviceParams device = getDeviceParams();
        const PidModel model(device, params_i);
        const control::TransferFn open = model.openPathTf();
        const control::TransferFn back = model.feedbackPathTf();
        const control::TransferFn openPade = control::pade(open);
        const double delaySum = open.properties.delay + back.properties.delay;
        const double d = 100 * delaySum;
        const double sumTimeConstants = model.sumTimeConstants_i;
        // The delays are kept exact when there are none, when the time constants outweigh 100
        // times the delay, or when the target lies below 1 / d. A delay sum of 1 microsecond gives
        // d = 1e-4 and a limit of 10 kHz: a target of 1 kHz is computed exactly, one of 100 kHz by
        // Padé approximation unless the time constants exceed 0.1 ms.
        const bool exact = d == 0 || sumTimeConstants > d || 1 / d > params_i.targetBw;
        const control::TransferFn closed = exact ? control::feedback(open, back)
                                                 : control::feedback(openPade, control::pade(back));
        const control::TransferFn& shown = params_i.tfClosedLoop != 0 ? closed : openPade;

        bw_i = control::bandwidth(closed, true);
        // An infinite or NaN target fails the first comparison and is therefore not reported as
        // missed.
        targetFail_i = params_i.targetBw <= std::numeric_limits<double>::max() && params_i.targetBw > bw_i;
        PidGrids grids = pidGrids(params_i, device, bw_i, delaySum, sumTimeConstants);
        freqGrid_i = std::move(grids.frequency);
        timeGrid_i = std::move(grids.time);

        const control::Margins margins = control::margin(openPade);
        // Without a gain crossover there is no phase margin to measure: it counts as infinite and
        // its frequency as NaN. With several, the last one is used.
        phaseMargin_i = margins.phaseMargin.empty() ? control::Inf : margins.phaseMargin.back();
        phaseMarginFreq_i = margins.pmFrequency.empty() ? control::NaN : margins.pmFrequency.back();
        // A sufficient phase margin alone is not enough; the margin calculation must also find the
        // loop stable.
        stable_i = (phaseMargin_i == control::Inf || phaseMargin_i >= minPhaseMargin_i) && margins.stable;

        bode_i = control::bode(shown, freqGrid_i, true);
        stepResponse_i = control::integrateStateSpace(control::StateSpace(shown), timeGrid_i.front(), timeGrid_i.back(),
                                                      timeGrid_i.size(), 0.0, paramsChanged_i);
        // A time span of zero gives nothing to show.
        if (stepResponse_i.empty()) VQ_THROW(VQException("The step response has no time span."));
      },
      [this](const std::string& message) { recordError(message); });
}

bool PidAdvisorImpl::advise() {
  VQLOG(status) << "PID Advisor advise ...";
  return calculation(
      kInterrupted, kIncomplete,
      [this] {
        PidAdvisorParams& w = params_i;
        // The demodulator is adjusted before the search, because its time constant is part of the
        // loop being modelled.
        if (w.autoBw != 0 && w.input <= 3) {
          double f = kDemodBwFactor * w.targetBw;
          // A target of 1000 gives 5000, and one of 300000 would give 1.5 MHz and is cut to 1 MHz.
          // The negated comparison is true for NaN as well, which a plain f > cap would let
          // through.
          if (!(f <= kDemodBwCap)) f = kDemodBwCap;  // also infinite or NaN targets
          const double tc = DemodulatorFilter(static_cast<std::uint64_t>(w.order)).bw3dB2tc(f);
          Pather pather("device", deviceParam());
          pather.arg("demod", w.inputChannel);
          const std::string path = pather.str("/$device$/demods/$demod$/timeconstant");
          // The value that comes back from the device, not the computed one, enters the model.
          w.timeConstant = connection_i.syncSetDouble(path, tc);
        }
        const DeviceParams device = getDeviceParams();

        const std::vector<double> best = searchPidGains(device, w, paramsChanged_i);

        ModuleParamDouble* const gainParams[4] = {p_i.get(), i_i.get(), d_i.get(), dLimit_i.get()};
        {
          // The lock is taken only now, as the search can be long and setting a parameter must
          // stay possible during it.
          Lock lock(paramMutex_i);
          std::size_t next = 0;
          // The search result holds the selected gains only, in bit order. With mode 5, best[0]
          // goes to p, bit 1 is skipped and best[1] goes to d.
          for (int bit = 0; bit < 4 && next < best.size(); ++bit) {
            if (!(w.mode & (1 << bit))) continue;
            gainParams[bit]->set(best[next]);
            // The working copy gets the same value as the parameter. response() then uses the
            // advised gains, and the next transfer does not take them for a change made by the
            // user.
            w.*kPidGainFields[bit] = best[next];
            ++next;
          }
        }

        const PidModel advised(device, w);
        // The rate is chosen from the bandwidth that the advised gains reach, not from the target.
        const double bw2 = control::bandwidth(
            control::feedback(control::pade(advised.openPathTf()), control::pade(advised.feedbackPathTf())), true);
        Lock lock(paramMutex_i);
        rate_i->set(advisedPidRate(bw2));
      },
      [this](const std::string& message) { recordError(message); });
}

bool PidAdvisorImpl::tune() {
  VQLOG(status) << "PID tuning ...";
  const char* const incomplete = "PID Advisor: calculation was incomplete - tuning aborted";
  return calculation(
      "PID Advisor: tuning interrupted", incomplete,
      [this] {
        // Fetched before the lock below, since it takes paramMutex_i itself.
        const DeviceParams device = getDeviceParams();
        std::string serial;
        std::int64_t index = 0;
        {
          Lock lock(paramMutex_i);
          // The device name and the PID index are copied under one lock, so that they belong
          // together.
          serial = device_p->value();
          index = index_p->value();
        }
        Tuner tuner(connection_i, serial, static_cast<std::uint64_t>(index), device, params_i, paramsChanged_i);
        const std::vector<double> start = tuner.getInitVector();
        // Nothing selected to tune: passes would only repeat without end.
        if (start.empty()) VQ_THROW(VQException("No controller term is selected in pid/mode."));
        // Uses the same tolerance and iteration limit as searchPidGains(), but with the Tuner,
        // which holds the connection, as the function to minimise.
        const std::vector<double> best = Simplex(tuner, start, kPidSearchTolerance, {}, kPidSearchIterations);
        // The controller keeps the best point found, not the last one tried.
        tuner.apply(best);
      },
      [this](const std::string& message) { recordError(message); });
}

}  // namespace impl
}  // namespace norvex
