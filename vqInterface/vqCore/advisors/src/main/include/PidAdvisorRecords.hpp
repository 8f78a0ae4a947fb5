#pragma once
// The two records the PID advisor's loop model is built from: the constants
// of an instrument family and the working copy of the model parameters.

#include <cstdint>
#include <string>

namespace norvex {
namespace impl {

struct DeviceParams {
  double directInputDelay = 1e-6;       // s
  double directInputBw = 100000;        // Hz
  double filteredOutputDelay = 1.1e-6;  // s
  double filteredOutputBw = 7e6;        // Hz
  double demodInputDelay = 2e-7;        // s
  double demodDelay = 1.2e-6;           // s
  double demodInputScale = 1.0;
  double outputDelay = 4.6e-7;     // s
  double extraOutputDelay = 1e-7;  // s
  double maxDerivativeBw = 1.4e7;  // Hz
  double pidDelay = 0;             // s
  double reservedTime = 1.5e-8;    // s, carried only
  double maxFrequency = 6e8;       // Hz
  std::string deviceType;

  // Stores the type and loads its family's constants; an unknown type is
  // logged and throws "Unknown device type.".
  void setDeviceType(const std::string& type);
};

struct PidAdvisorParams {
  std::int64_t tfInput = 1;
  std::int64_t tfOutput = 1;
  std::int64_t tfClosedLoop = 1;
  double p = 0;
  double i = 0;                   // 1/s
  double d = 0;                   // s
  double dLimitTimeConstant = 0;  // s
  double rate = 14060000;         // Hz
  std::int64_t input = 0;
  std::int64_t inputChannel = 0;
  std::int64_t output = 0;
  std::int64_t mode = 3;    // bits 1, 2, 4, 8: p, i, d, dLimitTimeConstant
  double targetBw = 10000;  // Hz
  std::int64_t autoBw = 1;
  bool modelChanged = true;
  std::int64_t dutSource = 4;
  double dutDelay = 0;  // s
  double dutGain = 1.0;
  double dutBw = 1000;         // Hz
  double dutFCenter = 100000;  // Hz
  double dutDamping = 0.707;
  double dutQ = 10;
  std::int64_t harmonic = 0;
  double timeConstant = 0;  // s
  std::int64_t order = 0;
  double timeStart = 0;     // s
  double timeStop = 60;     // s
  double freqStart = 0.01;  // Hz
  double freqStop = 10000;  // Hz
  double advancedMode = 0;
};

}  // namespace impl
}  // namespace norvex
