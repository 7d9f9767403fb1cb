// Progress.h: the training progress `lumivex train` shows on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace lumivex::cli {

// A bar redrawn in place on a terminal (every half second), otherwise a
// plain line every tenth of the epoch limit (so a log stays short). Told of
// every epoch; shows only the reports that are due.
class TProgress {
 public:
  // unit: what is counted ("epoch"; "pair" for a BAM's pairs, which have
  // no error or rate to show). shareWords, heldShareWords: what the share
  // of training and of held-out rows that pass means (ShareWords).
  explicit TProgress(std::int64_t limit, const char* unit = "epoch", std::string shareWords = "",
                     std::string heldShareWords = "");

  // Shows the epoch's numbers when due (share NaN: the kind has no rule for
  // a row that passes; held-out error NaN: no held-out rows); final: the
  // epoch that ends training, always shown.
  void Report(std::int64_t epoch, double error, double share, double rate, double heldError,
              double heldShare, bool final);
  // Ends a bar drawn in place with a line end.
  void Finish();

 private:
  using TClock = std::chrono::steady_clock;

  bool Due(std::int64_t epoch, bool final) const;

  std::int64_t Limit;
  const char* Unit;
  std::string ShareWords;
  std::string HeldShareWords;
  bool Terminal;
  TClock::time_point Start;
  TClock::time_point LastDraw;
  bool Drawn = false;
};

}  // namespace lumivex::cli
