// glyphlab: teaches a backpropagation network to recognise 58 typed
// characters. The library's start-up notice comes first, as a message box;
// then the main window runs until it is closed.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>

#include "NeuroCustom.h"
#include "PlatformNotice.h"
#include "ftmOCR.h"

int main(int argc, char* argv[]) {
  // Without a display the toolkit would abort; say what is missing instead.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "glyphlab needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("glyphlab"));
  try {
    lumivex::SetNoticePresenter(lumivex::ShowNoticeBox);
    lumivex::StartUp();
    lumivex::TForm1 form;
    form.show();
    return QApplication::exec();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    QMessageBox::critical(nullptr, QStringLiteral("glyphlab"), QString::fromLocal8Bit(error.what()));
    return 1;
  }
}
