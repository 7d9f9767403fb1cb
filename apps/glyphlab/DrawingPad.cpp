/*
 * Provides the Step 4 drawing canvas and the panel that reads it with a network. Mouse strokes are
 * painted into a glyph-sized QImage, and each change repaints the pad and calls Changed. The
 * panel's Recognize then shrinks the canvas to the grid, loads the grid into the network's input
 * nodes, computes, and fills in the answer, the grid, the top outputs and the hint. Recognize must
 * be called again after each change for the panel to follow the drawing.
 */
#include "DrawingPad.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "GlyphPatterns.h"

namespace lumivex {

namespace {

const QString NoNetworkText = QStringLiteral(
    "Create a network on Step 2 (or load one on Step 3) to have the drawing read.");
const QString EmptyText = QStringLiteral(
    "Draw a character in the box with the mouse or a finger; it is read as you draw.");

}  // namespace

TDrawingPad::TDrawingPad(QWidget* parent) : QWidget(parent) {
  // A glyph's cell: the glyph font's line height, and the width of a
  // capital, so a character drawn to fill the pad is shrunk like a glyph.
  const QFont font = GlyphFont();
  const QFontMetrics metrics(font);
  // The canvas is RGB32 and starts white, which ShrinkGlyph reads as no ink.
  Picture = QImage(metrics.horizontalAdvance(QLatin1Char('H')), metrics.height(), QImage::Format_RGB32);
  Picture.fill(Qt::white);
  // The guide rows are measured from the canvas top: the baseline at the ascent, the capital and
  // x-height tops that far above it.
  Baseline = metrics.ascent();
  CapTop = metrics.ascent() - metrics.capHeight();
  XTop = metrics.ascent() - metrics.xHeight();
  // Keys typed on Step 4 keep going to the test-noise track bar.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_AcceptTouchEvents);
  setCursor(Qt::CrossCursor);
  // Three times the canvas is the smallest enlargement that CanvasRect will give when the widget
  // is at its minimum size.
  setMinimumSize(Picture.width() * 3, Picture.height() * 3);
  setToolTip(QStringLiteral("Draw a character here; it is reduced to the 10 x 10 grid as the "
                            "typed characters are."));
}

void TDrawingPad::GridValues(TNeuroValueArray& values, int size) const {
  // The size is narrowed to 8 bits, so only sizes up to 255 pass through unchanged.
  ShrinkGlyph(Picture, static_cast<std::uint8_t>(size), values);
}

void TDrawingPad::Clear() {
  Picture.fill(Qt::white);
  // Last is dropped as well, so a drag in progress does not continue from its old point on the
  // blank canvas.
  Empty = true;
  Last.reset();
  Notify();
}

void TDrawingPad::DrawStroke(const std::vector<QPointF>& points) {
  if (points.empty()) return;
  // Starting from the first point makes the first LineTo a dot, which is what a press without a
  // move draws.
  Last = points.front();
  for (const QPointF& point : points) LineTo(point);
  Last.reset();
  Notify();
}

QRect TDrawingPad::CanvasRect() const {
  // Whole pixels of the canvas, as large as the widget allows.
  const int scale = std::max(1, std::min(width() / Picture.width(), height() / Picture.height()));
  const QSize size(Picture.width() * scale, Picture.height() * scale);
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QPointF TDrawingPad::CanvasPoint(const QPointF& widgetPoint) const {
  const QRect area = CanvasRect();
  const double scale = static_cast<double>(area.width()) / Picture.width();
  // This inverts CanvasRect; points outside the canvas map past its edges, and the painter clips
  // strokes there.
  return QPointF((widgetPoint.x() - area.left()) / scale, (widgetPoint.y() - area.top()) / scale);
}

void TDrawingPad::LineTo(const QPointF& point) {
  QPainter painter(&Picture);
  // With no antialiasing, strokes stay pure black on white, so a block is either inked or not, as
  // with the glyph cells.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Qt::black, PenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // With no previous point, this draws a zero-length line, which the round cap turns into a dot.
  painter.drawLine(Last.value_or(point), point);
  Last = point;
  Empty = false;
}

void TDrawingPad::Notify() {
  update();
  // A repaint is requested before Changed runs, so a handler that recognises the drawing sees the
  // current canvas.
  if (Changed) Changed();
}

void TDrawingPad::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = CanvasRect();
  painter.drawImage(area, Picture);
  const double scale = static_cast<double>(area.width()) / Picture.width();
  // Where the glyphs' letters stand: capital and small-letter heights and
  // the baseline.
  const auto guide = [&](int row, Qt::PenStyle style) {
    // The guide rows are canvas rows scaled with the image, so they stay on the glyph font's lines
    // at any zoom.
    const int y = area.top() + static_cast<int>(row * scale);
    painter.setPen(QPen(QColor(0, 114, 178), 1, style));
    painter.drawLine(area.left(), y, area.right(), y);
  };
  guide(CapTop, Qt::DotLine);
  guide(XTop, Qt::DotLine);
  guide(Baseline, Qt::SolidLine);
  painter.setPen(QColor(90, 90, 90));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area.adjusted(0, 0, -1, -1));
}

void TDrawingPad::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  Last = CanvasPoint(event->position());
  LineTo(*Last);
  Notify();
}

void TDrawingPad::mouseMoveEvent(QMouseEvent* event) {
  // Moves count only while a stroke begun by a left press is still held.
  if (!Last || !(event->buttons() & Qt::LeftButton)) return;
  LineTo(CanvasPoint(event->position()));
  Notify();
}

void TDrawingPad::mouseReleaseEvent(QMouseEvent* event) {
  // Ending the stroke means the next press starts a new line instead of joining the old one.
  if (event->button() == Qt::LeftButton) Last.reset();
}

// --- The panel -------------------------------------------------------------

TDrawingPanel::TDrawingPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setHorizontalSpacing(8);
  layout->setVerticalSpacing(4);
  Caption = new QLabel(QStringLiteral("Your own character:"), this);
  Caption->setFont(WindowFont(11, true));
  // The pad spans rows 1-3 of column 0, beside the answer, grid and outputs stacked in column 1.
  layout->addWidget(Caption, 0, 0, 1, 2);
  Pad = new TDrawingPad(this);
  layout->addWidget(Pad, 1, 0, 3, 1);
  Answer = new QLabel(this);
  Answer->setTextFormat(Qt::PlainText);
  Answer->setFont(GlyphFont());
  Answer->setMinimumHeight(QFontMetrics(GlyphFont()).height());
  Answer->setToolTip(QStringLiteral("The character the network reads in the drawing."));
  layout->addWidget(Answer, 1, 1);
  Grid = new TGlyphGridView(this);
  Grid->setFixedSize(61, 61);
  Grid->setToolTip(QStringLiteral("The drawing reduced to the 10 x 10 grid the network receives."));
  layout->addWidget(Grid, 2, 1);
  Outputs = new TTopOutputsView(this);
  Outputs->setFont(ListFont(12));
  Outputs->setMinimumSize(130, 80);
  layout->addWidget(Outputs, 3, 1);
  ClearButton = new QPushButton(QStringLiteral("Clear drawing"), this);
  ClearButton->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(ClearButton, 4, 0);
  Reader = new QLabel(this);
  Reader->setTextFormat(Qt::PlainText);
  Reader->setWordWrap(true);
  // Room for the wrapped lines, which a layout's minimum does not count;
  // the page's zoom scales it.
  Reader->setMinimumHeight(2 * Reader->fontMetrics().lineSpacing());
  layout->addWidget(Reader, 5, 0, 1, 2);
  Hint = new QLabel(EmptyText, this);
  Hint->setTextFormat(Qt::PlainText);
  Hint->setWordWrap(true);
  Hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Hint->setMinimumHeight(6 * Hint->fontMetrics().lineSpacing());
  layout->addWidget(Hint, 6, 0, 1, 2);
  // Only the hint row and the pad's column stretch, so the extra space goes to the pad and below
  // the hint.
  layout->setRowStretch(6, 1);
  layout->setColumnStretch(0, 1);
  QObject::connect(ClearButton, &QPushButton::clicked, this, [this] { Pad->Clear(); });
}

// A sure answer gets the explanation of how outputs are trained. Otherwise, for example, a best
// output of 0.37 reads "(X, 0.37) is below 0.5", with X being that output's character.
QString TDrawingPanel::HintText(const std::vector<TOCROutputRank>& ranks) {
  if (ranks.empty()) return QString();
  const TOCROutputRank& best = ranks.front();
  if (best.Value >= NotSureBelow) {
    return QStringLiteral("Each output is trained towards 1 for its own character and 0 for "
                          "the others; the highest is the answer.");
  }
  return QStringLiteral("Not sure: even the highest output (%1, %2) is below %3. Each output "
                        "is trained towards 1 for its own character, so nothing the network "
                        "learned looks much like this drawing; the answer is a guess.")
      .arg(QChar(static_cast<char16_t>(TOCRNetwork::AnswerCharacter(best.Index))))
      .arg(best.Value, 0, 'f', 2)
      .arg(NotSureBelow, 0, 'f', 1);
}

void TDrawingPanel::Recognize(TOCRNetwork* network, const QString& reader) {
  // Cleared first so an earlier network's name never stays beside a new or empty reading.
  Reader->clear();
  if (Pad->IsEmpty()) {
    Answer->clear();
    Grid->Clear();
    Outputs->SetRanks({});
    Hint->setText(EmptyText);
    return;
  }
  TNeuroValueArray values;
  Pad->GridValues(values, GlyphGridSize);
  // The grid is shown even without a network, so the learner still sees what would be fed in.
  Grid->SetValues(values, GlyphGridSize);
  if (network == nullptr) {
    Answer->clear();
    Outputs->SetRanks({});
    Hint->setText(NoNetworkText);
    return;
  }
  const std::int32_t inputs =
      std::min<std::int32_t>(network->InputCount(), static_cast<std::int32_t>(values.size()));
  for (std::int32_t i = 0; i < inputs; ++i) network->InputNode(i)->SetValue(values[i]);
  network->Compute();
  const std::vector<TOCROutputRank> ranks = network->RankOutputs(OutputsShown);
  const char answer = TOCRNetwork::AnswerCharacter(network->WinningOutputIndex());
  // The character is widened through unsigned char so codes above 127 do not turn negative.
  Answer->setText(QString(QChar(static_cast<char16_t>(static_cast<unsigned char>(answer)))));
  // An answer the network is not sure of is shown in grey (7:1 on white).
  QPalette palette = Answer->palette();
  palette.setColor(QPalette::WindowText, !ranks.empty() && ranks.front().Value < NotSureBelow
                                             ? QColor(89, 89, 89)
                                             : QColor(Qt::black));
  Answer->setPalette(palette);
  Outputs->SetRanks(ranks);
  Reader->setText(reader);
  Hint->setText(HintText(ranks));
}

}  // namespace lumivex
