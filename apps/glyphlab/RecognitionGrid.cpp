/*
 * Draws a TRecognitionResult as a grid with Columns cells per row, one cell per character. Each
 * cell is filled by RateColor of its recognised share and labelled with CellText. SetResult stores
 * the result and marks it fresh, while SetStale only switches the grey drawing on or off; both
 * repaint. A result with no characters shows a prompt instead of the grid.
 */
#include "RecognitionGrid.h"

#include <QPainter>

#include <algorithm>

#include "GlyphlabPalette.h"

namespace lumivex {

namespace {

// AnswerCharacter gives code 65 + index, so index 0 is 'A' and -1 (no answer) gives code 64.
QChar Character(std::int32_t index) {
  return QChar(static_cast<char16_t>(TOCRNetwork::AnswerCharacter(index)));
}

// Light orange (0 %) through white to light blue (100 %), light enough for
// black text at 7:1 or more.
QColor RateColor(double rate) {
  // Clamping keeps the tint between 0 and 0.55. For example, rate 0.25 gives Orange at 0.55 x 0.5
  // = 0.275, rate 0.5 gives SkyBlue at 0, and rate 1 gives SkyBlue at 0.55.
  const double r = std::clamp(rate, 0.0, 1.0);
  return r < 0.5 ? Tint(OkabeIto::Orange, 0.55 * (1 - 2 * r))
                 : Tint(OkabeIto::SkyBlue, 0.55 * (2 * r - 1));
}

}  // namespace

TRecognitionGrid::TRecognitionGrid(QWidget* parent) : QWidget(parent) {}

void TRecognitionGrid::SetResult(const TRecognitionResult& result) {
  Shown = result;
  IsStale = false;
  update();
}

void TRecognitionGrid::SetStale(bool stale) {
  IsStale = stale;
  update();
}

QString TRecognitionGrid::CellText(int index) const {
  if (index < 0 || index >= static_cast<int>(Shown.Characters.size())) return QString();
  const TCharacterRecognition& character = Shown.Characters[static_cast<std::size_t>(index)];
  // Integer division truncates: 39 of 40 renderings gives 3900 / 40 = 97, not 98. Zero renderings
  // show 0 % instead of dividing by zero.
  const int percent =
      Shown.Renderings > 0 ? character.Recognized * 100 / Shown.Renderings : 0;
  QString text = QString(Character(index)) + QStringLiteral(" %1%").arg(percent);
  // NoConfusion (-2) adds no second line. A Confusion of -1 is still shown, through Character(-1),
  // as code 64.
  if (character.Confusion != TCharacterRecognition::NoConfusion) {
    text += QStringLiteral("\n\u2192") + Character(character.Confusion);
  }
  return text;
}

void TRecognitionGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int count = static_cast<int>(Shown.Characters.size());
  if (count == 0) {
    painter.setPen(StaleTextColor);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Press \"Test all characters\" to render every character "
                                    "through the Step 4 noise and see how often it is "
                                    "recognised."));
    return;
  }
  // Rows are rounded up, so 58 cells in 8 columns take 8 rows, the last holding 2. count > 0 here,
  // so rows is at least 1.
  const int rows = (count + Columns - 1) / Columns;
  const int cellWidth = width() / Columns;
  const int cellHeight = std::max(1, height() / rows);
  for (int i = 0; i < count; ++i) {
    // Each cell is 2 pixels smaller than its slot, which leaves a gap between neighbours.
    const QRect cell((i % Columns) * cellWidth, (i / Columns) * cellHeight, cellWidth - 2,
                     cellHeight - 2);
    // The colour uses the exact share, while CellText shows a truncated percent.
    const double rate =
        Shown.Renderings > 0
            ? Shown.Characters[static_cast<std::size_t>(i)].Recognized / double(Shown.Renderings)
            : 0.0;
    painter.fillRect(cell, IsStale ? QColor(235, 235, 235) : RateColor(rate));
    painter.setPen(IsStale ? StaleTextColor : QColor(Qt::black));
    painter.drawText(cell, Qt::AlignCenter, CellText(i));
  }
}

}  // namespace lumivex
