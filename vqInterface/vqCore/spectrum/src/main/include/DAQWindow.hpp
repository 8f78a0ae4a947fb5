#pragma once
// Window functions of the zoom FFT: the coefficient of each sample of one
// frame, the coherent gain the amplitudes are divided by, and the normalised
// equivalent noise bandwidth (in bins) the noise density is scaled with.
// The cosine windows span n - 1 samples, so w(0) == w(n - 1).

#include <cstdint>
#include <memory>

namespace norvex {

enum FFT_WINDOW_enum : std::uint32_t {
  FFT_WINDOW_RECTANGULAR = 0,
  FFT_WINDOW_HANN = 1,
  FFT_WINDOW_HAMMING = 2,
  FFT_WINDOW_BLACKMAN_HARRIS = 3
};

class FFTWindow {
public:
  virtual ~FFTWindow() = default;
  virtual double w(std::uint64_t i) const = 0;
  virtual double gain() const = 0;
  virtual double NENBW() const = 0;
};

class RectangularWindow : public FFTWindow {
public:
  double w(std::uint64_t) const override { return 1.0; }
  double gain() const override { return 1.0; }
  double NENBW() const override { return 1.0; }
};

class HannWindow : public FFTWindow {
public:
  explicit HannWindow(std::uint64_t n) : L(static_cast<double>(n - 1)) {}
  double w(std::uint64_t i) const override;
  double gain() const override { return 0.5; }
  double NENBW() const override { return 1.5; }

private:
  double L;
};

class HammingWindow : public FFTWindow {
public:
  explicit HammingWindow(std::uint64_t n) : L(static_cast<double>(n - 1)) {}
  double w(std::uint64_t i) const override;
  double gain() const override { return 0.54; }
  double NENBW() const override { return 1.3628; }

private:
  double L;
};

class BlackmanHarrisWindow : public FFTWindow {
public:
  explicit BlackmanHarrisWindow(std::uint64_t n) : L(static_cast<double>(n - 1)) {}
  double w(std::uint64_t i) const override;
  double gain() const override { return 0.35875; }
  double NENBW() const override { return 2.0044; }

private:
  double L;
};

// A window of the kind code for frames of n samples; throws for other codes.
std::unique_ptr<FFTWindow> createFFTWindow(std::uint32_t kind, std::uint64_t n);

}  // namespace norvex
