// DrawingPad: the learners' own characters on Step 4. TDrawingPad is a
// canvas the size of a glyph's cell (as tall as the glyph font's line, as
// wide as its "H"), drawn on with the mouse or a finger (touch arrives as
// mouse events) and shown enlarged pixel for pixel, with the glyph font's
// baseline and letter heights as guides. The canvas is reduced to the
// 10 x 10 grid exactly as a rendered glyph is (ShrinkGlyph: a cell is ink
// when any pixel of its block is). TDrawingPanel puts the pad beside what
// the network makes of it: the grid it receives, its highest outputs, and
// a "not sure" hint when even the highest output is below a threshold.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "GlyphGridView.h"
#include "NeuroCommon.h"
#include "OCRNetwork.h"
#include "TopOutputsView.h"

namespace lumivex {

class TDrawingPad : public QWidget {
 public:
  // Stroke width in canvas pixels, about the glyph font's stem.
  static constexpr int PenWidth = 4;

  explicit TDrawingPad(QWidget* parent = nullptr);

  // The canvas: black strokes on white, the size of a glyph's cell.
  const QImage& Canvas() const { return Picture; }
  bool IsEmpty() const { return Empty; }
  // The canvas reduced to the size x size grid, as glyphs are.
  void GridValues(TNeuroValueArray& values, int size = 10) const;
  // Whitens the canvas (Changed follows).
  void Clear();
  // Draws a stroke through points given in canvas pixels (Changed follows):
  // what a drag of the mouse does, for tests and demonstrations.
  void DrawStroke(const std::vector<QPointF>& points);
  // The canvas point under a point of the widget.
  QPointF CanvasPoint(const QPointF& widgetPoint) const;
  // Where the canvas is drawn in the widget.
  QRect CanvasRect() const;

  // Called whenever the drawing has changed (every piece of a stroke).
  std::function<void()> Changed;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void LineTo(const QPointF& point);
  void Notify();

  QImage Picture;
  bool Empty = true;
  std::optional<QPointF> Last;  // the stroke's last point while the button is down
  int Baseline = 0;
  int CapTop = 0;
  int XTop = 0;
};

class TDrawingPanel : public QWidget {
 public:
  // Below this highest output the answer is shown as not sure.
  static constexpr double NotSureBelow = 0.5;
  static constexpr int OutputsShown = 3;

  explicit TDrawingPanel(QWidget* parent = nullptr);

  // Reads the drawing with network (null: none yet): the grid into its
  // input nodes, Compute, the ranking of its outputs. An empty pad shows
  // nothing. reader says which network answered ("Read by run 2 ...").
  void Recognize(TOCRNetwork* network, const QString& reader = QString());

  // The hint under the outputs for a highest output of best (and its
  // character): empty when best is at least NotSureBelow.
  static QString HintText(const std::vector<TOCROutputRank>& ranks);

  TDrawingPad* Pad;
  QPushButton* ClearButton;  // "Clear drawing"
  QLabel* Caption;
  QLabel* Answer;            // the character read, in the glyph font
  TGlyphGridView* Grid;      // what the network receives
  TTopOutputsView* Outputs;  // its highest outputs
  QLabel* Reader;            // which network gave the answer
  QLabel* Hint;              // "not sure" and why, or how to start
};

}  // namespace lumivex
