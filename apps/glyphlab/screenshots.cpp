// glyphlab-screenshots: walks the main window through its four steps the
// way a user would and saves a picture of each page, for the README:
//   xvfb-run -a glyphlab-screenshots docs
// writes docs/glyphlab-step1.png to docs/glyphlab-step4.png. Training runs
// for a fixed number of passes (the window's own training goes on until a
// flawless pass); LUMIVEX_SEED makes the pictures repeatable.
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

constexpr int TrainingPasses = 1500;

// The window, with training cut short after a number of presentations and
// no message boxes.
class TScreenshotForm : public TForm1 {
 public:
  TScreenshotForm() {
    ShowMessage = [](const QString&) {};
    ShowError = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
  }
  bool Terminating() override { return ++Presented > TrainingPasses * 58; }

  int Presented = 0;
};

// Lets the window settle (layout, idle update, painting).
void Settle() {
  QEventLoop loop;
  QTimer::singleShot(50, &loop, &QEventLoop::quit);
  loop.exec();
}

void Shoot(TForm1& form, QWidget* page, const QString& file) {
  form.PageControl1->setCurrentWidget(page);
  Settle();
  if (!form.grab().save(file)) throw Exception("Cannot write " + file.toStdString());
}

void Type(TForm1& form, char key) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(key)));
  QApplication::sendEvent(form.TrackBar1, &press);
}

int Run(const QString& folder) {
  StartUp();
  TScreenshotForm form;
  form.show();
  Settle();
  const QDir dir(folder);

  form.Button2->click();
  Shoot(form, form.TabSheet1, dir.filePath(QStringLiteral("glyphlab-step1.png")));
  Shoot(form, form.TabSheet2, dir.filePath(QStringLiteral("glyphlab-step2.png")));
  form.Button5->click();
  form.Button6->click();
  Shoot(form, form.TabSheet3, dir.filePath(QStringLiteral("glyphlab-step3.png")));

  // A key the network recognises through a little noise.
  form.PageControl1->setCurrentWidget(form.TabSheet4);
  form.TrackBar1->setValue(5);
  for (const char key : {'g', 'R', 'e', 'K', 'w', 'b'}) {
    Type(form, key);
    if (form.Label2->text() == form.Label5->text()) break;
  }
  Shoot(form, form.TabSheet4, dir.filePath(QStringLiteral("glyphlab-step4.png")));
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
