// Running.cpp: `lumivex run` (a trained network on data, row by row, with
// accuracy and a confusion matrix), `import` and `export`.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "Running.h"

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Kinds.h"
#include "Maps.h"
#include "ModelPair.h"
#include "Outputs.h"
#include "NetworkFiles.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "PlatformFiles.h"
#include "PlatformStreams.h"
#include "Text.h"
#include "Training.h"

namespace lumivex::cli {

namespace {

// Returns the position of the largest of the count values from first on, counted from first, and
// only a strictly larger value moves best, so a tie keeps the earlier one. Example: values {0.1,
// 0.7, 0.2, 0.7} with first 0 and count 4 gives 1. With count 0 the loop never runs and 0 is
// returned.
std::size_t ArgMax(const std::vector<double>& values, std::size_t first, std::size_t count) {
  std::size_t best = first;
  for (std::size_t i = first; i < first + count; ++i) {
    if (values[i] > values[best]) best = i;
  }
  return best - first;
}

// Whether every desired output row holds one 1 and otherwise 0 (a one-hot
// class from a pattern file), so that the largest output names the class.
bool OneHotTargets(const TDataset& data) {
  // Fewer than two target columns cannot name a choice among classes, so such data never counts as
  // one-hot.
  if (!data.HasTargets() || data.TargetNames.size() < 2) return false;
  for (const auto& row : data.Targets) {
    int ones = 0;
    for (const double v : row) {
      // One value other than exactly 0 or 1 (0.9, say) rules out the whole dataset, not just its
      // row.
      if (v == 1.0) {
        ++ones;
      } else if (v != 0.0) {
        return false;
      }
    }
    // A row needs exactly one 1: {0, 1, 0} passes, while {0, 0, 0} or {1, 1, 0} rules the dataset
    // out.
    if (ones != 1) return false;
  }
  return true;
}

// Fields joined by commas, with a line end.
std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    // CsvField quotes a field only when it holds a comma, a quote, a line end or blanks at either
    // edge, so plain names and numbers are written as they are.
    line += CsvField(fields[i]);
  }
  line += '\n';
  return line;
}

}  // namespace

std::vector<double> ClassShares(const std::vector<double>& out, std::size_t first, std::size_t count) {
  // Summed in output order; logistic outputs are positive, so the shares
  // keep their order. Outputs that all fell to 0 share alike.
  double sum = 0.0;
  for (std::size_t k = first; k < first + count; ++k) sum += out[k];
  // Every share starts at 1/count, which is the answer whenever the sum cannot divide; count 4
  // gives 0.25 each.
  std::vector<double> shares(count, 1.0 / static_cast<double>(count));
  // Only a positive, finite sum divides. Example: outputs {0.1, 0.3} sum to 0.4, giving shares
  // {0.25, 0.75}; a zero, infinite or NaN sum leaves the even shares.
  if (sum > 0.0 && std::isfinite(sum)) {
    for (std::size_t k = 0; k < count; ++k) shares[k] = out[first + k] / sum;
  }
  return shares;
}

std::vector<std::string> BackpropagationHeader(const TRunContext& run) {
  // One column per network output, named targets first, then label values, then out<k>; the
  // predicted column matches the class name BackpropagationRow appends.
  std::vector<std::string> header = run.OutputNames(static_cast<std::size_t>(run.Network.OutputCount()));
  if (!run.Classes.empty()) header.push_back("predicted");
  return header;
}

std::vector<std::string> AdalineHeader(const TRunContext& run) {
  std::vector<std::string> header{"output"};
  // The predicted column comes only with exactly two classes, because AdalineRow maps the sign of
  // its single output to class 0 or 1.
  if (run.Classes.size() == 2) header.push_back("predicted");
  return header;
}

std::vector<std::string> MapHeader(const TRunContext& run) {
  std::vector<std::string> header = {"row", "column", "distance"};
  // The same test as MapRow: the column exists only when the side file gives a label for every
  // node of the map.
  if (run.Side.NodeLabels.size() == ViewMap(run.Network)->Shape().Nodes()) {
    header.push_back("predicted");
  }
  return header;
}

std::vector<std::string> BamHeader(const TRunContext& run) {
  std::vector<std::string> header = run.OutputNames(static_cast<std::size_t>(
      static_cast<const TBidirectionalAssociativeMemoryNetwork&>(run.Network).OutputLayerSize));
  // The error column holds the error value RecallVector reports for the row, written after one
  // column per output-layer unit.
  header.push_back("error");
  if (!run.Classes.empty()) header.push_back("predicted");
  return header;
}

void BackpropagationRow(const TRunContext& run, const std::vector<double>& in,
                        const std::vector<double>& desired, TRowResult& result) {
  const auto& network = static_cast<const TBackpropagationNetwork&>(run.Network);
  const std::vector<double> out = network.Forward(in);
  const bool proba =
      run.Proba && !run.Classes.empty() && out.size() >= run.ClassOffset() + run.Classes.size();
  const std::vector<double> shares =
      proba ? ClassShares(out, run.ClassOffset(), run.Classes.size()) : std::vector<double>();
  // Targets in the data's units, as they were scaled for training; with
  // --proba the class outputs as shares of their sum.
  for (std::size_t k = 0; k < out.size(); ++k) {
    double value = out[k];
    if (k < run.TargetCount) {
      // Target outputs are written unscaled and also kept in Predictions, which ScoreRows compares
      // with the data's targets in the same units.
      value = UnscaledTarget(run.Side, k, out[k]);
      result.Predictions.push_back(value);
    } else if (proba && k >= run.ClassOffset() && k < run.ClassOffset() + run.Classes.size()) {
      // Class outputs are replaced by their shares; outputs that are neither targets nor classes
      // are written raw.
      value = shares[k - run.ClassOffset()];
    }
    result.Fields.push_back(FormatNumber(value));
  }
  // The class named from the outputs themselves, so that --proba never changes it.
  if (!run.Classes.empty() && out.size() >= run.ClassOffset() + run.Classes.size()) {
    // An index into Classes, taken over the raw outputs from ClassOffset on. Example: offset 1 and
    // outputs {5.0, 0.1, 0.8, 0.3} give class 1, since the target output at 0 is skipped.
    result.Predicted = static_cast<int>(ArgMax(out, run.ClassOffset(), run.Classes.size()));
    result.Fields.push_back(run.Classes[static_cast<std::size_t>(result.Predicted)]);
  }
  if (!run.Classes.empty() && (run.Data.HasLabel() || run.OneHot)) {
    result.Scored = true;
    // Actual comes from RunRows: the label's index among Classes, or the position of the 1 in a
    // one-hot target row.
    result.Right = result.Predicted == result.Actual;
  } else if (desired.size() == out.size()) {
    // Without classes a row is right when every output is within the
    // network's Tolerance of its target, as training and Evaluate count it.
    result.Scored = true;
    result.Right = true;
    for (std::size_t k = 0; k < out.size(); ++k) {
      // The comparison uses the raw outputs, not the unscaled values written. Example: with
      // Tolerance 0.1 and desired {1, 0}, outputs {0.95, 0.08} are right, while {0.85, 0.08} are
      // not.
      result.Right = result.Right && std::fabs(desired[k] - out[k]) < network.Tolerance;
    }
  }
}

void AdalineRow(const TRunContext& run, const std::vector<double>& in, const std::vector<double>& desired,
                TRowResult& result) {
  const double out = static_cast<const TAdalineNetwork&>(run.Network).Predict(in);
  result.Fields.push_back(FormatNumber(out));
  if (run.Classes.size() == 2) {
    // An output above zero is class 1; zero or below is class 0.
    result.Predicted = out > 0 ? 1 : 0;
    result.Fields.push_back(run.Classes[static_cast<std::size_t>(result.Predicted)]);
  }
  if (!desired.empty()) {
    result.Scored = true;
    // Right only when the output equals the first desired value exactly.
    result.Right = out == desired[0];
  }
}

void MapRow(const TRunContext& run, const std::vector<double>& in, const std::vector<double>&, TRowResult& result) {
  const std::unique_ptr<TMapView> map = ViewMap(run.Network);
  const TMapShape shape = map->Shape();
  const TMapWinner winner = map->FindWinner(in);
  // Nodes are numbered row by row: row 2, column 3 on a map of 5 columns is node 13, the index
  // into NodeLabels.
  const std::size_t node = static_cast<std::size_t>(winner.Row) * static_cast<std::size_t>(shape.Columns) +
                           static_cast<std::size_t>(winner.Column);
  result.Fields = {std::to_string(winner.Row), std::to_string(winner.Column), FormatNumber(winner.Distance)};
  if (run.Side.NodeLabels.size() == shape.Nodes()) {
    result.Fields.push_back(run.Side.NodeLabels[node]);
    result.Predicted = LabelIndex(run.Classes, run.Side.NodeLabels[node]);
    if (run.Data.HasLabel()) {
      result.Scored = true;
      // The Predicted >= 0 test keeps a node label outside Classes from counting as right when the
      // row's label is also unknown (both -1).
      result.Right = result.Predicted >= 0 && result.Predicted == result.Actual;
    }
  }
}

void BamRow(const TRunContext& run, const std::vector<double>& in, const std::vector<double>& desired,
            TRowResult& result) {
  auto& bam = static_cast<TBidirectionalAssociativeMemoryNetwork&>(run.Network);
  // RecallVector gives the recalled outputs together with the error written as its own column.
  const TBAMRecall recall = RecallVector(bam, in);
  const std::vector<double>& out = recall.Outputs;
  for (const double v : out) result.Fields.push_back(FormatNumber(v));
  result.Fields.push_back(FormatNumber(recall.Error));
  if (!run.Classes.empty() && out.size() >= run.ClassOffset() + run.Classes.size()) {
    result.Predicted = static_cast<int>(ArgMax(out, run.ClassOffset(), run.Classes.size()));
    result.Fields.push_back(run.Classes[static_cast<std::size_t>(result.Predicted)]);
  }
  if (desired.size() == out.size()) {
    result.Scored = true;
    // Right only when every recalled output equals its desired value exactly.
    result.Right = desired == out;
  }
}

namespace {

// Rows are the actual classes, columns the predicted ones; a label the
// network never saw counts in a last row of its own, a row the network
// named no class for in a last column.
std::vector<std::vector<std::size_t>> ConfusionCounts(const std::vector<std::string>& classes,
                                                      const std::vector<TRowResult>& rows) {
  // One extra row and column: index classes.size() collects Actual -1 ("(other)") and Predicted -1
  // ("(none)"). Example: with classes {a, b}, a row of actual a and no prediction counts in
  // counts[0][2].
  std::vector<std::vector<std::size_t>> counts(classes.size() + 1, std::vector<std::size_t>(classes.size() + 1, 0));
  for (const TRowResult& row : rows) {
    const std::size_t a = row.Actual < 0 ? classes.size() : static_cast<std::size_t>(row.Actual);
    const std::size_t p = row.Predicted < 0 ? classes.size() : static_cast<std::size_t>(row.Predicted);
    ++counts[a][p];
  }
  return counts;
}

std::string ConfusionText(const std::vector<std::string>& classes, const std::vector<TRowResult>& rows) {
  const std::vector<std::vector<std::size_t>> counts = ConfusionCounts(classes, rows);
  // Columns are at least 8 wide, or the longest class name plus 2, so "(other)" and every name
  // keep a blank before the next column.
  std::size_t width = 8;
  for (const std::string& name : classes) width = std::max(width, name.size() + 2);
  const int w = static_cast<int>(width);
  std::ostringstream out;
  out << "confusion (rows: actual, columns: predicted)\n" << std::setw(w) << "";
  for (const std::string& name : classes) out << std::setw(w) << name;
  out << std::setw(w) << "(none)" << "\n";
  for (std::size_t a = 0; a <= classes.size(); ++a) {
    // std::left and std::right stay in force on the stream, unlike setw, so alignment is set back
    // to right at once for the counts that follow.
    out << std::left << std::setw(w) << (a < classes.size() ? classes[a] : "(other)") << std::right;
    for (const std::size_t c : counts[a]) out << std::setw(w) << c;
    out << "\n";
  }
  out << "(none): rows for which the network named no class (a map node that won no training row)\n"
         "(other): rows whose label the network was not trained on\n";
  return out.str();
}

// The text of the kept columns, row by row (nothing when none are kept).
std::vector<std::vector<std::string>> KeptColumns(const std::string& file, const std::vector<std::string>& keep,
                                                  std::size_t rowCount) {
  std::vector<std::vector<std::string>> kept;
  // Returns before the file is read again when --keep is not used.
  if (keep.empty()) return kept;
  if (IsPatternFile(file)) throw TUserError("--keep: " + file + " is a pattern file, whose columns have no names");
  // The data file is read again as plain CSV, so the kept columns are written as their text stands
  // rather than as the dataset coded them.
  const TCsvTable table = ReadCsv(file);
  std::vector<std::size_t> columns;
  for (const std::string& name : keep) {
    const int column = table.Column(name);
    if (column < 0) throw TUserError("--keep: no column \"" + name + "\" in " + file);
    columns.push_back(static_cast<std::size_t>(column));
  }
  // The row count must equal the dataset's, so that kept[r] lines up with rows[r] in RowsCsv.
  if (table.Rows.size() != rowCount) throw TUserError("--keep: " + file + " changed while it was read");
  for (const auto& row : table.Rows) {
    std::vector<std::string> fields;
    for (const std::size_t column : columns) fields.push_back(row[column]);
    kept.push_back(std::move(fields));
  }
  return kept;
}

}  // namespace

namespace {

void CheckRunFiles(const TRunOptions& options) {
  TFilePlan files;
  // Every file is named in one plan and checked before any is read, so a bad path fails before any
  // work.
  files.Input(options.Network, "network");
  files.Input(SideFileName(options.Network), "side file");
  files.Input(options.Data, "data");
  if (!options.Output.empty()) files.Output(options.Output, "output", true);
  files.Check();
  // With --json, standard output carries the summary, so the rows CSV must go to a named file; an
  // empty or "-" output would mix the two.
  if (options.Json && (options.Output.empty() || options.Output == "-")) {
    throw TUserError("--json: the JSON summary goes to standard output; write the rows to a file with -o");
  }
}

// The network, its side file (or, for --raw-inputs, what the data says in
// its place) and the data coded as the network takes it.
struct TRunInputs {
  TLoadedFile Loaded;
  TSideFile Side;
  bool HasSide = false;
  TDataset Data;
};

TRunInputs ReadRunInputs(const TRunOptions& options) {
  TRunInputs in;
  in.Loaded = LoadNetworkFile(options.Network);
  // The side file is accepted only as the partner of this network, matched by the loaded file's
  // size and checksum.
  in.HasSide = ReadPairedSideFile(options.Network, in.Loaded.Size, in.Loaded.Checksum, in.Side);
  // Without its side file a network trained with scaling would answer
  // unscaled rows, silently wrong; running on raw values must be asked for.
  if (!in.HasSide && !options.RawInputs) {
    throw TUserError(SideFileName(options.Network) +
                     ": missing; it holds the scaling and the columns of a network trained by lumivex train. "
                     "For a network that takes the data's values as they are, pass --raw-inputs");
  }
  in.Data = ReadDataForNetwork(options.Data, in.HasSide ? &in.Side : nullptr, options.Roles);
  EncodeInputs(in.Data, in.Side, options.Unknown == "ignore");
  if (!in.HasSide) {
    // For --raw-inputs the side file is filled from the data itself, so later code reads Side
    // alike either way: the data's columns and the label values found in it, up to MaxClasses.
    in.Side.Inputs = in.Data.InputNames;
    in.Side.Targets = in.Data.TargetNames;
    in.Side.Label = in.Data.LabelName;
    in.Side.LabelValues = DistinctLabels(in.Data, options.Roles.MaxClasses);
  }
  const auto inputCount = static_cast<std::size_t>(in.Loaded.Network->InputCount());
  // The column count must match the network's inputs exactly; 4 columns for a 5-input network are
  // refused.
  if (in.Data.InputNames.size() != inputCount) {
    throw TUserError(options.Data + ": " + std::to_string(in.Data.InputNames.size()) +
                     " input columns, but the network takes " + std::to_string(inputCount));
  }
  const TFileClass& fileClass = in.Loaded.Class();
  // CheckSideOutputs is optional per file class, and runs only on a side file that was really
  // read.
  if (in.HasSide && fileClass.CheckSideOutputs) fileClass.CheckSideOutputs(options.Network, in.Side, *in.Loaded.Network);
  return in;
}

TRunContext MakeRunContext(const TRunOptions& options, TRunInputs& in) {
  const TFileClass& fileClass = in.Loaded.Class();
  // run holds references into in (network, side file, data), so in must outlive it, as it does as
  // a local of Run.
  TRunContext run{*in.Loaded.Network, fileClass, fileClass.Kind, in.Side, in.Data, in.Side.LabelValues};
  // A pattern file's one-hot desired outputs name classes too: the side
  // file's label values when they fit, else the output names.
  run.OneHot = !in.Data.HasLabel() && NetworkKindOperations(run.Kind).LearnsOutputs && OneHotTargets(in.Data) &&
               (run.Classes.empty() || (in.Side.Targets.empty() && run.Classes.size() == in.Data.TargetNames.size()));
  // Without class names from the side file, the target column names name the classes.
  if (run.OneHot && run.Classes.empty()) run.Classes = in.Data.TargetNames;
  run.TargetCount = in.Side.Targets.size();
  if (options.Proba) {
    if (run.Kind != TNetworkKind::Backpropagation || run.Classes.empty()) {
      throw TUserError("--proba: " + options.Network +
                       " has no class outputs (a backpropagation network trained with --label)");
    }
    run.Proba = true;
  }
  return run;
}

// Every row's answers; a library error names the network.
std::vector<TRowResult> RunRows(const TRunOptions& options, const TRunContext& run) {
  const TDataset& data = run.Data;
  // Results are made up front, one per data row, so rows[r] always answers data row r.
  std::vector<TRowResult> rows(data.RowCount());
  try {
    for (std::size_t r = 0; r < data.RowCount(); ++r) {
      TRowResult& result = rows[r];
      const std::vector<double> in = NetworkInputs(run.Kind, run.Side, data, r);
      const std::vector<double> desired = data.HasTargets() || data.HasLabel()
                                              ? NetworkDesiredOutputs(run.Kind, run.Side, data, r)
                                              : std::vector<double>{};
      if (data.HasLabel()) result.Actual = LabelIndex(run.Classes, data.Labels[r]);
      // With one-hot targets, Actual is the position of the row's 1: {0, 0, 1} gives 2.
      if (run.OneHot) result.Actual = static_cast<int>(ArgMax(data.Targets[r], 0, data.Targets[r].size()));
      // The file class's CheckAnswers, when it has one, runs before every row.
      if (run.File.CheckAnswers) run.File.CheckAnswers(run.Network);
      NetworkKindOperations(run.Kind).RunRow(run, in, desired, result);
    }
  } catch (const lumivex::Exception& error) {
    // Both kinds of error are thrown again with the network's file name in front, so the message
    // says which network failed.
    throw TUserError(options.Network + ": " + error.what());
  } catch (const TUserError& error) {
    throw TUserError(options.Network + ": " + error.what());
  }
  return rows;
}

// The rows as CSV: the --keep columns as they stand, then the answers.
std::string RowsCsv(const TRunOptions& options, const TRunContext& run,
                    const std::vector<std::vector<std::string>>& kept, const std::vector<TRowResult>& rows) {
  std::vector<std::string> header = options.Keep;
  const std::vector<std::string> answers = NetworkKindOperations(run.Kind).Header(run);
  // The header is the --keep names followed by the kind's answer columns, the same order each
  // row's fields take below.
  header.insert(header.end(), answers.begin(), answers.end());
  std::string csv = CsvLine(header);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::string> fields = kept.empty() ? std::vector<std::string>{} : kept[r];
    fields.insert(fields.end(), rows[r].Fields.begin(), rows[r].Fields.end());
    csv += CsvLine(fields);
  }
  return csv;
}

// How the rows did: the share named right of those with an answer, and a
// numeric target's figures in the data's units.
struct TRunScore {
  std::size_t Scored = 0, Right = 0;
  TRegressionScore Regression;
};

TRunScore ScoreRows(const TRunContext& run, const std::vector<TRowResult>& rows) {
  TRunScore score;
  for (const TRowResult& row : rows) {
    // Scored counts rows that had something to compare with; Right counts only scored rows that
    // were right.
    score.Scored += row.Scored ? 1 : 0;
    score.Right += row.Scored && row.Right ? 1 : 0;
  }
  const TDataset& data = run.Data;
  // Regression figures need plain numeric targets (not one-hot classes) and predictions for every
  // target column, tested on the first row.
  if (data.HasTargets() && !run.OneHot && !rows.empty() && rows[0].Predictions.size() == data.TargetNames.size()) {
    std::vector<std::vector<double>> predicted;
    for (const TRowResult& row : rows) predicted.push_back(row.Predictions);
    // Both sides are in the data's units: the targets as read and the unscaled predictions.
    score.Regression = RegressionScore(data.Targets, predicted);
  }
  return score;
}

std::string RunJson(const TRunOptions& options, const TRunContext& run, const std::vector<TRowResult>& rows,
                    const TRunScore& score, bool confusion) {
  nlohmann::ordered_json json;
  json["network"] = options.Network;
  json["data"] = options.Data;
  json["output"] = options.Output;
  json["rows"] = rows.size();
  if (score.Scored > 0) {
    // Accuracy is written only with at least one scored row, so it never divides by zero.
    json["accuracy"] = static_cast<double>(score.Right) / static_cast<double>(score.Scored);
    json["right"] = score.Right;
    json["scored"] = score.Scored;
  }
  if (score.Regression.Scored()) {
    json["r2"] = score.Regression.R2;
    json["rmse"] = score.Regression.Rmse;
    json["mae"] = score.Regression.Mae;
  }
  if (!run.Classes.empty()) json["classes"] = run.Classes;
  if (confusion) {
    // Rows: the actual classes and "(other)"; columns: the predicted ones and "(none)".
    json["confusion"] = ConfusionCounts(run.Classes, rows);
  } else if (options.Confusion) {
    json["warnings"] = {"no confusion matrix: the data has no label column to compare with"};
  }
  // Indented by 2; the replace handler writes invalid UTF-8 in names as replacement characters
  // instead of throwing while the JSON is dumped.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void PrintRunSummary(FILE* summary, const TRunContext& run, const std::vector<TRowResult>& rows,
                     const TRunScore& score, bool confusion, bool askedForConfusion) {
  if (score.Scored > 0) {
    // Example: 45 right of 50 scored prints "accuracy: 0.9 (45 of 50)".
    std::fprintf(summary, "accuracy: %s (%zu of %zu)\n",
                 FormatShort(static_cast<double>(score.Right) / static_cast<double>(score.Scored)).c_str(),
                 score.Right, score.Scored);
  }
  if (score.Regression.Scored()) {
    std::fprintf(summary, "regression: %s (%zu rows)\n", RegressionText(score.Regression).c_str(), rows.size());
  }
  if (confusion) {
    std::fputs(ConfusionText(run.Classes, rows).c_str(), summary);
  } else if (askedForConfusion) {
    // The warning goes to standard error whichever stream the summary uses.
    std::fputs("no confusion matrix: the data has no label column to compare with\n", stderr);
  }
}

}  // namespace

int Run(const TRunOptions& options) {
  CheckRunFiles(options);
  TRunInputs in = ReadRunInputs(options);
  const TRunContext run = MakeRunContext(options, in);
  // The rows are written either way; the matrix needs the answers.
  const bool confusion = options.Confusion && !run.Classes.empty() && (in.Data.HasLabel() || run.OneHot);
  // --keep columns are read before the rows run, so an unknown column name fails before any row is
  // computed.
  const std::vector<std::vector<std::string>> kept = KeptColumns(options.Data, options.Keep, in.Data.RowCount());
  const std::vector<TRowResult> rows = RunRows(options, run);
  const std::string csv = RowsCsv(options, run, kept, rows);
  // The summary goes to stdout beside an output file, else to stderr so
  // that stdout stays a clean table.
  FILE* summary = stdout;
  if (options.Output.empty() || options.Output == "-") {
    WriteOutput("-", csv);
    summary = stderr;
  } else {
    WriteOutput(options.Output, csv);
  }
  // Scoring comes after the rows are written, so the CSV is out even if the summary is not wanted.
  const TRunScore score = ScoreRows(run, rows);
  if (options.Json) {
    // CheckRunFiles has already made sure the rows went to a file, so standard output holds only
    // the JSON.
    WriteOutput("-", RunJson(options, run, rows, score, confusion));
  } else {
    PrintRunSummary(summary, run, rows, score, confusion, options.Confusion);
  }
  return 0;
}

int Import(const TImportOptions& options) {
  const std::string& data = options.Data;
  const std::string& output = options.Output;
  const TColumnRoles& roles = options.Roles;
  TFilePlan files;
  files.Input(data, "data");
  files.Output(output, "pattern file", true);
  files.Check();
  const TDataset set = ReadCsvDataset(data, roles, {}, true);
  TSideFile side;
  // Label values become one-hot outputs placed after the target outputs in the patterns built.
  side.LabelValues = DistinctLabels(set, roles.MaxClasses);
  auto patterns = BuildPatterns(TNetworkKind::Backpropagation, side, set);
  TMemoryStream record;
  patterns->SaveToStream(record);
  WriteOutput(output, record.DataString());
  // Messages go to standard error when the patterns go to standard output, so they never mix into
  // the pattern data.
  std::fprintf(output == "-" ? stderr : stdout, "wrote %zu patterns of %zu inputs and %zu outputs to %s\n", set.RowCount(),
              set.InputNames.size(), set.TargetNames.size() + side.LabelValues.size(), output.c_str());
  if (set.HasLabel()) {
    std::string names;
    for (const std::string& v : side.LabelValues) names += (names.empty() ? "" : ", ") + v;
    // The label's outputs run from the target count on; with 2 targets and 3 values they are
    // outputs 2 to 4.
    std::fprintf(output == "-" ? stderr : stdout, "label \"%s\" in outputs %zu to %zu: %s\n", set.LabelName.c_str(), set.TargetNames.size(),
                set.TargetNames.size() + side.LabelValues.size() - 1, names.c_str());
  }
  return 0;
}

int Export(const TExportOptions& options) {
  const std::string& patterns = options.Patterns;
  const std::string& output = options.Output;
  TFilePlan files;
  files.Input(patterns, "pattern file");
  files.Output(output, "CSV file", true);
  files.Check();
  const TDataset set = ReadPatternDataset(patterns);
  std::string csv;
  std::vector<std::string> names = set.InputNames;
  // The header is the input names then the target names, as ReadPatternDataset gives them.
  names.insert(names.end(), set.TargetNames.begin(), set.TargetNames.end());
  csv += CsvLine(names);
  for (std::size_t r = 0; r < set.RowCount(); ++r) {
    std::vector<std::string> fields;
    // FormatNumber writes the shortest text that reads back to the same double.
    for (const double v : set.Inputs[r]) fields.push_back(FormatNumber(v));
    for (const double v : set.Targets[r]) fields.push_back(FormatNumber(v));
    csv += CsvLine(fields);
  }
  WriteOutput(output, csv);
  // Same stream choice as Import: standard error when the CSV itself went to standard output.
  std::fprintf(output == "-" ? stderr : stdout, "wrote %zu rows to %s\n", set.RowCount(), output.c_str());
  return 0;
}

}  // namespace lumivex::cli
