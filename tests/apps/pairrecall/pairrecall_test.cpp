// End-to-end: the real pairrecall program, its 20 lines and "bamsystem.net".
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::DoubleAt;
using testing::Int32At;

std::string ExpectedOutput() {
  const char* plus = " 1.00000000000000E+0000";
  const char* minus = "-1.00000000000000E+0000";
  // The expected output of each query; the system recalls exactly these.
  const int answers[4][4] = {{-1, -1, -1, -1}, {-1, -1, -1, 1}, {-1, 1, -1, 1}, {1, -1, 1, -1}};
  std::string text;
  for (int c = 0; c < 4; ++c) {
    text += " Pettern: " + std::to_string(c) + "\r\n";
    for (int value : answers[c]) {
      const char* field = value > 0 ? plus : minus;
      text += std::string(" BAM output") + field + "  Expected output" + field + "\r\n";
    }
  }
  return text;
}

void ExpectSavedSystem(const std::string& bytes) {
  ASSERT_EQ(bytes.size(), 1167u);
  // Header: sizes 4 and 4, kind 4, no nodes, no links, rate 0, two networks.
  EXPECT_EQ(Int32At(bytes, 0), 4);
  EXPECT_EQ(Int32At(bytes, 4), 4);
  EXPECT_EQ(bytes[8], 4);
  EXPECT_EQ(Int32At(bytes, 9), 0);
  EXPECT_EQ(Int32At(bytes, 13), 0);
  EXPECT_EQ(DoubleAt(bytes, 17), 0.0);
  EXPECT_EQ(Int32At(bytes, 25), 2);

  struct TNetwork {
    int FirstNodeID, FirstLinkID;
    double Weights[16];
    double Inputs[4], Outputs[4];  // the pair last presented to it
  };
  const TNetwork networks[2] = {
      {3, 1, {-3, -1, -1, 1, -1, -3, 1, -1, -1, 1, -3, -1, 1, -1, -1, -3},
       {-1, -1, -1, -1}, {1, 1, 1, 1}},
      {12, 17, {-1, -1, 1, 1, -1, -1, 1, 1, 1, 1, -1, -1, 1, 1, -1, -1},
       {1, 1, -1, -1}, {-1, -1, 1, 1}},
  };
  for (int k = 0; k < 2; ++k) {
    const TNetwork& net = networks[k];
    const std::size_t base = 29 + 569 * k;
    EXPECT_EQ(Int32At(bytes, base), 4);
    EXPECT_EQ(Int32At(bytes, base + 4), 4);
    EXPECT_EQ(bytes[base + 8], 3);
    EXPECT_EQ(Int32At(bytes, base + 9), 8);
    EXPECT_EQ(Int32At(bytes, base + 13), 16);
    for (int i = 0; i < 8; ++i) {
      const std::size_t node = base + 17 + 28 * i;
      const double value = i < 4 ? net.Inputs[i] : net.Outputs[i - 4];
      EXPECT_EQ(Int32At(bytes, node), net.FirstNodeID + i) << "network " << k << " node " << i;
      EXPECT_EQ(DoubleAt(bytes, node + 4), value) << "network " << k << " node " << i;
      EXPECT_EQ(DoubleAt(bytes, node + 12), value) << "network " << k << " node " << i;
      EXPECT_EQ(DoubleAt(bytes, node + 20), 0.0) << "network " << k << " node " << i;
    }
    for (int l = 0; l < 16; ++l) {
      const std::size_t link = base + 17 + 28 * 8 + 20 * l;
      EXPECT_EQ(Int32At(bytes, link), net.FirstLinkID + l) << "network " << k << " link " << l;
      EXPECT_EQ(DoubleAt(bytes, link + 4), net.Weights[l]) << "network " << k << " link " << l;
      EXPECT_EQ(Int32At(bytes, link + 12), net.FirstNodeID + l / 4);
      EXPECT_EQ(Int32At(bytes, link + 16), net.FirstNodeID + 4 + l % 4);
    }
    EXPECT_EQ(DoubleAt(bytes, base + 561), 0.0);
  }
}

TEST(PairRecallTest, PrintsTheTwentyLinesAndSavesTheSystem) {
  testing::TTempDir dir;
  // Enter ends the program, and so does the end of the input; a second run
  // overwrites the file with the same bytes.
  for (const char* input : {"\r\n", ""}) {
    const testing::TRunResult run = testing::RunProgram(LUMIVEX_APP_PATH, dir.Path(), input);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, ExpectedOutput());
    ExpectSavedSystem(testing::ReadFileBytes(dir.File("bamsystem.net")));
  }
}

// Output that cannot be written (a full disk) ends the program with a
// message on standard error and a non-zero exit, never silently.
TEST(Pairrecall, LostOutputIsAnError) {
  testing::ExpectLostOutputIsAnError(LUMIVEX_APP_PATH, "\n");
}

}  // namespace
}  // namespace lumivex
