// Units as texts are parsed, combined and shown: the display text and scaling
// of each, validity through the algebra, and user texts kept out of markup.

#include "DynamicUnit.hpp"
#include "PropertyTable.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace norvex {
namespace test {
namespace {

const double kDeg = 57.29577951308232;

TEST(DynamicUnit, ParsesAndShowsTexts) {
  const struct Case {
    const char* text;
    DynamicUnit::UnitMap units;
    bool valid;
    const char* shown;
  } cases[] = {
      {"", {}, true, ""},
      {"V*V/Hz", {{"Hz", -1}, {"V", 2}}, true, "V&#178;/Hz"},
      {"V V", {{"V", 2}}, true, "V&#178;"},
      {"  V**V  ", {{"V", 2}}, true, "V&#178;"},
      {"A/V/s", {{"A", 1}, {"V", -1}, {"s", -1}}, true, "A/(V&#8201;s)"},
      {"m*m/m", {{"m", 1}}, true, "m"},
      {"m/s^2", {{"m", 1}, {"s", -2}}, true, "m/s&#178;"},
      {"1/s", {{"s", -1}}, true, "1/s"},
      {"/s", {{"s", 1}}, true, "s"},
      {"1/s/V", {{"V", -1}, {"s", -1}}, true, "1/(V&#8201;s)"},
      {"1*V", {{"V", 1}}, true, "V"},
      {"s V", {{"V", 1}, {"s", 1}}, true, "V&#8201;s"},
      {"V^4", {{"V", 4}}, true, "V^4"},
      {"m^3/V^-1", {{"V", 1}, {"m", 3}}, true, "V&#8201;m&#179;"},
      {"s^2^7", {{"s", 2}}, true, "s&#178;"},
      {"s^-5", {{"s", -5}}, true, "1/s^5"},
      {"s/s", {}, true, ""},
      {"rad/s", {{"rad", 1}, {"s", -1}}, true, "deg/s"},
      {"rad^2", {{"rad", 2}}, true, "deg&#178;"},
      {"deg/rad", {{"deg", 1}, {"rad", -1}}, true, ""},
      // Numbers other than 1 cannot be part of a unit.
      {"2*V", {{"V", 1}}, false, "#Invalid!"},
      {"1.0*V", {{"V", 1}}, false, "#Invalid!"},
      {"+1 V", {{"V", 1}}, false, "#Invalid!"},
      {"V/0.5", {{"V", 1}}, false, "#Invalid!"},
      // An exponent that is no integer, or one beyond 32 bits.
      {"s^x", {}, false, "#Invalid!"},
      {"s^^2", {}, false, "#Invalid!"},
      {"s^99999999999", {}, false, "#Invalid!"},
      {"s^2147483647*s", {{"s", 2147483647}}, false, "#Invalid!"},
  };
  for (const Case& c : cases) {
    const DynamicUnit unit(c.text);
    EXPECT_EQ(unit.units(), c.units) << c.text;
    EXPECT_EQ(unit.valid(), c.valid) << c.text;
    EXPECT_EQ(unit.str(), c.shown) << c.text;
  }
}

TEST(DynamicUnit, UserTextsStayText) {
  // A unit text a user typed for an input stays as typed, also when
  // combined: the writers escape it once (a unit escaped here as well
  // showed "V&amp;#178;" for a power); our own references join it.
  const struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"<b>", "<b>"},         {"<img src=x onerror=alert(1)>", "<img&#8201;onerror=alert(1)>&#8201;src=x"},
      {"a&b^2", "a&b&#178;"}, {"\"mV\"/'s'", "\"mV\"/'s'"},
      {"V&#178;", "V&#178;"}, {"&#178;", "&#178;"},
  };
  for (const Case& c : cases) EXPECT_EQ(DynamicUnit(c.text).str(), c.shown) << c.text;

  DynamicUnit product("V");
  product /= "<i>";
  product *= "<i>";
  product /= "</td>";
  EXPECT_EQ(product.str(), "V&#8201;td>/<");
  EXPECT_EQ(product.units().count("</td>"), 0u) << "split at '/'";
}

TEST(DynamicUnit, AlgebraKeepsValidity) {
  const struct Case {
    const char* left;
    char op;
    const char* right;
    bool valid;
    const char* shown;
  } cases[] = {
      {"V", '*', "A", true, "A&#8201;V"},
      {"V", '/', "V", true, ""},
      {"s", '/', "s", true, ""},
      {"Hz", '*', "s", true, "Hz&#8201;s"},
      {"V", '/', "Hz*s", true, "V/(Hz&#8201;s)"},
      {"V", '+', "V", true, "V"},
      {"V", '+', "A", false, "#Invalid!"},
      {"V", '+', "V*V", false, "#Invalid!"},
      {"V*A", '+', "A V", true, "A&#8201;V"},
      {"V", '*', "2", false, "#Invalid!"},
      {"2*V", '/', "V", false, "#Invalid!"},
      {"^2", '*', "V", true, "V"},
  };
  for (const Case& c : cases) {
    DynamicUnit unit(c.left);
    if (c.op == '*') unit *= c.right;
    if (c.op == '/') unit /= c.right;
    if (c.op == '+') unit += c.right;
    EXPECT_EQ(unit.valid(), c.valid) << c.left << c.op << c.right;
    EXPECT_EQ(unit.str(), c.shown) << c.left << c.op << c.right;
  }

  // Once invalid, always invalid; the product still follows the algebra.
  DynamicUnit unit("V");
  unit += DynamicUnit("A");
  unit *= DynamicUnit("A");
  unit /= "V";
  unit += "A";
  EXPECT_FALSE(unit.valid());
  EXPECT_EQ(unit.units(), (DynamicUnit::UnitMap{{"A", 1}}));
  EXPECT_EQ(unit.str(), "#Invalid!");

  // An exponent map keeps what is not zero; unnamed entries do not combine.
  const DynamicUnit fromMap(DynamicUnit::UnitMap{{"V", 2}, {"s", 0}, {"", 3}});
  EXPECT_EQ(fromMap.units(), (DynamicUnit::UnitMap{{"", 3}, {"V", 2}}));
  DynamicUnit combined;
  combined *= fromMap;
  EXPECT_EQ(combined.units(), (DynamicUnit::UnitMap{{"V", 2}}));
  EXPECT_EQ(DynamicUnit(fromMap).units(), (DynamicUnit::UnitMap{{"V", 2}}));
}

TEST(DynamicUnit, NodeUnitsCarryDeclaredTextScalingAndPower) {
  PropertyTable properties;
  properties.unit = {{"/dev1/power", ""}, {"/dev1/powerdbm", "dBm"}, {"/dev1/theta", "deg"}};
  properties.power = {{"/dev1/power", true}, {"/dev1/powerdbm", true}};
  properties.scaling = {{"/dev1/theta", 2.5}};

  DynamicUnit power("/dev1/power", properties);
  EXPECT_TRUE(power.units().empty());
  EXPECT_EQ(power.str(), "");
  power *= "V";
  EXPECT_EQ(power.str(), "V&#178;");
  EXPECT_EQ(power.units(), (DynamicUnit::UnitMap{{"V", 1}})) << "doubled for display only";
  DynamicUnit declared("/dev1/powerdbm", properties);
  declared *= "V";
  EXPECT_EQ(declared.str(), "V");

  const DynamicUnit theta("/dev1/theta", properties);
  EXPECT_EQ(theta.getScaling(), 2.5);
  EXPECT_EQ(theta.str(), "") << "the declared text is not parsed";
  EXPECT_EQ(DynamicUnit("/dev1/none", properties).getScaling(), 1.0);

  // A copy keeps the product only.
  EXPECT_EQ(DynamicUnit(theta).getScaling(), 1.0);
  const DynamicUnit copy(power);
  EXPECT_EQ(copy.str(), "V");

  // Radians are shown in degrees: the scaling follows their exponent and
  // replaces the node's.
  DynamicUnit phase("/dev1/theta", properties);
  phase *= "rad";
  EXPECT_EQ(phase.str(), "deg");
  EXPECT_DOUBLE_EQ(phase.getScaling(), kDeg);
  phase *= "rad/s";
  EXPECT_EQ(phase.str(), "deg&#178;/s");
  EXPECT_DOUBLE_EQ(phase.getScaling(), kDeg * kDeg);
  phase /= "rad^3";
  EXPECT_EQ(phase.str(), "1/(deg&#8201;s)");
  EXPECT_DOUBLE_EQ(phase.getScaling(), 1 / kDeg);
  EXPECT_DOUBLE_EQ(DynamicUnit("deg/rad").getScaling(), 1 / kDeg);
}

}  // namespace
}  // namespace test
}  // namespace norvex
