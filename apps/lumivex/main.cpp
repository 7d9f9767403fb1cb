// lumivex: the library from the command line. Subcommands open any of the
// library's files (info, dump, dot), move data between CSV and pattern
// files (import, export), train each kind of network on a user's data
// (train), apply it (run) and draw the results (map, curve).
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <exception>
#include <string>
#include <vector>

#include "Commands.h"
#include "NetworkFiles.h"
#include "Outputs.h"
#include "NeuroCustom.h"
#include "PlatformConsole.h"
#include "PlatformErrors.h"
#include "PlatformFiles.h"
#include "PlatformFormat.h"
#include "Text.h"

namespace {

using namespace lumivex::cli;

void AddRoleOptions(CLI::App* command, TColumnRoles& roles) {
  command->add_option("--target", roles.Targets,
                      "A column of desired outputs (numbers); repeat for several")
      ->take_all()
      ->allow_extra_args(false);
  command->add_option("--label", roles.Label,
                      "A column of class names: desired outputs one-hot over its sorted values");
  command->add_option("--max-classes", roles.MaxClasses, "The most values a label column may hold")
      ->capture_default_str();
}

// The map learns no outputs: target columns are left out of its inputs, and
// its label column only names the nodes.
void AddMapRoleOptions(CLI::App* command, TColumnRoles& roles) {
  command->add_option("--target", roles.Targets, "A column left out of the inputs; repeat for several")
      ->take_all()
      ->allow_extra_args(false);
  command->add_option("--label", roles.Label,
                      "A column of class names: not trained on; each map node is named by the label of most "
                      "of the rows it wins");
  command->add_option("--max-classes", roles.MaxClasses, "The most values a label column may hold")
      ->capture_default_str();
}

int Info(const std::vector<std::string>& files, bool json) {
  int status = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    try {
      std::string text;
      TSideFile side;
      if (files[i].ends_with(".json")) {
        // A side file read on its own says what it is.
        if (!ReadSideFile(files[i].substr(0, files[i].size() - 5), side)) {
          throw TUserError(files[i] + ": cannot open the file");
        }
        text = SideFileInfoText(files[i], side, json);
      } else {
        const TLoadedFile loaded = LoadAnyFile(files[i]);
        const bool hasSide = loaded.Network && ReadSideFile(files[i], side);
        if (hasSide) CheckSideFilePair(files[i], side, loaded.Size, loaded.Checksum);
        text = InfoText(loaded, json, hasSide ? &side : nullptr, SideFileName(files[i]));
      }
      std::fputs(text.c_str(), stdout);
      if (!json && i + 1 < files.size()) std::fputs("\n", stdout);
    } catch (const TUserError& error) {
      std::fflush(stdout);
      std::fprintf(stderr, "lumivex: %s\n", error.what());
      status = 1;
    }
  }
  return status;
}

int Dump(const std::string& file) {
  const TLoadedFile loaded = LoadNetworkFile(file);
  const std::string text = loaded.Network->DescribeToString();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int Dot(const std::string& file, const std::string& output, std::size_t summaryLinks) {
  TFilePlan files;
  files.Input(file, "network");
  files.Output(output, "graph", true);
  files.Check();
  const TLoadedFile loaded = LoadNetworkFile(file);
  WriteOutput(output, DotText(loaded, summaryLinks));
  std::fprintf(output == "-" ? stderr : stdout, "wrote %s\n", output.c_str());
  return 0;
}

// The train subcommand of one kind, with the options every kind shares.
CLI::App* AddTrain(CLI::App* train, TKind kind, const char* description, TTrainOptions& options,
                   std::string& seed, std::string& scale) {
  CLI::App* command = train->add_subcommand(KindName(kind), description);
  command->add_option("--data", options.Data, "Training data: a CSV file with a header row, or a .pat file")
      ->required();
  command->add_option("-o,--output", options.Output, "The network file to write (and NET.net.json beside it)")
      ->required();
  if (kind == TKind::Map) {
    AddMapRoleOptions(command, options.Roles);
  } else {
    AddRoleOptions(command, options.Roles);
  }
  command->add_option("--seed", seed,
                      "Seed of the random starting weights and of --validation-split, 0 to 18446744073709551615 "
                      "(else LUMIVEX_SEED, else drawn from the clock); always printed and kept in the side file");
  command->add_option("--curve", options.Curve,
                      "Write one row per epoch: epoch, mean absolute error, share recognised (and the same "
                      "for the held-out rows)");
  if (kind != TKind::Bam) {
    command->add_option("--test", options.Test,
                        "Held-out rows (CSV with the data's columns, or .pat): scored after every epoch, never "
                        "trained on");
    command->add_option("--validation-split", options.ValidationSplit,
                        "Hold out this share of the data's rows (of each label's rows), chosen by the seed");
  }
  if (kind == TKind::Backpropagation || kind == TKind::Adaline) {
    command->add_option("--patience", options.Patience,
                        "Stop when the held-out error has not improved for N epochs, and keep the network of "
                        "the best held-out epoch");
    command->add_option("--target-error", options.TargetError,
                        "Stop when the epoch's mean absolute training error is at most E");
  }
  if (kind != TKind::Bam) {
    command->add_option("--scale", scale, "Input scaling learned from the data: minmax or none")
        ->check(CLI::IsMember({"minmax", "none"}))
        ->capture_default_str();
  }
  command->callback([&options, kind] { options.Kind = kind; });
  return command;
}

// The options of a backpropagation network's shape and training (train and cv).
void AddBackpropagationOptions(CLI::App* bp, TTrainOptions& trainOptions, std::string& layers, std::string& hidden,
                               std::optional<std::int64_t>& maxEpochs) {
  bp->add_option("--layers", layers, "Layer sizes, e.g. 4,8,3 (default: inputs, one middle layer, outputs)");
  bp->add_option("--hidden", hidden, "Middle layer sizes, e.g. 32,16: --layers with the data's input and output counts");
  bp->add_option("--rate", trainOptions.Rate, "Learning rate (default 0.1)");
  bp->add_option("--momentum", trainOptions.Momentum, "Momentum")->capture_default_str();
  bp->add_option("--init", trainOptions.Init, "Starting weights: classic (in [-1, 1)) or scaled (by fan-in)")
      ->check(CLI::IsMember({"classic", "scaled"}))
      ->capture_default_str();
  bp->add_option("--max-epochs", maxEpochs,
                 "Stop after this many epochs (default 5000). Training stops earlier when it converges: after "
                 "an epoch in which every output of every row was within 0.2 of its target");
}

// The options of an Adaline's training (train and cv).
void AddAdalineOptions(CLI::App* adaline, TTrainOptions& trainOptions, std::optional<std::int64_t>& maxEpochs) {
  adaline->add_option("--rate", trainOptions.Rate, "Learning rate (default 0.1)");
  adaline->add_option("--max-epochs", maxEpochs,
                      "Stop after this many sweeps (a sweep ends at the first wrong answer; default 10000). "
                      "Training stops earlier when it converges: after a sweep that gave every row the right sign");
}

// A kind of cv, with the options train shares with it.
CLI::App* AddCv(CLI::App* cv, TKind kind, const char* description, TCvOptions& options, std::string& seed,
                std::string& scale) {
  CLI::App* command = cv->add_subcommand(KindName(kind), description);
  command->add_option("--data", options.Train.Data, "The data: a CSV file with a header row, or a .pat file")
      ->required();
  AddRoleOptions(command, options.Train.Roles);
  command->add_option("--folds", options.Folds, "Folds: each row is held out once")->capture_default_str();
  command->add_option("--jobs", options.Jobs, "Folds trained at once, each on a thread of its own")
      ->capture_default_str();
  command->add_option("--seed", seed,
                      "Seed of the folds and of the starting weights (else LUMIVEX_SEED, else drawn from the clock)");
  command->add_option("--scale", scale, "Input scaling learned from each fold's training rows: minmax or none")
      ->check(CLI::IsMember({"minmax", "none"}))
      ->capture_default_str();
  command->add_option("--target-error", options.Train.TargetError,
                      "Stop when the epoch's mean absolute training error is at most E");
  command->callback([&options, kind] { options.Train.Kind = kind; });
  return command;
}

// The numbers of train's options, each refused in one line when it is not
// finite or out of its range (a NaN rate would train a network of NaNs and
// save it).
void CheckTrainNumbers(TTrainOptions& options, const std::optional<std::int64_t>& maxEpochs,
                       const std::optional<std::int64_t>& radius, const std::optional<std::int64_t>& period,
                       const char* epochsName) {
  const bool map = options.Kind == TKind::Map;
  for (const double rate : {options.Rate.value_or(0.0), map ? options.FinalRate : 0.0}) {
    if (std::isnan(rate) || std::isinf(rate)) throw TUserError("--rate: a learning rate must be a finite number");
    if (rate < 0) throw TUserError("--rate: a learning rate cannot be negative");
    // Beyond 1 a map node overshoots its input and the weights grow without bound.
    if (map && rate > 1) throw TUserError("--rate: the map's rates lie between 0 and 1");
  }
  if (!(options.Momentum >= 0.0 && options.Momentum < 1.0)) {
    throw TUserError("--momentum: from 0 up to (not including) 1");
  }
  if (maxEpochs) {
    if (*maxEpochs < 1) throw TUserError(std::string(epochsName) + ": at least 1 epoch");
    options.MaxEpochs = *maxEpochs;
  }
  if (radius) {
    if (*radius < 0 || *radius > 1000) throw TUserError("--radius: from 0 to 1000 nodes");
    options.Radius = static_cast<std::int32_t>(*radius);
  }
  if (period) {
    if (*period < 1 || *period > std::numeric_limits<std::int32_t>::max()) {
      throw TUserError("--period: at least 1 epoch");
    }
    options.Period = static_cast<std::int32_t>(*period);
  }
  if (options.Patience < 0) throw TUserError("--patience: at least 1 epoch");
}

int Main(int argc, char** argv) {
  // Numbers are written with '.' whatever the user's locale says.
  lumivex::SetDecimalSeparator('.');
  CLI::App app{"lumivex: train and use classic neural networks (Adaline, backpropagation, "
               "self-organizing map, BAM) on your own data"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Help for every subcommand");

  std::vector<std::string> infoFiles;
  bool infoJson = false;
  CLI::App* info = app.add_subcommand("info", "Tell what network or pattern files hold");
  info->add_option("FILE", infoFiles, "Network (.net) or pattern (.pat) files")->required();
  info->add_flag("--json", infoJson, "One JSON object per line");

  std::string dumpFile;
  CLI::App* dump = app.add_subcommand("dump", "Print a network's text dump");
  dump->add_option("FILE", dumpFile, "A network file")->required();

  std::string importData, importOutput;
  TColumnRoles importRoles;
  CLI::App* import = app.add_subcommand("import", "Turn a CSV file with a header row into a pattern file");
  import->add_option("DATA", importData, "The CSV file")->required();
  import->add_option("-o,--output", importOutput, "The pattern file to write")->required();
  AddRoleOptions(import, importRoles);

  std::string exportPatterns, exportOutput;
  CLI::App* exportCommand = app.add_subcommand("export", "Turn a pattern file into a CSV file (in0.., out0..)");
  exportCommand->add_option("SET", exportPatterns, "The pattern file")->required();
  exportCommand->add_option("-o,--output", exportOutput, "The CSV file to write")->required();

  TTrainOptions trainOptions;
  std::string seed;
  std::optional<std::int64_t> maxEpochs, radius, period;
  std::string scale = "minmax";
  std::string layers, hidden, grid = "10x10", mapRate = "0.7:0.01";
  CLI::App* train = app.add_subcommand("train", "Train a network on a CSV or pattern file");
  train->require_subcommand(1);
  CLI::App* bp = AddTrain(train, TKind::Backpropagation, "Backpropagation network", trainOptions, seed, scale);
  AddBackpropagationOptions(bp, trainOptions, layers, hidden, maxEpochs);
  CLI::App* adaline = AddTrain(train, TKind::Adaline, "Adaline (one sign output)", trainOptions, seed, scale);
  AddAdalineOptions(adaline, trainOptions, maxEpochs);
  CLI::App* som = AddTrain(train, TKind::Map, "Self-organizing map", trainOptions, seed, scale);
  som->add_option("--grid", grid, "Rows x columns")->capture_default_str();
  som->add_option("--rate", mapRate, "Learning rate START:END, falling in a straight line")->capture_default_str();
  som->add_option("--radius", radius, "Starting neighbourhood radius (default: half the longer side)");
  som->add_option("--period", period, "Epochs between two radius steps (default: epochs / (radius + 1))");
  som->add_option("--epochs", maxEpochs,
                  "Epochs (default 500); the map always runs them all (its rate and radius follow them)");
  AddTrain(train, TKind::Bam, "Bidirectional associative memory (values coded as +1/-1)", trainOptions, seed, scale);

  TCvOptions cvOptions;
  CLI::App* cv = app.add_subcommand("cv", "Cross-validate: one network per fold, trained on the other folds");
  cv->require_subcommand(1);
  CLI::App* cvBp = AddCv(cv, TKind::Backpropagation, "Backpropagation network", cvOptions, seed, scale);
  AddBackpropagationOptions(cvBp, cvOptions.Train, layers, hidden, maxEpochs);
  CLI::App* cvAdaline = AddCv(cv, TKind::Adaline, "Adaline (one sign output)", cvOptions, seed, scale);
  AddAdalineOptions(cvAdaline, cvOptions.Train, maxEpochs);

  TRunOptions runOptions;
  CLI::App* run = app.add_subcommand("run", "Apply a trained network to data, one output row per input row");
  run->add_option("NET", runOptions.Network, "The network file")->required();
  run->add_option("DATA", runOptions.Data, "A CSV file or a .pat file")->required();
  run->add_option("-o,--output", runOptions.Output, "Write the rows here instead of to standard output");
  run->add_flag("--confusion", runOptions.Confusion,
                "Also print the confusion matrix (when the data has the answers; the rows are written either way)");
  run->add_option("--keep", runOptions.Keep,
                  "Copy these data columns (one or more names), as they stand, before each row's answers")
      ->expected(1, -1)
      ->allow_extra_args(true);
  run->add_flag("--raw-inputs", runOptions.RawInputs,
                "Run a network that has no side file on the data's values as they are (no scaling)");
  AddRoleOptions(run, runOptions.Roles);

  TMapOptions mapOptions;
  CLI::App* map = app.add_subcommand("map", "Draw a self-organizing map over data and print its errors");
  map->add_option("SOM", mapOptions.Network, "The map's network file")->required();
  map->add_option("DATA", mapOptions.Data, "A CSV file or a .pat file")->required();
  map->add_option("-o,--output", mapOptions.Output, "The PNG picture to write")->required();
  map->add_option("--cell", mapOptions.Cell, "Pixels per map node")->capture_default_str();
  AddRoleOptions(map, mapOptions.Roles);

  std::string curveFile, curveOutput, curveSize = "800x480";
  CLI::App* curve = app.add_subcommand("curve", "Draw a training curve written by train --curve");
  curve->add_option("CURVE", curveFile, "The curve's CSV file")->required();
  curve->add_option("-o,--output", curveOutput, "The PNG picture to write")->required();
  curve->add_option("--size", curveSize, "Width x height in pixels")->capture_default_str();
  bool logX = false, linearX = false;
  curve->add_flag("--log-x", logX, "A logarithmic epoch axis (the default past 1,000 epochs)");
  curve->add_flag("--linear-x", linearX, "A linear epoch axis, however long the training");

  std::string weightsFile, weightsOutput;
  CLI::App* weights = app.add_subcommand("weights", "Write every weight of a network as CSV");
  weights->add_option("NET", weightsFile, "The network file")->required();
  weights->add_option("-o,--output", weightsOutput, "The CSV file to write (- for standard output)")->required();

  std::string dotFile, dotOutput;
  std::int64_t summaryLinks = 200;
  CLI::App* dot = app.add_subcommand("dot", "Write a network as a Graphviz graph");
  dot->add_option("NET", dotFile, "The network file")->required();
  dot->add_option("-o,--output", dotOutput, "The .dot file to write")->required();
  dot->add_option("--summary-links", summaryLinks, "Above this many links, draw one box per layer")
      ->capture_default_str();

  // An unknown name is named, rather than reported as a missing subcommand.
  for (int level = 1, at = 1; level <= 2 && at < argc; ++level, ++at) {
    const std::string name = argv[at];
    if (name.empty() || name.front() == '-') break;
    CLI::App* parent = level == 1 ? &app : train;
    if (level == 2 && std::string(argv[1]) != "train") break;
    try {
      parent->get_subcommand(name);
    } catch (const CLI::OptionNotFound&) {
      std::string names;
      for (const CLI::App* command : parent->get_subcommands({})) names += (names.empty() ? "" : ", ") + command->get_name();
      std::fprintf(stderr, "lumivex: \"%s\" is not a %s (%s; see --help)\n", name.c_str(),
                   level == 1 ? "subcommand" : "kind of network", names.c_str());
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "lumivex: %s (see --help)\n", e.what());
    return 2;
  }

  try {
    if (*info) return Info(infoFiles, infoJson);
    if (*dump) return Dump(dumpFile);
    if (*import) return Import(importData, importOutput, importRoles);
    if (*exportCommand) return Export(exportPatterns, exportOutput);
    if (*train || *cv) {
      TTrainOptions& options = *cv ? cvOptions.Train : trainOptions;
      if (!seed.empty()) {
        options.Seed = ParseSeed(seed);
        if (!options.Seed) {
          throw TUserError("--seed: \"" + seed + "\" is not a whole number from 0 to 18446744073709551615");
        }
      }
      if (!hidden.empty()) {
        if (!layers.empty()) throw TUserError("--hidden and --layers: give one of them");
        for (const std::string& part : CLI::detail::split(hidden, ',')) {
          double size = 0;
          if (!ParseNumber(part, size) || size != std::floor(size) || size < 1 || size > 1e7) {
            throw TUserError("--hidden: \"" + hidden + "\" is not a list of layer sizes (whole numbers from 1)");
          }
          options.Layers.push_back(static_cast<std::int32_t>(size));
        }
        options.HiddenOnly = true;
      }
      options.Scale = scale == "minmax";
      if (!layers.empty()) {
        for (const std::string& part : CLI::detail::split(layers, ',')) {
          double size = 0;
          if (!ParseNumber(part, size) || size != std::floor(size) || size < -1e7 || size > 1e7) {
            throw TUserError("--layers: \"" + layers + "\" is not a list of whole numbers");
          }
          options.Layers.push_back(static_cast<std::int32_t>(size));
        }
      }
      if (*som) {
        const auto x = grid.find('x');
        double rows = 0, columns = 0;
        if (x == std::string::npos || !ParseNumber(grid.substr(0, x), rows) ||
            !ParseNumber(grid.substr(x + 1), columns) || rows != std::floor(rows) || columns != std::floor(columns) ||
            rows < 1 || columns < 1 || rows > 1000 || columns > 1000) {
          throw TUserError("--grid: \"" + grid + "\" is not ROWSxCOLUMNS (1 to 1000 each)");
        }
        options.Rows = static_cast<std::int32_t>(rows);
        options.Columns = static_cast<std::int32_t>(columns);
        const auto colon = mapRate.find(':');
        double start = 0.0;
        if (colon == std::string::npos || !ParseNumber(mapRate.substr(0, colon), start) ||
            !ParseNumber(mapRate.substr(colon + 1), options.FinalRate)) {
          throw TUserError("--rate: \"" + mapRate + "\" is not START:END");
        }
        options.Rate = start;
      }
      CheckTrainNumbers(options, maxEpochs, radius, period, *som ? "--epochs" : "--max-epochs");
      if (*cv) return CrossValidate(cvOptions);
      return lumivex::cli::Train(trainOptions);
    }
    if (*run) return Run(runOptions);
    if (*map) return Map(mapOptions);
    if (*curve) {
      const auto x = curveSize.find('x');
      double width = 0, height = 0;
      if (x == std::string::npos || !ParseNumber(curveSize.substr(0, x), width) ||
          !ParseNumber(curveSize.substr(x + 1), height) || width > 8000 || height > 8000) {
        throw TUserError("--size: \"" + curveSize + "\" is not WIDTHxHEIGHT");
      }
      if (logX && linearX) throw TUserError("--log-x and --linear-x: give one of them");
      TCurveOptions curveOptions{curveFile, curveOutput, static_cast<int>(width), static_cast<int>(height), {}};
      if (logX || linearX) curveOptions.LogX = logX;
      return Curve(curveOptions);
    }
    if (*weights) {
      TFilePlan files;
      files.Input(weightsFile, "network");
      files.Output(weightsOutput, "weights", true);
      files.Check();
      WriteOutput(weightsOutput, WeightsText(LoadNetworkFile(weightsFile)));
      std::fprintf(weightsOutput == "-" ? stderr : stdout, "wrote %s\n", weightsOutput.c_str());
      return 0;
    }
    if (*dot) {
      if (summaryLinks < 0) throw TUserError("--summary-links: a count of links, 0 or more");
      return Dot(dotFile, dotOutput, static_cast<std::size_t>(summaryLinks));
    }
  } catch (const TUserError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "lumivex: %s\n", error.what());
    return 1;
  } catch (const lumivex::Exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "lumivex: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int status = Main(argc, argv);
    // Output lost anywhere (a full disk, a closed pipe) is found here at the
    // latest: the error flag of standard output stays set.
    lumivex::ConsoleFlush();
    return status;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "lumivex: out of memory\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lumivex: %s\n", error.what());
  }
  return 1;
}
