/*
 * Paints one backpropagation step as four stacked sections. First come the forward values, shown
 * as the input grid and one strip per layer. Then the output errors, then the error terms flowing
 * back, and finally weight-change maps with the largest changes circled and listed. SetStep,
 * Clear, SetOwner and SetStale store state and repaint. PaintContent draws top to bottom by
 * advancing y and returns the bottom it reached, which paintEvent uses to grow the minimum height.
 * All sizes scale with the font's pixel size relative to BasePixels, and a stale reason pales
 * every colour and greys the text.
 */
#include "StepView.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

#include "GlyphPatterns.h"
#include "GlyphlabPalette.h"
#include "OCRNetwork.h"

namespace lumivex {

namespace {

// Sizes at zoom 1; the view's font carries the page's zoom.
constexpr int Margin = 4;
// The input grid's side at zoom 1. Each grid cell is scaled(GridSide) / GlyphGridSize pixels,
// truncated, so for a GlyphGridSize of 10 it is 9 pixels.
constexpr int GridSide = 90;
constexpr int CircleRadius = 6;
// The pixel size treated as zoom 1: an 18-pixel font gives scale 1.5.
constexpr int BasePixels = 12;
// Okabe and Ito's vermilion and blue: positive and negative, told apart
// without red and green.
const QColor PositiveColor = OkabeIto::Vermillion;
const QColor NegativeColor = OkabeIto::Blue;
const QColor FrameColor(0, 0, 0);

// Going through unsigned char keeps a char above 127 from turning negative on its way into
// char16_t.
QString Character(std::int32_t index) {
  return QString(QChar(static_cast<char16_t>(
      static_cast<unsigned char>(TOCRNetwork::AnswerCharacter(index)))));
}

// Only values >= 0 get an explicit "+", since negatives carry their own minus: 0.5 gives "+0.5000"
// and -0.25 gives "-0.2500".
QString Signed(double value, int decimals = 4) {
  return (value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value, 'f', decimals);
}

// White for 0 through dark blue for 1, as the network view shades values.
QColor ValueColor(double value) {
  // Non-finite values are drawn as 0, which is white. At 1 the colour is (0.15, 0.25, 0.65).
  const double t = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  return QColor::fromRgbF(float(1 - 0.85 * t), float(1 - 0.75 * t), float(1 - 0.35 * t));
}

// White for 0, full colour at +-scale and beyond.
QColor SignedColor(double value, double scale) {
  // A scale of 0 happens when LargestMagnitude found nothing nonzero; then every cell is white.
  // For example, value -0.5 at scale 2 gives t = 0.25, a quarter of the way from white to
  // NegativeColor.
  if (!std::isfinite(value) || scale <= 0) return Qt::white;
  const double t = std::min(1.0, std::fabs(value) / scale);
  const QColor& full = value >= 0 ? PositiveColor : NegativeColor;
  return QColor::fromRgbF(float(1 - t * (1 - full.redF())), float(1 - t * (1 - full.greenF())),
                          float(1 - t * (1 - full.blueF())));
}

// Non-finite values are skipped, so an empty or all-zero vector gives 0.
double LargestMagnitude(const std::vector<double>& values) {
  double largest = 0.0;
  for (const double v : values) {
    if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  }
  return largest;
}

// Cells in as few rows as keep them at least MinCell wide; a row of
// labels, when there is one, lies under each row of cells.
struct TStrip {
  QRect Area;
  int Columns = 1;
  int Cell = 1;
  int Label = 0;  // the label row's height
  // Cells fill rows of Columns; each row advances by Cell + Label so that the label row sits under
  // its cells.
  QRect CellRect(int i) const {
    return QRect(Area.left() + (i % Columns) * Cell, Area.top() + (i / Columns) * (Cell + Label),
                 Cell, Cell);
  }
  // The label box starts just below the cell, is Label high and is 2 pixels wider on each side.
  QRect LabelRect(int i) const { return CellRect(i).translated(0, Cell).adjusted(-2, 0, 2, Label - Cell); }
};

TStrip LayOutStrip(int left, int top, int width, int count, double scale, int label) {
  // Cells are 13 to 20 pixels wide at zoom 1 and scale with the zoom.
  const int minCell = static_cast<int>(std::lround(13 * scale));
  const int maxCell = static_cast<int>(std::lround(20 * scale));
  TStrip strip;
  const int n = std::max(1, count);
  int rows = 1;
  while (width / ((n + rows - 1) / rows) < minCell && rows < n) ++rows;
  strip.Columns = (n + rows - 1) / rows;
  // A cell is never wider than maxCell. It can still be narrower than minCell, but never under 2
  // pixels.
  strip.Cell = std::clamp(width / strip.Columns, 2, maxCell);
  strip.Label = label;
  // The area leaves out the label under the last row.
  strip.Area = QRect(left, top, strip.Columns * strip.Cell, rows * (strip.Cell + label) - label);
  return strip;
}

// Paints one strip; outputs is true for the output layer, whose cells are
// named by their characters in a row of black on white under them (text
// on the shaded cells could not reach 7:1 on every shade). Returns the
// strip's bottom.
int PaintStrip(QPainter& painter, int left, int top, int width, const std::vector<double>& values,
               const std::function<QColor(double)>& color, bool outputs, std::int32_t framed,
               double scale, const QColor& ink) {
  const int count = static_cast<int>(values.size());
  // The first layout, without labels, only finds the cell size, which picks the font and decides
  // whether cells are named. The second layout adds the label height. Columns depend on width
  // alone, so the cell stays the same.
  const int cell = LayOutStrip(left, top, width, count, scale, 0).Cell;
  const QFont font = ListFont(std::max(8, cell - 5));
  // Characters are named only when cells are at least 11 pixels wide.
  const bool named = outputs && cell >= 11;
  const TStrip strip =
      LayOutStrip(left, top, width, count, scale, named ? QFontMetrics(font).height() : 0);
  painter.setFont(font);
  for (int i = 0; i < count; ++i) {
    painter.fillRect(strip.CellRect(i), color(values[static_cast<std::size_t>(i)]));
    if (named) {
      painter.setPen(ink);
      painter.drawText(strip.LabelRect(i), Qt::AlignCenter, Character(i));
    }
  }
  painter.setPen(QColor(150, 150, 150));
  // Draws one grey frame around each row of cells.
  for (int first = 0; first < count; first += strip.Columns) {
    const int last = std::min(count, first + strip.Columns) - 1;
    painter.drawRect(strip.CellRect(first).united(strip.CellRect(last)).adjusted(0, 0, -1, -1));
  }
  // An index outside the strip, such as -1, draws no frame.
  if (framed >= 0 && framed < count) {
    painter.setPen(QPen(FrameColor, 2));
    painter.drawRect(strip.CellRect(framed).adjusted(1, 1, -1, -1));
  }
  // Returns the first pixel below the strip, adding the last row's labels that Area omits.
  return strip.Area.bottom() + 1 + (named ? strip.Label : 0);
}

}  // namespace

// With 3 layers a middle node reads "middle 12"; with more layers the layer number is added, as in
// "middle 2.12". Output 10 reads "output 'K'".
QString StepNodeName(std::int32_t layer, std::int32_t index, std::int32_t layers) {
  if (layer == 0) return QStringLiteral("input %1").arg(index);
  if (layer == layers - 1) return QStringLiteral("output '%1'").arg(Character(index));
  if (layers == 3) return QStringLiteral("middle %1").arg(index);
  return QStringLiteral("middle %1.%2").arg(layer).arg(index);
}

// Tall enough for the whole step at zoom 1, its list of changes included.
TStepView::TStepView(QWidget* parent) : QWidget(parent) { setMinimumSize(480, 720); }

// A new step is fresh, and the owner text is kept.
void TStepView::SetStep(TBackpropStep step) {
  Shown = std::move(step);
  StaleReason.clear();
  update();
}

void TStepView::Clear() {
  Shown = TBackpropStep();
  Owner.clear();
  StaleReason.clear();
  update();
}

void TStepView::SetOwner(const QString& owner) {
  Owner = owner;
  update();
}

// Ignored without a step, so an empty view never shows as out of date.
void TStepView::SetStale(const QString& reason) {
  if (!HasStep()) return;
  StaleReason = reason;
  update();
}

QString TStepView::HeadlineText(std::int32_t patterns) const {
  if (!HasStep()) {
    return QStringLiteral("No step yet: press \"One pattern\" (or train in slow motion) to "
                          "see one pattern go forward and its errors go back.");
  }
  // The first desired output equal to 1.0 names the pattern; when there is none, "?" is shown.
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
  // Returns empty when no desired output is 1.0 within the output values.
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
  // Values holds every layer after the inputs, so the input layer is added back.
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
    // When this link's own delta is known, the change is split into this pattern's part and the
    // rest, which is attributed to momentum. For example, a change of +0.003 with an own delta of
    // +0.002 shows momentum +0.001.
    if (layer < Shown.OwnDeltas.size() && static_cast<std::size_t>(at.Index) < Shown.OwnDeltas[layer].size()) {
      const double own = Shown.OwnDeltas[layer][static_cast<std::size_t>(at.Index)];
      line += QStringLiteral(" (this pattern %1, momentum %2)")
                  .arg(Signed(own, 5), Signed(at.Change - own, 5));
    }
    lines << line;
  }
  return lines;
}

int TStepView::PaintContent(QPainter& painter) {
  painter.fillRect(rect(), Qt::white);
  // The page's zoom reaches the view through its font.
  const int pixels = font().pixelSize() > 0 ? font().pixelSize() : BasePixels;
  const double scale = static_cast<double>(pixels) / BasePixels;
  const auto scaled = [scale](int length) { return static_cast<int>(std::lround(length * scale)); };
  const QFont caption = WindowFont(pixels, true);
  const QFont body = WindowFont(pixels);
  // A step the network has moved on from is drawn pale, its text grey.
  const bool stale = !StaleReason.isEmpty();
  const QColor ink = stale ? StaleTextColor : QColor(Qt::black);
  // Every fill goes through shade, so a stale step is drawn at tint 0.45.
  const auto shade = [stale](const QColor& color) { return stale ? Tint(color, 0.45) : color; };
  const auto valueColor = [&](double v) { return shade(ValueColor(v)); };
  const auto circleRadius = scaled(CircleRadius);
  const int lineHeight = QFontMetrics(caption).height() + 2;
  int y = Margin;
  const int width = this->width() - 2 * Margin;
  const auto text = [&](const QFont& font, const QString& line) {
    painter.setFont(font);
    painter.setPen(ink);
    // Long lines wrap (at a large zoom); the view grows to hold them.
    const QRect room(Margin, y + 1, width, 1 << 16);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    painter.drawText(room, flags, line);
    y += std::max(lineHeight, painter.boundingRect(room, flags, line).height() + 2);
  };
  if (stale) text(caption, QStringLiteral("Out of date (%1):").arg(StaleReason));
  text(caption, HeadlineText(Patterns));
  if (HasStep() && !Owner.isEmpty()) text(body, Owner);
  // Without a step, or without layer values, only the headline is drawn.
  if (!HasStep() || Shown.Values.empty()) return y;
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
  const int cell = scaled(GridSide) / GlyphGridSize;
  const QRect grid(Margin, y, cell * GlyphGridSize, cell * GlyphGridSize);
  for (int j = 0; j < static_cast<int>(Shown.Inputs.size()) && j < GlyphGridSize * GlyphGridSize; ++j) {
    painter.fillRect(grid.left() + (j % GlyphGridSize) * cell, grid.top() + (j / GlyphGridSize) * cell,
                     cell, cell, valueColor(Shown.Inputs[static_cast<std::size_t>(j)]));
  }
  painter.setPen(QColor(150, 150, 150));
  painter.drawRect(grid.left(), grid.top(), cell * GlyphGridSize - 1, cell * GlyphGridSize - 1);
  // Strips start 12 pixels right of the grid and run to the right margin.
  const int stripLeft = grid.right() + 12;
  const int stripWidth = Margin + width - stripLeft;
  int stripTop = y;
  for (std::int32_t l = 1; l < layers; ++l) {
    painter.setFont(body);
    painter.setPen(ink);
    const bool outputs = l == outputsLayer;
    painter.drawText(stripLeft, stripTop + QFontMetrics(body).ascent(),
                     outputs ? QStringLiteral("outputs (the answer framed)")
                             : QStringLiteral("middle nodes"));
    stripTop += QFontMetrics(body).height();
    stripTop = PaintStrip(painter, stripLeft, stripTop, stripWidth,
                          Shown.Values[static_cast<std::size_t>(l - 1)], valueColor, outputs,
                          outputs ? Shown.Winner : -1, scale, ink) + 4;
  }
  // The next section starts below whichever is lower, the grid or the last strip.
  y = std::max(grid.bottom() + 1, stripTop) + 6;

  // 2. Each output's error.
  const std::vector<double>& errors = Shown.OutputErrors;
  // The largest error magnitude is drawn in full colour; the others scale against it.
  const double errorScale = LargestMagnitude(errors);
  text(caption, QStringLiteral("2. Output errors: desired - value (orange: should rise, blue: "
                               "should fall; full at \u00b1%1)").arg(errorScale, 0, 'g', 2));
  // The error strip is named like the outputs, but it frames the desired output, not the winner.
  y = PaintStrip(painter, Margin, y, width, errors,
                 [&](double v) { return shade(SignedColor(v, errorScale)); }, true, wanted, scale,
                 ink) + 6;
  text(body, QStringLiteral("Framed, the desired output ") + DesiredOutputText() + QLatin1Char('.'));

  // 3. The error terms, from the outputs back to the first middle layer.
  text(caption, QStringLiteral("3. Error terms flowing back: error x value x (1 - value) at the outputs;"));
  text(body, QStringLiteral("   at a middle node the sum of (weight to each output x its error term), x value x (1 - value)"));
  // From the output layer back to layer 1; ErrorTerms is indexed by layer - 1.
  for (std::int32_t l = outputsLayer; l >= 1; --l) {
    const std::vector<double>& terms = Shown.ErrorTerms[static_cast<std::size_t>(l - 1)];
    const double termScale = LargestMagnitude(terms);
    painter.setFont(body);
    painter.setPen(ink);
    painter.drawText(Margin, y + QFontMetrics(body).ascent(),
                     QStringLiteral("%1 (full at \u00b1%2)")
                         .arg(l == outputsLayer ? QStringLiteral("outputs") : QStringLiteral("middle nodes"))
                         .arg(termScale, 0, 'g', 2));
    y += QFontMetrics(body).height();
    y = PaintStrip(painter, Margin, y, width, terms,
                   [&](double v) { return shade(SignedColor(v, termScale)); }, l == outputsLayer, -1,
                   scale, ink) + 4;
  }
  y += 4;

  // 4. The weight changes: one map per layer of links, rows the receiving
  // nodes, columns their sources; the largest framed.
  if (Shown.WeightChanges.empty()) {
    text(caption, QStringLiteral("4. Weight changes: shown from the next step on."));
    return y;
  }
  text(caption, QStringLiteral("4. Weight changes: rate x error term x source value (this pattern), "
                               "plus momentum x the last change"));
  const std::vector<TWeightChangeAt> largest = LargestWeightChanges(Shown, LargestShown);
  const int maps = static_cast<int>(Shown.WeightChanges.size());
  // The maps share the width with 12-pixel gaps; for example, 600 pixels and 2 maps give (600 -
  // 12) / 2 = 294 each.
  const int mapWidth = (width - 12 * (maps - 1)) / std::max(1, maps);
  const int mapHeight = scaled(110);
  // The maps' captions, each wrapped within its map's width.
  const int captionFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  QStringList captions;
  int captionHeight = 0;
  painter.setFont(body);
  for (int m = 0; m < maps; ++m) {
    captions << QStringLiteral("into the %1 (rows) from the %2 (full at \u00b1%3)")
                    .arg(m + 1 == outputsLayer ? QStringLiteral("outputs") : QStringLiteral("middle"),
                         m == 0 ? QStringLiteral("inputs") : QStringLiteral("middle"))
                    .arg(LargestMagnitude(Shown.WeightChanges[static_cast<std::size_t>(m)]), 0, 'g', 2);
    // The tallest caption sets a common height, so that every map starts at the same top.
    captionHeight = std::max(
        captionHeight,
        painter.boundingRect(QRect(0, 0, mapWidth, 1 << 16), captionFlags, captions.back()).height());
  }
  int left = Margin;
  for (int m = 0; m < maps; ++m) {
    const std::vector<double>& changes = Shown.WeightChanges[static_cast<std::size_t>(m)];
    // Rows are the receiving layer's nodes, which is layer m + 1, stored at Values[m]; columns are
    // derived from the change count.
    const auto rows = static_cast<int>(Shown.Values[static_cast<std::size_t>(m)].size());
    const int columns = rows > 0 ? static_cast<int>(changes.size()) / rows : 0;
    // Each map on its own scale: the changes into the middle are far smaller.
    const double changeScale = LargestMagnitude(changes);
    painter.setFont(body);
    painter.setPen(ink);
    painter.drawText(QRect(left, y, mapWidth, captionHeight), captionFlags,
                     captions[static_cast<qsizetype>(m)]);
    // Room above the first row for the circles of the largest changes.
    const int top = y + captionHeight + circleRadius + 1;
    if (rows > 0 && columns > 0) {
      const double cw = static_cast<double>(mapWidth) / columns;
      const double ch = static_cast<double>(mapHeight) / rows;
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
          // Cells are half a pixel larger than their pitch to cover seams between fractional
          // positions.
          const QRectF at(left + c * cw, top + r * ch, cw + 0.5, ch + 0.5);
          painter.fillRect(at, shade(SignedColor(changes[static_cast<std::size_t>(r * columns + c)], changeScale)));
        }
      }
      painter.setPen(QColor(150, 150, 150));
      painter.drawRect(left, top, mapWidth - 1, mapHeight - 1);
      painter.setPen(QPen(ink, 2));
      for (const TWeightChangeAt& at : largest) {
        if (at.Layer != m + 1) continue;
        // Row-major, as in LargestChangeTexts.
        const int r = at.Index / columns;
        const int c = at.Index % columns;
        painter.drawEllipse(QPointF(left + (c + 0.5) * cw, top + (r + 0.5) * ch), circleRadius,
                            circleRadius);
      }
    }
    left += mapWidth + 12;
  }
  // Advances past the captions, the circle room above, the map and the circle room below.
  y += captionHeight + circleRadius + 1 + mapHeight + circleRadius + 2;
  text(caption, QStringLiteral("The %1 largest changes (circled):").arg(largest.size()));
  for (const QString& line : LargestChangeTexts()) text(body, QStringLiteral("   ") + line);
  return y;
}

void TStepView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // PaintContent returns the bottom it reached, and the margin is added to it.
  const int bottom = PaintContent(painter) + Margin;
  // Wrapped lines at a large zoom can need more than the minimum; the
  // scroll area around the view then scrolls to them.
  if (bottom > height()) {
    // The height is set after this paint returns, through a zero-delay timer. It only ever grows.
    QTimer::singleShot(0, this, [this, bottom] { setMinimumHeight(std::max(minimumHeight(), bottom)); });
  }
}

}  // namespace lumivex

