// Progress.cpp: the bar and the plain progress lines.
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "Text.h"
#include "Training.h"

namespace lumivex::cli {

namespace {

std::string Duration(double seconds) {
  const auto s = static_cast<long long>(seconds + 0.5);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld", s / 60, s % 60);
  return buffer;
}

}  // namespace

// Whether stderr is a terminal is decided once here and picks between a redrawn bar and plain
// lines; LastDraw starts at Start, so the first bar waits 500 ms unless forced.
TProgress::TProgress(std::int64_t limit, const char* unit, std::string shareWords, std::string heldShareWords)
    : Limit(limit),
      Unit(unit),
      ShareWords(std::move(shareWords)),
      HeldShareWords(std::move(heldShareWords)),
      Terminal(::isatty(STDERR_FILENO) != 0),
      Start(TClock::now()),
      LastDraw(Start) {}

bool TProgress::Due(std::int64_t epoch, bool final) const {
  if (final || epoch >= Limit) return true;
  if (Terminal) return TClock::now() - LastDraw >= std::chrono::milliseconds(500);
  // Plain output reports every tenth of Limit, so Limit 250 reports at epochs 25, 50 and so on;
  // the max keeps the divisor at least 1 when Limit is under 10.
  return epoch % std::max<std::int64_t>(1, Limit / 10) == 0;
}

void TProgress::Report(std::int64_t epoch, double error, double share, double rate, double heldError,
                       double heldShare, bool final) {
  if (!Due(epoch, final)) return;
  // Counting alone (a BAM's pairs): no error, no rate.
  const bool counting = std::isnan(error);
  const char* separator = Terminal ? "  " : ", ";
  std::string numbers;
  if (!counting) {
    // A NaN argument means the value is absent, and the held-out share is shown only when a
    // held-out error is.
    numbers = std::string(Terminal ? "  " : ": ") + "error " + FormatShort(error);
    if (!std::isnan(share)) numbers += separator + ShareText(share, ShareWords);
    if (!std::isnan(heldError)) {
      numbers += separator + ("held-out error " + FormatShort(heldError));
      if (!std::isnan(heldShare)) numbers += separator + ShareText(heldShare, HeldShareWords);
    }
    // No rate for a map trained in batch, which has none.
    if (!std::isnan(rate)) numbers += separator + ("rate " + FormatShort(rate));
  }
  if (!Terminal) {
    std::fprintf(stderr, "%s %lld/%lld%s\n", Unit, static_cast<long long>(epoch), static_cast<long long>(Limit),
                 numbers.c_str());
    return;
  }
  const auto now = TClock::now();
  // LastDraw is updated only here, because only terminal mode throttles on it.
  LastDraw = now;
  const double seconds = std::chrono::duration<double>(now - Start).count();
  // Scales elapsed time per epoch to the epochs left: 30 s after 100 of 400 gives 90 s, shown as
  // "1:30".
  const double left = seconds / static_cast<double>(epoch) * static_cast<double>(Limit - epoch);
  const int width = 24;
  // Truncates, so 100 of 400 fills 6 of the 24 cells.
  const int filled =
      static_cast<int>(static_cast<double>(width) * static_cast<double>(epoch) / static_cast<double>(Limit));
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(static_cast<std::size_t>(width), '.');
  // The carriage return redraws the same line, and the erase sequence clears leftovers from a
  // longer previous line.
  std::fprintf(stderr, "\r[%s] %s %lld/%lld%s  %s left \x1b[K", bar.c_str(), Unit,
               static_cast<long long>(epoch), static_cast<long long>(Limit), numbers.c_str(),
               Duration(final ? 0.0 : left).c_str());
  Drawn = true;
}

void TProgress::Finish() {
  // Only a drawn bar lacks a trailing newline; resetting Drawn keeps a second call from adding a
  // blank line.
  if (Drawn) std::fputc('\n', stderr);
  Drawn = false;
}

}  // namespace lumivex::cli
