#include "PlatformConsole.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "PlatformErrors.h"

namespace lumivex {

namespace {

constexpr int EndOfFileCode = 26;
constexpr std::size_t MaxNumberLength = 64;
constexpr int InvalidNumericInput = 106;
constexpr int DiskWriteError = 101;

}  // namespace

int TConsoleInput::Get() {
  if (Pending != EOF) {
    const int c = Pending;
    Pending = EOF;
    return c;
  }
  if (Ended) return EOF;
  const int c = std::fgetc(Input);
  if (c == EOF || c == EndOfFileCode) {
    Ended = true;  // code 26 ends the input for good, like the real end
    return EOF;
  }
  return c;
}

void TConsoleInput::Unget(int c) { Pending = c; }

std::optional<double> TConsoleInput::ReadReal() {
  int c = Get();
  while (c != EOF && c <= ' ') c = Get();
  if (c == EOF) return std::nullopt;
  std::string text;
  while (c != EOF && c > ' ' && text.size() < MaxNumberLength) {
    text += static_cast<char>(c);
    c = Get();
  }
  if (c != EOF) Unget(c);
  const std::optional<double> value = ParseDecimal(text);
  if (!value) throw EInOutError("Invalid numeric input", InvalidNumericInput);
  return value;
}

bool TConsoleInput::ReadLn() {
  int c = Get();
  if (c == EOF) return false;
  while (c != EOF && c != '\n') c = Get();
  return true;
}

namespace {

// A number's text split as ParseDecimal's grammar reads it.
struct TDecimalText {
  bool Negative = false;
  // The text after the sign, with "0" before a leading point: digits, an
  // optional point and fraction, an optional exponent.
  std::string Unsigned;
};

// Nothing when the text is not an optional sign, digits with an optional
// fraction after a point, and an optional exponent.
std::optional<TDecimalText> SplitDecimal(std::string_view text) {
  std::size_t i = 0;
  const auto digitsFrom = [&](std::size_t from) {
    std::size_t j = from;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    return j - from;
  };
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t start = i;
  std::size_t mantissaDigits = digitsFrom(i);
  i += mantissaDigits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t fraction = digitsFrom(i);
    mantissaDigits += fraction;
    i += fraction;
  }
  if (mantissaDigits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponentDigits = digitsFrom(i);
    if (exponentDigits == 0) return std::nullopt;
    i += exponentDigits;
  }
  if (i != text.size()) return std::nullopt;
  TDecimalText split;
  split.Negative = negative;
  split.Unsigned = text[start] == '.' ? "0" : "";
  split.Unsigned.append(text.substr(start));
  return split;
}

// What a number too large or too small for a double becomes, as a text
// reader would: zero when its exponent is negative, infinity otherwise.
double OutOfRange(const std::string& unsignedText) {
  const std::size_t e = unsignedText.find_first_of("eE");
  const bool tiny = e != std::string::npos && unsignedText[e + 1] == '-';
  return tiny ? 0.0 : HUGE_VAL;
}

// The nearest double to the unsigned text, through strtod. The point is
// taken out of the digits and into the exponent first ("12.5e3" becomes
// "125e2"), so that no locale's decimal separator is involved. A nonzero
// number whose nearest double is 0 or infinite is out of range, as
// std::from_chars reports it.
double ConvertWithStrtod(const std::string& unsignedText) {
  const std::size_t mantissaEnd = std::min(unsignedText.find_first_of("eE"), unsignedText.size());
  std::string digits;
  std::int64_t fractionDigits = 0;
  bool nonzero = false;
  for (std::size_t i = 0; i < mantissaEnd; ++i) {
    const char c = unsignedText[i];
    if (c == '.') {
      fractionDigits = static_cast<std::int64_t>(mantissaEnd - i - 1);
    } else {
      digits += c;
      nonzero = nonzero || c != '0';
    }
  }
  // The exponent, held within a bound far beyond any double's range and any
  // text's length, so that it cannot overflow.
  constexpr std::int64_t ExponentBound = 1'000'000'000'000'000;
  std::int64_t exponent = 0;
  bool negativeExponent = false;
  std::size_t i = mantissaEnd + 1;
  if (i < unsignedText.size() && (unsignedText[i] == '+' || unsignedText[i] == '-')) {
    negativeExponent = unsignedText[i] == '-';
    ++i;
  }
  for (; i < unsignedText.size(); ++i) {
    exponent = std::min(exponent * 10 + (unsignedText[i] - '0'), ExponentBound);
  }
  digits += 'e';
  digits += std::to_string((negativeExponent ? -exponent : exponent) - fractionDigits);
  const int savedErrno = errno;
  const double value = std::strtod(digits.c_str(), nullptr);
  errno = savedErrno;
  if (nonzero && (value == 0.0 || std::isinf(value))) return OutOfRange(unsignedText);
  return value;
}

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
// The same through std::from_chars, which ignores the locale.
double ConvertWithFromChars(const std::string& unsignedText) {
  double value = 0.0;
  const auto result =
      std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), value);
  if (result.ec == std::errc::result_out_of_range) return OutOfRange(unsignedText);
  // The grammar was checked: the whole text is one number.
  return value;
}
#endif

}  // namespace

std::optional<double> ParseDecimal(std::string_view text) {
  const std::optional<TDecimalText> split = SplitDecimal(text);
  if (!split) return std::nullopt;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  const double value = ConvertWithFromChars(split->Unsigned);
#else
  // This C++ library has no std::from_chars for double (emscripten's).
  const double value = ConvertWithStrtod(split->Unsigned);
#endif
  return split->Negative ? -value : value;
}

namespace detail {

std::optional<double> ParseDecimalWithStrtod(std::string_view text) {
  const std::optional<TDecimalText> split = SplitDecimal(text);
  if (!split) return std::nullopt;
  const double value = ConvertWithStrtod(split->Unsigned);
  return split->Negative ? -value : value;
}

}  // namespace detail

std::optional<double> AskReal(TConsoleInput& input, std::string_view prompt) {
  ConsoleWrite(prompt);
  ConsoleFlush();
  const std::optional<double> number = input.ReadReal();
  if (number) input.ReadLn();
  return number;
}

int RunConsoleProgram(int (*run)()) {
  try {
    const int code = run();
    // Bytes still buffered may be lost only now.
    ConsoleFlush();
    return code;
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

namespace {

// A lost output ends the program like any other error, never silently.
[[noreturn]] void OutputLost() {
  const int code = errno;
  throw EInOutError("Standard output cannot be written (" + std::string(std::strerror(code)) + ")",
                    DiskWriteError);
}

}  // namespace

void ConsoleWrite(std::string_view text) {
  if (text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout)) {
    OutputLost();
  }
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  ConsoleWrite(LineEnd);
}

void ConsoleFlush() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) OutputLost();
}

}  // namespace lumivex
