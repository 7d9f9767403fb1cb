// The main of the glyphlab tests that need Qt: one QApplication on Qt's
// offscreen platform, whatever display the machine has.
#include <QApplication>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "PlatformFormat.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // What the window remembers (its zoom) goes to a test folder, emptied
  // first, never to the user's settings.
  QStandardPaths::setTestModeEnabled(true);
  QApplication application(argc, argv);
  QSettings(QStringLiteral("Lumivex"), QStringLiteral("glyphlab")).clear();
  lumivex::SetDecimalSeparator('.');
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
