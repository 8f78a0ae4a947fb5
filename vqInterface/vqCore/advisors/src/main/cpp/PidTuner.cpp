#include "PidTuner.hpp"

#include "AsciiCase.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace norvex {
namespace impl {

namespace {

constexpr std::uint64_t kSamples = 10000;
constexpr int kPollTimeoutMs = 200;
constexpr double kStreamRate = 220000;
const char* const kGainPaths[4] = {"/$device$/pids/$pid$/p", "/$device$/pids/$pid$/i", "/$device$/pids/$pid$/d",
                                   "/$device$/pids/$pid$/dlimittimeconstant"};
const char* const kGainLabels[4] = {"P = ", "I = ", "D = ", "D Limit TC = "};

std::shared_ptr<VQEvent> allocateEvent() {
  VQEvent* event = vqAPIAllocateEventEx();
  if (event == nullptr) VQ_THROW(VQAPIException(VQ_RESULT_ALLOCATION_FAILED));
  try {
    return std::shared_ptr<VQEvent>(event, vqAPIDeallocateEventEx);
  } catch (...) {
    vqAPIDeallocateEventEx(event);
    throw;
  }
}

}  // namespace

Tuner::Tuner(DAQConnection& connection, const std::string& device, std::uint64_t index,
             const DeviceParams& deviceParams, const PidAdvisorParams& params, const control::InterruptFlag& interrupt)
    : connection_i(connection),
      device_i(device),
      index_i(index),
      deviceParams_i(deviceParams),
      params_i(params),
      interrupt_i(interrupt),
      event_i(allocateEvent()) {
  pather_i.arg("device", device_i);
  pather_i.arg("pid", index_i);
  // Compared with event paths, which the server writes in lower case.
  errorPath_i = lowerAscii(pather_i.str("/$device$/pids/$pid$/stream/error"));
  connection_i.subscribe(pather_i.str("/$device$/pids/$pid$/stream/error"));
  try {
    connection_i.setDouble(pather_i.str("/$device$/pids/$pid$/stream/rate"), kStreamRate);
  } catch (...) {
    // No destructor runs for a half-built tuner: withdraw the subscription.
    try {
      connection_i.unsubscribe(pather_i.str("/$device$/pids/$pid$/stream/error"));
    } catch (const VQException&) {
      VQLOG(warning) << "Could not unsubscribe PID stream.";
    }
    throw;
  }
}

Tuner::Tuner(const Tuner& other)
    : connection_i(other.connection_i),
      device_i(other.device_i),
      index_i(other.index_i),
      pather_i(other.pather_i),
      deviceParams_i(other.deviceParams_i),
      params_i(other.params_i),
      interrupt_i(other.interrupt_i),
      event_i(other.event_i),
      errorPath_i(other.errorPath_i) {}

Tuner::~Tuner() {
  try {
    connection_i.unsubscribe(pather_i.str("/$device$/pids/$pid$/stream/error"));
  } catch (const VQException&) {
    VQLOG(warning) << "Could not unsubscribe PID stream.";
  }
}

std::vector<double> Tuner::getInitVector() {
  std::vector<double> start;
  for (int bit = 0; bit < 4; ++bit) {
    if (params_i.mode & (1 << bit)) start.push_back(connection_i.getDouble(pather_i.str(kGainPaths[bit])));
  }
  return start;
}

std::string Tuner::write(const std::vector<double>& candidate) {
  std::ostringstream text;
  std::size_t next = 0;
  for (int bit = 0; bit < 4; ++bit) {
    if (!(params_i.mode & (1 << bit))) continue;
    const double value = candidate.at(next++);
    connection_i.setDouble(pather_i.str(kGainPaths[bit]), value);
    text << kGainLabels[bit] << value;
  }
  return text.str();
}

void Tuner::apply(const std::vector<double>& candidate) {
  // Written whether or not the log takes the line.
  const std::string text = write(candidate);
  VQLOG(status) << text;
  connection_i.sync();
}

double Tuner::operator()(const std::vector<double>& candidate) {
  const std::string text = write(candidate);
  VQLOG(status) << text;
  connection_i.sync();

  std::uint64_t n = 0;
  double mean = 0;
  double m2 = 0;
  // Samples of a loop begun again still to let pass before it is measured.
  std::uint64_t settling = 0;
  VQEvent& event = *event_i;
  while (n < kSamples) {
    if (interrupt_i) VQ_THROW(control::VQInterruptException());
    if (!connection_i.isConnected()) VQ_THROW(VQAPIException(VQ_RESULT_CONNECTION));
    connection_i.pollData(&event, kPollTimeoutMs);
    // The controller stands switched off (by anyone: the connection watches
    // its enable and stream rate). What the window took is not the loop
    // that runs once it is on again, and that loop starts from rest: the
    // window begins anew, one window's length after the new start.
    if (connection_i.streamSwitchedOff(errorPath_i)) {
      n = 0;
      mean = 0;
      m2 = 0;
      settling = kSamples;
      continue;
    }
    if (event.valueType == 0 || event.count == 0) continue;
    const std::size_t length = strnlen(event.path, VQ_EVENT_PATH_SIZE);
    if (lowerAscii(std::string(event.path, length)) != errorPath_i) continue;
    const bool plain = event.valueType == VQ_VALUE_TYPE_DOUBLE_DATA;
    // Never past the event's data area, whatever count it claims.
    const std::size_t fit = VQ_EVENT_DATA_SIZE / (plain ? sizeof(double) : sizeof(VQTimedDouble));
    const std::size_t count = std::min<std::size_t>(event.count, fit);
    for (std::size_t j = 0; j < count && n < kSamples; ++j) {
      if (settling > 0) {
        --settling;
        continue;
      }
      const double x = plain ? event.value.doubleData[j] : event.value.doubleDataTS[j].value;
      ++n;
      const double delta = x - mean;
      mean += delta / static_cast<double>(n);
      m2 += (x - mean) * delta;
    }
  }
  const double variance = m2 / static_cast<double>(n);
  return variance * variance + mean * mean;
}

}  // namespace impl
}  // namespace norvex
