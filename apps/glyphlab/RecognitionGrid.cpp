#include "RecognitionGrid.h"

#include <QPainter>

#include <algorithm>

namespace lumivex {

namespace {

QChar Character(std::int32_t index) {
  return QChar(static_cast<char16_t>(TOCRNetwork::AnswerCharacter(index)));
}

// Red (0 %) through yellow to green (100 %), light enough to read on.
QColor RateColor(double rate) {
  const double r = std::clamp(rate, 0.0, 1.0);
  const int red = r < 0.5 ? 240 : static_cast<int>(240 - (r - 0.5) * 2 * 110);
  const int green = r < 0.5 ? static_cast<int>(120 + r * 2 * 110) : 230;
  return QColor(red, green, 120);
}

}  // namespace

TRecognitionGrid::TRecognitionGrid(QWidget* parent) : QWidget(parent) {}

void TRecognitionGrid::SetResult(const TRecognitionResult& result) {
  Shown = result;
  update();
}

QString TRecognitionGrid::CellText(int index) const {
  if (index < 0 || index >= static_cast<int>(Shown.Characters.size())) return QString();
  const TCharacterRecognition& character = Shown.Characters[static_cast<std::size_t>(index)];
  const int percent =
      Shown.Renderings > 0 ? character.Recognized * 100 / Shown.Renderings : 0;
  QString text = QString(Character(index)) + QStringLiteral(" %1%").arg(percent);
  if (character.Confusion != TCharacterRecognition::NoConfusion) {
    text += QStringLiteral("\n\u2192") + Character(character.Confusion);
  }
  return text;
}

void TRecognitionGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int count = static_cast<int>(Shown.Characters.size());
  if (count == 0) {
    painter.setPen(Qt::darkGray);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Press \"Test all characters\" to render every character "
                                    "through the Step 4 noise and see how often it is "
                                    "recognised."));
    return;
  }
  const int rows = (count + Columns - 1) / Columns;
  const int cellWidth = width() / Columns;
  const int cellHeight = std::max(1, height() / rows);
  for (int i = 0; i < count; ++i) {
    const QRect cell((i % Columns) * cellWidth, (i / Columns) * cellHeight, cellWidth - 2,
                     cellHeight - 2);
    const double rate =
        Shown.Renderings > 0
            ? Shown.Characters[static_cast<std::size_t>(i)].Recognized / double(Shown.Renderings)
            : 0.0;
    painter.fillRect(cell, RateColor(rate));
    painter.setPen(Qt::black);
    painter.drawText(cell, Qt::AlignCenter, CellText(i));
  }
}

}  // namespace lumivex
