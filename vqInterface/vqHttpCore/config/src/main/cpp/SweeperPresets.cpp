#include "SweeperPresets.hpp"

#include "DemodulatorFilter.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <cmath>
#include <cstdint>
#include <sstream>

namespace norvex {

namespace {

[[noreturn]] void illegalSelection() { VQ_THROW(VQAPIException("Illegal tc/bw conversion setting.")); }

struct PresetRow {
  std::int64_t rms, normalize;
  double settlingTime;
  double inaccuracy[2];
  std::int64_t averagingSample[2];
  double averagingTc[2];
  double maxBandwidth[2];
  double omegaSuppression[2];
  std::int64_t order;
  bool sincFilter;
  const char* help;
};

// Per code, the precise and the fast value where the two differ.
const PresetRow kPresets[] = {
    {0,
     0,
     0,
     {1e-4, 0.01},
     {1, 1},
     {0, 0},
     {1250000, 1250000},
     {40, 40},
     4,
     false,
     "Only one data sample is acquired per sweeper point. This application "
     "mode is best suited for sweeps with full frequency coverage. For narrow frequency band "
     "sweeping use the Frequency Response Analyzer (FRA) application mode."},
    {0,
     0,
     0,
     {1e-4, 0.01},
     {1000, 100},
     {15, 5},
     {1250000, 1250000},
     {40, 40},
     4,
     false,
     "Multiple data samples are acquired per sweeper point of which "
     "the average value is displayed. This application mode is best suited for "
     "sweeps with full frequency coverage. The averaging helps to reduce the noise."},
    {1,
     1,
     0,
     {1e-7, 1e-4},
     {1000, 100},
     {50, 15},
     {1250000, 1250000},
     {40, 40},
     4,
     false,
     "Multiple data samples are acquired per sweeper point of which the "
     " standard deviation is displayed (e.g. to determine input noise). "
     " Spectral density is enabled to get the noise value. For input noise "
     " measurements select the x-value as input signal in the 'Control' subtab."},
    {0,
     0,
     0.01,
     {1e-4, 0.01},
     {1000, 100},
     {15, 5},
     {100, 1000},
     {40, 40},
     8,
     false,
     "Narrow band frequency response analysis. Averaging is enabled. "
     "This application mode is optimal for excitation-response analysis with "
     "low noise requirements. Increase the settling time if the analysed physical "
     "system adds additional delays."},
    {0,
     0,
     0,
     {1e-4, 0.01},
     {1000, 100},
     {15, 5},
     {1250000, 1250000},
     {100, 80},
     8,
     false,
     "Optimized parameters for 3-omega application. Averaging is enabled. "
     "Sets the bandwidth of the demods such that omega is suppressed by 100dB or 80dB "
     "for slow or fast sweeping, respectively. Use high order filters to get minimal "
     "impact on sweep time. Configure 3 demods for harmonics 1, 2, 3, enable data "
     "transfer and select the demods on the 'Control' subtab."},
    {0,
     0,
     0.01,
     {1e-4, 0.01},
     {1000, 100},
     {0, 0},
     {100, 1000},
     {40, 40},
     8,
     true,
     "Optimized parameters for low frequency response analysis (FRA) "
     "using the sinc filter. Averaging is off. The sinc filter will be automatically "
     "enabled for frequencies below 50Hz."},
};

}  // namespace

double bandwidthForDisplay(double nebw, std::int64_t tcbw, std::uint64_t order) {
  const DemodulatorFilter filter(order);
  switch (tcbw) {
    case TCBW_TIME_CONSTANT: return filter.nebw2tc(nebw);
    case TCBW_NEBW: return nebw;
    case TCBW_3DB: return filter.tc2bw3dB(filter.nebw2tc(nebw));
    default: illegalSelection();
  }
}

double bandwidthFromDisplay(double shown, std::int64_t tcbw, std::uint64_t order) {
  const DemodulatorFilter filter(order);
  switch (tcbw) {
    case TCBW_TIME_CONSTANT: return filter.tc2nebw(shown);
    case TCBW_NEBW: return shown;
    case TCBW_3DB: return filter.bw3dB2nebw(shown);
    default: illegalSelection();
  }
}

std::string bandwidthDisplayUnit(std::int64_t tcbw) {
  switch (tcbw) {
    case TCBW_TIME_CONSTANT: return "s";
    case TCBW_NEBW:
    case TCBW_3DB: return "Hz";
    default: illegalSelection();
  }
}

bool isFrequencySweep(const std::string& gridNode) { return gridNode.compare(0, 4, "oscs") == 0; }

double defaultFixedBandwidth(double userSelected, const std::string& gridNode, double start) {
  // NaN is a choice too: only an exact 0 means none.
  if (userSelected != 0.0) return userSelected;
  return isFrequencySweep(gridNode) ? 0.1 * start : 100.0;
}

SweeperPreset sweeperPreset(std::int64_t application, std::int64_t precision) {
  if (std::uint64_t(application) > 5) VQ_THROW(VQAPIException("Illegal application code for the sweeper."));
  const PresetRow& row = kPresets[application];
  const int v = precision == 1 ? 0 : 1;
  return SweeperPreset{row.rms,
                       row.normalize,
                       row.settlingTime,
                       row.inaccuracy[v],
                       row.averagingSample[v],
                       row.averagingTc[v],
                       0.0,
                       0,
                       row.maxBandwidth[v],
                       row.omegaSuppression[v],
                       row.order,
                       row.sincFilter,
                       row.help};
}

double settlingInaccuracyOfCount(const std::string& text) {
  std::int32_t count = 15;
  std::istringstream in(text);
  std::int32_t read = 0;
  if (in >> read && (in >> std::ws).eof()) count = read;
  double inaccuracy = 0;
  switch (count) {
    case 15: inaccuracy = 1e-4; break;
    case 50: inaccuracy = 1e-7; break;
    case 5: inaccuracy = 0.01; break;
    default:
      // A negative count, taken as an unsigned number, settles to nothing.
      inaccuracy = count < 0 ? 0.0 : std::exp(-double(count));
  }
  VQLOG(warning) << "Setting file prior 14.08. Will convert settling tc value " << count << " to settling precision "
                 << inaccuracy;
  return inaccuracy;
}

}  // namespace norvex
