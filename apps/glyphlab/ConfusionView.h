// TConfusionView: the confusion matrix of a recognition test. Row i is the
// character typed (code 65 + i), column k the character it was taken for;
// a cell's colour deepens with its count (green on the diagonal, where the
// answer is right; red elsewhere). Hovering a cell shows its count as a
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

  TRecognitionResult Shown;
  std::optional<std::pair<int, int>> Selection;
};

}  // namespace lumivex
