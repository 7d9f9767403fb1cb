// Runs the real signgate program with piped input.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "NeuroAdaline.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::ReadFileBytes;
using testing::RunProgram;
using testing::TTempDir;

const std::string Program = LUMIVEX_APP_PATH;

TEST(Signgate, TrainsSavesReloadsAndAnswersTheFourCorners) {
  TTempDir dir;
  // Enter, then the four corners (one of them with blanks and a second
  // number on its line, one in exponent form), then the end of the input.
  const auto run = RunProgram(Program, dir.Path(), "\n0\n0\n  0.0 7\n1\n1e0\n0\n\n1\n1\n");
  EXPECT_EQ(run.ExitCode, 0) << run.Err;

  const std::string dialogue =
      "Enter 1st value: Enter 2nd value: Result: -1\r\n"
      "Enter 1st value: Enter 2nd value: Result: 1\r\n"
      "Enter 1st value: Enter 2nd value: Result: 1\r\n"
      "Enter 1st value: Enter 2nd value: Result: 1\r\n"
      "Enter 1st value: \r\n";
  const std::size_t first = run.Out.find("Enter 1st value: ");
  ASSERT_NE(first, std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.substr(first), dialogue);

  // Before the dialogue: the trained network's dump and one line end.
  const std::string dump = run.Out.substr(0, first);
  const std::string saved = ReadFileBytes(dir.File("test.net"));
  ASSERT_EQ(saved.size(), 157u);
  EXPECT_EQ(saved[0], 0);
  const auto network = TAdalineNetwork::CreateFromFile(dir.File("test.net"));
  EXPECT_EQ(dump, network->DescribeToString() + "\r\n");
  EXPECT_EQ(dump.substr(0, 45), "NodeID: 2 Node Class: TInputNeuroNode\r\nNode V");

  // The notice goes to standard error, with the bell.
  EXPECT_EQ(run.Err.substr(0, 41), "\aAn artificial neural networks library \"L");
}

TEST(Signgate, SameSeedSameRun) {
  TTempDir a, b;
  const auto first = RunProgram(Program, a.Path(), "\n", "777");
  const auto second = RunProgram(Program, b.Path(), "\n", "777");
  EXPECT_EQ(first.Out, second.Out);
  EXPECT_EQ(ReadFileBytes(a.File("test.net")), ReadFileBytes(b.File("test.net")));
}

TEST(Signgate, CommaSeparatorIsAnInputError) {
  TTempDir dir;
  const auto run = RunProgram(Program, dir.Path(), "\n1,5\n0\n");
  EXPECT_NE(run.ExitCode, 0);
  EXPECT_NE(run.Err.find("Invalid numeric input"), std::string::npos) << run.Err;
  EXPECT_TRUE(run.Out.ends_with("Enter 1st value: ")) << run.Out;
}

TEST(Signgate, EndsAtOnceWhenTheInputIsEmpty) {
  TTempDir dir;
  const auto run = RunProgram(Program, dir.Path(), "");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.Out.ends_with("\r\n\r\nEnter 1st value: \r\n"));
  EXPECT_EQ(ReadFileBytes(dir.File("test.net")).size(), 157u);
}

// Output that cannot be written (a full disk) ends the program with a
// message on standard error and a non-zero exit, never silently.
TEST(Signgate, LostOutputIsAnError) {
  testing::ExpectLostOutputIsAnError(LUMIVEX_APP_PATH, "\n1\n1\n");
}

// "test.net" that is a FIFO is refused at once instead of blocking the save.
TEST(Signgate, AFifoInPlaceOfTheFileIsRefused) {
  testing::TTempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("test.net").c_str(), 0600), 0);
  const auto run = testing::RunProgram(LUMIVEX_APP_PATH, dir.Path(), "\n");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("Cannot create file test.net"), std::string::npos) << run.Err;
}

}  // namespace
}  // namespace lumivex
