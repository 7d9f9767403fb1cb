// Runs the real xorlearner with piped input and checks what it writes.
#include <gtest/gtest.h>

#include <string>

#include "NeuroBP.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::Int32At;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::TTempDir;

const std::string Prompt1 = "Enter 1st value: ";
const std::string Prompt2 = "Enter 2nd value: ";

std::string Answer(int result) {
  return Prompt1 + Prompt2 + "Result: " + std::to_string(result) + "\r\n";
}

TEST(Xorlearner, Dialogues) {
  const std::string restart = "starting again with fresh random weights";
  struct TCase {
    const char* What;
    const char* Seed;
    std::string Input;
    std::string Dialogue;  // what follows the dump and its line end
    int ExitCode;
    bool Restarts;
  };
  const TCase cases[] = {
      {"the four corners; 1e0, blanks and the rest of a line", "12345",
       "\n1\n1\n0\n0\n0 9\n1\n1e0\n  0.0\n",
       Answer(0) + Answer(0) + Answer(1) + Answer(1) + Prompt1 + "\r\n", 0, false},
      {"a first run that does not converge starts again", "2", "\n0\n0\n0\n1\n1\n0\n1\n1\n",
       Answer(0) + Answer(1) + Answer(1) + Answer(0) + Prompt1 + "\r\n", 0, true},
      {"input ends before Enter", "12345", "", Prompt1 + "\r\n", 0, false},
      {"a comma is not a decimal separator", "12345", "\n1,5\n", Prompt1, 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTempDir dir;
    const auto run = RunProgram(LUMIVEX_APP_PATH, dir.Path(), c.Input, c.Seed);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
    EXPECT_EQ(run.Err.find(restart) != std::string::npos, c.Restarts) << run.Err;
    if (c.ExitCode != 0) {
      EXPECT_NE(run.Err.find("Invalid numeric input"), std::string::npos);
    }

    const std::string file = ReadFileBytes(dir.File("bptest.net"));
    ASSERT_EQ(file.size(), 473u);
    EXPECT_EQ(Int32At(file, 4), 3);
    EXPECT_EQ(Int32At(file, 8), 2);
    EXPECT_EQ(Int32At(file, 12), 3);
    EXPECT_EQ(Int32At(file, 16), 1);
    EXPECT_EQ(file[20], 1);

    // The dump printed after training describes exactly what was saved:
    // identifiers, values and errors all travel in the file.
    const auto saved = TBackpropagationNetwork::CreateFromFile(dir.File("bptest.net"));
    EXPECT_EQ(run.Out, saved->DescribeToString() + "\r\n" + c.Dialogue);
  }
}

// Output that cannot be written (a full disk) ends the program with a
// message on standard error and a non-zero exit, never silently.
TEST(Xorlearner, LostOutputIsAnError) {
  testing::ExpectLostOutputIsAnError(LUMIVEX_APP_PATH, "\n1\n1\n");
}

// Inputs so large that the network's sums meet infinity minus infinity give
// an answer that is not a number: a clear error, never a garbage integer.
TEST(Xorlearner, AnAnswerThatIsNotANumberIsAnError) {
  testing::TTempDir dir;
  const auto run = testing::RunProgram(LUMIVEX_APP_PATH, dir.Path(), "\n1e309\n-1e309\n");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err.find("-9223372036854775808"), std::string::npos);
  EXPECT_EQ(run.Out.find("Result:"), std::string::npos);
  EXPECT_EQ(run.Out.substr(run.Out.size() - Prompt1.size() - Prompt2.size()), Prompt1 + Prompt2);
  EXPECT_NE(run.Err.find("Invalid floating point operation"), std::string::npos) << run.Err;
}

}  // namespace
}  // namespace lumivex
