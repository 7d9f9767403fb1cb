// Runs the real lumivex run: predictions written whether or not the data
// has the answers, kept columns, the confusion matrix's notes, and a
// network whose side file is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LumivexRun.h"

namespace lumivex {
namespace {

using testing::Lumivex;
using testing::TTempDir;

// iris.csv with an id column first, and the same rows without the species.
void WriteIrisVariants(const TTempDir& dir) {
  const auto lines = testing::Lines(testing::ReadFileBytes(testing::IrisFile()));
  std::string labeled, unlabeled;
  for (std::size_t r = 0; r < lines.size(); ++r) {
    const std::string id = r == 0 ? "id" : "\"flower " + std::to_string(r) + "\"";
    labeled += id + "," + lines[r] + "\n";
    unlabeled += id + "," + lines[r].substr(0, lines[r].rfind(',')) + "\n";
  }
  testing::WriteFileBytes(dir.File("labelled.csv"), labeled);
  testing::WriteFileBytes(dir.File("unlabelled.csv"), unlabeled);
}

TEST(LumivexRun, PredictionsWithOrWithoutAnswersAndKeptColumns) {
  TTempDir dir;
  ASSERT_EQ(Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o", "iris.net",
                          "--seed", "1", "--max-epochs", "200"})
                .ExitCode,
            0);
  WriteIrisVariants(dir);

  auto run = Lumivex(dir, {"run", "iris.net", "unlabelled.csv", "--confusion", "--keep", "id"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  auto rows = testing::Lines(run.Out);
  ASSERT_EQ(rows.size(), 151u);
  EXPECT_EQ(rows[0], "id,setosa,versicolor,virginica,predicted");
  EXPECT_TRUE(rows[1].starts_with("flower 1,")) << rows[1];
  EXPECT_TRUE(rows[1].ends_with(",setosa")) << rows[1];
  EXPECT_EQ(run.Err, "no confusion matrix: the data has no label column to compare with\n");

  run = Lumivex(dir, {"run", "iris.net", "labelled.csv", "--confusion", "--keep", "id", "species", "-o", "p.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  rows = testing::Lines(testing::ReadFileBytes(dir.File("p.csv")));
  EXPECT_EQ(rows[0], "id,species,setosa,versicolor,virginica,predicted");
  EXPECT_TRUE(rows[150].starts_with("flower 150,virginica,")) << rows[150];
  EXPECT_NE(run.Out.find("\n(none): rows for which the network named no class (a map node that won no "
                         "training row)\n(other): rows whose label the network was not trained on\n"),
            std::string::npos)
      << run.Out;

  run = Lumivex(dir, {"run", "iris.net", "labelled.csv", "--keep", "colour"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "lumivex: --keep: no column \"colour\" in labelled.csv\n");
}

// Without its side file the network would see unscaled rows: run refuses,
// naming the side file, unless raw inputs are asked for.
TEST(LumivexRun, AMissingSideFileIsNamed) {
  TTempDir dir;
  ASSERT_EQ(Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o", "iris.net",
                          "--seed", "1", "--max-epochs", "50"})
                .ExitCode,
            0);
  std::filesystem::remove(dir.File("iris.net.json"));
  auto run = Lumivex(dir, {"run", "iris.net", testing::IrisFile()});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Out.empty());
  EXPECT_EQ(run.Err,
            "lumivex: iris.net.json: missing; it holds the scaling and the columns of a network trained by "
            "lumivex train. For a network that takes the data's values as they are, pass --raw-inputs\n");
  run = Lumivex(dir, {"run", "iris.net", testing::IrisFile(), "--raw-inputs", "--label", "species"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(testing::Lines(run.Out).size(), 151u);
}

}  // namespace
}  // namespace lumivex
