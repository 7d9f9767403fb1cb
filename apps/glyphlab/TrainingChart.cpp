#include "TrainingChart.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace lumivex {

namespace {

const QColor RecognizedColor(0, 130, 60);
const QColor ErrorColor(200, 40, 40);
// The held-out set's line: Okabe and Ito's blue, dashed beside the solid
// training line.
const QColor HeldOutColor(0, 114, 178);
const QColor AxisColor(120, 120, 120);
const QColor GridColor(225, 225, 225);
const QColor ErrorGridColor(240, 200, 200);
// Earlier runs are drawn this opaque (of 255).
constexpr int FaintAlpha = 110;
// How many runs the legend names; older ones are counted.
constexpr std::size_t LegendRuns = 3;

// The smallest of 1, 2, 5, 10, 20, 50 ... not below value.
std::int64_t NiceStep(double value) {
  std::int64_t step = 1;
  while (true) {
    for (const std::int64_t factor : {1, 2, 5}) {
      if (static_cast<double>(step * factor) >= value) return step * factor;
    }
    step *= 10;
  }
}

// The pen of a run's line: the current run solid, earlier ones faint and
// dashed, each in its own pattern.
QPen RunPen(QColor color, std::size_t run, std::size_t current) {
  if (run == current) return QPen(color, 0);
  color.setAlpha(FaintAlpha);
  static const Qt::PenStyle styles[] = {Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                        Qt::DashDotDotLine};
  QPen pen(color, 0);
  pen.setStyle(styles[(current - 1 - run) % std::size(styles)]);
  return pen;
}

QString CsvField(const QString& text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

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
  Pending.setSingleShot(true);
  QObject::connect(&Pending, &QTimer::timeout, this, [this] {
    SinceRepaint.restart();
    update();
  });
}

void TTrainingChart::BeginRun(const QString& start) {
  TChartRun run;
  run.Number = Data.empty() ? 1 : Data.back().Number + 1;
  run.Start = start;
  Data.push_back(std::move(run));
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
  if (Data.size() > 1) Data.erase(Data.begin(), Data.end() - 1);
  if (!Data.empty()) Data.back().Number = 1;
  update();
}

void TTrainingChart::AddPass(const TOCREpochReport& report, double heldOutShare) {
  if (Data.empty()) BeginRun(QStringLiteral("network"));
  Data.back().Passes.push_back(report);
  Data.back().HeldOut.push_back(heldOutShare);
  RequestRepaint();
}

const std::vector<TOCREpochReport>& TTrainingChart::Passes() const {
  static const std::vector<TOCREpochReport> none;
  return Data.empty() ? none : Data.back().Passes;
}

double TTrainingChart::ErrorHeight(double meanAbsError) {
  if (std::isnan(meanAbsError)) return 1.0;
  const double clipped = std::clamp(meanAbsError, ErrorScaleBottom, ErrorScaleTop);
  return std::log10(clipped / ErrorScaleBottom) / std::log10(ErrorScaleTop / ErrorScaleBottom);
}

QImage TTrainingChart::Picture(const QSize& size) const {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font());
  Paint(painter, image.rect());
  return image;
}

QString TTrainingChart::CsvText() const {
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
  Paint(painter, rect());
}

void TTrainingChart::Paint(QPainter& painter, const QRect& area) const {
  painter.fillRect(area, Qt::white);
  painter.setPen(AxisColor);
  painter.drawRect(area.adjusted(0, 0, -1, -1));
  const QFontMetrics metrics(painter.font());
  const int line = metrics.height();
  const std::size_t current = Data.empty() ? 0 : Data.size() - 1;

  // Legend: what the two lines are, then the runs, newest first.
  int x = area.left() + 6;
  int y = area.top() + 2;
  const auto swatch = [&](const QPen& pen, const QString& text) {
    painter.setPen(pen);
    painter.drawLine(x, y + line / 2, x + 22, y + line / 2);
    painter.setPen(Qt::black);
    painter.drawText(x + 26, y + metrics.ascent(), text);
    x += 26 + metrics.horizontalAdvance(text) + 14;
  };
  const std::int32_t patterns =
      Passes().empty() ? 58 : std::max(Passes().back().Patterns, 1);
  swatch(QPen(RecognizedColor, 2), QStringLiteral("recognised in the pass (% of %1)").arg(patterns));
  swatch(QPen(ErrorColor, 2), QStringLiteral("mean |error| (log scale)"));
  const bool heldOut = std::any_of(Data.begin(), Data.end(), [](const TChartRun& run) {
    return std::any_of(run.HeldOut.begin(), run.HeldOut.end(), [](double v) { return !std::isnan(v); });
  });
  if (heldOut) swatch(QPen(HeldOutColor, 2, Qt::DashLine), QStringLiteral("held out: a second font, never trained on"));
  y += line;
  for (std::size_t shown = 0; shown < Data.size() && shown < LegendRuns; ++shown) {
    const std::size_t run = current - shown;
    x = area.left() + 6;
    QString label = Data[run].Label();
    if (run != current) label += QStringLiteral(" (faint)");
    if (shown + 1 == LegendRuns && run > 0) {
      label += QStringLiteral("; %1 older").arg(run);
    }
    swatch(RunPen(Qt::black, run, current),
           metrics.elidedText(label, Qt::ElideRight, area.width() - 40));
    y += line;
  }

  const QRect plot = QRect(area.left(), y, area.width(), area.bottom() - y)
                         .adjusted(metrics.horizontalAdvance(QStringLiteral("100%")) + 10, 4,
                                   -(metrics.horizontalAdvance(QStringLiteral("0.001")) + 10),
                                   -(line + 6));
  if (plot.width() < 10 || plot.height() < 10) return;

  // Gridlines: recognised every 25 %, the error at every power of ten.
  const auto rowOf = [&](double height) { return plot.bottom() - height * (plot.height() - 1); };
  for (int quarter = 0; quarter <= 4; ++quarter) {
    const double ry = rowOf(quarter / 4.0);
    painter.setPen(GridColor);
    painter.drawLine(QPointF(plot.left(), ry), QPointF(plot.right(), ry));
    painter.setPen(RecognizedColor);
    painter.drawText(QRectF(area.left(), ry - line / 2.0, plot.left() - area.left() - 4, line),
                     Qt::AlignRight, QStringLiteral("%1%").arg(quarter * 25));
  }
  for (double error = ErrorScaleTop; error >= ErrorScaleBottom * 0.999; error /= 10) {
    const double ey = rowOf(ErrorHeight(error));
    painter.setPen(QPen(ErrorGridColor, 0, Qt::DotLine));
    painter.drawLine(QPointF(plot.left(), ey), QPointF(plot.right(), ey));
    painter.setPen(ErrorColor);
    painter.drawText(QRectF(plot.right() + 4, ey - line / 2.0, area.right() - plot.right(), line),
                     Qt::AlignLeft, QString::number(error, 'g', 3));
  }

  std::size_t longest = 0;
  for (const TChartRun& run : Data) longest = std::max(longest, run.Passes.size());
  const auto passes = static_cast<std::int64_t>(std::max<std::size_t>(longest, 1));
  const auto xOf = [&](std::int64_t pass) {
    return passes <= 1 ? double(plot.left())
                       : plot.left() + (pass - 1) * (plot.width() - 1) / double(passes - 1);
  };
  // Pass gridlines at a round step, about one per 80 pixels.
  const std::int64_t step = NiceStep(passes / std::max(1.0, plot.width() / 80.0));
  for (std::int64_t pass = step; pass <= passes; pass += step) {
    painter.setPen(GridColor);
    painter.drawLine(QPointF(xOf(pass), plot.top()), QPointF(xOf(pass), plot.bottom()));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(xOf(pass) - 40, plot.bottom() + 2, 80, line), Qt::AlignHCenter,
                     QString::number(pass));
  }
  painter.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), line), Qt::AlignLeft,
                   QStringLiteral("pass 1"));
  painter.setPen(AxisColor);
  painter.drawRect(plot);
  if (longest == 0) {
    painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Each pass of training adds a point here."));
    return;
  }

  // At most about two points per pixel column: the last pass of each step.
  const std::size_t every =
      std::max<std::size_t>(1, longest / static_cast<std::size_t>(2 * plot.width()) + 1);
  for (std::size_t run = 0; run < Data.size(); ++run) {
    const std::vector<TOCREpochReport>& data = Data[run].Passes;
    const std::vector<double>& held = Data[run].HeldOut;
    QPolygonF recognized;
    QPolygonF error;
    QPolygonF heldOutLine;
    for (std::size_t i = 0; i < data.size(); i += every) {
      const std::size_t at = std::min(i + every - 1, data.size() - 1);
      const TOCREpochReport& pass = data[at];
      const double px = xOf(static_cast<std::int64_t>(at) + 1);
      const double share = pass.Patterns > 0 ? double(pass.Recognized) / pass.Patterns : 0.0;
      recognized << QPointF(px, rowOf(share));
      error << QPointF(px, rowOf(ErrorHeight(pass.MeanAbsError)));
      if (at < held.size() && !std::isnan(held[at])) heldOutLine << QPointF(px, rowOf(held[at]));
    }
    QPen heldPen = RunPen(HeldOutColor, run, current);
    if (run == current) heldPen.setStyle(Qt::DashLine);
    painter.setPen(heldPen);
    painter.drawPolyline(heldOutLine);
    // Plain polylines with thin pens: a stroked path of a few hundred
    // jagged points costs a hundred times more to paint.
    painter.setPen(RunPen(ErrorColor, run, current));
    painter.drawPolyline(error);
    painter.setPen(RunPen(RecognizedColor, run, current));
    painter.drawPolyline(recognized);
  }
}

}  // namespace lumivex
