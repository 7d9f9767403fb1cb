// Text.h: what the lumivex command needs for text and files: the user error
// it reports in one line, numbers read and written in the C locale whatever
// the user's locale, CSV tables and whole files read. Files are written by
// the library's SaveTextToFile (PlatformFiles.h), whole or not at all.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumivex::cli {

// An error the user can mend (a bad file, value or option). what() is one
// line that names the file and, where it applies, the line and column; the
// command prints it after "lumivex: " and exits with status 1.
class TUserError : public std::runtime_error {
 public:
  // Control bytes (a NUL, a line break from a field) are written as \xNN,
  // so that the message stays one whole line.
  explicit TUserError(const std::string& message);
};

// A field's text for a message: in double quotes, at most 60 bytes of it
// (then "..."), control bytes as \xNN.
std::string QuotedField(std::string_view text);

// A finite number written in C syntax ("1.5", "-2e-3", surrounding blanks
// allowed); false for anything else, including "nan", "inf" and "1,5".
bool ParseNumber(std::string_view text, double& value);
// A whole number from 0 to 2^64 - 1 in decimal digits (no sign, no
// blanks); nothing for anything else, including values out of range.
std::optional<std::uint64_t> ParseSeed(std::string_view text);
// The shortest text that reads back as exactly value ("0.1", "3", "1e-07").
std::string FormatNumber(double value);
// value with at most `digits` significant digits, for people to read.
std::string FormatShort(double value, int digits = 4);

// "a" or "an" and the words: "an Adaline network", "a BAM system".
std::string WithArticle(std::string_view words);

// A CSV file with a header row. Fields are separated by commas; a field in
// double quotes may hold commas, quotes (doubled) and line breaks. Lines may
// end in CR LF; blank lines are skipped; a UTF-8 byte order mark is dropped.
struct TCsvTable {
  std::string File;
  std::vector<std::string> Header;
  std::vector<std::vector<std::string>> Rows;
  // The file's line number at which each row starts (the header is line 1).
  std::vector<std::int64_t> Lines;

  // Index of the column named name, or -1.
  int Column(std::string_view name) const;
  // "FILE: line N, column "NAME": " for messages about one field.
  std::string Where(std::size_t row, std::size_t column) const;
};

// Reads the header, then hands each row to row as it is read (fields may
// be moved from); same errors as ReadCsv, and a UTF-16 file is named as such.
void ReadCsvRows(const std::string& file, std::vector<std::string>& header,
                 const std::function<void(std::vector<std::string>& fields, std::int64_t line)>& row);

// Reads the whole table. Raises TUserError naming the file (and line) when
// it cannot be read, has no header, repeats a column name, or has a row
// whose field count differs from the header's.
TCsvTable ReadCsv(const std::string& file);

// One CSV field, quoted when it needs to be.
std::string CsvField(std::string_view text);

// The whole content of a file, a pipe or a device (read to its end), by the
// library's LoadFileBytes. TUserError "FILE: is a folder, not a file",
// "FILE: cannot open the file" (missing, unreadable, being saved), "FILE:
// cannot read the file", or "FILE: the file is too large (N bytes)" past
// sizeLimit ("more than LIMIT bytes" for a pipe).
std::string ReadFile(const std::string& file, std::uint64_t sizeLimit);

// A checksum of bytes for telling files apart ("fnv1a64:" and 16 hex
// digits of the 64-bit FNV-1a hash); not a defence against forgery.
std::string ChecksumText(std::string_view bytes);
// The same checksum built piece by piece, for a file read in chunks.
class TChecksum {
 public:
  void Add(std::string_view bytes);
  std::string Text() const;

 private:
  std::uint64_t Hash = 0xcbf29ce484222325ull;
};

// The offset of the first byte that does not belong to valid UTF-8 text,
// or npos when all of text is valid.
std::size_t InvalidUtf8At(std::string_view text);

}  // namespace lumivex::cli
