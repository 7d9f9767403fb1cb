// Outputs.h: the files one subcommand reads and writes, checked together
// before any work starts (no output may be an input or another output, each
// output must be creatable), and the writing of an output, where "-" is
// standard output and a device or FIFO is written through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumivex::cli {

class TFilePlan {
 public:
  // A file the subcommand reads; role names it in messages ("data").
  void Input(const std::string& file, std::string_view role);
  // A file the subcommand writes; allowStdout lets "-" stand for standard
  // output.
  void Output(const std::string& file, std::string_view role, bool allowStdout = false);

  // Raises TUserError naming the output when it is an input or another
  // output (the same file once links are followed: device and inode), or
  // cannot be created (an empty name, no such folder, a folder, a file the
  // user may not write, not a regular file, a device or a FIFO).
  void Check() const;

 private:
  struct TEntry {
    std::string File;
    std::string Role;
    bool Stdout = false;
  };
  std::vector<TEntry> Inputs;
  std::vector<TEntry> Outputs;
};

// Writes text to an output: "-" is standard output (every byte checked),
// a character device or FIFO is written through, anything else saved whole
// or not at all (WriteTextToOutput).
void WriteOutput(const std::string& file, std::string_view text);

}  // namespace lumivex::cli
