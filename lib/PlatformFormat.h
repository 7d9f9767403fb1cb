/// \file
/// Number formatting: the user's decimal separator and the general number
/// format (15 significant digits) used by the text dump and by labels.
#pragma once

#include <string>

namespace lumivex {

/// The user's decimal separator, read once from the locale ("." when none).
/// Safe to call from any thread, also while another replaces it.
char DecimalSeparator();
/// Replaces it for the rest of the process (tests, programs that need a
/// fixed separator). Safe from any thread: a FormatGeneral running meanwhile
/// on another thread uses either the old separator or the new one.
void SetDecimalSeparator(char separator);

/// The general format: "NAN", "INF", "-INF", "0" for both zeros, otherwise 15
/// significant digits without trailing zeros, fixed notation for exponents
/// -3 to 15 and "dE-n" scientific notation outside. The first form uses
/// DecimalSeparator(), the second the separator given.
///@{
std::string FormatGeneral(double value);
std::string FormatGeneral(double value, char separator);
///@}

/// The 23-character field in which the console programs write a real number:
/// a blank (or "-" for a negative value), one digit, ".", 14 digits, "E", the
/// exponent's sign and four exponent digits; 15 significant digits, rounded
/// to nearest. The point is always ".". NaN and the infinities are written
/// "NAN", "INF" and "-INF", right-aligned in the same 23 characters.
std::string FormatRealField(double value);

}  // namespace lumivex
