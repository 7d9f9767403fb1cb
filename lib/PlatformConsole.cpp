#include "PlatformConsole.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <cmath>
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

std::optional<double> ParseDecimal(std::string_view text) {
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

  // from_chars ignores the locale and rejects a leading '+', which we have
  // already stepped over.
  std::string unsigned_text = text[start] == '.' ? "0" : "";
  unsigned_text.append(text.substr(start));
  double value = 0.0;
  const auto result = std::from_chars(unsigned_text.data(),
                                      unsigned_text.data() + unsigned_text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero, as a text reader would.
    const std::size_t e = unsigned_text.find_first_of("eE");
    const bool tiny = e != std::string::npos && unsigned_text[e + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  } else if (result.ec != std::errc() ||
             result.ptr != unsigned_text.data() + unsigned_text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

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
