// Runs the real lumivex on the iris measurements: import, train, run, map
// and curve, checking outputs and files against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "LumivexRun.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroFiles.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"

namespace lumivex {
namespace {

using testing::Lumivex;
using testing::TTempDir;

// Follows one table from import through training to a scored run. The pattern file's bytes are
// read back through the library, and the trained network is matched byte for byte against one
// trained from the CSV. The last step shows that a network learned from a pattern file cannot be
// run on the CSV.
TEST(LumivexTrain, IrisImportTrainRunReachesHighAccuracy) {
  TTempDir dir;
  // With --label, the species column becomes three one-hot outputs, so the 150 rows become 150
  // patterns of 4 inputs and 3 outputs; the second line of output gives the order of the labels.
  auto run = Lumivex(dir, {"import", testing::IrisFile(), "--label", "species", "-o", "iris.pat"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "wrote 150 patterns of 4 inputs and 3 outputs to iris.pat\n"
            "label \"species\" in outputs 0 to 2: setosa, versicolor, virginica\n");
  // Reading the file back through TNeuroPatterns checks the bytes import wrote, not only its
  // message.
  const auto patterns = TNeuroPatterns::CreateFromFile(dir.File("iris.pat"));
  ASSERT_EQ(patterns->Count(), 150);
  // Row 1 is 5.1,3.5,1.4,0.2,setosa; row 150 is 5.9,3.0,5.1,1.8,virginica.
  EXPECT_EQ(patterns->Pattern(0)->InputValues(), (std::vector<double>{5.1, 3.5, 1.4, 0.2}));
  EXPECT_EQ(patterns->Pattern(0)->OutputValues(), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(patterns->Pattern(149)->InputValues(), (std::vector<double>{5.9, 3.0, 5.1, 1.8}));
  EXPECT_EQ(patterns->Pattern(149)->OutputValues(), (std::vector<double>{0, 0, 1}));

  // Seed 1 fixes the random draws so that the later CSV training can match this one exactly;
  // --curve asks for a file with one row per epoch.
  run = Lumivex(dir, {"train", "bp", "--data", "iris.pat", "-o", "iris.net", "--seed", "1",
                      "--max-epochs", "3000", "--curve", "curve.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "wrote iris.net and iris.net.json\n");
  // The seed, plain progress lines (stderr is not a terminal), one every
  // tenth, the stop reason, then the time spent.
  const auto progress = testing::Lines(run.Err);
  // 13 lines: the seed, ten progress lines at epochs 300, 600, ... 3000, the stop reason and the
  // time spent.
  ASSERT_EQ(progress.size(), 13u) << run.Err;
  EXPECT_EQ(progress[0], "seed: 1");
  EXPECT_EQ(progress[1].substr(0, 20), "epoch 300/3000: erro");
  EXPECT_EQ(progress[11], "stopped at the limit of 3000 epochs");
  EXPECT_EQ(progress[12].substr(0, 10), "training: ");
  const auto network = TBackpropagationNetwork::CreateFromFile(dir.File("iris.net"));
  // No --layers was given, so {4, 7, 3} is the layout the command picks for 4 inputs and 3
  // outputs.
  EXPECT_EQ(network->Layers, (std::vector<std::int32_t>{4, 7, 3}));
  // The CSV file it came from trains the same network to the byte: reading
  // the pattern file moved no identifier counter (the files hold them).
  ASSERT_EQ(Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o", "csv.net",
                          "--seed", "1", "--max-epochs", "3000"})
                .ExitCode,
            0);
  // Whole files are compared, so the two trainings must agree in every saved byte, not only in
  // their weights or accuracy.
  EXPECT_EQ(testing::ReadFileBytes(dir.File("csv.net")), testing::ReadFileBytes(dir.File("iris.net")));
  const auto curve = testing::Lines(testing::ReadFileBytes(dir.File("curve.csv")));
  // 3001 lines: the header plus one row for each of the 3000 epochs, each row starting with its
  // epoch number.
  ASSERT_EQ(curve.size(), 3001u);
  EXPECT_EQ(curve[0], "epoch,error,recognised");
  EXPECT_EQ(curve[3000].substr(0, 5), "3000,");

  // The pattern file's one-hot outputs serve as the answers, so run can score accuracy and build
  // the matrix; with -o the rows go to out.csv and the scores to stdout.
  run = Lumivex(dir, {"run", "iris.net", "iris.pat", "-o", "out.csv", "--confusion"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_GE(testing::NumberAfter(run.Out, "accuracy: "), 0.95) << run.Out;
  const auto rows = testing::Lines(testing::ReadFileBytes(dir.File("out.csv")));
  // Header plus one row per pattern; a pattern file names no labels, so the columns are out0 to
  // out2.
  ASSERT_EQ(rows.size(), 151u);
  EXPECT_EQ(rows[0], "out0,out1,out2,predicted");
  // Row 1 is a setosa, whose one-hot output is out0, so a right answer for it ends in out0.
  EXPECT_EQ(rows[1].substr(rows[1].rfind(',')), ",out0");
  // The matrix's diagonal holds every right answer.
  const auto lines = testing::Lines(run.Out);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[1], "confusion (rows: actual, columns: predicted)");

  // The same network run straight on the CSV file by the side file's roles
  // (the scaling was learned from the pattern file's columns in0..in3).
  run = Lumivex(dir, {"run", "iris.net", testing::IrisFile()});
  // The side file names the inputs in0 to in3, which the iris CSV header lacks, so run fails with
  // exit code 1 and one message.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "lumivex: " + testing::IrisFile() +
                         ": no column \"in0\" (the input column) in the header\n");
}

// train runs one library training call: its curve is the observer's
// reports, one row per epoch, and the network it saves is what the same
// call in this process trains from the same seed, bit for bit.
TEST(LumivexTrain, CurveHoldsTheLibrarysEpochReports) {
  // Each case below is trained twice, once by the command and once in this process, and the two
  // results are then compared.
  TTempDir dir;
  ASSERT_EQ(Lumivex(dir, {"import", testing::IrisFile(), "--label", "species", "-o", "iris.pat"}).ExitCode, 0);
  // OR on plus and minus one: only the row 0,0 is -1, and a single line separates it from the
  // other three.
  testing::WriteFileBytes(dir.File("or.csv"), "a,b,y\n0,0,-1\n0,1,1\n1,0,1\n1,1,1\n");
  ASSERT_EQ(Lumivex(dir, {"import", "or.csv", "--target", "y", "-o", "or.pat"}).ExitCode, 0);
  // The network the command builds from these options, trained here with
  // every report kept.
  struct TTrained {
    std::vector<TEpochReport> Reports;
    TTrainingResult Result;
    std::vector<double> Weights;
  };
  // trainHere takes all three kinds through their common base TAdalineNetwork, and OnEpoch copies
  // each report into the result before TrainBounded runs.
  auto trainHere = [](TAdalineNetwork& network, TNeuroPatterns& patterns, std::int64_t limit) {
    TTrained trained;
    network.OnEpoch = [&](const TEpochReport& report) {
      trained.Reports.push_back(report);
      return false;
    };
    // The adaline case passes 10000 only as a bound, because the command is expected to stop it by
    // convergence first.
    trained.Result = network.TrainBounded(&patterns, limit);
    trained.Weights = testing::LinkWeights(network);
    return trained;
  };
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    const char* Patterns;
    std::function<TTrained(TNeuroPatterns&)> Train;
    const char* Out;
  } cases[] = {
      {"bp",
       {"train", "bp", "--data", "iris.pat", "--seed", "1", "--max-epochs", "300"},
       "iris.pat",
       [&](TNeuroPatterns& patterns) {
         // RandSeed must run before the network is built and randomised, so that it draws the same
         // numbers the command draws after --seed 1.
         RandSeed(1);
         TBackpropagationNetwork network(3, 0.1, 0.6, {4, 7, 3});
         network.RandomizeWeights(TWeightInit::Scaled);
         return trainHere(network, patterns, 300);
       },
       "stopped at the limit of 300 epochs\n"},
      // Radius 5 / 2 = 2, one step every 40 / 3 = 13 epochs.
      {"som",
       {"train", "som", "--data", "iris.pat", "--seed", "3", "--grid", "4x5", "--epochs", "40"},
       "iris.pat",
       [&](TNeuroPatterns& patterns) {
         RandSeed(3);
         // The 4x5 grid and the 40 epochs come from --grid and --epochs; the radius and the step
         // are worked out in the comment above.
         TSelfOrganizingNetwork map(4, 4, 5, 0.7, 0.01, 2, 13, 40);
         return trainHere(map, patterns, 40);
       },
       "trained for 40 epochs\n"},
      {"adaline",
       {"train", "adaline", "--data", "or.pat", "--seed", "4", "--rate", "0.7"},
       "or.pat",
       [&](TNeuroPatterns& patterns) {
         // Two inputs, and 0.7 as passed through --rate.
         RandSeed(4);
         TAdalineNetwork network(2, 0.7);
         return trainHere(network, patterns, 10000);
       },
       "converged after "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> arguments = c.Arguments;
    // --scale none makes the command train on the pattern values as written, which are the values
    // the in-process networks receive.
    for (const char* more : {"--scale", "none", "-o", "net.net", "--curve", "curve.csv"}) arguments.push_back(more);
    const auto run = Lumivex(dir, arguments);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "wrote net.net and net.net.json\n");
    // c.Out is looked for just after a newline, so it must begin a line of stderr.
    EXPECT_NE(run.Err.find(std::string("\n") + c.Out), std::string::npos) << run.Err;

    auto patterns = TNeuroPatterns::CreateFromFile(dir.File(c.Patterns));
    const TTrained here = c.Train(*patterns);
    ASSERT_FALSE(here.Reports.empty());
    // One report per epoch: the number of reports equals the epochs the result says were run.
    EXPECT_EQ(static_cast<std::int64_t>(here.Reports.size()), here.Result.Epochs);
    const auto curve = testing::Lines(testing::ReadFileBytes(dir.File("curve.csv")));
    // The curve file has a header plus one row per report.
    ASSERT_EQ(curve.size(), here.Reports.size() + 1);
    EXPECT_EQ(curve[0], "epoch,error,recognised");
    for (std::size_t e = 0; e < here.Reports.size(); ++e) {
      const TEpochReport& report = here.Reports[e];
      // The first two fields are split off at commas, and the rest of the row is the share.
      std::stringstream row(curve[e + 1]);
      std::string epoch, error, share;
      std::getline(row, epoch, ',');
      std::getline(row, error, ',');
      std::getline(row, share);
      EXPECT_EQ(std::stoll(epoch), report.Epoch) << curve[e + 1];
      // Written so that it reads back exactly; the map has no share.
      EXPECT_EQ(std::stod(error), report.MeanAbsError) << curve[e + 1];
      // When a report has no share (NaN), the curve leaves its field empty.
      if (std::isnan(report.ShareCorrect)) {
        EXPECT_EQ(share, "") << curve[e + 1];
      } else {
        EXPECT_EQ(std::stod(share), report.ShareCorrect) << curve[e + 1];
      }
    }
    // CreateAnyNetworkFromFile reads whichever kind the file holds; equal link weights show that
    // the command trained the same network bit for bit.
    EXPECT_EQ(testing::LinkWeights(*CreateAnyNetworkFromFile(dir.File("net.net"))), here.Weights);
  }
}

// Shows that training straight from a CSV with a label keeps what run needs in the side file: the
// label names and the input scaling.
TEST(LumivexTrain, CsvTrainingKeepsLabelsAndScalingForRun) {
  TTempDir dir;
  auto run = Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o",
                           "bp.net", "--seed", "2", "--max-epochs", "2000", "--layers", "4,8,3"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::string side = testing::ReadFileBytes(dir.File("bp.net.json"));
  EXPECT_NE(side.find("\"labelValues\": [\n    \"setosa\",\n    \"versicolor\",\n    \"virginica\"\n  ]"),
            std::string::npos)
      << side;
  // The first input's minimum, saved for scaling, is the smallest value of that column in the iris
  // file.
  EXPECT_NE(side.find("\"minimum\": [\n      4.3,"), std::string::npos) << side;
  run = Lumivex(dir, {"run", "bp.net", testing::IrisFile()});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto rows = testing::Lines(run.Out);
  ASSERT_EQ(rows.size(), 151u);
  // Because training kept the label names, they replace out0 to out2 as column names.
  EXPECT_EQ(rows[0], "setosa,versicolor,virginica,predicted");
  const double accuracy = testing::NumberAfter(run.Err, "accuracy: ");
  // Kept so that it can be compared with a run on the pattern file.
  const std::string csvRows = run.Out;
  EXPECT_GE(accuracy, 0.95) << run.Err;

  // The same rows from a pattern file: its one-hot outputs are the classes.
  ASSERT_EQ(Lumivex(dir, {"import", testing::IrisFile(), "--label", "species", "-o", "iris.pat"}).ExitCode, 0);
  // This run uses -o, so its accuracy is on stdout, while the earlier run wrote it to stderr; the
  // two are compared exactly.
  run = Lumivex(dir, {"run", "bp.net", "iris.pat", "-o", "from-pat.csv", "--confusion"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(testing::NumberAfter(run.Out, "accuracy: "), accuracy) << run.Out;
  // Byte-equal rows show that the one-hot outputs are mapped to the same label names and the same
  // predictions.
  EXPECT_EQ(testing::ReadFileBytes(dir.File("from-pat.csv")), csvRows);
}

// Trains a map on the iris rows, checks its picture and legend, and checks that its quantisation
// error equals the mean of run's winner distances.
TEST(LumivexTrain, MapDrawsPictureAndPrintsBothErrors) {
  TTempDir dir;
  auto run = Lumivex(dir, {"train", "som", "--data", testing::IrisFile(), "--label", "species", "-o",
                           "som.net", "--grid", "6x8", "--epochs", "60", "--seed", "3"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "wrote som.net and som.net.json\n");
  EXPECT_NE(run.Err.find("\ntrained for 60 epochs\n"), std::string::npos) << run.Err;
  const auto map = TSelfOrganizingNetwork::CreateFromFile(dir.File("som.net"));
  EXPECT_EQ(map->Rows, 6);
  EXPECT_EQ(map->Columns, 8);
  EXPECT_EQ(map->InputCount(), 4);  // the label column is not an input

  run = Lumivex(dir, {"map", "som.net", testing::IrisFile(), "-o", "map.png", "--cell", "10"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // 8 x 6 nodes of 10 pixels, and below them the legend: a margin of 8 and a
  // line of 18 pixels for each of the three labels, at least 160 wide.
  EXPECT_EQ(testing::PngSize(testing::ReadFileBytes(dir.File("map.png"))), std::make_pair(160u, 122u));
  const double quantization = testing::NumberAfter(run.Out, "quantisation error: ");
  const double topographic = testing::NumberAfter(run.Out, "topographic error: ");
  EXPECT_GT(quantization, 0.0);
  EXPECT_LT(quantization, 0.2);  // inputs scaled to [0, 1]
  EXPECT_GE(topographic, 0.0);
  EXPECT_LE(topographic, 1.0);
  // One colour per label, in the order of the label names.
  EXPECT_NE(run.Out.find("setosa: #1f77b4\nversicolor: #ff7f0e\nvirginica: #2ca02c\n"), std::string::npos);

  // The mean of run's winner distances is the quantisation error.
  run = Lumivex(dir, {"run", "som.net", testing::IrisFile(), "-o", "winners.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto rows = testing::Lines(testing::ReadFileBytes(dir.File("winners.csv")));
  ASSERT_EQ(rows.size(), 151u);
  EXPECT_EQ(rows[0], "row,column,distance,predicted");
  double sum = 0.0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // The distance follows the second comma; stod stops at the comma after it, so the predicted
    // label is not read.
    const auto third = rows[i].find(',', rows[i].find(',') + 1);
    sum += std::stod(rows[i].substr(third + 1));
  }
  // The tolerance allows for the rounding of the distances as written in the CSV.
  EXPECT_NEAR(sum / 150.0, quantization, 1e-5);
  EXPECT_GE(testing::NumberAfter(run.Out, "accuracy: "), 0.8) << run.Out;
}

// Shows that the curve command draws at the asked size, accepts held-out columns and empty shares
// on either axis, and refuses conflicting or bad input.
TEST(LumivexTrain, CurvePictureHasTheAskedSize) {
  TTempDir dir;
  testing::WriteFileBytes(dir.File("curve.csv"), "epoch,error,recognised\n1,0.5,0.2\n2,0.25,0.6\n3,0.1,1\n");
  auto run = Lumivex(dir, {"curve", "curve.csv", "-o", "curve.png", "--size", "400x300"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "wrote curve.png (400 x 300 pixels)\n");
  EXPECT_EQ(testing::PngSize(testing::ReadFileBytes(dir.File("curve.png"))), std::make_pair(400u, 300u));
  // A curve with held-out columns and empty shares (a map's), on either axis.
  testing::WriteFileBytes(dir.File("held.csv"),
                          "epoch,error,recognised,heldout_error,heldout_recognised\n1,0.5,,0.6,\n2000,0.1,,0.2,\n");
  for (const char* axis : {"--log-x", "--linear-x"}) {
    run = Lumivex(dir, {"curve", "held.csv", "-o", "held.png", axis});
    ASSERT_EQ(run.ExitCode, 0) << axis << run.Err;
    // Without --size, the picture is 800 x 480.
    EXPECT_EQ(testing::PngSize(testing::ReadFileBytes(dir.File("held.png"))), std::make_pair(800u, 480u));
  }
  run = Lumivex(dir, {"curve", "held.csv", "-o", "held.png", "--log-x", "--linear-x"});
  // The two axis flags exclude each other, so giving both is refused.
  EXPECT_EQ(run.Err, "lumivex: --log-x and --linear-x: give one of them\n");
  testing::WriteFileBytes(dir.File("bad.csv"), "epoch,error\n1,0.5\n2,x\n");
  run = Lumivex(dir, {"curve", "bad.csv", "-o", "bad.png"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "lumivex: bad.csv: line 3, column \"error\": not a number\n");
  // A failed read writes no picture at all.
  EXPECT_FALSE(std::filesystem::exists(dir.File("bad.png")));
}

// weights writes every link's weight, in the network's link order, as it
// reads back exactly; a map's by row, column and input.
TEST(LumivexTrain, WeightsExportEveryLink) {
  TTempDir dir;
  ASSERT_EQ(Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o", "bp.net",
                          "--max-epochs", "5", "--seed", "1"})
                .ExitCode,
            0);
  // -o - writes the CSV to stdout.
  auto run = Lumivex(dir, {"weights", "bp.net", "-o", "-"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto network = TBackpropagationNetwork::CreateFromFile(dir.File("bp.net"));
  const std::vector<double> weights = testing::LinkWeights(*network);
  auto rows = testing::Lines(run.Out);
  // One row per link, plus the header.
  ASSERT_EQ(rows.size(), weights.size() + 1);
  EXPECT_EQ(rows[0], "from_layer,from_node,to_layer,to_node,weight");
  // Layer names are input, middle 1 and output; the last row runs from hidden node 6, the seventh
  // of the {4, 7, 3} layout.
  EXPECT_TRUE(rows[1].starts_with("input,0,middle 1,0,")) << rows[1];
  EXPECT_TRUE(rows.back().starts_with("middle 1,6,output,2,")) << rows.back();
  for (std::size_t k = 0; k < weights.size(); ++k) {
    // An exact equality shows that the printed digits read back to the same double.
    EXPECT_EQ(std::stod(rows[k + 1].substr(rows[k + 1].rfind(',') + 1)), weights[k]) << rows[k + 1];
  }

  ASSERT_EQ(Lumivex(dir, {"train", "som", "--data", testing::IrisFile(), "--label", "species", "-o", "som.net",
                          "--grid", "2x3", "--epochs", "5", "--seed", "1"})
                .ExitCode,
            0);
  run = Lumivex(dir, {"weights", "som.net", "-o", "w.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "wrote w.csv\n");
  rows = testing::Lines(testing::ReadFileBytes(dir.File("w.csv")));
  // A 2x3 grid with 4 inputs: 24 weight rows plus the header.
  ASSERT_EQ(rows.size(), 2u * 3u * 4u + 1u);
  EXPECT_EQ(rows[0], "row,column,input,weight");
  const auto map = TSelfOrganizingNetwork::CreateFromFile(dir.File("som.net"));
  // Counting from zero, row 1, column 2, input 3 is the last weight; substr(6) skips "1,2,3,".
  EXPECT_TRUE(rows[24].starts_with("1,2,3,")) << rows[24];
  EXPECT_EQ(std::stod(rows[24].substr(6)), testing::LinkWeights(*map).back());
}

TEST(LumivexTrain, AdalineAndBamLearnSmallSets) {
  TTempDir dir;
  // OR on +1/-1, and four pairs as the pair-recall demo stores them.
  testing::WriteFileBytes(dir.File("or.csv"), "a,b,y\n0,0,-1\n0,1,1\n1,0,1\n1,1,1\n");
  // --scale none keeps the 0/1 inputs and the plus-and-minus-one target as they are written, so
  // the outputs below come back as -1 and 1.
  auto run = Lumivex(dir, {"train", "adaline", "--data", "or.csv", "--target", "y", "-o", "or.net",
                           "--seed", "4", "--scale", "none", "--rate", "0.7"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Err.find("\nconverged after "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(" epochs (a sweep gave every row the right sign)\n"), std::string::npos) << run.Err;
  run = Lumivex(dir, {"run", "or.net", "or.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // Only the row 0,0 gets -1, as OR on these values requires.
  EXPECT_EQ(run.Out, "output\n-1\n1\n1\n1\n");
  EXPECT_EQ(run.Err, "accuracy: 1 (4 of 4)\n");

  testing::WriteFileBytes(dir.File("pairs.csv"),
                          "x0,x1,x2,x3,y0,y1,y2,y3\n"
                          "1,-1,1,-1,1,1,-1,-1\n"
                          "-1,-1,1,1,1,-1,1,-1\n");
  // Each --target names one output column, and the four x columns are the inputs.
  run = Lumivex(dir, {"train", "bam", "--data", "pairs.csv", "--target", "y0", "--target", "y1",
                      "--target", "y2", "--target", "y3", "-o", "pairs.net"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "stored 2 pairs in 1 networks; 2 of them are recalled exactly\n"
                     "wrote pairs.net and pairs.net.json\n");
  run = Lumivex(dir, {"run", "pairs.net", "pairs.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // The error column is 0 for each row recalled exactly.
  EXPECT_EQ(run.Out, "y0,y1,y2,y3,error\n1,1,-1,-1,0\n1,-1,1,-1,0\n");
  EXPECT_EQ(run.Err, "accuracy: 1 (2 of 2)\n");

  // Twelve pairs are stored in calls of two, with progress between them;
  // the system saved has the weights a single call over all of them gives,
  // and recalls as it does.
  std::string csv = "x0,x1,x2,x3,x4,y0,y1,y2\n";
  // The set mirrors the CSV: 12 pairs of 5 inputs and 3 outputs, built with the same values.
  TNeuroPatterns set(12, 5, 3);
  for (std::int32_t p = 0; p < 12; ++p) {
    for (std::int32_t k = 0; k < 8; ++k) {
      // For example, p = 0 and k = 0 give 0 % 5 = 0 < 2, so the value is 1; p = 1 and k = 0 give 7
      // % 5 = 2, so the value is -1.
      const double value = ((p * 7 + k * 3 + p * k) % 5) < 2 ? 1.0 : -1.0;
      csv += (k > 0 ? "," : "") + std::string(value > 0 ? "1" : "-1");
      // Columns 0 to 4 are x0 to x4; columns 5 to 7 go to outputs k - 5, that is y0 to y2.
      if (k < 5) set.Pattern(p)->SetInput(k, value);
      else set.Pattern(p)->SetOutput(k - 5, value);
    }
    csv += "\n";
  }
  testing::WriteFileBytes(dir.File("twelve.csv"), csv);
  run = Lumivex(dir, {"train", "bam", "--data", "twelve.csv", "--target", "y0", "--target", "y1", "--target", "y2",
                      "-o", "twelve.net"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Err.find("\npair 2/12\n"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("\npair 12/12\n"), std::string::npos) << run.Err;
  // Built with 5 inputs and 3 outputs, and trained here in one call over all twelve pairs.
  TBidirectionalAssociativeMemorySystem system(5, 3);
  system.Train(&set);
  const auto saved = TBidirectionalAssociativeMemorySystem::CreateFromFile(dir.File("twelve.net"));
  // The saved system must have as many networks as the single call made.
  EXPECT_EQ(saved->NetworkCount, system.NetworkCount);
  for (std::int32_t n = 0; n < system.NetworkCount; ++n) {
    EXPECT_EQ(testing::LinkWeights(*saved->Networks[static_cast<std::size_t>(n)]),
              testing::LinkWeights(*system.Networks[static_cast<std::size_t>(n)]));
  }
  // Recall is compared between the two systems, not against the stored outputs, so pairs that
  // neither recalls exactly still count.
  for (std::int32_t p = 0; p < 12; ++p) {
    EXPECT_EQ(RecallVector(*saved, set.Pattern(p)->InputValues()).Outputs,
              RecallVector(system, set.Pattern(p)->InputValues()).Outputs);
  }
}

}  // namespace
}  // namespace lumivex
