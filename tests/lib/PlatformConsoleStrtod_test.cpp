// The console reader's conversion by way of strtod (what builds without
// std::from_chars for double use) against ParseDecimal as this build runs it:
// the same answer, bit for bit, for every text.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "PlatformConsole.h"

namespace lumivex {
namespace {

std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void ExpectSameAsParseDecimal(const std::string& text) {
  const auto expected = ParseDecimal(text);
  const auto actual = detail::ParseDecimalWithStrtod(text);
  ASSERT_EQ(actual.has_value(), expected.has_value()) << text;
  if (expected) {
    EXPECT_EQ(Bits(*actual), Bits(*expected)) << text << ": " << *actual << " against " << *expected;
  }
}

// Texts where a conversion goes wrong first: rounding at a tie or one digit
// past it, the ends of the normal and subnormal ranges, results that round
// to 0 or overflow, exponents that overflow any integer, the point at either
// end, signed zeros, and texts the grammar refuses.
TEST(ParseDecimalWithStrtod, HardTextsGiveParseDecimalsBits) {
  const std::string longZeros(400, '0');
  const std::string texts[] = {
      "0", "-0", "+0.0", "-0e5", "1", "-1", "+2.5", "1e0", "1E+2", "2.5e-1", ".5", "5.", "-.5e1",
      "0.1", "0.3", "123.456", "1e23", "8.41e21", "5e-324", "2.4703282292062327e-324",
      "2.4703282292062328e-324", "4.9406564584124654e-324", "2.2250738585072011e-308",
      "2.2250738585072012e-308", "2.2250738585072014e-308", "1.7976931348623157e308",
      "1.7976931348623158e308", "1.7976931348623159e308", "9007199254740993", "9007199254740995",
      "1.00000000000000011102230246251565404236316680908203125",
      "1.00000000000000011102230246251565404236316680908203126", "1e999", "1e-999", "-1e999",
      "1e99999999999999999999999", "1e-99999999999999999999999", "0e99999999999999999999999",
      "123456789012345678901234567890.5e-20", "000000000000000000001e-330",
      // Out of range with no exponent or with an exponent of the other sign.
      "0." + longZeros + "1", "1" + longZeros + "e-1", "1" + longZeros,
      "1,5", "", "-", ".", "e5", "1e", "1e+", "abc", "1.2.3", "nan", "inf", "0x10", "1 2", "++1"};
  for (const std::string& text : texts) ExpectSameAsParseDecimal(text);
}

// Random doubles of every magnitude (subnormals among them), written with 1
// to 25 significant digits, with and without an exponent.
TEST(ParseDecimalWithStrtod, RandomTextsGiveParseDecimalsBits) {
  std::mt19937_64 generator(27);
  char text[64];
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = generator();
    if (i % 8 == 0) bits &= ~(std::uint64_t{0x7ff} << 52);  // a subnormal
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    if (value != value || value - value != 0.0) continue;  // NaN, infinity
    const int digits = 1 + static_cast<int>(generator() % 25);
    std::snprintf(text, sizeof text, i % 2 == 0 ? "%.*e" : "%.*g", digits - 1, value);
    ExpectSameAsParseDecimal(text);
  }
}

// The point stays the separator in a locale whose separator is a comma, and
// strtod's ERANGE does not leak out.
TEST(ParseDecimalWithStrtod, IgnoresTheLocaleAndLeavesErrno) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  const auto value = detail::ParseDecimalWithStrtod("12.5e-1");
  const auto comma = detail::ParseDecimalWithStrtod("1,25");
  errno = 0;
  const auto tiny = detail::ParseDecimalWithStrtod("1e-320");
  const int after = errno;
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, 1.25);
  EXPECT_FALSE(comma.has_value());
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(after, 0);
}

}  // namespace
}  // namespace lumivex
