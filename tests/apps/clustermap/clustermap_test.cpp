// Runs the real clustermap in a temporary directory and checks its output
// and both files against each other.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "NeuroPattern.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

TEST(Clustermap, PrintsTheWinnerOfEveryPatternOfItsFiles) {
  // With Enter and with the input already ended the run is the same.
  for (const std::string input : {"\n", ""}) {
    SCOPED_TRACE(input.empty() ? "no input" : "Enter");
    testing::TTempDir dir;
    const testing::TRunResult run = testing::RunProgram(LUMIVEX_APP_PATH, dir.Path(), input);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;

    const std::vector<std::string> lines = testing::SplitCrLfLines(run.Out);
    ASSERT_EQ(lines.size(), 151u);
    EXPECT_EQ(lines[0], "Please wait... Training the SON network!");

    const std::string net = testing::ReadFileBytes(dir.File("son.net"));
    EXPECT_EQ(testing::ReadFileBytes(dir.File("son.pat")).size(), 3604u);
    ASSERT_EQ(net.size(), 6093u);
    EXPECT_EQ(net[36], 2);
    // The parameters: rates 0.7 and 0.01, radius 5, period 200, 1000 epochs, 10 x 10.
    EXPECT_EQ(testing::DoubleAt(net, 0), 0.7);
    EXPECT_EQ(testing::DoubleAt(net, 8), 0.01);
    for (const auto& [offset, value] : std::vector<std::pair<std::size_t, std::int32_t>>{
             {16, 5}, {20, 200}, {24, 1000}, {28, 10}, {32, 10}, {37, 2}, {41, 200}}) {
      EXPECT_EQ(testing::Int32At(net, offset), value) << "at " << offset;
    }

    const auto patterns = TNeuroPatterns::CreateFromFile(dir.File("son.pat"));
    const auto network = TSelfOrganizingNetwork::CreateFromFile(dir.File("son.net"));
    ASSERT_EQ(patterns->Count(), 150);
    for (std::int32_t i = 0; i < 150; ++i) {
      const std::string& line = lines[static_cast<std::size_t>(i) + 1];
      // The number, ". category: ", then the row and the column, one digit each.
      const std::string prefix = std::to_string(i) + ". category: ";
      ASSERT_EQ(line.size(), prefix.size() + 2) << line;
      ASSERT_EQ(line.substr(0, prefix.size()), prefix);
      const TNeuroPattern* pattern = patterns->Pattern(i);
      EXPECT_EQ(pattern->InputCount(), 1);
      EXPECT_EQ(pattern->OutputCount(), 1);
      EXPECT_GE(pattern->GetInput(0), -1.0);
      EXPECT_LT(pattern->GetInput(0), 1.0);
      network->SetInputs(patterns->Pattern(i));
      network->Compute();
      EXPECT_EQ(line.substr(prefix.size()),
                std::to_string(network->WinnerRow) + std::to_string(network->WinnerColumn));
    }
  }
}

TEST(Clustermap, FilesHoldTheDescribedRunReplayedFromItsSeed) {
  // The run's draws are the patterns (x then y, 150 times), then the map's
  // weights; replaying them with the seed the run was given and training a
  // map of the described parameters must give the stored weights bit for
  // bit, so a different parameter, draw order or training loop in the
  // program shows. (The schedule itself is pinned by the map's own tests.)
  testing::TTempDir dir;
  const testing::TRunResult run = testing::RunProgram(LUMIVEX_APP_PATH, dir.Path(), "\n", "777");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;

  RandSeed(777);
  TNeuroPatterns patterns(150, 1, 1);
  for (std::int32_t i = 0; i < 150; ++i) {
    const double x = RandomRange(-1.0, 1.0);
    const double y = RandomRange(-1.0, 1.0);
    patterns.Pattern(i)->SetInput(0, x);
    patterns.Pattern(i)->SetOutput(0, y);
  }
  TSelfOrganizingNetwork replay(2, 10, 10, 0.7, 0.01, 5, 200, 1000);
  replay.Train(&patterns);

  const auto stored = TNeuroPatterns::CreateFromFile(dir.File("son.pat"));
  ASSERT_EQ(stored->Count(), 150);
  for (std::int32_t i = 0; i < 150; ++i) {
    EXPECT_EQ(stored->Pattern(i)->GetInput(0), patterns.Pattern(i)->GetInput(0)) << i;
    EXPECT_EQ(stored->Pattern(i)->GetOutput(0), patterns.Pattern(i)->GetOutput(0)) << i;
  }
  const auto network = TSelfOrganizingNetwork::CreateFromFile(dir.File("son.net"));
  EXPECT_EQ(testing::LinkWeights(*network), testing::LinkWeights(replay));
  for (std::int32_t r = 0; r < 10; ++r) {
    for (std::int32_t c = 0; c < 10; ++c) {
      EXPECT_EQ(network->Grid[r][c]->Value, replay.Grid[r][c]->Value) << r << "," << c;
    }
  }
}

// Output that cannot be written (a full disk) ends the program with a
// message on standard error and a non-zero exit, never silently.
TEST(Clustermap, LostOutputIsAnError) {
  testing::ExpectLostOutputIsAnError(LUMIVEX_APP_PATH, "\n");
}

// Under a file-size limit the save that no longer fits fails with "Stream
// write error" and the files of the earlier run stay byte for byte: son.net
// at 4 KiB, son.pat (saved first) at 1 KiB.
TEST(Clustermap, ASaveThatFailsKeepsTheFilesOfTheEarlierRun) {
  testing::TTempDir dir;
  ASSERT_EQ(testing::RunProgram(LUMIVEX_APP_PATH, dir.Path(), "\n", "1").ExitCode, 0);
  for (const std::int64_t limit : {4096, 1024}) {
    SCOPED_TRACE(limit);
    const std::string net = testing::ReadFileBytes(dir.File("son.net"));
    const std::string pat = testing::ReadFileBytes(dir.File("son.pat"));
    const int code = testing::RunWithFileSizeLimit(limit, [&] {
      const auto run = testing::RunProgram(LUMIVEX_APP_PATH, dir.Path(), "\n", "2");
      return run.ExitCode == 1 && run.Err.find("Stream write error") != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(testing::ReadFileBytes(dir.File("son.net")) == net);
    // At 4 KiB the pattern file (3604 bytes) is saved; at 1 KiB it fails.
    if (limit == 1024) {
      EXPECT_TRUE(testing::ReadFileBytes(dir.File("son.pat")) == pat);
    }
    EXPECT_EQ(testing::FolderEntries(dir.Path()), (std::vector<std::string>{"son.net", "son.pat"}));
  }
}

}  // namespace
}  // namespace lumivex
