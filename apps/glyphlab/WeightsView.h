// TWeightsView: what the middle nodes have learned to look for. Each middle
// node's input weights are drawn as a small picture laid out like the glyph
// grid (input j at row j div 10, column j mod 10), in diverging colours:
// blue for negative, white for 0, red for positive, on one scale for all.
// The scale is robust: the 99th percentile of |weight|, so that a few
// outliers (a damaged but loadable file) do not wash out every picture;
// weights beyond it are clipped to full colour and counted. A colour bar
// along the bottom gives the scale.
#pragma once

#include <QPainter>
#include <QWidget>

#include <vector>

#include "NeuroBP.h"

namespace lumivex {

// A weight's diverging color: blue below 0, white at 0, red above, full at
// |weight| >= scale (every weight white when scale is not above 0); gray for a
// weight that is not finite. The network view colors its links the same way.
QColor WeightColor(double weight, double scale);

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
  // The end of both colour scales: the 99th percentile of the finite
  // |weight|s (nearest rank); 0 without weights.
  double Scale() const { return ColorScale; }
  // The greatest finite |weight|.
  double Largest() const { return Greatest; }
  // How many weights lie beyond the scale (drawn at full colour).
  int Clipped() const { return ClippedCount; }
  // The share of weights the scale covers.
  static constexpr double ScalePercentile = 0.99;
  // Height of the colour bar along the bottom.
  static constexpr int ColorBarHeight = 34;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PaintColorBar(QPainter& painter, const QRect& area) const;

  std::vector<std::vector<double>> Weights;
  double ColorScale = 0.0;
  double Greatest = 0.0;
  int ClippedCount = 0;
};

}  // namespace lumivex
