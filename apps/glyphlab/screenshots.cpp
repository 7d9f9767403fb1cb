// glyphlab-screenshots: walks the main window through its steps the way a
// user would and saves a picture of each page, for the README:
//   xvfb-run -a glyphlab-screenshots docs
// writes docs/glyphlab-step1.png to docs/glyphlab-step4.png,
// glyphlab-test-all.png, glyphlab-confusion.png, glyphlab-network.png and
// glyphlab-weights.png, glyphlab-step-view.png and glyphlab-drawing.png, all
// at 1024 x 768, and glyphlab-projector.png, Step 4 at the projector zoom of
// 150 %. A network from classic weights trains for a few
// hundred passes first, so that the chart compares it (faintly) with the
// network from scaled weights that follows; Step 3 is taken while that one
// trains, which then goes on to a flawless pass (or a limit of passes).
// LUMIVEX_SEED makes the pictures repeatable.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "NeuroCustom.h"
#include "ftmOCR.h"

namespace {

using namespace lumivex;

// Step 3 is taken after this many passes; training ends by this limit.
constexpr std::size_t PassesBeforeStep3 = 250;
constexpr int PassLimit = 3000;
// Passes of the classic network the chart keeps for comparison.
constexpr int ClassicPasses = 300;

// Lets the window settle (layout, idle update, painting; the chart repaints
// at most every quarter second).
void Settle(int milliseconds = 50) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

void Shoot(TForm1& form, QWidget* page, const QString& file) {
  form.PageControl1->setCurrentWidget(page);
  Settle(TTrainingChart::RepaintInterval + 50);
  if (!form.grab().save(file)) throw Exception("Cannot write " + file.toStdString());
}

// The window without message boxes; while training runs it takes Step 3
// once the chart holds enough passes.
class TScreenshotForm : public TForm1 {
 public:
  TScreenshotForm() {
    ShowMessage = [](const QString&) {};
    ShowError = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
  }
  void ProcessMessages() override {
    TForm1::ProcessMessages();
    if (Step3Taken || Training == 0 || Step3.Chart->Runs().size() < Step3TakenAfterRun ||
        Step3.Chart->Passes().size() < PassesBeforeStep3) {
      return;
    }
    Step3Taken = true;
    Shoot(*this, Step3.TabSheet3, Step3File);
  }

  QString Step3File;
  bool Step3Taken = false;
  std::size_t Step3TakenAfterRun = 1;
};

void Type(TForm1& form, char key) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(key)));
  QApplication::sendEvent(form.Step4.TrackBar1, &press);
}

// The teaching views at a projector's 1024 x 768: a character drawn on
// Step 4's pad, read by the trained network, then one training step on the
// Network page of a network 30 passes into its training, where the errors
// are still large enough to see.
void ShootTeachingViews(TForm1& form, const QDir& dir) {
  form.resize(1024, 768);
  Settle();
  // A capital T from the capital height down to the baseline, as a pupil
  // might draw it.
  TDrawingPad& pad = *form.Step4.Drawing->Pad;
  const double width = pad.Canvas().width();
  const double height = pad.Canvas().height();
  pad.DrawStroke({QPointF(width * 0.12, height * 0.22), QPointF(width * 0.88, height * 0.22)});
  pad.DrawStroke({QPointF(width * 0.5, height * 0.22), QPointF(width * 0.5, height * 0.76)});
  Shoot(form, form.Step4.TabSheet4, dir.filePath(QStringLiteral("glyphlab-drawing.png")));

  form.Step2.Button5->click();
  form.Step3.PassLimit->setValue(30);
  form.Step3.Button6->click();
  form.Step3.TrackBar2->setValue(0);
  form.NetworkPage.StepButton->click();
  Shoot(form, form.NetworkPage.TabSheet, dir.filePath(QStringLiteral("glyphlab-step-view.png")));
}

int Run(const QString& folder) {
  StartUp();
  TScreenshotForm form;
  const QDir dir(folder);
  form.Step3File = dir.filePath(QStringLiteral("glyphlab-step3.png"));
  form.show();
  form.SetZoom(1.0);
  // A classroom projector's screen, whatever screen this runs on.
  form.resize(1024, 768);
  Settle();

  form.Step1.Button2->click();
  Shoot(form, form.Step1.TabSheet1, dir.filePath(QStringLiteral("glyphlab-step1.png")));
  // An earlier run for the chart to compare with; Step 3 is taken only
  // while the second one trains.
  form.Step2.WeightInit->setCurrentIndex(0);
  form.Step2.Button5->click();
  form.Step3.PassLimit->setValue(ClassicPasses);
  form.Step3TakenAfterRun = 2;
  form.Step3.Button6->click();
  form.Step2.WeightInit->setCurrentIndex(1);
  Shoot(form, form.Step2.TabSheet2, dir.filePath(QStringLiteral("glyphlab-step2.png")));
  form.Step2.Button5->click();
  form.Step3.PassLimit->setValue(PassLimit);
  form.Step3.Button6->click();

  // A key the network recognises through a little noise.
  form.PageControl1->setCurrentWidget(form.Step4.TabSheet4);
  form.Step4.TrackBar1->setValue(5);
  for (const char key : {'g', 'R', 'e', 'K', 'w', 'b'}) {
    Type(form, key);
    if (form.Step4.Label2->text() == form.Step4.Label5->text()) break;
  }
  Shoot(form, form.Step4.TabSheet4, dir.filePath(QStringLiteral("glyphlab-step4.png")));
  form.TestAll.TestButton->click();
  Shoot(form, form.TestAll.TabSheet, dir.filePath(QStringLiteral("glyphlab-test-all.png")));
  form.TestAll.Show->setCurrentIndex(1);
  // A click on the cell of the most frequent confusion.
  int typed = 0;
  for (int i = 0; i < static_cast<int>(form.TestAll.Grid->Result().Characters.size()); ++i) {
    if (form.TestAll.Grid->Result().Characters[static_cast<std::size_t>(i)].ConfusionCount >
        form.TestAll.Grid->Result().Characters[static_cast<std::size_t>(typed)].ConfusionCount) {
      typed = i;
    }
  }
  const std::int32_t answer =
      form.TestAll.Grid->Result().Characters[static_cast<std::size_t>(typed)].Confusion;
  form.PageControl1->setCurrentWidget(form.TestAll.TabSheet);
  Settle();
  if (answer >= 0) {
    TConfusionView& matrix = *form.TestAll.Confusion;
    for (int y = 0; y < matrix.height(); ++y) {
      bool clicked = false;
      for (int x = 0; x < matrix.width() && !clicked; ++x) {
        if (matrix.CellAt(QPoint(x, y)) == std::make_pair(typed, answer)) {
          QMouseEvent click(QEvent::MouseButtonPress, QPointF(x + 1, y + 1), matrix.mapToGlobal(QPointF(x + 1, y + 1)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
          QApplication::sendEvent(&matrix, &click);
          clicked = true;
        }
      }
      if (clicked) break;
    }
  }
  Shoot(form, form.TestAll.TabSheet, dir.filePath(QStringLiteral("glyphlab-confusion.png")));
  form.TestAll.Show->setCurrentIndex(0);
  // The Network page with the most active middle node selected.
  const std::vector<double>& middle = form.NetworkPage.View->Middle();
  if (!middle.empty()) {
    form.SelectMiddleNode(static_cast<int>(std::max_element(middle.begin(), middle.end()) - middle.begin()));
  }
  Shoot(form, form.NetworkPage.TabSheet, dir.filePath(QStringLiteral("glyphlab-network.png")));
  Shoot(form, form.Weights.TabSheet, dir.filePath(QStringLiteral("glyphlab-weights.png")));
  ShootTeachingViews(form, dir);
  form.SetZoom(1.5);
  form.resize(1024, 768);
  Shoot(form, form.Step4.TabSheet4, dir.filePath(QStringLiteral("glyphlab-projector.png")));
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // The zoom the pictures set is not remembered for the user.
  QStandardPaths::setTestModeEnabled(true);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("glyphlab"));
  try {
    return Run(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
