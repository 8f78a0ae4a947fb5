#pragma once
// Small builders of MATLAB arrays shared by the result conversions. Doubles
// are written through mxGetPr, every other class through mxGetData: the
// interleaved array interface refuses mxGetPr on anything but doubles.

#include "mex.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace norvex {
namespace detail {

template <typename T>
struct MxClass;
#define NORVEX_MX_CLASS(Type, Id)       \
  template <>                           \
  struct MxClass<Type> {                \
    static constexpr mxClassID id = Id; \
  };
NORVEX_MX_CLASS(double, mxDOUBLE_CLASS)
NORVEX_MX_CLASS(float, mxSINGLE_CLASS)
NORVEX_MX_CLASS(std::int16_t, mxINT16_CLASS)
NORVEX_MX_CLASS(std::int32_t, mxINT32_CLASS)
NORVEX_MX_CLASS(std::int64_t, mxINT64_CLASS)
NORVEX_MX_CLASS(std::uint8_t, mxUINT8_CLASS)
NORVEX_MX_CLASS(std::uint32_t, mxUINT32_CLASS)
NORVEX_MX_CLASS(std::uint64_t, mxUINT64_CLASS)
#undef NORVEX_MX_CLASS

template <typename T>
T* dataOf(mxArray* array) {
  if constexpr (std::is_same<T, double>::value) {
    return mxGetPr(array);
  } else {
    return static_cast<T*>(mxGetData(array));
  }
}

// A real rows x cols matrix of class T, zero-filled; data points at its values.
template <typename T>
mxArray* matrix(std::size_t rows, std::size_t cols, T*& data) {
  mxArray* array = mxCreateNumericMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), MxClass<T>::id, mxREAL);
  data = dataOf<T>(array);
  return array;
}

template <typename T>
mxArray* emptyOf() {
  T* unused = nullptr;
  return matrix<T>(0, 0, unused);
}

inline mxArray* emptyDouble() { return emptyOf<double>(); }

template <typename T>
mxArray* scalar(T value) {
  T* data = nullptr;
  mxArray* array = matrix<T>(1, 1, data);
  *data = value;
  return array;
}

// 1 x count of class T, element i being get(records[i]).
template <typename T, typename Record, typename Get>
mxArray* rowOf(const std::vector<Record>& records, Get get) {
  T* data = nullptr;
  mxArray* array = matrix<T>(1, records.size(), data);
  for (const Record& record : records) *data++ = static_cast<T>(get(record));
  return array;
}

template <typename T, std::size_t N>
mxArray* rowOf(const T (&values)[N]) {
  T* data = nullptr;
  mxArray* array = matrix<T>(1, N, data);
  for (std::size_t i = 0; i < N; ++i) data[i] = values[i];
  return array;
}

// A char row of the text up to its first zero byte.
inline mxArray* text(const std::string& value) { return mxCreateString(value.c_str()); }

inline mxArray* structOf(std::size_t cols, const std::vector<const char*>& names) {
  return mxCreateStructMatrix(1, static_cast<mwSize>(cols), static_cast<int>(names.size()),
                              const_cast<const char**>(names.data()));
}

// Fills the fields of one structure element in field order.
class StructFields {
public:
  StructFields(mxArray* target, std::size_t element) : target_i(target), element_i(element) {}
  StructFields& operator<<(mxArray* value) {
    mxSetFieldByNumber(target_i, static_cast<mwIndex>(element_i), field_i++, value);
    return *this;
  }

private:
  mxArray* target_i;
  std::size_t element_i;
  int field_i = 0;
};

}  // namespace detail
}  // namespace norvex
