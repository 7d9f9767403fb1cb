/// \file
/// Console text input and output for the console programs: line ends are
/// carriage return + line feed, prompts are flushed before reading, numbers
/// are read as the programs expect (blanks skipped, code 26 ends the input,
/// at most 64 characters, the point always the decimal separator).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace lumivex {

/// The line end of every console program: carriage return + line feed.
inline constexpr std::string_view LineEnd = "\r\n";

/// Reads numbers and lines from a C stream as the console programs do.
class TConsoleInput {
 public:
  /// Reads from input, which the caller keeps open (and owns) while the
  /// reader is used.
  explicit TConsoleInput(std::FILE* input) : Input(input) {}

  /// Skips codes 0 to 32, then reads up to 64 characters above code 32 and
  /// converts them. Returns nothing when the input ends (or code 26 comes)
  /// before a number starts; raises EInOutError "Invalid numeric input" when
  /// the text is not a decimal number.
  std::optional<double> ReadReal();

  /// Discards the rest of the current line, its line feed included. Returns
  /// false when the input had already ended.
  bool ReadLn();

 private:
  int Get();
  void Unget(int c);

  std::FILE* Input;
  bool Ended = false;
  int Pending = EOF;
};

/// Converts a number's text as the console reader does; nothing when the
/// text is not an optional sign, digits with an optional fraction after a
/// point, and an optional exponent.
std::optional<double> ParseDecimal(std::string_view text);

namespace detail {
/// ParseDecimal by way of the C library's strtod, which it uses itself where
/// the C++ library has no std::from_chars for double: the same results bit
/// for bit, in any locale. Here so that the tests can compare the two.
std::optional<double> ParseDecimalWithStrtod(std::string_view text);
}  // namespace detail

/// Writes the prompt, flushes, reads a number and discards the rest of its
/// line. Returns nothing when the input has ended.
std::optional<double> AskReal(TConsoleInput& input, std::string_view prompt);

/// Runs a console program's main routine. An error nobody caught is written
/// to standard error and ends the program with exit code 1; so does output
/// that could not be written, found when the routine ends at the latest.
int RunConsoleProgram(int (*run)());

/// Write text to standard output as bytes, and flush it. When standard output
/// cannot be written (a full disk, a closed pipe) they raise EInOutError
/// "Standard output cannot be written (reason)". ConsoleWriteLine adds
/// LineEnd; ConsoleFlush writes nothing of its own.
///@{
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text = {});
void ConsoleFlush();
///@}

}  // namespace lumivex
