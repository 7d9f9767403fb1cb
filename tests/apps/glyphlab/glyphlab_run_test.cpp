// Runs the real glyphlab program. With a display it waits for the user, so
// only its start without one is checked here; the window itself is driven
// in-process by glyphlab_test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"

namespace lumivex {
namespace {

TEST(GlyphlabProgram, WithoutADisplayItSaysSoAndEnds) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("QT_QPA_PLATFORM");
  testing::TTempDir dir;
  const auto run = testing::RunProgram(LUMIVEX_APP_PATH, dir.Path(), "");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "glyphlab needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
}

}  // namespace
}  // namespace lumivex
