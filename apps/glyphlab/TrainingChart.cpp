#include "TrainingChart.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace lumivex {

namespace {

const QColor RecognisedColour(0, 130, 60);
const QColor ErrorColour(200, 40, 40);
const QColor AxisColour(120, 120, 120);

// The smallest of 0.01, 0.02, 0.05, 0.1, ... 1, 2, 5 ... not below value.
double NiceCeiling(double value) {
  double step = 0.01;
  while (true) {
    for (const double factor : {1.0, 2.0, 5.0}) {
      if (step * factor >= value) return step * factor;
    }
    step *= 10;
  }
}

}  // namespace

TTrainingChart::TTrainingChart(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(false);
  Pending.setSingleShot(true);
  QObject::connect(&Pending, &QTimer::timeout, this, [this] {
    SinceRepaint.restart();
    update();
  });
}

void TTrainingChart::Clear() {
  Data.clear();
  Pending.stop();
  SinceRepaint.invalidate();
  update();
}

void TTrainingChart::AddPass(const TOCRPassReport& report) {
  Data.push_back(report);
  RequestRepaint();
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
  painter.fillRect(rect(), Qt::white);
  painter.setPen(AxisColour);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const QFontMetrics metrics(font());
  const int line = metrics.height();

  // Legend along the top.
  int x = 6;
  const auto legend = [&](const QColor& colour, const QString& text) {
    painter.fillRect(x, line / 2 + 1, 14, 3, colour);
    painter.setPen(Qt::black);
    painter.drawText(x + 18, line, text);
    x += 18 + metrics.horizontalAdvance(text) + 14;
  };
  const std::int32_t patterns = Data.empty() ? 58 : std::max(Data.back().Patterns, 1);
  legend(RecognisedColour, QStringLiteral("recognised in the pass (of %1)").arg(patterns));
  legend(ErrorColour, QStringLiteral("mean |error| over the pass"));

  const QRect plot = rect().adjusted(metrics.horizontalAdvance(QStringLiteral("58")) + 10,
                                     line + 8, -(metrics.horizontalAdvance(QStringLiteral("0.05")) + 10),
                                     -(line + 6));
  if (plot.width() < 10 || plot.height() < 10) return;
  painter.setPen(AxisColour);
  painter.drawRect(plot);
  if (Data.empty()) {
    painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Each pass of training adds a point here."));
    return;
  }

  double maxError = 0.0;
  for (const TOCRPassReport& pass : Data) {
    if (std::isfinite(pass.MeanAbsError)) maxError = std::max(maxError, pass.MeanAbsError);
  }
  const double errorTop = NiceCeiling(std::max(maxError, 0.01));
  // Points go by their place in the chart: a nested training numbers its
  // passes from 1 again, and its points follow the outer run's.
  const auto passes = static_cast<std::int64_t>(Data.size());

  // Scales: left for the recognised count, right for the error, passes below.
  painter.setPen(RecognisedColour);
  painter.drawText(QRect(0, plot.top() - line / 2, plot.left() - 4, line), Qt::AlignRight,
                   QString::number(patterns));
  painter.drawText(QRect(0, plot.bottom() - line / 2, plot.left() - 4, line), Qt::AlignRight,
                   QStringLiteral("0"));
  painter.setPen(ErrorColour);
  painter.drawText(QRect(plot.right() + 4, plot.top() - line / 2, width(), line), Qt::AlignLeft,
                   QString::number(errorTop));
  painter.drawText(QRect(plot.right() + 4, plot.bottom() - line / 2, width(), line),
                   Qt::AlignLeft, QStringLiteral("0"));
  painter.setPen(Qt::black);
  painter.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), line), Qt::AlignLeft,
                   QStringLiteral("pass 1"));
  painter.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), line), Qt::AlignRight,
                   QStringLiteral("pass %1").arg(passes));

  // At most about two points per pixel column: the last pass of each step.
  const std::size_t step =
      std::max<std::size_t>(1, Data.size() / static_cast<std::size_t>(2 * plot.width()) + 1);
  const auto xOf = [&](std::size_t index) {
    return passes <= 1 ? plot.left()
                       : plot.left() + index * (plot.width() - 1) / double(passes - 1);
  };
  QPolygonF recognised;
  QPolygonF error;
  for (std::size_t i = 0; i < Data.size(); i += step) {
    const std::size_t at = std::min(i + step - 1, Data.size() - 1);
    const TOCRPassReport& pass = Data[at];
    const double px = xOf(at);
    const double ry = plot.bottom() - pass.Recognised * (plot.height() - 1) / double(patterns);
    const double e = std::isfinite(pass.MeanAbsError) ? pass.MeanAbsError : errorTop;
    const double ey = plot.bottom() - e * (plot.height() - 1) / errorTop;
    recognised << QPointF(px, ry);
    error << QPointF(px, ey);
  }
  // Plain polylines with thin pens: a stroked path of a few hundred jagged
  // points costs a hundred times more to paint.
  painter.setPen(QPen(ErrorColour, 0));
  painter.drawPolyline(error);
  painter.setPen(QPen(RecognisedColour, 0));
  painter.drawPolyline(recognised);
}

}  // namespace lumivex
