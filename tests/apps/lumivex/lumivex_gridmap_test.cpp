// Runs the real lumivex on the grid map: train som with the grid map's
// options, every subcommand that reads it, its pictures (hexagon cells,
// component planes, hits) and the options it refuses.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "LumivexRun.h"
#include "NeuroFiles.h"
#include "NeuroGridMap.h"

namespace lumivex {
namespace {

using testing::Lumivex;
using testing::TTempDir;

// A 6 x 8 hexagonal map on iris (the label kept out of the inputs).
const std::vector<std::string> HexTraining = {"train", "som", "--label", "species", "-o", "hex.net", "--grid",
                                              "6x8", "--epochs", "30", "--seed", "3", "--topology", "hex"};

testing::TRunResult TrainHex(const TTempDir& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> arguments = HexTraining;
  arguments.insert(arguments.end(), {"--data", testing::IrisFile()});
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return Lumivex(dir, arguments);
}

// The line of text that starts with key, without it ("" when none does).
std::string LineAfter(const std::string& text, const std::string& key) {
  for (const std::string& line : testing::Lines(text)) {
    const auto at = line.find(key);
    if (at != std::string::npos) return line.substr(at + key.size());
  }
  return "";
}

TEST(LumivexGridMap, TrainsAHexagonalMapThatEverySubcommandReads) {
  TTempDir dir;
  auto run = TrainHex(dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "wrote hex.net and hex.net.json\n");
  // Batch training has no rate to show.
  EXPECT_NE(run.Err.find("epoch 30/30: error "), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("rate "), std::string::npos) << run.Err;
  const auto map = TGridMapNetwork::CreateFromFile(dir.File("hex.net"));
  const TGridMapSettings& settings = map->Settings();
  EXPECT_EQ(map->InputCount(), 4);
  EXPECT_EQ(settings.Rows, 6);
  EXPECT_EQ(settings.Columns, 8);
  EXPECT_EQ(settings.Topology, TGridTopology::Hexagonal);
  EXPECT_EQ(settings.Mode, TMapTrainingMode::Batch);
  EXPECT_EQ(settings.EpochCount, 30);
  // Half the longer side down to 0.
  EXPECT_EQ(settings.Radius.Start, 4.0);
  EXPECT_EQ(settings.Radius.End, 0.0);

  // info names the kind and its choices, and the command that repeats the
  // training gives the same bytes.
  run = Lumivex(dir, {"info", "hex.net"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(testing::Lines(run.Out)[0], "hex.net: grid map");
  EXPECT_EQ(LineAfter(run.Out, "  topology: "), "hexagonal");
  EXPECT_EQ(LineAfter(run.Out, "  radius: "), "4 to 0");
  const std::string command = LineAfter(run.Out, "command: lumivex ");
  ASSERT_NE(command.find("--topology hex --neighbourhood gaussian --mode batch --init random"), std::string::npos)
      << command;
  std::vector<std::string> again;
  for (std::size_t at = 0, end; at < command.size(); at = end + 1) {
    end = command.find(' ', at);
    if (end == std::string::npos) end = command.size();
    again.push_back(command.substr(at, end - at));
  }
  again.insert(again.end(), {"-o", "again.net"});  // the record keeps no output
  ASSERT_EQ(Lumivex(dir, again).ExitCode, 0);
  EXPECT_EQ(testing::ReadFileBytes(dir.File("again.net")), testing::ReadFileBytes(dir.File("hex.net")));

  run = Lumivex(dir, {"dump", "hex.net"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out.substr(0, 4), "0 0 ");
  run = Lumivex(dir, {"weights", "hex.net", "-o", "-"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto weights = testing::Lines(run.Out);
  ASSERT_EQ(weights.size(), 1u + 48 * 4);
  EXPECT_EQ(weights[0], "row,column,input,weight");
  EXPECT_EQ(weights[4 * 9 + 1 + 2].substr(0, 6), "1,1,2,");  // node 9 is row 1, column 1

  // run names each row's winner and its label; the mean distance is the
  // quantisation error map prints.
  run = Lumivex(dir, {"run", "hex.net", testing::IrisFile(), "-o", "rows.csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_GE(testing::NumberAfter(run.Out, "accuracy: "), 0.9) << run.Out;
  const auto rows = testing::Lines(testing::ReadFileBytes(dir.File("rows.csv")));
  ASSERT_EQ(rows.size(), 151u);
  EXPECT_EQ(rows[0], "row,column,distance,predicted");
  double sum = 0.0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto first = rows[r].find(','), second = rows[r].find(',', first + 1);
    sum += std::stod(rows[r].substr(second + 1));
  }
  run = Lumivex(dir, {"map", "hex.net", testing::IrisFile(), "-o", "map.png", "--cell", "10"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NEAR(testing::NumberAfter(run.Out, "quantisation error: "), sum / 150.0, 1e-6);
}

// The command's words split at its spaces (the record's values hold none).
std::vector<std::string> Words(const std::string& command) {
  std::vector<std::string> words;
  for (std::size_t at = 0, end; at < command.size(); at = end + 1) {
    end = command.find(' ', at);
    if (end == std::string::npos) end = command.size();
    words.push_back(command.substr(at, end - at));
  }
  return words;
}

// kohonen's three choices reach the file, info names them with the order
// and the schedules' shapes, and the repeated command gives the same bytes.
TEST(LumivexGridMap, TrainsAsKohonenDoesWhenAsked) {
  TTempDir dir;
  auto run = TrainHex(dir, {"--mode", "online", "--grid-distance", "centres", "--draw-with-replacement",
                            "--half-radius-below-one", "--rate-schedule", "inverse-time", "--radius-schedule",
                            "exponential:3:0.5"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const TGridMapSettings settings = TGridMapNetwork::CreateFromFile(dir.File("hex.net"))->Settings();
  EXPECT_EQ(settings.GridDistance, TMapGridDistance::Centres);
  EXPECT_TRUE(settings.DrawWithReplacement);
  EXPECT_TRUE(settings.HalfRadiusBelowOne);
  EXPECT_FALSE(settings.Shuffle);

  run = Lumivex(dir, {"info", "hex.net"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::pair<const char*, const char*> facts[] = {
      {"  gridDistance: ", "centres"},     {"  shuffle: ", "false"},
      {"  drawWithReplacement: ", "true"}, {"  rateSchedule: ", "inverse-time"},
      {"  radiusSchedule: ", "exponential"}, {"  halfRadiusBelowOne: ", "true"},
  };
  for (const auto& [key, value] : facts) EXPECT_EQ(LineAfter(run.Out, key), value) << key;
  const std::string command = LineAfter(run.Out, "command: lumivex ");
  for (const char* option : {"--grid-distance centres", "--draw-with-replacement", "--half-radius-below-one"}) {
    EXPECT_NE(command.find(option), std::string::npos) << command;
  }
  std::vector<std::string> again = Words(command);
  again.insert(again.end(), {"-o", "again.net"});
  ASSERT_EQ(Lumivex(dir, again).ExitCode, 0);
  EXPECT_EQ(testing::ReadFileBytes(dir.File("again.net")), testing::ReadFileBytes(dir.File("hex.net")));

  // Left out, each is the default again, and the record does not name it.
  ASSERT_EQ(TrainHex(dir, {"--mode", "online"}).ExitCode, 0);
  const TGridMapSettings plain = TGridMapNetwork::CreateFromFile(dir.File("hex.net"))->Settings();
  EXPECT_EQ(plain.GridDistance, TMapGridDistance::Steps);
  EXPECT_FALSE(plain.DrawWithReplacement || plain.HalfRadiusBelowOne);
  run = Lumivex(dir, {"info", "hex.net"});
  EXPECT_EQ(LineAfter(run.Out, "  gridDistance: "), "steps");
  EXPECT_EQ(LineAfter(run.Out, "command: lumivex ").find("--grid-distance"), std::string::npos) << run.Out;
}

// Batch training on 1, 2 or 4 threads writes the same file; online
// shuffling draws from the seed, so two seeds give two maps.
TEST(LumivexGridMap, ThreadsChangeNoBitAndTheSeedChoosesTheOrder) {
  TTempDir dir;
  std::string first;
  for (const char* jobs : {"1", "2", "4"}) {
    const auto run = TrainHex(dir, {"--jobs", jobs, "--init", "pca"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string bytes = testing::ReadFileBytes(dir.File("hex.net"));
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first) << jobs << " threads";
  }
  std::vector<std::string> maps;
  for (const char* seed : {"3", "3", "4"}) {
    std::vector<std::string> arguments = {"train", "som", "--data", testing::IrisFile(), "--label", "species", "-o", "on.net", "--grid",
                                          "4x4", "--epochs", "5", "--topology", "rect", "--mode", "online",
                                          "--shuffle", "--init", "sample", "--seed", seed};
    ASSERT_EQ(Lumivex(dir, arguments).ExitCode, 0);
    maps.push_back(testing::ReadFileBytes(dir.File("on.net")));
  }
  EXPECT_EQ(maps[0], maps[1]);
  EXPECT_NE(maps[0], maps[2]);
}

// Each picture of a hexagonal map: its size from the layout, and where the
// cells and their colours fall.
TEST(LumivexGridMap, DrawsHexagonsPlanesAndHits) {
  TTempDir dir;
  ASSERT_EQ(TrainHex(dir).ExitCode, 0);
  // 8 columns of 10 pixels and half a cell for the odd rows; rows 10 x
  // sqrt(3) / 2 apart, a hexagon 20 / sqrt(3) tall: ceil(85) x ceil(54.85).
  struct TCase {
    std::vector<std::string> Option;
    int Width, Height;
  };
  const TCase cases[] = {
      {{}, 160, 55 + 8 + 3 * 18},  // at least 160 wide for the legend below
      {{"--hits"}, 160, 55 + 36},  // the scale's line below
      // 2 x 2 planes of 90 x (16 + 28 + 28) with gaps of 10 (cells of 5).
      {{"--planes"}, 2 * 100 + 10, 2 * 82 + 10},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> arguments = {"map", "hex.net", testing::IrisFile(), "-o", "p.png", "--cell", "10"};
    arguments.insert(arguments.end(), c.Option.begin(), c.Option.end());
    const auto run = Lumivex(dir, arguments);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(testing::PngSize(testing::ReadFileBytes(dir.File("p.png"))),
              std::make_pair(static_cast<std::uint32_t>(c.Width), static_cast<std::uint32_t>(c.Height)));
  }

  // Hits: the node that wins most is the darkest, one that wins none is
  // white, each at its hexagon's centre (odd rows half a cell right).
  const auto map = TGridMapNetwork::CreateFromFile(dir.File("hex.net"));
  ASSERT_EQ(Lumivex(dir, {"map", "hex.net", testing::IrisFile(), "-o", "h.png", "--cell", "10", "--hits"}).ExitCode,
            0);
  ASSERT_EQ(Lumivex(dir, {"run", "hex.net", testing::IrisFile(), "-o", "w.csv"}).ExitCode, 0);
  std::vector<int> hits(48, 0);
  const auto lines = testing::Lines(testing::ReadFileBytes(dir.File("w.csv")));
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const auto comma = lines[r].find(',');
    hits[static_cast<std::size_t>(std::stoi(lines[r]) * 8 + std::stoi(lines[r].substr(comma + 1)))]++;
  }
  const QImage image(QString::fromStdString(dir.File("h.png")));
  const auto centre = [](int node) {
    const int row = node / 8, column = node % 8;
    return QPoint(static_cast<int>((column + 0.5 + (row % 2) * 0.5) * 10),
                  static_cast<int>(10 / std::sqrt(3.0) + row * 15 / std::sqrt(3.0)));
  };
  int most = 0, none = -1;
  for (int node = 0; node < 48; ++node) {
    if (hits[node] > hits[most]) most = node;
    if (hits[node] == 0) none = node;
  }
  EXPECT_EQ(QColor(image.pixel(centre(most))), QColor(55, 55, 189));
  if (none >= 0) {
    EXPECT_EQ(QColor(image.pixel(centre(none))), QColor(Qt::white));
  }

  // Planes: each in its own range, so each panel holds both ends of the scale.
  ASSERT_EQ(Lumivex(dir, {"map", "hex.net", testing::IrisFile(), "-o", "p.png", "--cell", "10", "--planes"}).ExitCode,
            0);
  const QImage planes(QString::fromStdString(dir.File("p.png")));
  for (int panel = 0; panel < 4; ++panel) {
    const int left = 10 + (panel % 2) * 100, top = 10 + (panel / 2) * 82 + 16;
    bool low = false, high = false;
    for (int y = top; y < top + 28; ++y) {
      for (int x = left; x < left + 85; ++x) {
        low = low || QColor(planes.pixel(x, y)) == QColor(68, 1, 84);
        high = high || QColor(planes.pixel(x, y)) == QColor(253, 231, 37);
      }
    }
    EXPECT_TRUE(low && high) << "plane " << panel;
  }
}

// cv som: each fold's map names its nodes by its training rows' labels and
// is scored on the fold's rows; the folds' threads change no number.
TEST(LumivexGridMap, CrossValidatesEitherMapByItsNodesLabels) {
  TTempDir dir;
  for (const std::vector<std::string>& map :
       std::vector<std::vector<std::string>>{{}, {"--topology", "hex", "--init", "pca", "--mode", "online", "--shuffle"}}) {
    std::vector<std::string> arguments = {"cv", "som", "--data", testing::IrisFile(), "--label", "species",
                                          "--folds", "3", "--grid", "5x6", "--epochs", "40", "--seed", "2"};
    arguments.insert(arguments.end(), map.begin(), map.end());
    const auto one = Lumivex(dir, arguments);
    ASSERT_EQ(one.ExitCode, 0) << one.Err;
    const auto lines = testing::Lines(one.Out);
    ASSERT_EQ(lines.size(), 5u) << one.Out;
    EXPECT_EQ(lines[0].substr(0, 18), "fold 1: accuracy 0") << lines[0];
    EXPECT_NE(lines[0].find("(50 rows; 40 epochs, schedule)"), std::string::npos) << lines[0];
    EXPECT_GE(testing::NumberAfter(one.Out, "accuracy: mean "), 0.8) << one.Out;
    EXPECT_GT(testing::NumberAfter(one.Out, "error: mean "), 0.0) << one.Out;
    arguments.insert(arguments.end(), {"--jobs", "3"});
    EXPECT_EQ(Lumivex(dir, arguments).Out, one.Out);
  }
  testing::WriteFileBytes(dir.File("plain.csv"), "a,b\n0,1\n1,0\n0.5,0.5\n");
  const auto unlabelled = Lumivex(dir, {"cv", "som", "--data", "plain.csv", "--folds", "3"});
  EXPECT_EQ(unlabelled.ExitCode, 1);
  EXPECT_NE(unlabelled.Err.find("lumivex: plain.csv: cv som needs a --label column"), std::string::npos)
      << unlabelled.Err;
}

// Without any of the grid map's options, train som keeps the square map.
TEST(LumivexGridMap, TheSquareMapStaysTheDefault) {
  TTempDir dir;
  ASSERT_EQ(Lumivex(dir, {"train", "som", "--data", testing::IrisFile(), "--label", "species", "-o", "a.net",
                          "--grid", "3x3", "--epochs", "5", "--seed", "1"})
                .ExitCode,
            0);
  EXPECT_EQ(CreateAnyNetworkFromFile(dir.File("a.net"))->ClassName(), std::string("TSelfOrganizingNetwork"));
  ASSERT_EQ(Lumivex(dir, {"train", "som", "--data", testing::IrisFile(), "--label", "species", "-o", "b.net",
                          "--grid", "3x3", "--epochs", "5", "--seed", "1", "--topology", "rect"})
                .ExitCode,
            0);
  EXPECT_EQ(CreateAnyNetworkFromFile(dir.File("b.net"))->ClassName(), std::string("TGridMapNetwork"));
}

TEST(LumivexGridMap, RefusesOptionsThatDoNotFit) {
  TTempDir dir;
  struct TCase {
    std::vector<std::string> Options;
    const char* Err;
  };
  const TCase cases[] = {
      {{"--topology", "hex", "--radius", "3"},
       "lumivex: --radius: the square map's; a grid map takes --radius-schedule SHAPE:START:END\n"},
      {{"--topology", "hex", "--period", "3"},
       "lumivex: --period: the square map's; a grid map takes --radius-schedule SHAPE:START:END\n"},
      {{"--mode", "online", "--jobs", "2"}, "lumivex: --jobs: the threads of --mode batch\n"},
      {{"--mode", "batch", "--jobs", "0"}, "lumivex: --jobs: from 1 to 256 threads\n"},
      {{"--shuffle"}, "lumivex: --shuffle: the order of --mode online\n"},
      {{"--draw-with-replacement"}, "lumivex: --draw-with-replacement: the order of --mode online\n"},
      {{"--mode", "online", "--shuffle", "--draw-with-replacement"},
       "lumivex: --draw-with-replacement: in place of --shuffle, not with it\n"},
      {{"--radius-schedule", "cubic"},
       "lumivex: --radius-schedule: \"cubic\" is not SHAPE or SHAPE:START:END (SHAPE linear, exponential or "
       "inverse-time)\n"},
      {{"--radius-schedule", "linear:1:2"},
       "lumivex: --radius-schedule: the radius falls from START (above 0) to END (0 or more)\n"},
      {{"--radius-schedule", "exponential:3:0"},
       "lumivex: --grid, --topology, --toroidal, schedules: Grid map radius schedule needs values above 0 to be "
       "exponential or inverse-time.\n"},
      {{"--topology", "hex", "--toroidal", "--grid", "5x4"},
       "lumivex: --grid, --topology, --toroidal, schedules: A toroidal hexagonal grid map needs an even number of "
       "rows.\n"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> arguments = {"train", "som", "--data", testing::IrisFile(), "--label", "species", "-o",
                                          "x.net", "--seed", "1"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    const auto run = Lumivex(dir, arguments);
    EXPECT_EQ(run.ExitCode, 1) << c.Options[0];
    EXPECT_EQ(run.Err, c.Err) << c.Options[0];
  }
  // A word the option does not know is a wrong command line.
  EXPECT_EQ(Lumivex(dir, {"train", "som", "--data", testing::IrisFile(), "--label", "species", "-o", "x.net",
                          "--topology", "tri"})
                .ExitCode,
            2);
  EXPECT_EQ(Lumivex(dir, {"train", "som", "--data", testing::IrisFile(), "--label", "species", "-o", "x.net",
                          "--grid-distance", "euclidean"})
                .ExitCode,
            2);
  ASSERT_EQ(TrainHex(dir).ExitCode, 0);
  const auto both =
      Lumivex(dir, {"map", "hex.net", testing::IrisFile(), "-o", "p.png", "--planes", "--hits"});
  EXPECT_EQ(both.ExitCode, 1);
  EXPECT_EQ(both.Err, "lumivex: --planes and --hits: give one of them\n");
}

}  // namespace
}  // namespace lumivex
