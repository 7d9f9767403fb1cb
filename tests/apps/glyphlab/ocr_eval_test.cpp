// Runs the real ocr-eval tool: a short training and a small measurement.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::RunProgram;
using testing::TTempDir;

const std::string Program = OCR_EVAL_PATH;

// Two positional arguments, 2 and 3, give the pass limit and the renderings per character: 2
// passes × 58 patterns = 116 presentations, and 3 × 58 = 174 test renderings per noise level.
TEST(OcrEval, TrainsWithTheWindowsDefaultsAndReportsEachTestNoise) {
  TTempDir dir;
  const auto run = RunProgram(Program, dir.Path(), "", "777", {"2", "3"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto lines = testing::SplitCrLfLines(run.Out);
  // Twelve lines: settings, pass result, average error, time, a heading, the column titles and one
  // row for each of the six test noises.
  ASSERT_EQ(lines.size(), 12u) << run.Out;
  EXPECT_EQ(lines[0],
            "Training: learning rate 0.17, momentum 0.6, training noise 20 %, layers 100-79-58, "
            "58 patterns, classic starting weights");
  EXPECT_EQ(lines[1], "No flawless pass after 2 passes (116 pattern presentations)");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("AVG Error: [0-9.E-]+  Iteration: 116")))
      << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("Training time: [0-9]+\\.[0-9] s"))) << lines[3];
  EXPECT_EQ(lines[4], "Recognition of 3 noisy renderings of each of the 58 characters:");
  EXPECT_EQ(lines[5], "Noise  Recognised    Rate");
  // The noise levels are expected in this order, so each row is checked against its position.
  const int noise[] = {0, 5, 10, 20, 30, 50};
  for (int i = 0; i < 6; ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[6 + i], match,
                                 std::regex(" *([0-9]+) %  +([0-9]+)/174  +([0-9.]+) %")))
        << lines[6 + i];
    EXPECT_EQ(std::stoi(match[1]), noise[i]);
    char rate[16];
    // The printed rate must equal the recognised count over 174 rounded to one decimal, e.g.
    // 87/174 gives "50.0".
    std::snprintf(rate, sizeof rate, "%.1f", 100.0 * std::stoi(match[2]) / 174);
    EXPECT_EQ(match[3].str(), rate);
  }
  // The notice goes to standard error, as in every program.
  EXPECT_NE(run.Err.find("Lumivex 1.1"), std::string::npos);

  // The same seed gives the same run; only the time may differ.
  auto again =
      testing::SplitCrLfLines(RunProgram(Program, dir.Path(), "", "777", {"2", "3"}).Out);
  ASSERT_EQ(again.size(), lines.size());
  // Only the training time may differ between runs, so it is copied over before the whole output
  // is compared.
  again[3] = lines[3];
  EXPECT_EQ(again, lines);
}

// Each case must end with exit code 1, nothing on standard output and the usage text on standard
// error.
TEST(OcrEval, RefusesBadArguments) {
  TTempDir dir;
  // The cases cover zero, non-numbers, trailing characters, three positionals, numbers too large,
  // unknown init or colour values, missing option values and values out of range.
  const std::vector<std::vector<std::string>> cases = {
      {"0"}, {"x"}, {"5", "0"}, {"5", "2x"}, {"1", "1", "1"}, {"99999999999999999999"},
      {"--init", "wide"}, {"--init"}, {"--noise", "101"}, {"--noise", "-1"}, {"--noise", "x"},
      {"--max-passes", "0"}, {"--renderings", "100001"}, {"--seed", "-3"}, {"--seed", "1x"},
      {"--seed", "99999999999999999999"}, {"--colour", "red"}, {"--hidden", "0"},
      {"--hidden", "1001"}, {"--hidden", "7x"}, {"--hidden"}, {"--confusion"}, {"--confusion", ""}};
  for (const auto& arguments : cases) {
    // The fourth argument is the same for every case, so only the arguments decide the refusal.
    const auto run = RunProgram(Program, dir.Path(), "", "1", arguments);
    EXPECT_EQ(run.ExitCode, 1) << arguments[0];
    EXPECT_TRUE(run.Out.empty());
    EXPECT_TRUE(run.Err.starts_with("Usage: ocr-eval [--init classic|scaled] [--noise PERCENT]"))
        << run.Err;
  }
}

// Scaled starting weights learn the noiseless characters within 1000
// passes and then read every clean rendering; --seed makes the run the same
// whatever LUMIVEX_SEED says.
TEST(OcrEval, ScaledWeightsReachAFlawlessPassWithoutNoise) {
  TTempDir dir;
  const std::vector<std::string> arguments = {"--init", "scaled", "--noise", "0", "--seed", "1",
                                              "--max-passes", "1000", "--renderings", "4"};
  const auto run = RunProgram(Program, dir.Path(), "", "5", arguments);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  auto lines = testing::SplitCrLfLines(run.Out);
  ASSERT_EQ(lines.size(), 12u) << run.Out;
  EXPECT_EQ(lines[0],
            "Training: learning rate 0.17, momentum 0.6, training noise 0 %, layers 100-79-58, "
            "58 patterns, scaled starting weights");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[1], match,
                               std::regex("Flawless pass after ([0-9]+) passes \\(([0-9]+) pattern "
                                          "presentations\\)")))
      << lines[1];
  EXPECT_LE(std::stoi(match[1]), 1000);
  // Every pass presents all 58 patterns once, so the presentations are the passes times 58.
  EXPECT_EQ(std::stoi(match[2]), std::stoi(match[1]) * 58);
  // Four renderings of 58 characters give 232, all recognised at noise 0.
  EXPECT_EQ(lines[6], "  0 %    232/232  100.0 %");

  // The fourth argument changes from 5 to 6; the output must not change, because --seed fixes the
  // run.
  auto again = testing::SplitCrLfLines(RunProgram(Program, dir.Path(), "", "6", arguments).Out);
  ASSERT_EQ(again.size(), lines.size());
  again[3] = lines[3];
  EXPECT_EQ(again, lines);
}

// --hidden sizes the middle layer; --confusion writes, per test noise, how
// often each character was taken for each answer: every row adds up to the
// renderings, and the diagonal to the recognised count the table prints.
TEST(OcrEval, HiddenSizeAndConfusionTable) {
  TTempDir dir;
  const auto run = RunProgram(Program, dir.Path(), "", "3",
                              {"--hidden", "12", "--confusion", "confusion.csv", "--max-passes", "2",
                               "--renderings", "3", "--init", "scaled"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto lines = testing::SplitCrLfLines(run.Out);
  // One more line than the default run, for the confusion table's notice.
  ASSERT_EQ(lines.size(), 13u) << run.Out;
  EXPECT_NE(lines[0].find("layers 100-12-58,"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[12], "Confusion table written to confusion.csv");

  std::istringstream table(testing::ReadFileBytes(dir.File("confusion.csv")));
  std::string row;
  std::getline(table, row);
  std::string header = "noise,character";
  // The characters run from 'A' to 'z', which is 58 codes including the punctuation between the
  // two letter ranges; "none" adds a 59th answer column.
  for (char c = 'A'; c <= 'z'; ++c) header += std::string(",") + c;
  EXPECT_EQ(row, header + ",none");
  const int noise[] = {0, 5, 10, 20, 30, 50};
  for (int level = 0; level < 6; ++level) {
    int diagonal = 0;
    for (int i = 0; i < 58; ++i) {
      ASSERT_TRUE(std::getline(table, row));
      std::vector<std::string> fields;
      std::stringstream cells(row);
      for (std::string field; std::getline(cells, field, ',');) fields.push_back(field);
      // Noise and character come first, then the 59 answer counts.
      ASSERT_EQ(fields.size(), 2u + 59u) << row;
      EXPECT_EQ(fields[0], std::to_string(noise[level]));
      EXPECT_EQ(fields[1], std::string(1, static_cast<char>('A' + i)));
      int sum = 0;
      for (std::size_t k = 2; k < fields.size(); ++k) sum += std::stoi(fields[k]);
      // Each row's counts add up to the 3 renderings of that character.
      EXPECT_EQ(sum, 3) << row;
      // The diagonal cell sits two columns after the start, at the character's own answer column.
      diagonal += std::stoi(fields[2 + i]);
    }
    std::smatch match;
    // The recognised count on the matching output row must equal the summed diagonal for that
    // noise level.
    ASSERT_TRUE(std::regex_search(lines[6 + level], match, std::regex("([0-9]+)/174")));
    EXPECT_EQ(std::stoi(match[1]), diagonal) << lines[6 + level];
  }
  // The table ends after six noise levels of 58 rows each.
  EXPECT_FALSE(std::getline(table, row));

  // A table that cannot be written fails before training, with the name.
  const auto refused = RunProgram(Program, dir.Path(), "", "3",
                                  {"--confusion", "no/such/folder/c.csv", "--max-passes", "1"});
  // A missing folder must stop the run with exit code 1 and no training output.
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_TRUE(refused.Out.empty()) << refused.Out;
  EXPECT_NE(refused.Err.find("Cannot create file no/such/folder/c.csv"), std::string::npos)
      << refused.Err;
}

}  // namespace
}  // namespace lumivex
