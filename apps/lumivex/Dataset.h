// Dataset.h: a user's data as the command sees it, read from a CSV file
// (with column roles) or a pattern file; the side file NET.net.json that
// keeps what a network file cannot (column names, label values, input
// scaling); and the coding of data into the library's patterns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "NeuroPattern.h"

namespace lumivex::cli {

// The network kinds the command trains.
enum class TNetworkKind { Adaline, Backpropagation, Map, Bam };
const char* NetworkKindName(TNetworkKind kind);  // "adaline", "bp", "som", "bam"

// Which CSV columns are desired outputs: numeric target columns, and a
// label column coded one-hot over its distinct values. Every other column
// is an input.
struct TColumnRoles {
  std::vector<std::string> Targets;
  std::string Label;
  std::size_t MaxClasses = 1000;  // the most label values taken (--max-classes)
  // Input columns of text, one-hot coded over the categories the training
  // rows hold (--text).
  std::vector<std::string> Texts{};
  // What an empty field is: "error" (refused as not a number), "drop" (its
  // row left out), "mean" or "median" (an input filled from the training
  // rows), "fill" (filled as the side file says; run).
  std::string Missing = "error";
};

// Rows of numbers in three parts; names for each column.
struct TDataset {
  std::string File;
  std::vector<std::string> InputNames;
  std::vector<std::string> TargetNames;
  std::string LabelName;  // empty: no label column
  std::vector<std::vector<double>> Inputs;
  std::vector<std::vector<double>> Targets;  // empty rows when no targets
  std::vector<std::string> Labels;           // one per row when a label column exists
  // Before EncodeInputs: the inputs that are text columns (indexes into
  // InputNames; their Inputs entries are NaN) and each row's fields of
  // them, in that order; "" for a missing one. A missing number is NaN.
  std::vector<std::size_t> TextColumns;
  std::vector<std::vector<std::string>> Texts;
  std::vector<std::int64_t> Lines;  // the file's line of each row (CSV; else empty)
  std::size_t DroppedRows = 0;      // rows left out for a missing value

  std::size_t RowCount() const { return Inputs.size(); }
  bool HasTargets() const { return !TargetNames.empty(); }
  bool HasLabel() const { return !LabelName.empty(); }
};

// Whether a file name is a pattern file (".pat"); anything else is CSV.
bool IsPatternFile(const std::string& file);

// Reads a CSV file with the given roles. A role naming a column the header
// lacks, a non-numeric input or target field, and a table without input
// columns or rows raise TUserError naming the file, line and column.
// requireRoles false lets target and label columns be absent (data to run
// a trained network on, with or without answers).
TDataset ReadCsvDataset(const std::string& file, const TColumnRoles& roles,
                        const std::vector<std::string>& inputs, bool requireRoles);
// Reads a pattern file: inputs in0.., desired outputs out0... Every pattern
// must have the first one's shape. A file of more than 1 GiB is refused
// (naming its size and the limit) before anything is read; the rows are the
// only copy of the file held.
TDataset ReadPatternDataset(const std::string& file);

// Everything the network file cannot hold; written beside it as JSON.
struct TSideFile {
  std::string Kind;
  std::vector<std::string> Inputs;
  std::vector<std::string> Targets;
  std::string Label;
  std::vector<std::string> LabelValues;  // sorted; one-hot order
  bool Scaled = false;                    // the inputs are scaled: min-max, or standardised
  bool Standard = false;                  // standardised: (x - mean) / deviation
  std::vector<double> Minimum, Maximum;   // per network input, when min-max scaled
  std::vector<double> Mean, Deviation;    // per network input, when standardised
  // Text input columns and their categories (sorted; one-hot order), in
  // the order of the columns among Inputs.
  std::vector<std::string> TextColumns;
  std::vector<std::vector<std::string>> Categories;
  // Missing inputs: "error", "drop", "mean" or "median"; the value filled
  // into each input column (mean, median; NaN for a text column).
  std::string Missing = "error";
  std::vector<double> Fill;
  // Targets scaled onto the logistic's range: t' = (t - minimum) / (maximum
  // - minimum), per target; empty when no target needed it.
  std::vector<double> TargetMinimum, TargetMaximum;
  std::vector<std::string> NodeLabels;    // map: majority label per node ("" none)
  // The network file the side file was written with: its size and
  // ChecksumText (empty in side files from before the pairing was kept).
  std::uint64_t NetworkBytes = 0;
  std::string NetworkChecksum;
  // The record of the training that made the network: seed, options,
  // epochs, stop reason, errors and accuracies (empty: none kept).
  nlohmann::ordered_json Training;
};

std::string SideFileName(const std::string& networkFile);
// The side file's JSON text; TUserError when a name cannot be written as
// JSON. Written by the caller, before the network file.
std::string SideFileText(const std::string& networkFile, const TSideFile& side);
// Reads NET.net.json when it exists (returns false when it does not);
// TUserError when it is damaged.
bool ReadSideFile(const std::string& networkFile, TSideFile& side);
// The same for a side file of any name (a previous one kept by a save).
// Either refuses a side file whose sideChecksum does not match its content
// (edited by hand), and whole-number fields that are not whole numbers.
bool ReadSideFileAt(const std::string& name, TSideFile& side);
// Raises TUserError naming both files when the side file records another
// network file than the one of networkBytes and networkChecksum.
void CheckSideFilePair(const std::string& networkFile, const TSideFile& side,
                       std::uint64_t networkBytes, const std::string& networkChecksum);

// Reads data for a trained network: a pattern file as it is; a CSV file
// with the side file's columns (targets and label used when present), or,
// without a side file, with the roles given.
TDataset ReadDataForNetwork(const std::string& file, const TSideFile* side,
                            const TColumnRoles& roles);

// The rows of data whose flag in held equals which.
TDataset SubsetRows(const TDataset& data, const std::vector<bool>& held, bool which);
// Held-out rows from file, with the columns of the training data (targets
// and label required); TUserError when they do not fit.
TDataset ReadHeldOutData(const std::string& file, const TDataset& training);
// The same with the training's roles (text columns, missing values) and
// label values: a pattern file fits with the training's input count and its
// targets then the label one-hot over labelValues.
TDataset ReadHeldOutData(const std::string& file, const TDataset& training, const TColumnRoles& roles,
                         const std::vector<std::string>& labelValues);

// The network's inputs the side file describes: numeric columns one each,
// a text column one per category.
std::size_t NetworkInputCount(const TSideFile& side);
// Learns from the training rows the categories of the text columns and
// the values filled into missing inputs (side's Missing method); TUserError
// for a column with no value or more than limit categories.
void LearnEncoding(const TDataset& data, std::size_t limit, TSideFile& side);
// Turns data's inputs into the network's columns: text columns one-hot over
// side's categories (named "column=category"), missing numbers filled.
// An unknown category is TUserError naming row and column unless
// ignoreUnknown (then all-zero); a missing value without a fill value is
// TUserError.
void EncodeInputs(TDataset& data, const TSideFile& side, bool ignoreUnknown);

// The label values a data set holds, sorted and distinct; TUserError when
// there are more than limit of them.
std::vector<std::string> DistinctLabels(const TDataset& data, std::size_t limit);

// The largest side file read.
inline constexpr std::uint64_t SideFileSizeLimit = std::uint64_t{32} << 20;

// Learns min-max scaling from the data into side (Scaled, Minimum,
// Maximum), or switches it off.
void LearnScaling(const TDataset& data, bool scale, TSideFile& side);
// Learns the inputs' scaling by method: "minmax", "standard" (mean and population
// deviation) or "none". The one-hot inputs of text columns stay 0 and 1.
void LearnInputScaling(const TDataset& data, const std::string& method, TSideFile& side);
// Learns the scaling of the targets for a kind that answers with the
// logistic (backpropagation): a target column whose training values leave
// [0, 1] is scaled onto it by its minimum and maximum; the others are kept
// as they are (so that such data trains as it always has).
void LearnTargetScaling(TNetworkKind kind, const TDataset& data, TSideFile& side);
// Target k's value in the network's units and back.
double ScaledTarget(const TSideFile& side, std::size_t k, double value);
double UnscaledTarget(const TSideFile& side, std::size_t k, double value);
// An input row through the side file's scaling (a constant column gives 0).
std::vector<double> ScaledInputs(const TSideFile& side, const std::vector<double>& row);

// The desired outputs of row i for a kind: targets, then the one-hot label
// over labelValues (1/0; +1/-1 for bam). The Adaline takes one output: a
// target's sign or a two-valued label (-1 for the first value, +1 for the
// second). A label outside labelValues gives all-off.
std::vector<double> DesiredOutputs(TNetworkKind kind, const TDataset& data, std::size_t row,
                                   const std::vector<std::string>& labelValues);
// The inputs of row i as the network sees them: scaled; for bam coded +1
// (scaled value >= 0.5, or > 0 unscaled) or -1.
std::vector<double> NetworkInputs(TNetworkKind kind, const TSideFile& side, const TDataset& data,
                                  std::size_t row);

// The desired outputs of row i as the network learns them: DesiredOutputs
// with the targets scaled as side says.
std::vector<double> NetworkDesiredOutputs(TNetworkKind kind, const TSideFile& side, const TDataset& data,
                                          std::size_t row);

// The pattern set for training.
std::unique_ptr<TNeuroPatterns> BuildPatterns(TNetworkKind kind, const TSideFile& side,
                                              const TDataset& data);

// Index of label in values, or -1.
int LabelIndex(const std::vector<std::string>& values, const std::string& label);

}  // namespace lumivex::cli
