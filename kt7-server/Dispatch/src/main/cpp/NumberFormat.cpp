#include "NumberFormat.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvex {
namespace {

char* formatDigits(std::uint64_t value, char* out, int* count, int room) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0 && *count < room) {
    *out++ = digits[--n];
    ++*count;
  }
  return out;
}

}  // namespace

char* RTKPrintfFormatSigned(std::int64_t value, char* out, int* count, int room) {
  return formatDigits(value < 0 ? 0u : static_cast<std::uint64_t>(value), out, count, room);
}

char* RTKPrintfFormatUnsigned(std::uint32_t value, char* out, int* count, int room) {
  return formatDigits(value, out, count, room);
}

int RTKPrintfFormatDouble(int decimals, char* out, int room, double value) {
  int count = 0;
  auto put = [&](char ch) {
    if (count < room) out[count++] = ch;
  };
  if (std::isinf(value) || std::isnan(value)) {
    for (const char* ch = std::isnan(value) ? "nan" : "inf"; *ch != '\0'; ++ch) put(*ch);
    return count;
  }
  if (value < 0) {
    if (room < 1) return 0;
    put('-');
    value = -value;
  }
  double rounded = value + (decimals > 0 ? 0.5 / std::pow(10.0, decimals) : 0.5);
  // Integer part: bounded to the 64-bit range, the largest exactly printable.
  constexpr double kLimit = 18446744073709549568.0;  // largest double below 2^64
  const double integerPart = std::floor(rounded);
  const std::uint64_t whole = integerPart >= kLimit ? std::numeric_limits<std::uint64_t>::max()
                                                    : static_cast<std::uint64_t>(integerPart);
  formatDigits(whole, out + count, &count, room);
  if (decimals <= 0) return count;
  put('.');
  double fraction = integerPart >= kLimit ? 0.0 : rounded - integerPart;
  for (int i = 0; i < decimals && count < room; ++i) {
    fraction *= 10.0;
    const double digit = std::floor(fraction);
    put(static_cast<char>('0' + static_cast<int>(std::min(9.0, std::max(0.0, digit)))));
    fraction -= digit;
  }
  return count;
}

}  // namespace norvex
