// The bounded number formatters of the text protocol.

#include "NumberFormat.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace norvex {
namespace {

struct DoubleCase {
  int decimals;
  int room;
  double value;
  std::string expected;
};

TEST(NumberFormatTest, DoublesAreFixedPointAndBounded) {
  const double inf = std::numeric_limits<double>::infinity();
  const DoubleCase cases[] = {
      {3, 64, 2.0005, "2.001"},
      {3, 64, -0.0001, "-0.000"},
      {3, 64, 1234.5, "1234.500"},
      {3, 3, 1234.5, "123"},
      {3, 2, inf, "in"},
      {3, 64, -inf, "inf"},
      {3, 64, std::nan(""), "nan"},
      {2, 64, 9.995, "10.00"},
      {6, 64, 0.25, "0.250000"},
      {10, 64, 0.25, "0.2500000000"},
      // No decimals: the integer part alone, no zero byte in the text.
      {0, 64, 2.5, "3"},
      {0, 64, 10.0, "10"},
      // Beyond the 64-bit integer range the largest integer part is printed.
      {0, 64, 1e300, "18446744073709551615"},
      {2, 64, -1e19, "-10000000000000000000.00"},
      {1, 0, -1.0, ""},
  };
  for (const DoubleCase& c : cases) {
    char out[80];
    const int count = RTKPrintfFormatDouble(c.decimals, out, c.room, c.value);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(count)), c.expected) << c.value << " p=" << c.decimals;
  }
}

TEST(NumberFormatTest, IntegersKeepTheirLeadingDigits) {
  char out[32];
  int count = 0;
  char* end = RTKPrintfFormatUnsigned(4294967295u, out, &count, 4);
  EXPECT_EQ(std::string(out, end), "4294");
  EXPECT_EQ(count, 4);
  count = 0;
  end = RTKPrintfFormatSigned(9223372036854775807LL, out, &count, 32);
  EXPECT_EQ(std::string(out, end), "9223372036854775807");
  count = 0;
  end = RTKPrintfFormatSigned(0, out, &count, 32);
  EXPECT_EQ(std::string(out, end), "0");
}

}  // namespace
}  // namespace norvex
