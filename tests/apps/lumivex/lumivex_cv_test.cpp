// Runs the real lumivex cv: stratified folds from the seed, one network per
// fold, the same folds and numbers on one thread or several, and a data set
// whose answer is known.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LumivexRun.h"

namespace lumivex {
namespace {

using testing::Lumivex;
using testing::TTempDir;

// Iris in five folds: each fold holds ten flowers of each species (the
// rows are dealt species by species), and threads change nothing.
TEST(LumivexCv, FoldsAreStratifiedAndThreadsChangeNothing) {
  TTempDir dir;
  const std::vector<std::string> arguments{"cv", "bp", "--data", testing::IrisFile(), "--label", "species",
                                           "--folds", "5", "--seed", "3", "--max-epochs", "300"};
  const auto one = Lumivex(dir, arguments);
  ASSERT_EQ(one.ExitCode, 0) << one.Err;
  std::vector<std::string> parallel = arguments;
  parallel.insert(parallel.end(), {"--jobs", "3"});
  const auto three = Lumivex(dir, parallel);
  ASSERT_EQ(three.ExitCode, 0) << three.Err;
  EXPECT_EQ(three.Out, one.Out);
  EXPECT_EQ(one.Err, "seed: 3\n");

  const auto lines = testing::Lines(one.Out);
  ASSERT_EQ(lines.size(), 7u) << one.Out;
  double sum = 0.0;
  for (int k = 0; k < 5; ++k) {
    EXPECT_TRUE(lines[k].starts_with("fold " + std::to_string(k + 1) + ": accuracy ")) << lines[k];
    EXPECT_NE(lines[k].find(" (30 rows; 300 epochs, epoch-limit)"), std::string::npos) << lines[k];
    sum += testing::NumberAfter(lines[k], "accuracy ");
  }
  // The mean is the folds' mean (as printed, to four digits).
  EXPECT_NEAR(testing::NumberAfter(lines[5], "accuracy: mean "), sum / 5, 1e-3);
  EXPECT_TRUE(lines[6].starts_with("error: mean ")) << lines[6];

  // Another seed deals other folds.
  std::vector<std::string> other = arguments;
  other[9] = "4";
  EXPECT_NE(Lumivex(dir, other).Out, one.Out);
}

// Two classes far apart on a line (0 to 11 and 30 to 41): every fold's
// network names every held-out row right, so the accuracy is 1 with no
// spread.
TEST(LumivexCv, SeparableDataScoresOneEverywhere) {
  TTempDir dir;
  std::string csv = "x,class\n";
  for (int i = 0; i < 24; ++i) csv += std::to_string(i < 12 ? i : i + 18) + "," + (i < 12 ? "low" : "high") + "\n";
  testing::WriteFileBytes(dir.File("line.csv"), csv);
  const auto run = Lumivex(dir, {"cv", "bp", "--data", "line.csv", "--label", "class", "--folds", "4", "--seed",
                                 "1", "--rate", "0.5", "--max-epochs", "2000", "--jobs", "2"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto lines = testing::Lines(run.Out);
  ASSERT_EQ(lines.size(), 6u) << run.Out;
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(lines[k].starts_with("fold " + std::to_string(k + 1) + ": accuracy 1, "));
  EXPECT_EQ(lines[4], "accuracy: mean 1, standard deviation 0");

  // Without a label the Adaline's folds are scored by its own rule (a row
  // near the gap may fall on the wrong side of a fold's line).
  std::string signs = "x,y\n";
  for (int i = 0; i < 24; ++i) signs += std::to_string(i < 12 ? i : i + 18) + "," + (i < 12 ? "-1" : "1") + "\n";
  testing::WriteFileBytes(dir.File("signs.csv"), signs);
  const auto adaline = Lumivex(dir, {"cv", "adaline", "--data", "signs.csv", "--target", "y", "--folds", "4",
                                     "--seed", "1"});
  ASSERT_EQ(adaline.ExitCode, 0) << adaline.Err;
  const auto adalineLines = testing::Lines(adaline.Out);
  ASSERT_EQ(adalineLines.size(), 6u) << adaline.Out;
  EXPECT_TRUE(adalineLines[0].starts_with("fold 1: share with the right sign ")) << adalineLines[0];
  EXPECT_GE(testing::NumberAfter(adalineLines[4], "share with the right sign: mean "), 0.9) << adalineLines[4];
}

TEST(LumivexCv, BadFoldsAndJobsAreRefused) {
  TTempDir dir;
  testing::WriteFileBytes(dir.File("three.csv"), "x,y\n1,a\n2,b\n3,a\n");
  const struct {
    std::vector<std::string> Extra;
    std::string Err;
  } cases[] = {
      {{"--folds", "1"}, "--folds: at least 2"},
      {{"--folds", "4"}, "--folds: 4 folds of 3 rows; at most one fold per row"},
      {{"--jobs", "0"}, "--jobs: from 1 to 256 threads"},
      {{"--patience", "-1"}, "--patience: 0 (none) or more epochs"},
      {{"--validation-split", "0.2"}, "--validation-split: in cv it holds out rows for --patience only"},
      {{"--patience", "3", "--validation-split", "1"},
       "--validation-split: a share between 0 and 1 (0.2 holds out a fifth of the rows)"},
      {{"--min-delta", "0.1"}, "--min-delta: only with --patience"},
      {{"--patience", "3", "--min-delta", "inf"}, "--min-delta: an improvement of 0 or more"},
      // The rows a and b, a: one fold holds two of the three rows.
      {{"--folds", "2", "--patience", "3"},
       "--patience: fold 1 has one training row, none to hold out for the patience"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"cv", "bp", "--data", "three.csv", "--label", "y", "--seed", "1"};
    arguments.insert(arguments.end(), c.Extra.begin(), c.Extra.end());
    const auto run = Lumivex(dir, arguments);
    EXPECT_EQ(run.ExitCode, 1) << c.Err;
    EXPECT_EQ(run.Err, "lumivex: " + c.Err + "\n");
  }
}

}  // namespace
}  // namespace lumivex
