// glyphlab-screenshots: walks the main window through its steps the way a
// user would and saves a picture of each page, for the README:
//   xvfb-run -a glyphlab-screenshots docs
// writes docs/glyphlab-step1.png to docs/glyphlab-step4.png, and
// glyphlab-test-all.png and glyphlab-weights.png. The network starts from
// scaled weights; Step 3 is taken while training runs, which then goes on
// to a flawless pass (or a limit of passes). LUMIVEX_SEED makes the
// pictures repeatable.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>
#include <exception>

#include "NeuroCustom.h"
#include "ftmOCR.h"

namespace {

using namespace lumivex;

// Step 3 is taken after this many passes; training ends by this limit.
constexpr std::size_t PassesBeforeStep3 = 250;
constexpr int PassLimit = 3000;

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
    if (Step3Taken || Training == 0 || Step3.Chart->Passes().size() < PassesBeforeStep3) return;
    Step3Taken = true;
    Shoot(*this, Step3.TabSheet3, Step3File);
  }

  QString Step3File;
  bool Step3Taken = false;
};

void Type(TForm1& form, char key) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(key)));
  QApplication::sendEvent(form.Step4.TrackBar1, &press);
}

int Run(const QString& folder) {
  StartUp();
  TScreenshotForm form;
  const QDir dir(folder);
  form.Step3File = dir.filePath(QStringLiteral("glyphlab-step3.png"));
  form.show();
  Settle();

  form.Step1.Button2->click();
  Shoot(form, form.Step1.TabSheet1, dir.filePath(QStringLiteral("glyphlab-step1.png")));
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
  Shoot(form, form.Weights.TabSheet, dir.filePath(QStringLiteral("glyphlab-weights.png")));
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("glyphlab"));
  try {
    return Run(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
