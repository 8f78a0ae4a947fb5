// Number and time texts of the command log and the displays.

#include "FormatDouble.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstring>
#include <limits>

using namespace norvex;

TEST(FormatDouble, PlainNumbers) {
  struct Case {
    double value;
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The exponent takes its room from the decimals: e11 and e-9 leave 8 of them, e100 and e-12
  // leave 7, e-120 leaves 6. The decimals are chosen before rounding, so 9.9999999999e99 becomes
  // 1.00000000e100 with the 8 decimals of a two-digit exponent and is 15 characters long. 1e-8 is
  // still written plainly, 9.99e-9 is not.
  const Case cases[] = {
      {1.0, "   1.000000000"},
      {-0.5, "  -0.500000000"},
      {0.0, "   0.000000000"},
      {1e-8, "   0.000000010"},
      {100, " 100.000000000"},
      {9.99e-9, " 9.99000000e-9"},
      {1.5e11, " 1.50000000e11"},
      {5e11, " 5.00000000e11"},
      {2.5e-9, " 2.50000000e-9"},
      {2e100, " 2.0000000e100"},
      {3e-12, " 3.0000000e-12"},
      {4e-120, " 4.000000e-120"},
      {-7.25e15, "-7.25000000e15"},
      {std::nan(""), "           NaN"},
      {inf, "           inf"},
      {-inf, "          -inf"},
      // Rounding into the next decade keeps every exponent digit.
      {9.9999999999e99, " 1.00000000e100"},
      {9.999999999e-9, " 1.00000000e-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, formatDouble(c.value)) << c.value;
  // Numbers below 1e3 and every exponent form take exactly 14 characters.
  for (double v : {1.0, -123.456, 1e-7, 1e50, -3e-50, 1e-200}) EXPECT_EQ(14u, formatDouble(v).size()) << v;
}

TEST(FormatDouble, PrefixedNumbers) {
  struct Case {
    double value;
    const char* unit;
    int precision;
    const char* text;
    const char* prefix;
  };
  // The scaling does not start right at 1000: 5000 stays as it is, while 20000 becomes 20 k. A
  // unit with a power gets e-3 in place of m, since a prefix before V^2 would be squared with the
  // unit. The twelve decimals for Hz need the exact name: hz, or Hz with a blank behind it, gets
  // the three asked for.
  const Case cases[] = {
      {0.05, "V", 3, "        50.000", "m"},
      {0.1, "V", 3, "       100.000", "m"},
      {0.5, "V", 3, "         0.500", ""},
      {5000, "V", 3, "      5000.000", ""},
      {20000, "V", 3, "        20.000", "k"},
      {2e-6, "V", 3, "         2.000", "&#956;"},
      {3e7, "V", 3, "        30.000", "M"},
      {1e-20, "V", 3, "        10.000", "z"},
      {0.05, "V&#178;/Hz", 3, "        50.000", "e-3"},
      {0.05, "V^2", 3, "        50.000", "e-3"},
      {0.0, "V", 3, "         0.000", ""},
      {0.5, "Hz", 3, " 0.500000000000", ""},
      {0.5, "hz", 3, "         0.500", ""},
      {0.5, "Hz ", 3, "         0.500", ""},
      {std::nan(""), "V", 3, "           NaN", ""},
  };
  for (const Case& c : cases) {
    // The result is a pair: the scaled number as text, and the prefix to be put before the unit.
    const auto result = formatDouble(c.value, true, c.unit, c.precision);
    EXPECT_EQ(c.text, result.first) << c.value << " " << c.unit;
    EXPECT_EQ(c.prefix, result.second) << c.value << " " << c.unit;
  }
  // The twelve decimals of Hz do not depend on the prefix being asked for, and they override the
  // precision of 3.
  EXPECT_EQ(" 0.500000000000", formatDouble(0.5, false, "Hz", 3).first);
}

// The G band scales by 1e-9 only, so its text grows with the value.
TEST(FormatDouble, LongTextsAreWholeNotCut) {
  const auto big = formatDouble(1e40, true, "V", 12);
  EXPECT_EQ("G", big.second);
  // 1e40 scaled by 1e-9 is 1e31, which has 32 digits before the point; with the point and 12
  // decimals that makes 45 characters.
  EXPECT_GT(big.first.size(), 40u);
  EXPECT_EQ(12u, big.first.size() - big.first.find('.') - 1);  // all decimals there
  // The tolerance is about 1e-14 of the value, close to what a double can resolve, so a lost or
  // wrong leading digit cannot pass.
  EXPECT_NEAR(1e31, std::stod(big.first), 1e17);
  // Close to the largest double: 1.7e299 needs 300 digits before the point, which any fixed short
  // buffer would cut.
  const auto huge = formatDouble(1.7e308, true, "Hz", 3);
  EXPECT_NEAR(1.7e299, std::stod(huge.first), 1e286);
}

TEST(FormatDouble, ShrinkExponent) {
  struct Case {
    bool negative;
    const char* in;
    int keep;
    const char* out;
  };
  // The third number is the least count of exponent digits to keep. Only leading zeros and the
  // plus sign go, so +011 becomes 11 but +100 stays 100 although 2 is asked for. The text stays as
  // it is when the sign is not the one chosen, the count is negative, or there is no exponent or
  // no digit in it.
  const Case cases[] = {
      {false, "1.5e+011", 2, "1.5e11"},   {false, "1.5e+100", 2, "1.5e100"},
      {true, "2.5e-009", 1, "2.5e-9"},    {true, "2.5e-010", 2, "2.5e-10"},
      {true, "2.5e-010", -1, "2.5e-010"}, {false, "2.5e-010", 2, "2.5e-010"},
      {true, "12.5", 1, "12.5"},          {true, "1e-", 1, "1e-"},
  };
  for (const Case& c : cases) {
    // The function edits the text in place, so each literal is copied into a writable buffer
    // first.
    char buffer[32];
    std::strcpy(buffer, c.in);
    // The sign is a template argument and must be known at compile time, hence one call for each
    // value. The returned length has to match the shortened text.
    const std::size_t length = c.negative ? impl::shrinkExponent<true>(buffer, std::strlen(buffer), c.keep)
                                          : impl::shrinkExponent<false>(buffer, std::strlen(buffer), c.keep);
    EXPECT_STREQ(c.out, buffer) << c.in;
    EXPECT_EQ(std::strlen(c.out), length);
  }
}

// The flag selects the compact form without slashes, colons or blank. A default ptime is not a
// date, and it gives boost's own name for that instead of throwing.
TEST(FormatTime, BothForms) {
  const boost::posix_time::ptime t(boost::gregorian::date(2015, 3, 20), boost::posix_time::time_duration(14, 5, 9));
  EXPECT_EQ("2015/03/20 14:05:09", formatTime(t, false));
  EXPECT_EQ("20150320_140509", formatTime(t, true));
  EXPECT_EQ("not-a-date-time", formatTime(boost::posix_time::ptime(), false));
}
