/*
 * Keeps a copy of the ranks handed to SetRanks and draws them under a "Highest outputs" heading,
 * one row each. A row shows the output's character, its value to four decimals and a grey bar
 * filled blue in proportion to the value. Text gives the same rows as plain lines.
 */
#include "TopOutputsView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumivex {

namespace {

QString RowText(const TOCROutputRank& rank) {
  // The character comes from TOCRNetwork::AnswerCharacter for the rank's index; the value is
  // printed with four decimals, so 0.97312 becomes "0.9731".
  const QChar character(static_cast<char16_t>(TOCRNetwork::AnswerCharacter(rank.Index)));
  return QString(character) + QStringLiteral("  ") + QString::number(rank.Value, 'f', 4);
}

}  // namespace

TTopOutputsView::TTopOutputsView(QWidget* parent) : QWidget(parent) {}

void TTopOutputsView::SetRanks(const std::vector<TOCROutputRank>& ranks) {
  Shown = ranks;
  update();
}

QString TTopOutputsView::Text() const {
  QStringList rows;
  for (const TOCROutputRank& rank : Shown) rows << RowText(rank);
  return rows.join(QLatin1Char('\n'));
}

void TTopOutputsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const int row = metrics.height() + 8;
  painter.setPen(Qt::black);
  painter.drawText(0, metrics.ascent(), QStringLiteral("Highest outputs"));
  // The text column is sized for a wide character plus a four-decimal value, so every bar starts
  // at the same x whatever its row says.
  const int textWidth = metrics.horizontalAdvance(QStringLiteral("W  0.0000")) + 8;
  const int barWidth = std::max(0, width() - textWidth - 2);
  int y = row;
  for (const TOCROutputRank& rank : Shown) {
    painter.setPen(Qt::black);
    painter.drawText(0, y + metrics.ascent(), RowText(rank));
    // NaN or infinite values draw an empty bar, and values outside 0..1 are clamped, so 1.3 fills
    // the whole bar.
    const double value = std::isfinite(rank.Value) ? std::clamp(rank.Value, 0.0, 1.0) : 0.0;
    painter.fillRect(textWidth, y + 2, barWidth, metrics.height() - 4, QColor(230, 230, 230));
    painter.fillRect(textWidth, y + 2, static_cast<int>(barWidth * value), metrics.height() - 4,
                     QColor(60, 110, 200));
    y += row;
  }
}

}  // namespace lumivex
