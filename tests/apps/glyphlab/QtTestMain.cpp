// The main of the glyphlab tests that need Qt: one QApplication on Qt's
// offscreen platform, whatever display the machine has.
#include <QApplication>

#include <gtest/gtest.h>

#include "PlatformFormat.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  lumivex::SetDecimalSeparator('.');
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
