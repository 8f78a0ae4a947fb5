/*
 * Turns a stream of demodulator samples into windowed spectra whose length is a power of two.
 * Samples collect in a ring of 2^bits pairs; while it fills, short transforms of its oldest
 * samples serve as previews, and afterwards the whole ring is transformed as often as the overlap
 * allows. The caller appends an event, asks transformDue(), and on true calls doFFT() and then
 * assign(). That order matters: transformDue() picks the length, doFFT() computes bins, scale and
 * resolution for it, and assign() writes them out. A gap in the time stamps or a reset() empties
 * the ring and starts the previews again.
 */
#include "BinaryFFT.hpp"

#include "DemodulatorFilter.hpp"
#include "VQAPIException.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace norvex {
namespace impl {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
}  // namespace

// assign() addresses both tables by position (vectors[0] is the grid, scalars[5] the nenbw), so a
// name moved here needs its index moved there.
const char* const BinaryFFT::kVectorElements[5] = {"grid", "filter", "x", "y", "r"};
const char* const BinaryFFT::kScalarElements[6] = {"bandwidth",  "rate",           "center",
                                                   "resolution", "aliasingreject", "nenbw"};

// The ring holds 2^bits pairs, so 10 bits make a block of 1024. An exponent outside kMinFFTBits to
// kMaxFFTBits throws.
BinaryFFT::BinaryFFT(std::uint64_t bits, std::uint64_t mode, bool absolute, double overlap, std::uint64_t demodIndex,
                     double timeConstant, std::int64_t order, double timeBase, std::uint32_t window)
    : bits_i(bits),
      mode_i(mode),
      fftMode_i(mode),
      absolute_i(absolute),
      overlap_i(overlap),
      demodIndex_i(demodIndex),
      timeConstant_i(timeConstant),
      order_i(order),
      timeBase_i(timeBase),
      window_i(window),
      blockSize_i(std::uint64_t(1) << bits) {
  // Callers keep to the range; a block beyond it could not be counted.
  if (bits < kMinFFTBits || bits > kMaxFFTBits) {
    VQ_THROW(VQAPIException("A zoom FFT block of 2^" + std::to_string(bits) + " samples is not supported."));
  }
}

// Follows fftMode_i, the mode of the last doFFT(), because only that mode's transform object has
// been sized.
std::uint64_t BinaryFFT::planSize() const {
  return fftMode_i == ZOOMFFT_MODE_COMPLEX ? complexTransform_i.planSize() : realTransform_i.planSize();
}

void BinaryFFT::appendData(const VQEvent& event) {
  if (event.valueType != VQ_VALUE_TYPE_DEMOD_SAMPLE || event.count == 0) return;
  appendSamples(event.value.demodSample, event.count);
}

// The caller must pass samples in time order, since continuity is judged by the newest stamp and
// the count alone.
void BinaryFFT::appendSamples(const VQDemodSample* samples, std::size_t count) {
  if (count == 0) return;
  const std::uint64_t newest = samples[count - 1].timeStamp;
  // With a delta of 100, an event of 4 samples must end exactly 400 after the last stamp seen. If
  // it does not, the ring is emptied, this event's samples become its first content, and the delta
  // is learned again from the next event.
  if (deltaKnown_i) {
    // A gap, lost samples or a new rate: start over with this event.
    if (newest - lastTimeStamp_i != std::uint64_t(count) * sampleDelta_i) reset();
  } else if (lastTimeStamp_i != 0) {
    // Spacing across the event border, for when the previous event left only its last stamp
    // behind. Equal stamps give 0, which leaves the delta unknown, so the next event tries again.
    sampleDelta_i = samples[0].timeStamp - lastTimeStamp_i;
    deltaKnown_i = sampleDelta_i != 0;
  } else if (count >= 2) {
    sampleDelta_i = samples[1].timeStamp - samples[0].timeStamp;
    deltaKnown_i = sampleDelta_i != 0;
  }

  // Frequency mode stores the frequency in the first half of the pair, where fillInput() expects
  // it; the other modes store x and y.
  const bool frequency = mode_i == ZOOMFFT_MODE_FREQUENCY;
  for (std::size_t i = 0; i < count; ++i) {
    const VQDemodSample& s = samples[i];
    const std::pair<double, double> pair = frequency ? std::make_pair(s.frequency, 0.0) : std::make_pair(s.x, s.y);
    if (samples_i.size() < blockSize_i) {
      samples_i.push_back(pair);
      continue;
    }
    // Once the ring is full, writePos_i marks the oldest pair as well as the next one to
    // overwrite. While it fills, writePos_i stays 0, which is also the oldest pair, so fillInput()
    // can start there in both states.
    samples_i[writePos_i] = pair;
    if (++writePos_i == blockSize_i) writePos_i = 0;
  }
  newSamples_i += count;
  lastTimeStamp_i = newest;
  centerFrequency_i = samples[count - 1].frequency;
  // A full transform waits for this flag, because the resolution is computed from the sample
  // delta.
  streamValid_i = deltaKnown_i;
}

// Going back to kMinFFTBits makes the previews run again. The write position has to return to 0
// together with the clearing, since push_back fills from the front. The old sampleDelta_i stays in
// place but no longer counts as known.
void BinaryFFT::reset() {
  lastTimeStamp_i = 0;
  deltaKnown_i = false;
  writePos_i = 0;
  level_i = kMinFFTBits;
  streamValid_i = false;
  newSamples_i = 0;
  fullTransform_i = false;
  samples_i.clear();
}

// Decides on the next transform and sets its length in fftSize_i. It changes state when it answers
// true, so each true must be followed by one doFFT(); asking twice would skip a preview.
bool BinaryFFT::transformDue() {
  if (level_i < bits_i) {
    // Previews of the oldest 16, 32, ... samples while the ring fills.
    fullTransform_i = false;
    // With bits_i at 6 the previews have 16 and 32 points; level_i then equals bits_i and the
    // 64-point transforms begin. One call grants one preview at most, even if a large event filled
    // the ring at once.
    const std::uint64_t size = std::uint64_t(1) << level_i;
    if (samples_i.size() < size) return false;
    fftSize_i = size;
    ++level_i;
    return true;
  }
  fftSize_i = std::uint64_t(1) << level_i;
  // With an overlap of 0.75 and a block of 1024, 256 new samples are enough for the next
  // transform. The first one also needs the ring to be full.
  if (streamValid_i && samples_i.size() >= fftSize_i &&
      double(newSamples_i) >= (1.0 - overlap_i) * double(blockSize_i)) {
    newSamples_i = 0;
    fullTransform_i = true;
    return true;
  }
  fullTransform_i = false;
  return false;
}

const std::vector<double>& BinaryFFT::windowTable(const FFTWindow& window, std::uint64_t n) {
  // Evaluating cosines for a whole block is costly, so the weights are kept until length or kind
  // changes.
  if (windowTable_i.size() != n || windowTableKind_i != window_i) {
    windowTable_i.resize(n);
    for (std::uint64_t k = 0; k < n; ++k) windowTable_i[k] = window.w(k);
    windowTableKind_i = window_i;
  }
  return windowTable_i;
}

void BinaryFFT::fillInput(std::uint64_t n, const FFTWindow& window) {
  const std::vector<double>& w = windowTable(window, n);
  // The oldest n pairs in two runs: from the write position to the ring's
  // end, then from its start.
  const std::uint64_t firstRun = std::min<std::uint64_t>(n, samples_i.size() - writePos_i);
  // In a full ring of 8 with writePos_i at 3, the first run covers elements 3 to 7 as k = 0 to 4,
  // and the second covers elements 0 to 2 as k = 5 to 7.
  auto forEachPair = [&](auto&& take) {
    const std::pair<double, double>* run = samples_i.data() + writePos_i;
    for (std::uint64_t k = 0; k < firstRun; ++k) take(k, run[k]);
    run = samples_i.data() - firstRun;
    for (std::uint64_t k = firstRun; k < n; ++k) take(k, run[k]);
  };
  switch (fftMode_i) {
    case ZOOMFFT_MODE_COMPLEX: {
      complexTransform_i.resize(n);
      std::complex<double>* input = complexTransform_i.input_i.data();
      forEachPair([&](std::uint64_t k, const std::pair<double, double>& p) {
        input[k] = {w[k] * p.first, w[k] * p.second};
      });
      return;
    }
    case ZOOMFFT_MODE_AMPLITUDE: {
      realTransform_i.resize(n);
      double* input = realTransform_i.input_i.data();
      forEachPair([&](std::uint64_t k, const std::pair<double, double>& p) {
        input[k] = w[k] * std::sqrt(p.first * p.first + p.second * p.second);
      });
      return;
    }
    case ZOOMFFT_MODE_PHASE:
    case ZOOMFFT_MODE_DTHETA: {
      realTransform_i.resize(n);
      phase_i.resize(n);
      double offset = 0.0;
      double previous = 0.0;
      forEachPair([&](std::uint64_t k, const std::pair<double, double>& p) {
        // Unwraps the phase. A step from 3.0 to -3.0 is -6.0, below -pi, so 2 pi is added from
        // here on and the point becomes about 3.28 instead of a false jump. The comparison uses
        // the raw angles, while the offset accumulates.
        const double theta = std::atan2(p.second, p.first);
        if (k != 0) {
          const double d = theta - previous;
          if (d < -kPi) offset += kTwoPi;
          if (d > kPi) offset -= kTwoPi;
        }
        previous = theta;
        phase_i[k] = theta + offset;
      });
      // Detrended through the first and the last point.
      const double first = phase_i[0];
      // Without this a steady frequency offset, a ramp in the phase, would leak over the whole
      // spectrum. The division needs n >= 2, which doFFT() checks.
      const double slope = (phase_i[n - 1] - first) / double(n - 1);
      double* input = realTransform_i.input_i.data();
      for (std::uint64_t k = 0; k < n; ++k) input[k] = w[k] * (phase_i[k] - double(k) * slope - first);
      return;
    }
    case ZOOMFFT_MODE_FREQUENCY: {
      realTransform_i.resize(n);
      double* input = realTransform_i.input_i.data();
      forEachPair([&](std::uint64_t k, const std::pair<double, double>& p) { input[k] = w[k] * p.first; });
      return;
    }
    default: VQ_THROW(VQAPIException("Illegal mode setting for zoom FFT."));
  }
}

// Needs a length chosen by transformDue() and throws if the ring holds fewer samples than that.
void BinaryFFT::doFFT() {
  const std::uint64_t n = fftSize_i;
  if (n < 2 || n > samples_i.size()) {
    VQ_THROW(VQException("A transform of " + std::to_string(n) + " points from " + std::to_string(samples_i.size()) +
                         " buffered samples."));
  }
  // Fixes the mode for this transform, so that planSize(), filterTable() and assign() read the
  // matching output.
  fftMode_i = mode_i;
  // The inverse of the time the block spans: samples 1 ms apart and 1000 points would give 1 Hz
  // per bin.
  resolution_i = 1.0 / (double(sampleDelta_i) * (timeBase_i * double(n)));
  const std::unique_ptr<FFTWindow> window = createFFTWindow(window_i, n);
  // Dividing by the window's gain and by n makes the bins amplitudes that do not depend on window
  // or length.
  amplitudeScale_i = 1.0 / window->gain() / double(n);
  nenbw_i = window->NENBW();
  fillInput(n, *window);
  if (fftMode_i == ZOOMFFT_MODE_COMPLEX) {
    complexTransform_i.execute();
  } else {
    realTransform_i.execute();
  }
  // The next full transform has to wait for another append.
  streamValid_i = false;
}

// Magnitude of a cascade of order_i equal low-pass sections. At u = 1 one section gives 0.707 and
// two give 0.5.
double BinaryFFT::filterResponse(double frequency) const {
  const double u = kTwoPi * timeConstant_i * std::fabs(frequency);
  if (u == 0.0) return 1.0;
  // |(1 + iu)^-order| = (1 + u^2)^(-order/2).
  const double section = 1.0 / std::sqrt(1.0 + u * u);
  // Small orders use repeated multiplication; pow covers the rest, negative orders included.
  if (order_i < 0 || order_i > 16) return std::pow(section, double(order_i));
  double response = 1.0;
  for (std::int64_t i = 0; i < order_i; ++i) response *= section;
  return response;
}

const std::vector<double>& BinaryFFT::filterTable(std::uint64_t count) const {
  const bool complex = fftMode_i == ZOOMFFT_MODE_COMPLEX;
  // The sign of the count separates the two-sided layout from the one-sided one, whose frequencies
  // start at 0.
  const double key[4] = {double(count) * (complex ? -1.0 : 1.0), resolution_i, timeConstant_i, double(order_i)};
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): bit for bit, so that a NaN setting matches.
  if (filterTable_i.size() != count || std::memcmp(key, filterTableKey_i, sizeof key) != 0) {
    filterTable_i.resize(count);
    // NOLINTNEXTLINE(bugprone-integer-division): the zero point is a whole bin index.
    const double zeroPoint = complex ? double(fftSize_i / 2 - 1) : 0.0;
    for (std::uint64_t i = 0; i < count; ++i) filterTable_i[i] = filterResponse((double(i) - zeroPoint) * resolution_i);
    std::memcpy(filterTableKey_i, key, sizeof key);
  }
  return filterTable_i;
}

// Fills the cluster from the last doFFT(). The time stamp is written first; if one of the named
// elements is absent, everything else stays as it was.
void BinaryFFT::assign(vqAnyCluster& cluster) const {
  cluster.timeStamp = lastTimeStamp_i;
  std::vector<double>* vectors[5];
  std::vector<double>* scalars[6];
  for (int i = 0; i < 5; ++i) {
    auto found = cluster.elements.find(kVectorElements[i]);
    if (found == cluster.elements.end()) return;
    vectors[i] = &found->second;
  }
  for (int i = 0; i < 6; ++i) {
    auto found = cluster.elements.find(kScalarElements[i]);
    if (found == cluster.elements.end()) return;
    scalars[i] = &found->second;
  }
  const std::uint64_t n = fftSize_i;
  const bool complex = fftMode_i == ZOOMFFT_MODE_COMPLEX;
  // For n = 16 this makes 15 points in complex mode, with 0 Hz at index 7, and 9 points otherwise.
  const std::uint64_t count = complex ? n - 1 : n / 2 + 1;
  for (std::vector<double>* v : vectors) v->resize(count);
  double* grid = vectors[0]->data();
  double* x = vectors[2]->data();
  double* y = vectors[3]->data();
  double* r = vectors[4]->data();
  const std::vector<double>& filter = filterTable(count);
  std::copy(filter.begin(), filter.end(), vectors[1]->begin());
  const double base = absolute_i ? centerFrequency_i : 0.0;
  const double scale = amplitudeScale_i;

  // One point: the scaled bin, its magnitude and its frequency.
  auto put = [&](std::uint64_t i, const std::complex<double>& bin, double m, double f) {
    const double re = scale * bin.real() * m;
    const double im = scale * bin.imag() * m;
    x[i] = re;
    y[i] = im;
    r[i] = std::sqrt(re * re + im * im);
    grid[i] = base + f;
  };
  if (complex) {
    // Negative frequencies first (bins n/2 + 1 .. n - 1), then 0 .. n/2 - 1;
    // the Nyquist bin is left out. Point i lies at (i - (n/2 - 1)) * df.
    const std::complex<double>* c = complexTransform_i.output_i.data();
    const std::uint64_t zero = n / 2 - 1;
    for (std::uint64_t i = 0; i < zero; ++i) put(i, c[n / 2 + 1 + i], 1.0, (double(i) - double(zero)) * resolution_i);
    for (std::uint64_t i = zero; i < count; ++i) put(i, c[i - zero], 1.0, (double(i) - double(zero)) * resolution_i);
  } else {
    const std::complex<double>* c = realTransform_i.output_i.data();
    const bool derivative = fftMode_i == ZOOMFFT_MODE_DTHETA;
    for (std::uint64_t j = 0; j < count; ++j) {
      const double f = double(j) * resolution_i;
      // One-sided amplitudes; in mode 4 the spectrum of d theta / dt / 2 pi.
      double m = j == 0 ? 1.0 : 2.0;
      // Differentiating in time multiplies a bin by 2 pi f; divided by 2 pi, the factor f remains
      // and the result is in Hz. The 0 Hz bin thereby becomes 0.
      if (derivative) m = j == 0 ? f : 2.0 * f;
      put(j, c[j], m, f);
    }
  }

  for (std::vector<double>* v : scalars) v->resize(1);
  const double rate = sampleDelta_i != 0 ? 1.0 / (double(sampleDelta_i) * timeBase_i) : 0.0;
  // The filter's figures need an order it has; any other gives no bandwidth.
  (*scalars[0])[0] = order_i >= 1 && order_i <= 8 ? DemodulatorFilter(std::uint64_t(order_i)).tc2nebw(timeConstant_i)
                                                  : kNaN;
  (*scalars[1])[0] = rate;
  (*scalars[2])[0] = centerFrequency_i;
  (*scalars[3])[0] = resolution_i;
  (*scalars[4])[0] = rate != 0.0 ? -20.0 * std::log10(filterResponse(std::fabs(0.5 * rate))) : 0.0;
  (*scalars[5])[0] = nenbw_i;
}

}  // namespace impl
}  // namespace norvex
