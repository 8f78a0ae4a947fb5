/*
 * Models a PID loop as a ring of five transfer functions: input, demodulator, PID, output and
 * device under test. The constructor builds the stages from the device constants and the advisor
 * parameters, and along the way gathers the time constants and integrator count from which the
 * optimizer shapes its reference. openPathTf and feedbackPathTf then cut the ring at two chosen
 * stages and multiply the stages of each part through product. An unsupported input or output
 * selection throws during construction, so no model exists for it.
 */
#include "PidModel.hpp"

#include "VQException.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {
namespace impl {

using control::TransferFn;
using control::vec_t;

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Five full turns of the five-stage ring.
constexpr std::uint64_t kMaxPathStages = 25;

TransferFn stage(const vec_t& num, const vec_t& den, double delay, const char* name) {
  control::TFProperties properties;
  properties.delay = delay;
  properties.name = name;
  return TransferFn(num, den, properties);
}

// Second-order low-pass at the angular corner w.
TransferFn secondOrder(double w, double delay, const char* name) {
  return stage({w * w}, {1, 2 * w * 0.706, w * w}, delay, name);
}

// The position in a row is the selection index. A negative entry stays out of the map but still
// uses up its position: with {0, 0, 1, 2, -1, 3} index 4 is absent, so its lookup throws, and
// index 5 gives 3.
template <typename Enum>
std::map<std::pair<std::string, std::int64_t>, Enum> table(
    std::initializer_list<std::pair<const char*, std::initializer_list<int>>> rows) {
  std::map<std::pair<std::string, std::int64_t>, Enum> map;
  for (const auto& row : rows) {
    std::int64_t index = 0;
    for (int type : row.second) {
      if (type >= 0) map[{row.first, index}] = static_cast<Enum>(type);
      ++index;
    }
  }
  return map;
}

}  // namespace

// -1: the selection is not supported on that device type.
const PidModel::InputMap PidModel::pidInputMap_i = table<PidInputSignalType_enum>({
    {"QMBLI", {0, 0, 0, 0, 1, 2, 8, 9}},
    {"WXLI", {0, 0, 0, 0, 1, 2, 8, 9}},
    {"KT7LI", {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}},
    {"KT7IS", {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}},
});

const PidModel::OutputMap PidModel::pidOutputMap_i = table<PidOutputSignalType_enum>({
    {"QMBLI", {0, 0, 1, 2, -1, 3, -1, 4}},
    {"WXLI", {0, -1, 1, 2, -1, 3, -1, 4}},
    {"KT7LI", {0, 0, 1, 3, 5}},
    {"KT7IS", {0, 0, 1, 3, 5}},
});

// The dominant time constant starts at the one belonging to the device's maximum frequency, so a
// faster filter or DUT pole adds to the sum but never becomes dominant.
PidModel::PidModel(const DeviceParams& deviceParams, const PidAdvisorParams& params)
    : deviceParams_i(deviceParams), params_i(params), dominantTimeConstant_i(1 / (kTwoPi * deviceParams.maxFrequency)) {
  const DeviceParams& d = deviceParams_i;
  const PidAdvisorParams& p = params_i;

  const bool direct = getInputSignalType(d.deviceType, p.input) == PidInputDirect;
  if (direct) {
    const double w = kTwoPi * d.directInputBw;
    inputTf_i = secondOrder(w, d.directInputDelay, "Input");
    // Goes into the sum alone; the dominant time constant and its order keep their starting
    // values.
    sumTimeConstants_i += 1 / w;
    demodTf_i = stage({1}, {1}, 0, "Demodulator");
  } else {
    inputTf_i = stage({1 / d.demodInputScale}, {1}, d.demodInputDelay, "Input");
    const std::int64_t n = p.order;
    const double tau = p.timeConstant;
    // The whole filter passes 1/sqrt(2), except on input 3.
    const double g = p.input == 3 ? 1 : std::pow(2.0, -0.5 / static_cast<double>(n));
    // One pole carries the nth root of the filter's gain: for n = 4, g is about 0.917, and its
    // fourth power is 0.707.
    demodTf_i = stage({g}, {tau, 1}, 0, "Demodulator");
    demodTf_i.pow(n < 0 ? 0u : static_cast<unsigned>(n));
    demodTf_i.properties.name = "Demodulator";
    // Set after the power is taken, because this is the delay of the whole filter and not of one
    // pole.
    demodTf_i.properties.delay = d.demodDelay;
    addTimeConstant(tau, n);
  }

  // The larger time constant wins, so a dLimitTimeConstant of 0 falls back to the device's own
  // limit: a maxDerivativeBw of 1e6 gives about 0.16 us.
  const double taud = std::max(1 / (kTwoPi * d.maxDerivativeBw), p.dLimitTimeConstant);
  // This is P + I/s + D*s/(taud*s + 1) brought over the common denominator s*(taud*s + 1), with
  // the highest power of s first.
  pidTf_i = stage({taud * p.p + p.d, p.i * taud + p.p, p.i}, {taud, 1, 0}, d.pidDelay, "PID");

  switch (getOutputSignalType(d.deviceType, p.output)) {
    case PidOutput0:
    case PidOutput4: outputTf_i = stage({1}, {1}, d.outputDelay, "Output"); break;
    case PidOutput1:
    case PidOutput2:
      outputTf_i = stage({static_cast<double>(p.harmonic)}, {1}, d.outputDelay + d.extraOutputDelay, "Output");
      break;
    case PidOutput3: outputTf_i = secondOrder(kTwoPi * d.filteredOutputBw, d.filteredOutputDelay, "Output"); break;
    default: outputTf_i = stage({1}, {1}, 0, "Output");
  }

  const double gain = p.dutGain, bw = p.dutBw, q = p.dutQ;
  switch (p.dutSource) {
    case 0: dutTf_i = stage({gain}, {1}, p.dutDelay, "DUT"); break;
    case 1: {
      const double tau = 1 / (kTwoPi * bw);
      dutTf_i = stage({gain}, {tau, 1}, p.dutDelay, "DUT");
      addTimeConstant(tau, 1);
      break;
    }
    case 2: {
      const double w = kTwoPi * bw;
      dutTf_i = stage({gain * w * w}, {1, 2 * w * p.dutDamping, w * w}, p.dutDelay, "DUT");
      addTimeConstant(1 / w, 2);
      break;
    }
    case 3: {
      const double tau = 2 * q / (kTwoPi * p.dutFCenter);
      dutTf_i = stage({-57.29577951308232}, {tau, 1}, p.dutDelay, "DUT");
      addTimeConstant(tau, 1);
      break;
    }
    case 4:
      dutTf_i = stage({-360}, {1, 0}, p.dutDelay, "DUT");
      // Counted after the demodulator's call to addTimeConstant, which can set the count back to
      // 0.
      ++integratorCount_i;
      break;
    case 5:
      dutTf_i = stage({360 * gain}, {1 / (kTwoPi * bw), 1, 0}, p.dutDelay, "DUT");
      ++integratorCount_i;
      break;
    case 6: {
      const double w = kTwoPi * p.dutFCenter;
      dutTf_i = stage({gain * q * w, 0}, {1, w / q, w * w}, p.dutDelay, "DUT");
      break;
    }
    default: dutTf_i = stage({1}, {1}, p.dutDelay, "DUT");
  }
}

// The sum takes tau once, whatever the order. Only a strictly larger tau becomes dominant, so on a
// tie between demodulator and DUT the demodulator, added first, keeps its order.
void PidModel::addTimeConstant(double tau, std::int64_t order) {
  sumTimeConstants_i += tau;
  if (tau > dominantTimeConstant_i) {
    dominantTimeConstant_i = tau;
    dominantOrder_i = order;
    integratorCount_i = 0;
  }
}

const TransferFn& PidModel::getSystemByIdx(std::size_t index) const {
  switch (index) {
    case 0: return inputTf_i;
    case 1: return demodTf_i;
    case 2: return pidTf_i;
    case 3: return outputTf_i;
    case 4: return dutTf_i;
    default: VQ_THROW(VQException("Unknown system index in PID model."));
  }
}

PidInputSignalType_enum PidModel::getInputSignalType(const std::string& deviceType, std::int64_t index) const {
  const auto found = pidInputMap_i.find({deviceType, index});
  if (found == pidInputMap_i.end()) {
    VQ_THROW(VQException("Invalid or not yet supported pid input signal index " + std::to_string(index) +
                         " for device type " + deviceType + "."));
  }
  return found->second;
}

PidOutputSignalType_enum PidModel::getOutputSignalType(const std::string& deviceType, std::int64_t index) const {
  const auto found = pidOutputMap_i.find({deviceType, index});
  if (found == pidOutputMap_i.end()) {
    VQ_THROW(VQException("Invalid or not yet supported pid output signal index " + std::to_string(index) +
                         " for device type " + deviceType + "."));
  }
  return found->second;
}

// Multiplies the stages first to last, both included, and wraps indices past 4: 4 to 6 gives DUT,
// input, demodulator.
TransferFn PidModel::product(std::uint64_t first, std::uint64_t last) const {
  TransferFn result({1}, {1}, {});
  // An empty range yields unity gain. The test also has to come before the subtraction below,
  // which is unsigned and would wrap.
  if (first > last) return result;
  // Stage indices far outside the ring would make a product without end.
  if (last - first >= kMaxPathStages) VQ_THROW(VQException("Transfer function path too long in PID model."));
  for (std::uint64_t k = first; k <= last; ++k) result = control::mult(result, getSystemByIdx(k % 5));
  return result;
}

// Runs from the stage after tfInput up to and including tfOutput. Input 0 and output 3 give stages
// 1 to 3; input 3 and output 1 give 4 to 6, across the wrap. Equal values give the full ring.
TransferFn PidModel::openPathTf() const {
  const auto a = static_cast<std::uint64_t>(params_i.tfInput);
  const auto b = static_cast<std::uint64_t>(params_i.tfOutput);
  const std::uint64_t end = b > a ? b : b + 5;
  return product(a + 1, end);
}

// Takes the stages openPathTf leaves out, so the two together cover the ring once. Input 0 and
// output 3 give 4 to 5, which is DUT and input; equal values give an empty range and thus unity
// feedback.
TransferFn PidModel::feedbackPathTf() const {
  const auto a = static_cast<std::uint64_t>(params_i.tfInput);
  const auto b = static_cast<std::uint64_t>(params_i.tfOutput);
  const std::uint64_t start = b > a ? b + 1 : b + 6;
  return product(start, a + 5);
}

}  // namespace impl
}  // namespace norvex
