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
// must have the first one's shape.
TDataset ReadPatternDataset(const std::string& file);

// Everything the network file cannot hold; written beside it as JSON.
struct TSideFile {
  std::string Kind;
  std::vector<std::string> Inputs;
  std::vector<std::string> Targets;
  std::string Label;
  std::vector<std::string> LabelValues;  // sorted; one-hot order
  bool Scaled = false;                    // min-max scaling of the inputs
  std::vector<double> Minimum, Maximum;   // per input, when scaled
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

// The label values a data set holds, sorted and distinct; TUserError when
// there are more than limit of them.
std::vector<std::string> DistinctLabels(const TDataset& data, std::size_t limit);

// The largest side file read.
inline constexpr std::uint64_t SideFileSizeLimit = std::uint64_t{32} << 20;

// Learns min-max scaling from the data into side (Scaled, Minimum,
// Maximum), or switches it off.
void LearnScaling(const TDataset& data, bool scale, TSideFile& side);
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

// The pattern set for training.
std::unique_ptr<TNeuroPatterns> BuildPatterns(TNetworkKind kind, const TSideFile& side,
                                              const TDataset& data);

// Index of label in values, or -1.
int LabelIndex(const std::vector<std::string>& values, const std::string& label);

}  // namespace lumivex::cli
