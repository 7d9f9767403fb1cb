// Runs the real lumivex on what it reports and how a patience stops it:
// the held-out accuracy watched for a label (eight classes, where the
// error's lowest point is an untrained network), the warnings for a kept
// network that learned nothing, --json on train, run and cv, run --proba,
// the map's twenty colours and a one-row curve.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "LumivexRun.h"

namespace lumivex {
namespace {

using nlohmann::json;
using testing::Lumivex;
using testing::TTempDir;

std::string BlobsFile() { return std::string(LUMIVEX_TEST_DATA) + "/blobs8.csv"; }

// The fields of a CSV line without quotes.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
    fields.push_back(line.substr(start, comma - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Eight classes of 500 rows: the one-hot outputs' error is lowest after an
// epoch or two (the outputs fall towards 0 everywhere, naming no class),
// so watching it kept a network of chance accuracy; the accuracy goes on.
TEST(LumivexReports, PatienceWatchesTheHeldOutAccuracyOfALabel) {
  TTempDir dir;
  const auto run = Lumivex(dir, {"train", "bp", "--data", BlobsFile(), "--label", "cls", "--validation-split", "0.2",
                                 "--patience", "10", "--seed", "1", "-o", "b.net", "--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const json summary = json::parse(run.Out);
  EXPECT_EQ(summary["stopReason"], "patience");
  const std::int64_t kept = summary["keptEpoch"];
  EXPECT_GT(kept, 20);
  EXPECT_EQ(summary["epochs"], kept + 10);
  EXPECT_GE(summary["heldOutAccuracy"].get<double>(), 0.85);
  EXPECT_EQ(summary["warnings"], json::array());
  EXPECT_NE(run.Err.find("the held-out accuracy has not improved for 10 epochs; kept the network of epoch " +
                         std::to_string(kept) + " (held-out accuracy "),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(run.Err.find("warning"), std::string::npos) << run.Err;

  // A least improvement of a fifth is never reached: the patience runs out
  // ten epochs after the first, yet the best of them is the network kept.
  const auto strict = Lumivex(dir, {"train", "bp", "--data", BlobsFile(), "--label", "cls", "--validation-split",
                                    "0.2", "--patience", "10", "--min-delta", "0.2", "--seed", "1", "-o", "s.net",
                                    "--json"});
  ASSERT_EQ(strict.ExitCode, 0) << strict.Err;
  EXPECT_NE(strict.Err.find("the held-out accuracy has not improved by at least 0.2 for 10 epochs"),
            std::string::npos)
      << strict.Err;
  const json strictSummary = json::parse(strict.Out);
  EXPECT_EQ(strictSummary["epochs"], 11);
  EXPECT_GT(strictSummary["keptEpoch"].get<std::int64_t>(), 1);
  EXPECT_LT(strictSummary["heldOutAccuracy"].get<double>(), summary["heldOutAccuracy"].get<double>());
  EXPECT_EQ(strictSummary["options"]["min-delta"], 0.2);
}

// A network that cannot learn (a rate of 0) keeps its first epoch: both
// warnings say so, on standard error and in the JSON summary.
TEST(LumivexReports, AKeptNetworkThatLearnedNothingIsWarnedOf) {
  TTempDir dir;
  const auto run = Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "--rate", "0",
                                 "--validation-split", "0.2", "--patience", "5", "--seed", "3", "-o", "n.net",
                                 "--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const json summary = json::parse(run.Out);
  EXPECT_EQ(summary["keptEpoch"], 1);
  EXPECT_EQ(summary["epochs"], 6);
  ASSERT_EQ(summary["warnings"].size(), 2u) << run.Out;
  for (const auto& warning : summary["warnings"]) {
    EXPECT_NE(run.Err.find(warning.get<std::string>() + "\n"), std::string::npos) << warning;
  }
  EXPECT_TRUE(summary["warnings"][0].get<std::string>().starts_with("warning: kept the network of epoch 1 of 6"));
  EXPECT_TRUE(summary["warnings"][1].get<std::string>().ends_with(
      "no better than naming the most common class for every row (0.3333)"))
      << summary["warnings"][1];
}

// Without a patience the held-out rows are still scored at the end: a
// network no better than chance on them is warned of, and one that learned
// is not.
TEST(LumivexReports, WithoutAPatienceANetworkAtChanceIsWarnedOfToo) {
  TTempDir dir;
  const auto still = Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "--rate", "0",
                                   "--validation-split", "0.2", "--max-epochs", "3", "--seed", "3", "-o", "n.net"});
  ASSERT_EQ(still.ExitCode, 0) << still.Err;
  EXPECT_NE(still.Err.find(" is no better than naming the most common class for every row (0.3333)\n"),
            std::string::npos)
      << still.Err;
  const auto learned = Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species",
                                     "--validation-split", "0.2", "--max-epochs", "300", "--seed", "3", "-o",
                                     "l.net"});
  ASSERT_EQ(learned.ExitCode, 0) << learned.Err;
  EXPECT_EQ(learned.Err.find("warning:"), std::string::npos) << learned.Err;
}

// train --json: one document on standard output, what the side file
// records and the summary's lines, the seed as text; the files are the
// ones a training without it writes.
TEST(LumivexReports, TrainJsonIsTheRecordAndTheSummary) {
  TTempDir dir;
  const std::vector<std::string> options{"train", "bp", "--data", testing::IrisFile(), "--label", "species",
                                         "--max-epochs", "30", "--seed", "18446744073709551557", "--curve", "c.csv"};
  std::vector<std::string> arguments = options;
  arguments.insert(arguments.end(), {"-o", "j.net", "--json"});
  const auto run = Lumivex(dir, arguments);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const json summary = json::parse(run.Out);
  EXPECT_EQ(summary["seed"], "18446744073709551557");
  EXPECT_EQ(summary["stopReason"], "epoch-limit");
  EXPECT_EQ(summary["stopText"], "stopped at the limit of 30 epochs");
  EXPECT_EQ(summary["network"], "j.net");
  EXPECT_EQ(summary["sideFile"], "j.net.json");
  EXPECT_EQ(summary["curve"], "c.csv");
  const json side = json::parse(testing::ReadFileBytes(dir.File("j.net.json")));
  for (const char* key : {"epochs", "trainingRows", "trainingError", "trainingAccuracy", "options", "library"}) {
    EXPECT_EQ(summary[key], side["training"][key]) << key;
  }
  EXPECT_TRUE(run.Err.starts_with("seed: 18446744073709551557\n")) << run.Err;

  arguments = options;
  arguments.insert(arguments.end(), {"-o", "t.net"});
  const auto text = Lumivex(dir, arguments);
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  EXPECT_EQ(text.Out, "wrote t.net and t.net.json\n");
  EXPECT_EQ(testing::ReadFileBytes(dir.File("t.net")), testing::ReadFileBytes(dir.File("j.net")));

  // A BAM's summary line is in it too.
  const auto bam = Lumivex(dir, {"train", "bam", "--data", testing::IrisFile(), "--label", "species", "-o",
                                 "m.net", "--seed", "1", "--json"});
  ASSERT_EQ(bam.ExitCode, 0) << bam.Err;
  EXPECT_TRUE(json::parse(bam.Out)["summary"].get<std::string>().starts_with("stored 150 pairs in ")) << bam.Out;
}

// run --proba: the class outputs divided by their sum, the class named as
// without it; run --json: the accuracy and matrix the text prints.
TEST(LumivexReports, RunWritesProbabilitiesAndAJsonSummary) {
  TTempDir dir;
  ASSERT_EQ(Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o", "i.net",
                          "--max-epochs", "200", "--seed", "1"})
                .ExitCode,
            0);
  const auto plain = Lumivex(dir, {"run", "i.net", testing::IrisFile(), "-o", "plain.csv", "--confusion"});
  ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
  const auto proba = Lumivex(dir, {"run", "i.net", testing::IrisFile(), "-o", "proba.csv", "--proba"});
  ASSERT_EQ(proba.ExitCode, 0) << proba.Err;
  const auto raw = testing::Lines(testing::ReadFileBytes(dir.File("plain.csv")));
  const auto shares = testing::Lines(testing::ReadFileBytes(dir.File("proba.csv")));
  ASSERT_EQ(raw.size(), 151u);
  ASSERT_EQ(shares.size(), 151u);
  EXPECT_EQ(shares[0], "setosa,versicolor,virginica,predicted");
  for (std::size_t r = 1; r < raw.size(); ++r) {
    const auto out = Fields(raw[r]), p = Fields(shares[r]);
    ASSERT_EQ(p.size(), 4u);
    const double sum = std::stod(out[0]) + std::stod(out[1]) + std::stod(out[2]);
    double total = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(std::stod(p[k]), std::stod(out[k]) / sum, 1e-15) << shares[r];
      total += std::stod(p[k]);
    }
    EXPECT_NEAR(total, 1.0, 1e-12) << shares[r];
    EXPECT_EQ(p[3], out[3]) << r;
  }

  const auto summary = Lumivex(dir, {"run", "i.net", testing::IrisFile(), "-o", "j.csv", "--confusion", "--json"});
  ASSERT_EQ(summary.ExitCode, 0) << summary.Err;
  const json report = json::parse(summary.Out);
  EXPECT_EQ(report["rows"], 150);
  EXPECT_EQ(report["scored"], 150);
  const std::size_t right = report["right"];
  EXPECT_NE(plain.Out.find("(" + std::to_string(right) + " of 150)"), std::string::npos) << plain.Out;
  EXPECT_EQ(report["classes"], json::array({"setosa", "versicolor", "virginica"}));
  // Rows: the three classes and (other); columns: the three and (none).
  ASSERT_EQ(report["confusion"].size(), 4u);
  std::size_t diagonal = 0, total = 0;
  for (std::size_t a = 0; a < 4; ++a) {
    ASSERT_EQ(report["confusion"][a].size(), 4u);
    for (std::size_t p = 0; p < 4; ++p) {
      total += report["confusion"][a][p].get<std::size_t>();
      diagonal += a == p ? report["confusion"][a][p].get<std::size_t>() : 0;
    }
  }
  EXPECT_EQ(total, 150u);
  EXPECT_EQ(diagonal, right);
  EXPECT_EQ(testing::ReadFileBytes(dir.File("j.csv")), testing::ReadFileBytes(dir.File("plain.csv")));

  // No class outputs, or no file for the rows beside the summary.
  testing::WriteFileBytes(dir.File("numbers.csv"), "a,b,y\n0,0,0.1\n0,1,0.4\n1,0,0.6\n1,1,0.9\n");
  ASSERT_EQ(Lumivex(dir, {"train", "bp", "--data", "numbers.csv", "--target", "y", "-o", "r.net", "--max-epochs",
                          "2", "--seed", "1"})
                .ExitCode,
            0);
  const struct {
    std::vector<std::string> Arguments;
    std::string Err;
  } refusals[] = {
      {{"run", "r.net", "numbers.csv", "-o", "x.csv", "--proba"},
       "--proba: r.net has no class outputs (a backpropagation network trained with --label)"},
      {{"run", "i.net", testing::IrisFile(), "--json"},
       "--json: the JSON summary goes to standard output; write the rows to a file with -o"},
      {{"run", "i.net", testing::IrisFile(), "-o", "-", "--json"},
       "--json: the JSON summary goes to standard output; write the rows to a file with -o"},
  };
  for (const auto& c : refusals) {
    const auto refused = Lumivex(dir, c.Arguments);
    EXPECT_EQ(refused.ExitCode, 1) << c.Err;
    EXPECT_EQ(refused.Err, "lumivex: " + c.Err + "\n");
    EXPECT_EQ(refused.Out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.csv")));
}

// cv --patience holds rows out of each fold's training rows and scores the
// kept network on the fold; --json says what the lines say, whatever the
// threads.
TEST(LumivexReports, CvWithPatienceAndJson) {
  TTempDir dir;
  const std::vector<std::string> options{"cv", "bp", "--data", BlobsFile(), "--label", "cls", "--folds", "3",
                                         "--patience", "10", "--seed", "2"};
  auto arguments = options;
  arguments.push_back("--json");
  const auto one = Lumivex(dir, arguments);
  ASSERT_EQ(one.ExitCode, 0) << one.Err;
  arguments.insert(arguments.end(), {"--jobs", "3"});
  const auto three = Lumivex(dir, arguments);
  ASSERT_EQ(three.ExitCode, 0) << three.Err;
  EXPECT_EQ(one.Out, three.Out);
  const json report = json::parse(one.Out);
  EXPECT_EQ(report["seed"], "2");
  EXPECT_EQ(report["score"], "accuracy");
  ASSERT_EQ(report["perFold"].size(), 3u);
  double sum = 0.0;
  std::size_t rows = 0;
  for (const json& fold : report["perFold"]) {
    EXPECT_EQ(fold["stopReason"], "patience") << fold;
    EXPECT_EQ(fold["epochs"], fold["keptEpoch"].get<std::int64_t>() + 10) << fold;
    // A tenth of each class's training rows (about 333) watched by the patience.
    EXPECT_NEAR(fold["patienceRows"].get<double>(), 33.0, 3.0) << fold;
    EXPECT_GE(fold["accuracy"].get<double>(), 0.8) << fold;
    sum += fold["accuracy"].get<double>();
    rows += fold["rows"].get<std::size_t>();
  }
  EXPECT_EQ(rows, 500u);
  EXPECT_DOUBLE_EQ(report["accuracy"]["mean"].get<double>(), sum / 3.0);

  const auto text = Lumivex(dir, options);
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  const auto lines = testing::Lines(text.Out);
  ASSERT_EQ(lines.size(), 5u) << text.Out;
  const json& first = report["perFold"][0];
  EXPECT_NE(lines[0].find("epochs, patience, kept epoch " + std::to_string(first["keptEpoch"].get<std::int64_t>()) +
                          ")"),
            std::string::npos)
      << lines[0];
}

// Up to twenty labels each get a colour of their own; past twenty they are
// reused, and the map says so.
TEST(LumivexReports, TheMapKeepsTwentyLabelsApart) {
  TTempDir dir;
  for (const int classes : {20, 23}) {
    std::string csv = "x,y,label\n";
    for (int c = 0; c < classes; ++c) {
      for (int r = 0; r < 3; ++r) {
        csv += std::to_string(c) + "." + std::to_string(r) + "," + std::to_string(c % 5) + ",L" +
               std::to_string(100 + c) + "\n";
      }
    }
    testing::WriteFileBytes(dir.File("many.csv"), csv);
    ASSERT_EQ(Lumivex(dir, {"train", "som", "--data", "many.csv", "--label", "label", "--grid", "6x6", "--epochs",
                            "20", "--seed", "1", "-o", "m.net", "--max-classes", "30"})
                  .ExitCode,
              0);
    const auto run = Lumivex(dir, {"map", "m.net", "many.csv", "-o", "m.png", "--cell", "8"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    std::vector<std::string> colours;
    for (const std::string& line : testing::Lines(run.Out)) {
      if (line.starts_with("L1")) colours.push_back(line.substr(line.find(": ") + 2));
    }
    ASSERT_EQ(colours.size(), static_cast<std::size_t>(classes));
    EXPECT_EQ(std::set<std::string>(colours.begin(), colours.end()).size(), 20u);
    EXPECT_EQ(colours[0], "#1f77b4");
    if (classes > 20) {
      EXPECT_EQ(colours[20], colours[0]);
      EXPECT_EQ(run.Err, "note: 23 labels and 20 colours: labels 21 to 23 share the colours of the labels 20 places "
                         "before them\n");
    } else {
      EXPECT_EQ(run.Err, "");
    }
  }
}

// A training that stopped after one epoch leaves a one-row curve: its
// values are drawn as dots (a path of one point draws nothing).
TEST(LumivexReports, AOneRowCurveDrawsItsValues) {
  TTempDir dir;
  testing::WriteFileBytes(dir.File("one.csv"), "epoch,error,recognised\n1,0.3,0.5\n");
  const auto run = Lumivex(dir, {"curve", "one.csv", "-o", "one.png"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const QImage image(QString::fromStdString(dir.File("one.png")));
  ASSERT_EQ(image.size(), QSize(800, 480));
  // The training colour below the legend (the plot's top 30 to 80): the
  // error's dot at 0.3 of 0.5 and the share's at a half, in the middle.
  int drawn = 0;
  for (int y = 100; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) drawn += QColor(image.pixel(x, y)) == QColor("#1f77b4") ? 1 : 0;
  }
  EXPECT_GE(drawn, 30);
  EXPECT_EQ(QColor(image.pixel(400, 194)), QColor("#1f77b4"));
  EXPECT_EQ(QColor(image.pixel(400, 235)), QColor("#1f77b4"));
}

}  // namespace
}  // namespace lumivex
