#pragma once
// The sweeper's plan arithmetic, apart from any device: the grid, the
// per-point bandwidth, time constant, settling and averaging, the scan orders
// and the binary scan's choice of the next point.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

// Bandwidth modes of the sweeper.
enum bandwidth_enum : std::uint32_t { BANDWIDTH_MANUAL = 0, BANDWIDTH_FIXED = 1, BANDWIDTH_AUTO = 2 };

// Scan codes: 0 sequential, 1 binary, 2 forward then backward, 3 reverse.
enum scan_enum : std::uint64_t { SCAN_SEQUENTIAL = 0, SCAN_BINARY = 1, SCAN_BIDIRECTIONAL = 2, SCAN_REVERSE = 3 };

// The values a swept node takes as the device writes them. An oscillator's
// frequency word holds 0 up to the clock base in steps of clock x 2^-48, and
// the device takes the nearest end of a value beyond; of any other node the
// sweeper knows no limits and the device's own answer tells.
struct SweepReach {
  double lowest = -std::numeric_limits<double>::infinity();
  double highest = std::numeric_limits<double>::infinity();
  // The first point of a logarithmic grid, which cannot start at 0 or below.
  double smallestPositive = 0;
};

// Whether `nodePath` (a full device path) is an oscillator's frequency.
bool isOscillatorFrequency(const std::string& nodePath);

// The reach of `nodePath` on a device of `clockBase` Hz.
SweepReach sweepReach(const std::string& nodePath, double clockBase);

// Start and stop as a sweep takes them: within the reach, above 0 on a
// logarithmic grid, and start below stop, where the end the client did not
// change last moves 0.01 away from the other. NaN stays NaN.
struct SweepEnds {
  double start = 0, stop = 0;
  bool reordered = false;  // start was not below stop
};
SweepEnds sweepEnds(double start, double stop, bool startChanged, const SweepReach& reach, bool logarithmic);

// `count` points from start to stop, linear or logarithmic.
std::vector<double> sweepGrid(double start, double stop, std::uint64_t count, bool logarithmic);

// The attenuation rule's corner factor: a cascade of `order` first-order
// sections at omegaFactor x f attenuates f by `suppressionDb`.
double omegaFactor(double suppressionDb, std::int64_t order);

// What the per-point plan depends on.
struct PlanInput {
  std::vector<double> grid;
  bool fastMode = false;
  std::uint32_t bandwidthControl = BANDWIDTH_AUTO;
  double bandwidth = 0;  // the working bandwidth after the set-up
  std::int64_t order = 1;
  bool sincFilter = false;
  bool sincAny = false;
  double maxBandwidth = 0;  // the cap for `order`
  double omegaFactor = 1e9;
  bool anySubscribed = false;
  double settlingTime = 0;
  double settlingFactor = 0;  // time constants to settle
  bool boxcarOnSwept = false;
  double sweptPeriods = 0;
  double otherBoxcarTime = 0;
  double averagingTc = 0;
};

struct Plan {
  std::vector<double> bandwidths, timeConstants, settlingTimes, averagingUnits;
  std::vector<std::uint8_t> sincFlags;
  double totalTime = 0;  // without the per-point overhead
};

Plan planPoints(const PlanInput& in);

// Puts the grid and the plan in measuring order: code 2 appends the
// descending run (and doubles the time), code 3 reverses.
void applyScanOrder(std::uint64_t scan, std::vector<double>& grid, Plan& plan);

// The smallest 2^k - 1 above `count`.
std::uint64_t binaryStartMask(std::uint64_t count);

// The binary scan: passes with a shrinking mask pick the indices holding all
// its bits that no pass took yet, so a coarse curve appears first.
class BinaryScan {
public:
  void reset(std::uint64_t count) {
    mask_i = binaryStartMask(count);
    visited_i.assign(count, 0);
    index_i = 0;
  }
  // The next index to measure; false once every index was taken.
  bool next(std::uint64_t& index);
  // For a fresh scan of `count` points: 127 for 100.
  std::uint64_t mask() const { return mask_i; }

private:
  std::uint64_t mask_i = ~std::uint64_t(0);
  std::vector<std::uint8_t> visited_i;
  std::uint64_t index_i = 0;
};

}  // namespace impl
}  // namespace norvex
