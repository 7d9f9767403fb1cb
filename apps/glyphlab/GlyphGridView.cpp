/*
 * Draws a square grid of values, black where a value is above 0.5 and white elsewhere; with no
 * grid set, it shows an empty outlined box. SetValues and Clear only store the values and request
 * a repaint.
 */
#include "GlyphGridView.h"

#include <QPainter>

#include <algorithm>

namespace lumivex {

TGlyphGridView::TGlyphGridView(QWidget* parent) : QWidget(parent) {}

void TGlyphGridView::SetValues(const TNeuroValueArray& values, int size) {
  Shown = values;
  Size = std::max(size, 0);
  update();
}

void TGlyphGridView::Clear() {
  Shown.clear();
  Size = 0;
  update();
}

void TGlyphGridView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor paper(Qt::white);
  const QColor grid(200, 200, 200);
  if (Size == 0) {
    painter.fillRect(rect(), palette().window());
    painter.setPen(grid);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    return;
  }
  // One pixel is kept for the closing grid line: 61 × 61 and Size 10 give 6-pixel cells, with
  // lines from 0 to 60.
  const int cell = std::max(1, (std::min(width(), height()) - 1) / Size);
  for (int y = 0; y < Size; ++y) {
    for (int x = 0; x < Size; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * Size + x;
      // Positions beyond the given values are drawn as paper.
      const bool ink = at < Shown.size() && Shown[at] > 0.5;
      painter.fillRect(x * cell, y * cell, cell, cell, ink ? QColor(Qt::black) : paper);
    }
  }
  painter.setPen(grid);
  for (int i = 0; i <= Size; ++i) {
    painter.drawLine(i * cell, 0, i * cell, Size * cell);
    painter.drawLine(0, i * cell, Size * cell, i * cell);
  }
}

}  // namespace lumivex
