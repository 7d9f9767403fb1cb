// TTrainingReporter: what the OCR network's training reports to in the
// window. It holds only the controls training reads and writes (the
// training-noise track bar, the progress bar and label, the error label,
// the chart and its speed line) and asks the window, through two flags and
// one function, whether to end and how to let the user work meanwhile.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>

#include <functional>

#include "OCRNetwork.h"
#include "TrainingChart.h"

namespace lumivex {

class TTrainingReporter : public TOCRObserver {
 public:
  struct TParts {
    QSlider* TrainingNoise;
    QProgressBar* Progress;
    QLabel* ProgressText;
    QLabel* ErrorText;
    TTrainingChart* Chart;
    QLabel* Speed;
  };

  // terminating and stopRequested are read after every pattern and must
  // outlive the reporter; processMessages lets the window run its events.
  TTrainingReporter(const TParts& parts, const bool& terminating, const bool& stopRequested,
                    std::function<void()> processMessages);

  // A new training starts: the chart's current run goes on (noting the
  // training noise), the speed clock is reset and the speed line rewritten
  // every quarter second until Finish.
  void Start();
  // A new network: the progress bar, the progress and error labels and the
  // speed line are emptied (the chart keeps its runs).
  void Reset();
  // Writes the final pass count and speed.
  void Finish();

  std::int32_t TrainingNoise() override;
  void SetProgressPosition(std::int32_t position) override;
  std::int32_t ProgressPosition() override;
  std::int32_t ProgressMaximum() override;
  void SetProgressText(const std::string& text) override;
  void SetErrorText(const std::string& text) override;
  bool Terminating() override { return TerminatingFlag; }
  void ProcessMessages() override;
  bool StopRequested() override { return StopFlag; }
  void EpochEnded(const TOCREpochReport& report) override;
  void PatternLearned(std::int32_t index) override;

  // Scores the held-out set after every pass for the chart (NaN: none);
  // may be empty.
  std::function<double()> HeldOutShare;
  // Hears every pattern learned (the step view in slow motion); may be
  // empty.
  std::function<void(std::int32_t index)> PatternHook;

  // Called after each pass has reached the chart (none: nothing).
  std::function<void(const TOCREpochReport& report)> PassEnded;

  // "Pass 12 · 58,000 presentations/s" (the speed since Start).
  static QString SpeedText(std::int64_t pass, double presentationsPerSecond);

 private:
  void ShowSpeed();

  TParts Parts;
  const bool& TerminatingFlag;
  const bool& StopFlag;
  std::function<void()> ProcessPending;
  QElapsedTimer Clock;
  QTimer SpeedTimer;
  std::int64_t Pass = 0;
  std::int64_t Presentations = 0;
};

}  // namespace lumivex
