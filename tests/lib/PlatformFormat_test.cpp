/*
 * Checks FormatGeneral's text for a double, which is rounded to at most 15 significant digits. The
 * table shows fixed notation from 1e-4 up to 15-digit integers and scientific beyond, where a
 * carry from rounding can push a value across that line. NaN of either sign prints as NAN, and
 * infinities print as INF or -INF. Further tests cover the separator passed in and the
 * process-wide default set by SetDecimalSeparator.
 */
#include "PlatformFormat.h"

#include <gtest/gtest.h>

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
    // The separator is passed explicitly, so the table holds whatever the process-wide default is.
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
  // The default is process-wide, so it is restored before the end and stays as other tests expect.
  SetDecimalSeparator(',');
  EXPECT_EQ(FormatGeneral(0.5), "0,5");
  SetDecimalSeparator(saved);
  // Formatting again after the restore confirms that the default follows SetDecimalSeparator both
  // ways.
  EXPECT_EQ(FormatGeneral(0.5), std::string("0") + saved + "5");
}

}  // namespace
}  // namespace lumivex
