/*
 * Checks ParseDecimal's grammar against a table, then drives TConsoleInput over in-memory bytes.
 * ReadReal skips blanks and empty lines and reads one number. ReadLn drops whatever is left of the
 * line. The end of the bytes and code 26 both end the input. Text that is not a number throws
 * EInOutError, and a number token takes at most 64 characters.
 */
#include "PlatformConsole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "PlatformErrors.h"

namespace lumivex {
namespace {

struct TParseCase {
  const char* Text;
  bool Valid;
  double Value;
};

TEST(ParseDecimal, Table) {
  const TParseCase cases[] = {
      {"0", true, 0.0},        {"1", true, 1.0},         {"-1", true, -1.0},
      {"+2.5", true, 2.5},     {"1e0", true, 1.0},       {"1E+2", true, 100.0},
      {"2.5e-1", true, 0.25},  {"0.0", true, 0.0},       {".5", true, 0.5},
      {"5.", true, 5.0},       {"-.5e1", true, -5.0},    {"1e999", true, HUGE_VAL},
      {"1e-999", true, 0.0},   {"1,5", false, 0},        {"", false, 0},
      {"-", false, 0},         {".", false, 0},          {"e5", false, 0},
      {"1e", false, 0},        {"1e+", false, 0},        {"abc", false, 0},
      {"1.2.3", false, 0},     {"nan", false, 0},        {"inf", false, 0},
      {"0x10", false, 0},      {"1 2", false, 0},        {"++1", false, 0},
  };
  for (const auto& c : cases) {
    const auto value = ParseDecimal(c.Text);
    EXPECT_EQ(value.has_value(), c.Valid) << c.Text;
    // Rows marked invalid carry an unused Value, so the value is compared only when the row
    // expects a number and parsing gave one.
    if (value && c.Valid) {
      EXPECT_EQ(*value, c.Value) << c.Text;
    }
  }
}

// Console input over a fixed block of bytes.
class ConsoleInputTest : public ::testing::Test {
 protected:
  // Each call replaces the input, so one test can feed several byte blocks in turn.
  TConsoleInput& Feed(const std::string& bytes) {
    Bytes = bytes;
    // fmemopen reads straight from Bytes' buffer, which is why the bytes are kept in a member for
    // as long as File is open.
    File.reset(fmemopen(Bytes.data(), Bytes.size(), "rb"));
    Input = std::make_unique<TConsoleInput>(File.get());
    return *Input;
  }

  struct TCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::string Bytes;
  std::unique_ptr<std::FILE, TCloser> File;
  std::unique_ptr<TConsoleInput> Input;
};

TEST_F(ConsoleInputTest, SkipsBlanksAndEmptyLinesAndDropsTheRestOfALine) {
  auto& in = Feed("\r\n\t   \n  0.0 trailing words\n1 2\n\n-3");
  EXPECT_EQ(in.ReadReal(), 0.0);
  EXPECT_TRUE(in.ReadLn());
  EXPECT_EQ(in.ReadReal(), 1.0);
  EXPECT_TRUE(in.ReadLn());  // "2" is discarded with its line
  EXPECT_EQ(in.ReadReal(), -3.0);
  // After "-3", which has no line end, either ReadLn reports the end or no further number follows.
  EXPECT_FALSE(in.ReadLn() && in.ReadReal().has_value());
  EXPECT_EQ(in.ReadReal(), std::nullopt);
}

TEST_F(ConsoleInputTest, EndOfInputAndCode26EndTheInput) {
  EXPECT_EQ(Feed("").ReadReal(), std::nullopt);
  EXPECT_EQ(Feed("   \n\n").ReadReal(), std::nullopt);
  // Code 26 (0x1A) ends the input right after "4", so " 5" is never reached.
  auto& in = Feed("4\x1A 5\n");
  EXPECT_EQ(in.ReadReal(), 4.0);
  EXPECT_FALSE(in.ReadLn());
  EXPECT_EQ(in.ReadReal(), std::nullopt);
  EXPECT_EQ(Feed("7").ReadReal(), 7.0);  // no line end after the last number
}

TEST_F(ConsoleInputTest, InvalidTextRaisesInvalidNumericInput) {
  auto& in = Feed("1,5\n");
  try {
    in.ReadReal();
    FAIL() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_STREQ(error.what(), "Invalid numeric input");
    EXPECT_EQ(error.ErrorCode, 106);
  }
  // The string is built with an explicit length of 3 so that the NUL is part of the bytes; the
  // token stops there and reads as 1.
  EXPECT_EQ(Feed(std::string("1\0002", 3)).ReadReal(), 1.0);  // NUL ends the token
  // Control bytes and 0xFF are neither skipped as blanks nor a number, so the token is invalid.
  EXPECT_THROW(Feed("\x01\x7F\xFF").ReadReal(), EInOutError);
}

TEST_F(ConsoleInputTest, TakesAtMost64Characters) {
  // 64 digits form the number; the 65th is left in the input and the line
  // discard drops it.
  auto& in = Feed(std::string(64, '1') + "9\n5\n");
  const auto value = in.ReadReal();
  ASSERT_TRUE(value.has_value());
  // Sixty-four ones read as 1.111…e63; EXPECT_DOUBLE_EQ allows a few units in the last place.
  EXPECT_DOUBLE_EQ(*value, 1.1111111111111111e63);
  EXPECT_TRUE(in.ReadLn());
  EXPECT_EQ(in.ReadReal(), 5.0);
  // Text past the 64th character is not part of the number.
  EXPECT_EQ(Feed(std::string(64, '0') + "x").ReadReal(), 0.0);
  // With 63 zeros, 'x' is the 64th character and so part of the token, which makes the token
  // invalid.
  EXPECT_THROW(Feed(std::string(63, '0') + "x").ReadReal(), EInOutError);
}

}  // namespace
}  // namespace lumivex
