#pragma once
// Cost function of the on-device PID tuning: writes candidate gains into one
// PID controller of the instrument and measures its streamed error signal.

#include "DAQConnection.hpp"
#include "Pather.hpp"
#include "PidAdvisorRecords.hpp"
#include "StateSpace.hpp"
#include "vqAPI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

class Tuner {
public:
  // Subscribes the controller's error stream and sets its rate; when the rate
  // cannot be set the subscription is withdrawn before the error passes.
  Tuner(DAQConnection& connection, const std::string& device, std::uint64_t index, const DeviceParams& deviceParams,
        const PidAdvisorParams& params, const control::InterruptFlag& interrupt);
  Tuner(const Tuner& other);
  Tuner& operator=(const Tuner&) = delete;
  // Unsubscribes the error stream (a failure is only logged).
  ~Tuner();

  // The controller's present settings in the candidate layout (one value per
  // set bit of mode: 1 p, 2 i, 4 d, 8 the derivative limit).
  std::vector<double> getInitVector();
  // Writes the candidate, waits until the device took it and returns the
  // squared variance plus the squared mean of 10000 error samples. While
  // the controller stands switched off the measurement waits; once it is on
  // again, the 10000 samples after its first 10000 are measured anew.
  double operator()(const std::vector<double>& candidate);
  // Writes the candidate without measuring.
  void apply(const std::vector<double>& candidate);

  const std::string& errorPath() const { return errorPath_i; }

private:
  // Writes the candidate; returns its log text.
  std::string write(const std::vector<double>& candidate);

  DAQConnection& connection_i;
  std::string device_i;
  std::uint64_t index_i;
  Pather pather_i;
  DeviceParams deviceParams_i;
  PidAdvisorParams params_i;
  const control::InterruptFlag& interrupt_i;
  std::shared_ptr<VQEvent> event_i;
  std::string errorPath_i;
};

}  // namespace impl
}  // namespace norvex
