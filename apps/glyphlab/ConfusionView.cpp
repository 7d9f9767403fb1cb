/*
 * Paints the confusion matrix of a recognition result and turns pointer positions into matrix
 * cells. The cell size and origin are recomputed from the widget's current size on every paint and
 * hit test, so drawing, tool tips and clicks always agree on the layout. SetResult replaces the
 * data and clears both the selection and the stale flag. SetStale only greys the cells. Hovering
 * shows CellText as a tool tip; a click stores the selection and passes the same text to
 * CellClicked.
 */
#include "ConfusionView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "GlyphPatterns.h"
#include "GlyphlabPalette.h"

namespace lumivex {

namespace {

// Room for the row and column captions, in pixels.
constexpr int CaptionRoom = 14;
// The axis titles take room only where cells stay at least this large.
constexpr int MinTitledCell = 7;

// The character code is taken as a 16-bit unit, so only codes within one UTF-16 unit map
// correctly.
QString Character(int index) {
  return QString(QChar(static_cast<char16_t>(TOCRNetwork::AnswerCharacter(index))));
}

}  // namespace

// Starts with the small minimum of four pixels per cell.
TConfusionView::TConfusionView(QWidget* parent) : QWidget(parent) { SetLargeCells(false); }

// A new result invalidates the old selection, because its cell may mean something else now.
void TConfusionView::SetResult(const TRecognitionResult& result) {
  Shown = result;
  Selection.reset();
  IsStale = false;
  update();
}

void TConfusionView::SetStale(bool stale) {
  IsStale = stale;
  update();
}

void TConfusionView::SetLargeCells(bool large) {
  // The large minimum reserves the title line too, so the axis titles still fit once cells reach
  // LargeCell pixels.
  const int side = large ? CaptionRoom + QFontMetrics(font()).height() + 4 + GlyphCount * LargeCell
                         : CaptionRoom + GlyphCount * 4;
  setMinimumSize(side, side);
  updateGeometry();
}

// The titles are kept only if the cells left after taking the title line are still at least
// MinTitledCell pixels.
int TConfusionView::TitleRoom() const {
  const int title = QFontMetrics(font()).height() + 4;
  const int side = std::min(width(), height()) - CaptionRoom - title;
  return side / GlyphCount >= MinTitledCell ? title : 0;
}

int TConfusionView::CellSize() const {
  const int room = CaptionRoom + TitleRoom();
  // The cells are square and sized by the smaller side; at least 1 pixel, so a tiny widget never
  // divides by zero in CellAt.
  return std::max(1, std::min(width() - room, height() - room) / GlyphCount);
}

QPoint TConfusionView::Origin() const {
  const int room = CaptionRoom + TitleRoom();
  // The same room on both axes keeps the matrix square, with captions above and to the left.
  return QPoint(room, room);
}

// The x position gives the answer column and y gives the typed row; rows are bounded by the
// result's character count, columns by GlyphCount.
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

// The empty state shows instructions instead of a grid.
void TConfusionView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (Shown.Characters.empty()) {
    painter.setPen(StaleTextColor);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Press \"Test all characters\": each row is a character "
                                    "typed, each column what it was taken for."));
    return;
  }
  const int cell = CellSize();
  const QPoint origin = Origin();
  const int rows = static_cast<int>(Shown.Characters.size());
  // At least 1, so a result with no renderings still divides safely.
  const double renderings = std::max(1, Shown.Renderings);
  for (int typed = 0; typed < rows; ++typed) {
    const std::vector<int>& answers = Shown.Characters[static_cast<std::size_t>(typed)].Answers;
    for (int answer = 0; answer < GlyphCount && answer < static_cast<int>(answers.size());
         ++answer) {
      const int count = answers[static_cast<std::size_t>(answer)];
      QColor color(250, 250, 250);
      if (count > 0) {
        // The colour starts at a quarter strength for any nonzero count; for example, 5 of 20
        // renderings gives t = 0.25 + 0.75 × 0.25 = 0.4375.
        const double t = std::clamp(0.25 + 0.75 * count / renderings, 0.0, 1.0);
        color = Tint(typed == answer ? OkabeIto::Blue : OkabeIto::Vermillion, t);
      }
      // A stale view drops the blue and orange: tint 0.15 for empty cells and 0.65 for counted
      // ones, so only the pattern of counts remains visible.
      if (IsStale) color = Tint(QColor(128, 128, 128), 0.15 + 0.5 * (count > 0));
      painter.fillRect(origin.x() + answer * cell, origin.y() + typed * cell, cell, cell, color);
    }
  }
  painter.setPen(QColor(200, 200, 200));
  painter.drawRect(origin.x(), origin.y(), GlyphCount * cell, rows * cell);
  // Captions: every character where there is room, else every other.
  QFont captions = ListFont(std::clamp(cell + 1, 7, 12));
  painter.setFont(captions);
  painter.setPen(Qt::black);
  // Below 9-pixel cells, every other caption is skipped so neighbouring captions do not overlap.
  const int every = cell >= 9 ? 1 : 2;
  for (int i = 0; i < GlyphCount; i += every) {
    painter.drawText(QRect(origin.x() + i * cell - 4, origin.y() - CaptionRoom, cell + 8,
                           CaptionRoom),
                     Qt::AlignCenter, Character(i));
    // Row captions only go as far as the result has rows, which can be fewer than GlyphCount
    // columns.
    if (i < rows) {
      painter.drawText(QRect(origin.x() - CaptionRoom, origin.y() + i * cell - 4, CaptionRoom,
                             cell + 8),
                       Qt::AlignCenter, Character(i));
    }
  }
  // The axis titles, where there is room for them.
  if (const int title = TitleRoom(); title > 0) {
    painter.setFont(font());
    painter.drawText(QRect(origin.x(), 0, GlyphCount * cell, title), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("taken for \u2192"));
    painter.save();
    // After translating to the matrix bottom and rotating by -90 degrees, x runs upward along the
    // left strip, so AlignRight puts "typed" at the top.
    painter.translate(0, origin.y() + rows * cell);
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, rows * cell, title), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("\u2190 typed"));
    painter.restore();
  }
  if (IsStale) {
    painter.setFont(font());
    painter.setPen(StaleTextColor);
    painter.drawText(QRect(origin, QSize(GlyphCount * cell, rows * cell)),
                     Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Out of date: the network has changed since this test."));
  }
  if (Selection) {
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::NoBrush);
    // The outline is drawn one pixel outside the cell on each side, so the 2-pixel pen does not
    // cover the cell's colour.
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
      // Outside a cell the tool tip is hidden and the event ignored, yet true is returned so the
      // base class shows no tool tip of its own.
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void TConfusionView::mousePressEvent(QMouseEvent* event) {
  // Clicks outside the matrix change neither the selection nor the page.
  const auto cell = CellAt(event->position().toPoint());
  if (!cell) return;
  Selection = cell;
  update();
  if (CellClicked) CellClicked(CellText(cell->first, cell->second));
}

}  // namespace lumivex
