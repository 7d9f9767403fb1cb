// The 23-character real-number field of the console programs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "PlatformFormat.h"

namespace lumivex {
namespace {

TEST(FormatRealFieldTest, WritesSignDigitsAndFourDigitExponent) {
  struct TCase {
    double Value;
    const char* Text;
  };
  const TCase cases[] = {
      {1.0, " 1.00000000000000E+0000"},
      {-1.0, "-1.00000000000000E+0000"},
      {0.0, " 0.00000000000000E+0000"},
      {-0.0, " 0.00000000000000E+0000"},  // negative zero is not negative
      {123.456, " 1.23456000000000E+0002"},
      {-0.00125, "-1.25000000000000E-0003"},
      {1.0 / 3.0, " 3.33333333333333E-0001"},
      {2.0 / 3.0, " 6.66666666666667E-0001"},  // the fifteenth digit rounds up
      {9.9999999999999995, " 1.00000000000000E+0001"},  // carry past the first digit
      {DBL_MAX, " 1.79769313486232E+0308"},
      {-5e-324, "-4.94065645841247E-0324"},  // smallest subnormal
      {std::numeric_limits<double>::quiet_NaN(), "                    NAN"},
      {std::numeric_limits<double>::infinity(), "                    INF"},
      {-std::numeric_limits<double>::infinity(), "                   -INF"},
  };
  for (const TCase& c : cases) {
    const std::string text = FormatRealField(c.Value);
    EXPECT_EQ(text, c.Text) << "value " << c.Value;
    EXPECT_EQ(text.size(), 23u) << "value " << c.Value;
  }
}

TEST(FormatRealFieldTest, IgnoresTheUserDecimalSeparator) {
  const char saved = DecimalSeparator();
  SetDecimalSeparator(',');
  EXPECT_EQ(FormatRealField(0.5), " 5.00000000000000E-0001");
  SetDecimalSeparator(saved);
}

}  // namespace
}  // namespace lumivex
