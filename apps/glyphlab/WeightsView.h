// TWeightsView: what the middle nodes have learned to look for. Each middle
// node's input weights are drawn as a small picture laid out like the glyph
// grid (input j at row j div 10, column j mod 10), in diverging colours:
// blue for negative, white for 0, red for positive, on one scale for all.
#pragma once

#include <QWidget>

#include <vector>

#include "NeuroBP.h"

namespace lumivex {

class TWeightsView : public QWidget {
 public:
  static constexpr int Columns = 10;

  explicit TWeightsView(QWidget* parent = nullptr);

  // Copies the input weights of the nodes of the first middle layer (none
  // for a network without one, or for none at all). Reads the link
  // objects: bring a running trainer up to date first.
  void ReadWeights(TBackpropagationNetwork* network);
  // One entry per middle node: its input weights in input order.
  const std::vector<std::vector<double>>& Pictures() const { return Weights; }
  // The greatest |weight| shown, the end of both colour scales.
  double Scale() const { return Largest; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<std::vector<double>> Weights;
  double Largest = 0.0;
};

}  // namespace lumivex
