// TStepView: one backpropagation step drawn for a class, top to bottom in
// the order the step runs: the forward values layer by layer (the inputs
// as the grid, the middle nodes, the outputs with their characters), each
// output's error (desired - value), the error terms of the outputs and the
// terms they send back to the middle layer, and the change of every
// weight, the largest framed and listed. It draws a TBackpropStep, which
// holds what the library's trainer left in the network; it computes
// nothing itself.
#pragma once

#include <QPainter>
#include <QWidget>

#include <vector>

#include "BackpropStep.h"

namespace lumivex {

class TStepView : public QWidget {
 public:
  // How many of the largest weight changes are framed and listed.
  static constexpr int LargestShown = 5;

  explicit TStepView(QWidget* parent = nullptr);

  // Shows step; its pattern's character is code 65 + the desired index.
  void SetStep(TBackpropStep step);
  // Shows nothing (a new network).
  void Clear();
  // Which network and after how much training the step was taken, shown
  // under the headline ("Run 2 (100-79-58) after 30 passes.").
  void SetOwner(const QString& owner);
  const QString& OwnerText() const { return Owner; }
  // The network has changed since the step (reason: what changed it): the
  // step is drawn pale, headed "Out of date"; empty reason: current. A new
  // step is current.
  void SetStale(const QString& reason);
  bool Stale() const { return !StaleReason.isEmpty(); }
  bool HasStep() const { return Shown.Pattern >= 0; }
  const TBackpropStep& Step() const { return Shown; }

  // "Pattern 'A' (1 of 58) at 20 % training noise: answered 'A', recognised."
  QString HeadlineText(std::int32_t patterns) const;
  // The desired output's line: "'A': value 0.3120, desired 1, error +0.6880,
  // error term +0.1477".
  QString DesiredOutputText() const;
  // One line per framed weight change, with this pattern's own delta and
  // the momentum part: "middle 12 -> output 'A': +0.00213 (this pattern
  // +0.00201, momentum +0.00012)".
  QStringList LargestChangeTexts() const;
  // How many patterns the set has, for the headline.
  void SetPatternCount(std::int32_t count) { Patterns = count; update(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Draws the step; returns the bottom of what it drew.
  int PaintContent(QPainter& painter);

  TBackpropStep Shown;
  std::int32_t Patterns = 0;
  QString Owner;
  QString StaleReason;
};

// "input 45", "middle 12", "output 'A'": a node of layer (0 .. layers - 1)
// of a network with that many layers.
QString StepNodeName(std::int32_t layer, std::int32_t index, std::int32_t layers);

}  // namespace lumivex
