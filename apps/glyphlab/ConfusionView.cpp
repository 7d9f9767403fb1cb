#include "ConfusionView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "GlyphPatterns.h"

namespace lumivex {

namespace {

// Room for the row and column captions, in pixels.
constexpr int CaptionRoom = 14;

QString Character(int index) {
  return QString(QChar(static_cast<char16_t>(TOCRNetwork::AnswerCharacter(index))));
}

}  // namespace

TConfusionView::TConfusionView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(CaptionRoom + GlyphCount * 4, CaptionRoom + GlyphCount * 4);
}

void TConfusionView::SetResult(const TRecognitionResult& result) {
  Shown = result;
  Selection.reset();
  update();
}

int TConfusionView::CellSize() const {
  return std::max(1, std::min(width() - CaptionRoom, height() - CaptionRoom) / GlyphCount);
}

QPoint TConfusionView::Origin() const { return QPoint(CaptionRoom, CaptionRoom); }

std::optional<std::pair<int, int>> TConfusionView::CellAt(const QPoint& point) const {
  if (Shown.Characters.empty()) return std::nullopt;
  const QPoint local = point - Origin();
  const int cell = CellSize();
  if (local.x() < 0 || local.y() < 0) return std::nullopt;
  const int answer = local.x() / cell;
  const int typed = local.y() / cell;
  const int rows = static_cast<int>(Shown.Characters.size());
  if (typed >= rows || answer >= GlyphCount) return std::nullopt;
  return std::make_pair(typed, answer);
}

QString TConfusionView::CellText(int typed, int answer) const {
  if (typed < 0 || typed >= static_cast<int>(Shown.Characters.size())) return QString();
  const std::vector<int>& answers = Shown.Characters[static_cast<std::size_t>(typed)].Answers;
  if (answer < 0 || answer >= static_cast<int>(answers.size())) return QString();
  const int count = answers[static_cast<std::size_t>(answer)];
  if (typed == answer) {
    return QStringLiteral("%1 recognised: %2 of %3 renderings")
        .arg(Character(typed))
        .arg(count)
        .arg(Shown.Renderings);
  }
  return QStringLiteral("%1 taken for %2: %3 of %4 renderings")
      .arg(Character(typed), Character(answer))
      .arg(count)
      .arg(Shown.Renderings);
}

void TConfusionView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (Shown.Characters.empty()) {
    painter.setPen(Qt::darkGray);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Press \"Test all characters\": each row is a character "
                                    "typed, each column what it was taken for."));
    return;
  }
  const int cell = CellSize();
  const QPoint origin = Origin();
  const int rows = static_cast<int>(Shown.Characters.size());
  const double renderings = std::max(1, Shown.Renderings);
  for (int typed = 0; typed < rows; ++typed) {
    const std::vector<int>& answers = Shown.Characters[static_cast<std::size_t>(typed)].Answers;
    for (int answer = 0; answer < GlyphCount && answer < static_cast<int>(answers.size());
         ++answer) {
      const int count = answers[static_cast<std::size_t>(answer)];
      QColor color(250, 250, 250);
      if (count > 0) {
        const double t = std::clamp(0.25 + 0.75 * count / renderings, 0.0, 1.0);
        color = typed == answer
                     ? QColor::fromRgbF(float(1 - t), float(1 - 0.5 * t), float(1 - t))
                     : QColor::fromRgbF(1.0f, float(1 - 0.8 * t), float(1 - 0.8 * t));
      }
      painter.fillRect(origin.x() + answer * cell, origin.y() + typed * cell, cell, cell, color);
    }
  }
  painter.setPen(QColor(200, 200, 200));
  painter.drawRect(origin.x(), origin.y(), GlyphCount * cell, rows * cell);
  // Captions: every character where there is room, else every other.
  QFont captions = ListFont(std::clamp(cell + 1, 7, 12));
  painter.setFont(captions);
  painter.setPen(Qt::black);
  const int every = cell >= 9 ? 1 : 2;
  for (int i = 0; i < GlyphCount; i += every) {
    painter.drawText(QRect(origin.x() + i * cell - 4, 0, cell + 8, CaptionRoom), Qt::AlignCenter,
                     Character(i));
    if (i < rows) {
      painter.drawText(QRect(0, origin.y() + i * cell - 4, CaptionRoom, cell + 8), Qt::AlignCenter,
                       Character(i));
    }
  }
  if (Selection) {
    painter.setPen(QPen(Qt::blue, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(origin.x() + Selection->second * cell - 1,
                     origin.y() + Selection->first * cell - 1, cell + 2, cell + 2);
  }
}

bool TConfusionView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const auto cell = CellAt(help->pos());
    if (cell) {
      QToolTip::showText(help->globalPos(), CellText(cell->first, cell->second), this);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void TConfusionView::mousePressEvent(QMouseEvent* event) {
  const auto cell = CellAt(event->position().toPoint());
  if (!cell) return;
  Selection = cell;
  update();
  if (CellClicked) CellClicked(CellText(cell->first, cell->second));
}

}  // namespace lumivex
