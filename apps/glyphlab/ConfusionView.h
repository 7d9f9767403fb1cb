// TConfusionView: the confusion matrix of a recognition test. Row i is the
// character typed (code 65 + i), column k the character it was taken for;
// a cell's colour deepens with its count (blue on the diagonal, where the
// answer is right; orange elsewhere). Titled "typed" (rows) and "taken for"
// (columns) where there is room; large cells make it legible from afar and
// larger than the page, which then scrolls. Hovering a cell shows its count as a
// tool tip; clicking it selects it and tells the page what it holds.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "RecognitionTest.h"

namespace lumivex {

class TConfusionView : public QWidget {
 public:
  explicit TConfusionView(QWidget* parent = nullptr);

  void SetResult(const TRecognitionResult& result);
  // Greyed while the network has changed since the result (cleared by a
  // new result).
  void SetStale(bool stale);
  bool Stale() const { return IsStale; }
  // Cells of at least LargeCell pixels: the view's minimum grows to hold them.
  void SetLargeCells(bool large);
  static constexpr int LargeCell = 13;

  // The cell under a point of the widget: {typed, answer}, or none.
  std::optional<std::pair<int, int>> CellAt(const QPoint& point) const;
  // "k taken for h: 7 of 20 renderings" ("k recognised: ..." on the
  // diagonal).
  QString CellText(int typed, int answer) const;
  // The cell last clicked, if any.
  std::optional<std::pair<int, int>> Selected() const { return Selection; }

  // Called with the clicked cell's text.
  std::function<void(const QString& text)> CellClicked;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The matrix's cell size and where its first cell starts.
  int CellSize() const;
  QPoint Origin() const;
  // Room for the axis titles: a line of text, or none when the cells
  // would get too small for it.
  int TitleRoom() const;

  TRecognitionResult Shown;
  std::optional<std::pair<int, int>> Selection;
  bool IsStale = false;
};

}  // namespace lumivex
