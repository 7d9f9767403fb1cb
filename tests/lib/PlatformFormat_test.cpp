#include "PlatformFormat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace lumivex {
namespace {

struct TFormatCase {
  double Value;
  const char* Text;
};

TEST(FormatGeneral, Table) {
  const TFormatCase cases[] = {
      {0.5, "0.5"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {100.0, "100"},
      {1e-4, "0.0001"},            // E = -3: still fixed
      {1e-5, "1E-5"},              // E = -4: scientific
      {1e-7, "1E-7"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},  // 15 digits, E = 15
      {1e15, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.1, "0.1"},
      {-0.0, "0"},
      {0.0, "0"},
      {1.5e300, "1.5E300"},
      {-1.25e-10, "-1.25E-10"},
      {9.999999999999999, "10"},   // the carry past the first digit
      {999999999999999.9, "1E15"}, // carry moves the exponent into scientific
      {0.001234, "0.001234"},
      {12.5, "12.5"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatGeneral(c.Value, '.'), c.Text) << c.Value;
  }
}

TEST(FormatGeneral, UsesTheGivenSeparator) {
  EXPECT_EQ(FormatGeneral(-2.5, ','), "-2,5");
  EXPECT_EQ(FormatGeneral(1e-4, ','), "0,0001");
  EXPECT_EQ(FormatGeneral(1.25e20, ','), "1,25E20");
}

TEST(FormatGeneral, DefaultSeparatorCanBeReplaced) {
  const char saved = DecimalSeparator();
  SetDecimalSeparator(',');
  EXPECT_EQ(FormatGeneral(0.5), "0,5");
  SetDecimalSeparator(saved);
  EXPECT_EQ(FormatGeneral(0.5), std::string("0") + saved + "5");
}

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
