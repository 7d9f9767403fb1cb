// Runs the real lumivex train with held-out rows and its stopping rules,
// on data whose answer is known: the record repeats the training byte for
// byte, patience keeps the best epoch's network, the target error stops
// where the curve crosses it; and the options' one-line refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LumivexRun.h"

namespace lumivex {
namespace {

using testing::Lumivex;
using testing::TTempDir;

// The text of a JSON field's value as it stands in the side file
// ("seed": 123 gives "123"); empty when the field is missing.
std::string FieldText(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\": ";
  const auto at = json.find(key);
  if (at == std::string::npos) return "";
  const auto start = at + key.size();
  return json.substr(start, json.find_first_of(",\n}", start) - start);
}

// A training without a seed prints the one it drew and records it; the
// recorded seed and options give the same network and side file again.
TEST(LumivexHeldOut, TheRecordRepeatsTheTraining) {
  TTempDir dir;
  const std::vector<std::string> options{"train", "bp", "--data", testing::IrisFile(), "--label", "species",
                                         "--max-epochs", "150", "--validation-split", "0.2", "--patience", "20"};
  std::vector<std::string> first = options;
  first.insert(first.end(), {"-o", "first.net"});
  const auto run = testing::RunProgram(LUMIVEX_APP_PATH, dir.Path(), "", "", first);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::string side = testing::ReadFileBytes(dir.File("first.net.json"));
  // The seed is kept as text: readers round JSON numbers above 2^53.
  const std::string quoted = FieldText(side, "seed");
  ASSERT_TRUE(quoted.size() > 2 && quoted.front() == '"' && quoted.back() == '"') << side;
  const std::string seed = quoted.substr(1, quoted.size() - 2);
  EXPECT_TRUE(run.Err.starts_with("seed: " + seed + "\n")) << run.Err;
  // Stratified: a fifth of each species' 50 rows.
  EXPECT_EQ(FieldText(side, "trainingRows"), "120");
  EXPECT_EQ(FieldText(side, "heldOutRows"), "30");
  EXPECT_EQ(FieldText(side, "library"), "\"1.1.0\"");
  for (const char* field : {"epochs", "stopReason", "trainingError", "trainingAccuracy", "heldOutError",
                            "heldOutAccuracy"}) {
    EXPECT_FALSE(FieldText(side, field).empty()) << field;
  }

  std::vector<std::string> again = options;
  again.insert(again.end(), {"-o", "first.net", "--seed", seed});
  TTempDir other;
  ASSERT_EQ(Lumivex(other, again).ExitCode, 0);
  EXPECT_EQ(testing::ReadFileBytes(other.File("first.net")), testing::ReadFileBytes(dir.File("first.net")));
  EXPECT_EQ(testing::ReadFileBytes(other.File("first.net.json")), side);

  // info shows the record, with the command that repeats it.
  const auto info = Lumivex(dir, {"info", "first.net"});
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  EXPECT_NE(info.Out.find("  side file first.net.json:\n    kind: bp\n"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("    classes: setosa, versicolor, virginica\n    scaling: minmax\n"), std::string::npos);
  EXPECT_NE(info.Out.find("    command: lumivex train bp --data " + testing::IrisFile() +
                          " --label species --scale minmax --layers 4,7,3 --rate 0.1 --momentum 0.6 --init "
                          "scaled --max-epochs 150 --validation-split 0.2 --patience 20 --seed " + seed + "\n"),
            std::string::npos)
      << info.Out;
  const auto sideInfo = Lumivex(dir, {"info", "first.net.json"});
  ASSERT_EQ(sideInfo.ExitCode, 0) << sideInfo.Err;
  EXPECT_TRUE(sideInfo.Out.starts_with("first.net.json: side file of a bp network (first.net)\n")) << sideInfo.Out;
}

// Held-out rows whose answers contradict the training rows: the better the
// network learns, the worse the held-out error, so patience stops early and
// keeps the best epoch's network: the very network a training of that many
// epochs gives.
TEST(LumivexHeldOut, PatienceKeepsTheBestNetwork) {
  TTempDir dir;
  testing::WriteFileBytes(dir.File("train.csv"), "a,b,y\n0,0,0\n0,1,1\n1,0,1\n1,1,1\n");
  testing::WriteFileBytes(dir.File("flipped.csv"), "a,b,y\n0,0,1\n0,1,0\n1,0,0\n1,1,0\n");
  const std::vector<std::string> options{"train", "bp", "--data", "train.csv", "--target", "y", "--seed", "5",
                                         "--rate", "0.5", "--scale", "none"};
  std::vector<std::string> arguments = options;
  arguments.insert(arguments.end(), {"--test", "flipped.csv", "--patience", "25", "-o", "best.net", "--curve",
                                     "curve.csv"});
  const auto run = Lumivex(dir, arguments);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::string side = testing::ReadFileBytes(dir.File("best.net.json"));
  EXPECT_EQ(FieldText(side, "stopReason"), "\"patience\"");
  const std::string kept = FieldText(side, "keptEpoch");
  ASSERT_FALSE(kept.empty()) << side;
  EXPECT_EQ(std::stoll(FieldText(side, "epochs")), std::stoll(kept) + 25);
  EXPECT_NE(run.Err.find("the held-out error has not improved for 25 epochs; kept the network of epoch " + kept),
            std::string::npos)
      << run.Err;

  // The curve's held-out error is lowest at the kept epoch.
  const auto curve = testing::Lines(testing::ReadFileBytes(dir.File("curve.csv")));
  ASSERT_EQ(curve[0], "epoch,error,recognised,heldout_error,heldout_recognised,heldout_r2");
  double lowest = 1e9;
  std::string lowestEpoch;
  for (std::size_t r = 1; r < curve.size(); ++r) {
    const auto fields = curve[r];
    const auto third = fields.find(',', fields.find(',', fields.find(',') + 1) + 1);
    const double held = std::stod(fields.substr(third + 1));
    if (held < lowest) {
      lowest = held;
      lowestEpoch = fields.substr(0, fields.find(','));
    }
  }
  EXPECT_EQ(lowestEpoch, kept);

  arguments = options;
  arguments.insert(arguments.end(), {"--max-epochs", kept, "-o", "short.net"});
  ASSERT_EQ(Lumivex(dir, arguments).ExitCode, 0);
  EXPECT_EQ(testing::ReadFileBytes(dir.File("best.net")), testing::ReadFileBytes(dir.File("short.net")));
}

// Each progress line shows the epoch's shares of the curve as percentages in
// the kind's words: four rows of each, so the shares are quarters.
TEST(LumivexHeldOut, ProgressShowsTheSharesAsPercentagesInTheKindsWords) {
  TTempDir dir;
  testing::WriteFileBytes(dir.File("train.csv"), "a,b,y\n0,0,0\n0,1,1\n1,0,1\n1,1,1\n");
  testing::WriteFileBytes(dir.File("flipped.csv"), "a,b,y\n0,0,1\n0,1,0\n1,0,0\n1,1,0\n");
  const auto run = Lumivex(dir, {"train", "bp", "--data", "train.csv", "--target", "y", "--seed", "5", "--rate",
                                 "0.5", "--scale", "none", "--test", "flipped.csv", "--max-epochs", "200", "-o",
                                 "n.net", "--curve", "curve.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto curve = testing::Lines(testing::ReadFileBytes(dir.File("curve.csv")));
  const auto percent = [](const std::string& share) {
    char text[16];
    std::snprintf(text, sizeof text, "%g %%", std::stod(share) * 100);
    return std::string(text);
  };
  int shown = 0;
  for (const std::string& line : testing::Lines(run.Err)) {
    if (!line.starts_with("epoch ")) continue;
    const std::size_t epoch = std::stoul(line.substr(6));
    ASSERT_LT(epoch, curve.size());
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = curve[epoch].find(',', start)) != std::string::npos; start = comma + 1)
      fields.push_back(curve[epoch].substr(start, comma - start));
    fields.push_back(curve[epoch].substr(start));
    ASSERT_EQ(fields.size(), 6u) << curve[epoch];
    EXPECT_NE(line.find(", " + percent(fields[2]) + " within 0.2, held-out error "), std::string::npos) << line;
    EXPECT_NE(line.find(", " + percent(fields[4]) + " within 0.2, rate 0.5"), std::string::npos) << line;
    ++shown;
  }
  EXPECT_EQ(shown, 10);
  EXPECT_NE(run.Err.find("\nheld-out rows: 4, error "), std::string::npos) << run.Err;

  const auto adaline = Lumivex(dir, {"train", "adaline", "--data", "train.csv", "--target", "y", "--seed", "5",
                                     "--test", "flipped.csv", "-o", "a.net"});
  ASSERT_EQ(adaline.ExitCode, 0) << adaline.Err;
  EXPECT_NE(adaline.Err.find(" right in a row, held-out error "), std::string::npos) << adaline.Err;
  EXPECT_NE(adaline.Err.find(" with the right sign\n"), std::string::npos) << adaline.Err;
}

// The curve's last columns hold the held-out accuracy (a label) and R2 (targets,
// in the data's units) of each epoch: at the kept epoch, the numbers the record
// keeps for the saved network.
TEST(LumivexHeldOut, CurveEndsWithTheHeldOutAccuracyAndR2) {
  TTempDir dir;
  std::string csv = "a,b,y,kind\n";
  for (int i = 0; i < 60; ++i) {
    const double a = (i * 7 % 60) / 60.0, b = (i * 13 % 60) / 60.0;
    csv += std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(10 * a + 5 * b) + "," +
           (a > b ? "p" : "q") + "\n";
  }
  testing::WriteFileBytes(dir.File("d.csv"), csv);
  const struct {
    std::vector<std::string> Roles;
    std::string Columns;                // after heldout_recognised
    std::vector<std::string> Fields;    // the record's, in the columns' order
  } cases[] = {
      {{"--target", "y", "--text", "kind"}, ",heldout_r2", {"heldOutR2"}},
      {{"--label", "kind", "--patience", "4"}, ",heldout_accuracy", {"heldOutAccuracy"}},
      {{"--label", "kind"}, ",heldout_accuracy", {"heldOutAccuracy"}},
      {{"--target", "y", "--label", "kind", "--patience", "3"}, ",heldout_accuracy,heldout_r2",
       {"heldOutAccuracy", "heldOutR2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"train", "bp", "--data", "d.csv", "--seed", "3",
                                       "--validation-split", "0.25", "--max-epochs", "40", "--rate", "0.5",
                                       "-o", "n.net", "--curve", "c.csv"};
    arguments.insert(arguments.end(), c.Roles.begin(), c.Roles.end());
    const auto run = Lumivex(dir, arguments);
    ASSERT_EQ(run.ExitCode, 0) << c.Columns << run.Err;
    const auto curve = testing::Lines(testing::ReadFileBytes(dir.File("c.csv")));
    ASSERT_EQ(curve[0], "epoch,error,recognised,heldout_error,heldout_recognised" + c.Columns);
    const std::string side = testing::ReadFileBytes(dir.File("n.net.json"));
    const std::string kept = FieldText(side, "keptEpoch");
    const std::string row = curve[kept.empty() ? curve.size() - 1 : std::stoul(kept)];
    std::vector<std::string> fields;
    for (std::size_t start = 0, comma = 0; comma != std::string::npos; start = comma + 1) {
      comma = row.find(',', start);
      fields.push_back(row.substr(start, comma - start));
    }
    ASSERT_EQ(fields.size(), 5 + c.Fields.size()) << row;
    for (std::size_t f = 0; f < c.Fields.size(); ++f) {
      const std::string recorded = FieldText(side, c.Fields[f]);
      ASSERT_FALSE(recorded.empty()) << c.Fields[f] << side;
      EXPECT_EQ(std::stod(fields[5 + f]), std::stod(recorded)) << c.Fields[f] << " " << row;
    }
  }
  // Without held-out rows the curve keeps its three columns.
  const auto run = Lumivex(dir, {"train", "bp", "--data", "d.csv", "--target", "y", "--label", "kind", "--seed",
                                 "3", "--max-epochs", "2", "-o", "n.net", "--curve", "c.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(testing::Lines(testing::ReadFileBytes(dir.File("c.csv")))[0], "epoch,error,recognised");
}

// The target error stops training at the first epoch whose error reaches it.
TEST(LumivexHeldOut, TargetErrorStopsWhereTheCurveCrossesIt) {
  TTempDir dir;
  const auto run = Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "--seed", "2",
                                 "--target-error", "0.1", "-o", "t.net", "--curve", "curve.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto curve = testing::Lines(testing::ReadFileBytes(dir.File("curve.csv")));
  ASSERT_GE(curve.size(), 3u);
  auto error = [&](std::size_t row) {
    const auto comma = curve[row].find(',');
    return std::stod(curve[row].substr(comma + 1));
  };
  EXPECT_LE(error(curve.size() - 1), 0.1);
  for (std::size_t r = 1; r + 1 < curve.size(); ++r) EXPECT_GT(error(r), 0.1) << curve[r];
  const std::string epochs = std::to_string(curve.size() - 1);
  EXPECT_NE(run.Err.find("\nstopped after " + epochs + " epochs: the training error "), std::string::npos)
      << run.Err;
  EXPECT_EQ(FieldText(testing::ReadFileBytes(dir.File("t.net.json")), "stopReason"), "\"target-error\"");
}

TEST(LumivexHeldOut, BadOptionsAreRefusedInOneLine) {
  TTempDir dir;
  const std::string iris = testing::IrisFile();
  const struct {
    std::vector<std::string> Arguments;
    std::string Seed;  // LUMIVEX_SEED
    std::string Err;
  } cases[] = {
      {{"bp", "--validation-split", "1.5"}, "", "--validation-split: a share between 0 and 1 (0.2 holds out a fifth of the rows)"},
      {{"bp", "--validation-split", "0.2", "--test", iris}, "",
       "--test and --validation-split: give one source of held-out rows, not both"},
      {{"bp", "--patience", "5"}, "", "--patience: needs held-out rows (--test FILE or --validation-split SHARE)"},
      {{"bp", "--target-error", "-1"}, "", "--target-error: a mean absolute error of 0 or more"},
      {{"bp", "--min-delta", "0.01"}, "", "--min-delta: only with --patience"},
      {{"bp", "--validation-split", "0.2", "--patience", "5", "--min-delta", "-0.1"}, "",
       "--min-delta: an improvement of 0 or more"},
      {{"adaline", "--validation-split", "0.2", "--patience", "5", "--min-delta", "nan"}, "",
       "--min-delta: an improvement of 0 or more"},
      {{"bp", "--seed", "-3"}, "", "--seed: \"-3\" is not a whole number from 0 to 18446744073709551615"},
      {{"bp", "--seed", "18446744073709551616"}, "",
       "--seed: \"18446744073709551616\" is not a whole number from 0 to 18446744073709551615"},
      {{"bp"}, "abc", "LUMIVEX_SEED: \"abc\" is not a whole number from 0 to 18446744073709551615"},
      {{"bp", "--hidden", "8", "--layers", "4,8,3"}, "", "--hidden and --layers: give one of them"},
      {{"bp", "--hidden", "8,0"}, "", "--hidden: \"8,0\" is not a list of layer sizes (whole numbers from 1)"},
      {{"bp", "--test", "absent.csv"}, "", "absent.csv: cannot open the file"},
      // Not finite or out of range: a NaN rate would save a network of NaNs.
      {{"bp", "--rate", "nan"}, "", "--rate: a learning rate must be a finite number"},
      {{"adaline", "--rate", "inf"}, "", "--rate: a learning rate must be a finite number"},
      {{"bp", "--momentum", "inf"}, "", "--momentum: from 0 up to (not including) 1"},
      {{"bp", "--momentum", "-1"}, "", "--momentum: from 0 up to (not including) 1"},
      {{"bp", "--max-epochs", "0"}, "", "--max-epochs: at least 1 epoch"},
      {{"som", "--epochs", "0"}, "", "--epochs: at least 1 epoch"},
      {{"som", "--rate", "5:0"}, "", "--rate: the map's rates lie between 0 and 1"},
      {{"som", "--radius", "2147483647"}, "", "--radius: from 0 to 1000 nodes"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"train"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    arguments.insert(arguments.end(), {"--data", iris, "--label", "species", "-o", "x.net"});
    const auto run = testing::RunProgram(LUMIVEX_APP_PATH, dir.Path(), "", c.Seed, arguments);
    EXPECT_EQ(run.ExitCode, 1) << c.Err;
    EXPECT_EQ(run.Err, "lumivex: " + c.Err + "\n");
  }
  EXPECT_EQ(testing::FolderEntries(dir.Path()), std::vector<std::string>{});

  // --hidden gives the middle layers; the data gives the first and last.
  const auto run = Lumivex(dir, {"train", "bp", "--data", iris, "--label", "species", "-o", "h.net", "--hidden",
                                 "5,4", "--max-epochs", "2", "--seed", "1"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(Lumivex(dir, {"info", "h.net"}).Out.find("  layers: 4-5-4-3\n"), std::string::npos);
}

}  // namespace
}  // namespace lumivex
