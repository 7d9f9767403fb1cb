// Runs the real clustermap in a temporary directory and checks its output
// and both files against each other.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "NeuroPattern.h"
#include "NeuroSON.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

TEST(Clustermap, PrintsTheWinnerOfEveryPatternOfItsFiles) {
  // With Enter and with the input already ended the run is the same.
  for (const std::string input : {"\n", ""}) {
    SCOPED_TRACE(input.empty() ? "no input" : "Enter");
    testing::TTempDir dir;
    const testing::TRunResult run = testing::RunProgram(LUMIVEX_APP_PATH, dir.Path(), input);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;

    const std::vector<std::string> lines = SplitLines(run.Out);
    ASSERT_EQ(lines.size(), 151u);
    EXPECT_EQ(lines[0], "Please wait... Training the SON network!");

    const std::string net = testing::ReadFileBytes(dir.File("son.net"));
    EXPECT_EQ(testing::ReadFileBytes(dir.File("son.pat")).size(), 3604u);
    ASSERT_EQ(net.size(), 6093u);
    EXPECT_EQ(net[36], 2);

    const auto patterns = TNeuroPatterns::CreateFromFile(dir.File("son.pat"));
    const auto network = TSelfOrganizingNetwork::CreateFromFile(dir.File("son.net"));
    ASSERT_EQ(patterns->Count(), 150);
    const std::regex form(R"((\d+)\. category: ([0-9])([0-9]))");
    for (std::int32_t i = 0; i < 150; ++i) {
      const std::string& line = lines[static_cast<std::size_t>(i) + 1];
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, form)) << line;
      EXPECT_EQ(match[1], std::to_string(i));
      const TNeuroPattern* pattern = patterns->Pattern(i);
      EXPECT_EQ(pattern->InputCount(), 1);
      EXPECT_EQ(pattern->OutputCount(), 1);
      EXPECT_GE(pattern->GetInput(0), -1.0);
      EXPECT_LT(pattern->GetInput(0), 1.0);
      network->SetInputs(patterns->Pattern(i));
      network->Compute();
      EXPECT_EQ(match[2], std::to_string(network->WinnerRow)) << line;
      EXPECT_EQ(match[3], std::to_string(network->WinnerColumn)) << line;
    }
  }
}

}  // namespace
}  // namespace lumivex
