// Shared test helpers: a private temporary directory per test, file and
// process helpers for the end-to-end tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "NeuroCustom.h"
#include "PlatformStreams.h"

namespace lumivex::testing {

// A fresh directory, removed with everything in it when the object dies.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return Dir; }
  std::string File(const std::string& name) const { return (Dir / name).string(); }

 private:
  std::filesystem::path Dir;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// "" when the two byte strings are equal, else where they first differ.
std::string Difference(const std::string& a, const std::string& b);

// The bytes an object's SaveToStream writes.
template <typename T>
std::string SavedBytes(T& object) {
  TMemoryStream stream;
  object.SaveToStream(stream);
  return stream.DataString();
}

// Runs a program in a directory with the given standard input (and
// command-line arguments, for the tools that take some); collects standard
// output, standard error and the exit code. With output set, standard
// output goes there instead (/dev/full, say) and Out stays empty.
struct TRunResult {
  std::string Out;
  std::string Err;
  int ExitCode = -1;
};
TRunResult RunProgram(const std::string& program, const std::filesystem::path& workDir,
                      const std::string& input, const std::string& seed = "12345",
                      const std::vector<std::string>& arguments = {},
                      const std::string& output = {});

// Runs the program with standard output on a full device: a lost output must
// end in exit status 1 and a message on standard error, never silently.
void ExpectLostOutputIsAnError(const std::string& program, const std::string& input);

// Runs body in a child process whose files may grow to at most limit bytes
// (SIGXFSZ ignored, so a write past it fails with EFBIG instead of killing
// the process). Returns body's result, or -1 when the child did not end
// normally. The test process itself keeps its limits.
int RunWithFileSizeLimit(std::int64_t limit, const std::function<int()>& body);

// The names of the entries of a folder, sorted.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

// The lines of a program's output, each ended by carriage return + line
// feed; text after the last line end is a test failure.
std::vector<std::string> SplitCrLfLines(const std::string& text);

// Every link weight of a network, in Links order.
std::vector<double> LinkWeights(const TCustomNeuroNetwork& network);

// Every field of every node and link (and a map's own state), read by name,
// as hexadecimal bits; a BAM system's members in order. Identifiers are
// left out, so that two networks built alike compare equal.
std::string FieldBits(TCustomNeuroNetwork& net);

// Little-endian int32 at a byte offset of a buffer.
std::int32_t Int32At(const std::string& bytes, std::size_t offset);
double DoubleAt(const std::string& bytes, std::size_t offset);

}  // namespace lumivex::testing
