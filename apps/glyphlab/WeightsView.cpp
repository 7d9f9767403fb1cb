/*
 * Draws the input weights of each node in the network's first middle layer as a small tile of
 * coloured cells on the glyph grid, with a colour bar below the tiles. ReadWeights must run before
 * painting shows anything. It copies the weights into Weights, one vector per middle node. It then
 * works out the shared colour scale, the largest magnitude and the count beyond the scale, and
 * asks for a repaint. paintEvent only reads these fields. WeightColor maps every weight onto that
 * one scale, so all the tiles can be compared.
 */
#include "WeightsView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "GlyphPatterns.h"

namespace lumivex {

QColor WeightColor(double weight, double scale) {
  if (!std::isfinite(weight)) return QColor(Qt::gray);
  // t is the weight's share of the scale, clipped to 0..1, and fade falls from 255 to 0 as t
  // rises. Example: weight -0.5 at scale 1 gives t 0.5, fade 127 and the light blue (127, 127,
  // 255). A scale of 0 or less gives t 0, so every finite weight is white.
  const double t = scale > 0 ? std::clamp(std::fabs(weight) / scale, 0.0, 1.0) : 0.0;
  const int fade = static_cast<int>(255 * (1 - t));
  return weight < 0 ? QColor(fade, fade, 255) : QColor(255, fade, fade);
}

TWeightsView::TWeightsView(QWidget* parent) : QWidget(parent) {}

void TWeightsView::ReadWeights(TBackpropagationNetwork* network) {
  Weights.clear();
  ColorScale = 0.0;
  Greatest = 0.0;
  ClippedCount = 0;
  std::vector<double> sizes;
  // With fewer than three layers there is no middle layer, so Weights stays empty and paintEvent
  // shows its message instead.
  if (network != nullptr && network->LayerCount >= 3) {
    // Through the network, so that training under way commits its results.
    const std::vector<double> weights = network->LayerWeights(1);
    const std::int32_t first = network->FirstMiddleIndex;
    // The slices are cut in node order, each as long as that node's in-link count, so k walks
    // through the flat weight list node by node.
    std::size_t k = 0;
    for (std::int32_t i = 0; i < network->LayerSize(1); ++i) {
      const auto links = static_cast<std::size_t>(network->Nodes[first + i]->InLinks.Count());
      std::vector<double> picture(weights.begin() + k, weights.begin() + k + links);
      k += links;
      for (const double weight : picture) {
        // Only finite weights enter the scale, so a NaN or an infinity neither sets it nor breaks
        // the sort. Such weights still stay in the picture and are painted grey.
        if (std::isfinite(weight)) sizes.push_back(std::fabs(weight));
      }
      Weights.push_back(std::move(picture));
    }
  }
  if (!sizes.empty()) {
    std::sort(sizes.begin(), sizes.end());
    // This is a nearest-rank percentile. With 200 finite weights the rank is ceil(198.0) = 198,
    // and the scale is the 198th smallest magnitude. With 10 weights it is ceil(9.9) = 10, the
    // largest, so nothing is clipped. The clamp keeps the index valid when there is a single
    // weight.
    const auto rank = static_cast<std::size_t>(std::ceil(ScalePercentile * sizes.size()));
    ColorScale = sizes[std::clamp<std::size_t>(rank, 1, sizes.size()) - 1];
    Greatest = sizes.back();
    // upper_bound finds the first magnitude strictly above the scale, so weights equal to the
    // scale are not counted as clipped.
    ClippedCount = static_cast<int>(sizes.end() - std::upper_bound(sizes.begin(), sizes.end(), ColorScale));
  }
  update();
}

void TWeightsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (Weights.empty()) {
    painter.setPen(Qt::darkGray);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("No middle layer to show: create or load a network with "
                                    "one."));
    return;
  }
  const int count = static_cast<int>(Weights.size());
  // Rows are rounded up: 79 nodes in 10 columns need 8 rows.
  const int rows = (count + Columns - 1) / Columns;
  const int tilesHeight = std::max(1, height() - ColorBarHeight);
  // Each slot is square and must fit both the width of Columns tiles and the height of all rows
  // above the colour bar. Example: width 700 and 566 pixels of height over 8 rows give slot
  // min(70, 70) = 70, and on the 10-wide grid a cell of (70 - 4) / 10 = 6 pixels.
  const int slot = std::max(4, std::min(width() / Columns, tilesHeight / rows));
  const int cell = std::max(1, (slot - 4) / GlyphGridSize);
  for (int n = 0; n < count; ++n) {
    const int left = (n % Columns) * slot;
    const int top = (n / Columns) * slot;
    const std::vector<double>& picture = Weights[static_cast<std::size_t>(n)];
    // At most a full grid of weights is drawn. Input j goes to row j / GlyphGridSize, column j %
    // GlyphGridSize.
    for (std::size_t j = 0; j < picture.size() && j < GlyphGridSize * GlyphGridSize; ++j) {
      painter.fillRect(left + static_cast<int>(j % GlyphGridSize) * cell,
                       top + static_cast<int>(j / GlyphGridSize) * cell, cell, cell,
                       WeightColor(picture[j], ColorScale));
    }
    painter.setPen(QColor(180, 180, 180));
    painter.drawRect(left, top, GlyphGridSize * cell, GlyphGridSize * cell);
  }
  // The bar is at most 360 pixels wide and sits in the bottom ColorBarHeight pixels, which
  // tilesHeight left free.
  PaintColorBar(painter, QRect(0, height() - ColorBarHeight, std::min(width(), 360), ColorBarHeight));
}

void TWeightsView::PaintColorBar(QPainter& painter, const QRect& area) const {
  const QFontMetrics metrics(font());
  // The bar keeps a 4-pixel margin all round and leaves room for one line of labels beneath it.
  const QRect bar(area.left() + 4, area.top() + 4, area.width() - 8, area.height() - 8 - metrics.height());
  for (int x = 0; x < bar.width(); ++x) {
    // Column x maps linearly from -ColorScale at the left to +ColorScale at the right. On a
    // 101-pixel bar, x = 50 gives weight 0 and so white.
    const double weight = ColorScale * (2.0 * x / std::max(1, bar.width() - 1) - 1.0);
    painter.fillRect(bar.left() + x, bar.top(), 1, bar.height(), WeightColor(weight, ColorScale));
  }
  painter.setPen(QColor(150, 150, 150));
  painter.drawRect(bar.adjusted(0, 0, -1, -1));
  painter.setPen(Qt::black);
  const QRect labels(bar.left(), bar.bottom() + 1, bar.width(), metrics.height());
  // The end labels show the scale to three significant digits, with a true minus sign on the left.
  const QString end = QString::number(ColorScale, 'g', 3);
  painter.drawText(labels, Qt::AlignLeft, QStringLiteral("\u2212") + end);
  painter.drawText(labels, Qt::AlignHCenter, QStringLiteral("0"));
  painter.drawText(labels, Qt::AlignRight, QStringLiteral("+") + end);
}

}  // namespace lumivex
