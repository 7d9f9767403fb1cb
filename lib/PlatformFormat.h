// Number formatting: the user's decimal separator and the general number
// format (15 significant digits) used by the text dump and by labels.
#pragma once

#include <string>

namespace lumivex {

// The user's decimal separator, read once from the locale ("." when none).
char DecimalSeparator();
// Replaces it for the rest of the process (tests, programs that need a
// fixed separator).
void SetDecimalSeparator(char separator);

// The general format: "NAN", "INF", "-INF", "0" for both zeros, otherwise 15
// significant digits without trailing zeros, fixed notation for exponents
// -3 to 15 and "dE-n" scientific notation outside.
std::string FormatGeneral(double value);
std::string FormatGeneral(double value, char separator);

}  // namespace lumivex
