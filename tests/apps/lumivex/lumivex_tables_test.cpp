// Runs the real lumivex on tables of known answers: a numeric target far
// outside [0, 1] learned and answered in its own units, with R2 in train,
// run and cv; a text column and missing values; a pattern file of held-out
// rows; the seed kept as text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "LumivexRun.h"

namespace lumivex {
namespace {

using testing::Lumivex;
using testing::NumberAfter;
using testing::TTempDir;

// y = 100 + 50 a - 30 b on a grid: a target the logistic cannot reach
// unscaled.
std::string LinearTable() {
  std::string csv = "a,b,y\n";
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      const double a = i / 7.0, b = j / 7.0;
      csv += std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(100 + 50 * a - 30 * b) + "\n";
    }
  }
  return csv;
}

TEST(LumivexTables, ANumericTargetIsLearnedAndAnsweredInItsUnits) {
  TTempDir dir;
  testing::WriteFileBytes(dir.File("lin.csv"), LinearTable());
  const auto train = Lumivex(dir, {"train", "bp", "--data", "lin.csv", "--target", "y", "-o", "lin.net", "--seed",
                                   "3", "--max-epochs", "400", "--validation-split", "0.25"});
  ASSERT_EQ(train.ExitCode, 0) << train.Err;
  EXPECT_GT(NumberAfter(train.Err, ", R2 "), 0.8) << train.Err;
  const std::string side = testing::ReadFileBytes(dir.File("lin.net.json"));
  EXPECT_NE(side.find("\"targetScale\": {\n    \"method\": \"minmax\",\n    \"minimum\": [\n      70"),
            std::string::npos)
      << side;
  EXPECT_NE(side.find("\"seed\": \"3\""), std::string::npos);
  EXPECT_NE(side.find("\"heldOutR2\": "), std::string::npos);

  const auto run = Lumivex(dir, {"run", "lin.net", "lin.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_GT(NumberAfter(run.Err, "regression: R2 "), 0.8) << run.Err;
  EXPECT_LT(NumberAfter(run.Err, ", MAE "), 8.0) << run.Err;
  // The first row's answer is near its target, 100 (scaled back, not 0.6).
  const auto lines = testing::Lines(run.Out);
  ASSERT_EQ(lines.size(), 65u);
  EXPECT_EQ(lines[0], "y");
  EXPECT_NEAR(std::stod(lines[1]), 100.0, 10.0);
  const auto runJson = Lumivex(dir, {"run", "lin.net", "lin.csv", "-o", "lin.out.csv", "--json"});
  ASSERT_EQ(runJson.ExitCode, 0) << runJson.Err;
  EXPECT_NEAR(nlohmann::json::parse(runJson.Out)["r2"].get<double>(), NumberAfter(run.Err, "regression: R2 "), 0.005);

  // Plain folds for a numeric target, each scored in the target's units.
  const auto cv = Lumivex(dir, {"cv", "bp", "--data", "lin.csv", "--target", "y", "--seed", "3", "--folds", "4",
                                "--max-epochs", "300"});
  ASSERT_EQ(cv.ExitCode, 0) << cv.Err;
  EXPECT_NE(cv.Out.find("fold 4: share within 0.2 "), std::string::npos) << cv.Out;
  EXPECT_NE(cv.Out.find(", R2 "), std::string::npos) << cv.Out;
  EXPECT_GT(NumberAfter(cv.Out, "\nR2: mean "), 0.8) << cv.Out;
  EXPECT_NE(cv.Out.find("\nRMSE: mean "), std::string::npos);
  // The same figures in cv's JSON, per fold and over the folds.
  const auto cvJson = Lumivex(dir, {"cv", "bp", "--data", "lin.csv", "--target", "y", "--seed", "3", "--folds", "4",
                                    "--max-epochs", "300", "--json"});
  ASSERT_EQ(cvJson.ExitCode, 0) << cvJson.Err;
  const auto document = nlohmann::json::parse(cvJson.Out);
  ASSERT_EQ(document["perFold"].size(), 4u);
  // The line shows it rounded.
  EXPECT_NEAR(document["perFold"][3]["r2"].get<double>(), NumberAfter(cv.Out.substr(cv.Out.find("fold 4:")), ", R2 "),
              0.005);
  EXPECT_GT(document["r2"]["mean"].get<double>(), 0.8);
  EXPECT_TRUE(document["mae"].contains("standardDeviation"));

  // Standardised inputs learn it too, and say so in the side file.
  ASSERT_EQ(Lumivex(dir, {"train", "bp", "--data", "lin.csv", "--target", "y", "-o", "std.net", "--seed", "3",
                          "--max-epochs", "400", "--scale", "standard"})
                .ExitCode,
            0);
  EXPECT_NE(testing::ReadFileBytes(dir.File("std.net.json")).find("\"method\": \"standard\",\n    \"mean\""),
            std::string::npos);
  EXPECT_GT(NumberAfter(Lumivex(dir, {"run", "std.net", "lin.csv"}).Err, "regression: R2 "), 0.8);
}

// The class is the colour; the number column has holes filled by its
// median; run refuses a colour never trained on, or codes it as none.
TEST(LumivexTables, TextColumnsAndMissingValues) {
  TTempDir dir;
  std::string csv = "colour,size,kind\n";
  const char* colours[] = {"red", "green", "blue"};
  const char* kinds[] = {"apple", "pear", "plum"};
  for (int i = 0; i < 60; ++i) {
    csv += std::string(colours[i % 3]) + "," + (i % 7 == 0 ? "" : std::to_string(i % 5)) + "," + kinds[i % 3] + "\n";
  }
  testing::WriteFileBytes(dir.File("fruit.csv"), csv);
  auto train = Lumivex(dir, {"train", "bp", "--data", "fruit.csv", "--label", "kind", "-o", "f.net", "--seed", "1",
                             "--max-epochs", "300"});
  EXPECT_EQ(train.ExitCode, 1);
  EXPECT_EQ(train.Err, "lumivex: fruit.csv: line 2, column \"colour\": \"red\" is not a number\n");
  train = Lumivex(dir, {"train", "bp", "--data", "fruit.csv", "--label", "kind", "--text", "colour", "--missing",
                        "median", "-o", "f.net", "--seed", "1", "--max-epochs", "300"});
  ASSERT_EQ(train.ExitCode, 0) << train.Err;
  const std::string side = testing::ReadFileBytes(dir.File("f.net.json"));
  EXPECT_NE(side.find("\"categories\": {\n    \"colour\": [\n      \"blue\",\n      \"green\",\n      \"red\"\n"),
            std::string::npos)
      << side;
  EXPECT_NE(side.find("\"missing\": {\n    \"method\": \"median\",\n    \"fill\": [\n      null,\n      2"),
            std::string::npos)
      << side;
  const auto info = Lumivex(dir, {"info", "f.net"});
  EXPECT_NE(info.Out.find("--text colour --missing median"), std::string::npos) << info.Out;

  const auto run = Lumivex(dir, {"run", "f.net", "fruit.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "accuracy: 1 (60 of 60)\n");

  testing::WriteFileBytes(dir.File("new.csv"), "colour,size,kind\nred,1,apple\nyellow,,pear\n");
  const auto unknown = Lumivex(dir, {"run", "f.net", "new.csv"});
  EXPECT_EQ(unknown.ExitCode, 1);
  EXPECT_EQ(unknown.Err,
            "lumivex: new.csv: line 3, column \"colour\": \"yellow\" is not a category the network was trained on "
            "(--unknown ignore codes it as none)\n");
  const auto ignored = Lumivex(dir, {"run", "f.net", "new.csv", "--unknown", "ignore"});
  ASSERT_EQ(ignored.ExitCode, 0) << ignored.Err;
  EXPECT_EQ(testing::Lines(ignored.Out).size(), 3u);

  // drop leaves out the rows with a hole (9 of the 60), and says so.
  train = Lumivex(dir, {"train", "bp", "--data", "fruit.csv", "--label", "kind", "--text", "colour", "--missing",
                        "drop", "-o", "d.net", "--seed", "1", "--max-epochs", "10"});
  ASSERT_EQ(train.ExitCode, 0) << train.Err;
  EXPECT_NE(train.Err.find("left out 9 rows with a missing value\n"), std::string::npos) << train.Err;
  EXPECT_NE(testing::ReadFileBytes(dir.File("d.net.json")).find("\"trainingRows\": 51,"), std::string::npos);
  // cv deals the 51 rows left into its folds, and says so too.
  const auto cv = Lumivex(dir, {"cv", "bp", "--data", "fruit.csv", "--label", "kind", "--text", "colour", "--missing",
                                "drop", "--folds", "3", "--seed", "1", "--max-epochs", "10"});
  ASSERT_EQ(cv.ExitCode, 0) << cv.Err;
  EXPECT_NE(cv.Err.find("left out 9 rows with a missing value\n"), std::string::npos) << cv.Err;
  EXPECT_NE(cv.Out.find("fold 3: accuracy "), std::string::npos) << cv.Out;
  EXPECT_NE(cv.Out.find(" (17 rows; "), std::string::npos) << cv.Out;
}

// A pattern file of held-out rows, as import writes it from a labelled
// table, scores as the same rows from the CSV file do.
TEST(LumivexTables, APatternFileOfTheRightShapeIsHeldOut) {
  TTempDir dir;
  ASSERT_EQ(Lumivex(dir, {"import", testing::IrisFile(), "--label", "species", "-o", "iris.pat"}).ExitCode, 0);
  const std::vector<std::string> options{"train", "bp", "--data", testing::IrisFile(), "--label", "species",
                                         "--seed", "2", "--max-epochs", "30", "-o"};
  auto fromCsv = options;
  fromCsv.insert(fromCsv.end(), {"a.net", "--test", testing::IrisFile()});
  auto fromPat = options;
  fromPat.insert(fromPat.end(), {"b.net", "--test", "iris.pat"});
  const auto csv = Lumivex(dir, fromCsv);
  const auto pat = Lumivex(dir, fromPat);
  ASSERT_EQ(csv.ExitCode, 0) << csv.Err;
  ASSERT_EQ(pat.ExitCode, 0) << pat.Err;
  EXPECT_EQ(testing::ReadFileBytes(dir.File("a.net")), testing::ReadFileBytes(dir.File("b.net")));
  const auto held = [](const std::string& err) { return err.substr(err.find("held-out rows:")); };
  EXPECT_EQ(held(pat.Err), held(csv.Err));

  // A pattern file of another shape is refused with both shapes.
  ASSERT_EQ(Lumivex(dir, {"import", testing::IrisFile(), "-o", "other.pat", "--label", "species", "--target",
                          "petal_width"})
                .ExitCode,
            0);
  auto wrong = options;
  wrong.insert(wrong.end(), {"c.net", "--test", "other.pat"});
  const auto refused = Lumivex(dir, wrong);
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Err, "lumivex: other.pat: 3 inputs and 4 outputs do not fit the training data's 4 inputs "
                         "and 3 outputs\n");
}

// An old side file with its seed as a number still reads, and info
// repeats the training with that seed.
TEST(LumivexTables, ASeedKeptAsANumberStillReads) {
  TTempDir dir;
  ASSERT_EQ(Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o", "i.net",
                          "--seed", "18446744073709551615", "--max-epochs", "5"})
                .ExitCode,
            0);
  std::string side = testing::ReadFileBytes(dir.File("i.net.json"));
  const std::string text = "\"seed\": \"18446744073709551615\"";
  ASSERT_NE(side.find(text), std::string::npos) << side;
  const auto info = Lumivex(dir, {"info", "i.net"});
  EXPECT_NE(info.Out.find(" --seed 18446744073709551615\n"), std::string::npos) << info.Out;
  side.replace(side.find(text), text.size(), "\"seed\": 12");
  // Side files of that time had no checksum of their own.
  const std::size_t checksum = side.find(",\n  \"sideChecksum\"");
  ASSERT_NE(checksum, std::string::npos) << side;
  side.erase(checksum, side.find('\n', checksum + 2) - checksum);
  testing::WriteFileBytes(dir.File("i.net.json"), side);
  const auto old = Lumivex(dir, {"info", "i.net"});
  EXPECT_NE(old.Out.find(" --seed 12\n"), std::string::npos) << old.Out;
  EXPECT_EQ(Lumivex(dir, {"run", "i.net", testing::IrisFile()}).ExitCode, 0);
}

}  // namespace
}  // namespace lumivex
