// TTrainingChart: a live chart of training, one point per pass: the
// characters recognised in the pass (left scale, 0 to the pattern count)
// and the mean absolute output error over the pass (right scale). It keeps
// every pass it is given but repaints at most a few times a second, so a
// fast training is not slowed by painting.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <vector>

#include "OCRNetwork.h"

namespace lumivex {

class TTrainingChart : public QWidget {
 public:
  // Shortest time between two repaints, in milliseconds.
  static constexpr int RepaintInterval = 250;

  explicit TTrainingChart(QWidget* parent = nullptr);

  // Forgets every pass (a new training starts).
  void Clear();
  // Adds one pass; the picture follows within RepaintInterval.
  void AddPass(const TOCRPassReport& report);
  const std::vector<TOCRPassReport>& Passes() const { return Data; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void RequestRepaint();

  std::vector<TOCRPassReport> Data;
  QElapsedTimer SinceRepaint;
  QTimer Pending;
};

}  // namespace lumivex
