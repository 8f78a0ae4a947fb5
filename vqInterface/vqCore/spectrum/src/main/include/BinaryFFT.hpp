#pragma once
// The spectrum block of one demodulator in the zoom FFT module: a ring of the
// newest 2^bit samples, the gap watch on their timestamps, the progressive
// start (spectra of the oldest 16, 32, ... samples while the ring fills) and
// the windowed transform of the chosen quantity into a scaled spectrum record.
// Used by the module thread only.

#include "DAQSamples.hpp"
#include "DAQWindow.hpp"
#include "FFTWInterface.hpp"
#include "vqAPI.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace norvex {
namespace impl {

// The quantity a block transforms.
enum ZoomFFTMode : std::uint64_t {
  ZOOMFFT_MODE_COMPLEX = 0,    // x + iy, two-sided
  ZOOMFFT_MODE_AMPLITUDE = 1,  // r
  ZOOMFFT_MODE_PHASE = 2,      // unwrapped, detrended theta
  ZOOMFFT_MODE_FREQUENCY = 3,  // demodulator frequency
  ZOOMFFT_MODE_DTHETA = 4      // d theta / dt / 2 pi
};

// Exponents a block is made for: below 4 no spectrum could ever be taken, and
// 2^bit samples are counted in a signed 32-bit integer.
constexpr std::uint64_t kMinFFTBits = 4;
constexpr std::uint64_t kMaxFFTBits = 30;

class BinaryFFT {
public:
  BinaryFFT(std::uint64_t bits, std::uint64_t mode, bool absolute, double overlap, std::uint64_t demodIndex,
            double timeConstant, std::int64_t order, double timeBase, std::uint32_t window);
  BinaryFFT(const BinaryFFT&) = delete;
  BinaryFFT& operator=(const BinaryFFT&) = delete;

  // The samples of one demodulator sample event (at least one).
  void appendData(const VQEvent& event);
  void appendSamples(const VQDemodSample* samples, std::size_t count);
  void reset();
  // Whether the samples appended last make a transform due; sets the
  // transform length and whether it is a full one.
  bool transformDue();
  // Transforms the oldest fftSize() buffered samples in time order.
  void doFFT();
  // Writes the latest transform into a cluster holding the result elements.
  void assign(vqAnyCluster& cluster) const;

  void setFFTSize(std::uint64_t n) { fftSize_i = n; }
  std::uint64_t fftSize() const { return fftSize_i; }
  std::uint64_t bits() const { return bits_i; }
  std::uint64_t blockSize() const { return blockSize_i; }
  bool fullTransform() const { return fullTransform_i; }
  std::size_t buffered() const { return samples_i.size(); }
  std::uint64_t level() const { return level_i; }
  std::uint64_t demodIndex() const { return demodIndex_i; }
  std::uint64_t lastTimeStamp() const { return lastTimeStamp_i; }
  std::uint64_t planSize() const;
  // Device reports of the demodulator's filter.
  void setTimeConstant(double timeConstant) { timeConstant_i = timeConstant; }
  void setOrder(std::int64_t order) { order_i = order; }

  // The names of the elements a result cluster carries, vectors first.
  static const char* const kVectorElements[5];
  static const char* const kScalarElements[6];

private:
  // Fills the transform input for `mode` from the ring.
  void fillInput(std::uint64_t n, const FFTWindow& window);
  double filterResponse(double frequency) const;
  // The window's coefficients for this length and kind, computed once per
  // length: a cosine per sample would cost more than the transform.
  const std::vector<double>& windowTable(const FFTWindow& window, std::uint64_t n);
  // The filter response at every output point, kept while the length, the
  // spacing and the filter stay.
  const std::vector<double>& filterTable(std::uint64_t count) const;

  FFTWComplexToComplex complexTransform_i;
  FFTWRealToComplex realTransform_i;
  std::uint64_t bits_i;
  std::uint64_t mode_i;
  std::uint64_t fftMode_i;
  bool absolute_i;
  double overlap_i;
  std::uint64_t demodIndex_i;
  double timeConstant_i;
  std::int64_t order_i;
  double timeBase_i;
  std::uint32_t window_i;
  std::uint64_t blockSize_i;
  std::uint64_t writePos_i = 0;
  double resolution_i = 0;
  std::uint64_t sampleDelta_i = 0;
  bool deltaKnown_i = false;
  double amplitudeScale_i = 1;
  double nenbw_i = 1;
  std::uint64_t newSamples_i = 0;
  std::uint64_t level_i = kMinFFTBits;
  std::uint64_t fftSize_i = 0;
  bool fullTransform_i = false;
  bool streamValid_i = false;
  std::vector<std::pair<double, double>> samples_i;
  std::uint64_t lastTimeStamp_i = 0;
  double centerFrequency_i = 0;
  // Unwrapped phases of the transform being filled (modes 2 and 4).
  std::vector<double> phase_i;
  std::vector<double> windowTable_i;
  std::uint32_t windowTableKind_i = 0;
  mutable std::vector<double> filterTable_i;
  mutable double filterTableKey_i[4] = {0, 0, 0, 0};
};

}  // namespace impl
}  // namespace norvex
