// Runs the real lumivex on bad input: numbers, line ends, control bytes,
// long fields, UTF-16, NaN in pattern files, label columns of thousands of
// values, side files that do not fit their network, and names of files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "LumivexRun.h"
#include "NeuroPattern.h"
#include "PlatformStreams.h"

namespace lumivex {
namespace {

using testing::Lumivex;
using testing::TTempDir;

TEST(LumivexReading, BadFieldsAreNamedInOneLine) {
  TTempDir dir;
  const std::string longField(10'000'000, '7');
  const struct {
    std::string Bytes;
    std::string Err;  // of import DATA --target y
  } cases[] = {
      {"x,y\n+-1,1\n", "d.csv: line 2, column \"x\": \"+-1\" is not a number"},
      {"x,y\r1,1\r2,z\r", "d.csv: line 3, column \"y\": \"z\" is not a number"},
      {std::string("x,y\n1,2\n3,a\0b\n", 13), "d.csv: line 3, column \"y\": \"a\\x00b\" is not a number"},
      {"x,y\n1," + longField + "x\n",
       "d.csv: line 2, column \"y\": \"" + std::string(60, '7') + "...\" (10000001 bytes) is not a number"},
      {std::string("\xFF\xFEx\0,\0y\0\n\0", 10), "d.csv: UTF-16 text, not UTF-8 (save the file as UTF-8)"},
      {"x,\xC3\n1,2\n", "d.csv: line 1: the name of column 2 is not UTF-8 text (byte 1 of the name)"},
  };
  for (const auto& c : cases) {
    testing::WriteFileBytes(dir.File("d.csv"), c.Bytes);
    const auto run = Lumivex(dir, {"import", "d.csv", "--target", "y", "-o", "d.pat"});
    EXPECT_EQ(run.ExitCode, 1) << c.Err;
    EXPECT_EQ(run.Err, "lumivex: " + c.Err + "\n");
  }
  EXPECT_EQ(testing::FolderEntries(dir.Path()), std::vector<std::string>{"d.csv"});

  // A number too small for a normal double is still a number.
  testing::WriteFileBytes(dir.File("d.csv"), "x,y\n1e-400,2.5e-320\n");
  const auto run = Lumivex(dir, {"import", "d.csv", "--target", "y", "-o", "d.PAT"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto patterns = TNeuroPatterns::CreateFromFile(dir.File("d.PAT"));
  EXPECT_EQ(patterns->Pattern(0)->InputValues(), std::vector<double>{0.0});
  EXPECT_EQ(patterns->Pattern(0)->OutputValues(), std::vector<double>{2.5e-320});
  // An upper-case .PAT is a pattern file too.
  const auto back = Lumivex(dir, {"export", "d.PAT", "-o", "-"});
  ASSERT_EQ(back.ExitCode, 0) << back.Err;
  EXPECT_EQ(back.Out, "in0,out0\n0,2.5e-320\n");
}

// A NaN in a pattern file is refused where it is, not scaled into 0.
TEST(LumivexReading, NaNInAPatternFileIsRefused) {
  TTempDir dir;
  TNeuroPatterns set(2, 1, 1);
  set.Pattern(0)->SetInput(0, 0.5);
  set.Pattern(1)->SetInput(0, std::numeric_limits<double>::quiet_NaN());
  set.SaveToFile(dir.File("nan.pat"));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"train", "bp", "--data", "nan.pat", "-o", "n.net"},
        std::vector<std::string>{"export", "nan.pat", "-o", "n.csv"}}) {
    const auto run = Lumivex(dir, arguments);
    EXPECT_EQ(run.ExitCode, 1) << arguments[0];
    EXPECT_EQ(run.Err, "lumivex: nan.pat: pattern 1, input 0 is nan, not a finite number\n");
  }
}

// A pattern file given as data is read as it goes; every kind of damage is
// still named as the whole file shows it, and a file past the limit is
// refused by its size before any of it is read.
TEST(LumivexReading, DamagedPatternFilesAreNamedAsAWhole) {
  TTempDir dir;
  const auto record = [](std::vector<double> inputs, std::vector<double> outputs) {
    TNeuroPattern pattern(static_cast<std::int32_t>(inputs.size()), static_cast<std::int32_t>(outputs.size()));
    for (std::size_t i = 0; i < inputs.size(); ++i) pattern.SetInput(static_cast<std::int32_t>(i), inputs[i]);
    for (std::size_t i = 0; i < outputs.size(); ++i) pattern.SetOutput(static_cast<std::int32_t>(i), outputs[i]);
    TMemoryStream stream;
    pattern.SaveToStream(stream);
    return stream.DataString();
  };
  const auto count = [](std::int32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); };
  const std::string good = count(2) + record({0.5}, {1}) + record({0.25}, {0});
  const std::string truncated = " (a pattern set record that needs more bytes than the file holds)";
  const std::string foreign = ": not a Lumivex file, or a damaged one (no network class and no pattern set reads it)";
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Message;
  } cases[] = {
      {"empty.pat", "", ": the file is empty"},
      {"three.pat", good.substr(0, 3), foreign},
      {"half.pat", good.substr(0, good.size() - 3), ": truncated at byte 49" + truncated},
      {"count.pat", count(1000) + record({1}, {1}), ": truncated at byte 28" + truncated},
      {"longer.pat", good + "x", foreign},
      {"negative.pat", count(-1), ": the pattern file holds no patterns"},
      {"zero.pat", count(0), ": the pattern file holds no patterns"},
      {"negrest.pat", count(-1) + record({1}, {1}), foreign},
      {"negcount.pat", count(1) + count(-1) + count(1), foreign},
      {"noinputs.pat", count(2) + record({}, {1}) + record({}, {1}), ": pattern 0 has no inputs"},
      {"shape.pat", count(3) + record({0.5}, {1}) + record({0.5}, {1}) + record({0.5, 1}, {1}),
       ": pattern 2 has 2 inputs and 1 outputs, pattern 0 has 1 and 1"},
      // A pattern that does not fit, in a file cut short: the file's damage first.
      {"shapecut.pat", (count(3) + record({0.5}, {1}) + record({0.5, 1}, {1}) + record({0.5}, {1})).substr(0, 83),
       ": truncated at byte 83" + truncated},
      {"inf.pat", count(2) + record({0.5}, {1}) + record({0.5}, {std::numeric_limits<double>::infinity()}),
       ": pattern 1, output 0 is inf, not a finite number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    testing::WriteFileBytes(dir.File(c.Name), c.Bytes);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"export", c.Name, "-o", "-"}, {"train", "bp", "--data", c.Name, "-o", "n.net"}}) {
      const auto run = Lumivex(dir, arguments);
      EXPECT_EQ(run.ExitCode, 1) << arguments[0];
      EXPECT_EQ(run.Err, "lumivex: " + std::string(c.Name) + c.Message + "\n") << arguments[0];
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("n.net")));

  // Past 1 GiB (a sparse file: no block of it is written, or read).
  {
    std::ofstream big(dir.File("big.pat"), std::ios::binary);
    big.seekp((std::int64_t{1} << 30), std::ios::beg);
    big.put('\0');
  }
  for (const char* option : {"--data", "--test"}) {
    const std::vector<std::string> arguments =
        option == std::string("--data")
            ? std::vector<std::string>{"train", "bp", "--data", "big.pat", "-o", "n.net"}
            : std::vector<std::string>{"train", "bp", "--data", "good.pat", "--test", "big.pat", "-o", "n.net"};
    testing::WriteFileBytes(dir.File("good.pat"), good);
    const auto run = Lumivex(dir, arguments);
    EXPECT_EQ(run.ExitCode, 1) << option;
    EXPECT_EQ(run.Err, "lumivex: big.pat: the file is too large (1073741825 bytes, more than the 1073741824 a "
                       "pattern file may hold)\n")
        << option;
  }

  // From a pipe, which cannot tell its size: the same rows, the same damage.
  const std::string lumivex = std::string("'") + LUMIVEX_APP_PATH + "'";
  const auto piped = testing::RunProgram(
      "/bin/sh", dir.Path(), "", "",
      {"-c", "cat good.pat | " + lumivex + " export /dev/stdin -o -; cat half.pat | " + lumivex +
                 " export /dev/stdin -o -"});
  EXPECT_EQ(piped.Out, "in0,out0\n0.5,1\n0.25,0\n");
  EXPECT_EQ(piped.Err, "wrote 2 rows to -\nlumivex: /dev/stdin: truncated at byte 49" + truncated + "\n");
}

// A label column of thousands of values (ids, say) is refused at once,
// unless the limit is raised.
TEST(LumivexReading, LabelValuesHaveALimit) {
  TTempDir dir;
  std::string csv = "x,id\n";
  for (int i = 0; i < 1500; ++i) csv += std::to_string(i % 7) + ",row" + std::to_string(i) + "\n";
  testing::WriteFileBytes(dir.File("ids.csv"), csv);
  auto run = Lumivex(dir, {"train", "bam", "--data", "ids.csv", "--label", "id", "-o", "ids.net"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err,
            "lumivex: ids.csv: the label column \"id\" holds more than 1000 values (raise the limit with "
            "--max-classes)\n");
  run = Lumivex(dir, {"import", "ids.csv", "--label", "id", "-o", "ids.pat", "--max-classes", "2000"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
}

// A side file whose label values do not match the network's outputs is
// refused rather than giving ragged rows.
TEST(LumivexReading, ASideFileThatDoesNotFitIsRefused) {
  TTempDir dir;
  ASSERT_EQ(Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o", "i.net",
                          "--max-epochs", "2", "--seed", "1"})
                .ExitCode,
            0);
  std::string side = testing::ReadFileBytes(dir.File("i.net.json"));
  // An old side file (no pairing kept) with a fourth label value.
  side = side.substr(0, side.find(",\n  \"network\"")) + "\n}\n";
  const auto at = side.find("\"virginica\"");
  side.insert(at + 11, ",\n    \"zebra\"");
  testing::WriteFileBytes(dir.File("i.net.json"), side);
  const auto run = Lumivex(dir, {"run", "i.net", testing::IrisFile()});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "lumivex: i.net.json: 0 targets and 4 label values, but the network has 3 outputs\n");
}

// info goes on to the next file after one it cannot describe, and a name
// that is not UTF-8 does not stop the JSON.
TEST(LumivexReading, InfoDescribesEveryFileItCan) {
  TTempDir dir;
  testing::WriteFileBytes(dir.File("or.csv"), "a,b,y\n0,0,-1\n0,1,1\n1,1,1\n");
  ASSERT_EQ(Lumivex(dir, {"train", "adaline", "--data", "or.csv", "--target", "y", "-o", "a.net", "--max-epochs",
                          "2", "--seed", "1"})
                .ExitCode,
            0);
  const std::string odd = "odd\xFF.net";
  testing::WriteFileBytes(dir.File(odd), testing::ReadFileBytes(dir.File("a.net")));
  testing::WriteFileBytes(dir.File("empty.net"), "");
  const auto run = Lumivex(dir, {"info", "--json", odd, "empty.net", "a.net"});
  EXPECT_EQ(run.ExitCode, 1);
  const auto lines = testing::Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  EXPECT_TRUE(lines[0].starts_with("{\"file\":\"odd\xEF\xBF\xBD.net\",\"kind\":\"Adaline network\"")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("{\"file\":\"a.net\",")) << lines[1];
  EXPECT_NE(lines[1].find("\"sideFile\":{\"file\":\"a.net.json\",\"kind\":\"adaline\""), std::string::npos);
  EXPECT_EQ(run.Err, "lumivex: empty.net: the file is empty\n");

  const auto map = Lumivex(dir, {"map", "a.net", "or.csv", "-o", "m.png"});
  EXPECT_EQ(map.Err, "lumivex: a.net: an Adaline network, not a self-organizing map\n");
}

}  // namespace
}  // namespace lumivex
