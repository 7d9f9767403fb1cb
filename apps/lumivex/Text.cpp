// Text.cpp: numbers through std::from_chars / std::to_chars (never the C
// library's locale-dependent conversions), the CSV reader, and whole files
// read through the library's LoadFileBytes with the command's messages.
#include "Text.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

#include "PlatformErrors.h"
#include "PlatformFiles.h"

namespace lumivex::cli {

namespace {

std::string EscapeControls(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

TUserError::TUserError(const std::string& message) : std::runtime_error(EscapeControls(message)) {}

std::string QuotedField(std::string_view text) {
  constexpr std::size_t Shown = 60;
  if (text.size() <= Shown) return "\"" + std::string(text) + "\"";
  // Cut on a character boundary, not inside a UTF-8 sequence.
  std::size_t cut = Shown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + std::string(text.substr(0, cut)) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ParseNumber(std::string_view text, double& value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // One sign only: "+-1" is not a number.
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  // from_chars would take "nan" and "inf"; data files should not.
  const char first = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
  if (!((first >= '0' && first <= '9') || first == '.')) return false;
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
    // Too small for a normal double ("1e-400"): still a number, rounded to
    // a subnormal or to zero; too large stays refused.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const std::string copy(text);
    parsed = c != static_cast<locale_t>(0) ? ::strtod_l(copy.c_str(), nullptr, c) : HUGE_VAL;
    if (!std::isfinite(parsed) || std::fabs(parsed) >= 1.0) return false;
    value = parsed;
    return true;
  }
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) {
    return false;
  }
  value = parsed;
  return true;
}

std::optional<std::uint64_t> ParseSeed(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string FormatNumber(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string WithArticle(std::string_view words) {
  const bool vowel = !words.empty() && std::string_view("AEIOUaeiou").find(words.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(words);
}

std::string FormatShort(double value, int digits) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  return std::string(buffer, result.ptr);
}

int TCsvTable::Column(std::string_view name) const {
  for (std::size_t i = 0; i < Header.size(); ++i) {
    if (Header[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::string TCsvTable::Where(std::size_t row, std::size_t column) const {
  return File + ": line " + std::to_string(Lines[row]) + ", column \"" + Header[column] + "\": ";
}

std::string ReadFile(const std::string& file, std::uint64_t sizeLimit) {
  // The library says "Cannot open file" for a folder as for a missing file;
  // the command tells them apart.
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) throw TUserError(file + ": is a folder, not a file");
  try {
    return LoadFileBytes(file, sizeLimit);
  } catch (const EFOpenError&) {
    throw TUserError(file + ": cannot open the file");
  } catch (const EReadError&) {
    throw TUserError(file + ": cannot read the file");
  } catch (const EStreamError&) {
    // Past the limit: a file gives its size, a pipe or a device only the limit.
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    const std::string bytes = error ? "more than " + std::to_string(sizeLimit) : std::to_string(size);
    throw TUserError(file + ": the file is too large (" + bytes + " bytes)");
  }
}

namespace {

// Splits CSV text into records of fields, keeping each record's first line.
class TCsvParser {
 public:
  TCsvParser(const std::string& file, std::string_view text) : File(file), Text(text) {
    if (Text.substr(0, 3) == "\xEF\xBB\xBF") Pos = 3;
  }

  // False at the end of the text.
  bool Next(std::vector<std::string>& fields, std::int64_t& line) {
    fields.clear();
    // Blank lines between records carry nothing.
    while (Pos < Text.size() && (Text[Pos] == '\n' || Text[Pos] == '\r')) {
      if (LineEndsAt(Pos)) ++Line;
      ++Pos;
    }
    if (Pos >= Text.size()) return false;
    line = Line;
    std::string field;
    for (;;) {
      if (Pos < Text.size() && Text[Pos] == '"' && Trim(field).empty()) {
        field.clear();
        ReadQuoted(field, line);
      }
      if (Pos >= Text.size() || Text[Pos] == '\n' || Text[Pos] == '\r') {
        fields.push_back(std::move(field));
        if (Pos < Text.size() && Text[Pos] == '\r') {
          if (LineEndsAt(Pos)) ++Line;
          ++Pos;
        }
        if (Pos < Text.size() && Text[Pos] == '\n') {
          ++Pos;
          ++Line;
        }
        return true;
      }
      if (Text[Pos] == ',') {
        fields.push_back(std::move(field));
        field.clear();
        ++Pos;
        continue;
      }
      field += Text[Pos++];
    }
  }

 private:
  // Whether the byte at i ends a line: a line feed, or a carriage return
  // not followed by one (files from old Macs end lines with CR alone).
  bool LineEndsAt(std::size_t i) const {
    return Text[i] == '\n' || (Text[i] == '\r' && (i + 1 >= Text.size() || Text[i + 1] != '\n'));
  }

  void ReadQuoted(std::string& field, std::int64_t line) {
    ++Pos;
    for (;;) {
      if (Pos >= Text.size()) {
        throw TUserError(File + ": line " + std::to_string(line) + ": a quoted field is not closed");
      }
      const char c = Text[Pos++];
      if (c == '"') {
        if (Pos < Text.size() && Text[Pos] == '"') {
          field += '"';
          ++Pos;
          continue;
        }
        // Blanks may follow the closing quote; anything else is an error.
        while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '\t')) ++Pos;
        if (Pos < Text.size() && Text[Pos] != ',' && Text[Pos] != '\n' && Text[Pos] != '\r') {
          throw TUserError(File + ": line " + std::to_string(Line) +
                           ": text after the closing quote of a field");
        }
        return;
      }
      if (LineEndsAt(Pos - 1)) ++Line;
      field += c;
    }
  }

  const std::string& File;
  std::string_view Text;
  std::size_t Pos = 0;
  std::int64_t Line = 1;
};

}  // namespace

void ReadCsvRows(const std::string& file, std::vector<std::string>& header,
                 const std::function<void(std::vector<std::string>& fields, std::int64_t line)>& row) {
  // A CSV file larger than this is not what the command is for.
  constexpr std::uint64_t SizeLimit = std::uint64_t{1} << 30;
  const std::string text = ReadFile(file, SizeLimit);
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
      (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0'))) {
    throw TUserError(file + ": UTF-16 text, not UTF-8 (save the file as UTF-8)");
  }
  TCsvParser parser(file, text);
  std::int64_t line = 0;
  if (!parser.Next(header, line)) throw TUserError(file + ": the file is empty (no header row)");
  std::set<std::string> seen;
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string& name = header[i];
    name = std::string(Trim(name));
    if (name.empty()) {
      throw TUserError(file + ": line " + std::to_string(line) + ": column " +
                       std::to_string(i + 1) + " of the header has no name");
    }
    // Names go into JSON side files and CSV outputs, which hold text only.
    if (const std::size_t bad = InvalidUtf8At(name); bad != std::string_view::npos) {
      throw TUserError(file + ": line " + std::to_string(line) + ": the name of column " +
                       std::to_string(i + 1) + " is not UTF-8 text (byte " +
                       std::to_string(bad + 1) + " of the name)");
    }
    if (!seen.insert(name).second) {
      throw TUserError(file + ": line " + std::to_string(line) + ": the header names column " +
                       QuotedField(name) + " twice");
    }
  }
  // Each row is handed on as soon as it is read: the caller converts and
  // checks it before the next, so that a file is never held twice over as
  // strings.
  std::vector<std::string> fields;
  while (parser.Next(fields, line)) {
    if (fields.size() != header.size()) {
      throw TUserError(file + ": line " + std::to_string(line) + ": " +
                       std::to_string(fields.size()) + " fields where the header has " +
                       std::to_string(header.size()));
    }
    row(fields, line);
  }
}

TCsvTable ReadCsv(const std::string& file) {
  TCsvTable table;
  table.File = file;
  ReadCsvRows(file, table.Header, [&](std::vector<std::string>& fields, std::int64_t line) {
    table.Rows.push_back(std::move(fields));
    table.Lines.push_back(line);
  });
  return table;
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos && Trim(text) == text) {
    return std::string(text);
  }
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string ChecksumText(std::string_view bytes) {
  TChecksum checksum;
  checksum.Add(bytes);
  return checksum.Text();
}

void TChecksum::Add(std::string_view bytes) {
  for (const char c : bytes) {
    Hash ^= static_cast<unsigned char>(c);
    Hash *= 0x100000001b3ull;
  }
}

std::string TChecksum::Text() const {
  char text[32];
  std::snprintf(text, sizeof text, "fnv1a64:%016llx", static_cast<unsigned long long>(Hash));
  return text;
}

std::size_t InvalidUtf8At(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0, lowest = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, code = c & 0x1F, lowest = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, code = c & 0x0F, lowest = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, code = c & 0x07, lowest = 0x10000;
    } else {
      return i;
    }
    if (i + length > text.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return i;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return i;
    i += length;
  }
  return std::string_view::npos;
}

}  // namespace lumivex::cli
