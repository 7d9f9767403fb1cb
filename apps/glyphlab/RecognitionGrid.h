// TRecognitionGrid: the result of testing every character, as a grid of 58
// cells, each coloured by the character's recognition rate (orange for
// none, blue for all: colours colour-blind viewers tell apart) and naming the character it is most often taken for.
#pragma once

#include <QWidget>

#include "RecognitionTest.h"

namespace lumivex {

class TRecognitionGrid : public QWidget {
 public:
  static constexpr int Columns = 8;

  explicit TRecognitionGrid(QWidget* parent = nullptr);

  void SetResult(const TRecognitionResult& result);
  const TRecognitionResult& Result() const { return Shown; }
  // A stale result (the network has changed since) is drawn greyed; a new
  // result is fresh.
  void SetStale(bool stale);
  bool Stale() const { return IsStale; }

  // The text of cell i: "k 95%" and, when it has one, a second line "→h"
  // naming the most frequent confusion.
  QString CellText(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TRecognitionResult Shown;
  bool IsStale = false;
};

}  // namespace lumivex
