// GlyphlabPages: the controls of glyphlab's window, page by page. Each page
// struct holds the controls of one tab page and builds them at their
// places; the main window (ftmOCR) owns the pages and handles their events.
// Steps 1 to 4 are the workflow; "Test all" and "Weights" look into the
// trained network.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <vector>

#include "ConfusionView.h"
#include "DrawingPad.h"
#include "GlyphGridView.h"
#include "NetworkView.h"
#include "RecognitionGrid.h"
#include "StepView.h"
#include "TopOutputsView.h"
#include "TrainingChart.h"
#include "WeightsView.h"

namespace lumivex {

// A tab page that keeps some children stretched along its top (one under
// the other) or its bottom, as aligned panels and labels are, and some
// filling what is left within fixed margins. The places given when the page
// is built are its design; a zoom scales every place, size and font of the
// page from it, and what no longer fits the page is reached by scrolling.
class TTabSheet : public QWidget {
 public:
  TTabSheet();

  void AlignTop(QWidget* child) { Top.push_back(child); }
  void AlignBottom(QWidget* child) { Bottom.push_back(child); }
  // child covers the page less margins from each edge.
  void AlignFill(QWidget* child, const QMargins& margins) { Fill.push_back({child, margins}); }
  // child keeps its top and height and stretches from its left edge to
  // right pixels from the page's right edge.
  void AlignWidth(QWidget* child, int right) { Width.push_back({child, right}); }
  // Sets the page's minimum size so that every control placed on it stays
  // whole: the fixed ones where they are, the filling ones at their minimum
  // size, with the top and bottom rows. The places as they are now become
  // the page's design.
  void FitMinimum();

  // Scales the page from its design: places, sizes and the fonts its
  // controls set for themselves (the window's own font is the window's to
  // scale). The page's minimum stays that of zoom 1; a page larger than
  // the window scrolls.
  void SetZoom(double zoom);
  double Zoom() const { return ZoomFactor; }
  // The size the page's controls need at the current zoom.
  QSize ContentSize() const;
  // Places everything again (after a control's minimum size has changed).
  void Relayout() { Arrange(); }
  QScrollBar* VerticalScrollBar() const { return VScroll; }
  QScrollBar* HorizontalScrollBar() const { return HScroll; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct TDesign {
    QWidget* Child;
    QRect Geometry;
    int Right = -1;      // AlignWidth's right margin, or -1
    int RightLimit = -1;  // a label's right limit (SetRightLimit), or -1
  };
  int Scaled(int length) const;
  bool Listed(QWidget* child) const;
  // Where a fixed child goes on a canvas of the given width, unscrolled.
  QRect Place(const TDesign& design, int canvasWidth) const;
  QSize Least() const;
  void Arrange();

  std::vector<QWidget*> Top;
  std::vector<QWidget*> Bottom;
  std::vector<std::pair<QWidget*, QMargins>> Fill;
  std::vector<std::pair<QWidget*, int>> Width;
  std::vector<TDesign> Fixed;
  std::vector<std::pair<QWidget*, int>> RowHeights;  // Top and Bottom
  std::vector<std::pair<QWidget*, QFont>> Fonts;
  std::vector<std::pair<QWidget*, QSize>> Minimums;
  double ZoomFactor = 1.0;
  bool Arranging = false;
  QScrollBar* VScroll;
  QScrollBar* HScroll;
};

// The test-noise track bar. It takes the keyboard focus when clicked, but
// only a drag of its handle (or a key) moves it: a click on the groove
// would change the noise by accident.
class TNoiseSlider : public QSlider {
 public:
  explicit TNoiseSlider(QWidget* parent = nullptr) : QSlider(Qt::Horizontal, parent) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// Sets a label's text; a label that sizes itself to its text is resized,
// and one given a right limit (SetRightLimit) keeps its right edge there by
// moving left when its text grows.
void SetLabelText(QLabel* label, const QString& text);
void SetRightLimit(QLabel* label, int right);

// What the training noise does, with the number of inputs it sets at the
// given percentage.
QString TrainingNoiseNote(int percent);

// A short explanation on a page, in plain words for a class.
QLabel* NewNote(TTabSheet* page, int left, int top, int height, const QString& text);

struct TStep1Page {
  TTabSheet* TabSheet1;
  QLabel* Panel1;
  QLabel* Label1;        // the characters to be learned
  QPushButton* Button2;  // "Generate training patterns"
  QLabel* Note;

  void Build(QTabWidget* pages);
};

struct TStep2Page {
  TTabSheet* TabSheet2;
  QLabel* Panel2;
  QLabel* Label12;       // captions of the two track bars
  QSlider* TrackBar3;    // learning rate x 100
  QSlider* TrackBar4;    // momentum x 100
  QLabel* Label13;       // the learning rate
  QLabel* Label14;       // the momentum
  QPushButton* Button5;  // "Create network"
  QLabel* WeightInitLabel;
  QComboBox* WeightInit;  // item 0 classic, item 1 scaled to the fan-in
  QLabel* HiddenLabel;
  QSpinBox* HiddenNodes;  // the middle layer's size, 79 at start
  QLabel* SeedLabel;
  QLineEdit* Seed;        // empty: the generator goes on as it is
  QLabel* Note;
  QLabel* NetworkNote;    // the network in use, which the settings above may not be

  static constexpr int DefaultHiddenNodes = 79;
  static constexpr int MaxHiddenNodes = 1000;

  void Build(QTabWidget* pages);
};

struct TStep3Page {
  TTabSheet* TabSheet3;
  QLabel* Panel3;
  QPushButton* Button6;  // "Train the network"
  QPushButton* Button8;  // "Save trained network"
  QPushButton* Button7;  // "Load trained network"
  QLabel* Label10;       // caption of the training-noise track bar
  QSlider* TrackBar2;    // training noise in percent
  QLabel* Label11;       // training notice
  QLabel* Label9;        // error and iteration text
  QProgressBar* ProgressBar1;
  QPushButton* StopButton;  // "Stop training", enabled while training runs
  QLabel* PassLimitLabel;   // "Stop after"
  QSpinBox* PassLimit;      // 0: no limit
  QLabel* PassLimitUnit;    // "passes (0 = no limit)"
  QLabel* NoiseNote;        // what the training noise does
  TTrainingChart* Chart;
  QLabel* ChartNote;        // what the chart's lines mean
  QWidget* ChartBar;        // the speed line and the chart's buttons
  QLabel* SpeedLabel;       // pass counter and presentations per second
  QPushButton* SaveChartButton;   // "Save chart": PNG and CSV
  QPushButton* ClearRunsButton;   // "Clear earlier runs"
  QPushButton* UndoClearButton;   // "Undo clear", after a clear
  QCheckBox* LogPasses;           // the pass axis logarithmic

  void Build(QTabWidget* pages);
};

struct TStep4Page {
  TTabSheet* TabSheet4;
  QLabel* Panel4;
  QLabel* Label15;  // training progress text
  QLabel* Label6;   // "You entered"
  QLabel* Label5;   // the key pressed
  QLabel* Label4;   // "--->"
  QLabel* Label3;   // "Recognized."
  QLabel* Label2;   // the recognised character, in the glyph font
  QLabel* Label7;   // caption of the test-noise track bar
  TNoiseSlider* TrackBar1;  // test noise in percent; receives the typed keys
  QLabel* Label8;   // "Please hit the  key"
  TGlyphGridView* Grid;         // the grid the network received
  TTopOutputsView* TopOutputs;  // its three highest outputs
  QLabel* NoiseNote;            // what the test noise does
  QLabel* StateNote;            // what the labels above show: which key, which network
  TDrawingPanel* Drawing;       // the learner's own character, read live

  void Build(QTabWidget* pages);
};

struct TTestAllPage {
  TTabSheet* TabSheet;
  QLabel* Header;
  QPushButton* TestButton;  // "Test all characters"
  QLabel* Summary;
  TRecognitionGrid* Grid;
  QLabel* Note;
  QLabel* ShowLabel;
  QComboBox* Show;          // item 0: rates per character, item 1: confusion matrix
  QComboBox* Set;           // item 0: the training font, item 1: the held-out font
  QLabel* Detail;           // the clicked cell of the matrix
  QStackedWidget* Views;
  TConfusionView* Confusion;
  QCheckBox* LargeCells;    // the matrix at a legible cell size, scrolled

  // Renderings of each character per test.
  static constexpr int Renderings = 20;

  void Build(QTabWidget* pages);
};

struct TNetworkPage {
  TTabSheet* TabSheet;
  QLabel* Header;
  QLabel* Note;
  QLabel* Detail;  // the selected middle node
  TNetworkView* View;
  QComboBox* Show;           // item 0: the Step 4 character, item 1: the last training step
  QPushButton* StepButton;   // "One pattern": one training step, shown
  QLabel* SlowLabel;
  QDoubleSpinBox* SlowMotion;  // passes a second while training; 0: full speed
  QStackedWidget* Views;
  TStepView* Step;

  void Build(QTabWidget* pages);
};

struct TWeightsPage {
  TTabSheet* TabSheet;
  QLabel* Header;
  QPushButton* RefreshButton;  // "Refresh"
  QLabel* Legend;
  TWeightsView* View;

  void Build(QTabWidget* pages);
};

}  // namespace lumivex
