/*
 * Builds the application's tab pages and supplies TTabSheet, a page that places its children from
 * their designed geometry at a chosen zoom and scrolls with its own scroll bars. Each Build
 * creates widgets at zoom-1 coordinates and registers header and footer rows, stretched children
 * and filling views. It calls FitMinimum last, which records that design. Arrange replaces
 * everything from the record on each resize, scroll, zoom or layout request, and scrolls by
 * shifting children by the offset. Dynamic label properties tie SetLabelText, SetRightLimit and
 * Arrange together, so a caption can grow leftwards up to a limit.
 */
#include "GlyphlabPages.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "GlyphPatterns.h"
#include "GlyphlabPalette.h"
#include "HeldOutSet.h"

namespace lumivex {

namespace {

// Height of the coloured header band at the top of each page, in design pixels; FitMinimum records
// it as a top row that Arrange scales.
constexpr int HeaderHeight = 30;
// Height of the progress bar along the bottom of Step 3.
constexpr int ProgressBarHeight = 17;
// The row of the speed line and the chart's buttons, and the note on the
// chart above it.
constexpr int ChartBarHeight = 28;
// Together with ProgressBarHeight and ChartBarHeight, this forms the bottom margin of Step 3's
// chart, so the chart ends just above the three bottom rows.
constexpr int ChartNoteHeight = 80;

// Marks a label whose size follows its text: Place gives it its size hint, and SetLabelText refits
// it after each change.
const char* const AutoSizeProperty = "lumivexAutoSize";
// The right edge an auto-sized label must not pass. Arrange rewrites it in scaled, scrolled page
// coordinates, so SetLabelText compares it with the label's current geometry.
const char* const RightLimitProperty = "lumivexRightLimit";
// The left a right-limited label keeps while its text fits; it moves further left only when the
// text would cross the limit.
const char* const HomeLeftProperty = "lumivexHomeLeft";
// Marks a wrapped note: Place caps its width at a readable line, and Least asks it only for the
// width at which its text fits its height.
const char* const ReadableProperty = "lumivexReadable";

// About 95 characters of text in font: a line a reader can follow, and
// wider than any note at the window's least size.
int ReadableLineWidth(const QFont& font) { return 95 * QFontMetrics(font).averageCharWidth(); }

// The least width at which a wrapped label's text fits height (at most a
// readable line).
int FittingWidth(const QLabel& label, int height) {
  // This is a binary search between the label's least width and a readable line: low stays too
  // narrow and high is the candidate, until the two are adjacent.
  int low = std::max(1, label.minimumSizeHint().width());
  int high = ReadableLineWidth(label.font());
  // When the least width already fits, or is no narrower than a readable line, no search is
  // needed.
  if (low >= high || label.heightForWidth(low) <= height) return std::min(low, high);
  while (low + 1 < high) {
    const int middle = (low + high) / 2;
    (label.heightForWidth(middle) <= height ? high : low) = middle;
  }
  // If even a readable line is too narrow for the height, the search ends at that line's width.
  return high;
}

// Creates a plain-text label at (left, top), sized to its text and marked auto-sized, so later
// text changes refit it.
QLabel* NewLabel(QWidget* page, int left, int top, const QString& text) {
  auto* label = new QLabel(text, page);
  label->setTextFormat(Qt::PlainText);
  label->setProperty(AutoSizeProperty, true);
  label->move(left, top);
  label->adjustSize();
  return label;
}

// The header's width here does not matter: AlignTop makes it a top row, and Arrange stretches it
// across the canvas.
QLabel* NewHeader(TTabSheet* page, const QString& text) {
  auto* header = new QLabel(text, page);
  header->setTextFormat(Qt::PlainText);
  header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setAutoFillBackground(true);
  QPalette palette = header->palette();
  palette.setColor(QPalette::Window, HeaderColor);
  palette.setColor(QPalette::WindowText, Qt::white);
  header->setPalette(palette);
  header->setFont(WindowFont(13, true));
  // Only the height is set, because FitMinimum records each row's height and Arrange scales it.
  header->resize(header->width(), HeaderHeight);
  page->AlignTop(header);
  return header;
}

QPushButton* NewButton(QWidget* page, int left, int top, int width, int height,
                       const QString& text) {
  auto* button = new QPushButton(text, page);
  button->setGeometry(left, top, width, height);
  return button;
}

// Every track bar runs from 0 to 100 percent, with a page step of 2.
void SetUpTrackBar(QSlider* slider, int left, int top, int width, int height, int position,
                   QSlider::TickPosition ticks, int tickInterval) {
  slider->setGeometry(left, top, width, height);
  slider->setRange(0, 100);
  slider->setPageStep(2);
  slider->setTickPosition(ticks);
  slider->setTickInterval(tickInterval);
  // The value is set last, after the range, so the position is never clamped to the slider's
  // default range.
  slider->setValue(position);
}

QSlider* NewTrackBar(QWidget* page, int left, int top, int width, int height, int position,
                     QSlider::TickPosition ticks, int tickInterval) {
  auto* slider = new QSlider(Qt::Horizontal, page);
  SetUpTrackBar(slider, left, top, width, height, position, ticks, tickInterval);
  return slider;
}

// The tab widget takes ownership of the new sheet through addTab.
TTabSheet* NewPage(QTabWidget* pages, const QString& caption) {
  auto* sheet = new TTabSheet;
  pages->addTab(sheet, caption);
  return sheet;
}

}  // namespace

// The scroll bars stay hidden until Arrange finds the content larger than the sheet. Moving either
// bar re-places every child, because scrolling shifts the children themselves.
TTabSheet::TTabSheet() {
  VScroll = new QScrollBar(Qt::Vertical, this);
  HScroll = new QScrollBar(Qt::Horizontal, this);
  for (QScrollBar* bar : {VScroll, HScroll}) {
    bar->hide();
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this] { Arrange(); });
  }
}

// lround rounds halves away from zero: 30 at zoom 1.25 is 37.5, which becomes 38.
int TTabSheet::Scaled(int length) const {
  return static_cast<int>(std::lround(length * ZoomFactor));
}

// Tells whether a child is placed by its own rule (scroll bars, top and bottom rows, fills) rather
// than as a fixed design.
bool TTabSheet::Listed(QWidget* child) const {
  const auto in = [child](const auto& list) {
    return std::any_of(list.begin(), list.end(), [child](const auto& entry) {
      // Top and Bottom hold plain pointers, while Fill holds pairs of child and margins. Children
      // in Width are not excluded: they stay fixed designs, with Right set.
      if constexpr (std::is_pointer_v<std::decay_t<decltype(entry)>>) {
        return entry == child;
      } else {
        return entry.first == child;
      }
    });
  };
  return child == VScroll || child == HScroll || in(Top) || in(Bottom) || in(Fill);
}

// Places a child at the zoom on a canvas of the given width. A stretched child reaches to the
// scaled right margin, an auto-sized one takes its size hint, and any other child takes its scaled
// design rectangle. Both edges are scaled, not the height, so rounding never adds up.
QRect TTabSheet::Place(const TDesign& design, int canvasWidth) const {
  QWidget* child = design.Child;
  const QRect& at = design.Geometry;
  const int x = Scaled(at.x());
  const int y = Scaled(at.y());
  const int bottom = Scaled(at.bottom() + 1);
  if (design.Right >= 0) {
    // At zoom 1 with x 8, Right 8 and a 600-wide canvas, the width is 584. The width is never
    // below 1, which is what Least gets with canvas width 0.
    int width = std::max(1, canvasWidth - Scaled(design.Right) - x);
    // Explanations stop at a readable line length, however wide the page.
    if (child->property(ReadableProperty).toBool()) {
      width = std::min(width, ReadableLineWidth(child->font()));
    }
    return QRect(x, y, width, bottom - y);
  }
  if (child->property(AutoSizeProperty).toBool()) {
    const QSize size = child->sizeHint();
    // The left edge moves left only when the hint would cross the limit. Label7 at x 83 with limit
    // 164 and a 90-wide text starts at min(83, 74) = 74.
    const int left = design.RightLimit >= 0 ? std::min(x, Scaled(design.RightLimit) - size.width())
                                            : x;
    return QRect(QPoint(left, y), size);
  }
  return QRect(x, y, Scaled(at.right() + 1) - x, bottom - y);
}

// The least content size at the current zoom. Rows add their heights; fixed children need their
// right edge plus 8 and their bottom plus 4 above the bottom rows; fills need their minimum plus
// margins.
QSize TTabSheet::Least() const {
  int top = 0;
  int bottom = 0;
  for (const auto& [child, height] : RowHeights) {
    const bool isTop = std::find(Top.begin(), Top.end(), child) != Top.end();
    (isTop ? top : bottom) += Scaled(height);
  }
  QSize least(0, top + bottom);
  for (const TDesign& design : Fixed) {
    // With canvas width 0, a stretched child comes out 1 wide, so its right edge is worked out
    // again below.
    const QRect at = Place(design, 0);
    // A stretched one needs at least its hint's width; an explanation, the
    // width at which its text fits its height.
    int right = at.right() + 1;
    if (design.Right >= 0) {
      auto* note = qobject_cast<QLabel*>(design.Child);
      right = at.x() + (note != nullptr && note->property(ReadableProperty).toBool()
                            ? FittingWidth(*note, at.height())
                            : design.Child->minimumSizeHint().width());
    }
    // The 8 and 4 are gaps to the right edge and above the bottom rows, scaled like everything
    // else.
    least = least.expandedTo(QSize(right + Scaled(8), at.bottom() + 1 + Scaled(4) + bottom));
  }
  // A fill needs the larger of its set minimum and its minimum hint, plus its scaled margins.
  for (const auto& [child, margins] : Fill) {
    const QSize inner = child->minimumSize().expandedTo(child->minimumSizeHint());
    least = least.expandedTo(
        QSize(Scaled(margins.left()) + inner.width() + Scaled(margins.right()),
              Scaled(margins.top()) + inner.height() + Scaled(margins.bottom())));
  }
  return least;
}

QSize TTabSheet::ContentSize() const { return Least(); }

// Records the page's design and must follow the creation of all its children. Calling it again
// rebuilds every record from scratch.
void TTabSheet::FitMinimum() {
  // The design is taken as built, at zoom 1.
  if (ZoomFactor != 1.0) return;
  Fixed.clear();
  RowHeights.clear();
  for (QWidget* child : Top) RowHeights.push_back({child, child->height()});
  for (QWidget* child : Bottom) RowHeights.push_back({child, child->height()});
  // Only direct children are placed; the widgets inside container children are laid out by their
  // own layouts.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (Listed(child)) continue;
    TDesign design{child, child->geometry()};
    // If a child appears more than once in Width, its last right margin wins.
    for (const auto& [stretched, right] : Width) {
      if (stretched == child) design.Right = right;
    }
    const QVariant limit = child->property(RightLimitProperty);
    if (limit.isValid()) {
      design.RightLimit = limit.toInt();
      // SetRightLimit may already have moved the label left, so its recorded left is the home
      // left, not its current x.
      design.Geometry.moveLeft(child->property(HomeLeftProperty).toInt());
    }
    Fixed.push_back(design);
  }
  Fonts.clear();
  Minimums.clear();
  // Fonts and minimums are gathered from all descendants, so the widgets inside rows and
  // containers scale too.
  for (QWidget* child : findChildren<QWidget*>()) {
    // Only fonts set explicitly on a widget are recorded and rescaled.
    if (child->testAttribute(Qt::WA_SetFont)) Fonts.push_back({child, child->font()});
    // Views that draw text need room for it at a larger zoom too.
    if (!child->minimumSize().isNull() && child != VScroll && child != HScroll) {
      Minimums.push_back({child, child->minimumSize()});
    }
  }
  setMinimumSize(Least());
}

// Scales every recorded font and minimum from its zoom-1 value, then re-places the page. Because
// the originals are kept, zoom 1.5 followed by zoom 2 gives twice the design size, not three
// times.
void TTabSheet::SetZoom(double zoom) {
  if (zoom == ZoomFactor) return;
  ZoomFactor = zoom;
  for (const auto& [child, font] : Fonts) {
    QFont scaled = font;
    // A pixel-sized font is scaled with Scaled and kept at 1 pixel or more; a point-sized one is
    // multiplied by the zoom. A font with neither size is set back unchanged.
    if (font.pixelSize() > 0) {
      scaled.setPixelSize(std::max(1, Scaled(font.pixelSize())));
    } else if (font.pointSizeF() > 0) {
      scaled.setPointSizeF(font.pointSizeF() * zoom);
    }
    child->setFont(scaled);
  }
  for (const auto& [child, least] : Minimums) {
    // A fixed size stays fixed, at the scaled size.
    if (child->minimumSize() == child->maximumSize()) {
      child->setFixedSize(Scaled(least.width()), Scaled(least.height()));
    } else {
      child->setMinimumSize(Scaled(least.width()), Scaled(least.height()));
    }
  }
  Arrange();
}

bool TTabSheet::event(QEvent* event) {
  // A child's layout asks for more room once its zoomed fonts have taken
  // effect, after SetZoom has placed it.
  if (event->type() == QEvent::LayoutRequest) Arrange();
  return QWidget::event(event);
}

void TTabSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

// The wheel goes to the vertical bar when it is shown, otherwise to the horizontal one. Without
// either bar, the default handling applies.
void TTabSheet::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = VScroll->isVisible() ? VScroll : HScroll->isVisible() ? HScroll : nullptr;
  if (bar == nullptr) {
    QWidget::wheelEvent(event);
    return;
  }
  QCoreApplication::sendEvent(bar, event);
}

void TTabSheet::Arrange() {
  // Guards against re-entry, because changing a bar's range can clamp its value, and valueChanged
  // calls Arrange again.
  if (Arranging) return;
  Arranging = true;
  const QSize content = Least();
  const int across = VScroll->sizeHint().width();
  const int down = HScroll->sizeHint().height();
  // Each bar takes room from the other direction. On a 500 x 400 sheet with 16-pixel bars, content
  // of 510 x 390 needs a horizontal bar. The vertical check then repeats against 384, so both bars
  // show.
  bool vertical = content.height() > height();
  const bool horizontal = content.width() > width() - (vertical ? across : 0);
  if (horizontal && !vertical) vertical = content.height() > height() - down;
  const QSize view(width() - (vertical ? across : 0), height() - (horizontal ? down : 0));
  const auto setUp = [](QScrollBar* bar, bool shown, int needed, int viewed) {
    bar->setVisible(shown);
    // The range is the overflow, so 900 of content in a 600 view scrolls from 0 to 300. A hidden
    // bar gets range 0, which resets its value and offset.
    bar->setRange(0, shown ? std::max(0, needed - viewed) : 0);
    bar->setPageStep(std::max(1, viewed));
    bar->setSingleStep(20);
  };
  setUp(VScroll, vertical, content.height(), view.height());
  setUp(HScroll, horizontal, content.width(), view.width());
  VScroll->setGeometry(view.width(), 0, across, view.height());
  HScroll->setGeometry(0, view.height(), view.width(), down);
  // Children are placed on a canvas at least as large as both the view and the content, then
  // shifted by the scroll offset.
  const QSize canvas = view.expandedTo(content);
  const QPoint offset(HScroll->value(), VScroll->value());

  int top = 0;
  int bottom = canvas.height();
  // Top rows are stacked downwards from 0 in the order they were registered.
  for (const auto& [child, height] : RowHeights) {
    const int rows = Scaled(height);
    if (std::find(Top.begin(), Top.end(), child) != Top.end()) {
      child->setGeometry(QRect(0, top, canvas.width(), rows).translated(-offset));
      top += rows;
    }
  }
  // Bottom rows are stacked upwards from the canvas bottom, so the first one registered lies
  // lowest. On Step 3 the progress bar sits at the bottom, with the chart bar and then the chart
  // note above it.
  for (QWidget* child : Bottom) {
    for (const auto& [row, height] : RowHeights) {
      if (row != child) continue;
      bottom -= Scaled(height);
      child->setGeometry(QRect(0, bottom, canvas.width(), Scaled(height)).translated(-offset));
    }
  }
  for (const auto& [child, margins] : Fill) {
    const QMargins scaled(Scaled(margins.left()), Scaled(margins.top()), Scaled(margins.right()),
                          Scaled(margins.bottom()));
    // On Step 3 the bottom margin is 17 + 28 + 80 = 125 design pixels, the three bottom rows
    // together.
    child->setGeometry(QRect(QPoint(0, 0), canvas).marginsRemoved(scaled).translated(-offset));
  }
  for (const TDesign& design : Fixed) {
    design.Child->setGeometry(Place(design, canvas.width()).translated(-offset));
    // The right limit is rewritten in current coordinates, so SetLabelText keeps a caption left of
    // its neighbour at any zoom and scroll position.
    if (design.RightLimit >= 0) {
      design.Child->setProperty(HomeLeftProperty, Scaled(design.Geometry.x()) - offset.x());
      design.Child->setProperty(RightLimitProperty, Scaled(design.RightLimit) - offset.x());
    }
  }
  // The bars are raised last, so no child placed under them covers them.
  VScroll->raise();
  HScroll->raise();
  Arranging = false;
}

// At 20 percent this gives 99 * 20 / 100 = 19 inputs, and at 2 percent 198 / 100 = 1 input, in the
// singular. At 1 percent it is 0.
QString TrainingNoiseNote(int percent) {
  // As the network draws them: (inputs - 1) x percent div 100.
  const int inputs = (GlyphGridSize * GlyphGridSize - 1) * percent / 100;
  return QStringLiteral("Training noise: before each pattern is learned, this share of its 100 "
                        "grid inputs is set to random 0 or 1 (%1 %2 at %3\u00a0%), so the network "
                        "must learn the characters, not the exact grids.")
      .arg(inputs)
      .arg(inputs == 1 ? QStringLiteral("input") : QStringLiteral("inputs"))
      .arg(percent);
}

// A wrapped note in the note colour, stretched to 8 pixels from the right edge and capped at a
// readable line. The width of 200 is only a starting value, since Place replaces it.
QLabel* NewNote(TTabSheet* page, int left, int top, int height, const QString& text) {
  auto* note = new QLabel(text, page);
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette palette = note->palette();
  palette.setColor(QPalette::WindowText, NoteTextColor);
  note->setPalette(palette);
  note->setProperty(ReadableProperty, true);
  note->setGeometry(left, top, 200, height);
  page->AlignWidth(note, 8);
  return note;
}

// Only a press on the handle goes to the slider and can start a drag. A press on the groove only
// takes focus and is accepted, so the value does not jump by a page step.
void TNoiseSlider::mousePressEvent(QMouseEvent* event) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  if (handle.contains(event->position().toPoint())) {
    QSlider::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  event->accept();
}

// Unchanged text returns early, so nothing is resized. An auto-sized label is refitted to its new
// text and then moved left only as far as needed to keep its right edge at the limit.
void SetLabelText(QLabel* label, const QString& text) {
  if (label->text() == text) return;
  label->setText(text);
  if (!label->property(AutoSizeProperty).toBool()) return;
  label->adjustSize();
  const QVariant right = label->property(RightLimitProperty);
  if (right.isValid()) {
    const int home = label->property(HomeLeftProperty).toInt();
    label->move(std::min(home, right.toInt() - label->width()), label->y());
  }
}

// Records the label's current x as its home left, then applies the limit at once.
void SetRightLimit(QLabel* label, int right) {
  const int home = label->x();
  label->setProperty(HomeLeftProperty, home);
  label->setProperty(RightLimitProperty, right);
  label->move(std::min(home, right - label->width()), label->y());
}

// GlyphFont throws when its font file cannot be loaded, so building this page or Step 4 raises
// then.
void TStep1Page::Build(QTabWidget* pages) {
  TabSheet1 = NewPage(pages, QStringLiteral("Step 1"));
  Panel1 = NewHeader(TabSheet1,
                     QStringLiteral("   Step1:   Generate neural network training patterns"));
  Label1 = NewLabel(TabSheet1, 8, 48, QStringLiteral("Label1"));
  // Label1 wraps inside fixed geometry rather than following its text, so it is taken out of
  // auto-sizing.
  Label1->setProperty(AutoSizeProperty, false);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont serif19 = GlyphFont();
  serif19.setPixelSize(19);
  Label1->setFont(serif19);
  Label1->setGeometry(8, 48, 441, 73);
  Button2 = NewButton(TabSheet1, 128, 144, 161, 25, QStringLiteral("Generate training patterns"));
  Note = NewNote(TabSheet1, 8, 184, 96, QStringLiteral(
      "Each character is drawn in a bold serif font and shrunk to a 10 x 10 grid: a cell is ink "
      "(1) when any pixel of its block is, else paper (0). The 100 cells are a pattern's inputs; "
      "its 58 desired outputs are 1 for its own character and 0 for the others. The picture on "
      "the right shows each character as it is drawn."));
  // FitMinimum runs after every child exists, because it records the design as built.
  TabSheet1->FitMinimum();
}

void TStep2Page::Build(QTabWidget* pages) {
  TabSheet2 = NewPage(pages, QStringLiteral("Step 2"));
  Panel2 = NewHeader(TabSheet2, QStringLiteral("   Step2:  Create Backpropagation Neural Network"));
  // One label holds both captions, with blank lines to line them up with the two track bars.
  Label12 = NewLabel(TabSheet2, 24, 56, QStringLiteral("Learning Rate:\n\n\nMomentum:"));
  TrackBar3 = NewTrackBar(TabSheet2, 112, 46, 209, 31, 17, QSlider::TicksBelow, 4);
  TrackBar4 = NewTrackBar(TabSheet2, 112, 88, 209, 37, 60, QSlider::TicksBelow, 4);
  Label13 = NewLabel(TabSheet2, 328, 51, QString());
  Label14 = NewLabel(TabSheet2, 328, 91, QString());
  Button5 = NewButton(TabSheet2, 112, 136, 185, 25, QStringLiteral("Create network"));
  WeightInitLabel =
      NewLabel(TabSheet2, 112, 176, QStringLiteral("Starting weights (used by \"Create network\"):"));
  // The order of the items is the index the combo box reports.
  WeightInit = new QComboBox(TabSheet2);
  WeightInit->addItem(QStringLiteral("classic"));
  WeightInit->addItem(QStringLiteral("scaled to the layer's fan-in"));
  WeightInit->setGeometry(112, 194, 209, 24);
  WeightInit->setToolTip(
      QStringLiteral("classic: uniform in [-1, 1).\nscaled: uniform in \u00b11/\u221an, n the "
                     "number of links into the node; learns much sooner."));
  HiddenLabel = NewLabel(TabSheet2, 24, 232, QStringLiteral("Middle nodes:"));
  HiddenNodes = new QSpinBox(TabSheet2);
  HiddenNodes->setRange(1, MaxHiddenNodes);
  HiddenNodes->setValue(DefaultHiddenNodes);
  HiddenNodes->setGeometry(112, 228, 80, 24);
  HiddenNodes->setToolTip(QStringLiteral(
      "How many nodes the middle layer has (79 as the demo was built). Few nodes cannot tell "
      "58 characters apart through noise; many learn more slowly per pass."));
  SeedLabel = NewLabel(TabSheet2, 208, 232, QStringLiteral("Seed:"));
  Seed = new QLineEdit(TabSheet2);
  Seed->setGeometry(248, 228, 150, 24);
  Seed->setPlaceholderText(QStringLiteral("none: from the clock"));
  Seed->setMaxLength(20);
  Seed->setToolTip(QStringLiteral(
      "A whole number: \"Create network\" then starts the random numbers from it, so the same "
      "seed gives the same starting weights and the same training noise. LUMIVEX_SEED fills it "
      "at start-up."));
  Note = NewNote(TabSheet2, 8, 262, 112, QStringLiteral(
      "Learning rate: how far each weight moves for one pattern's error. Momentum: how much of "
      "the previous move is added again. Starting weights: classic ones are large, so the sum of "
      "100 inputs lands in the flat ends of the S-shaped logistic curve (the node saturates at 0 "
      "or 1) where learning hardly moves; scaled ones keep the sums in its steep middle. The "
      "middle layer is 100 -> N -> 58: its N nodes are what the network can remember."));
  // Four lines: a loaded network is named with what its file holds.
  NetworkNote = NewNote(TabSheet2, 8, 378, 60, QStringLiteral(
      "No network yet: \"Create network\" builds one with the settings above."));
  TabSheet2->FitMinimum();
}

// The track bar's start position of 20 matches the noise note built from TrainingNoiseNote(20)
// below.
void TStep3Page::Build(QTabWidget* pages) {
  TabSheet3 = NewPage(pages, QStringLiteral("Step 3"));
  Panel3 = NewHeader(TabSheet3, QStringLiteral("   Step3:  Train the network"));
  Button6 = NewButton(TabSheet3, 8, 48, 153, 25, QStringLiteral("Train the network"));
  Button8 = NewButton(TabSheet3, 8, 80, 153, 25, QStringLiteral("Save trained network"));
  Button7 = NewButton(TabSheet3, 8, 112, 153, 25, QStringLiteral("Load trained network"));
  Label10 = NewLabel(TabSheet3, 235, 42, QStringLiteral("Add Noise to Patterns (%)"));
  TrackBar2 = NewTrackBar(TabSheet3, 229, 56, 150, 41, 20, QSlider::TicksBothSides, 5);
  TrackBar2->setToolTip(QStringLiteral(
      "Training noise: the share of the 100 grid inputs set to random 0 or 1 before each pattern "
      "is learned."));
  Label11 = NewLabel(TabSheet3, 232, 96, QString());
  // Label11 wraps inside a fixed 201 x 57 box instead of following its text.
  Label11->setProperty(AutoSizeProperty, false);
  Label11->setWordWrap(true);
  Label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label11->setGeometry(232, 96, 201, 57);
  Label9 = NewLabel(TabSheet3, 16, 152, QString());
  ProgressBar1 = new QProgressBar(TabSheet3);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->resize(ProgressBar1->width(), ProgressBarHeight);
  // The progress bar is the first bottom row registered, so Arrange puts it lowest.
  TabSheet3->AlignBottom(ProgressBar1);

  StopButton = NewButton(TabSheet3, 8, 176, 153, 25, QStringLiteral("Stop training"));
  StopButton->setEnabled(false);
  PassLimitLabel = NewLabel(TabSheet3, 176, 181, QStringLiteral("Stop after"));
  PassLimit = new QSpinBox(TabSheet3);
  // 0 means no limit, as the unit label says.
  PassLimit->setRange(0, 1'000'000'000);
  PassLimit->setValue(0);
  PassLimit->setGeometry(240, 177, 90, 24);
  PassLimitUnit = NewLabel(TabSheet3, 336, 181, QStringLiteral("passes (0 = no limit)"));
  NoiseNote = NewNote(TabSheet3, 8, 206, 34, TrainingNoiseNote(20));
  ChartBar = new QWidget(TabSheet3);
  auto* bar = new QHBoxLayout(ChartBar);
  bar->setContentsMargins(8, 1, 8, 1);
  SpeedLabel = new QLabel(ChartBar);
  SpeedLabel->setTextFormat(Qt::PlainText);
  // A stretch of 1 gives the speed text all spare room and pushes the buttons to the right.
  bar->addWidget(SpeedLabel, 1);
  SaveChartButton = new QPushButton(QStringLiteral("Save chart"), ChartBar);
  SaveChartButton->setToolTip(
      QStringLiteral("Writes the chart as a PNG picture and its passes as a CSV table beside it."));
  bar->addWidget(SaveChartButton);
  ClearRunsButton = new QPushButton(QStringLiteral("Clear earlier runs"), ChartBar);
  ClearRunsButton->setToolTip(
      QStringLiteral("Removes the faint curves of earlier networks; the current run stays."));
  bar->addWidget(ClearRunsButton);
  UndoClearButton = new QPushButton(QStringLiteral("Undo clear"), ChartBar);
  UndoClearButton->setToolTip(QStringLiteral("Brings back the runs the last clear removed."));
  UndoClearButton->setEnabled(false);
  bar->addWidget(UndoClearButton);
  LogPasses = new QCheckBox(QStringLiteral("log passes"), ChartBar);
  LogPasses->setToolTip(QStringLiteral(
      "A logarithmic pass axis: a short run beside a long one keeps its shape."));
  bar->addWidget(LogPasses);
  ChartBar->resize(ChartBar->width(), ChartBarHeight);
  // The chart bar is the second bottom row, so it sits just above the progress bar.
  TabSheet3->AlignBottom(ChartBar);
  ChartNote = new QLabel(TabSheet3);
  ChartNote->setTextFormat(Qt::PlainText);
  ChartNote->setWordWrap(true);
  ChartNote->setIndent(8);
  ChartNote->setText(QStringLiteral(
      "A pass shows all 58 patterns once; an \"Iteration\" is one pattern shown. Blue, solid, "
      "dots: the share of characters the pass recognised. Orange, dashed, squares: the mean "
      "|desired - actual| of the outputs over the pass. Green, dash-dotted, diamonds: the share "
      "of the held-out characters (a second font, never trained on) recognised after the pass. "
      "\"AVG Error\" is the mean |error term| "
      "of the 58 outputs before the pass's last pattern was learned (6.2E-7 means 0.00000062). "
      "The bar below and Step 4's \"Training progress\" count what the previous pass "
      "recognised. A new network starts a new run; click a run in the legend to hide it."));
  ChartNote->resize(ChartNote->width(), ChartNoteHeight);
  // The chart note is the third bottom row, above the chart bar.
  TabSheet3->AlignBottom(ChartNote);
  Chart = new TTrainingChart(TabSheet3);
  // The top margin of 244 clears the controls and noise note above.
  TabSheet3->AlignFill(Chart, QMargins(8, 244, 8, ProgressBarHeight + ChartBarHeight + ChartNoteHeight));
  TabSheet3->FitMinimum();
}

void TStep4Page::Build(QTabWidget* pages) {
  const QFont glyphFont = GlyphFont();
  const QFont bold16 = WindowFont(16, true);
  TabSheet4 = NewPage(pages, QStringLiteral("Step 4"));
  Panel4 = NewHeader(TabSheet4, QStringLiteral("   Step4:  Testing"));
  Label15 = new QLabel(TabSheet4);
  Label15->setTextFormat(Qt::PlainText);
  Label15->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label15->setFont(bold16);
  // One line of the bold 16-pixel font tall, recorded as a top row under the header.
  Label15->resize(Label15->width(), QFontMetrics(bold16).height());
  TabSheet4->AlignTop(Label15);
  Label6 = NewLabel(TabSheet4, 128, 56, QStringLiteral("You entered"));
  Label6->setFont(bold16);
  Label5 = NewLabel(TabSheet4, 160, 75, QStringLiteral("A"));
  // The glyph font shows the entered character as it is drawn for the network; the white
  // background sets it off.
  Label5->setFont(glyphFont);
  Label5->setAutoFillBackground(true);
  QPalette white = Label5->palette();
  white.setColor(QPalette::Window, Qt::white);
  Label5->setPalette(white);
  Label4 = NewLabel(TabSheet4, 222, 77, QStringLiteral("--->"));
  Label4->setFont(glyphFont);
  Label3 = NewLabel(TabSheet4, 267, 56, QStringLiteral("Recognized."));
  Label3->setFont(bold16);
  Label2 = NewLabel(TabSheet4, 304, 76, QStringLiteral("A"));
  Label2->setFont(glyphFont);
  Label7 = NewLabel(TabSheet4, 83, 122, QStringLiteral("Noise Level (%)"));
  TrackBar1 = new TNoiseSlider(TabSheet4);
  SetUpTrackBar(TrackBar1, 168, 112, 150, 33, 0, QSlider::TicksBothSides, 5);
  TrackBar1->setToolTip(QStringLiteral(
      "Test noise: the share of the drawn character's pixels set to random black or white "
      "before it is shrunk to the grid."));
  // The caption grows leftwards, never under the track bar.
  SetRightLimit(Label7, 168 - 4);
  Label8 = NewLabel(TabSheet4, 181, 161, QStringLiteral("Please hit the  key"));
  Label8->setFont(bold16);
  // NewLabel sized these labels in the default font, so they are refitted after their fonts
  // change.
  for (QLabel* label : {Label6, Label5, Label4, Label3, Label2, Label8}) label->adjustSize();
  // The text starts empty and the height fixed at 120.
  StateNote = NewNote(TabSheet4, 380, 56, 120, QString());

  NoiseNote = NewNote(TabSheet4, 8, 186, 50, QStringLiteral(
      "Test noise: this share of the drawn character's pixels (about 30 x 37, before shrinking) "
      "is set to random black or white. A grid cell is ink when any pixel of its block is, so "
      "the grid darkens far sooner than with training noise (which sets grid inputs): past "
      "about 20 % it is mostly black."));
  // A row of three views fills the rest of the page. The grid and top outputs take one share each
  // and the drawing takes two; the outputs keep to the top.
  auto* views = new QWidget(TabSheet4);
  auto* row = new QHBoxLayout(views);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  Grid = new TGlyphGridView(views);
  Grid->setMinimumSize(121, 121);
  Grid->setToolTip(QStringLiteral("The 10 x 10 grid the network receives, noise included."));
  row->addWidget(Grid, 1);
  TopOutputs = new TTopOutputsView(views);
  TopOutputs->setFont(ListFont(13));
  TopOutputs->setMinimumSize(170, 90);
  row->addWidget(TopOutputs, 1, Qt::AlignTop);
  Drawing = new TDrawingPanel(views);
  row->addWidget(Drawing, 2);
  TabSheet4->AlignFill(views, QMargins(24, 240, 8, 8));
  TabSheet4->FitMinimum();
}

void TTestAllPage::Build(QTabWidget* pages) {
  TabSheet = NewPage(pages, QStringLiteral("Test all"));
  Header = NewHeader(TabSheet, QStringLiteral("   Test every character through noise"));
  TestButton = NewButton(TabSheet, 8, 40, 153, 25, QStringLiteral("Test all characters"));
  Summary = new QLabel(TabSheet);
  Summary->setTextFormat(Qt::PlainText);
  Summary->setWordWrap(true);
  Summary->setText(QStringLiteral("Each character is rendered %1 times at the noise level of "
                                  "Step 4.")
                       .arg(Renderings));
  Summary->setGeometry(172, 36, 280, 34);
  TabSheet->AlignWidth(Summary, 8);
  Note = NewNote(TabSheet, 8, 72, 32, QStringLiteral(
      "Noise as on Step 4 (pixels of the drawn character). Blue: always recognised, orange: "
      "never; each cell names what the character is most often taken for."));
  ShowLabel = NewLabel(TabSheet, 8, 110, QStringLiteral("Show:"));
  Show = new QComboBox(TabSheet);
  Show->addItem(QStringLiteral("rate per character"));
  Show->addItem(QStringLiteral("confusion matrix (58 x 58)"));
  Show->setGeometry(52, 106, 200, 24);
  Set = new QComboBox(TabSheet);
  Set->addItem(QStringLiteral("the training font"));
  Set->addItem(QStringLiteral("held out: ") + HeldOutName());
  Set->setToolTip(QStringLiteral(
      "Which drawing of the characters to test: the font the network learns from, or a second "
      "font it never sees in training."));
  Set->setGeometry(262, 106, 190, 24);
  Detail = new QLabel(TabSheet);
  Detail->setTextFormat(Qt::PlainText);
  Detail->setFont(ListFont(12));
  // A line of its own under the choices.
  Detail->setGeometry(8, 134, 200, 20);
  LargeCells = new QCheckBox(QStringLiteral("large cells"), TabSheet);
  LargeCells->setToolTip(QStringLiteral(
      "The matrix with cells large enough to read from afar; the page scrolls."));
  LargeCells->setGeometry(462, 106, 104, 24);
  TabSheet->AlignWidth(Detail, 8);
  Views = new QStackedWidget(TabSheet);
  Grid = new TRecognitionGrid(Views);
  Grid->setFont(ListFont(12));
  Grid->setMinimumSize(320, 200);
  // The pages of the stack follow the order of the Show items: the rate grid at 0 and the
  // confusion matrix at 1.
  Views->addWidget(Grid);
  Confusion = new TConfusionView(Views);
  Views->addWidget(Confusion);
  // The Show index selects the stacked view directly, so the item and page orders must stay equal.
  QObject::connect(Show, &QComboBox::currentIndexChanged, Views, &QStackedWidget::setCurrentIndex);
  // A clicked matrix cell writes its text into the Detail line.
  Confusion->CellClicked = [this](const QString& text) { Detail->setText(text); };
  TabSheet->AlignFill(Views, QMargins(8, 158, 8, 8));
  TabSheet->FitMinimum();
}

void TNetworkPage::Build(QTabWidget* pages) {
  TabSheet = NewPage(pages, QStringLiteral("Network"));
  Header = NewHeader(TabSheet, QStringLiteral("   The network at work on the Step 4 character"));
  Note = NewNote(TabSheet, 8, 36, 34, QStringLiteral(
      "Inputs feed every middle node; each middle node feeds every output; the output with the "
      "highest value (framed) is the answer. Darker means more active."));
  Detail = new QLabel(TabSheet);
  Detail->setTextFormat(Qt::PlainText);
  Detail->setWordWrap(true);
  Detail->setFont(ListFont(12));
  Detail->setGeometry(8, 104, 200, 34);
  TabSheet->AlignWidth(Detail, 8);
  Show = new QComboBox(TabSheet);
  Show->addItem(QStringLiteral("the Step 4 character"));
  Show->addItem(QStringLiteral("one training step"));
  Show->setGeometry(8, 72, 170, 26);
  StepButton = NewButton(TabSheet, 186, 72, 110, 26, QStringLiteral("One pattern"));
  StepButton->setToolTip(QStringLiteral(
      "Trains on the next training pattern once (key N) and shows its forward values, errors, "
      "error terms and weight changes."));
  SlowLabel = NewLabel(TabSheet, 306, 77, QStringLiteral("Slow motion:"));
  SlowMotion = new QDoubleSpinBox(TabSheet);
  SlowMotion->setRange(0.0, 20.0);
  SlowMotion->setDecimals(2);
  SlowMotion->setSingleStep(0.25);
  SlowMotion->setValue(0.0);
  SlowMotion->setSuffix(QStringLiteral(" passes/s"));
  // At the minimum of 0, the box shows the special text instead of a number.
  SlowMotion->setSpecialValueText(QStringLiteral("off (full speed)"));
  SlowMotion->setToolTip(QStringLiteral(
      "Passes a second while training runs; each pattern's step is shown as it is learned. "
      "0: full speed, nothing shown per pattern."));
  // The spin box starts right after the caption, whose width NewLabel has already fitted.
  SlowMotion->setGeometry(SlowLabel->geometry().right() + 6, 72, 150, 26);
  Views = new QStackedWidget(TabSheet);
  View = new TNetworkView(Views);
  Views->addWidget(View);
  auto* scroll = new QScrollArea(Views);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Created without a parent; setWidget makes the scroll area its owner.
  Step = new TStepView;
  // Set here so that the page's zoom scales it.
  Step->setFont(WindowFont(12));
  scroll->setWidget(Step);
  Views->addWidget(scroll);
  // Index 0 is the network view and index 1 the scrolled step view, the order of addWidget above.
  QObject::connect(Show, &QComboBox::currentIndexChanged, Views, [this](int index) {
    Views->setCurrentIndex(index);
    Header->setText(index == 0 ? QStringLiteral("   The network at work on the Step 4 character")
                               : QStringLiteral("   One training step: forward, errors back, "
                                                "weights changed"));
    // The selected middle node's line belongs to the network view.
    Detail->setVisible(index == 0);
  });
  // The Detail line starts with the network view's current selection text.
  Detail->setText(View->SelectionText());
  TabSheet->AlignFill(Views, QMargins(8, 140, 8, 8));
  TabSheet->FitMinimum();
}

void TWeightsPage::Build(QTabWidget* pages) {
  TabSheet = NewPage(pages, QStringLiteral("Weights"));
  Header = NewHeader(TabSheet, QStringLiteral("   What the middle nodes look for"));
  RefreshButton = NewButton(TabSheet, 8, 40, 100, 25, QStringLiteral("Refresh"));
  Legend = new QLabel(TabSheet);
  Legend->setTextFormat(Qt::PlainText);
  Legend->setWordWrap(true);
  Legend->setGeometry(118, 34, 334, 60);
  Legend->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  TabSheet->AlignWidth(Legend, 8);
  View = new TWeightsView(TabSheet);
  View->setMinimumSize(300, 200);
  // The view fills the page below the legend, from y 98 down to 8 pixels from the bottom.
  TabSheet->AlignFill(View, QMargins(8, 98, 8, 8));
  TabSheet->FitMinimum();
}

}  // namespace lumivex
