#include "PlatformFormat.h"

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumivex {

namespace {

char LocaleDecimalSeparator() {
  // Ask the user's locale without leaving it installed: the rest of the
  // process keeps the "C" conventions.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  char separator = '.';
  if (std::setlocale(LC_NUMERIC, "") != nullptr) {
    const std::lconv* conventions = std::localeconv();
    if (conventions != nullptr && conventions->decimal_point != nullptr &&
        conventions->decimal_point[0] != '\0' && conventions->decimal_point[1] == '\0') {
      separator = conventions->decimal_point[0];
    }
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
  return separator;
}

// Any thread may read or replace it at any time. A separator is one char
// that publishes nothing else, so relaxed order is enough: a reader sees the
// old value or the new one, never a torn one.
std::atomic<char>& Separator() {
  static std::atomic<char> separator{LocaleDecimalSeparator()};
  return separator;
}

// Read once at program start.
[[maybe_unused]] const bool SeparatorReadAtStartUp = (Separator(), true);

}  // namespace

char DecimalSeparator() { return Separator().load(std::memory_order_relaxed); }

void SetDecimalSeparator(char separator) { Separator().store(separator, std::memory_order_relaxed); }

std::string FormatGeneral(double value) { return FormatGeneral(value, DecimalSeparator()); }

std::string FormatGeneral(double value, char separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0.0) return "0";

  // 18 significant digits, correctly rounded (ties to even) by the C library.
  char scaled[40];
  std::snprintf(scaled, sizeof scaled, "%.17e", std::fabs(value));
  std::string digits;
  for (int i = 0; i < 19; ++i) {
    if (scaled[i] != '.') digits += scaled[i];
  }
  int exponent = std::atoi(scaled + 20) + 1;  // magnitude is 0.d1d2... x 10^exponent

  // Cut to 15 digits; a sixteenth digit of 5 or more rounds up.
  const bool roundUp = digits[15] >= '5';
  digits.resize(15);
  if (roundUp) {
    int i = 14;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());

  std::string text = value < 0 ? "-" : "";
  if (exponent >= -3 && exponent <= 15) {
    if (exponent <= 0) {
      text += '0';
      text += separator;
      text.append(static_cast<std::size_t>(-exponent), '0');
      text += digits;
    } else if (n <= exponent) {
      text += digits;
      text.append(static_cast<std::size_t>(exponent - n), '0');
    } else {
      text += digits.substr(0, static_cast<std::size_t>(exponent));
      text += separator;
      text += digits.substr(static_cast<std::size_t>(exponent));
    }
  } else {
    text += digits[0];
    if (n > 1) {
      text += separator;
      text += digits.substr(1);
    }
    text += 'E';
    text += std::to_string(exponent - 1);
  }
  return text;
}

std::string FormatRealField(double value) {
  constexpr std::size_t Width = 23;
  if (std::isnan(value) || std::isinf(value)) {
    const std::string text = std::isnan(value) ? "NAN" : value < 0 ? "-INF" : "INF";
    return std::string(Width - text.size(), ' ') + text;
  }
  // "d.dddddddddddddde+x": the C library rounds the decimal expansion to 15
  // significant digits; only the exponent needs reshaping.
  char scaled[40];
  std::snprintf(scaled, sizeof scaled, "%.14e", std::fabs(value));
  const int exponent = std::atoi(scaled + 17);
  char field[40];
  std::snprintf(field, sizeof field, "%c%.16sE%c%04d", value < 0 ? '-' : ' ', scaled,
                exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
  return field;
}

}  // namespace lumivex
