// Window coefficients and the FFTW plan owners.

#include "DAQWindow.hpp"
#include "FFTWInterface.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace norvex {
namespace {

// Checks the window classes against tabulated values, then the two FFTW owners against a directly
// computed sum and for when they plan anew. For n = 8 the cosine windows span 7 intervals, so w(3)
// of the Hann window is 0.5 - 0.5 * cos(6 pi / 7), about 0.9505. Gain and noise bandwidth are
// fixed per kind and must not change with n.
TEST(FFTWindow, CoefficientsAndFigures) {
  struct Case {
    FFT_WINDOW_enum kind;
    double w0, w3, gain, nenbw;
  };
  const Case cases[] = {
      {FFT_WINDOW_RECTANGULAR, 1.0, 1.0, 1.0, 1.0},
      {FFT_WINDOW_HANN, 0.0, 0.9504844339512095, 0.5, 1.5},
      {FFT_WINDOW_HAMMING, 0.08, 0.9544456792351128, 0.54, 1.3628},
      {FFT_WINDOW_BLACKMAN_HARRIS, 0.00006, 0.8893697722232837, 0.35875, 2.0044},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto window = createFFTWindow(c.kind, 8);
    EXPECT_NEAR(window->w(0), c.w0, 1e-12);
    EXPECT_NEAR(window->w(3), c.w3, 1e-12);
    for (std::uint64_t i = 0; i < 8; ++i) EXPECT_NEAR(window->w(i), window->w(7 - i), 1e-15) << "symmetric";
    for (std::uint64_t n : {8u, 1000u}) {
      EXPECT_EQ(createFFTWindow(c.kind, n)->gain(), c.gain);
      EXPECT_EQ(createFFTWindow(c.kind, n)->NENBW(), c.nenbw);
    }
  }
  EXPECT_TRUE(std::isnan(createFFTWindow(FFT_WINDOW_HANN, 1)->w(0))) << "a cosine window needs two samples";
  try {
    createFFTWindow(4, 8);
    ADD_FAILURE();
  } catch (const VQAPIException& e) {
    EXPECT_STREQ(e.what(), "Unknown FFT window function.");
  }
}

// The plan owners give FFTW's unnormalised forward transform.
TEST(FFTWInterface, TransformsEqualTheDefiningSum) {
  // The odd length covers the rounding in n / 2 + 1: 7 points give 4 real-transform bins, 8 give
  // 5.
  for (std::uint64_t n : {7u, 8u, 64u}) {
    FFTWRealToComplex real;
    FFTWComplexToComplex complex;
    real.resize(n);
    complex.resize(n);
    ASSERT_EQ(real.output_i.size(), n / 2 + 1);
    ASSERT_EQ(complex.output_i.size(), n);
    for (std::uint64_t j = 0; j < n; ++j) {
      // Inputs are written after resize(), which gives the buffers their length.
      real.input_i[j] = std::sin(0.3 * j) + 0.1 * j;
      complex.input_i[j] = {real.input_i[j], std::cos(0.7 * j)};
    }
    real.execute();
    complex.execute();
    for (std::uint64_t k = 0; k < n; ++k) {
      std::complex<double> sumReal, sumComplex;
      for (std::uint64_t j = 0; j < n; ++j) {
        const std::complex<double> twiddle = std::polar(1.0, -2 * M_PI * double(j * k) / double(n));
        // Reading the inputs after execute() works because these out-of-place forward transforms
        // leave them intact.
        sumReal += real.input_i[j] * twiddle;
        sumComplex += complex.input_i[j] * twiddle;
      }
      // For real input the bins above n / 2 are conjugates of the lower ones, and FFTW does not
      // store them.
      if (k <= n / 2) {
        EXPECT_LT(std::abs(real.output_i[k] - sumReal), 1e-9) << n << " bin " << k;
      }
      EXPECT_LT(std::abs(complex.output_i[k] - sumComplex), 1e-9) << n << " bin " << k;
    }
  }
}

TEST(FFTWInterface, ReplansOnlyForANewLength) {
  FFTWRealToComplex fft;
  fft.execute();  // no plan: nothing happens
  EXPECT_EQ(fft.planSize(), 0u);
  fft.resize(4);
  for (int i = 0; i < 4; ++i) fft.input_i[i] = i + 1;
  const double* storage = fft.input_i.data();
  fft.resize(4);
  EXPECT_EQ(fft.input_i.data(), storage) << "same length: same plan and buffers";
  EXPECT_EQ(fft.input_i[3], 4.0);
  fft.resize(8);
  EXPECT_EQ(fft.planSize(), 8u);
  EXPECT_EQ(fft.input_i[3], 4.0) << "kept elements keep their values";
  EXPECT_EQ(fft.input_i[7], 0.0) << "added elements are zero";
  fft.execute();
  // Bin 0 is the plain sum, 1 + 2 + 3 + 4 plus four zeros.
  EXPECT_DOUBLE_EQ(fft.output_i[0].real(), 10.0);
  // 2^31 is one above the largest int. The length is refused before the held plan is touched, so
  // the plan for 8 remains.
  EXPECT_THROW(fft.resize(std::uint64_t{1} << 31), VQException);
  EXPECT_EQ(fft.planSize(), 8u);
}

}  // namespace
}  // namespace norvex
