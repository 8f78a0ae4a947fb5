#pragma once
// Owners of one FFTW plan each (double precision, FFTW_ESTIMATE) with the
// input and output buffers the plan is bound to. resize(n) re-plans only for
// a new length; the buffers change length nowhere else, so the plan always
// points at live storage. Plan creation and destruction take one process-wide
// mutex (FFTW's planner is not re-entrant); execute takes none.

#include <fftw3.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace norvex {

// Storage from FFTW's aligned allocator, so its vectorised code paths apply.
template <class T>
class FFTWAllocator {
public:
  using value_type = T;
  FFTWAllocator() = default;
  template <class U>
  FFTWAllocator(const FFTWAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    void* p = fftw_malloc(n * sizeof(T));
    if (p == nullptr && n != 0) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { fftw_free(p); }
  template <class U>
  bool operator==(const FFTWAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const FFTWAllocator<U>&) const noexcept {
    return false;
  }
};

class FFTWBase {
public:
  FFTWBase() = default;
  FFTWBase(const FFTWBase&) = delete;
  FFTWBase& operator=(const FFTWBase&) = delete;
  virtual ~FFTWBase();

  // Holds a plan for length n afterwards. Throws VQException for a length
  // above 2147483647 (the plan held stays) and for one FFTW cannot plan
  // (no plan is held then).
  void resize(std::uint64_t n);
  void execute();
  std::uint64_t planSize() const { return planSize_i; }

  static std::mutex fftwGlobalMutex;

protected:
  virtual fftw_plan createPlan(std::uint64_t n) = 0;
  // Destroys the plan held, under the global mutex.
  void destroyPlan();

  std::uint64_t planSize_i = 0;
  fftw_plan plan_i = nullptr;
};

class FFTWRealToComplex : public FFTWBase {
public:
  ~FFTWRealToComplex() override;
  std::vector<double, FFTWAllocator<double>> input_i;
  std::vector<std::complex<double>, FFTWAllocator<std::complex<double>>> output_i;

protected:
  fftw_plan createPlan(std::uint64_t n) override;
};

class FFTWComplexToComplex : public FFTWBase {
public:
  ~FFTWComplexToComplex() override;
  std::vector<std::complex<double>, FFTWAllocator<std::complex<double>>> input_i;
  std::vector<std::complex<double>, FFTWAllocator<std::complex<double>>> output_i;

protected:
  fftw_plan createPlan(std::uint64_t n) override;
};

}  // namespace norvex
