/*
 * Records training runs pass by pass and draws them as a chart: a legend of runs, then a plot of
 * the share recognised (0-100 %, left axis) and the mean absolute error (log scale, right axis)
 * against passes, on a linear or logarithmic axis. Data holds the runs; the last one is current
 * and drawn bold, earlier ones faint. BeginRun opens a run, BeginTraining records its noise level,
 * and AddPass appends a pass with its held-out share, repainting at a throttled rate. Each paint
 * rebuilds LegendLines and LegendArea, which the mouse and wheel handlers then hit-test. Picture
 * and CsvText export the same runs.
 */
#include "TrainingChart.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "GlyphlabPalette.h"

namespace lumivex {

namespace {

// The two lines in colours colour-blind viewers tell apart; they also
// differ by dash (the error dashed) and marker (dots, squares).
const QColor RecognizedColor = OkabeIto::Blue;
const QColor ErrorColor = OkabeIto::Vermillion;
// Axis text is near black on the white chart (over 7:1); frames are grey.
const QColor LabelColor(0x1A, 0x1A, 0x1A);
// The held-out set's line: bluish green, dash-dotted with diamonds beside
// the training lines.
const QColor HeldOutColor = OkabeIto::BluishGreen;
const QColor AxisColor(120, 120, 120);
const QColor GridColor(225, 225, 225);
const QColor ErrorGridColor(245, 215, 190);
// Earlier runs are drawn this opaque (of 255).
constexpr int FaintAlpha = 110;
// About one marker per this many pixels along a line.
constexpr double MarkerSpacing = 48.0;

// The smallest of 1, 2, 5, 10, 20, 50 ... not below value.
std::int64_t NiceStep(double value) {
  // Example: value 13 tries 1, 2 and 5, then 10 and 20, and returns 20; any value of 1 or less
  // returns 1.
  std::int64_t step = 1;
  while (true) {
    for (const std::int64_t factor : {1, 2, 5}) {
      if (static_cast<double>(step * factor) >= value) return step * factor;
    }
    step *= 10;
  }
}

// The pen of a run's line: the current run's recognition solid, its error
// dashed and its held-out score dash-dotted, all wide; earlier runs faint
// and thin, each in its own dotted pattern.
QPen RunPen(QColor color, std::size_t run, std::size_t current, bool error = false,
            bool heldOut = false) {
  // If both error and heldOut are set, the held-out dash-dot style wins because it is applied
  // last.
  if (run == current) {
    QPen pen(color, 2);
    if (error) pen.setStyle(Qt::DashLine);
    if (heldOut) pen.setStyle(Qt::DashDotLine);
    return pen;
  }
  color.setAlpha(FaintAlpha);
  static const Qt::PenStyle styles[] = {Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
  QPen pen(color, 0);
  // Reached only when run < current, so the subtraction cannot wrap. Earlier runs cycle through
  // the styles by age: current-1 is dotted, current-2 dash-dot, current-3 dash-dot-dot, and
  // current-4 dotted again. Width 0 gives a one-pixel cosmetic pen.
  pen.setStyle(styles[(current - 1 - run) % std::size(styles)]);
  return pen;
}

// The markers along the lines: a dot (recognition), a square (error) or a
// diamond (held out).
enum TMarker { DotMarker = 0, SquareMarker = 1, DiamondMarker = 2 };

// shape takes TMarker values; any value other than square or diamond draws a dot.
void DrawMarker(QPainter& painter, const QPointF& point, const QColor& color, int shape) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  if (shape == SquareMarker) {
    painter.drawRect(QRectF(point.x() - 3, point.y() - 3, 6, 6));
  } else if (shape == DiamondMarker) {
    const QPointF corners[] = {point + QPointF(0, -4.5), point + QPointF(4.5, 0),
                               point + QPointF(0, 4.5), point + QPointF(-4.5, 0)};
    painter.drawPolygon(corners, 4);
  } else {
    painter.drawEllipse(point, 3.5, 3.5);
  }
  // Resets the brush so shapes drawn later (the plot frame, the legend) are not filled with the
  // marker colour.
  painter.setBrush(Qt::NoBrush);
}

// Markers along a polyline, about MarkerSpacing apart.
void DrawMarkers(QPainter& painter, const QPolygonF& line, const QColor& color, int shape) {
  // since starts at MarkerSpacing, so the first point always gets a marker, and the last point
  // always does too. Only horizontal distance counts: with points 20 px apart, markers land on
  // points 0, 3, 6 … (20+20+20 = 60 ≥ 48).
  double since = MarkerSpacing;
  for (qsizetype i = 0; i < line.size(); ++i) {
    if (i > 0) since += std::abs(line[i].x() - line[i - 1].x());
    if (since >= MarkerSpacing || i + 1 == line.size()) {
      DrawMarker(painter, line[i], color, shape);
      since = 0;
    }
  }
}

// Doubles embedded quotes and wraps the text in quotes, so a start text containing commas stays
// one CSV field.
QString CsvField(const QString& text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

// Lists only changes in noise: Noise {20, 20, 0} gives "Run 2: start, noise 20 %, then 0 %". An
// empty Noise gives just "Run n: start".
QString TChartRun::Label() const {
  QString label = QStringLiteral("Run %1: %2").arg(Number).arg(Start);
  for (std::size_t i = 0; i < Noise.size(); ++i) {
    if (i == 0) {
      label += QStringLiteral(", noise %1 %").arg(Noise[i]);
    } else if (Noise[i] != Noise[i - 1]) {
      label += QStringLiteral(", then %1 %").arg(Noise[i]);
    }
  }
  return label;
}

TTrainingChart::TTrainingChart(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(false);
  setMinimumSize(240, 140);
  // A deferred repaint from RequestRepaint runs here; restarting SinceRepaint first starts the
  // next throttling window.
  Pending.setSingleShot(true);
  QObject::connect(&Pending, &QTimer::timeout, this, [this] {
    SinceRepaint.restart();
    update();
  });
}

void TTrainingChart::BeginRun(const QString& start) {
  Cleared.clear();
  LegendFirst = 0;
  TChartRun run;
  // Numbers continue from the newest run, so after ClearEarlierRuns renumbers the current run to
  // 1, the next run is 2.
  run.Number = Data.empty() ? 1 : Data.back().Number + 1;
  run.Start = start;
  Data.push_back(std::move(run));
  // Cancels any deferred repaint and invalidates SinceRepaint, so the new run's first pass
  // repaints at once.
  Pending.stop();
  SinceRepaint.invalidate();
  update();
}

void TTrainingChart::BeginTraining(int noisePercent) {
  if (Data.empty()) BeginRun(QStringLiteral("network"));
  Data.back().Noise.push_back(noisePercent);
  update();
}

void TTrainingChart::ClearEarlierRuns() {
  if (Data.size() > 1) {
    // Only one clear can be undone: Cleared is overwritten by each clear and emptied by BeginRun.
    // ClearedNumber saves the current run's number for UndoClear.
    Cleared.assign(Data.begin(), Data.end() - 1);
    ClearedNumber = Data.back().Number;
    Data.erase(Data.begin(), Data.end() - 1);
  }
  // The current run becomes number 1 even when it was the only run.
  if (!Data.empty()) Data.back().Number = 1;
  LegendFirst = 0;
  update();
}

void TTrainingChart::UndoClear() {
  // Restores the current run's old number and puts the saved runs back in front of it.
  if (Cleared.empty() || Data.empty()) return;
  Data.back().Number = ClearedNumber;
  Data.insert(Data.begin(), Cleared.begin(), Cleared.end());
  Cleared.clear();
  update();
}

void TTrainingChart::SetRunHidden(std::size_t index, bool hidden) {
  if (index >= Data.size()) return;
  Data[index].Hidden = hidden;
  update();
}

void TTrainingChart::SetLogPasses(bool log) {
  Logarithmic = log;
  update();
}

void TTrainingChart::ScrollLegend(int lines) {
  // LegendFirst counts rows from the newest run and can go up to runs - LegendRuns, so the last
  // page of the legend is always full.
  const int most = std::max(0, static_cast<int>(Data.size()) - LegendRuns);
  LegendFirst = std::clamp(LegendFirst + lines, 0, most);
  update();
}

std::optional<std::size_t> TTrainingChart::LegendRunAt(const QPoint& point) const {
  for (const auto& [area, run] : LegendLines) {
    if (area.contains(point) && run < Data.size()) return run;
  }
  return std::nullopt;
}

void TTrainingChart::mousePressEvent(QMouseEvent* event) {
  const auto run = LegendRunAt(event->position().toPoint());
  if (!run) {
    QWidget::mousePressEvent(event);
    return;
  }
  // A click on a legend row toggles that run's visibility; clicks elsewhere go to QWidget.
  SetRunHidden(*run, !Data[*run].Hidden);
}

void TTrainingChart::wheelEvent(QWheelEvent* event) {
  // The wheel only scrolls when it is over the legend and there are more runs than rows; otherwise
  // the event is ignored so a parent can use it. Scrolling down (negative delta) moves to older
  // runs.
  if (!LegendArea.contains(event->position().toPoint()) ||
      static_cast<int>(Data.size()) <= LegendRuns) {
    event->ignore();
    return;
  }
  ScrollLegend(event->angleDelta().y() < 0 ? 1 : -1);
  event->accept();
}

double TTrainingChart::PassPosition(std::int64_t pass, std::int64_t passes, bool logarithmic) {
  // Maps pass 1..passes to 0..1, clamping pass into that range. With 100 passes, pass 50 sits at
  // 49/99 ≈ 0.495 on the linear axis and at ln 50 / ln 100 ≈ 0.849 on the log axis.
  if (passes <= 1) return 0.0;
  const double at = static_cast<double>(std::clamp<std::int64_t>(pass, 1, passes));
  if (logarithmic) return std::log(at) / std::log(static_cast<double>(passes));
  return (at - 1) / static_cast<double>(passes - 1);
}

void TTrainingChart::AddPass(const TOCREpochReport& report, double heldOutShare) {
  // Passes and HeldOut grow together, one entry per pass; a NaN held-out share marks a pass
  // without a score.
  if (Data.empty()) BeginRun(QStringLiteral("network"));
  Data.back().Passes.push_back(report);
  Data.back().HeldOut.push_back(heldOutShare);
  RequestRepaint();
}

const std::vector<TOCREpochReport>& TTrainingChart::Passes() const {
  static const std::vector<TOCREpochReport> none;
  // The static empty vector keeps the returned reference valid when there are no runs.
  return Data.empty() ? none : Data.back().Passes;
}

double TTrainingChart::ErrorHeight(double meanAbsError) {
  // NaN draws at the top. Other values are clipped to the scale, so ErrorScaleBottom gives 0,
  // ErrorScaleTop gives 1, and each power of ten in between is an equal step.
  if (std::isnan(meanAbsError)) return 1.0;
  const double clipped = std::clamp(meanAbsError, ErrorScaleBottom, ErrorScaleTop);
  return std::log10(clipped / ErrorScaleBottom) / std::log10(ErrorScaleTop / ErrorScaleBottom);
}

QImage TTrainingChart::Picture(const QSize& size) const {
  // Paints at the requested size with the widget's font, whatever size the widget itself is.
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font());
  Paint(painter, image.rect());
  return image;
}

QString TTrainingChart::CsvText() const {
  // One row per pass of every run in Data, hidden runs included; the noise field holds all of the
  // run's levels, space-separated. The error is written with 17 significant digits so it reads
  // back as the same double.
  QString text = QStringLiteral(
      "run,start,noise,pass,recognised,patterns,mean_abs_error,presentations\n");
  for (const TChartRun& run : Data) {
    QStringList noise;
    for (const int percent : run.Noise) noise << QString::number(percent);
    for (std::size_t i = 0; i < run.Passes.size(); ++i) {
      const TOCREpochReport& pass = run.Passes[i];
      text += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8\n")
                  .arg(run.Number)
                  .arg(CsvField(run.Start), CsvField(noise.join(QLatin1Char(' '))))
                  .arg(i + 1)
                  .arg(pass.Recognized)
                  .arg(pass.Patterns)
                  .arg(QString::number(pass.MeanAbsError, 'g', 17))
                  .arg(pass.Presentations);
    }
  }
  return text;
}

void TTrainingChart::RequestRepaint() {
  // Passes arriving faster than RepaintInterval cause at most one repaint per interval. If a
  // deferred repaint is already waiting, nothing more is needed. If the interval has passed, or
  // nothing has painted since BeginRun, it paints now; otherwise it waits for the rest of the
  // interval.
  if (Pending.isActive()) return;
  if (!SinceRepaint.isValid() || SinceRepaint.elapsed() >= RepaintInterval) {
    SinceRepaint.restart();
    update();
    return;
  }
  Pending.start(static_cast<int>(RepaintInterval - SinceRepaint.elapsed()));
}

void TTrainingChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Cleared first because Paint appends a hit area for each legend row it draws.
  LegendLines.clear();
  Paint(painter, rect());
}

void TTrainingChart::Paint(QPainter& painter, const QRect& area) const {
  painter.fillRect(area, Qt::white);
  painter.setPen(AxisColor);
  painter.drawRect(area.adjusted(0, 0, -1, -1));
  const QFontMetrics metrics(painter.font());
  const int line = metrics.height();
  // Index of the newest run; 0 when there are none, which the loops below never use.
  const std::size_t current = Data.empty() ? 0 : Data.size() - 1;

  // Legend: what the two lines are, then the runs, newest first.
  int x = area.left() + 6;
  int y = area.top() + 2;
  // Draws a 26 px line sample with an optional marker, then the label, moves x past it, and
  // returns the label's right edge for use as a hit area.
  const auto swatch = [&](const QPen& pen, const QString& text, int marker) {
    painter.setPen(pen);
    painter.drawLine(x, y + line / 2, x + 26, y + line / 2);
    if (marker >= 0) DrawMarker(painter, QPointF(x + 13, y + line / 2), pen.color(), marker);
    painter.setPen(LabelColor);
    painter.drawText(x + 30, y + metrics.ascent(), text);
    const int right = x + 30 + metrics.horizontalAdvance(text);
    x = right + 14;
    return right;
  };
  // The percent caption uses the current run's last pattern count, at least 1, and 58 while that
  // run has no passes.
  const std::int32_t patterns =
      Passes().empty() ? 58 : std::max(Passes().back().Patterns, 1);
  swatch(QPen(RecognizedColor, 2), QStringLiteral("recognised in the pass (% of %1)").arg(patterns),
         DotMarker);
  swatch(RunPen(ErrorColor, current, current, true), QStringLiteral("mean |error| (log scale)"),
         SquareMarker);
  // The held-out entry appears only if some run has a score that is not NaN.
  const bool heldOut = std::any_of(Data.begin(), Data.end(), [](const TChartRun& run) {
    return std::any_of(run.HeldOut.begin(), run.HeldOut.end(), [](double v) { return !std::isnan(v); });
  });
  if (heldOut) {
    swatch(RunPen(HeldOutColor, current, current, false, true),
           QStringLiteral("held out: a second font, never trained on"), DiamondMarker);
  }
  const int runs = static_cast<int>(Data.size());
  // With more runs than rows, the header line also says which runs are listed, elided to fit the
  // width.
  if (runs > LegendRuns) {
    painter.setPen(LabelColor);
    painter.drawText(x, y + metrics.ascent(),
                     metrics.elidedText(QStringLiteral("runs %1-%2 of %3: scroll here")
                                            .arg(LegendFirst + 1)
                                            .arg(std::min(runs, LegendFirst + LegendRuns))
                                            .arg(runs),
                                        Qt::ElideRight, std::max(0, area.right() - x)));
  }
  y += line;
  const int legendTop = y;
  for (int shown = LegendFirst; shown < runs && shown < LegendFirst + LegendRuns; ++shown) {
    // Row 0 is the newest run: with 7 runs and LegendFirst 2, the rows show runs at indices 4, 3,
    // 2 and so on.
    const std::size_t run = current - static_cast<std::size_t>(shown);
    x = area.left() + 6;
    QString label = Data[run].Label();
    if (Data[run].Hidden) {
      label = QStringLiteral("(hidden, click to show) ") + label;
    } else if (run != current) {
      label += QStringLiteral(" (faint)");
    }
    QPen pen = RunPen(Qt::black, run, current);
    if (Data[run].Hidden) pen = QPen(Qt::NoPen);
    const int right = swatch(pen, metrics.elidedText(label, Qt::ElideRight, area.width() - 44), -1);
    // The click area runs from the left edge to the label's end, one line high, and is paired with
    // the run index for LegendRunAt.
    LegendLines.push_back({QRect(area.left() + 2, y, right - area.left(), line), run});
    y += line;
  }
  // The legend keeps its height while runs scroll through it.
  y = legendTop + line * std::min(runs, LegendRuns);
  LegendArea = QRect(area.left(), area.top(), area.width(), y - area.top());

  // Margins leave room for the percent labels on the left, the error labels on the right and the
  // pass numbers below.
  const QRect plot = QRect(area.left(), y, area.width(), area.bottom() - y)
                         .adjusted(metrics.horizontalAdvance(QStringLiteral("100%")) + 10, 4,
                                   -(metrics.horizontalAdvance(QStringLiteral("0.001")) + 10),
                                   -(line + 6));
  // When the area is too small for a plot, only the legend is drawn.
  if (plot.width() < 10 || plot.height() < 10) return;

  // Gridlines: recognised every 25 %, the error at every power of ten.
  const auto rowOf = [&](double height) { return plot.bottom() - height * (plot.height() - 1); };
  for (int quarter = 0; quarter <= 4; ++quarter) {
    const double ry = rowOf(quarter / 4.0);
    painter.setPen(GridColor);
    painter.drawLine(QPointF(plot.left(), ry), QPointF(plot.right(), ry));
    painter.setPen(LabelColor);
    painter.drawText(QRectF(area.left(), ry - line / 2.0, plot.left() - area.left() - 4, line),
                     Qt::AlignRight, QStringLiteral("%1%").arg(quarter * 25));
  }
  // Steps down by factors of ten from the top; the 0.999 tolerance keeps the bottom line when
  // repeated division lands just under ErrorScaleBottom.
  for (double error = ErrorScaleTop; error >= ErrorScaleBottom * 0.999; error /= 10) {
    const double ey = rowOf(ErrorHeight(error));
    painter.setPen(QPen(ErrorGridColor, 0, Qt::DotLine));
    painter.drawLine(QPointF(plot.left(), ey), QPointF(plot.right(), ey));
    painter.setPen(LabelColor);
    painter.drawText(QRectF(plot.right() + 4, ey - line / 2.0, area.right() - plot.right(), line),
                     Qt::AlignLeft, QString::number(error, 'g', 3));
  }

  // The axis spans the longest run shown.
  std::size_t longest = 0;
  for (const TChartRun& run : Data) {
    // Hidden runs do not widen the axis.
    if (!run.Hidden) longest = std::max(longest, run.Passes.size());
  }
  const auto passes = static_cast<std::int64_t>(std::max<std::size_t>(longest, 1));
  const auto xOf = [&](std::int64_t pass) {
    return plot.left() + PassPosition(pass, passes, Logarithmic) * (plot.width() - 1);
  };
  // "pass 1" at the left; tick labels that would touch it or each other
  // are left out.
  painter.setPen(LabelColor);
  const QString first = Logarithmic ? QStringLiteral("pass 1 (log)") : QStringLiteral("pass 1");
  // taken is the last label drawn, starting with "pass 1". A tick whose label would come within 4
  // px of it, or run past the right edge, keeps its gridline but drops its number.
  QRect taken(plot.left(), plot.bottom() + 2, metrics.horizontalAdvance(first) + 6, line);
  painter.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), line), Qt::AlignLeft, first);
  const auto tick = [&](std::int64_t pass) {
    painter.setPen(GridColor);
    painter.drawLine(QPointF(xOf(pass), plot.top()), QPointF(xOf(pass), plot.bottom()));
    const QString text = QString::number(pass);
    const int width = metrics.horizontalAdvance(text);
    const QRect label(static_cast<int>(xOf(pass)) - width / 2, plot.bottom() + 2, width, line);
    if (label.adjusted(-4, 0, 4, 0).intersects(taken) || label.right() > area.right()) return;
    painter.setPen(LabelColor);
    painter.drawText(label, Qt::AlignHCenter, text);
    taken = label;
  };
  if (Logarithmic) {
    // 1, 2, 5, 10, 20, 50 ...
    for (std::int64_t decade = 1; decade <= passes; decade *= 10) {
      for (const std::int64_t factor : {1, 2, 5}) {
        // Skips 1, which is already labelled; with 300 passes the ticks are 2, 5, 10, 20, 50, 100
        // and 200.
        if (decade * factor > 1 && decade * factor <= passes) tick(decade * factor);
      }
    }
  } else {
    // Pass gridlines at a round step, about one per 80 pixels.
    const std::int64_t step = NiceStep(passes / std::max(1.0, plot.width() / 80.0));
    for (std::int64_t pass = step; pass <= passes; pass += step) tick(pass);
  }
  painter.setPen(AxisColor);
  painter.drawRect(plot);
  // The message depends on whether any run is hidden.
  if (longest == 0) {
    painter.setPen(LabelColor);
    painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap,
                     Data.empty() || std::none_of(Data.begin(), Data.end(),
                                                  [](const TChartRun& run) { return run.Hidden; })
                         ? QStringLiteral("Each pass of training adds a point here.")
                         : QStringLiteral("Every run with passes is hidden: click one in the "
                                          "legend to show it."));
    return;
  }

  // At most about two points per pixel column: the last pass of each step
  // (on the logarithmic axis, of each step of the longest run's end).
  const std::size_t every =
      std::max<std::size_t>(1, longest / static_cast<std::size_t>(2 * plot.width()) + 1);
  for (std::size_t run = 0; run < Data.size(); ++run) {
    if (Data[run].Hidden) continue;
    const std::vector<TOCREpochReport>& data = Data[run].Passes;
    const std::vector<double>& held = Data[run].HeldOut;
    QPolygonF recognized;
    QPolygonF error;
    QPolygonF heldOutLine;
    const auto add = [&](std::size_t at) {
      const TOCREpochReport& pass = data[at];
      const double px = xOf(static_cast<std::int64_t>(at) + 1);
      // A pass with no patterns counts as 0 % instead of dividing by zero.
      const double share = pass.Patterns > 0 ? double(pass.Recognized) / pass.Patterns : 0.0;
      recognized << QPointF(px, rowOf(share));
      error << QPointF(px, rowOf(ErrorHeight(pass.MeanAbsError)));
      // Passes without a held-out score are skipped, so the line joins the scored passes on either
      // side of them.
      if (at < held.size() && !std::isnan(held[at])) heldOutLine << QPointF(px, rowOf(held[at]));
    };
    if (Logarithmic) {
      // The first passes are far apart; thin out only where points crowd.
      double last = -1.0;
      for (std::size_t at = 0; at < data.size(); ++at) {
        const double px = xOf(static_cast<std::int64_t>(at) + 1);
        // A pass is added only if it lies at least half a pixel right of the last added point; the
        // final pass is always added.
        if (px - last >= 0.5 || at + 1 == data.size()) {
          add(at);
          last = px;
        }
      }
    } else {
      // Each group of every passes adds its last pass, and a short final group adds the run's last
      // pass.
      for (std::size_t i = 0; i < data.size(); i += every) add(std::min(i + every - 1, data.size() - 1));
    }
    // Plain polylines: a stroked path of a few hundred jagged points costs
    // a hundred times more to paint.
    const QPen errorPen = RunPen(ErrorColor, run, current, true);
    const QPen recognizedPen = RunPen(RecognizedColor, run, current);
    const QPen heldPen = RunPen(HeldOutColor, run, current, false, true);
    // The error line is drawn over the held-out line and the recognition line over both; markers
    // go on top of all lines.
    painter.setPen(heldPen);
    painter.drawPolyline(heldOutLine);
    painter.setPen(errorPen);
    painter.drawPolyline(error);
    painter.setPen(recognizedPen);
    painter.drawPolyline(recognized);
    DrawMarkers(painter, error, errorPen.color(), SquareMarker);
    DrawMarkers(painter, recognized, recognizedPen.color(), DotMarker);
    DrawMarkers(painter, heldOutLine, heldPen.color(), DiamondMarker);
  }
}

}  // namespace lumivex
