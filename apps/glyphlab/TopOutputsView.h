// TTopOutputsView: the network's highest outputs for the last input, best
// first, each with its character, its value and a bar of that length.
#pragma once

#include <QWidget>

#include <vector>

#include "OCRNetwork.h"

namespace lumivex {

class TTopOutputsView : public QWidget {
 public:
  explicit TTopOutputsView(QWidget* parent = nullptr);

  // ranks as RankOutputs gives them; the character of index i is 65 + i.
  void SetRanks(const std::vector<TOCROutputRank>& ranks);
  const std::vector<TOCROutputRank>& Ranks() const { return Shown; }
  // The rows as text, one per line: "k  0.9731".
  QString Text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<TOCROutputRank> Shown;
};

}  // namespace lumivex
