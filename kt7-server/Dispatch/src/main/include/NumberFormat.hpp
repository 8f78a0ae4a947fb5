#pragma once
// Bounded number formatters that write straight into an output buffer: no
// allocation, no library formatting, never more than `room` characters.

#include <cstdint>

namespace norvex {

// Fixed point with `decimals` places, rounded half up at the last place,
// "inf"/"nan"; with 0 decimals the integer part alone. Magnitudes beyond the
// 64-bit integer range print the largest such integer part.
int RTKPrintfFormatDouble(int decimals, char* out, int room, double value);

// Decimal digits of a value that is not negative; `count` rises per character
// and writing stops when it reaches `room`. Returns the position behind.
char* RTKPrintfFormatSigned(std::int64_t value, char* out, int* count, int room);
char* RTKPrintfFormatUnsigned(std::uint32_t value, char* out, int* count, int room);

}  // namespace norvex
