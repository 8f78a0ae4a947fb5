#pragma once
// What the sweeper view shows and offers besides the module's own values:
// the demodulator bandwidth as a time constant, noise-equivalent or 3 dB
// bandwidth, the fixed bandwidth to fall back on, the application presets
// with their help texts, and the settling count of old settings files.

#include <cstdint>
#include <string>

namespace norvex {

// The bandwidth selections of the view: time constant (s), noise-equivalent
// bandwidth (Hz, the module's own quantity), 3 dB bandwidth (Hz).
enum : std::int64_t { TCBW_TIME_CONSTANT = 0, TCBW_NEBW = 1, TCBW_3DB = 2 };

// The module's bandwidth `nebw` as shown under the selection `tcbw`, for a
// filter of `order`, and back. An unknown selection fails with "Illegal
// tc/bw conversion setting.", an order outside 1 to 8 with "Illegal order for
// demodulator." (both VQAPIException).
double bandwidthForDisplay(double nebw, std::int64_t tcbw, std::uint64_t order);
double bandwidthFromDisplay(double shown, std::int64_t tcbw, std::uint64_t order);
// "s" for the time constant, "Hz" for the bandwidths; unknown: the error above.
std::string bandwidthDisplayUnit(std::int64_t tcbw);

// A sweep of an oscillator frequency (the swept node starts with "oscs").
bool isFrequencySweep(const std::string& gridNode);
// The fixed bandwidth to take when the module has none: the user's last
// choice when there is one, else a tenth of the start frequency of a
// frequency sweep, else 100 Hz.
double defaultFixedBandwidth(double userSelected, const std::string& gridNode, double start);

// One application preset: the values the view sets, in the order it sets
// them, and the help text shown with it.
struct SweeperPreset {
  std::int64_t rms;
  std::int64_t normalize;
  double settlingTime;
  double settlingInaccuracy;
  std::int64_t averagingSample;
  double averagingTc;
  double bandwidth;
  std::int64_t bandwidthMode;
  double maxBandwidth;
  double omegaSuppression;
  std::int64_t order;
  bool sincFilter;
  std::string help;
};

// The preset of `application` (0 to 5) in its precise (precision 1) or fast
// (any other precision) variant; another code fails with "Illegal
// application code for the sweeper." (VQAPIException).
SweeperPreset sweeperPreset(std::int64_t application, std::int64_t precision);

// The settling inaccuracy of a settings file's old settling count, given as
// the text the file holds: 15, 50 and 5 map to 1e-4, 1e-7 and 0.01, another
// count v to e^-v (0 for a negative one); text that is not a 32-bit integer
// counts as 15. Logs the conversion as a warning.
double settlingInaccuracyOfCount(const std::string& text);

}  // namespace norvex
