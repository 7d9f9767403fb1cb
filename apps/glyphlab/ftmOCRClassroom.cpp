// The main window's helps for a class: the projector zoom (remembered),
// the window's opening size, the notes that say which network a result
// belongs to, the stall hint and the check of a loaded network's weights.
#include "ftmOCR.h"

#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <string>

#include "GlyphPatterns.h"
#include "PlatformFormat.h"

namespace lumivex {

namespace {

// The screen the window opens to fill: a classroom projector's.
constexpr QSize ProjectorScreen(1024, 768);
// The zoom steps of Ctrl + and Ctrl -.
constexpr double ZoomSteps[] = {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// A weight beyond this (or not finite) no training of these characters
// gives; a loaded network holding one is probably damaged.
constexpr double PlausibleWeight = 1000.0;
// Passes without a better one before the window suggests another rate.
constexpr std::int64_t StallPasses = 300;

// Where glyphlab keeps what it remembers between runs.
QSettings Settings() { return QSettings(QStringLiteral("Lumivex"), QStringLiteral("glyphlab")); }

// FormatGeneral's std::string results are read in the local 8-bit encoding.
QString Text(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

// "0.17", or "0.1 to 0.3" when the nodes differ.
QString ValueRange(double least, double most) {
  // This holds only when no node was seen: the starting INFINITY and -INFINITY stay, so the label
  // says "none" instead of showing infinities.
  if (least > most) return QStringLiteral("none");
  if (least == most) return Text(FormatGeneral(least));
  return Text(FormatGeneral(least)) + QStringLiteral(" to ") + Text(FormatGeneral(most));
}

}  // namespace

// Scans every node from FirstMiddleIndex on, keeping the least and most rate and momentum of those
// that are TBackpropagationOutputNode and skipping the rest. If every node stores 0.17 and 0.6,
// the label reads "rate 0.17, momentum 0.6".
QString LoadedNetworkLabel(const QString& file, TBackpropagationNetwork& network) {
  double leastRate = INFINITY, mostRate = -INFINITY;
  double leastMomentum = INFINITY, mostMomentum = -INFINITY;
  for (std::int32_t i = network.FirstMiddleIndex; i < network.NodeCount; ++i) {
    auto* node = dynamic_cast<TBackpropagationOutputNode*>(network.Nodes[i].get());
    if (node == nullptr) continue;
    leastRate = std::min(leastRate, node->GetLearningRate());
    mostRate = std::max(mostRate, node->GetLearningRate());
    leastMomentum = std::min(leastMomentum, node->GetMomentum());
    mostMomentum = std::max(mostMomentum, node->GetMomentum());
  }
  return QStringLiteral("%1 %2, rate %3, momentum %4 (as its nodes store them; starting weights "
                        "and training noise not stored in the file)")
      .arg(file, ShapeText(network), ValueRange(leastRate, mostRate),
           ValueRange(leastMomentum, mostMomentum));
}

double SuggestedRate(std::int32_t middleNodes) {
  // 0.17 × 79 is spread over the middle nodes: 158 nodes give 0.085 and 40 give about 0.336. A
  // count below 1 counts as 1, so the division is never by zero.
  return 0.17 * 79.0 / std::max<std::int32_t>(middleNodes, 1);
}

void TForm1::RestoreZoom() {
  // The zoom of the last run, within what the window offers.
  const double zoom = Settings().value(ZoomSettingsKey(), 1.0).toDouble();
  // A NaN or infinite stored value leaves the zoom as it is. A finite one is clamped, so a stored
  // 5 restores 3.
  if (!std::isfinite(zoom)) return;
  ZoomFactor = std::clamp(zoom, 1.0, MaxZoom);
  ApplyZoom();
}

void TForm1::SetZoom(double zoom) {
  zoom = std::clamp(zoom, 1.0, MaxZoom);
  // Only a changed zoom redraws and resizes. The setting is saved and the status shown either way,
  // so zooming out at 1 still reports "Zoom 100 %".
  if (zoom != ZoomFactor) {
    ZoomFactor = zoom;
    ApplyZoom();
    // A larger page takes what the screen offers before it scrolls.
    if (isVisible() && !isMaximized() && !isFullScreen() && screen() != nullptr) {
      auto* page = dynamic_cast<TTabSheet*>(PageControl1->currentWidget());
      if (page != nullptr) {
        // chrome is what surrounds the page. The window grows to the page's content plus chrome,
        // never shrinks, and stays within the available screen less the frame.
        const QSize chrome = size() - page->size();
        const QSize wanted = size().expandedTo(page->ContentSize() + chrome)
                                 .boundedTo(screen()->availableGeometry().size() -
                                            (frameGeometry().size() - size()));
        if (wanted != size()) {
          resize(wanted);
          CenterOnScreen();
        }
      }
    }
  }
  Settings().setValue(ZoomSettingsKey(), ZoomFactor);
  SetStatus(QStringLiteral("Zoom %1 % (Ctrl + and Ctrl - change it, Ctrl 0 resets it).")
                .arg(static_cast<int>(std::lround(ZoomFactor * 100))));
}

double TForm1::WindowScale(const QSize& client) {
  // The smaller ratio, at least 1: a 1920 x 1080 client gives min(1.875, 1.406) = 1.406, and an
  // 800 x 600 one gives 1.
  return std::max(1.0, std::min(client.width() / double(ProjectorScreen.width()),
                                client.height() / double(ProjectorScreen.height())));
}

void TForm1::ApplyZoom() {
  const bool filling = isMaximized() || isFullScreen();
  const double shown = ZoomFactor * (filling ? WindowScale(size()) : 1.0);
  // An unchanged result returns early, so repeated resizes at one size don't rebuild every page's
  // font and controls.
  if (shown == ShownFactor) return;
  ShownFactor = shown;
  // The pixel size is rounded: at 1.25, 11 × 1.25 = 13.75 gives 14.
  setFont(WindowFont(static_cast<int>(std::lround(WindowFontSize * shown))));
  for (int i = 0; i < PageControl1->count(); ++i) {
    if (auto* page = dynamic_cast<TTabSheet*>(PageControl1->widget(i))) page->SetZoom(shown);
  }
  // The zoom scales the matrix's minimum from its design; large cells ask more.
  if (TestAll.LargeCells->isChecked()) {
    TestAll.Confusion->SetLargeCells(true);
    TestAll.TabSheet->Relayout();
  }
}

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The new size arrives after the state; the resize applies it.
  if (event->type() == QEvent::WindowStateChange) ApplyZoom();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Besides a filled window, a leftover ShownFactor from a maximised state (after restoring)
  // triggers ApplyZoom, which brings the pages back to ZoomFactor.
  if (isMaximized() || isFullScreen() || ShownFactor != ZoomFactor) ApplyZoom();
}

void TForm1::ZoomIn() {
  for (const double step : ZoomSteps) {
    // The first step strictly above the zoom, with 1e-9 of slack for rounding. From a restored 1.3
    // it goes to 1.5; at 3.0 no step is larger and nothing happens.
    if (step > ZoomFactor + 1e-9) {
      SetZoom(step);
      return;
    }
  }
}

void TForm1::ZoomOut() {
  // The last step strictly below the zoom, else 1.0: from 1.3 it goes to 1.25, and from 1 it stays
  // 1 (SetZoom then only reports).
  double below = ZoomSteps[0];
  for (const double step : ZoomSteps) {
    if (step < ZoomFactor - 1e-9) below = step;
  }
  SetZoom(below);
}

void TForm1::OpenAtProjectorSize() {
  const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
  if (shown == nullptr) return;
  const QSize frame = frameGeometry().size() - size();
  // The available screen, capped at 1024 x 768, less the frame so the framed window fits. It is
  // never below minimumSizeHint.
  const QSize room = shown->availableGeometry().size().boundedTo(ProjectorScreen) - frame;
  resize(room.expandedTo(minimumSizeHint()));
}

void TForm1::MarkResultsStale(const QString& why) {
  // The step view keeps the first reason it was marked stale.
  if (!NetworkPage.Step->Stale()) NetworkPage.Step->SetStale(why);
  // Nothing to grey without results, and an already stale grid is skipped so the summary's "Out of
  // date" prefix is not added twice.
  if (TestAll.Grid->Result().Characters.empty() || TestAll.Grid->Stale()) return;
  TestAll.Grid->SetStale(true);
  TestAll.Confusion->SetStale(true);
  TestAll.Summary->setText(QStringLiteral("Out of date (%1): ").arg(why) +
                           TestAll.Summary->text() +
                           QStringLiteral(" Press \"Test all characters\" again."));
}

void TForm1::ShowStep4State(const QString& text) { SetLabelText(Step4.StateNote, text); }

void TForm1::UpdateNoiseNote() {
  SetLabelText(Step3.NoiseNote, TrainingNoiseNote(Step3.TrackBar2->value()));
}

void TForm1::WatchProgress(const TOCREpochReport& report) {
  // Only a strictly better count resets the watch; an equal one still counts as stalling.
  if (report.Recognized > BestRecognized) {
    BestRecognized = report.Recognized;
    BestPass = report.Epoch;
    return;
  }
  // At most one hint per StallHinted, only for networks with a middle layer, and only 300 passes
  // after the best: a best at pass 120 gives the hint at pass 420.
  if (StallHinted || !Network || Network->LayerCount < 3 ||
      report.Epoch - BestPass < StallPasses) {
    return;
  }
  StallHinted = true;
  // Layer 1 is the first middle layer, whose size sets the suggested rate.
  const std::int32_t middle = Network->LayerSize(1);
  StallHint = QStringLiteral("No better pass for %1 passes (the best recognised %2 of %3). With %4 "
                           "middle nodes each output adds up %4 inputs; a learning rate near "
                           "%5 moves it as far per pattern as 0.17 does with 79, and scaled "
                           "starting weights help too.")
                .arg(report.Epoch - BestPass)
                .arg(BestRecognized)
                .arg(report.Patterns)
                .arg(middle)
                .arg(SuggestedRate(middle), 0, 'g', 2);
  SetStatus(StallHint);
}

QString TForm1::ImplausibleWeightsText(const QString& name) const {
  std::int32_t beyond = 0;
  std::int32_t notFinite = 0;
  double largest = 0.0;
  // Counts the non-finite weights and the finite ones beyond ±1000, tracking the largest of the
  // latter. A 1500 and a NaN read "1 weight beyond ±1000 (the largest 1500) and 1 not finite".
  for (std::int32_t i = 0; i < Network->LinkCount; ++i) {
    const double weight = Network->Links[i]->GetWeight();
    if (!std::isfinite(weight)) {
      ++notFinite;
    } else if (std::fabs(weight) > PlausibleWeight) {
      ++beyond;
      largest = std::max(largest, std::fabs(weight));
    }
  }
  // An empty text means every weight is finite and within ±1000.
  if (beyond == 0 && notFinite == 0) return QString();
  QStringList found;
  if (beyond > 0) {
    found << QStringLiteral("%1 %2 beyond \u00b1%3 (the largest %4)")
                 .arg(beyond)
                 .arg(beyond == 1 ? QStringLiteral("weight") : QStringLiteral("weights"))
                 .arg(PlausibleWeight, 0, 'g', 4)
                 .arg(std::fabs(largest), 0, 'g', 3);
  }
  if (notFinite > 0) {
    found << QStringLiteral("%1 not finite").arg(notFinite);
  }
  return QStringLiteral("Loaded %1, but %2: no training gives such weights, so the file is "
                        "probably damaged and its answers mean little.")
      .arg(QFileInfo(name).fileName(), found.join(QStringLiteral(" and ")));
}

}  // namespace lumivex
