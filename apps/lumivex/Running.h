// Running.h: one row of `lumivex run`: what every row of a run shares and
// what one row gives, and each kind's answer columns and row (the rows of
// Kinds.h point at them).
#pragma once

#include <string>
#include <vector>

#include "Dataset.h"
#include "NetworkFiles.h"

namespace lumivex::cli {

// What one row gave: the CSV fields, and for scoring the predicted and the
// actual class (-1 none) or whether the answer was right.
struct TRowResult {
  std::vector<std::string> Fields;
  int Predicted = -1;
  int Actual = -1;
  bool Right = false;
  bool Scored = false;
  // The target outputs in the data's units (backpropagation), for R2.
  std::vector<double> Predictions;
};

// What every row of a run shares.
struct TRunContext {
  TCustomNeuroNetwork& Network;
  const TFileClass& File;  // the network's class
  TNetworkKind Kind;       // the kind whose rows answer (File.Kind)
  const TSideFile& Side;
  const TDataset& Data;
  std::vector<std::string> Classes;  // class names, when rows belong to classes
  bool OneHot = false;               // classes from one-hot desired outputs
  std::size_t TargetCount = 0;
  bool Proba = false;  // class outputs written normalised to sum 1

  // Where the class outputs start among a network's outputs.
  std::size_t ClassOffset() const { return OneHot ? 0 : TargetCount; }
  // Output column names: targets, then label values, else out0...
  std::vector<std::string> OutputNames(std::size_t count) const {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < count; ++k) {
      names.push_back(k < TargetCount ? Side.Targets[k]
                      : k - TargetCount < Side.LabelValues.size() ? Side.LabelValues[k - TargetCount]
                                                                  : "out" + std::to_string(k));
    }
    return names;
  }
};

// The count class outputs from first on, each divided by their sum (in
// output order); alike when they sum to 0.
std::vector<double> ClassShares(const std::vector<double>& out, std::size_t first, std::size_t count);

// The answer columns of each kind, and one row's answers from inputs in
// (and desired, empty without answers).
std::vector<std::string> BackpropagationHeader(const TRunContext& run);
std::vector<std::string> AdalineHeader(const TRunContext& run);
std::vector<std::string> MapHeader(const TRunContext& run);
std::vector<std::string> BamHeader(const TRunContext& run);
void BackpropagationRow(const TRunContext& run, const std::vector<double>& in, const std::vector<double>& desired,
                        TRowResult& result);
void AdalineRow(const TRunContext& run, const std::vector<double>& in, const std::vector<double>& desired,
                TRowResult& result);
void MapRow(const TRunContext& run, const std::vector<double>& in, const std::vector<double>& desired,
            TRowResult& result);
void BamRow(const TRunContext& run, const std::vector<double>& in, const std::vector<double>& desired,
            TRowResult& result);

}  // namespace lumivex::cli
