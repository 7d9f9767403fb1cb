// Unit tests of the command's whole-file and CSV readers and of the data set
// built on them (Text.cpp, Dataset.cpp): what a file, a pipe and a device
// give, the table's syntax and line numbers, the column roles, and the exact
// message of each kind of bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Dataset.h"
#include "TestSupport.h"
#include "Text.h"

namespace lumivex::cli {
namespace {

using lumivex::testing::TTempDir;
using lumivex::testing::WriteFileBytes;

// One CSV file in a folder of its own.
class CsvFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes) {
    WriteFileBytes(Name, bytes);
    return Name;
  }
  // The message of the TUserError body raises, with the file's name as F.
  template <typename Body>
  std::string Message(Body body) {
    try {
      body();
    } catch (const TUserError& error) {
      std::string text = error.what();
      for (std::size_t at; (at = text.find(Name)) != std::string::npos;) text.replace(at, Name.size(), "F");
      return text;
    }
    return "(no error)";
  }

  TTempDir Dir;
  const std::string Name = Dir.File("data.csv");
};

TEST_F(CsvFile, ReadFileTakesFilesPipesAndDevicesWithinTheLimit) {
  EXPECT_EQ(ReadFile(Write("abcd"), 4), "abcd");
  EXPECT_EQ(Message([&] { ReadFile(Name, 3); }), "F: the file is too large (4 bytes)");
  EXPECT_EQ(ReadFile("/dev/null", 3), "");
  EXPECT_EQ(Message([&] { ReadFile(Dir.File("none.csv"), 3); }), Dir.File("none.csv") + ": cannot open the file");
  EXPECT_EQ(Message([&] { ReadFile(Dir.Path().string(), 3); }), Dir.Path().string() + ": is a folder, not a file");

  // A FIFO cannot tell its size: it is read to its end, or to the limit.
  const std::string pipe = Dir.File("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto fed = [&](std::uint64_t limit) {
    std::jthread writer([&] {
      if (std::FILE* out = std::fopen(pipe.c_str(), "wb")) {
        std::fputs("a,b\n1,2\n", out);
        std::fclose(out);
      }
    });
    try {
      return ReadFile(pipe, limit);
    } catch (const TUserError& error) {
      return std::string(error.what());
    }
  };
  EXPECT_EQ(fed(8), "a,b\n1,2\n");
  EXPECT_EQ(fed(7), pipe + ": the file is too large (more than 7 bytes)");
}

TEST_F(CsvFile, QuotesLineEndsAndTheByteOrderMarkAreReadAsOneTable) {
  // Line 1 header (after the mark), 2 blank, 3-4 one quoted record holding a
  // line break, a comma and a doubled quote, 5 a record ended by CR alone, 6 the last.
  Write("\xEF\xBB\xBF" "a, b \r\n\r\n\"x,\ny\"\"\",2\r\n3,\"\"\r4,5");
  const TCsvTable table = ReadCsv(Name);
  EXPECT_EQ(table.Header, (std::vector<std::string>{"a", "b"}));  // names trimmed
  ASSERT_EQ(table.Rows.size(), 3u);
  EXPECT_EQ(table.Rows[0], (std::vector<std::string>{"x,\ny\"", "2"}));
  EXPECT_EQ(table.Rows[1], (std::vector<std::string>{"3", ""}));
  EXPECT_EQ(table.Rows[2], (std::vector<std::string>{"4", "5"}));
  EXPECT_EQ(table.Lines, (std::vector<std::int64_t>{3, 5, 6}));
  EXPECT_EQ(table.Column("b"), 1);
  EXPECT_EQ(table.Column("c"), -1);
  EXPECT_EQ(table.Where(1, 1), Name + ": line 5, column \"b\": ");
}

TEST_F(CsvFile, EachBrokenTableIsRefusedWithItsLine) {
  const struct {
    const char* Bytes;
    const char* Message;
  } cases[] = {
      {"", "F: the file is empty (no header row)"},
      {"\n\r\n", "F: the file is empty (no header row)"},
      {"\xFF\xFE" "a", "F: UTF-16 text, not UTF-8 (save the file as UTF-8)"},
      {"a,a\n1,2\n", "F: line 1: the header names column \"a\" twice"},
      {"a, \n1,2\n", "F: line 1: column 2 of the header has no name"},
      {"a,\xC3(\n1,2\n", "F: line 1: the name of column 2 is not UTF-8 text (byte 1 of the name)"},
      {"a,b\n1,2\n\n3\n", "F: line 4: 1 fields where the header has 2"},
      {"a,b\n\"1\n,2\n", "F: line 2: a quoted field is not closed"},
      {"a,b\n\"1\"x,2\n", "F: line 2: text after the closing quote of a field"},
  };
  for (const auto& c : cases) {
    Write(c.Bytes);
    EXPECT_EQ(Message([&] { ReadCsv(Name); }), c.Message) << c.Bytes;
  }
}

TEST_F(CsvFile, ColumnRolesSplitTheRowsIntoInputsTargetsAndLabels) {
  Write("x,t,y,kind\n1,0.5,-2,b\n3,1.5,4e1,a\n");
  const TDataset data = ReadCsvDataset(Name, {{"t"}, "kind"}, {}, true);
  EXPECT_EQ(data.InputNames, (std::vector<std::string>{"x", "y"}));  // header order, roles left out
  EXPECT_EQ(data.TargetNames, (std::vector<std::string>{"t"}));
  EXPECT_EQ(data.LabelName, "kind");
  EXPECT_EQ(data.Inputs, (std::vector<std::vector<double>>{{1, -2}, {3, 40}}));
  EXPECT_EQ(data.Targets, (std::vector<std::vector<double>>{{0.5}, {1.5}}));
  EXPECT_EQ(data.Labels, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(DistinctLabels(data, 2), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Message([&] { DistinctLabels(data, 1); }),
            "F: the label column \"kind\" holds more than 1 values (raise the limit with --max-classes)");

  // Data to run a network on may lack the answers, and names its inputs.
  const TDataset run = ReadCsvDataset(Name, {{"absent"}, "kind"}, {"y"}, false);
  EXPECT_EQ(run.InputNames, (std::vector<std::string>{"y"}));
  EXPECT_FALSE(run.HasTargets());
  EXPECT_TRUE(run.HasLabel());
}

TEST_F(CsvFile, EachBadFieldOrRoleIsRefusedWithItsPlace) {
  const struct {
    const char* Bytes;
    TColumnRoles Roles;
    const char* Message;
  } cases[] = {
      {"x,t\n1,2\n3,one\n", {{"t"}, ""}, "F: line 3, column \"t\": \"one\" is not a number"},
      {"x,t\n1,nan\n", {{"t"}, ""}, "F: line 2, column \"t\": \"nan\" is not a number"},
      {"x,t\n1,1,5\n", {{}, ""}, "F: line 2: 3 fields where the header has 2"},
      {"x,t\n1,2\n", {{"z"}, ""}, "F: no column \"z\" (the target column) in the header"},
      {"x,t\n1,2\n", {{}, "z"}, "F: no column \"z\" (the label column) in the header"},
      {"x,t\n1,2\n", {{"t", "t"}, ""}, "column \"t\" is given two roles"},
      {"x,t\n1,2\n", {{"t"}, "t"}, "column \"t\" is given two roles"},
      {"x,t\n1,2\n", {{"x"}, "t"}, "F: no input columns are left"},
      {"x,t\n", {{"t"}, ""}, "F: the file has a header but no rows"},
      {"x,t\n1,\n", {{}, "t"}, "F: line 2, column \"t\": the label is empty"},
      {"x,t\n1,a\xFF\n", {{}, "t"}, "F: line 2, column \"t\": the label is not UTF-8 text (byte 2 of the field)"},
  };
  for (const auto& c : cases) {
    Write(c.Bytes);
    EXPECT_EQ(Message([&] { ReadCsvDataset(Name, c.Roles, {}, true); }), c.Message) << c.Bytes;
  }
}

TEST(DatasetCoding, DesiredOutputsAndInputsFollowTheKind) {
  TDataset data;
  data.InputNames = {"x", "y"};
  data.TargetNames = {"t"};
  data.LabelName = "kind";
  data.Inputs = {{2, 10}, {4, 10}, {3, 10}};
  data.Targets = {{0.25}, {-3}, {0}};
  data.Labels = {"b", "a", "c"};
  const std::vector<std::string> values = {"a", "b"};  // "c" unknown: all off
  const struct {
    TNetworkKind Kind;
    std::size_t Row;
    std::vector<double> Desired;
  } cases[] = {
      {TNetworkKind::Backpropagation, 0, {0.25, 0, 1}},
      {TNetworkKind::Backpropagation, 2, {0, 0, 0}},
      {TNetworkKind::Bam, 0, {1, -1, 1}},  // targets by sign, the label +1/-1
      {TNetworkKind::Bam, 2, {-1, -1, -1}},
      {TNetworkKind::Adaline, 0, {1}},  // a target's sign
      {TNetworkKind::Adaline, 1, {-1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DesiredOutputs(c.Kind, data, c.Row, values), c.Desired) << NetworkKindName(c.Kind) << " row " << c.Row;
  }
  // Without targets the Adaline takes a two-valued label: the second is +1.
  data.TargetNames.clear();
  EXPECT_EQ(DesiredOutputs(TNetworkKind::Adaline, data, 0, values), std::vector<double>{1});
  EXPECT_EQ(DesiredOutputs(TNetworkKind::Adaline, data, 1, values), std::vector<double>{-1});

  // Min-max scaling from the rows; a constant column gives 0; the BAM codes
  // a scaled value of at least 0.5 as +1.
  TSideFile side;
  LearnScaling(data, true, side);
  EXPECT_EQ(side.Minimum, (std::vector<double>{2, 10}));
  EXPECT_EQ(side.Maximum, (std::vector<double>{4, 10}));
  EXPECT_EQ(NetworkInputs(TNetworkKind::Backpropagation, side, data, 2), (std::vector<double>{0.5, 0}));
  EXPECT_EQ(NetworkInputs(TNetworkKind::Bam, side, data, 2), (std::vector<double>{1, -1}));
  EXPECT_EQ(NetworkInputs(TNetworkKind::Bam, side, data, 0), (std::vector<double>{-1, -1}));
  LearnScaling(data, false, side);
  EXPECT_EQ(NetworkInputs(TNetworkKind::Map, side, data, 0), (std::vector<double>{2, 10}));
  EXPECT_EQ(NetworkInputs(TNetworkKind::Bam, side, data, 0), (std::vector<double>{1, 1}));  // unscaled: > 0
}

// A text column becomes one input per category of the training rows, in
// the column's place; missing numbers are filled from the training rows;
// an unknown category is refused where it stands, or coded as none.
TEST_F(CsvFile, TextColumnsAndMissingValuesBecomeTheNetworksInputs) {
  Write("x,colour,y,t\n1,red,5,0\n,blue,,1\n3,red,7,1\n8, ,9,0\n");
  TColumnRoles roles{{"t"}, ""};
  roles.Texts = {"colour"};
  const struct {
    const char* Missing;
    std::size_t Rows;
    std::vector<double> Fill;  // x, colour, y
  } cases[] = {
      {"mean", 4, {4, std::nan(""), 7}},
      {"median", 4, {3, std::nan(""), 7}},
      {"drop", 2, {}},
  };
  for (const auto& c : cases) {
    roles.Missing = c.Missing;
    TDataset data = ReadCsvDataset(Name, roles, {}, true);
    ASSERT_EQ(data.RowCount(), c.Rows) << c.Missing;
    EXPECT_EQ(data.DroppedRows, 4 - c.Rows);
    TSideFile side;
    side.Inputs = data.InputNames;
    side.Missing = c.Missing;
    LearnEncoding(data, 10, side);
    EXPECT_EQ(side.TextColumns, std::vector<std::string>{"colour"});
    ASSERT_EQ(side.Fill.size(), c.Fill.size()) << c.Missing;
    for (std::size_t i = 0; i < c.Fill.size(); ++i) {
      EXPECT_TRUE(c.Fill[i] == side.Fill[i] || (std::isnan(c.Fill[i]) && std::isnan(side.Fill[i]))) << i;
    }
    EncodeInputs(data, side, false);
    EXPECT_EQ(NetworkInputCount(side), data.InputNames.size());
    if (c.Rows == 4) {
      EXPECT_EQ(side.Categories, (std::vector<std::vector<std::string>>{{"blue", "red"}}));
      EXPECT_EQ(data.InputNames, (std::vector<std::string>{"x", "colour=blue", "colour=red", "y"}));
      EXPECT_EQ(data.Inputs[1], (std::vector<double>{side.Fill[0], 1, 0, 7}));
      EXPECT_EQ(data.Inputs[3], (std::vector<double>{8, 0, 0, 9}));  // a blank category is none
      // The one-hot inputs are not rescaled, whatever the method.
      for (const char* method : {"minmax", "standard"}) {
        LearnInputScaling(data, method, side);
        EXPECT_EQ(ScaledInputs(side, data.Inputs[0])[1], 0.0) << method;
        EXPECT_EQ(ScaledInputs(side, data.Inputs[0])[2], 1.0) << method;
      }
    } else {
      EXPECT_EQ(side.Categories, std::vector<std::vector<std::string>>{{"red"}});
      EXPECT_EQ(data.Inputs, (std::vector<std::vector<double>>{{1, 1, 5}, {3, 1, 7}}));
    }
  }

  // New rows through the training's side file.
  TSideFile side;
  side.Inputs = {"x", "colour", "y"};
  side.TextColumns = {"colour"};
  side.Categories = {{"blue", "red"}};
  Write("x,colour,y\n1,red,5\n2,green,6\n");
  TColumnRoles runRoles;
  runRoles.Texts = {"colour"};
  TDataset data = ReadCsvDataset(Name, runRoles, side.Inputs, false);
  EXPECT_EQ(Message([&] { EncodeInputs(data, side, false); }),
            "F: line 3, column \"colour\": \"green\" is not a category the network was trained on "
            "(--unknown ignore codes it as none)");
  EncodeInputs(data, side, true);
  EXPECT_EQ(data.Inputs[1], (std::vector<double>{2, 0, 0, 6}));

  // Without --missing an empty field is refused as it always was.
  Write("x,colour,t\n,red,1\n");
  roles.Missing = "error";
  EXPECT_EQ(Message([&] { ReadCsvDataset(Name, roles, {}, true); }), "F: line 2, column \"x\": \"\" is not a number");
  Write("x,colour,t\n1,,1\n");
  EXPECT_EQ(Message([&] { ReadCsvDataset(Name, roles, {}, true); }),
            "F: line 2, column \"colour\": the field is empty (--missing drop, mean or median takes such fields)");
  Write("x,colour,t\n1,red,\n");
  roles.Missing = "mean";
  EXPECT_EQ(Message([&] { ReadCsvDataset(Name, roles, {}, true); }),
            "F: line 2, column \"t\": the target is missing (--missing drop leaves such rows out)");
  roles.Missing = "drop";
  EXPECT_EQ(Message([&] { ReadCsvDataset(Name, roles, {}, true); }),
            "F: every row has a missing value (--missing drop left none)");
  Write("x,colour,t\n,red,1\n");
  roles.Missing = "mean";
  TDataset empty = ReadCsvDataset(Name, roles, {}, true);
  TSideFile emptySide;
  emptySide.Missing = "mean";
  EXPECT_EQ(Message([&] { LearnEncoding(empty, 10, emptySide); }),
            "F: column \"x\" has no values to fill its missing ones with");
  roles.Texts = {"t"};
  EXPECT_EQ(Message([&] { ReadCsvDataset(Name, roles, {}, true); }), "column \"t\" is given two roles");
}

// Targets the logistic cannot reach are scaled onto [0, 1] and back; a
// column already inside it, and every kind that codes targets by sign,
// keep their values, so such data trains as it always has.
TEST(DatasetCoding, TargetsOutsideTheLogisticsRangeAreScaled) {
  TDataset data;
  data.InputNames = {"x"};
  data.TargetNames = {"price", "share"};
  data.Inputs = {{1}, {2}, {3}};
  data.Targets = {{100, 0.5}, {300, 0}, {200, 1}};
  TSideFile side;
  LearnTargetScaling(TNetworkKind::Backpropagation, data, side);
  EXPECT_EQ(side.TargetMinimum, (std::vector<double>{100, 0}));
  EXPECT_EQ(side.TargetMaximum, (std::vector<double>{300, 1}));
  EXPECT_EQ(NetworkDesiredOutputs(TNetworkKind::Backpropagation, side, data, 2), (std::vector<double>{0.5, 1}));
  EXPECT_EQ(UnscaledTarget(side, 0, 0.25), 150.0);
  EXPECT_EQ(UnscaledTarget(side, 1, 0.25), 0.25);
  for (const TNetworkKind kind : {TNetworkKind::Adaline, TNetworkKind::Bam, TNetworkKind::Map}) {
    LearnTargetScaling(kind, data, side);
    EXPECT_TRUE(side.TargetMinimum.empty()) << NetworkKindName(kind);
  }
  data.Targets = {{0.25, 0.5}, {0, 1}, {1, 1}};
  LearnTargetScaling(TNetworkKind::Backpropagation, data, side);
  EXPECT_TRUE(side.TargetMinimum.empty());

  // Standardised inputs: the mean and the population deviation.
  data.Inputs = {{1}, {2}, {6}};
  LearnInputScaling(data, "standard", side);
  EXPECT_EQ(side.Mean, std::vector<double>{3});
  EXPECT_EQ(side.Deviation, std::vector<double>{std::sqrt(14.0 / 3.0)});
  EXPECT_EQ(ScaledInputs(side, {3})[0], 0.0);
  EXPECT_EQ(NetworkInputs(TNetworkKind::Bam, side, data, 0), std::vector<double>{-1});
  EXPECT_EQ(NetworkInputs(TNetworkKind::Bam, side, data, 2), std::vector<double>{1});
}

// Every new part of the side file reads back as it was written; a side
// file without them (as every one before) reads as before.
TEST(SideFileText, CategoriesMissingValuesAndScalesReadBack) {
  TTempDir dir;
  const std::string net = dir.File("n.net");
  TSideFile side;
  side.Kind = "bp";
  side.Inputs = {"x", "colour"};
  side.Targets = {"price"};
  side.TextColumns = {"colour"};
  side.Categories = {{"blue", "red"}};
  side.Scaled = side.Standard = true;
  side.Mean = {1, 0, 0};
  side.Deviation = {2, 1, 1};
  side.Missing = "median";
  side.Fill = {1.5, std::nan("")};
  side.TargetMinimum = {10};
  side.TargetMaximum = {20};
  WriteFileBytes(dir.File("n.net.json"), SideFileText(net, side));
  TSideFile back;
  ASSERT_TRUE(ReadSideFile(net, back));
  EXPECT_EQ(back.Categories, side.Categories);
  EXPECT_TRUE(back.Standard);
  EXPECT_EQ(back.Deviation, side.Deviation);
  EXPECT_EQ(back.Missing, "median");
  EXPECT_EQ(back.Fill[0], 1.5);
  EXPECT_TRUE(std::isnan(back.Fill[1]));
  EXPECT_EQ(back.TargetMaximum, side.TargetMaximum);
  EXPECT_EQ(SideFileText(net, back), SideFileText(net, side));

  // The scale must fit the network's inputs: a category each.
  side.Mean = {1, 0};
  WriteFileBytes(dir.File("n.net.json"), SideFileText(net, side));
  try {
    ReadSideFile(net, back = {});
    ADD_FAILURE();
  } catch (const TUserError& error) {
    EXPECT_EQ(std::string(error.what()), dir.File("n.net.json") + ": field \"scale\": 3 inputs but 2 means and 3 deviations");
  }
  TSideFile plain;
  plain.Kind = "bp";
  plain.Inputs = {"x"};
  const std::string text = SideFileText(net, plain);
  for (const char* key : {"categories", "missing", "targetScale"}) EXPECT_EQ(text.find(key), std::string::npos);
}

}  // namespace
}  // namespace lumivex::cli
