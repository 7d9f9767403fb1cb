// Unit tests of the command's whole-file and CSV readers and of the data set
// built on them (Text.cpp, Dataset.cpp): what a file, a pipe and a device
// give, the table's syntax and line numbers, the column roles, and the exact
// message of each kind of bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace lumivex::cli
