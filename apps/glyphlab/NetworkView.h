// TNetworkView: the network drawn for one character: the 100 inputs as the
// 10 x 10 grid, the first middle layer's nodes and the 58 outputs, each
// shaded by its activation (white 0, dark 1), the winning output framed.
// Clicking a middle node selects it: its 100 input weights are drawn under
// the grid (blue negative, red positive) and lines run to the outputs it
// drives most strongly.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

namespace lumivex {

class TNetworkView : public QWidget {
 public:
  // How many driven outputs a selected node lists.
  static constexpr int DrivenShown = 5;

  explicit TNetworkView(QWidget* parent = nullptr);

  // What the network computed for a character: its input values, the
  // first middle layer's values and the output values.
  void SetActivity(char typed, std::vector<double> inputs, std::vector<double> middle,
                   std::vector<double> outputs);
  // Forgets the activity and the selection (a new network).
  void Clear();
  // The selected middle node's input weights and the weights from it to
  // each output (empty when the next layer is not the output layer).
  void SetSelection(int node, std::vector<double> inputWeights, std::vector<double> outputWeights);

  char Typed() const { return Character; }
  const std::vector<double>& Inputs() const { return InputValues; }
  const std::vector<double>& Middle() const { return MiddleValues; }
  const std::vector<double>& Outputs() const { return OutputValues; }
  int SelectedNode() const { return Selected; }
  // The outputs the selected node drives most: {output index, weight},
  // greatest weight first.
  std::vector<std::pair<int, double>> Driven() const;
  // "Middle node 12 (value 0.93) drives most: k +2.31, h +1.90, ..."
  QString SelectionText() const;

  // The middle node drawn at a point, or -1.
  int MiddleNodeAt(const QPoint& point) const;
  // Where middle node i is drawn.
  QRect MiddleNodeRect(int index) const;

  // Called with the middle node clicked.
  std::function<void(int node)> MiddleNodeClicked;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  struct TLayout {
    QRect InputGrid;
    QRect WeightGrid;
    QRect MiddleArea;
    int Diameter = 0;
    int Columns = 1;
    QRect OutputArea;
    int OutputRow = 1;
  };
  TLayout Layout() const;
  QRect OutputRect(const TLayout& layout, int index) const;

  char Character = 0;
  std::vector<double> InputValues;
  std::vector<double> MiddleValues;
  std::vector<double> OutputValues;
  int Selected = -1;
  std::vector<double> SelectedInputWeights;
  std::vector<double> SelectedOutputWeights;
};

}  // namespace lumivex
