// Runs the real lumivex on bad input: numbers, line ends, control bytes,
// long fields, UTF-16, NaN in pattern files, label columns of thousands of
// values, side files that do not fit their network, and names of files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LumivexRun.h"
#include "NeuroPattern.h"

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
