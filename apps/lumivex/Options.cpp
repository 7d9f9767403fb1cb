// Options.cpp: each subcommand registers its own options on its CLI11 app,
// into a struct its closure owns, and checks them in one function before it
// runs.
#include "Options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <limits>
#include <memory>

#include "Kinds.h"
#include "Text.h"

namespace lumivex::cli {

// Splits at every separator and keeps the empty pieces between separators, so ",4" gives {"",
// "4"}. A trailing separator adds no empty item, so "4,8," gives {"4", "8"}.
std::vector<std::string> SplitList(const std::string& text, char separator) {
  // Empty text yields one empty item rather than none, so a caller always gets at least one item.
  // Any non-empty text does too, since ":" alone gives {""}.
  if (text.empty()) return {""};
  std::vector<std::string> items;
  std::size_t start = 0;
  // Each separator found closes the item that began at start. Then start moves one past it, so
  // adjacent separators produce an empty item.
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    items.push_back(text.substr(start, at - start));
  }
  // Only text left after the last separator makes a final item. Text ending in a separator leaves
  // start equal to the size, and nothing is added.
  if (start < text.size()) items.push_back(text.substr(start));
  return items;
}

namespace {

// --- The checks ---

// Layer sizes from a list; TUserError with message when an item is not a
// whole number between low and 1e7.
void ReadSizes(const std::string& text, double low, const std::string& message, std::vector<std::int32_t>& sizes) {
  // Sizes are appended, not replaced. CheckTrainText stops --hidden and --layers from both filling
  // the same vector.
  for (const std::string& part : SplitList(text, ',')) {
    double size = 0;
    // The 1e7 ceiling keeps the int32 cast in range. A NaN fails the whole-number test, since NaN
    // != floor(NaN). With low -1e7 (--layers), zero and negative whole numbers pass here. With low
    // 1 (--hidden), "32,0" fails on the 0 and "4,8.5" fails on the 8.5.
    if (!ParseNumber(part, size) || size != std::floor(size) || size < low || size > 1e7) throw TUserError(message);
    sizes.push_back(static_cast<std::int32_t>(size));
  }
}

// The grid map's radius schedule (SHAPE, or SHAPE:START:END) and the
// square map's options it has no use for.
void CheckGridMapText(const TTrainText& text, TTrainOptions& options) {
  // --radius and --period belong to the square map. If both are given, the message names --radius.
  if (text.Radius || text.Period) {
    throw TUserError(std::string(text.Radius ? "--radius" : "--period") +
                     ": the square map's; a grid map takes --radius-schedule SHAPE:START:END");
  }
  // Threads are refused outside 1 to 256 and with --mode online. Shuffle and drawing with
  // replacement are accepted only when Mode is exactly "online".
  if (options.Jobs && (*options.Jobs < 1 || *options.Jobs > 256)) throw TUserError("--jobs: from 1 to 256 threads");
  if (options.Jobs && options.Mode == "online") throw TUserError("--jobs: the threads of --mode batch");
  if (options.Shuffle && options.Mode != "online") throw TUserError("--shuffle: the order of --mode online");
  if (options.DrawWithReplacement && options.Mode != "online") {
    throw TUserError("--draw-with-replacement: the order of --mode online");
  }
  // The two online row orders exclude each other, so giving both is refused even in online mode.
  if (options.DrawWithReplacement && options.Shuffle) {
    throw TUserError("--draw-with-replacement: in place of --shuffle, not with it");
  }
  // Without --radius-schedule, the shape and the start and end radii keep whatever the options
  // already hold.
  if (text.RadiusSchedule.empty()) return;
  // parts[0] exists because the schedule text is non-empty here. "linear:2:" splits into
  // {"linear", "2"}, since a trailing colon adds no item. It then fails the count test below.
  const std::vector<std::string> parts = SplitList(text.RadiusSchedule, ':');
  const std::string shape = parts[0];
  double start = 0.0, end = 0.0;
  // A schedule is accepted as one part (SHAPE) or three (SHAPE:START:END), with a known shape.
  // "linear:2" has two parts and is refused, as is "cubic" for its shape.
  const bool shapeKnown = shape == "linear" || shape == "exponential" || shape == "inverse-time";
  if (!shapeKnown || (parts.size() != 1 && parts.size() != 3) ||
      (parts.size() == 3 && (!ParseNumber(parts[1], start) || !ParseNumber(parts[2], end)))) {
    throw TUserError("--radius-schedule: \"" + text.RadiusSchedule +
                     "\" is not SHAPE or SHAPE:START:END (SHAPE linear, exponential or inverse-time)");
  }
  // The shape is stored even when START and END are absent. So "exponential" alone changes only
  // the shape and leaves the radii as they were.
  options.RadiusShape = shape;
  if (parts.size() == 3) {
    // The negated test also rejects NaN. "linear:5:1" passes. "linear:1:5" is refused because the
    // end lies above the start, and "linear:0:0" because the start must be above 0.
    if (!(std::isfinite(start) && std::isfinite(end) && start > 0.0 && end >= 0.0 && end <= start)) {
      throw TUserError("--radius-schedule: the radius falls from START (above 0) to END (0 or more)");
    }
    options.RadiusStart = start;
    options.RadiusEnd = end;
  }
}

// The map's grid and rates (--grid, --rate START:END).
void CheckMapText(const TTrainText& text, TTrainOptions& options) {
  // The grid text splits at its first 'x': "10x12" gives 10 rows and 12 columns. The floor
  // comparisons reject fractions and NaN, and each side must lie from 1 to 1000.
  const auto x = text.Grid.find('x');
  double rows = 0, columns = 0;
  if (x == std::string::npos || !ParseNumber(text.Grid.substr(0, x), rows) ||
      !ParseNumber(text.Grid.substr(x + 1), columns) || rows != std::floor(rows) || columns != std::floor(columns) ||
      rows < 1 || columns < 1 || rows > 1000 || columns > 1000) {
    throw TUserError("--grid: \"" + text.Grid + "\" is not ROWSxCOLUMNS (1 to 1000 each)");
  }
  options.Rows = static_cast<std::int32_t>(rows);
  options.Columns = static_cast<std::int32_t>(columns);
  // --rate splits at its first colon. END is parsed straight into FinalRate, while START goes to a
  // local first. Rate is set only once both parse, for example "0.5:0.01" giving Rate 0.5 and
  // FinalRate 0.01.
  const auto colon = text.MapRate.find(':');
  double start = 0.0;
  if (colon == std::string::npos || !ParseNumber(text.MapRate.substr(0, colon), start) ||
      !ParseNumber(text.MapRate.substr(colon + 1), options.FinalRate)) {
    throw TUserError("--rate: \"" + text.MapRate + "\" is not START:END");
  }
  // Neither rate is range-checked here; CheckTrainNumbers checks both later.
  options.Rate = start;
  // The grid map's checks also run when the options do not ask for a grid map but a radius
  // schedule was given. So --radius-schedule together with --radius is refused.
  if (options.GridMap() || !text.RadiusSchedule.empty()) CheckGridMapText(text, options);
}

// The numbers of train's options, each refused in one line when it is not
// finite or out of its range (a NaN rate would train a network of NaNs and
// save it).
void CheckTrainNumbers(const TTrainText& text, TTrainOptions& options) {
  // Kinds that run a whole schedule (the map) have two rates to check, and their rates are capped
  // at 1.
  const bool map = NetworkKindOperations(options.Kind).WholeSchedule;
  // Rate counts as 0 when unset. The second value is FinalRate for a map and a harmless 0
  // otherwise. For example, --rate 0.5:2 on a map fails on the 2 with "between 0 and 1".
  for (const double rate : {options.Rate.value_or(0.0), map ? options.FinalRate : 0.0}) {
    if (std::isnan(rate) || std::isinf(rate)) throw TUserError("--rate: a learning rate must be a finite number");
    if (rate < 0) throw TUserError("--rate: a learning rate cannot be negative");
    // Beyond 1 a map node overshoots its input and the weights grow without bound.
    if (map && rate > 1) throw TUserError("--rate: the map's rates lie between 0 and 1");
  }
  // Written as a negation so that a NaN momentum fails too.
  if (!(options.Momentum >= 0.0 && options.Momentum < 1.0)) {
    throw TUserError("--momentum: from 0 up to (not including) 1");
  }
  // The map's --epochs is bound to the same field as --max-epochs, so the message names whichever
  // flag the kind registers.
  if (text.MaxEpochs) {
    if (*text.MaxEpochs < 1) throw TUserError(std::string(map ? "--epochs" : "--max-epochs") + ": at least 1 epoch");
    options.MaxEpochs = *text.MaxEpochs;
  }
  // The radius is range-checked before the int32 cast.
  if (text.Radius) {
    if (*text.Radius < 0 || *text.Radius > 1000) throw TUserError("--radius: from 0 to 1000 nodes");
    options.Radius = static_cast<std::int32_t>(*text.Radius);
  }
  if (text.Period) {
    // The upper bound keeps the cast to int32 in range.
    if (*text.Period < 1 || *text.Period > std::numeric_limits<std::int32_t>::max()) {
      throw TUserError("--period: at least 1 epoch");
    }
    options.Period = static_cast<std::int32_t>(*text.Period);
  }
  // 0, the default, is no patience rule.
  if (options.Patience < 0) throw TUserError("--patience: 0 (none) or more epochs");
}

// What train and cv share: the seed, the layers, the scaling, the map's
// texts and the numbers.
void CheckTrainText(const TTrainText& text, TTrainOptions& options) {
  // An empty seed text leaves options.Seed untouched. Train's help text says the seed then comes
  // from LUMIVEX_SEED or the clock.
  if (!text.Seed.empty()) {
    options.Seed = ParseSeed(text.Seed);
    if (!options.Seed) {
      throw TUserError("--seed: \"" + text.Seed + "\" is not a whole number from 0 to 18446744073709551615");
    }
  }
  // --hidden and --layers both fill options.Layers, so only one is accepted. HiddenOnly marks the
  // list as middle layers only; the help text says the data's input and output counts are added
  // around it.
  if (!text.Hidden.empty()) {
    if (!text.Layers.empty()) throw TUserError("--hidden and --layers: give one of them");
    ReadSizes(text.Hidden, 1, "--hidden: \"" + text.Hidden + "\" is not a list of layer sizes (whole numbers from 1)",
              options.Layers);
    options.HiddenOnly = true;
  }
  // Scaling is off only for the text "none". The method name is kept as given either way.
  options.Scale = text.Scale != "none";
  options.ScaleMethod = text.Scale;
  if (!text.Layers.empty()) {
    ReadSizes(text.Layers, -1e7, "--layers: \"" + text.Layers + "\" is not a list of whole numbers", options.Layers);
  }
  // The map's grid and rate texts are parsed before the numbers, because CheckTrainNumbers reads
  // the Rate and FinalRate they set.
  if (NetworkKindOperations(options.Kind).WholeSchedule) CheckMapText(text, options);
  CheckTrainNumbers(text, options);
}

// The held-out and stopping options, checked before any file is read.
void CheckHeldOutOptions(const TTrainOptions& options) {
  // Held-out rows come from one source, a --test file or a split of the data.
  if (!options.Test.empty() && options.ValidationSplit) {
    throw TUserError("--test and --validation-split: give one source of held-out rows, not both");
  }
  // The split must lie strictly between 0 and 1, so 0, 1 and NaN all fail.
  if (options.ValidationSplit && !(*options.ValidationSplit > 0.0 && *options.ValidationSplit < 1.0)) {
    throw TUserError("--validation-split: a share between 0 and 1 (0.2 holds out a fifth of the rows)");
  }
  const TNetworkKindOperations& kind = NetworkKindOperations(options.Kind);
  // Kinds that do not train by epochs (the BAM) refuse both held-out sources, even though train
  // does not register the options for them.
  if ((!options.Test.empty() || options.ValidationSplit) && !kind.TrainsByEpochs) {
    throw TUserError("--test, --validation-split: a BAM stores its pairs in one pass; there is nothing to hold out for");
  }
  // Patience needs a supervised kind and a held-out source to measure against. The default of 0
  // skips both checks.
  if (options.Patience > 0) {
    if (!kind.Supervised) throw TUserError("--patience: only for bp and adaline, which learn desired outputs");
    if (options.Test.empty() && !options.ValidationSplit) {
      throw TUserError("--patience: needs held-out rows (--test FILE or --validation-split SHARE)");
    }
  }
  // Written so that NaN and infinity fail along with negatives.
  if (!std::isfinite(options.MinDelta) || options.MinDelta < 0.0) {
    throw TUserError("--min-delta: an improvement of 0 or more");
  }
  // A positive minimum improvement only counts epochs for --patience, so it is refused without
  // patience.
  if (options.MinDelta > 0.0 && options.Patience == 0) throw TUserError("--min-delta: only with --patience");
  // The target error is checked only when given, and only supervised kinds may give it.
  if (options.TargetError) {
    if (!kind.Supervised) throw TUserError("--target-error: only for bp and adaline, which learn desired outputs");
    if (!std::isfinite(*options.TargetError) || *options.TargetError < 0.0) {
      throw TUserError("--target-error: a mean absolute error of 0 or more");
    }
  }
}

}  // namespace

// Runs after parsing: the shared texts first, then the curve and init checks, then the held-out
// rules. Init is checked for every kind, including those that never register --init.
void CheckTrainCommand(TTrainCommand& command) {
  TTrainOptions& options = command.Options;
  CheckTrainText(command.Text, options);
  // A BAM stores its pairs in one pass and has no epochs, so --curve is refused for it.
  if (!options.Curve.empty() && !NetworkKindOperations(options.Kind).TrainsByEpochs) {
    throw TUserError("--curve: a BAM stores its pairs in one pass; there is no curve");
  }
  if (options.Init != "classic" && options.Init != "scaled") {
    throw TUserError("--init: \"" + options.Init + "\" is neither classic nor scaled");
  }
  CheckHeldOutOptions(options);
}

// cv reuses the shared text checks but not CheckHeldOutOptions. It repeats the patience, split and
// min-delta checks under its own rule: a validation split only feeds --patience.
void CheckCvCommand(TCvCommand& command) {
  TCvOptions& cv = command.Options;
  CheckTrainText(command.Text, cv.Train);
  // Only kinds with answers to score pass: supervised ones, or the map, which runs a whole
  // schedule.
  if (!NetworkKindOperations(cv.Train.Kind).Supervised && !NetworkKindOperations(cv.Train.Kind).WholeSchedule) {
    throw TUserError("cv: bp, adaline and som only, which have answers to score");
  }
  // At least 2 folds, so that each row can be held out once while the others train.
  if (cv.Folds < 2) throw TUserError("--folds: at least 2");
  TTrainOptions& train = cv.Train;
  if (train.Patience < 0) throw TUserError("--patience: 0 (none) or more epochs");
  if (train.ValidationSplit) {
    if (train.Patience == 0) throw TUserError("--validation-split: in cv it holds out rows for --patience only");
    if (!(*train.ValidationSplit > 0.0 && *train.ValidationSplit < 1.0)) {
      throw TUserError("--validation-split: a share between 0 and 1 (0.2 holds out a fifth of the rows)");
    }
  }
  if (!std::isfinite(train.MinDelta) || train.MinDelta < 0.0) {
    throw TUserError("--min-delta: an improvement of 0 or more");
  }
  if (train.MinDelta > 0.0 && train.Patience == 0) throw TUserError("--min-delta: only with --patience");
  // The same bounds as train's --jobs, but here they count folds trained at once.
  if (cv.Jobs < 1 || cv.Jobs > 256) throw TUserError("--jobs: from 1 to 256 threads");
}

// "800x600" gives width 800 and height 600. Only the upper bound of 8000 is checked here, and the
// int casts drop any fractional part.
TCurveOptions CheckCurveCommand(const TCurveCommand& command) {
  const auto x = command.Size.find('x');
  double width = 0, height = 0;
  if (x == std::string::npos || !ParseNumber(command.Size.substr(0, x), width) ||
      !ParseNumber(command.Size.substr(x + 1), height) || width > 8000 || height > 8000) {
    throw TUserError("--size: \"" + command.Size + "\" is not WIDTHxHEIGHT");
  }
  // The two axis flags contradict each other and are refused together.
  if (command.LogX && command.LinearX) throw TUserError("--log-x and --linear-x: give one of them");
  TCurveOptions options{command.Curve, command.Output, static_cast<int>(width), static_cast<int>(height), {}};
  // LogX is set only when a flag was given: true for --log-x, false for --linear-x. With neither,
  // it stays empty and the curve chooses its own axis.
  if (command.LogX || command.LinearX) options.LogX = command.LogX;
  return options;
}

// The link count is range-checked here before Dot runs.
void CheckDotOptions(const TDotOptions& options) {
  if (options.SummaryLinks < 0) throw TUserError("--summary-links: a count of links, 0 or more");
}

namespace {

// --- The registrations ---

void AddRoleOptions(CLI::App* command, TColumnRoles& roles) {
  // take_all keeps every repeated --target value. allow_extra_args(false) stops one --target from
  // swallowing the words after it.
  command->add_option("--target", roles.Targets, "A column of desired outputs (numbers); repeat for several")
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

// Text input columns and missing values (train and cv).
void AddTableOptions(CLI::App* command, TColumnRoles& roles) {
  // Registered for train, cv and each of their kinds. The missing-value policy is limited to four
  // words.
  command->add_option("--text", roles.Texts,
                      "An input column of text, one input per category of the training rows; repeat for several")
      ->take_all()
      ->allow_extra_args(false);
  command->add_option("--missing", roles.Missing,
                      "An empty field: error, drop (its row), mean or median (an input filled from the training "
                      "rows; an empty text field is none of its categories)")
      ->check(CLI::IsMember({"error", "drop", "mean", "median"}))
      ->capture_default_str();
}

// The options of a backpropagation network's shape and training (train and cv).
void AddBackpropagationOptions(CLI::App* sub, TTrainOptions& options, TTrainText& text) {
  // --layers and --hidden both go to text fields. CheckTrainText turns them into options.Layers
  // and refuses the pair.
  sub->add_option("--layers", text.Layers, "Layer sizes, e.g. 4,8,3 (default: inputs, one middle layer, outputs)");
  sub->add_option("--hidden", text.Hidden,
                  "Middle layer sizes, e.g. 32,16: --layers with the data's input and output counts");
  sub->add_option("--rate", options.Rate, "Learning rate (default 0.1)");
  sub->add_option("--momentum", options.Momentum, "Momentum")->capture_default_str();
  // CLI11 refuses any --init other than classic or scaled at parse time.
  sub->add_option("--init", options.Init, "Starting weights: classic (in [-1, 1)) or scaled (by fan-in)")
      ->check(CLI::IsMember({"classic", "scaled"}))
      ->capture_default_str();
  sub->add_option("--max-epochs", text.MaxEpochs,
                  "Stop after this many epochs (default 5000). Training stops earlier when it converges: after "
                  "an epoch in which every output of every row was within 0.2 of its target");
}

// The options of an Adaline's training (train and cv).
void AddAdalineOptions(CLI::App* sub, TTrainOptions& options, TTrainText& text) {
  // Adaline shares bp's --rate and --max-epochs fields, with its own defaults named in the help.
  sub->add_option("--rate", options.Rate, "Learning rate (default 0.1)");
  sub->add_option("--max-epochs", text.MaxEpochs,
                  "Stop after this many sweeps (a sweep ends at the first wrong answer; default 10000). "
                  "Training stops earlier when it converges: after a sweep that gave every row the right sign");
}

// The grid map's options: any of them trains a grid map (hexagonal or
// rectangular, toroidal or flat) in place of the square map.
void AddGridMapOptions(CLI::App* sub, TTrainOptions& options, TTrainText& text, bool jobs) {
  // cv passes jobs false because its own --jobs counts folds and is bound to a different field.
  sub->add_option("--topology", options.Topology,
                  "A grid map: rect (8 neighbours) or hex (6, odd rows shifted by half a cell)")
      ->check(CLI::IsMember({"rect", "hex"}));
  sub->add_flag("--toroidal", options.Toroidal, "A grid map whose edges wrap around (a torus)");
  sub->add_option("--neighbourhood", options.Neighbourhood, "A grid map's neighbourhood")
      ->check(CLI::IsMember({"bubble", "gaussian", "cut-gaussian", "mexican-hat"}));
  sub->add_option("--mode", options.Mode,
                  "A grid map's training: online (one row at a time) or batch (each node the "
                  "neighbourhood-weighted mean of the rows, each epoch)")
      ->check(CLI::IsMember({"online", "batch"}));
  sub->add_flag("--shuffle", options.Shuffle, "A grid map trained online: each epoch's rows shuffled from the seed");
  sub->add_flag("--draw-with-replacement", options.DrawWithReplacement,
                "A grid map trained online: each epoch draws as many rows as the data holds, with replacement, "
                "from the seed (as R's kohonen trains online)");
  sub->add_option("--grid-distance", options.GridDistance,
                  "A grid map's distances between nodes: steps (whole steps between neighbours; the default) or "
                  "centres (between the cells' centres, as R's kohonen measures them)")
      ->check(CLI::IsMember({"steps", "centres"}));
  sub->add_flag("--half-radius-below-one", options.HalfRadiusBelowOne,
                "A grid map's scheduled radius below 1 used as 0.5 (as R's kohonen trains online)");
  // The grid map's --init fills MapInit, not the Init that backpropagation's --init fills. Each
  // kind's subcommand registers only one of them.
  sub->add_option("--init", options.MapInit,
                  "A grid map's starting weights: random, sample (rows drawn from the data) or pca (along the "
                  "data's first two principal components)")
      ->check(CLI::IsMember({"random", "sample", "pca"}));
  sub->add_option("--rate-schedule", options.RateSchedule,
                  "A grid map's rate from --rate's START to its END: linear, exponential or inverse-time")
      ->check(CLI::IsMember({"linear", "exponential", "inverse-time"}));
  // Only the text is stored here. CheckGridMapText splits it into shape, start and end after
  // parsing.
  sub->add_option("--radius-schedule", text.RadiusSchedule,
                  "A grid map's neighbourhood radius: SHAPE or SHAPE:START:END (the end may be below 1)");
  if (jobs) {
    sub->add_option("--jobs", options.Jobs, "A grid map trained in batch: threads (the same map for any number)");
  }
}

void AddMapOptions(CLI::App* sub, TTrainText& text) {
  // For the map, --rate binds to the START:END text, while bp and adaline bind --rate to a number.
  // They live on different subcommands, so the names do not clash.
  sub->add_option("--grid", text.Grid, "Rows x columns")->capture_default_str();
  sub->add_option("--rate", text.MapRate, "Learning rate START:END, falling in a straight line")
      ->capture_default_str();
  sub->add_option("--radius", text.Radius, "Starting neighbourhood radius (default: half the longer side)");
  sub->add_option("--period", text.Period, "Epochs between two radius steps (default: epochs / (radius + 1))");
  // Bound to the same MaxEpochs text as bp's --max-epochs, so CheckTrainNumbers handles both.
  sub->add_option("--epochs", text.MaxEpochs,
                  "Epochs (default 500); the map always runs them all (its rate and radius follow them)");
}

// The train subcommand of one kind, with the options every kind shares.
void AddTrainKind(CLI::App* train, TNetworkKind kind, const char* description, TTrainCommand& command) {
  // All four kind subcommands bind into the one shared command. require_subcommand(1) lets only
  // one of them fill it in a run.
  TTrainOptions& options = command.Options;
  const TNetworkKindOperations& row = NetworkKindOperations(kind);
  CLI::App* sub = train->add_subcommand(NetworkKindName(kind), description);
  sub->add_option("--data", options.Data, "Training data: a CSV file with a header row, or a .pat file")->required();
  sub->add_option("-o,--output", options.Output, "The network file to write (and NET.net.json beside it)")
      ->required();
  // Kinds that learn no outputs (the map) get the map's wording of --target and --label.
  if (!row.LearnsOutputs) {
    AddMapRoleOptions(sub, options.Roles);
  } else {
    AddRoleOptions(sub, options.Roles);
  }
  sub->add_option("--seed", command.Text.Seed,
                  "Seed of the random starting weights and of --validation-split, 0 to 18446744073709551615 "
                  "(else LUMIVEX_SEED, else drawn from the clock); always printed and kept in the side file");
  sub->add_option("--curve", options.Curve,
                  "Write one row per epoch: epoch, mean absolute error, share recognised (and the same "
                  "for the held-out rows, then their accuracy with a label and R2 with targets for bp)");
  // Only kinds that train by epochs see --test and --validation-split, and only supervised kinds
  // see the stopping options below.
  if (row.TrainsByEpochs) {
    sub->add_option("--test", options.Test,
                    "Held-out rows (CSV with the data's columns, or .pat): scored after every epoch, never "
                    "trained on");
    sub->add_option("--validation-split", options.ValidationSplit,
                    "Hold out this share of the data's rows (of each label's rows), chosen by the seed");
  }
  if (row.Supervised) {
    sub->add_option("--patience", options.Patience,
                    "Stop when the held-out accuracy (with --label; else the held-out error) has not improved "
                    "for N epochs, and keep the network of the best held-out epoch");
    sub->add_option("--target-error", options.TargetError,
                    "Stop when the epoch's mean absolute training error is at most E");
    sub->add_option("--min-delta", options.MinDelta,
                    "The least improvement --patience counts (default 0: any improvement)");
  }
  sub->add_flag("--json", options.Json,
                "Print the summary as one JSON document on standard output (progress stays on standard error)");
  // --scale is registered only for epoch-trained kinds. Other kinds keep the default text, which
  // CheckTrainText still reads.
  if (row.TrainsByEpochs) {
    sub->add_option("--scale", command.Text.Scale,
                    "Input scaling learned from the data: minmax, standard (mean 0, deviation 1) or none")
        ->check(CLI::IsMember({"minmax", "standard", "none"}))
        ->capture_default_str();
  }
  AddTableOptions(sub, options.Roles);
  if (kind == TNetworkKind::Backpropagation) AddBackpropagationOptions(sub, options, command.Text);
  if (kind == TNetworkKind::Adaline) AddAdalineOptions(sub, options, command.Text);
  if (kind == TNetworkKind::Map) {
    AddMapOptions(sub, command.Text);
    AddGridMapOptions(sub, options, command.Text, true);
  }
  // The callback runs once the chosen kind's options are parsed and records which kind was chosen.
  // The reference points into the command that AddTrain's shared_ptr keeps alive.
  sub->callback([&options, kind] { options.Kind = kind; });
}

TSubcommand AddTrain(CLI::App& app) {
  // make_shared lets the command outlive this function. The returned closure holds it, so the
  // parsed fields are still there when the action runs.
  auto command = std::make_shared<TTrainCommand>();
  CLI::App* train = app.add_subcommand("train", "Train a network on a CSV or pattern file");
  // Exactly one kind must follow "train", so Kind is always set before the action runs.
  train->require_subcommand(1);
  AddTrainKind(train, TNetworkKind::Backpropagation, "Backpropagation network", *command);
  AddTrainKind(train, TNetworkKind::Adaline, "Adaline (one sign output)", *command);
  AddTrainKind(train, TNetworkKind::Map, "Self-organizing map", *command);
  AddTrainKind(train, TNetworkKind::Bam, "Bidirectional associative memory (values coded as +1/-1)", *command);
  // The checks run inside the action, after parsing and after the kind callback, so that they see
  // the chosen Kind.
  return {train, [command] {
            CheckTrainCommand(*command);
            return Train(command->Options);
          }};
}

// A kind of cv, with the options train shares with it.
void AddCvKind(CLI::App* cv, TNetworkKind kind, const char* description, TCvCommand& command) {
  TTrainOptions& options = command.Options.Train;
  CLI::App* sub = cv->add_subcommand(NetworkKindName(kind), description);
  sub->add_option("--data", options.Data, "The data: a CSV file with a header row, or a .pat file")->required();
  // The map branch registers its own options and returns early, skipping patience, the target
  // error and the split.
  const bool map = kind == TNetworkKind::Map;
  if (map) {
    AddMapRoleOptions(sub, options.Roles);
  } else {
    AddRoleOptions(sub, options.Roles);
  }
  // Folds and jobs are cv's own fields, outside the train options.
  sub->add_option("--folds", command.Options.Folds, "Folds: each row is held out once")->capture_default_str();
  sub->add_option("--jobs", command.Options.Jobs, "Folds trained at once, each on a thread of its own")
      ->capture_default_str();
  // One seed drives both the fold assignment and the starting weights.
  sub->add_option("--seed", command.Text.Seed,
                  "Seed of the folds and of the starting weights (else LUMIVEX_SEED, else drawn from the clock)");
  sub->add_option("--scale", command.Text.Scale,
                  "Input scaling learned from each fold's training rows: minmax, standard or none")
      ->check(CLI::IsMember({"minmax", "standard", "none"}))
      ->capture_default_str();
  AddTableOptions(sub, options.Roles);
  if (map) {
    // A map runs its whole schedule; its folds are scored by their nodes' labels.
    sub->add_flag("--json", command.Options.Json, "Print the folds and their means as one JSON document");
    AddMapOptions(sub, command.Text);
    AddGridMapOptions(sub, options, command.Text, false);
    // The map's cv still records its kind before returning.
    sub->callback([&options, kind] { options.Kind = kind; });
    return;
  }
  sub->add_option("--target-error", options.TargetError,
                  "Stop when the epoch's mean absolute training error is at most E");
  sub->add_option("--patience", options.Patience,
                  "In each fold, stop when the accuracy (with --label; else the error) on rows held out of the "
                  "fold's training rows has not improved for N epochs, and keep the best epoch's network");
  sub->add_option("--min-delta", options.MinDelta,
                  "The least improvement --patience counts (default 0: any improvement)");
  // In cv this split only holds rows out for --patience, and CheckCvCommand enforces that rule.
  sub->add_option("--validation-split", options.ValidationSplit,
                  "With --patience: the share of each fold's training rows held out for it (default 0.1)");
  sub->add_flag("--json", command.Options.Json, "Print the folds and their means as one JSON document");
  if (kind == TNetworkKind::Backpropagation) AddBackpropagationOptions(sub, options, command.Text);
  if (kind == TNetworkKind::Adaline) AddAdalineOptions(sub, options, command.Text);
  sub->callback([&options, kind] { options.Kind = kind; });
}

TSubcommand AddCv(CLI::App& app) {
  // Mirrors AddTrain without the BAM, since cv needs answers to score.
  auto command = std::make_shared<TCvCommand>();
  CLI::App* cv = app.add_subcommand("cv", "Cross-validate: one network per fold, trained on the other folds");
  cv->require_subcommand(1);
  AddCvKind(cv, TNetworkKind::Backpropagation, "Backpropagation network", *command);
  AddCvKind(cv, TNetworkKind::Adaline, "Adaline (one sign output)", *command);
  AddCvKind(cv, TNetworkKind::Map, "Self-organizing map, each fold scored by its nodes' labels", *command);
  return {cv, [command] {
            // The checks run only after parsing, once Kind is set by the kind callback.
            CheckCvCommand(*command);
            return CrossValidate(command->Options);
          }};
}

TSubcommand AddInfo(CLI::App& app) {
  // Each subcommand below owns its options through a shared_ptr captured by its action. The action
  // runs only after parsing has filled it.
  auto options = std::make_shared<TInfoOptions>();
  CLI::App* info = app.add_subcommand("info", "Tell what network or pattern files hold");
  // required() makes CLI11 refuse the subcommand when no file is given. The field takes every
  // positional word as a file.
  info->add_option("FILE", options->Files, "Network (.net) or pattern (.pat) files")->required();
  info->add_flag("--json", options->Json, "One JSON object per line");
  return {info, [options] { return Info(*options); }};
}

TSubcommand AddDump(CLI::App& app) {
  // dump takes one network file, and Dump runs on it directly.
  auto options = std::make_shared<TDumpOptions>();
  CLI::App* dump = app.add_subcommand("dump", "Print a network's text dump");
  dump->add_option("FILE", options->Network, "A network file")->required();
  return {dump, [options] { return Dump(*options); }};
}

TSubcommand AddImport(CLI::App& app) {
  auto options = std::make_shared<TImportOptions>();
  // import reuses the training flags for targets and labels, naming the CSV columns it writes out
  // as outputs.
  CLI::App* import = app.add_subcommand("import", "Turn a CSV file with a header row into a pattern file");
  import->add_option("DATA", options->Data, "The CSV file")->required();
  import->add_option("-o,--output", options->Output, "The pattern file to write")->required();
  // import uses the same role flags as train's supervised kinds.
  AddRoleOptions(import, options->Roles);
  return {import, [options] { return Import(*options); }};
}

TSubcommand AddExport(CLI::App& app) {
  auto options = std::make_shared<TExportOptions>();
  // The help names the CSV's column names: in0 and onward, then out0 and onward.
  CLI::App* exportCommand = app.add_subcommand("export", "Turn a pattern file into a CSV file (in0.., out0..)");
  exportCommand->add_option("SET", options->Patterns, "The pattern file")->required();
  exportCommand->add_option("-o,--output", options->Output, "The CSV file to write")->required();
  return {exportCommand, [options] { return Export(*options); }};
}

TSubcommand AddRun(CLI::App& app) {
  auto options = std::make_shared<TRunOptions>();
  CLI::App* run = app.add_subcommand("run", "Apply a trained network to data, one output row per input row");
  // NET and DATA are positionals in that order.
  run->add_option("NET", options->Network, "The network file")->required();
  run->add_option("DATA", options->Data, "A CSV file or a .pat file")->required();
  run->add_option("-o,--output", options->Output, "Write the rows here instead of to standard output");
  run->add_flag("--confusion", options->Confusion,
                "Also print the confusion matrix (when the data has the answers; the rows are written either way)");
  // With expected(1, -1) and extra args allowed, the words after --keep are read as column names
  // until the next option. So NET and DATA have to come before it.
  run->add_option("--keep", options->Keep,
                  "Copy these data columns (one or more names), as they stand, before each row's answers")
      ->expected(1, -1)
      ->allow_extra_args(true);
  run->add_flag("--raw-inputs", options->RawInputs,
                "Run a network that has no side file on the data's values as they are (no scaling)");
  // Only error and ignore are accepted for a category the network was not trained on.
  run->add_option("--unknown", options->Unknown,
                  "A category of a text column the network was not trained on: error, or ignore (none of them)")
      ->check(CLI::IsMember({"error", "ignore"}))
      ->capture_default_str();
  // Each class output is divided by the sum of the class outputs, so the row's values add up to 1.
  run->add_flag("--proba", options->Proba,
                "Write each class's output divided by the sum of the class outputs, so that they sum to 1");
  // With --json the summary takes standard output, so the help asks for -o for the rows.
  run->add_flag("--json", options->Json,
                "Print the summary (accuracy, confusion matrix) as one JSON document on standard output; the "
                "rows then need -o");
  AddRoleOptions(run, options->Roles);
  return {run, [options] { return Run(*options); }};
}

TSubcommand AddMap(CLI::App& app) {
  auto options = std::make_shared<TMapOptions>();
  CLI::App* map = app.add_subcommand("map", "Draw a self-organizing map over data and print its errors");
  // map draws a trained map's network file over the data and writes a PNG.
  map->add_option("SOM", options->Network, "The map's network file")->required();
  map->add_option("DATA", options->Data, "A CSV file or a .pat file")->required();
  map->add_option("-o,--output", options->Output, "The PNG picture to write")->required();
  map->add_option("--cell", options->Cell, "Pixels per map node")->capture_default_str();
  map->add_flag("--planes", options->Planes,
                "Draw the component planes: one small map per input column, in its own colour scale (in the "
                "data's units)");
  map->add_flag("--hits", options->Hits, "Draw each node shaded by the rows it wins, with their count");
  AddRoleOptions(map, options->Roles);
  return {map, [options] { return Map(*options); }};
}

TSubcommand AddCurve(CLI::App& app) {
  // The size and axis texts are checked inside the action, and Curve receives only the checked
  // options.
  auto command = std::make_shared<TCurveCommand>();
  CLI::App* curve = app.add_subcommand("curve", "Draw a training curve written by train --curve");
  curve->add_option("CURVE", command->Curve, "The curve's CSV file")->required();
  curve->add_option("-o,--output", command->Output, "The PNG picture to write")->required();
  curve->add_option("--size", command->Size, "Width x height in pixels")->capture_default_str();
  curve->add_flag("--log-x", command->LogX, "A logarithmic epoch axis (the default past 1,000 epochs)");
  curve->add_flag("--linear-x", command->LinearX, "A linear epoch axis, however long the training");
  // CheckCurveCommand runs before Curve and turns the size text into integers.
  return {curve, [command] { return Curve(CheckCurveCommand(*command)); }};
}

TSubcommand AddWeights(CLI::App& app) {
  // weights writes every weight of one network; - as the output means standard output.
  auto options = std::make_shared<TWeightsOptions>();
  CLI::App* weights = app.add_subcommand("weights", "Write every weight of a network as CSV");
  weights->add_option("NET", options->Network, "The network file")->required();
  weights->add_option("-o,--output", options->Output, "The CSV file to write (- for standard output)")->required();
  return {weights, [options] { return Weights(*options); }};
}

TSubcommand AddDot(CLI::App& app) {
  auto options = std::make_shared<TDotOptions>();
  CLI::App* dot = app.add_subcommand("dot", "Write a network as a Graphviz graph");
  dot->add_option("NET", options->Network, "The network file")->required();
  dot->add_option("-o,--output", options->Output, "The .dot file to write")->required();
  // The default link count is shown in the help. CheckDotOptions refuses a negative count before
  // Dot runs.
  dot->add_option("--summary-links", options->SummaryLinks, "Above this many links, draw one box per layer")
      ->capture_default_str();
  // The dot options are checked inside the action, after parsing has filled them.
  return {dot, [options] {
            CheckDotOptions(*options);
            return Dot(*options);
          }};
}

}  // namespace

// A braced list evaluates its elements left to right, so the subcommands register, and appear in
// the help, in this order.
std::vector<TSubcommand> AddSubcommands(CLI::App& app) {
  return {AddInfo(app), AddDump(app),  AddImport(app), AddExport(app),  AddTrain(app), AddCv(app),
          AddRun(app),  AddMap(app),   AddCurve(app),  AddWeights(app), AddDot(app)};
}

}  // namespace lumivex::cli
