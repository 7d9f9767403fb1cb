/*
 * Connects the network's training to the window's controls. The network calls the observer methods
 * while it trains, and each call reads or writes one control held in Parts, or passes the call on
 * to one of the optional hooks. For one training the calls come as Start, then one EpochEnded per
 * pass, then Finish. Start notes the noise on the chart and starts the clock. Each EpochEnded adds
 * a pass to the chart and records the pass count and presentations. Finish stops the timer. The
 * speed line is rebuilt from Pass, Presentations and Clock, both on the quarter-second timer and
 * at Start and Finish. Reset empties the controls for a new network.
 */
#include "TrainingReporter.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <limits>

#include "GlyphlabPages.h"

namespace lumivex {

namespace {

// How often the speed line is rewritten, in milliseconds.
constexpr int SpeedInterval = 250;

// Converts the library's strings, read as local 8-bit text, into Qt text for the labels.
QString Text(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

}  // namespace

TTrainingReporter::TTrainingReporter(const TParts& parts, const bool& terminating,
                                     const bool& stopRequested,
                                     std::function<void()> processMessages)
    : Parts(parts),
      TerminatingFlag(terminating),
      StopFlag(stopRequested),
      ProcessPending(std::move(processMessages)) {
  SpeedTimer.setInterval(SpeedInterval);
  // The lambda captures this; the timer is a member, so it and its connection go away with the
  // reporter.
  QObject::connect(&SpeedTimer, &QTimer::timeout, [this] { ShowSpeed(); });
}

void TTrainingReporter::Start() {
  // BeginTraining begins a run itself when the chart has none, so Start also works before any
  // BeginRun.
  Parts.Chart->BeginTraining(Parts.TrainingNoise->value());
  Clock.start();
  Pass = 0;
  Presentations = 0;
  // Shown at once, so the line reads pass 0 at 0 presentations/s before the first timer tick.
  ShowSpeed();
  SpeedTimer.start();
}

void TTrainingReporter::Reset() {
  SpeedTimer.stop();
  // An invalid clock makes ShowSpeed report a speed of 0 until the next Start.
  Clock.invalidate();
  Pass = 0;
  Presentations = 0;
  Parts.Progress->setValue(Parts.Progress->minimum());
  SetLabelText(Parts.ProgressText, QString());
  SetLabelText(Parts.ErrorText, QString());
  Parts.Speed->clear();
}

void TTrainingReporter::Finish() {
  SpeedTimer.stop();
  ShowSpeed();
}

std::int32_t TTrainingReporter::TrainingNoise() { return Parts.TrainingNoise->value(); }

void TTrainingReporter::SetProgressPosition(std::int32_t position) {
  // A position outside the bar's range is clamped: with a range of 0 to 58, position 70 shows as
  // 58.
  Parts.Progress->setValue(
      std::clamp(position, Parts.Progress->minimum(), Parts.Progress->maximum()));
}

std::int32_t TTrainingReporter::ProgressPosition() { return Parts.Progress->value(); }

std::int32_t TTrainingReporter::ProgressMaximum() { return Parts.Progress->maximum(); }

void TTrainingReporter::SetProgressText(const std::string& text) {
  SetLabelText(Parts.ProgressText, Text(text));
}

void TTrainingReporter::SetErrorText(const std::string& text) {
  SetLabelText(Parts.ErrorText, Text(text));
}

void TTrainingReporter::ProcessMessages() { ProcessPending(); }

void TTrainingReporter::PatternLearned(std::int32_t index) {
  if (PatternHook) PatternHook(index);
}

void TTrainingReporter::EpochEnded(const TOCREpochReport& report) {
  // Without a HeldOutShare hook the pass is added with NaN, which the chart records as not scored.
  Parts.Chart->AddPass(report, HeldOutShare ? HeldOutShare()
                                            : std::numeric_limits<double>::quiet_NaN());
  Pass = report.Epoch;
  Presentations = report.Presentations;
  // PassEnded runs after AddPass, so the hook sees a chart that already holds this pass.
  if (PassEnded) PassEnded(report);
}

QString TTrainingReporter::SpeedText(std::int64_t pass, double presentationsPerSecond) {
  // Rounds the speed to the nearest whole number by adding 0.5 before the cast (58000.6 becomes
  // 58001), and formats it with the C locale whatever the user's locale is.
  return QStringLiteral("Pass %1 \u00b7 %2 presentations/s")
      .arg(pass)
      .arg(QLocale::c().toString(static_cast<qlonglong>(presentationsPerSecond + 0.5)));
}

void TTrainingReporter::ShowSpeed() {
  // nsecsElapsed over 1e9 gives seconds with fine precision. A clock not started since Reset
  // counts as 0 s, and 0 s gives a speed of 0 instead of a division by zero.
  const double seconds = Clock.isValid() ? Clock.nsecsElapsed() / 1e9 : 0.0;
  const double speed = seconds > 0 ? Presentations / seconds : 0.0;
  Parts.Speed->setText(SpeedText(Pass, speed));
}

}  // namespace lumivex
