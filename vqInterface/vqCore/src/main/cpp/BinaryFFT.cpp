/*
 * Turns a stream of demodulator samples into windowed, amplitude-scaled spectra. Appending fills a
 * ring of 2^bits value pairs and watches the time stamps, starting over when they break step.
 * After an append, transformDue() chooses the length, doFFT() transforms that many samples, and
 * assign() writes the result into a cluster; they must run in this order, because each relies on
 * the length, mode and scale the earlier ones left in the members.
 */
#include "BinaryFFT.hpp"

#include "DemodulatorFilter.hpp"
#include "VQAPIException.hpp"

#include <cmath>
#include <memory>

namespace norvex {
namespace impl {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
}  // namespace

// assign() picks elements by their position in these lists, so reordering the names would put
// values under the wrong ones.
const char* const BinaryFFT::kVectorElements[5] = {"grid", "filter", "x", "y", "r"};
const char* const BinaryFFT::kScalarElements[6] = {"bandwidth", "rate", "center", "resolution", "aliasingreject",
                                                   "nenbw"};

BinaryFFT::BinaryFFT(std::uint64_t bits, std::uint64_t mode, bool absolute, double overlap,
                     std::uint64_t demodIndex, double timeConstant, std::int64_t order, double timeBase,
                     std::uint32_t window)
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

std::uint64_t BinaryFFT::planSize() const {
  return fftMode_i == ZOOMFFT_MODE_COMPLEX ? complexTransform_i.planSize() : realTransform_i.planSize();
}

void BinaryFFT::appendData(const VQEvent& event) {
  if (event.valueType != VQ_VALUE_TYPE_DEMOD_SAMPLE || event.count == 0) return;
  appendSamples(event.value.demodSample, event.count);
}

void BinaryFFT::appendSamples(const VQDemodSample* samples, std::size_t count) {
  if (count == 0) return;
  const std::uint64_t newest = samples[count - 1].timeStamp;
  // With a spacing of 900000, 64 samples must end exactly 57600000 ticks after the last stamp; a
  // stamp that runs backwards wraps and fails too. After the reset this event's samples are kept
  // but the spacing stays unknown until the next event, so no full spectrum can come from this
  // one.
  if (deltaKnown_i) {
    // A gap, lost samples or a new rate: start over with this event.
    if (newest - lastTimeStamp_i != std::uint64_t(count) * sampleDelta_i) reset();
  } else if (lastTimeStamp_i != 0) {
    sampleDelta_i = samples[0].timeStamp - lastTimeStamp_i;
    deltaKnown_i = sampleDelta_i != 0;
  } else if (count >= 2) {
    sampleDelta_i = samples[1].timeStamp - samples[0].timeStamp;
    deltaKnown_i = sampleDelta_i != 0;
  }

  const bool frequency = mode_i == ZOOMFFT_MODE_FREQUENCY;
  for (std::size_t i = 0; i < count; ++i) {
    const VQDemodSample& s = samples[i];
    const std::pair<double, double> pair = frequency ? std::make_pair(s.frequency, 0.0) : std::make_pair(s.x, s.y);
    if (samples_i.size() < blockSize_i) {
      samples_i.push_back(pair);
      continue;
    }
    // The ring is full, so the oldest pair gives way. Until then writePos_i stays 0 and index 0 is
    // the oldest.
    samples_i[writePos_i] = pair;
    if (++writePos_i == blockSize_i) writePos_i = 0;
  }
  newSamples_i += count;
  lastTimeStamp_i = newest;
  centerFrequency_i = samples[count - 1].frequency;
  streamValid_i = deltaKnown_i;
}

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

// A true answer changes state, so ask once per transform. With bits at 6, successive transforms
// take 16, 32 and then 64 points; the 64 also waits for an append after the last doFFT(), which
// clears streamValid_i.
bool BinaryFFT::transformDue() {
  if (level_i < bits_i) {
    // Previews of the oldest 16, 32, ... samples while the ring fills.
    fullTransform_i = false;
    const std::uint64_t size = std::uint64_t(1) << level_i;
    if (samples_i.size() < size) return false;
    fftSize_i = size;
    ++level_i;
    return true;
  }
  fftSize_i = std::uint64_t(1) << level_i;
  // At 1024 points and an overlap of 0.5, 512 new samples are enough; at 0 it takes all 1024.
  // Previews leave the count alone.
  if (streamValid_i && samples_i.size() >= fftSize_i &&
      double(newSamples_i) >= (1.0 - overlap_i) * double(blockSize_i)) {
    // Any surplus is dropped, so full spectra are never closer than the required number of new
    // samples.
    newSamples_i = 0;
    fullTransform_i = true;
    return true;
  }
  fullTransform_i = false;
  return false;
}

// k must be below the number of buffered samples; then one subtraction is enough. With 1024
// buffered and writePos_i at 100, k = 1000 gives 1100 and wraps to 76.
std::pair<double, double> BinaryFFT::pairAt(std::uint64_t k) const {
  // Oldest first: a full ring starts at the write position and wraps at its
  // own size, whatever the transform length.
  std::uint64_t index = writePos_i + k;
  if (index >= samples_i.size()) index -= samples_i.size();
  return samples_i[index];
}

void BinaryFFT::fillInput(std::uint64_t n, const FFTWindow& window) {
  switch (fftMode_i) {
    case ZOOMFFT_MODE_COMPLEX: {
      complexTransform_i.resize(n);
      auto& input = complexTransform_i.input_i;
      for (std::uint64_t k = 0; k < n; ++k) {
        const auto [a, b] = pairAt(k);
        const double w = window.w(k);
        input[k] = {w * a, w * b};
      }
      return;
    }
    case ZOOMFFT_MODE_AMPLITUDE: {
      realTransform_i.resize(n);
      auto& input = realTransform_i.input_i;
      for (std::uint64_t k = 0; k < n; ++k) {
        const auto [a, b] = pairAt(k);
        input[k] = window.w(k) * std::sqrt(a * a + b * b);
      }
      return;
    }
    case ZOOMFFT_MODE_PHASE:
    case ZOOMFFT_MODE_DTHETA: {
      realTransform_i.resize(n);
      phase_i.resize(n);
      double offset = 0.0;
      double previous = 0.0;
      for (std::uint64_t k = 0; k < n; ++k) {
        const auto [a, b] = pairAt(k);
        const double theta = std::atan2(b, a);
        if (k != 0) {
          // Unwraps against the raw previous angle, so one turn at most is added per step. From
          // 3.0 to -3.0 the step is -6.0, the offset grows by 2 pi and the phase continues at
          // about 3.283.
          const double d = theta - previous;
          if (d < -kPi) offset += kTwoPi;
          if (d > kPi) offset -= kTwoPi;
        }
        previous = theta;
        phase_i[k] = theta + offset;
      }
      // Detrended through the first and the last point.
      const double first = phase_i[0];
      // Both end points become 0, which removes a constant phase and a steady frequency offset.
      // doFFT() has ensured n is at least 2, so the divisor is not zero.
      const double slope = (phase_i[n - 1] - first) / double(n - 1);
      auto& input = realTransform_i.input_i;
      for (std::uint64_t k = 0; k < n; ++k) input[k] = window.w(k) * (phase_i[k] - double(k) * slope - first);
      return;
    }
    case ZOOMFFT_MODE_FREQUENCY: {
      realTransform_i.resize(n);
      auto& input = realTransform_i.input_i;
      for (std::uint64_t k = 0; k < n; ++k) input[k] = window.w(k) * pairAt(k).first;
      return;
    }
    default:
      VQ_THROW(VQAPIException("Illegal mode setting for zoom FFT."));
  }
}

void BinaryFFT::doFFT() {
  const std::uint64_t n = fftSize_i;
  if (n < 2 || n > samples_i.size()) {
    VQ_THROW(VQException("A transform of " + std::to_string(n) + " points from " +
                         std::to_string(samples_i.size()) + " buffered samples."));
  }
  // Kept for assign() and planSize(), which must follow the mode of the transform actually made.
  fftMode_i = mode_i;
  // 900000 ticks of 1/1.8e9 s over 1024 points give 1.953125 Hz per line.
  resolution_i = 1.0 / (double(sampleDelta_i) * (timeBase_i * double(n)));
  const std::unique_ptr<FFTWindow> window = createFFTWindow(window_i, n);
  amplitudeScale_i = 1.0 / window->gain() / double(n);
  nenbw_i = window->NENBW();
  fillInput(n, *window);
  if (fftMode_i == ZOOMFFT_MODE_COMPLEX) {
    complexTransform_i.execute();
  } else {
    realTransform_i.execute();
  }
  streamValid_i = false;
}

// Magnitude of order_i equal low-pass sections in series. Where u is 1 a section gives 0.7071, so
// order 2 gives 0.5.
double BinaryFFT::filterResponse(double frequency) const {
  const double u = kTwoPi * timeConstant_i * std::fabs(frequency);
  if (u == 0.0) return 1.0;
  // |(1 + iu)^-order| = (1 + u^2)^(-order/2).
  const double section = 1.0 / std::sqrt(1.0 + u * u);
  if (order_i < 0 || order_i > 16) return std::pow(section, double(order_i));
  double response = 1.0;
  for (std::int64_t i = 0; i < order_i; ++i) response *= section;
  return response;
}

// The cluster must already hold all eleven elements; if one is missing, only its time stamp is
// changed.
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
  std::vector<double>& grid = *vectors[0];
  std::vector<double>& filter = *vectors[1];
  std::vector<double>& x = *vectors[2];
  std::vector<double>& y = *vectors[3];
  std::vector<double>& r = *vectors[4];

  const std::uint64_t n = fftSize_i;
  const bool complex = fftMode_i == ZOOMFFT_MODE_COMPLEX;
  const std::uint64_t count = complex ? n - 1 : n / 2 + 1;
  for (std::vector<double>* v : vectors) v->resize(count);
  const double base = absolute_i ? centerFrequency_i : 0.0;
  const double scale = amplitudeScale_i;

  // The filter is evaluated at the offset f, not at the absolute grid value. x, y and r are not
  // corrected for it; a reader divides by the filter column.
  auto put = [&](std::uint64_t point, const std::complex<double>& c, double f, double m) {
    x[point] = scale * c.real() * m;
    y[point] = scale * c.imag() * m;
    r[point] = std::sqrt(x[point] * x[point] + y[point] * y[point]);
    grid[point] = base + f;
    filter[point] = filterResponse(f);
  };

  if (complex) {
    // Negative frequencies first; the Nyquist bin is left out.
    const auto& c = complexTransform_i.output_i;
    const std::uint64_t half = n / 2;
    // For n = 8 this puts bins 5, 6, 7 at -3, -2, -1 lines, and the next loop puts bins 0 to 3 at
    // points 3 to 6: seven lines in rising order.
    for (std::uint64_t i = 0; i + half + 2 <= n; ++i) {
      put(i, c[half + 1 + i], (double(i) - double(half) + 1.0) * resolution_i, 1.0);
    }
    for (std::uint64_t j = 0; j < half; ++j) put(half - 1 + j, c[j], double(j) * resolution_i, 1.0);
  } else {
    const auto& c = realTransform_i.output_i;
    for (std::uint64_t j = 0; j < count; ++j) {
      const double f = double(j) * resolution_i;
      // A real input splits a tone between +f and -f, so its line is doubled to read the full
      // amplitude; the constant at 0 is not split.
      double m = j == 0 ? 1.0 : 2.0;
      // The spectrum of d theta / dt / 2 pi.
      if (fftMode_i == ZOOMFFT_MODE_DTHETA) m = j == 0 ? f : 2.0 * f;
      put(j, c[j], f, m);
    }
  }

  for (std::vector<double>* v : scalars) v->resize(1);
  // 900000 ticks at 1/1.8e9 s give 2000 samples/s; an unknown spacing of 0 gives rate 0. The
  // aliasing figure is the filter's attenuation in dB at half this rate: a response of 0.1 there
  // gives 20.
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
