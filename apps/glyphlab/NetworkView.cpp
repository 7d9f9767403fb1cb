/*
 * Draws one presentation of the network: the input grid, the middle nodes as shaded circles, the
 * outputs in two columns, and, for a selected middle node, its input weights and lines to the
 * outputs it drives most. The owner feeds the values through SetActivity and SetSelection, and
 * Clear empties both. Layout is recomputed from the widget size and the middle-node count on every
 * paint and hit test, so nothing goes stale when either changes. A click only reports a middle
 * node through MiddleNodeClicked; the owner must answer with SetSelection for the selection to
 * show.
 */
#include "NetworkView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "GlyphPatterns.h"
#include "OCRNetwork.h"
#include "WeightsView.h"

namespace lumivex {

namespace {

// Height in pixels kept above each area for its title, whose baseline sits at Caption - 5.
constexpr int Caption = 18;
constexpr int OutputColumns = 2;

// White for 0 through dark blue for 1.
QColor Activation(double value) {
  // Non-finite values show as white; a value of 0.5 gives the fractions (0.575, 0.625, 0.825).
  const double t = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  return QColor::fromRgbF(float(1 - 0.85 * t), float(1 - 0.75 * t), float(1 - 0.35 * t));
}

QString OutputCharacter(int index) {
  return QString(QChar(static_cast<char16_t>(TOCRNetwork::AnswerCharacter(index))));
}

void PaintGrid(QPainter& painter, const QRect& area, const std::vector<double>& values,
               const std::function<QColor(double)>& color) {
  // The cell size comes from integer division of the width, so the area should be a multiple of
  // GlyphGridSize wide, as Layout makes it; cells with no value are painted white.
  const int cell = std::max(1, area.width() / GlyphGridSize);
  for (int j = 0; j < GlyphGridSize * GlyphGridSize; ++j) {
    const QRect rect(area.left() + (j % GlyphGridSize) * cell,
                     area.top() + (j / GlyphGridSize) * cell, cell, cell);
    painter.fillRect(rect, j < static_cast<int>(values.size())
                               ? color(values[static_cast<std::size_t>(j)])
                               : QColor(Qt::white));
  }
  painter.setPen(QColor(190, 190, 190));
  // The frame is drawn at cell * GlyphGridSize, so it hugs the painted cells even when the area is
  // wider.
  painter.drawRect(area.left(), area.top(), cell * GlyphGridSize, cell * GlyphGridSize);
}

}  // namespace

TNetworkView::TNetworkView(QWidget* parent) : QWidget(parent) { setMinimumSize(360, 300); }

void TNetworkView::SetActivity(char typed, std::vector<double> inputs, std::vector<double> middle,
                               std::vector<double> outputs) {
  Character = typed;
  InputValues = std::move(inputs);
  // A change in the middle layer's size drops the selection, since the old index may not exist in
  // the new network; at the same size the selection and its weights are kept.
  if (middle.size() != MiddleValues.size()) Selected = -1;
  MiddleValues = std::move(middle);
  OutputValues = std::move(outputs);
  update();
}

void TNetworkView::Clear() {
  Character = 0;
  InputValues.clear();
  MiddleValues.clear();
  OutputValues.clear();
  Selected = -1;
  SelectedInputWeights.clear();
  SelectedOutputWeights.clear();
  update();
}

void TNetworkView::SetSelection(int node, std::vector<double> inputWeights,
                                std::vector<double> outputWeights) {
  Selected = node;
  SelectedInputWeights = std::move(inputWeights);
  SelectedOutputWeights = std::move(outputWeights);
  update();
}

std::vector<std::pair<int, double>> TNetworkView::Driven() const {
  std::vector<std::pair<int, double>> driven;
  for (std::size_t k = 0; k < SelectedOutputWeights.size(); ++k) {
    if (std::isfinite(SelectedOutputWeights[k])) {
      driven.emplace_back(static_cast<int>(k), SelectedOutputWeights[k]);
    }
  }
  // Non-finite weights are skipped, and only the first DrivenShown entries are sorted: largest
  // weight first, ties by lower output index. Negative weights come last, so they appear only when
  // fewer candidates are left.
  const auto kept = std::min<std::size_t>(driven.size(), DrivenShown);
  std::partial_sort(driven.begin(), driven.begin() + static_cast<std::ptrdiff_t>(kept),
                    driven.end(), [](const auto& a, const auto& b) {
                      return a.second != b.second ? a.second > b.second : a.first < b.first;
                    });
  driven.resize(kept);
  return driven;
}

QString TNetworkView::SelectionText() const {
  if (Selected < 0) {
    return QStringLiteral("Click a middle node to see its input weights and the outputs it "
                          "drives most.");
  }
  // Nodes are numbered from 1 for display; the value is added only when the index exists in the
  // current activity.
  QString text = QStringLiteral("Middle node %1").arg(Selected + 1);
  if (Selected < static_cast<int>(MiddleValues.size())) {
    text += QStringLiteral(" (value %1)")
                .arg(MiddleValues[static_cast<std::size_t>(Selected)], 0, 'f', 2);
  }
  const auto driven = Driven();
  if (driven.empty()) return text + QLatin1Char('.');
  QStringList parts;
  for (const auto& [output, weight] : driven) {
    parts << OutputCharacter(output) + QStringLiteral(" %1").arg(weight, 0, 'f', 2);
  }
  return text + QStringLiteral(" drives most: ") + parts.join(QStringLiteral(", ")) +
         QLatin1Char('.');
}

TNetworkView::TLayout TNetworkView::Layout() const {
  TLayout layout;
  // For a view of 500 by 400 pixels, inputWidth is 140 and side is min(128, 173) = 128, which is
  // then cut down to a multiple of GlyphGridSize so that every cell is whole.
  const int inputWidth = width() * 28 / 100;
  const int side = std::max(GlyphGridSize, std::min(inputWidth - 12, (height() - 3 * Caption) / 2));
  const int grid = side / GlyphGridSize * GlyphGridSize;
  layout.InputGrid = QRect(4, Caption, grid, grid);
  // The weight grid sits right under the input grid, with a caption's height between them.
  layout.WeightGrid = QRect(4, layout.InputGrid.bottom() + 1 + Caption, grid, grid);

  const int outputWidth = std::max(110, width() * 26 / 100);
  layout.OutputArea = QRect(width() - outputWidth, Caption, outputWidth - 4, height() - Caption - 4);
  // Rows per column are (GlyphCount + 1) / 2, which rounds up when the count is odd.
  layout.OutputRow = std::max(1, layout.OutputArea.height() / ((GlyphCount + 1) / OutputColumns));

  // The middle area runs from 12 pixels right of the input column to 24 pixels left of the output
  // column.
  layout.MiddleArea = QRect(inputWidth + 12, Caption, layout.OutputArea.left() - inputWidth - 36,
                            height() - Caption - 4);
  // The count is kept at 1 or more, so the row division below has a divisor even with no middle
  // values.
  const int count = std::max<int>(1, static_cast<int>(MiddleValues.size()));
  int best = 1;
  // Each column count is tried and the one with the largest node diameter is kept; the strict
  // comparison keeps the fewest columns on ties. For a 300 by 200 area with 6 nodes, 1 to 4
  // columns give 33, 66, 100 and 75, so 3 columns of 100 are chosen.
  for (int columns = 1; columns <= count; ++columns) {
    const int rows = (count + columns - 1) / columns;
    const int diameter = std::min(layout.MiddleArea.width() / columns,
                                  layout.MiddleArea.height() / rows);
    if (diameter > best) {
      best = diameter;
      layout.Columns = columns;
    }
  }
  layout.Diameter = best;
  return layout;
}

// Nodes are inset by 1 pixel within their cells and never smaller than 1 by 1; each call rebuilds
// the layout.
QRect TNetworkView::MiddleNodeRect(int index) const {
  const TLayout layout = Layout();
  const int d = layout.Diameter;
  return QRect(layout.MiddleArea.left() + (index % layout.Columns) * d + 1,
               layout.MiddleArea.top() + (index / layout.Columns) * d + 1, std::max(1, d - 2),
               std::max(1, d - 2));
}

// Outputs fill the first column top to bottom, then the second.
QRect TNetworkView::OutputRect(const TLayout& layout, int index) const {
  const int perColumn = (GlyphCount + 1) / OutputColumns;
  const int columnWidth = layout.OutputArea.width() / OutputColumns;
  return QRect(layout.OutputArea.left() + (index / perColumn) * columnWidth,
               layout.OutputArea.top() + (index % perColumn) * layout.OutputRow, columnWidth - 4,
               layout.OutputRow - 1);
}

int TNetworkView::MiddleNodeAt(const QPoint& point) const {
  for (int i = 0; i < static_cast<int>(MiddleValues.size()); ++i) {
    if (MiddleNodeRect(i).contains(point)) return i;
  }
  // -1 means the point hits no middle node.
  return -1;
}

void TNetworkView::mousePressEvent(QMouseEvent* event) {
  const int node = MiddleNodeAt(event->position().toPoint());
  if (node >= 0 && MiddleNodeClicked) MiddleNodeClicked(node);
}

void TNetworkView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  // Without outputs there is no activity to draw, so only the hint is shown.
  if (OutputValues.empty()) {
    painter.setPen(Qt::darkGray);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Type a character on Step 4: its inputs, the middle nodes and "
                                    "the outputs appear here, shaded by how active they are."));
    return;
  }
  const TLayout layout = Layout();
  painter.setPen(Qt::black);
  // The character goes through unsigned char so that codes above 127 do not turn negative before
  // becoming a QChar.
  painter.drawText(layout.InputGrid.left(), Caption - 5,
                   QStringLiteral("100 inputs (\"%1\")").arg(QChar(static_cast<char16_t>(
                       static_cast<unsigned char>(Character)))));
  PaintGrid(painter, layout.InputGrid, InputValues, Activation);
  painter.setPen(Qt::black);
  painter.drawText(layout.MiddleArea.left(), Caption - 5,
                   QStringLiteral("%1 middle nodes").arg(MiddleValues.size()));
  painter.drawText(layout.OutputArea.left(), Caption - 5, QStringLiteral("58 outputs"));

  if (Selected >= 0 && !SelectedInputWeights.empty()) {
    // The scale passed to WeightColor is the largest finite absolute weight into the node.
    double scale = 0.0;
    for (const double weight : SelectedInputWeights) {
      if (std::isfinite(weight)) scale = std::max(scale, std::fabs(weight));
    }
    painter.setPen(Qt::black);
    painter.drawText(layout.WeightGrid.left(), layout.WeightGrid.top() - 5,
                     QStringLiteral("weights into node %1").arg(Selected + 1));
    PaintGrid(painter, layout.WeightGrid, SelectedInputWeights,
              [scale](double weight) { return WeightColor(weight, scale); });
  }

  // Outputs, the winner framed.
  const auto winner = std::max_element(OutputValues.begin(), OutputValues.end()) - OutputValues.begin();
  // The loop stops at the shorter of the output values and GlyphCount; the winner is the first
  // maximum, framed in red.
  for (int k = 0; k < static_cast<int>(OutputValues.size()) && k < GlyphCount; ++k) {
    const QRect box = OutputRect(layout, k);
    // The swatch is a square of the row's height, but never wider than a third of the box.
    const QRect swatch(box.left(), box.top(), std::min(box.height(), box.width() / 3), box.height());
    painter.fillRect(swatch, Activation(OutputValues[static_cast<std::size_t>(k)]));
    painter.setPen(k == winner ? QPen(Qt::red, 2) : QPen(QColor(190, 190, 190)));
    painter.drawRect(swatch);
    painter.setPen(Qt::black);
    painter.drawText(QRect(swatch.right() + 4, box.top(), box.width() - swatch.width() - 4, box.height()),
                     Qt::AlignVCenter | Qt::AlignLeft,
                     OutputCharacter(k) + QStringLiteral(" %1").arg(OutputValues[static_cast<std::size_t>(k)], 0, 'f', 2));
  }

  // Lines from the selected node to the outputs it drives most.
  if (Selected >= 0 && Selected < static_cast<int>(MiddleValues.size())) {
    // Lines are drawn before the nodes, so the circles painted last cover the lines' starting
    // points.
    const QPointF from = QRectF(MiddleNodeRect(Selected)).center();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& [output, weight] : Driven()) {
      const QRect box = OutputRect(layout, output);
      painter.setPen(QPen(weight >= 0 ? QColor(200, 40, 40, 170) : QColor(40, 40, 200, 170),
                          std::clamp(std::fabs(weight), 1.0, 4.0)));
      painter.drawLine(from, QPointF(box.left(), box.center().y()));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
  }

  for (int i = 0; i < static_cast<int>(MiddleValues.size()); ++i) {
    const QRect node = MiddleNodeRect(i);
    painter.setBrush(Activation(MiddleValues[static_cast<std::size_t>(i)]));
    // The selected node is ringed in red, the others in grey.
    painter.setPen(i == Selected ? QPen(Qt::red, 2) : QPen(QColor(150, 150, 150)));
    painter.drawEllipse(node);
  }
}

}  // namespace lumivex
