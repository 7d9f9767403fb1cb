// Runs the real lumivex against what can lose or corrupt files: devices
// and FIFOs named as outputs, outputs that are inputs under another name,
// a network and a side file that are not one pair, outputs that cannot be
// created, read-only files and lost standard output.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LumivexRun.h"

namespace lumivex {
namespace {

using testing::Lumivex;
using testing::TTempDir;

// A small backpropagation network trained on iris in dir as NAME (and
// NAME.json); a few epochs are enough for files to check.
void TrainSmall(const TTempDir& dir, const std::string& name, const std::string& seed = "1") {
  const auto run = Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o",
                                 name, "--max-epochs", "3", "--seed", seed});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
}

bool IsCharacterDevice(const char* name) {
  struct stat info {};
  return ::lstat(name, &info) == 0 && S_ISCHR(info.st_mode);
}

// A device is written through and stays a device; "-" is standard output;
// a full device is an error.
TEST(LumivexOutputs, DevicesAreWrittenThroughNeverReplaced) {
  TTempDir dir;
  TrainSmall(dir, "a.net");
  for (const char* device : {"/dev/null", "/dev/stdout"}) {
    const auto run = Lumivex(dir, {"dot", "a.net", "-o", device});
    EXPECT_EQ(run.ExitCode, 0) << device << run.Err;
  }
  EXPECT_TRUE(IsCharacterDevice("/dev/null"));
  EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout") || IsCharacterDevice("/dev/stdout"));

  const auto full = Lumivex(dir, {"dot", "a.net", "-o", "/dev/full"});
  EXPECT_EQ(full.ExitCode, 1);
  EXPECT_EQ(full.Err, "lumivex: /dev/full: cannot be written (No space left on device)\n");
  EXPECT_TRUE(IsCharacterDevice("/dev/full"));

  const auto graph = Lumivex(dir, {"dot", "a.net", "-o", "-"});
  ASSERT_EQ(graph.ExitCode, 0) << graph.Err;
  EXPECT_EQ(graph.Out.substr(0, 17), "digraph lumivex {");
  EXPECT_EQ(graph.Err, "wrote -\n");
  const auto csv = Lumivex(dir, {"run", "a.net", testing::IrisFile(), "-o", "-"});
  ASSERT_EQ(csv.ExitCode, 0) << csv.Err;
  EXPECT_EQ(testing::Lines(csv.Out).size(), 151u);
  EXPECT_NE(csv.Err.find("accuracy: "), std::string::npos);

  // A FIFO whose reader is there gets the bytes and stays a FIFO.
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader = ::fork();
  if (reader == 0) {
    const std::string got = [&] {
      std::string text;
      if (std::FILE* in = std::fopen(fifo.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
        std::fclose(in);
      }
      return text;
    }();
    ::_exit(got.starts_with("digraph lumivex {") ? 0 : 1);
  }
  EXPECT_EQ(Lumivex(dir, {"dot", "a.net", "-o", "pipe"}).ExitCode, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Standard output that cannot be written ends in exit status 1.
TEST(LumivexOutputs, LostStandardOutputIsAnError) {
  TTempDir dir;
  TrainSmall(dir, "a.net");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"run", "a.net", testing::IrisFile()},
        std::vector<std::string>{"info", "a.net"}, std::vector<std::string>{"dump", "a.net"}}) {
    const auto run = testing::RunProgram(LUMIVEX_APP_PATH, dir.Path(), "", "", arguments, "/dev/full");
    EXPECT_EQ(run.ExitCode, 1) << arguments[0];
    EXPECT_NE(run.Err.find("lumivex: Standard output cannot be written"), std::string::npos) << run.Err;
  }
}

// Files are compared by identity: another name, a link or a hard link of
// an input (the side file included) is never written over.
TEST(LumivexOutputs, AnInputUnderAnotherNameIsNeverAnOutput) {
  TTempDir dir;
  TrainSmall(dir, "a.net");
  std::filesystem::copy_file(testing::IrisFile(), dir.File("iris.csv"));
  std::filesystem::create_hard_link(dir.File("iris.csv"), dir.File("hard.csv"));
  std::filesystem::create_symlink("a.net.json", dir.File("side-link"));
  const std::string net = testing::ReadFileBytes(dir.File("a.net"));
  const std::string side = testing::ReadFileBytes(dir.File("a.net.json"));
  const struct {
    std::vector<std::string> Arguments;
    std::string Err;
  } cases[] = {
      {{"run", "a.net", "iris.csv", "-o", "a.net.json"},
       "a.net.json: the output would overwrite an input file (the side file); name another output"},
      {{"run", "a.net", "iris.csv", "-o", "side-link"},
       "side-link: the output would overwrite an input file (the side file); name another output"},
      {{"run", "a.net", "iris.csv", "-o", "./hard.csv"},
       "./hard.csv: the output would overwrite an input file (the data); name another output"},
      {{"train", "bp", "--data", "iris.csv", "--label", "species", "-o", "a.net", "--curve", "./a.net"},
       "./a.net: the curve file and the network file would be one file; name two files"},
      {{"train", "bp", "--data", "iris.csv", "--label", "species", "-o", "b.net", "--curve", "b.net.json"},
       "b.net.json: the curve file and the side file would be one file; name two files"},
      {{"train", "bp", "--data", "hard.csv", "--label", "species", "-o", "iris.csv"},
       "iris.csv: the network file would overwrite an input file (the data); name another output"},
      {{"map", "a.net", "iris.csv", "-o", "a.net"},
       "a.net: the picture would overwrite an input file (the network); name another output"},
      {{"dot", "a.net", "-o", ""}, "the graph has an empty file name"},
      {{"train", "bp", "--data", "iris.csv", "--label", "species", "-o", "-"},
       "-: the network file cannot go to standard output; name a file"},
  };
  for (const auto& c : cases) {
    const auto run = Lumivex(dir, c.Arguments);
    EXPECT_EQ(run.ExitCode, 1) << c.Err;
    EXPECT_EQ(run.Err, "lumivex: " + c.Err + "\n");
  }
  EXPECT_EQ(testing::ReadFileBytes(dir.File("a.net")), net);
  EXPECT_EQ(testing::ReadFileBytes(dir.File("a.net.json")), side);
  EXPECT_EQ(testing::ReadFileBytes(dir.File("hard.csv")), testing::ReadFileBytes(testing::IrisFile()));
  EXPECT_EQ(testing::FolderEntries(dir.Path()),
            (std::vector<std::string>{"a.net", "a.net.json", "hard.csv", "iris.csv", "side-link"}));
}

// Every output is checked before training: a name that cannot be written
// fails at once, with its reason, before a single epoch.
TEST(LumivexOutputs, OutputsAreCheckedBeforeTraining) {
  TTempDir dir;
  TrainSmall(dir, "kept.net");
  ASSERT_EQ(::chmod(dir.File("kept.net").c_str(), 0444), 0);
  testing::WriteFileBytes(dir.File("file"), "");
  const struct {
    std::vector<std::string> Extra;
    std::string Err;
  } cases[] = {
      {{"-o", "nodir/x.net"}, "nodir/x.net: cannot be created: no folder nodir"},
      {{"-o", "file/x.net"}, "file/x.net: cannot be created: file is not a folder"},
      {{"-o", "x.net", "--curve", "nodir/c.csv"}, "nodir/c.csv: cannot be created: no folder nodir"},
      {{"-o", "kept.net"}, "kept.net: is read-only; it is not replaced"},
      {{"-o", "."}, ".: is a folder"},
  };
  const std::string kept = testing::ReadFileBytes(dir.File("kept.net"));
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"train", "bp", "--data", testing::IrisFile(), "--label", "species"};
    arguments.insert(arguments.end(), c.Extra.begin(), c.Extra.end());
    const auto run = Lumivex(dir, arguments);
    EXPECT_EQ(run.ExitCode, 1) << c.Err;
    EXPECT_EQ(run.Err, "lumivex: " + c.Err + "\n");  // no epoch reported
  }
  EXPECT_EQ(testing::ReadFileBytes(dir.File("kept.net")), kept);
  EXPECT_EQ(testing::FolderEntries(dir.Path()),
            (std::vector<std::string>{"file", "kept.net", "kept.net.json"}));

  // A replaced file keeps its mode.
  ASSERT_EQ(::chmod(dir.File("kept.net").c_str(), 0600), 0);
  TrainSmall(dir, "kept.net", "2");
  struct stat info {};
  ASSERT_EQ(::stat(dir.File("kept.net").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(testing::ReadFileBytes(dir.File("kept.net")), kept);
}

// The side file names the network it was written with; run refuses a
// network with another's side file, and a training that fails writes
// neither file.
TEST(LumivexOutputs, NetworkAndSideFileAreOnePair) {
  TTempDir dir;
  TrainSmall(dir, "a.net", "1");
  TrainSmall(dir, "b.net", "2");
  const std::string side = testing::ReadFileBytes(dir.File("a.net.json"));
  EXPECT_NE(side.find("\"network\": {\n    \"bytes\": "), std::string::npos) << side;

  // A label that is not UTF-8 text fails before anything is written.
  testing::WriteFileBytes(dir.File("bad.csv"), "x,y\n1,a\n2,\xff\xfe\n");
  const auto bad = Lumivex(dir, {"train", "bp", "--data", "bad.csv", "--label", "y", "-o", "a.net"});
  EXPECT_EQ(bad.ExitCode, 1);
  EXPECT_EQ(bad.Err, "lumivex: bad.csv: line 3, column \"y\": the label is not UTF-8 text (byte 1 of the field)\n");
  EXPECT_EQ(testing::ReadFileBytes(dir.File("a.net.json")), side);
  EXPECT_EQ(Lumivex(dir, {"run", "a.net", testing::IrisFile()}).ExitCode, 0);

  std::filesystem::copy_file(dir.File("b.net"), dir.File("a.net"),
                             std::filesystem::copy_options::overwrite_existing);
  const auto run = Lumivex(dir, {"run", "a.net", testing::IrisFile()});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Out.empty());
  EXPECT_TRUE(run.Err.starts_with("lumivex: a.net.json: the side file was written for another network than a.net ("))
      << run.Err;
  EXPECT_TRUE(run.Err.ends_with("); train again, or remove the side file\n")) << run.Err;
}

}  // namespace
}  // namespace lumivex
