// Runs the real lumivex on files: info and run on every demo program's files
// and on damaged ones, dump and dot, import and export, the one-line errors,
// and numbers that do not change with a decimal-comma locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "LumivexRun.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroSON.h"

namespace lumivex {
namespace {

using testing::Lumivex;
using testing::TTempDir;

// Every demo program run once, in order, in one folder: its files are the
// library's own (an Adaline, a backpropagation network, a BAM system, a map
// and a pattern set).
class LumivexDemoFiles : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so every test shares the files these four programs leave in
  // Dir; a program that fails stops the loop at the ASSERT, and the files of the programs after it
  // are never written.
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    for (const char* program : {SIGNGATE_PATH, XORLEARNER_PATH, PAIRRECALL_PATH, CLUSTERMAP_PATH}) {
      const auto run = testing::RunProgram(program, Dir->Path(), "\n", "7");
      ASSERT_EQ(run.ExitCode, 0) << program << run.Err;
    }
  }
  // Deletes the shared folder after the suite's last test; resetting the pointer leaves no pointer
  // to the freed folder.
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // Owned by the suite from SetUpTestSuite to TearDownTestSuite; the tests here only read from it
  // and write their own outputs to a local TTempDir.
  static TTempDir* Dir;
};
TTempDir* LumivexDemoFiles::Dir = nullptr;

// Cases whose expected text ends in a comma are prefixes only; the fields that follow them are
// checked with find after the loop.
TEST_F(LumivexDemoFiles, InfoRecognizesEveryKind) {
  const struct {
    const char* File;
    const char* Json;  // the file's line of info --json, less its file field
  } cases[] = {
      {"test.net", R"("kind":"Adaline network","class":"TAdalineNetwork","inputs":2,"outputs":1,"learningRate":0.7,"nodes":4,"links":3,"bytes":157})"},
      {"bptest.net", R"("kind":"backpropagation network","class":"TBackpropagationNetwork","layers":[2,3,1],"inputs":2,"outputs":1,)"},
      {"bamsystem.net", R"("kind":"BAM system","class":"TBidirectionalAssociativeMemorySystem","inputs":4,"outputs":4,)"},
      {"son.net", R"("kind":"self-organizing map","class":"TSelfOrganizingNetwork","inputs":2,"grid":[10,10],"mapNodes":100,"learningRate":[0.7,0.01],"radius":5,"period":200,"epochs":1000,"nodes":2,"links":200,"bytes":6093})"},
      {"son.pat", R"("kind":"pattern file","class":"TNeuroPatterns","patterns":150,"inputs":1,"outputs":1,"uniform":true,"bytes":3604})"},
  };
  // All five files go to a single info call, so output line i belongs to cases[i].
  std::vector<std::string> arguments{"info", "--json"};
  for (const auto& c : cases) arguments.push_back(c.File);
  const auto run = Lumivex(*Dir, arguments);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto lines = testing::Lines(run.Out);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each line opens with the file field, e.g. {"file":"test.net", and then the case's text;
    // comparing a substring of the combined length lets a prefix case carry further fields.
    const std::string prefix = std::string(R"({"file":")") + cases[i].File + "\",";
    EXPECT_EQ(lines[i].substr(0, prefix.size() + std::strlen(cases[i].Json)), prefix + cases[i].Json);
  }
  // A 2-3-1 network has 2 + 3 + 1 = 6 nodes and 2 x 3 + 3 x 1 = 9 links; its 473 bytes are also
  // the record end named in the damaged-file test.
  EXPECT_NE(lines[1].find(R"("nodes":6,"links":9,"bytes":473})"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(R"("bytes":1167})"), std::string::npos) << lines[2];

  // The text form puts the file and its kind on the first line, then indented keys, with the layer
  // sizes joined by dashes.
  const auto text = Lumivex(*Dir, {"info", "bptest.net"});
  ASSERT_EQ(text.ExitCode, 0);
  const std::string head =
      "bptest.net: backpropagation network\n  class: TBackpropagationNetwork\n  layers: 2-3-1\n";
  EXPECT_EQ(text.Out.substr(0, head.size()), head);
}

// The library's any-file loader decides: a file no network class and no
// pattern set reads whole is refused, whatever its first bytes look like,
// by every subcommand that reads a network.
TEST_F(LumivexDemoFiles, DamagedAndForeignFilesAreRefused) {
  // Every damaged case below starts from a copy of these bytes, so Dir's own file stays untouched.
  const std::string net = testing::ReadFileBytes(Dir->File("bptest.net"));
  std::string flipped = net;
  flipped[8 + 4 * 3] = 7;  // the kind byte after the three layer sizes
  std::string grown = net;
  grown[12] = 50;  // a layer of 50 nodes the counts do not hold
  // The shared message for any file that no loader reads whole.
  const std::string foreign = ": not a Lumivex file, or a damaged one (no network class and no pattern set reads it)";
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Message;
  } cases[] = {
      {"empty.net", "", ": the file is empty"},
      {"cut.net", net.substr(0, 300),
       ": truncated at byte 300 (a backpropagation network record that needs more bytes than the file holds)"},
      {"kind.net", flipped, foreign},
      {"layer.net", grown, foreign},
      {"longer.net", net + "x",
       ": 1 byte follows a backpropagation network record that ends at byte 473 (two files run together, or one "
       "damaged)"},
      {"text.csv", "a,b\n1,2\n", foreign},
      // The leading bytes of a pattern file (a count of 2), then nothing whole.
      {"half.pat", std::string("\x02\0\0\0\x01\0\0\0", 8),
       ": truncated at byte 8 (a pattern set record that needs more bytes than the file holds)"},
  };
  // A local folder keeps the damaged files out of the shared Dir; data.csv is valid, so run and
  // map can fail only on their network argument.
  TTempDir dir;
  testing::WriteFileBytes(dir.File("data.csv"), "a,b\n0,1\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    testing::WriteFileBytes(dir.File(c.Name), c.Bytes);
    // Each subcommand that reads a network must give the same single line on stderr, exit code 1
    // and an empty stdout.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"info", c.Name}, {"dump", c.Name}, {"run", c.Name, "data.csv"},
          {"map", c.Name, "data.csv", "-o", "map.png"}}) {
      const auto run = Lumivex(dir, arguments);
      EXPECT_EQ(run.ExitCode, 1) << arguments[0];
      EXPECT_EQ(run.Out, "") << arguments[0];
      EXPECT_EQ(run.Err, "lumivex: " + std::string(c.Name) + c.Message + "\n") << arguments[0];
    }
  }
  // Across every case, map never leaves its picture behind when the network fails to load.
  EXPECT_FALSE(std::filesystem::exists(dir.File("map.png")));
  // A missing file gets its own message, separate from the empty-file case.
  const auto missing = Lumivex(dir, {"info", "none.net"});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Err, "lumivex: none.net: cannot open the file\n");
}

// run on a file of every network kind, without a side file (every column an
// input, nothing scaled), answers as the library's plain calls do on the
// same file: SetInputs, Compute and the nodes' values.
TEST_F(LumivexDemoFiles, RunAnswersAsTheLibraryOnEveryKind) {
  // Holds the BAM network this test writes and the rows.csv that is rewritten for each case.
  TTempDir dir;
  // A BAM network alone, which no demo writes: two pairs of four values.
  {
    // Each row of values is one pair: the loop sets its first four entries as a pattern's inputs
    // and its last four as that pattern's outputs.
    TNeuroPatterns pairs(2, 4, 4);
    const double values[2][8] = {{1, -1, 1, -1, 1, 1, -1, -1}, {-1, -1, 1, 1, 1, -1, 1, -1}};
    for (std::int32_t p = 0; p < 2; ++p) {
      for (std::int32_t i = 0; i < 4; ++i) {
        pairs.Pattern(p)->SetInput(i, values[p][i]);
        pairs.Pattern(p)->SetOutput(i, values[p][i + 4]);
      }
    }
    // The block keeps the training objects out of the rest of the test; only the saved file is
    // used later.
    TBidirectionalAssociativeMemoryNetwork bam(4, 4);
    bam.Train(&pairs);
    bam.SaveToFile(dir.File("bam.net"));
  }
  using TRows = std::vector<std::vector<double>>;
  // The values are chosen so that std::to_string's six decimals write them exactly (0.25 becomes
  // "0.250000"), so run and the reference both see the same inputs.
  const TRows twoInputs = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0.25, 0.75}};
  const TRows fourInputs = {{1, -1, 1, -1}, {-1, -1, 1, 1}, {1, 1, 1, 1}, {-1, 1, -1, 1}};
  // The reference answer for one row: the numbers run prints for it.
  auto plain = [](TAdalineNetwork& network, const std::vector<double>& row) {
    TNeuroPattern pattern(static_cast<std::int32_t>(row.size()), 0);
    for (std::size_t i = 0; i < row.size(); ++i) pattern.SetInput(static_cast<std::int32_t>(i), row[i]);
    network.SetInputs(&pattern);
  };
  // Rows refers to the local vectors, which outlive the loop. Each Reference call reloads the
  // file, so no row's computation carries state into the next.
  const struct {
    std::string File;
    const TRows& Rows;
    std::function<std::vector<double>(const std::string&, const std::vector<double>&)> Reference;
  } cases[] = {
      {Dir->File("test.net"), twoInputs,
       [&](const std::string& file, const std::vector<double>& row) {
         auto network = TAdalineNetwork::CreateFromFile(file);
         plain(*network, row);
         network->LastOutputNode()->Compute();
         // The Adaline's answer is a single field: the value of its last output node after
         // computing only that node.
         return std::vector<double>{network->LastOutputNode()->Value};
       }},
      {Dir->File("bptest.net"), twoInputs,
       [&](const std::string& file, const std::vector<double>& row) {
         auto network = TBackpropagationNetwork::CreateFromFile(file);
         plain(*network, row);
         network->Compute();
         return std::vector<double>{network->OutputNode(0)->Value};
       }},
      {Dir->File("son.net"), twoInputs,
       [&](const std::string& file, const std::vector<double>& row) {
         auto map = TSelfOrganizingNetwork::CreateFromFile(file);
         plain(*map, row);
         map->Compute();
         // The map gives three fields: the winner's row, its column, and the winning node's value.
         return std::vector<double>{static_cast<double>(map->WinnerRow), static_cast<double>(map->WinnerColumn),
                                    map->Grid[map->WinnerRow][map->WinnerColumn]->Value};
       }},
      {Dir->File("bamsystem.net"), fourInputs,
       [&](const std::string& file, const std::vector<double>& row) {
         auto system = TBidirectionalAssociativeMemorySystem::CreateFromFile(file);
         plain(*system, row);
         system->Compute();
         // Both BAM kinds give five fields: the four output values, then the error.
         std::vector<double> out;
         for (std::int32_t j = 0; j < 4; ++j) out.push_back(system->GetOutputValue(j));
         out.push_back(system->GetError());
         return out;
       }},
      {dir.File("bam.net"), fourInputs,
       [&](const std::string& file, const std::vector<double>& row) {
         auto bam = TBidirectionalAssociativeMemoryNetwork::CreateFromFile(file);
         plain(*bam, row);
         bam->Compute();
         std::vector<double> out;
         for (std::int32_t j = 0; j < 4; ++j) out.push_back(bam->GetOutputValue(j));
         out.push_back(bam->GetError());
         return out;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    std::string csv;
    // The header is x0, x1, ... sized by the first row, e.g. "x0,x1" for twoInputs and
    // "x0,x1,x2,x3" for fourInputs.
    for (std::size_t i = 0; i < c.Rows[0].size(); ++i) {
      if (i > 0) csv += ',';
      csv += 'x' + std::to_string(i);
    }
    csv += "\n";
    for (const auto& row : c.Rows) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) csv += ',';
        csv += std::to_string(row[i]);
      }
      csv += "\n";
    }
    testing::WriteFileBytes(dir.File("rows.csv"), csv);
    // c.File is a full path, so the demo files are read from Dir while rows.csv is read from the
    // local folder.
    const auto run = Lumivex(dir, {"run", c.File, "rows.csv", "--raw-inputs"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const auto lines = testing::Lines(run.Out);
    // One header line, then one line for each input row.
    ASSERT_EQ(lines.size(), c.Rows.size() + 1) << run.Out;
    for (std::size_t r = 0; r < c.Rows.size(); ++r) {
      // Every field is a number written so that it reads back exactly.
      std::vector<double> fields;
      std::stringstream line(lines[r + 1]);
      for (std::string field; std::getline(line, field, ',');) fields.push_back(std::stod(field));
      // Exact equality holds only if run prints every number so that it reads back bit for bit.
      EXPECT_EQ(fields, c.Reference(c.File, c.Rows[r])) << lines[r + 1];
    }
  }
}

TEST_F(LumivexDemoFiles, DumpIsTheLibrarysDump) {
  const auto run = Lumivex(*Dir, {"dump", "bptest.net"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto network = TBackpropagationNetwork::CreateFromFile(Dir->File("bptest.net"));
  // dump must print byte for byte what the library's DescribeToString gives for the same file.
  EXPECT_EQ(run.Out, network->DescribeToString());
  // A pattern file loads, but dump refuses it with its own message rather than the foreign-file
  // one.
  const auto patterns = Lumivex(*Dir, {"dump", "son.pat"});
  EXPECT_EQ(patterns.ExitCode, 1);
  EXPECT_EQ(patterns.Err, "lumivex: son.pat: a pattern file, not a network file\n");
}

TEST_F(LumivexDemoFiles, DotDrawsNodesOrLayers) {
  TTempDir dir;
  // The network comes from the shared folder by its full path; the drawing is written to the local
  // folder.
  auto run = Lumivex(dir, {"dot", (Dir->Path() / "bptest.net").string(), "-o", "xor.dot"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::string xor_ = testing::ReadFileBytes(dir.File("xor.dot"));
  std::size_t arrows = 0;
  // Counts the occurrences of " -> ", moving one character past each match before searching again.
  for (std::size_t at = 0; (at = xor_.find(" -> ", at)) != std::string::npos; ++at) ++arrows;
  EXPECT_EQ(arrows, 9u);  // 2 x 3 + 3 x 1 links
  EXPECT_NE(xor_.find("\"input 0\" -> \"middle 1 0\""), std::string::npos) << xor_;

  // With the limit set at 100, the map's 200 links must appear as one labelled edge from "input"
  // to "map".
  run = Lumivex(dir, {"dot", (Dir->Path() / "son.net").string(), "-o", "map.dot", "--summary-links", "100"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(testing::ReadFileBytes(dir.File("map.dot")).find("\"input\" -> \"map\" [label=\"200 links"),
            std::string::npos);
}

TEST(LumivexFiles, ImportExportRoundTrip) {
  TTempDir dir;
  // The first line opens with a UTF-8 byte order mark. The rows end in CRLF and hold a quoted
  // header with a comma inside, a quoted field with doubled quotes, a blank line, a number padded
  // with spaces and a leading plus sign.
  testing::WriteFileBytes(dir.File("in.csv"),
                          "\xEF\xBB\xBFname,x,\"y, z\",kind\r\n"
                          "\"a \"\"1\"\"\",0.1,-2e-3,b\r\n\r\n"
                          "c, 3 ,+4,a\r\n");
  auto run = Lumivex(dir, {"import", "in.csv", "--target", "x", "--label", "kind", "-o", "set.pat"});
  // "name" is an input and does not hold numbers.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "lumivex: in.csv: line 2, column \"name\": \"a \"1\"\" is not a number\n");
  // A failed import leaves no partial output file.
  EXPECT_FALSE(std::filesystem::exists(dir.File("set.pat")));

  // The same file without the text column: the blank line has to be skipped, and " 3 " and "+4"
  // have to read as numbers.
  testing::WriteFileBytes(dir.File("in.csv"), "x,\"y, z\",kind\r\n0.1,-2e-3,b\r\n\r\n 3 ,+4,a\r\n");
  run = Lumivex(dir, {"import", "in.csv", "--target", "x", "--label", "kind", "-o", "set.pat"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // export reads back the pattern set that import wrote; -2e-3 comes back as -0.002.
  run = Lumivex(dir, {"export", "set.pat", "-o", "out.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // Inputs (y, z), then the target x and the label one-hot over a, b.
  EXPECT_EQ(testing::ReadFileBytes(dir.File("out.csv")), "in0,out0,out1,out2\n-0.002,0.1,0,1\n4,3,1,0\n");
}

// Outputs are written as the library saves a file: an output named through
// a symbolic link replaces the file the link names, and the link stays; a
// folder that does not exist is an error that leaves nothing behind.
TEST(LumivexFiles, OutputsFollowSymbolicLinks) {
  TTempDir dir;
  testing::WriteFileBytes(dir.File("in.csv"), "x,y\n1,2\n");
  ASSERT_EQ(Lumivex(dir, {"import", "in.csv", "--target", "y", "-o", "set.pat"}).ExitCode, 0);
  testing::WriteFileBytes(dir.File("target.csv"), "old\n");
  // A relative link within the same folder, pointing at target.csv.
  std::filesystem::create_symlink("target.csv", dir.File("link.csv"));
  auto run = Lumivex(dir, {"export", "set.pat", "-o", "link.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // The link is still a link after the write, not a regular file that replaced it.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.csv")));
  EXPECT_EQ(testing::ReadFileBytes(dir.File("target.csv")), "in0,out0\n1,2\n");

  // The folder "none" does not exist, so the output cannot be created.
  run = Lumivex(dir, {"export", "set.pat", "-o", "none/out.csv"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "lumivex: none/out.csv: cannot be created: no folder none\n");
  // Exactly the four files from before: the failed export left nothing behind, not even a partial
  // file.
  EXPECT_EQ(testing::FolderEntries(dir.Path()),
            (std::vector<std::string>{"in.csv", "link.csv", "set.pat", "target.csv"}));
}

TEST(LumivexFiles, ErrorsAreOneLineAndLoseNothing) {
  TTempDir dir;
  testing::WriteFileBytes(dir.File("d.csv"), "a,b,c\n1,2,3\n4,5\n");
  testing::WriteFileBytes(dir.File("ok.csv"), "a,b,c\n1,2,p\n4,5,q\n");
  testing::WriteFileBytes(dir.File("n.csv"), "a,b,c\n1,2,3\n4,5,6\n");
  // In these cases, exit 2 marks a word the command line does not know or a missing subcommand,
  // and exit 1 an error in files or values. The layers case counts 2 x 100000 + 100000 x 300 + 300
  // x 1 = 30200300 links.
  const struct {
    std::vector<std::string> Arguments;
    int Exit;
    std::string Err;
  } cases[] = {
      {{"import", "d.csv", "-o", "d.pat"}, 1, "lumivex: d.csv: line 3: 2 fields where the header has 3\n"},
      {{"import", "ok.csv", "--label", "z", "-o", "d.pat"}, 1,
       "lumivex: ok.csv: no column \"z\" (the label column) in the header\n"},
      {{"import", "ok.csv", "-o", "d.pat"}, 1, "lumivex: ok.csv: line 2, column \"c\": \"p\" is not a number\n"},
      {{"import", "ok.csv", "--label", "c", "-o", "ok.csv"}, 1,
       "lumivex: ok.csv: the pattern file would overwrite an input file (the data); name another output\n"},
      {{"train", "bp", "--data", "ok.csv", "--label", "c", "-o", "n.net", "--layers", "3,4,2"}, 1,
       "lumivex: --layers: the first size must be the 2 inputs and the last the 2 outputs of the data\n"},
      {{"train", "bp", "--data", "n.csv", "--target", "c", "-o", "n.net", "--layers", "2,100000,300,1"}, 1,
       "lumivex: --layers: 30200300 links, more than the 20000000 this command builds\n"},
      {{"train", "bp", "--data", "ok.csv", "-o", "n.net", "--label", "c", "--rate", "-1"}, 1,
       "lumivex: --rate: a learning rate cannot be negative\n"},
      {{"train", "adaline", "--data", "n.csv", "-o", "n.net"}, 1,
       "lumivex: n.csv: the Adaline has one output: name one --target column or a --label column\n"},
      {{"train", "som", "--data", "ok.csv", "--label", "c", "-o", "n.net", "--grid", "0x4"}, 1,
       "lumivex: --grid: \"0x4\" is not ROWSxCOLUMNS (1 to 1000 each)\n"},
      {{"train", "bp", "--data", "ok.csv", "-o", "n.net", "--init", "zero"}, 2,
       "lumivex: --init: zero not in {classic,scaled} (see --help)\n"},
      {{"frobnicate"}, 2,
       "lumivex: \"frobnicate\" is not a subcommand (info, dump, import, export, train, cv, run, map, curve, "
       "weights, dot; see --help)\n"},
      {{"train", "mlp"}, 2, "lumivex: \"mlp\" is not a kind of network (bp, adaline, som, bam; see --help)\n"},
      {{}, 2, "lumivex: A subcommand is required (see --help)\n"},
      {{"run", "ok.csv", "ok.csv"}, 1,
       "lumivex: ok.csv: not a Lumivex file, or a damaged one (no network class and no pattern set reads it)\n"},
  };
  // One case names ok.csv as both input and output, so its bytes are compared after all the runs.
  const std::string before = testing::ReadFileBytes(dir.File("ok.csv"));
  for (const auto& c : cases) {
    // The expected message is unique to each case and identifies it in a failure.
    SCOPED_TRACE(c.Err);
    const auto run = Lumivex(dir, c.Arguments);
    EXPECT_EQ(run.ExitCode, c.Exit);
    EXPECT_EQ(run.Err, c.Err);
  }
  // No case may change an input or leave any output behind.
  EXPECT_EQ(testing::ReadFileBytes(dir.File("ok.csv")), before);
  EXPECT_FALSE(std::filesystem::exists(dir.File("d.pat")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("n.net")));
}

TEST(LumivexFiles, HelpForEverySubcommand) {
  TTempDir dir;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"}, {"info", "--help"}, {"train", "bp", "--help"},
                                             {"train", "som", "--help"}, {"map", "--help"}}) {
    const auto run = Lumivex(dir, arguments);
    EXPECT_EQ(run.ExitCode, 0);
    // Every help text, the top-level one and each subcommand's, has to mention --help.
    EXPECT_NE(run.Out.find("--help"), std::string::npos) << run.Out;
  }
  // train som's help has to list its grid option.
  EXPECT_NE(Lumivex(dir, {"train", "som", "--help"}).Out.find("--grid"), std::string::npos);
}

// The same commands under a decimal-comma locale read and write the same
// bytes as under the C locale.
TEST(LumivexFiles, DecimalCommaLocaleChangesNothing) {
  // Probes for the locale first; machines without it skip the test instead of failing it.
  const char* locale = "de_DE.UTF-8";
  locale_t probe = ::newlocale(LC_ALL_MASK, locale, static_cast<locale_t>(0));
  if (probe == static_cast<locale_t>(0)) GTEST_SKIP() << "no " << locale << " locale on this machine";
  ::freelocale(probe);

  // runAll sets LC_ALL in this process's environment, from which the runs take their locale, or
  // clears it when given null.
  auto runAll = [](const char* lcAll) {
    if (lcAll) {
      ::setenv("LC_ALL", lcAll, 1);
    } else {
      ::unsetenv("LC_ALL");
    }
    TTempDir dir;
    std::string out;
    // Each command reads what the one before it wrote; --seed 1 fixes training, so both passes can
    // match byte for byte.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"import", testing::IrisFile(), "--label", "species", "-o", "iris.pat"},
             {"export", "iris.pat", "-o", "back.csv"},
             {"train", "som", "--data", "back.csv", "--target", "out0", "--target", "out1", "--target",
              "out2", "-o", "som.net", "--grid", "3x3", "--epochs", "5", "--seed", "1", "--curve", "c.csv"},
             {"map", "som.net", "back.csv", "-o", "map.png"},
             {"run", "som.net", "back.csv", "-o", "winners.csv"},
             {"info", "som.net"},
             {"dump", "som.net"}}) {
      const auto run = Lumivex(dir, arguments);
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      out += run.Out;
    }
    // The result is every command's stdout followed by the bytes of these files; map.png is not
    // among them.
    for (const char* file : {"iris.pat", "back.csv", "som.net", "som.net.json", "c.csv", "winners.csv"}) {
      out += testing::ReadFileBytes(dir.File(file));
    }
    ::unsetenv("LC_ALL");
    return out;
  };
  const std::string plain = runAll(nullptr);
  const std::string comma = runAll(locale);
  // The plain pass must contain "0.1", so a writer that used a decimal comma would make the two
  // passes differ.
  EXPECT_NE(plain.find("0.1"), std::string::npos);
  EXPECT_EQ(plain, comma);
}

}  // namespace
}  // namespace lumivex
