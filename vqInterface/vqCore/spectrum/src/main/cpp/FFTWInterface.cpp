#include "FFTWInterface.hpp"

#include "VQException.hpp"

#include <limits>

namespace norvex {

namespace {
// Returns a buffer's storage to FFTW's allocator (clear() would keep it).
template <class Vector>
void release(Vector& v) {
  Vector().swap(v);
}
}  // namespace

std::mutex FFTWBase::fftwGlobalMutex;

FFTWBase::~FFTWBase() = default;

void FFTWBase::destroyPlan() {
  std::lock_guard<std::mutex> lock(fftwGlobalMutex);
  if (planSize_i != 0) fftw_destroy_plan(plan_i);
  planSize_i = 0;
  plan_i = nullptr;
}

void FFTWBase::resize(std::uint64_t n) {
  if (n == planSize_i) return;
  // FFTW takes lengths as 32-bit signed integers.
  if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    throw VQException("FFT length " + std::to_string(n) + " is above 2147483647.");
  }
  // FFTW's planner keeps state shared by all threads: plans of every module
  // are made and freed under one lock (only executing one is thread-safe).
  std::lock_guard<std::mutex> lock(fftwGlobalMutex);
  if (planSize_i != 0) {
    fftw_destroy_plan(plan_i);
    planSize_i = 0;
    plan_i = nullptr;
  }
  plan_i = createPlan(n);
  // Without a plan execute() would leave the previous output in place, and
  // a caller would publish it again as a new spectrum.
  if (plan_i == nullptr) throw VQException("FFTW could not plan a transform of length " + std::to_string(n) + ".");
  planSize_i = n;
}

void FFTWBase::execute() {
  if (planSize_i != 0) fftw_execute(plan_i);
}

fftw_plan FFTWRealToComplex::createPlan(std::uint64_t n) {
  input_i.resize(n, 0.0);
  output_i.resize(n / 2 + 1, 0.0);
  // Estimated, not measured: a plan is made whenever the length changes in a
  // running measurement, and measuring would take seconds and overwrite the
  // buffers.
  return fftw_plan_dft_r2c_1d(static_cast<int>(n), input_i.data(), reinterpret_cast<fftw_complex*>(output_i.data()),
                              FFTW_ESTIMATE);
}

FFTWRealToComplex::~FFTWRealToComplex() {
  release(output_i);
  release(input_i);
  destroyPlan();
}

fftw_plan FFTWComplexToComplex::createPlan(std::uint64_t n) {
  input_i.resize(n, 0.0);
  output_i.resize(n, 0.0);
  return fftw_plan_dft_1d(static_cast<int>(n), reinterpret_cast<fftw_complex*>(input_i.data()),
                          reinterpret_cast<fftw_complex*>(output_i.data()), FFTW_FORWARD, FFTW_ESTIMATE);
}

FFTWComplexToComplex::~FFTWComplexToComplex() {
  release(output_i);
  release(input_i);
  destroyPlan();
}

}  // namespace norvex
