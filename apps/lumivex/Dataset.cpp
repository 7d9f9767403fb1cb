// Dataset.cpp: reading CSV and pattern files into rows, the side file, and
// the coding of rows into patterns.
#include "Dataset.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "Kinds.h"
#include "NeuroCustom.h"
#include "NeuroFiles.h"
#include "PlatformErrors.h"
#include "PlatformFiles.h"
#include "PlatformStreams.h"
#include "Text.h"

namespace lumivex::cli {

const char* NetworkKindName(TNetworkKind kind) { return NetworkKindOperations(kind).Name; }

bool IsPatternFile(const std::string& file) {
  std::string extension = std::filesystem::path(file).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".pat";
}

namespace {

std::string Where(const std::string& file, std::int64_t line, const std::string& column) {
  return file + ": line " + std::to_string(line) + ", column \"" + column + "\": ";
}

double NumberAt(const std::string& file, std::int64_t line, const std::string& column, const std::string& text) {
  double value = 0.0;
  if (!ParseNumber(text, value)) throw TUserError(Where(file, line, column) + QuotedField(text) + " is not a number");
  return value;
}

std::size_t RequireColumn(const std::string& file, const std::vector<std::string>& header, const std::string& name,
                          const char* role) {
  const auto found = std::find(header.begin(), header.end(), name);
  if (found == header.end()) {
    throw TUserError(file + ": no column \"" + name + "\" (the " + role + " column) in the header");
  }
  return static_cast<std::size_t>(found - header.begin());
}

}  // namespace

TDataset ReadCsvDataset(const std::string& file, const TColumnRoles& roles,
                        const std::vector<std::string>& inputs, bool requireRoles) {
  TDataset data;
  data.File = file;
  std::vector<std::string> header;
  std::vector<std::size_t> inputColumns, targetColumns;
  int labelColumn = -1;
  bool resolved = false;
  // The columns' roles, once the header is known (before the first row).
  const auto resolve = [&] {
    resolved = true;
    const auto has = [&](const std::string& name) {
      return std::find(header.begin(), header.end(), name) != header.end();
    };
    std::set<std::string> used;
    for (const std::string& name : roles.Targets) {
      if (!used.insert(name).second) throw TUserError("column \"" + name + "\" is given two roles");
      if (!has(name) && !requireRoles) continue;
      targetColumns.push_back(RequireColumn(file, header, name, "target"));
      data.TargetNames.push_back(name);
    }
    // Without answers a table to run on must still have all or none of them.
    if (!requireRoles && !targetColumns.empty() && targetColumns.size() != roles.Targets.size()) {
      throw TUserError(file + ": has some of the target columns but not all");
    }
    if (!roles.Label.empty()) {
      if (!used.insert(roles.Label).second) {
        throw TUserError("column \"" + roles.Label + "\" is given two roles");
      }
      if (requireRoles || has(roles.Label)) {
        labelColumn = static_cast<int>(RequireColumn(file, header, roles.Label, "label"));
        data.LabelName = roles.Label;
      }
    }
    if (inputs.empty()) {
      for (std::size_t c = 0; c < header.size(); ++c) {
        if (used.count(header[c]) == 0) inputColumns.push_back(c);
      }
    } else {
      for (const std::string& name : inputs) inputColumns.push_back(RequireColumn(file, header, name, "input"));
    }
    if (inputColumns.empty()) throw TUserError(file + ": no input columns are left");
    for (const std::size_t c : inputColumns) data.InputNames.push_back(header[c]);
  };
  ReadCsvRows(file, header, [&](std::vector<std::string>& fields, std::int64_t line) {
    if (!resolved) resolve();
    std::vector<double> in, out;
    in.reserve(inputColumns.size());
    for (const std::size_t c : inputColumns) in.push_back(NumberAt(file, line, header[c], fields[c]));
    for (const std::size_t c : targetColumns) out.push_back(NumberAt(file, line, header[c], fields[c]));
    data.Inputs.push_back(std::move(in));
    data.Targets.push_back(std::move(out));
    if (labelColumn >= 0) {
      std::string& label = fields[static_cast<std::size_t>(labelColumn)];
      const std::string& name = header[static_cast<std::size_t>(labelColumn)];
      if (label.empty()) throw TUserError(Where(file, line, name) + "the label is empty");
      // Label values go into the side file, which holds text only.
      if (const std::size_t bad = InvalidUtf8At(label); bad != std::string_view::npos) {
        throw TUserError(Where(file, line, name) + "the label is not UTF-8 text (byte " + std::to_string(bad + 1) +
                         " of the field)");
      }
      data.Labels.push_back(std::move(label));
    }
  });
  if (!resolved) resolve();
  if (data.Inputs.empty()) throw TUserError(file + ": the file has a header but no rows");
  return data;
}

TDataset ReadPatternDataset(const std::string& file) {
  const std::string bytes = ReadFile(file, std::uint64_t{1} << 30);
  std::unique_ptr<TNeuroPatterns> patterns;
  try {
    patterns = CreatePatternsFromBytes(bytes);
  } catch (const lumivex::Exception&) {
    // Only now try the network classes, to say what the file is: each try
    // moves the identifier counters on, which a network trained on the set
    // writes into its file.
    const TFileContents contents = ReadFileContents(bytes);
    if (contents.Network) {
      throw TUserError(file + ": " + WithArticle(NetworkKindText(*contents.Network)) + " file, not a pattern file");
    }
    throw TUserError(file + ": " + contents.Problem);
  }
  TDataset data;
  data.File = file;
  if (patterns->Count() == 0) throw TUserError(file + ": the pattern file holds no patterns");
  const std::int32_t inputs = patterns->Pattern(0)->InputCount();
  const std::int32_t outputs = patterns->Pattern(0)->OutputCount();
  if (inputs == 0) throw TUserError(file + ": pattern 0 has no inputs");
  for (std::int32_t i = 0; i < inputs; ++i) data.InputNames.push_back("in" + std::to_string(i));
  for (std::int32_t i = 0; i < outputs; ++i) data.TargetNames.push_back("out" + std::to_string(i));
  for (std::int32_t p = 0; p < patterns->Count(); ++p) {
    const TNeuroPattern* pattern = patterns->Pattern(p);
    if (pattern->InputCount() != inputs || pattern->OutputCount() != outputs) {
      throw TUserError(file + ": pattern " + std::to_string(p) + " has " +
                       std::to_string(pattern->InputCount()) + " inputs and " +
                       std::to_string(pattern->OutputCount()) + " outputs, pattern 0 has " +
                       std::to_string(inputs) + " and " + std::to_string(outputs));
    }
    data.Inputs.push_back(pattern->InputValues());
    data.Targets.push_back(pattern->OutputValues());
    // A NaN would pass through scaling as 0 and train on nothing.
    for (std::size_t part = 0; part < 2; ++part) {
      const std::vector<double>& values = part == 0 ? data.Inputs.back() : data.Targets.back();
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
          throw TUserError(file + ": pattern " + std::to_string(p) + ", " + (part == 0 ? "input " : "output ") +
                           std::to_string(i) + " is " + FormatNumber(values[i]) + ", not a finite number");
        }
      }
    }
  }
  return data;
}

std::string SideFileName(const std::string& networkFile) { return networkFile + ".json"; }

std::string SideFileText(const std::string& networkFile, const TSideFile& side) {
  nlohmann::ordered_json json;
  json["lumivex"] = 1;
  json["kind"] = side.Kind;
  json["inputs"] = side.Inputs;
  json["targets"] = side.Targets;
  json["label"] = side.Label;
  json["labelValues"] = side.LabelValues;
  if (side.Scaled) {
    json["scale"] = {{"method", "minmax"}, {"minimum", side.Minimum}, {"maximum", side.Maximum}};
  } else {
    json["scale"] = {{"method", "none"}};
  }
  if (!side.NodeLabels.empty()) json["nodeLabels"] = side.NodeLabels;
  // Ties the side file to the one network file it was written with.
  json["network"] = {{"bytes", side.NetworkBytes}, {"checksum", side.NetworkChecksum}};
  if (!side.Training.is_null()) json["training"] = side.Training;
  try {
    // Last: the checksum of everything above, as it is written, so that a
    // side file edited by hand is found.
    json["sideChecksum"] = ChecksumText(json.dump(2));
    return json.dump(2) + "\n";
  } catch (const nlohmann::json::exception& error) {
    throw TUserError(SideFileName(networkFile) + ": cannot be written (" + error.what() + ")");
  }
}

namespace {

// A field that must be a whole number from 0 to limit: a JSON number with a
// fraction or an exponent, or past 2^64, is refused rather than converted
// (a double too large for the integer is undefined behaviour, and a wider
// integer would be cut to its low bits).
std::uint64_t WholeNumber(const nlohmann::ordered_json& value, const std::string& name, const std::string& field,
                          std::uint64_t limit) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > limit) {
    throw TUserError(name + ": field \"" + field + "\": " + value.dump() + " is not a whole number" +
                     (limit == std::numeric_limits<std::uint64_t>::max() ? "" : " from 0 to " + std::to_string(limit)));
  }
  return value.get<std::uint64_t>();
}

}  // namespace

bool ReadSideFile(const std::string& networkFile, TSideFile& side) {
  return ReadSideFileAt(SideFileName(networkFile), side);
}

bool ReadSideFileAt(const std::string& name, TSideFile& side) {
  std::error_code error;
  if (!std::filesystem::exists(name, error)) return false;
  // Far more than any side file the command writes (a 1000 x 1000 map's node
  // labels included); the JSON reader needs some twenty times the text.
  const std::string text = ReadFile(name, SideFileSizeLimit);
  try {
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(text);
    if (json.is_object() && json.contains("sideChecksum")) {
      // Side files from before the checksum have none; a whitespace-only
      // change keeps it, any change of a name or a number does not.
      const nlohmann::ordered_json recorded = json["sideChecksum"];
      json.erase("sideChecksum");
      if (!recorded.is_string() || recorded.get<std::string>() != ChecksumText(json.dump(2))) {
        throw TUserError(name + ": the side file was changed after it was written (its content no longer "
                         "matches its sideChecksum); train again, or put back the file as it was written");
      }
    }
    if (WholeNumber(json.at("lumivex"), name, "lumivex", std::numeric_limits<std::uint64_t>::max()) != 1) {
      throw TUserError(name + ": unknown side file version");
    }
    side.Kind = json.at("kind").get<std::string>();
    side.Inputs = json.at("inputs").get<std::vector<std::string>>();
    side.Targets = json.at("targets").get<std::vector<std::string>>();
    side.Label = json.at("label").get<std::string>();
    side.LabelValues = json.at("labelValues").get<std::vector<std::string>>();
    const auto& scale = json.at("scale");
    const std::string method = scale.at("method").get<std::string>();
    side.Scaled = method == "minmax";
    if (side.Scaled) {
      side.Minimum = scale.at("minimum").get<std::vector<double>>();
      side.Maximum = scale.at("maximum").get<std::vector<double>>();
      if (side.Minimum.size() != side.Inputs.size() || side.Maximum.size() != side.Inputs.size()) {
        throw TUserError(name + ": field \"scale\": " + std::to_string(side.Inputs.size()) +
                         " inputs but " + std::to_string(side.Minimum.size()) + " minima and " +
                         std::to_string(side.Maximum.size()) + " maxima");
      }
    } else if (method != "none") {
      throw TUserError(name + ": field \"scale\": unknown method \"" + method + "\"");
    }
    if (json.contains("nodeLabels")) {
      side.NodeLabels = json.at("nodeLabels").get<std::vector<std::string>>();
    }
    // Side files written before the pairing was recorded have no "network".
    if (json.contains("network")) {
      side.NetworkBytes = WholeNumber(json.at("network").at("bytes"), name, "network.bytes",
                                      std::numeric_limits<std::uint64_t>::max());
      side.NetworkChecksum = json.at("network").at("checksum").get<std::string>();
    }
    if (json.contains("training")) {
      if (!json.at("training").is_object()) throw TUserError(name + ": field \"training\" is not an object");
      side.Training = json.at("training");
    }
  } catch (const nlohmann::json::exception& error) {
    throw TUserError(name + ": damaged side file (" + error.what() + ")");
  }
  if (side.Inputs.empty()) throw TUserError(name + ": field \"inputs\" is empty");
  return true;
}

void CheckSideFilePair(const std::string& networkFile, const TSideFile& side,
                       std::uint64_t networkBytes, const std::string& networkChecksum) {
  if (side.NetworkChecksum.empty()) return;
  if (side.NetworkBytes != networkBytes || side.NetworkChecksum != networkChecksum) {
    throw TUserError(SideFileName(networkFile) + ": the side file was written for another network than " +
                     networkFile + " (" + std::to_string(side.NetworkBytes) + " bytes, " +
                     side.NetworkChecksum + "; the network file has " + std::to_string(networkBytes) +
                     " bytes, " + networkChecksum + "); train again, or remove the side file");
  }
}

TDataset ReadDataForNetwork(const std::string& file, const TSideFile* side,
                            const TColumnRoles& roles) {
  if (IsPatternFile(file)) return ReadPatternDataset(file);
  // A side file of a network trained on a pattern file names in0.. and
  // out0..; CSV data then needs columns of those names.
  if (side != nullptr) {
    TColumnRoles sideRoles{side->Targets, side->Label};
    return ReadCsvDataset(file, sideRoles, side->Inputs, false);
  }
  return ReadCsvDataset(file, roles, {}, false);
}

TDataset SubsetRows(const TDataset& data, const std::vector<bool>& held, bool which) {
  TDataset subset;
  subset.File = data.File;
  subset.InputNames = data.InputNames;
  subset.TargetNames = data.TargetNames;
  subset.LabelName = data.LabelName;
  for (std::size_t r = 0; r < data.RowCount(); ++r) {
    if (held[r] != which) continue;
    subset.Inputs.push_back(data.Inputs[r]);
    subset.Targets.push_back(data.Targets[r]);
    if (data.HasLabel()) subset.Labels.push_back(data.Labels[r]);
  }
  return subset;
}

TDataset ReadHeldOutData(const std::string& file, const TDataset& training) {
  TDataset held;
  if (IsPatternFile(file)) {
    held = ReadPatternDataset(file);
    if (held.InputNames.size() != training.InputNames.size() ||
        held.TargetNames.size() != training.TargetNames.size() || training.HasLabel()) {
      throw TUserError(file + ": " + std::to_string(held.InputNames.size()) + " inputs and " +
                       std::to_string(held.TargetNames.size()) +
                       " outputs do not fit the training data's columns");
    }
    return held;
  }
  const TColumnRoles roles{training.TargetNames, training.LabelName};
  held = ReadCsvDataset(file, roles, training.InputNames, true);
  return held;
}

std::vector<std::string> DistinctLabels(const TDataset& data, std::size_t limit) {
  std::set<std::string> values;
  for (const std::string& label : data.Labels) {
    values.insert(label);
    // Each value is an output and a row and column of the matrix: a column
    // of ids taken for labels must not ask for millions of them.
    if (values.size() > limit) {
      throw TUserError(data.File + ": the label column \"" + data.LabelName + "\" holds more than " +
                       std::to_string(limit) + " values (raise the limit with --max-classes)");
    }
  }
  return {values.begin(), values.end()};
}

void LearnScaling(const TDataset& data, bool scale, TSideFile& side) {
  side.Scaled = scale;
  side.Minimum.clear();
  side.Maximum.clear();
  if (!scale) return;
  const std::size_t n = data.InputNames.size();
  side.Minimum.assign(n, 0.0);
  side.Maximum.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    double low = data.Inputs[0][i], high = data.Inputs[0][i];
    for (const auto& row : data.Inputs) {
      low = std::min(low, row[i]);
      high = std::max(high, row[i]);
    }
    side.Minimum[i] = low;
    side.Maximum[i] = high;
  }
}

std::vector<double> ScaledInputs(const TSideFile& side, const std::vector<double>& row) {
  if (!side.Scaled) return row;
  std::vector<double> scaled(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    const double span = side.Maximum[i] - side.Minimum[i];
    scaled[i] = span > 0.0 ? (row[i] - side.Minimum[i]) / span : 0.0;
  }
  return scaled;
}

int LabelIndex(const std::vector<std::string>& values, const std::string& label) {
  const auto found = std::lower_bound(values.begin(), values.end(), label);
  if (found == values.end() || *found != label) return -1;
  return static_cast<int>(found - values.begin());
}

std::vector<double> DesiredOutputs(TNetworkKind kind, const TDataset& data, std::size_t row,
                                   const std::vector<std::string>& labelValues) {
  const TNetworkKindOperations& coding = NetworkKindOperations(kind);
  const double off = coding.Bipolar ? -1.0 : 0.0;
  std::vector<double> out;
  if (coding.OneSignOutput) {
    if (data.HasTargets()) {
      out.push_back(data.Targets[row][0] > 0.0 ? 1.0 : -1.0);
    } else if (data.HasLabel()) {
      out.push_back(LabelIndex(labelValues, data.Labels[row]) == 1 ? 1.0 : -1.0);
    }
    return out;
  }
  for (const double target : data.HasTargets() ? data.Targets[row] : std::vector<double>{}) {
    out.push_back(coding.Bipolar ? (target > 0.0 ? 1.0 : -1.0) : target);
  }
  if (data.HasLabel()) {
    const int index = LabelIndex(labelValues, data.Labels[row]);
    for (std::size_t v = 0; v < labelValues.size(); ++v) {
      out.push_back(static_cast<int>(v) == index ? 1.0 : off);
    }
  }
  return out;
}

std::vector<double> NetworkInputs(TNetworkKind kind, const TSideFile& side, const TDataset& data,
                                  std::size_t row) {
  std::vector<double> in = ScaledInputs(side, data.Inputs[row]);
  if (NetworkKindOperations(kind).Bipolar) {
    const double threshold = side.Scaled ? 0.5 : 0.0;
    for (double& value : in) {
      value = (side.Scaled ? value >= threshold : value > threshold) ? 1.0 : -1.0;
    }
  }
  return in;
}

std::unique_ptr<TNeuroPatterns> BuildPatterns(TNetworkKind kind, const TSideFile& side,
                                              const TDataset& data) {
  auto patterns = std::make_unique<TNeuroPatterns>();
  for (std::size_t r = 0; r < data.RowCount(); ++r) {
    const std::vector<double> in = NetworkInputs(kind, side, data, r);
    const std::vector<double> out = !NetworkKindOperations(kind).LearnsOutputs
                                        ? std::vector<double>{}
                                        : DesiredOutputs(kind, data, r, side.LabelValues);
    auto pattern = std::make_unique<TNeuroPattern>(static_cast<std::int32_t>(in.size()),
                                                   static_cast<std::int32_t>(out.size()));
    for (std::size_t i = 0; i < in.size(); ++i) pattern->SetInput(static_cast<std::int32_t>(i), in[i]);
    for (std::size_t i = 0; i < out.size(); ++i) pattern->SetOutput(static_cast<std::int32_t>(i), out[i]);
    patterns->Add(std::move(pattern));
  }
  return patterns;
}

}  // namespace lumivex::cli
