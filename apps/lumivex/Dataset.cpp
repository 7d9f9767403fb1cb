// Dataset.cpp: reading CSV and pattern files into rows, the side file, and
// the coding of rows into patterns.
#include "Dataset.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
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

// Only the last extension counts, lowered byte by byte, so "DATA.PAT" is a pattern file and
// "data.pat.gz" is not.
bool IsPatternFile(const std::string& file) {
  std::string extension = std::filesystem::path(file).extension().string();
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
  // which is undefined behaviour.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".pat";
}

namespace {

std::string Where(const std::string& file, std::int64_t line, const std::string& column) {
  return file + ": line " + std::to_string(line) + ", column \"" + column + "\": ";
}

// Parses one field as a number or throws with the file, line and column named; the quoted field
// shows the text that was refused.
double NumberAt(const std::string& file, std::int64_t line, const std::string& column, const std::string& text) {
  double value = 0.0;
  if (!ParseNumber(text, value)) throw TUserError(Where(file, line, column) + QuotedField(text) + " is not a number");
  return value;
}

// An empty field, or one of blanks alone: a missing value.
bool Blank(std::string_view text) {
  // An empty view also counts as blank, since find_first_not_of then returns npos; only spaces and
  // tabs are skipped, not other whitespace.
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// Returns the position of the first header column with this name, so a repeated header name always
// resolves to its leftmost column; role only words the error.
std::size_t RequireColumn(const std::string& file, const std::vector<std::string>& header, const std::string& name,
                          const char* role) {
  const auto found = std::find(header.begin(), header.end(), name);
  if (found == header.end()) {
    throw TUserError(file + ": no column \"" + name + "\" (the " + role + " column) in the header");
  }
  return static_cast<std::size_t>(found - header.begin());
}

}  // namespace

namespace {

// Where each role's columns sit in a CSV file's header.
struct TCsvColumns {
  // Positions in the header's fields, in the order the roles list them; Label stays -1 when there
  // is no label column.
  std::vector<std::size_t> Inputs, Targets;
  int Label = -1;
  // Parallel to Inputs, not to the header: IsText[i] tells whether the i-th input column holds
  // categories.
  std::vector<bool> IsText;  // per input column
};

// The columns' roles, once the header is known (before the first row); the
// names go into data.
TCsvColumns ResolveColumns(const std::string& file, const std::vector<std::string>& header, const TColumnRoles& roles,
                           const std::vector<std::string>& inputs, bool requireRoles, TDataset& data) {
  // Targets first, then the label, then inputs, then text marks; each step adds names to data in
  // that order, so the dataset's names follow the resolved column order.
  TCsvColumns columns;
  const auto has = [&](const std::string& name) {
    return std::find(header.begin(), header.end(), name) != header.end();
  };
  // Holds the target and label names, so a name given both roles is refused and the automatic
  // input choice below leaves those columns out.
  std::set<std::string> used;
  for (const std::string& name : roles.Targets) {
    if (!used.insert(name).second) throw TUserError("column \"" + name + "\" is given two roles");
    // For data to run on, a target absent from the header is skipped; with requireRoles,
    // RequireColumn throws for it instead.
    if (!has(name) && !requireRoles) continue;
    columns.Targets.push_back(RequireColumn(file, header, name, "target"));
    data.TargetNames.push_back(name);
  }
  // Without answers a table to run on must still have all or none of them.
  if (!requireRoles && !columns.Targets.empty() && columns.Targets.size() != roles.Targets.size()) {
    throw TUserError(file + ": has some of the target columns but not all");
  }
  // The label is optional; an empty name means none, and for data to run on a missing label column
  // is simply not read.
  if (!roles.Label.empty()) {
    if (!used.insert(roles.Label).second) {
      throw TUserError("column \"" + roles.Label + "\" is given two roles");
    }
    if (requireRoles || has(roles.Label)) {
      columns.Label = static_cast<int>(RequireColumn(file, header, roles.Label, "label"));
      data.LabelName = roles.Label;
    }
  }
  // With no input list, every header column that is neither a target nor the label is an input, in
  // header order; with a list, the list's order is kept.
  if (inputs.empty()) {
    for (std::size_t c = 0; c < header.size(); ++c) {
      if (used.count(header[c]) == 0) columns.Inputs.push_back(c);
    }
  } else {
    for (const std::string& name : inputs) columns.Inputs.push_back(RequireColumn(file, header, name, "input"));
  }
  if (columns.Inputs.empty()) throw TUserError(file + ": no input columns are left");
  for (const std::size_t c : columns.Inputs) data.InputNames.push_back(header[c]);
  columns.IsText.assign(columns.Inputs.size(), false);
  // A text column must already be one of the inputs; naming one that is not, or naming it twice,
  // is reported as a column with two roles.
  for (const std::string& name : roles.Texts) {
    const std::size_t c = RequireColumn(file, header, name, "text");
    const auto at = std::find(columns.Inputs.begin(), columns.Inputs.end(), c);
    if (at == columns.Inputs.end()) throw TUserError("column \"" + name + "\" is given two roles");
    const auto i = static_cast<std::size_t>(at - columns.Inputs.begin());
    if (columns.IsText[i]) throw TUserError("column \"" + name + "\" is given two roles");
    columns.IsText[i] = true;
  }
  // TextColumns records positions among the inputs, not header positions, which is how
  // LearnEncoding and EncodeInputs index InputNames.
  for (std::size_t i = 0; i < columns.IsText.size(); ++i) {
    if (columns.IsText[i]) data.TextColumns.push_back(i);
  }
  return columns;
}

// One row into data, or counted as dropped, as roles.Missing says of its
// empty fields.
void ReadCsvRow(const std::string& file, const std::vector<std::string>& header, const TCsvColumns& columns,
                const std::string& missing, std::vector<std::string>& fields, std::int64_t line, TDataset& data) {
  // Missing mode: "drop" discards rows with empty fields, "mean", "median" or "fill" keep them as
  // NaN for later filling, and any other mode makes an empty field an error.
  const bool drop = missing == "drop";
  const bool fill = missing == "mean" || missing == "median" || missing == "fill";
  std::vector<double> in, out;
  std::vector<std::string> texts;
  in.reserve(columns.Inputs.size());
  bool dropped = false;
  for (std::size_t i = 0; i < columns.Inputs.size(); ++i) {
    const std::size_t c = columns.Inputs[i];
    if (columns.IsText[i]) {
      // Taken by reference so the text can be moved out of fields below; the caller's row is
      // consumed.
      std::string& text = fields[c];
      if (Blank(text)) {
        if (drop) dropped = true;
        if (!drop && !fill) {
          throw TUserError(Where(file, line, header[c]) +
                           "the field is empty (--missing drop, mean or median takes such fields)");
        }
        // A blank category is stored as empty text, which LearnEncoding skips and EncodeInputs
        // codes as no category at all.
        text.clear();
      } else if (const std::size_t bad = InvalidUtf8At(text); bad != std::string_view::npos) {
        // Categories go into the side file, which holds text only.
        throw TUserError(Where(file, line, header[c]) + "the field is not UTF-8 text (byte " +
                         std::to_string(bad + 1) + " of the field)");
      }
      // A NaN placeholder keeps in aligned with the input positions; the text itself goes into
      // texts, one entry per text column.
      in.push_back(std::numeric_limits<double>::quiet_NaN());
      texts.push_back(std::move(text));
    } else if ((drop || fill) && Blank(fields[c])) {
      dropped = dropped || drop;
      in.push_back(std::numeric_limits<double>::quiet_NaN());
    } else {
      in.push_back(NumberAt(file, line, header[c], fields[c]));
    }
  }
  // Targets are never filled: under drop a blank one drops the row, under a fill mode it is an
  // error, and otherwise it must parse as a number.
  for (const std::size_t c : columns.Targets) {
    if (drop && Blank(fields[c])) {
      dropped = true;
    } else if (fill && Blank(fields[c])) {
      throw TUserError(Where(file, line, header[c]) + "the target is missing (--missing drop leaves such rows out)");
    } else {
      out.push_back(NumberAt(file, line, header[c], fields[c]));
    }
  }
  // Only an empty label counts as missing; a label of blanks is kept as it is. The UTF-8 check
  // runs even on a row about to be dropped.
  if (columns.Label >= 0) {
    std::string& label = fields[static_cast<std::size_t>(columns.Label)];
    const std::string& name = header[static_cast<std::size_t>(columns.Label)];
    if (label.empty() && drop) dropped = true;
    if (label.empty() && !drop) throw TUserError(Where(file, line, name) + "the label is empty");
    // Label values go into the side file, which holds text only.
    if (const std::size_t bad = InvalidUtf8At(label); bad != std::string_view::npos) {
      throw TUserError(Where(file, line, name) + "the label is not UTF-8 text (byte " + std::to_string(bad + 1) +
                       " of the field)");
    }
    // Pushed only for kept rows, so Labels stays the same length as Inputs.
    if (!dropped) data.Labels.push_back(std::move(label));
  }
  // Every field was checked before this point, so a dropped row can still raise an error for a bad
  // number in another column.
  if (dropped) {
    ++data.DroppedRows;
    return;
  }
  data.Inputs.push_back(std::move(in));
  data.Targets.push_back(std::move(out));
  // Texts is filled only when there are text columns, so it is either empty or one entry per kept
  // row.
  if (!data.TextColumns.empty()) data.Texts.push_back(std::move(texts));
  // The file line of each kept row, so later errors (as in EncodeInputs) can point at the CSV line
  // rather than a row count.
  data.Lines.push_back(line);
}

}  // namespace

TDataset ReadCsvDataset(const std::string& file, const TColumnRoles& roles,
                        const std::vector<std::string>& inputs, bool requireRoles) {
  // The header is filled by ReadCsvRows before the first row reaches the callback, so the columns
  // are resolved once, on that first row.
  TDataset data;
  data.File = file;
  std::vector<std::string> header;
  std::optional<TCsvColumns> columns;  // once the header is known
  ReadCsvRows(file, header, [&](std::vector<std::string>& fields, std::int64_t line) {
    if (!columns) columns = ResolveColumns(file, header, roles, inputs, requireRoles, data);
    ReadCsvRow(file, header, *columns, roles.Missing, fields, line, data);
  });
  // A file with a header and no rows still gets its columns resolved here, so a wrong column name
  // is reported before the lack of rows.
  if (!columns) columns = ResolveColumns(file, header, roles, inputs, requireRoles, data);
  // Tells apart a file whose rows were all dropped by --missing drop from one that has no rows at
  // all.
  if (data.Inputs.empty() && data.DroppedRows > 0) {
    throw TUserError(file + ": every row has a missing value (--missing drop left none)");
  }
  if (data.Inputs.empty()) throw TUserError(file + ": the file has a header but no rows");
  return data;
}

namespace {

// Bytes already in memory (a pipe's or a device's), read in place.
class TBytesStream : public TStream {
 public:
  // Keeps only a view: the bytes must outlive the stream, as the local string in
  // ReadPatternDataset does.
  explicit TBytesStream(std::string_view bytes) : Bytes(bytes) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    // Pos never passes the size, so the subtraction cannot wrap; at the end a read returns fewer
    // bytes than asked, then 0.
    const std::size_t done = std::min(count, Bytes.size() - Pos);
    std::memcpy(buffer, Bytes.data() + Pos, done);
    Pos += done;
    return done;
  }
  // Writing is refused by returning 0 bytes written.
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Remaining() const override { return static_cast<std::int64_t>(Bytes.size() - Pos); }

 private:
  std::string_view Bytes;
  std::size_t Pos = 0;
};

// What reading a pattern set into rows found.
struct TPatternRows {
  // Counts every pattern read, including those after the first one that does not fit.
  std::int32_t Count = 0;     // patterns read
  std::int32_t Inputs = 0;    // pattern 0's shape
  std::int32_t Outputs = 0;
  // Kept as text rather than thrown, so reading can go on to the end of the stream before the
  // problem is raised.
  std::string Problem;        // the first pattern that does not fit, else empty
};

std::string PatternProblem(const std::string& file, std::int32_t p, const TNeuroPattern& pattern,
                           const TPatternRows& rows) {
  // Every pattern must have pattern 0's numbers of inputs and outputs; pattern 0 itself always
  // passes this test.
  if (pattern.InputCount() != rows.Inputs || pattern.OutputCount() != rows.Outputs) {
    return file + ": pattern " + std::to_string(p) + " has " + std::to_string(pattern.InputCount()) +
           " inputs and " + std::to_string(pattern.OutputCount()) + " outputs, pattern 0 has " +
           std::to_string(rows.Inputs) + " and " + std::to_string(rows.Outputs);
  }
  // A NaN would pass through scaling as 0 and train on nothing.
  for (std::size_t part = 0; part < 2; ++part) {
    const std::vector<double>& values = part == 0 ? pattern.InputValues() : pattern.OutputValues();
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!std::isfinite(values[i])) {
        return file + ": pattern " + std::to_string(p) + ", " + (part == 0 ? "input " : "output ") +
               std::to_string(i) + " is " + FormatNumber(values[i]) + ", not a finite number";
      }
    }
  }
  return {};
}

// Reads a pattern set from stream straight into data's rows, one pattern at
// a time: each is built and freed as the set's loader builds it (the same
// identifiers, in the same order) and checked as CreatePatternsFromBytes
// checks the set, raising the library's errors; so the rows are the only
// copy of the file held. Rows stop at the first pattern that does not fit.
TPatternRows ReadPatternRows(const std::string& file, TStream& stream, TDataset& data) {
  TPatternRows rows;
  // The set starts with its pattern count as a 32-bit integer.
  const std::int32_t count = ReadInt32(stream);
  // Each pattern takes at least 8 bytes, so a count the remaining bytes cannot hold is refused
  // before any allocation; the 64-bit product keeps a count near 2^31 from overflowing. E.g. 1000
  // patterns with 4000 bytes left: 8000 > 4000, a read error.
  if (count > 0 && 8 * static_cast<std::int64_t>(count) > stream.Remaining()) throw EReadError();
  for (std::int32_t p = 0; p < count; ++p) {
    // Each pattern is freed at the end of its iteration, once its values are copied into the rows.
    const std::unique_ptr<TNeuroPattern> pattern = TNeuroPattern::CreateFromStream(stream);
    ++rows.Count;
    if (p == 0) {
      rows.Inputs = pattern->InputCount();
      rows.Outputs = pattern->OutputCount();
      if (rows.Inputs == 0) rows.Problem = file + ": pattern 0 has no inputs";
      // Room for as many rows as the bytes left can hold, at once.
      const std::int64_t record = 8 + 8 * (std::int64_t{rows.Inputs} + rows.Outputs);
      const std::int64_t most = std::min<std::int64_t>(count, 1 + stream.Remaining() / record);
      // No room is reserved when pattern 0 already does not fit, since no rows will be kept.
      if (rows.Problem.empty()) {
        data.Inputs.reserve(static_cast<std::size_t>(most));
        data.Targets.reserve(static_cast<std::size_t>(most));
      }
    }
    // After a problem, patterns are still parsed so the rest of the stream is checked for format,
    // but no more rows are kept.
    if (!rows.Problem.empty()) continue;
    rows.Problem = PatternProblem(file, p, *pattern, rows);
    if (!rows.Problem.empty()) continue;
    data.Inputs.push_back(pattern->InputValues());
    data.Targets.push_back(pattern->OutputValues());
  }
  // Bytes left over after the last pattern make the whole set invalid, raised as the library's
  // format error.
  if (stream.Remaining() != 0) throw ENeuroException(InvalidFormatMessage);
  return rows;
}

// The largest pattern file read.
constexpr std::uint64_t PatternFileSizeLimit = std::uint64_t{1} << 30;

}  // namespace

TDataset ReadPatternDataset(const std::string& file) {
  TDataset data;
  data.File = file;
  TPatternRows rows;
  std::error_code error;
  // The error_code form returns false instead of throwing, so a path that cannot be checked goes
  // the ReadFile way.
  const bool regular = std::filesystem::is_regular_file(file, error);
  // A regular file is read as it goes, its size checked first; other
  // sources arrive as bytes, up to the limit.
  std::string bytes;
  try {
    if (regular) {
      // Held in an optional so that only opening is inside the narrow try that turns the open
      // error into a user message.
      std::optional<TFileStream> stream;
      try {
        stream.emplace(file, TFileStream::TMode::OpenRead);
      } catch (const EFOpenError&) {
        throw TUserError(file + ": cannot open the file");
      }
      // Checked before reading, so an oversized file is refused without reading any of it.
      if (static_cast<std::uint64_t>(stream->Remaining()) > PatternFileSizeLimit) {
        throw TUserError(file + ": the file is too large (" + std::to_string(stream->Remaining()) +
                         " bytes, more than the " + std::to_string(PatternFileSizeLimit) +
                         " a pattern file may hold)");
      }
      rows = ReadPatternRows(file, *stream, data);
    } else {
      bytes = ReadFile(file, PatternFileSizeLimit);
      TBytesStream stream(bytes);
      rows = ReadPatternRows(file, stream, data);
    }
  } catch (const lumivex::Exception&) {
    // Only now try the network classes, to say what the file is: each try
    // moves the identifier counters on, which a network trained on the set
    // writes into its file.
    data = TDataset();
    // A regular file's bytes are only read whole here, on the failure path, to find out what the
    // file is.
    if (regular) bytes = ReadFile(file, PatternFileSizeLimit);
    const TFileContents contents = ReadFileContents(bytes);
    // When the bytes are a network file, the message names its kind instead of the format error;
    // otherwise the reader's own problem text is given.
    if (contents.Network) {
      throw TUserError(file + ": " + WithArticle(NetworkKindText(*contents.Network)) + " file, not a pattern file");
    }
    throw TUserError(file + ": " + contents.Problem);
  }
  // Raised after the stream was read in full, so format errors take precedence over an empty or
  // unfit set.
  if (rows.Count == 0) throw TUserError(file + ": the pattern file holds no patterns");
  if (!rows.Problem.empty()) throw TUserError(rows.Problem);
  // Pattern files carry no names, so inputs are named in0, in1… and outputs out0, out1…, which a
  // side file then records.
  for (std::int32_t i = 0; i < rows.Inputs; ++i) data.InputNames.push_back("in" + std::to_string(i));
  for (std::int32_t i = 0; i < rows.Outputs; ++i) data.TargetNames.push_back("out" + std::to_string(i));
  return data;
}

// The side file sits next to the network file: "net.bin" gives "net.bin.json".
std::string SideFileName(const std::string& networkFile) { return networkFile + ".json"; }

std::string SideFileText(const std::string& networkFile, const TSideFile& side) {
  // ordered_json keeps keys in insertion order, so the written text, and with it the checksum,
  // depends only on the values.
  nlohmann::ordered_json json;
  // The version number ReadSideFileAt requires to be 1.
  json["lumivex"] = 1;
  json["kind"] = side.Kind;
  json["inputs"] = side.Inputs;
  json["targets"] = side.Targets;
  json["label"] = side.Label;
  json["labelValues"] = side.LabelValues;
  // Standard scaling takes precedence: Scaled with Standard writes mean and deviation, Scaled
  // alone writes minimum and maximum.
  if (side.Scaled && side.Standard) {
    json["scale"] = {{"method", "standard"}, {"mean", side.Mean}, {"deviation", side.Deviation}};
  } else if (side.Scaled) {
    json["scale"] = {{"method", "minmax"}, {"minimum", side.Minimum}, {"maximum", side.Maximum}};
  } else {
    json["scale"] = {{"method", "none"}};
  }
  // Each part below only when it is used, so that a side file of plain
  // numbers keeps the bytes it has always had.
  if (!side.TextColumns.empty()) {
    nlohmann::ordered_json categories = nlohmann::ordered_json::object();
    for (std::size_t t = 0; t < side.TextColumns.size(); ++t) categories[side.TextColumns[t]] = side.Categories[t];
    json["categories"] = categories;
  }
  if (side.Missing != "error") {
    nlohmann::ordered_json fill = nlohmann::ordered_json::array();
    // JSON has no NaN, so a missing fill value (a text column's) is written as null;
    // ReadSideFileAt turns null back into NaN.
    for (const double value : side.Fill) fill.push_back(std::isnan(value) ? nlohmann::ordered_json() : nlohmann::ordered_json(value));
    json["missing"] = {{"method", side.Missing}, {"fill", fill}};
  }
  if (!side.TargetMinimum.empty()) {
    json["targetScale"] = {{"method", "minmax"}, {"minimum", side.TargetMinimum}, {"maximum", side.TargetMaximum}};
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
  // is_number_unsigned holds only for a JSON integer parsed without a sign, so -1, 1.0 and 1e3 are
  // all refused. With limit at the largest uint64 the message leaves out the range.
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
  // The only false result: no side file at this name, or its existence could not be checked.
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
      // A checksum that is not a string counts as changed too.
      if (!recorded.is_string() || recorded.get<std::string>() != ChecksumText(json.dump(2))) {
        throw TUserError(name + ": the side file was changed after it was written (its content no longer "
                         "matches its sideChecksum); train again, or put back the file as it was written");
      }
    }
    if (WholeNumber(json.at("lumivex"), name, "lumivex", std::numeric_limits<std::uint64_t>::max()) != 1) {
      throw TUserError(name + ": unknown side file version");
    }
    // at and get throw nlohmann exceptions on a missing field or a wrong type, which the catch
    // below reports as a damaged side file.
    side.Kind = json.at("kind").get<std::string>();
    side.Inputs = json.at("inputs").get<std::vector<std::string>>();
    side.Targets = json.at("targets").get<std::vector<std::string>>();
    side.Label = json.at("label").get<std::string>();
    side.LabelValues = json.at("labelValues").get<std::vector<std::string>>();
    if (json.contains("categories")) {
      // Columns come in the file's order. LabelIndex finds categories by binary search, so each
      // list must be in ascending order, as LearnEncoding writes it.
      for (const auto& [column, values] : json.at("categories").items()) {
        if (std::find(side.Inputs.begin(), side.Inputs.end(), column) == side.Inputs.end()) {
          throw TUserError(name + ": field \"categories\": \"" + column + "\" is not an input");
        }
        side.TextColumns.push_back(column);
        side.Categories.push_back(values.get<std::vector<std::string>>());
        if (side.Categories.back().empty()) {
          throw TUserError(name + ": field \"categories\": \"" + column + "\" has no categories");
        }
      }
    }
    // The coded input count, which the scale vectors must match: e.g. inputs [age, colour] with
    // colour categories [blue, red] give 1 + 2 = 3.
    const std::size_t inputs = NetworkInputCount(side);
    const auto& scale = json.at("scale");
    const std::string method = scale.at("method").get<std::string>();
    side.Scaled = method == "minmax" || method == "standard";
    side.Standard = method == "standard";
    // The two methods share one check, with low and high bound to the vectors of the method in
    // use.
    if (side.Scaled) {
      const char* first = side.Standard ? "mean" : "minimum";
      const char* second = side.Standard ? "deviation" : "maximum";
      std::vector<double>& low = side.Standard ? side.Mean : side.Minimum;
      std::vector<double>& high = side.Standard ? side.Deviation : side.Maximum;
      low = scale.at(first).get<std::vector<double>>();
      high = scale.at(second).get<std::vector<double>>();
      if (low.size() != inputs || high.size() != inputs) {
        throw TUserError(name + ": field \"scale\": " + std::to_string(inputs) + " inputs but " +
                         std::to_string(low.size()) + (side.Standard ? " means and " : " minima and ") +
                         std::to_string(high.size()) + (side.Standard ? " deviations" : " maxima"));
      }
    } else if (method != "none") {
      throw TUserError(name + ": field \"scale\": unknown method \"" + method + "\"");
    }
    if (json.contains("missing")) {
      const auto& missing = json.at("missing");
      // "fill" is not accepted here, although ReadDataForNetwork sets it as a reading mode; a side
      // file records only how the values were learned.
      side.Missing = missing.at("method").get<std::string>();
      if (side.Missing != "drop" && side.Missing != "mean" && side.Missing != "median") {
        throw TUserError(name + ": field \"missing\": unknown method \"" + side.Missing + "\"");
      }
      for (const auto& value : missing.at("fill")) {
        side.Fill.push_back(value.is_null() ? std::numeric_limits<double>::quiet_NaN() : value.get<double>());
      }
      // One fill value per raw input column, text columns included, not per coded input.
      if (side.Fill.size() != side.Inputs.size()) {
        throw TUserError(name + ": field \"missing\": " + std::to_string(side.Inputs.size()) + " inputs but " +
                         std::to_string(side.Fill.size()) + " values to fill");
      }
    }
    // Target scaling is stored only when some target left [0, 1], so its absence means targets
    // pass unchanged.
    if (json.contains("targetScale")) {
      side.TargetMinimum = json.at("targetScale").at("minimum").get<std::vector<double>>();
      side.TargetMaximum = json.at("targetScale").at("maximum").get<std::vector<double>>();
      if (side.TargetMinimum.size() != side.Targets.size() || side.TargetMaximum.size() != side.Targets.size()) {
        throw TUserError(name + ": field \"targetScale\": " + std::to_string(side.Targets.size()) +
                         " targets but " + std::to_string(side.TargetMinimum.size()) + " minima and " +
                         std::to_string(side.TargetMaximum.size()) + " maxima");
      }
    }
    if (json.contains("nodeLabels")) {
      side.NodeLabels = json.at("nodeLabels").get<std::vector<std::string>>();
    }
    // Side files written before the pairing was recorded have no "network".
    if (json.contains("network")) {
      // No range limit applies: any whole number that fits 64 bits is a valid byte count.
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
  // Checked outside the try, after every field has been read.
  if (side.Inputs.empty()) throw TUserError(name + ": field \"inputs\" is empty");
  return true;
}

void CheckSideFilePair(const std::string& networkFile, const TSideFile& side,
                       std::uint64_t networkBytes, const std::string& networkChecksum) {
  // A side file with no recorded network checksum is accepted with any network file.
  if (side.NetworkChecksum.empty()) return;
  // Both the size and the checksum must match the network file's.
  if (side.NetworkBytes != networkBytes || side.NetworkChecksum != networkChecksum) {
    throw TUserError(SideFileName(networkFile) + ": the side file was written for another network than " +
                     networkFile + " (" + std::to_string(side.NetworkBytes) + " bytes, " +
                     side.NetworkChecksum + "; the network file has " + std::to_string(networkBytes) +
                     " bytes, " + networkChecksum + "); train again, or remove the side file");
  }
}

TDataset ReadDataForNetwork(const std::string& file, const TSideFile* side,
                            const TColumnRoles& roles) {
  // Pattern files take neither the side file nor the roles: their columns come from the file's
  // shape.
  if (IsPatternFile(file)) return ReadPatternDataset(file);
  // A side file of a network trained on a pattern file names in0.. and
  // out0..; CSV data then needs columns of those names.
  if (side != nullptr) {
    // The side file's targets, label and text columns decide the roles, and its input names fix
    // the input columns and their order.
    TColumnRoles sideRoles{side->Targets, side->Label};
    sideRoles.Texts = side->TextColumns;
    // Missing inputs are filled with the training's values when it had some.
    if (!side->Fill.empty()) sideRoles.Missing = "fill";
    // requireRoles is false: data to run on may lack the targets and the label.
    return ReadCsvDataset(file, sideRoles, side->Inputs, false);
  }
  return ReadCsvDataset(file, roles, {}, false);
}

// held needs an entry for each row; rows where held equals which are kept in order, so calls with
// true and with false split the set in two.
TDataset SubsetRows(const TDataset& data, const std::vector<bool>& held, bool which) {
  TDataset subset;
  subset.File = data.File;
  subset.InputNames = data.InputNames;
  subset.TargetNames = data.TargetNames;
  subset.LabelName = data.LabelName;
  subset.TextColumns = data.TextColumns;
  for (std::size_t r = 0; r < data.RowCount(); ++r) {
    if (held[r] != which) continue;
    subset.Inputs.push_back(data.Inputs[r]);
    subset.Targets.push_back(data.Targets[r]);
    if (data.HasLabel()) subset.Labels.push_back(data.Labels[r]);
    if (!data.Texts.empty()) subset.Texts.push_back(data.Texts[r]);
    // Lines is copied only when present, as pattern files have none.
    if (!data.Lines.empty()) subset.Lines.push_back(data.Lines[r]);
  }
  return subset;
}

TDataset ReadHeldOutData(const std::string& file, const TDataset& training, const TColumnRoles& roles,
                         const std::vector<std::string>& labelValues) {
  TDataset held;
  if (IsPatternFile(file)) {
    held = ReadPatternDataset(file);
    // A pattern file holds the inputs as numbers and a label one-hot after
    // the targets (as import writes it), over the training's label values.
    const std::size_t outputs = training.TargetNames.size() + (training.HasLabel() ? labelValues.size() : 0);
    // Text columns cannot come from a pattern file, which holds numbers only.
    if (held.InputNames.size() != training.InputNames.size() || held.TargetNames.size() != outputs ||
        !training.TextColumns.empty()) {
      throw TUserError(file + ": " + std::to_string(held.InputNames.size()) + " inputs and " +
                       std::to_string(held.TargetNames.size()) + " outputs do not fit the training data's " +
                       std::to_string(training.InputNames.size()) + " inputs and " + std::to_string(outputs) +
                       " outputs" + (training.TextColumns.empty() ? "" : " (text columns need a CSV file)"));
    }
    held.InputNames = training.InputNames;
    if (training.HasLabel()) {
      const std::size_t targets = training.TargetNames.size();
      for (std::size_t r = 0; r < held.RowCount(); ++r) {
        std::vector<double>& row = held.Targets[r];
        int one = -1;
        // Decodes the one-hot block: the first 1 sets the index; any other non-zero value,
        // including a second 1, sets -2. E.g. [0, 1, 0] gives 1, [1, 1, 0] gives -2, [0, 0, 0]
        // leaves -1.
        for (std::size_t v = 0; v < labelValues.size(); ++v) {
          const double value = row[targets + v];
          if (value == 1.0 && one < 0) {
            one = static_cast<int>(v);
          } else if (value != 0.0) {
            one = -2;
            break;
          }
        }
        if (one < 0) {
          throw TUserError(file + ": pattern " + std::to_string(r) + ": outputs " + std::to_string(targets) +
                           " to " + std::to_string(outputs - 1) + " are not one 1 among 0s (the label \"" +
                           training.LabelName + "\")");
        }
        held.Labels.push_back(labelValues[static_cast<std::size_t>(one)]);
        // The label block is cut off, so Targets holds only the numeric targets as in the training
        // data.
        row.resize(targets);
      }
      held.LabelName = training.LabelName;
    }
    held.TargetNames = training.TargetNames;
    return held;
  }
  // requireRoles is true: held-out CSV data must have every target and the label, and its inputs
  // are looked up by the training's names, so its column order may differ.
  TColumnRoles heldRoles{training.TargetNames, training.LabelName};
  heldRoles.Texts = roles.Texts;
  heldRoles.Missing = roles.Missing;
  held = ReadCsvDataset(file, heldRoles, training.InputNames, true);
  return held;
}

TDataset ReadHeldOutData(const std::string& file, const TDataset& training) {
  // The label values are taken from the training data with no limit on their number.
  return ReadHeldOutData(file, training, {}, DistinctLabels(training, std::numeric_limits<std::size_t>::max()));
}

std::vector<std::string> DistinctLabels(const TDataset& data, std::size_t limit) {
  // A set, so the values come out sorted and without duplicates, the order LabelIndex's binary
  // search needs.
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

// Per-column minimum and maximum over every row, seeded from row 0, so at least one row is needed,
// as the readers ensure.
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

void LearnInputScaling(const TDataset& data, const std::string& method, TSideFile& side) {
  LearnScaling(data, method != "none", side);
  side.Standard = method == "standard";
  side.Mean.clear();
  side.Deviation.clear();
  if (side.Standard) {
    const std::size_t n = data.InputNames.size();
    // Divides by the row count, not one less: values 2, 4 and 6 give mean 4 and deviation sqrt(8 /
    // 3) ≈ 1.633.
    const auto rows = static_cast<double>(data.RowCount());
    side.Mean.assign(n, 0.0);
    side.Deviation.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      double sum = 0.0;
      for (const auto& row : data.Inputs) sum += row[i];
      const double mean = sum / rows;
      double squares = 0.0;
      for (const auto& row : data.Inputs) squares += (row[i] - mean) * (row[i] - mean);
      side.Mean[i] = mean;
      side.Deviation[i] = std::sqrt(squares / rows);
    }
    // Standardising keeps only mean and deviation, so SideFileText writes one method's values.
    side.Minimum.clear();
    side.Maximum.clear();
  }
  // A category's 0 and 1 are the network's inputs as they are.
  std::size_t at = 0;
  for (const std::string& name : side.Inputs) {
    const auto text = std::find(side.TextColumns.begin(), side.TextColumns.end(), name);
    if (text == side.TextColumns.end()) {
      ++at;
      continue;
    }
    const std::size_t count = side.Categories[static_cast<std::size_t>(text - side.TextColumns.begin())].size();
    // The bound on at keeps writes inside the vectors sized from data.InputNames.
    for (std::size_t v = 0; v < count && at < data.InputNames.size(); ++v, ++at) {
      if (side.Standard) {
        side.Mean[at] = 0.0;
        side.Deviation[at] = 1.0;
      } else if (side.Scaled) {
        side.Minimum[at] = 0.0;
        side.Maximum[at] = 1.0;
      }
    }
  }
}

std::vector<double> ScaledInputs(const TSideFile& side, const std::vector<double>& row) {
  // Unscaled rows are returned as they are.
  if (!side.Scaled) return row;
  std::vector<double> scaled(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (side.Standard) {
      // A column with zero deviation maps to 0 instead of dividing by zero.
      scaled[i] = side.Deviation[i] > 0.0 ? (row[i] - side.Mean[i]) / side.Deviation[i] : 0.0;
      continue;
    }
    const double span = side.Maximum[i] - side.Minimum[i];
    // Minimum maps to 0, maximum to 1: with 10 and 30, 25 gives 0.75. Values past the training
    // range fall outside [0, 1]; a zero span gives 0.
    scaled[i] = span > 0.0 ? (row[i] - side.Minimum[i]) / span : 0.0;
  }
  return scaled;
}

void LearnTargetScaling(TNetworkKind kind, const TDataset& data, TSideFile& side) {
  side.TargetMinimum.clear();
  side.TargetMaximum.clear();
  const TNetworkKindOperations& coding = NetworkKindOperations(kind);
  // Only kinds that learn outputs with a logistic range, not bipolar or one-sign ones, and only
  // data that has targets.
  if (!coding.LearnsOutputs || coding.Bipolar || coding.OneSignOutput || !data.HasTargets()) return;
  const std::size_t n = data.TargetNames.size();
  std::vector<double> low(n, 0.0), high(n, 1.0);
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    double least = data.Targets[0][k], most = data.Targets[0][k];
    for (const auto& row : data.Targets) {
      least = std::min(least, row[k]);
      most = std::max(most, row[k]);
    }
    // Targets within the logistic's range train as they are.
    if (least < 0.0 || most > 1.0) {
      low[k] = least;
      high[k] = most;
      any = true;
    }
  }
  // Stored only when at least one target needed it; otherwise the vectors stay empty and every
  // target passes unchanged.
  if (!any) return;
  side.TargetMinimum = std::move(low);
  side.TargetMaximum = std::move(high);
}

double ScaledTarget(const TSideFile& side, std::size_t k, double value) {
  // Outputs past the numeric targets, such as a label's one-hot block, pass unchanged. With
  // minimum -5 and maximum 15, 5 gives 0.5; a zero span gives 0.
  if (k >= side.TargetMinimum.size()) return value;
  const double span = side.TargetMaximum[k] - side.TargetMinimum[k];
  return span > 0.0 ? (value - side.TargetMinimum[k]) / span : 0.0;
}

double UnscaledTarget(const TSideFile& side, std::size_t k, double value) {
  if (k >= side.TargetMinimum.size()) return value;
  // The inverse of ScaledTarget: with -5 and 15, 0.5 gives -5 + 0.5 × 20 = 5.
  return side.TargetMinimum[k] + value * (side.TargetMaximum[k] - side.TargetMinimum[k]);
}

std::size_t NetworkInputCount(const TSideFile& side) {
  // Each text column replaces one raw input with its categories; the min keeps the subtraction
  // from wrapping if there are more text columns than inputs.
  std::size_t count = side.Inputs.size() - std::min(side.Inputs.size(), side.TextColumns.size());
  for (const auto& values : side.Categories) count += values.size();
  return count;
}

void LearnEncoding(const TDataset& data, std::size_t limit, TSideFile& side) {
  side.TextColumns.clear();
  side.Categories.clear();
  for (std::size_t t = 0; t < data.TextColumns.size(); ++t) {
    const std::string& name = data.InputNames[data.TextColumns[t]];
    // Empty texts are skipped, so a missing category never becomes one; the set gives sorted,
    // distinct categories.
    std::set<std::string> values;
    for (const auto& row : data.Texts) {
      if (row[t].empty()) continue;
      values.insert(row[t]);
      // Each category is an input: a column of ids must not ask for millions.
      if (values.size() > limit) {
        throw TUserError(data.File + ": the text column \"" + name + "\" holds more than " + std::to_string(limit) +
                         " values (raise the limit with --max-classes)");
      }
    }
    // A text column with no values at all would add no inputs, so it is refused.
    if (values.empty()) throw TUserError(data.File + ": the text column \"" + name + "\" has no values");
    side.TextColumns.push_back(name);
    side.Categories.emplace_back(values.begin(), values.end());
  }
  side.Fill.clear();
  // Fill is rebuilt only for mean or median, so side.Missing must be set before this call; under
  // other modes it stays empty.
  if (side.Missing != "mean" && side.Missing != "median") return;
  // Text columns get no fill: their values list stays empty and their entry stays NaN.
  std::vector<bool> text(data.InputNames.size(), false);
  for (const std::size_t c : data.TextColumns) text[c] = true;
  for (std::size_t i = 0; i < data.InputNames.size(); ++i) {
    std::vector<double> values;
    if (!text[i]) {
      for (const auto& row : data.Inputs) {
        if (!std::isnan(row[i])) values.push_back(row[i]);
      }
      if (values.empty()) {
        throw TUserError(data.File + ": column \"" + data.InputNames[i] + "\" has no values to fill its missing ones with");
      }
    }
    double value = std::numeric_limits<double>::quiet_NaN();
    if (values.empty()) {
    } else if (side.Missing == "mean") {
      double sum = 0.0;
      for (const double v : values) sum += v;
      value = sum / static_cast<double>(values.size());
    } else {
      std::sort(values.begin(), values.end());
      const std::size_t half = values.size() / 2;
      // E.g. [1, 3, 4, 8] gives (3 + 4) / 2 = 3.5, and [1, 3, 4] gives 3.
      value = values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2.0;
    }
    side.Fill.push_back(value);
  }
}

void EncodeInputs(TDataset& data, const TSideFile& side, bool ignoreUnknown) {
  // Maps each raw input position to its index among the text columns, or -1 for a numeric one.
  std::vector<int> textOf(data.InputNames.size(), -1);
  for (std::size_t t = 0; t < data.TextColumns.size(); ++t) textOf[data.TextColumns[t]] = static_cast<int>(t);
  // The categories of each text column, found by name in the side file.
  std::vector<const std::vector<std::string>*> categories(data.TextColumns.size(), nullptr);
  for (std::size_t t = 0; t < data.TextColumns.size(); ++t) {
    const std::string& name = data.InputNames[data.TextColumns[t]];
    for (std::size_t s = 0; s < side.TextColumns.size(); ++s) {
      if (side.TextColumns[s] == name) categories[t] = &side.Categories[s];
    }
    // Every text column in the data must have categories in the side file, found by its name.
    if (categories[t] == nullptr) throw TUserError(data.File + ": column \"" + name + "\" has no categories");
  }
  bool missing = false;
  // Looks for a NaN in a numeric column; the scan stops at the first one found.
  for (const auto& row : data.Inputs) {
    for (std::size_t i = 0; i < row.size() && !missing; ++i) missing = textOf[i] < 0 && std::isnan(row[i]);
  }
  // Data with no text columns and nothing missing is left as it is.
  if (data.TextColumns.empty() && !missing) return;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < data.InputNames.size(); ++i) {
    if (textOf[i] < 0) {
      names.push_back(data.InputNames[i]);
      continue;
    }
    for (const std::string& value : *categories[static_cast<std::size_t>(textOf[i])]) {
      // Each category becomes its own input, named like "colour=blue".
      names.push_back(data.InputNames[i] + "=" + value);
    }
  }
  // Coded apart and swapped in at the end: a refused row leaves data whole.
  std::vector<std::vector<double>> rows(data.RowCount());
  for (std::size_t r = 0; r < data.RowCount(); ++r) {
    const std::vector<double>& row = data.Inputs[r];
    std::vector<double>& coded = rows[r];
    coded.reserve(names.size());
    const auto where = [&](std::size_t i) {
      // The CSV line when known, else the 1-based row.
      return data.File + ": " + (data.Lines.empty() ? "row " + std::to_string(r + 1) : "line " + std::to_string(data.Lines[r])) +
             ", column \"" + data.InputNames[i] + "\": ";
    };
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (textOf[i] < 0) {
        if (!std::isnan(row[i])) {
          coded.push_back(row[i]);
        } else if (i < side.Fill.size() && !std::isnan(side.Fill[i])) {
          coded.push_back(side.Fill[i]);
        } else {
          throw TUserError(where(i) + "the value is missing");
        }
        continue;
      }
      const std::vector<std::string>& values = *categories[static_cast<std::size_t>(textOf[i])];
      const std::string& text = data.Texts[r][static_cast<std::size_t>(textOf[i])];
      // E.g. categories [blue, red] code "red" as [0, 1]; an empty text or an ignored unknown one
      // codes as [0, 0].
      const int index = LabelIndex(values, text);
      if (index < 0 && !text.empty() && !ignoreUnknown) {
        throw TUserError(where(i) + QuotedField(text) +
                         " is not a category the network was trained on (--unknown ignore codes it as none)");
      }
      // A missing or ignored category is coded as none of them.
      for (std::size_t v = 0; v < values.size(); ++v) coded.push_back(static_cast<int>(v) == index ? 1.0 : 0.0);
    }
  }
  // Names and rows are replaced together, and the texts cleared, so the data is all numbers from
  // here on.
  data.Inputs = std::move(rows);
  data.InputNames = std::move(names);
  data.TextColumns.clear();
  data.Texts.clear();
}

int LabelIndex(const std::vector<std::string>& values, const std::string& label) {
  // Binary search: values must be sorted ascending. E.g. [a, b, c] and "b" give 1; an absent label
  // gives -1.
  const auto found = std::lower_bound(values.begin(), values.end(), label);
  if (found == values.end() || *found != label) return -1;
  return static_cast<int>(found - values.begin());
}

std::vector<double> DesiredOutputs(TNetworkKind kind, const TDataset& data, std::size_t row,
                                   const std::vector<std::string>& labelValues) {
  const TNetworkKindOperations& coding = NetworkKindOperations(kind);
  // The value for labels not taken: -1 for bipolar kinds, else 0.
  const double off = coding.Bipolar ? -1.0 : 0.0;
  std::vector<double> out;
  // A single output of ±1: from the sign of the first target, or +1 for the label at index 1. E.g.
  // labels [no, yes]: "yes" gives +1, "no" -1; with neither targets nor label, no output.
  if (coding.OneSignOutput) {
    if (data.HasTargets()) {
      out.push_back(data.Targets[row][0] > 0.0 ? 1.0 : -1.0);
    } else if (data.HasLabel()) {
      out.push_back(LabelIndex(labelValues, data.Labels[row]) == 1 ? 1.0 : -1.0);
    }
    return out;
  }
  for (const double target : data.HasTargets() ? data.Targets[row] : std::vector<double>{}) {
    // Bipolar kinds get the target's sign, 0 giving -1; others the target as it is.
    out.push_back(coding.Bipolar ? (target > 0.0 ? 1.0 : -1.0) : target);
  }
  if (data.HasLabel()) {
    const int index = LabelIndex(labelValues, data.Labels[row]);
    for (std::size_t v = 0; v < labelValues.size(); ++v) {
      // One-hot over the label values; a label not among them leaves every output off.
      out.push_back(static_cast<int>(v) == index ? 1.0 : off);
    }
  }
  return out;
}

std::vector<double> NetworkInputs(TNetworkKind kind, const TSideFile& side, const TDataset& data,
                                  std::size_t row) {
  std::vector<double> in = ScaledInputs(side, data.Inputs[row]);
  if (NetworkKindOperations(kind).Bipolar) {
    // Min-max: the upper half; standardised: the mean and above.
    const bool scaled = side.Scaled;
    // Minimum-maximum scaled values of 0.5 and above become +1; standardised ones at the mean or
    // above; unscaled ones only above 0, so an unscaled 0 gives -1.
    const double threshold = side.Standard ? 0.0 : scaled ? 0.5 : 0.0;
    for (double& value : in) {
      value = (scaled ? value >= threshold : value > threshold) ? 1.0 : -1.0;
    }
  }
  return in;
}

std::vector<double> NetworkDesiredOutputs(TNetworkKind kind, const TSideFile& side, const TDataset& data,
                                          std::size_t row) {
  std::vector<double> out = DesiredOutputs(kind, data, row, side.LabelValues);
  if (!side.TargetMinimum.empty()) {
    // Only the numeric targets at the front are scaled; the label block after them is left as
    // coded.
    for (std::size_t k = 0; k < side.TargetMinimum.size() && k < out.size(); ++k) out[k] = ScaledTarget(side, k, out[k]);
  }
  return out;
}

std::unique_ptr<TNeuroPatterns> BuildPatterns(TNetworkKind kind, const TSideFile& side,
                                              const TDataset& data) {
  // One pattern per row, shaped by that row's coded vectors; kinds that do not learn outputs get
  // patterns with no outputs.
  auto patterns = std::make_unique<TNeuroPatterns>();
  for (std::size_t r = 0; r < data.RowCount(); ++r) {
    const std::vector<double> in = NetworkInputs(kind, side, data, r);
    const std::vector<double> out = !NetworkKindOperations(kind).LearnsOutputs
                                        ? std::vector<double>{}
                                        : NetworkDesiredOutputs(kind, side, data, r);
    auto pattern = std::make_unique<TNeuroPattern>(static_cast<std::int32_t>(in.size()),
                                                   static_cast<std::int32_t>(out.size()));
    for (std::size_t i = 0; i < in.size(); ++i) pattern->SetInput(static_cast<std::int32_t>(i), in[i]);
    for (std::size_t i = 0; i < out.size(); ++i) pattern->SetOutput(static_cast<std::int32_t>(i), out[i]);
    // The set takes ownership of each pattern.
    patterns->Add(std::move(pattern));
  }
  return patterns;
}

}  // namespace lumivex::cli
