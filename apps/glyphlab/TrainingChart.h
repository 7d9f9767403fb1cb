// TTrainingChart: a live chart of training, one point per pass: the share
// of characters recognised in the pass (left scale, 0 to 100 %) and the
// mean absolute output error over the pass (right scale, fixed and
// logarithmic from 0.001 to 1). Each network's training is one run: further
// trainings of the same network continue its curve, and a new network
// starts a new run while the earlier ones stay drawn faintly until they are
// cleared, so two starts (classic and scaled weights, say) can be compared.
// The legend names every run (it scrolls under the mouse wheel); a click on
// a run hides it with its curve. The pass axis is linear or logarithmic.
// Lines differ by colour (Okabe-Ito blue and vermillion), dash and marker.
// It keeps every pass it is given but repaints at most a few times a
// second, so a fast training is not slowed by painting.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <limits>
#include <optional>
#include <vector>

#include "OCRNetwork.h"

namespace lumivex {

// One network's training as the chart keeps it.
struct TChartRun {
  int Number = 0;  // 1 for the first run since the chart was cleared
  // How the network started: "scaled, rate 0.17, momentum 0.6".
  QString Start;
  // The training noise of each training of this run, in order.
  std::vector<int> Noise;
  // The run's passes; pass n of the run is Passes[n - 1].
  std::vector<TOCREpochReport> Passes;
  // Hidden runs keep their passes but are drawn only in the legend.
  bool Hidden = false;
  // The share of the held-out characters recognised after each pass
  // (HeldOut[n - 1] after pass n); NaN for a pass that was not scored.
  std::vector<double> HeldOut;

  // "Run 2: scaled, rate 0.17, momentum 0.6, noise 20 %" (", then 0 %" for
  // each later training at another noise).
  QString Label() const;
};

class TTrainingChart : public QWidget {
 public:
  // Shortest time between two repaints, in milliseconds.
  static constexpr int RepaintInterval = 250;
  // The ends of the fixed error scale.
  static constexpr double ErrorScaleBottom = 0.001;
  static constexpr double ErrorScaleTop = 1.0;

  explicit TTrainingChart(QWidget* parent = nullptr);

  // A new network: its run starts empty and the current one becomes an
  // earlier run, drawn faintly.
  void BeginRun(const QString& start);
  // A training of the current run starts at this noise (a run is begun
  // first when there is none).
  void BeginTraining(int noisePercent);
  // Forgets every run but the current one (which is renumbered 1), until
  // UndoClear or the next run.
  void ClearEarlierRuns();
  bool CanUndoClear() const { return !Cleared.empty(); }
  // The runs the last clear removed come back, with their numbers.
  void UndoClear();
  // Hides run index (of Runs()) and its curve, or shows it again.
  void SetRunHidden(std::size_t index, bool hidden);
  // The pass axis: linear (the default) or logarithmic.
  void SetLogPasses(bool log);
  bool LogPasses() const { return Logarithmic; }
  // The legend's run lines shown at once; more scroll.
  static constexpr int LegendRuns = 3;
  // Which runs the legend shows: from the newest, skipping this many.
  int LegendScroll() const { return LegendFirst; }
  void ScrollLegend(int lines);
  // The run (index of Runs()) whose legend line holds point, if any; as
  // last painted.
  std::optional<std::size_t> LegendRunAt(const QPoint& point) const;
  // Adds one pass to the current run, with the share of the held-out set
  // recognised after it (NaN: not scored); the picture follows within
  // RepaintInterval.
  void AddPass(const TOCREpochReport& report,
               double heldOutShare = std::numeric_limits<double>::quiet_NaN());

  // The current run's passes (empty when there is no run).
  const std::vector<TOCREpochReport>& Passes() const;
  // Every run, the current one last.
  const std::vector<TChartRun>& Runs() const { return Data; }

  // The chart drawn at the given size, as "Save chart" writes it.
  QImage Picture(const QSize& size) const;
  // Every pass of every run, one line each, after a header line:
  // run,start,noise,pass,recognised,patterns,mean_abs_error,presentations
  QString CsvText() const;

  // Where a mean error lands between plot bottom (0) and top (1) on the
  // fixed logarithmic scale, clipped to the scale's ends.
  static double ErrorHeight(double meanAbsError);
  // Where pass (1 to passes) lands between the plot's left (0) and right
  // (1) on a linear or logarithmic axis.
  static double PassPosition(std::int64_t pass, std::int64_t passes, bool logarithmic);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void RequestRepaint();
  void Paint(QPainter& painter, const QRect& area) const;

  std::vector<TChartRun> Data;
  // What the last clear removed, and the current run's number before it.
  std::vector<TChartRun> Cleared;
  int ClearedNumber = 0;
  bool Logarithmic = false;
  int LegendFirst = 0;
  // The legend's run lines as last painted on the widget: where, which run.
  mutable std::vector<std::pair<QRect, std::size_t>> LegendLines;
  mutable QRect LegendArea;
  QElapsedTimer SinceRepaint;
  QTimer Pending;
};

}  // namespace lumivex
