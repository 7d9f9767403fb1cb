// Progress.h: the training progress `lumivex train` shows on standard error.
#pragma once

#include <chrono>
#include <cstdint>

namespace lumivex::cli {

// A bar redrawn in place on a terminal (every half second), otherwise a
// plain line every tenth of the epoch limit (so a log stays short).
// Measuring the error costs a pass over the data, so a trainer asks Due
// first and measures only for a report that will show.
class TProgress {
 public:
  explicit TProgress(std::int64_t limit);

  // Whether the report of this epoch would show; final: the last epoch.
  bool Due(std::int64_t epoch, bool final) const;
  // Shows the epoch's numbers when due (share NaN: nothing is recognised).
  void Report(std::int64_t epoch, double error, double share, double rate, bool final);
  // Ends a bar drawn in place with a line end.
  void Finish();

 private:
  using TClock = std::chrono::steady_clock;

  std::int64_t Limit;
  bool Terminal;
  TClock::time_point Start;
  TClock::time_point LastDraw;
  bool Drawn = false;
};

}  // namespace lumivex::cli
