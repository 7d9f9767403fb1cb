#include "StepView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

#include "GlyphPatterns.h"
#include "OCRNetwork.h"

namespace lumivex {

namespace {

constexpr int Margin = 4;
constexpr int GridSide = 90;
constexpr int CircleRadius = 6;
// Okabe and Ito's blue and vermilion: positive and negative, told apart
// without red and green.
const QColor PositiveColor(213, 94, 0);
const QColor NegativeColor(0, 114, 178);
const QColor FrameColor(0, 0, 0);

QString Character(std::int32_t index) {
  return QString(QChar(static_cast<char16_t>(
      static_cast<unsigned char>(TOCRNetwork::AnswerCharacter(index)))));
}

QString Signed(double value, int decimals = 4) {
  return (value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value, 'f', decimals);
}

// White for 0 through dark blue for 1, as the network view shades values.
QColor ValueColor(double value) {
  const double t = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  return QColor::fromRgbF(float(1 - 0.85 * t), float(1 - 0.75 * t), float(1 - 0.35 * t));
}

// White for 0, full colour at +-scale and beyond.
QColor SignedColor(double value, double scale) {
  if (!std::isfinite(value) || scale <= 0) return Qt::white;
  const double t = std::min(1.0, std::fabs(value) / scale);
  const QColor& full = value >= 0 ? PositiveColor : NegativeColor;
  return QColor::fromRgbF(float(1 - t * (1 - full.redF())), float(1 - t * (1 - full.greenF())),
                          float(1 - t * (1 - full.blueF())));
}

double LargestMagnitude(const std::vector<double>& values) {
  double largest = 0.0;
  for (const double v : values) {
    if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  }
  return largest;
}

// Cells in as few rows as keep them at least MinCell wide.
struct TStrip {
  QRect Area;
  int Columns = 1;
  int Cell = 1;
  QRect CellRect(int i) const {
    return QRect(Area.left() + (i % Columns) * Cell, Area.top() + (i / Columns) * Cell, Cell, Cell);
  }
};

TStrip LayOutStrip(int left, int top, int width, int count) {
  constexpr int MinCell = 13;
  constexpr int MaxCell = 20;
  TStrip strip;
  const int n = std::max(1, count);
  int rows = 1;
  while (width / ((n + rows - 1) / rows) < MinCell && rows < n) ++rows;
  strip.Columns = (n + rows - 1) / rows;
  strip.Cell = std::clamp(width / strip.Columns, 2, MaxCell);
  strip.Area = QRect(left, top, strip.Columns * strip.Cell, rows * strip.Cell);
  return strip;
}

// Paints one strip; outputs is true for the output layer, whose cells carry
// their characters. Returns the strip's bottom.
int PaintStrip(QPainter& painter, int left, int top, int width, const std::vector<double>& values,
               const std::function<QColor(double)>& color, bool outputs, std::int32_t framed) {
  const TStrip strip = LayOutStrip(left, top, width, static_cast<int>(values.size()));
  QFont font = ListFont(std::max(8, strip.Cell - 5));
  painter.setFont(font);
  for (int i = 0; i < static_cast<int>(values.size()); ++i) {
    const QRect cell = strip.CellRect(i);
    const QColor fill = color(values[static_cast<std::size_t>(i)]);
    painter.fillRect(cell, fill);
    if (outputs && strip.Cell >= 11) {
      painter.setPen(fill.lightnessF() < 0.55 ? Qt::white : Qt::black);
      painter.drawText(cell, Qt::AlignCenter, Character(i));
    }
  }
  painter.setPen(QColor(150, 150, 150));
  painter.drawRect(strip.Area.adjusted(0, 0, -1, -1));
  if (framed >= 0 && framed < static_cast<int>(values.size())) {
    painter.setPen(QPen(FrameColor, 2));
    painter.drawRect(strip.CellRect(framed).adjusted(1, 1, -1, -1));
  }
  return strip.Area.bottom() + 1;
}

}  // namespace

QString StepNodeName(std::int32_t layer, std::int32_t index, std::int32_t layers) {
  if (layer == 0) return QStringLiteral("input %1").arg(index);
  if (layer == layers - 1) return QStringLiteral("output '%1'").arg(Character(index));
  if (layers == 3) return QStringLiteral("middle %1").arg(index);
  return QStringLiteral("middle %1.%2").arg(layer).arg(index);
}

TStepView::TStepView(QWidget* parent) : QWidget(parent) { setMinimumSize(480, 640); }

void TStepView::SetStep(TBackpropStep step) {
  Shown = std::move(step);
  update();
}

void TStepView::Clear() {
  Shown = TBackpropStep();
  update();
}

QString TStepView::HeadlineText(std::int32_t patterns) const {
  if (!HasStep()) {
    return QStringLiteral("No step yet: press \"One pattern\" (or train in slow motion) to "
                          "see one pattern go forward and its errors go back.");
  }
  std::int32_t wanted = -1;
  for (std::size_t k = 0; k < Shown.Desired.size(); ++k) {
    if (Shown.Desired[k] == 1.0) {
      wanted = static_cast<std::int32_t>(k);
      break;
    }
  }
  return QStringLiteral("Pattern '%1' (%2 of %3) at %4 % training noise: answered '%5', %6.")
      .arg(wanted >= 0 ? Character(wanted) : QStringLiteral("?"))
      .arg(Shown.Pattern + 1)
      .arg(patterns)
      .arg(Shown.Noise)
      .arg(Character(Shown.Winner))
      .arg(Shown.Recognized ? QStringLiteral("recognised") : QStringLiteral("not recognised"));
}

QString TStepView::DesiredOutputText() const {
  if (!HasStep() || Shown.Values.empty()) return QString();
  const std::vector<double>& outputs = Shown.Values.back();
  const std::vector<double>& terms = Shown.ErrorTerms.back();
  for (std::size_t k = 0; k < Shown.Desired.size() && k < outputs.size(); ++k) {
    if (Shown.Desired[k] != 1.0) continue;
    return QStringLiteral("'%1': value %2, desired 1, error %3, error term %4")
        .arg(Character(static_cast<std::int32_t>(k)))
        .arg(outputs[k], 0, 'f', 4)
        .arg(Signed(Shown.OutputErrors[k]))
        .arg(Signed(terms[k]));
  }
  return QString();
}

QStringList TStepView::LargestChangeTexts() const {
  QStringList lines;
  const auto layers = static_cast<std::int32_t>(Shown.Values.size() + 1);
  for (const TWeightChangeAt& at : LargestWeightChanges(Shown, LargestShown)) {
    // Row: the node of layer at.Layer; column: its source in the layer before.
    const std::size_t sources = at.Layer == 1 ? Shown.Inputs.size()
                                              : Shown.Values[static_cast<std::size_t>(at.Layer - 2)].size();
    if (sources == 0) continue;
    const auto dest = static_cast<std::int32_t>(static_cast<std::size_t>(at.Index) / sources);
    const auto source = static_cast<std::int32_t>(static_cast<std::size_t>(at.Index) % sources);
    QString line = QStringLiteral("%1 -> %2: %3")
                       .arg(StepNodeName(at.Layer - 1, source, layers),
                            StepNodeName(at.Layer, dest, layers), Signed(at.Change, 5));
    const auto layer = static_cast<std::size_t>(at.Layer - 1);
    if (layer < Shown.OwnDeltas.size() && static_cast<std::size_t>(at.Index) < Shown.OwnDeltas[layer].size()) {
      const double own = Shown.OwnDeltas[layer][static_cast<std::size_t>(at.Index)];
      line += QStringLiteral(" (this pattern %1, momentum %2)")
                  .arg(Signed(own, 5), Signed(at.Change - own, 5));
    }
    lines << line;
  }
  return lines;
}

void TStepView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const QFont caption = WindowFont(12, true);
  const QFont body = WindowFont(12);
  const int lineHeight = QFontMetrics(caption).height() + 2;
  int y = Margin;
  const int width = this->width() - 2 * Margin;
  const auto text = [&](const QFont& font, const QString& line) {
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(Margin, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += lineHeight;
  };
  text(caption, HeadlineText(Patterns));
  if (!HasStep() || Shown.Values.empty()) return;
  const auto layers = static_cast<std::int32_t>(Shown.Values.size() + 1);
  const std::int32_t outputsLayer = layers - 1;
  std::int32_t wanted = -1;
  for (std::size_t k = 0; k < Shown.Desired.size(); ++k) {
    if (Shown.Desired[k] == 1.0) {
      wanted = static_cast<std::int32_t>(k);
      break;
    }
  }

  // 1. Forward: the inputs as the grid, then each layer's values.
  text(caption, QStringLiteral("1. Forward: each node's value from the layer before (white 0, dark 1)"));
  const QRect grid(Margin, y, GridSide, GridSide);
  const int cell = GridSide / GlyphGridSize;
  for (int j = 0; j < static_cast<int>(Shown.Inputs.size()) && j < GlyphGridSize * GlyphGridSize; ++j) {
    painter.fillRect(grid.left() + (j % GlyphGridSize) * cell, grid.top() + (j / GlyphGridSize) * cell,
                     cell, cell, ValueColor(Shown.Inputs[static_cast<std::size_t>(j)]));
  }
  painter.setPen(QColor(150, 150, 150));
  painter.drawRect(grid.left(), grid.top(), cell * GlyphGridSize - 1, cell * GlyphGridSize - 1);
  const int stripLeft = grid.right() + 12;
  const int stripWidth = Margin + width - stripLeft;
  int stripTop = y;
  for (std::int32_t l = 1; l < layers; ++l) {
    painter.setFont(body);
    painter.setPen(Qt::black);
    const bool outputs = l == outputsLayer;
    painter.drawText(stripLeft, stripTop + QFontMetrics(body).ascent(),
                     outputs ? QStringLiteral("outputs (the answer framed)")
                             : QStringLiteral("middle nodes"));
    stripTop += QFontMetrics(body).height();
    stripTop = PaintStrip(painter, stripLeft, stripTop, stripWidth,
                          Shown.Values[static_cast<std::size_t>(l - 1)], ValueColor, outputs,
                          outputs ? Shown.Winner : -1) + 4;
  }
  y = std::max(grid.bottom() + 1, stripTop) + 6;

  // 2. Each output's error.
  const std::vector<double>& errors = Shown.OutputErrors;
  const double errorScale = LargestMagnitude(errors);
  text(caption, QStringLiteral("2. Output errors: desired - value (orange: should rise, blue: "
                               "should fall; full at \u00b1%1)").arg(errorScale, 0, 'g', 2));
  y = PaintStrip(painter, Margin, y, width, errors,
                 [errorScale](double v) { return SignedColor(v, errorScale); }, true, wanted) + 6;
  text(body, QStringLiteral("Framed, the desired output ") + DesiredOutputText() + QLatin1Char('.'));

  // 3. The error terms, from the outputs back to the first middle layer.
  text(caption, QStringLiteral("3. Error terms flowing back: error x value x (1 - value) at the outputs;"));
  text(body, QStringLiteral("   at a middle node the sum of (weight to each output x its error term), x value x (1 - value)"));
  for (std::int32_t l = outputsLayer; l >= 1; --l) {
    const std::vector<double>& terms = Shown.ErrorTerms[static_cast<std::size_t>(l - 1)];
    const double scale = LargestMagnitude(terms);
    painter.setFont(body);
    painter.setPen(Qt::black);
    painter.drawText(Margin, y + QFontMetrics(body).ascent(),
                     QStringLiteral("%1 (full at \u00b1%2)")
                         .arg(l == outputsLayer ? QStringLiteral("outputs") : QStringLiteral("middle nodes"))
                         .arg(scale, 0, 'g', 2));
    y += QFontMetrics(body).height();
    y = PaintStrip(painter, Margin, y, width, terms,
                   [scale](double v) { return SignedColor(v, scale); }, l == outputsLayer, -1) + 4;
  }
  y += 4;

  // 4. The weight changes: one map per layer of links, rows the receiving
  // nodes, columns their sources; the largest framed.
  if (Shown.WeightChanges.empty()) {
    text(caption, QStringLiteral("4. Weight changes: shown from the next step on."));
    return;
  }
  text(caption, QStringLiteral("4. Weight changes: rate x error term x source value (this pattern), "
                               "plus momentum x the last change"));
  const std::vector<TWeightChangeAt> largest = LargestWeightChanges(Shown, LargestShown);
  const int maps = static_cast<int>(Shown.WeightChanges.size());
  const int mapWidth = (width - 12 * (maps - 1)) / std::max(1, maps);
  const int mapHeight = 110;
  int left = Margin;
  for (int m = 0; m < maps; ++m) {
    const std::vector<double>& changes = Shown.WeightChanges[static_cast<std::size_t>(m)];
    const auto rows = static_cast<int>(Shown.Values[static_cast<std::size_t>(m)].size());
    const int columns = rows > 0 ? static_cast<int>(changes.size()) / rows : 0;
    // Each map on its own scale: the changes into the middle are far smaller.
    const double changeScale = LargestMagnitude(changes);
    painter.setFont(body);
    painter.setPen(Qt::black);
    painter.drawText(left, y + QFontMetrics(body).ascent(),
                     QStringLiteral("into the %1 (rows) from the %2 (full at \u00b1%3)")
                         .arg(m + 1 == outputsLayer ? QStringLiteral("outputs") : QStringLiteral("middle"),
                              m == 0 ? QStringLiteral("inputs") : QStringLiteral("middle"))
                         .arg(changeScale, 0, 'g', 2));
    // Room above the first row for the circles of the largest changes.
    const int top = y + QFontMetrics(body).height() + CircleRadius + 1;
    if (rows > 0 && columns > 0) {
      const double cw = static_cast<double>(mapWidth) / columns;
      const double ch = static_cast<double>(mapHeight) / rows;
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
          const QRectF at(left + c * cw, top + r * ch, cw + 0.5, ch + 0.5);
          painter.fillRect(at, SignedColor(changes[static_cast<std::size_t>(r * columns + c)], changeScale));
        }
      }
      painter.setPen(QColor(150, 150, 150));
      painter.drawRect(left, top, mapWidth - 1, mapHeight - 1);
      painter.setPen(QPen(FrameColor, 2));
      for (const TWeightChangeAt& at : largest) {
        if (at.Layer != m + 1) continue;
        const int r = at.Index / columns;
        const int c = at.Index % columns;
        painter.drawEllipse(QPointF(left + (c + 0.5) * cw, top + (r + 0.5) * ch), CircleRadius,
                            CircleRadius);
      }
    }
    left += mapWidth + 12;
  }
  y += QFontMetrics(body).height() + CircleRadius + 1 + mapHeight + CircleRadius + 2;
  text(caption, QStringLiteral("The %1 largest changes (circled):").arg(largest.size()));
  for (const QString& line : LargestChangeTexts()) text(body, QStringLiteral("   ") + line);
}

}  // namespace lumivex
