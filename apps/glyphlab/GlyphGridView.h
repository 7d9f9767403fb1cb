// TGlyphGridView: the grid of values the network receives for a glyph,
// drawn as crisp square cells (ink black, paper white), so the learner
// sees exactly the 10 x 10 input, noise included.
#pragma once

#include <QWidget>

#include "NeuroCommon.h"

namespace lumivex {

class TGlyphGridView : public QWidget {
 public:
  explicit TGlyphGridView(QWidget* parent = nullptr);

  // Shows values as a size x size grid, row by row from the top left; a
  // value above 0.5 is ink. Missing entries show as paper.
  void SetValues(const TNeuroValueArray& values, int size);
  void Clear();
  const TNeuroValueArray& Values() const { return Shown; }
  int GridSize() const { return Size; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TNeuroValueArray Shown;
  int Size = 0;
};

}  // namespace lumivex
