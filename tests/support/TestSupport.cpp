/*
 * Implements the shared test helpers: a temporary directory, byte file I/O, running a program or a
 * function in a forked child, and reading network state and saved bytes back for comparison.
 * RunProgram writes standard input to a file in the work directory, forks, redirects the child's
 * three streams to files there, execs the program, then reads the files back after waitpid and
 * removes them. ExpectLostOutputIsAnError runs on top of it with /dev/full as output. FieldBits
 * walks nodes, map cells and links through dynamic_cast, so each network kind adds its own fields,
 * and it recurses into a BAM system's members.
 */
#include "TestSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroSON.h"

namespace lumivex::testing {

TTempDir::TTempDir() {
  // mkdtemp edits the buffer in place, replacing the six X's and creating the directory, so
  // afterwards pattern holds the created path.
  std::string pattern = (std::filesystem::temp_directory_path() / "lumivex-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  Dir = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing; a failed removal is silently
  // ignored.
  std::filesystem::remove_all(Dir, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A missing or unreadable file gives an empty string, because the failed stream makes the
  // iterator range empty.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TRunResult RunProgram(const std::string& program, const std::filesystem::path& workDir,
                      const std::string& input, const std::string& seed,
                      const std::vector<std::string>& arguments, const std::string& output) {
  const std::filesystem::path in = workDir / ".stdin";
  // When output is set, standard output goes to that path, and the path is neither read back nor
  // removed afterwards.
  const std::filesystem::path out = output.empty() ? workDir / ".stdout" : std::filesystem::path(output);
  const std::filesystem::path err = workDir / ".stderr";
  WriteFileBytes(in.string(), input);
  // execv takes non-const char*; the pointers refer to program and arguments, which stay alive in
  // the child until the exec.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // In the child, 126 marks a setup failure and 127 a failed exec; _exit avoids flushing stdio
    // buffers copied from the parent.
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    if (!std::freopen(in.c_str(), "rb", stdin) || !std::freopen(out.c_str(), "wb", stdout) ||
        !std::freopen(err.c_str(), "wb", stderr)) {
      ::_exit(126);
    }
    // An empty seed removes LUMIVEX_SEED entirely instead of passing an empty value.
    if (seed.empty()) {
      ::unsetenv("LUMIVEX_SEED");
    } else {
      ::setenv("LUMIVEX_SEED", seed.c_str(), 1);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  TRunResult result;
  if (output.empty()) result.Out = ReadFileBytes(out.string());
  result.Err = ReadFileBytes(err.string());
  // A death by signal maps to 128 plus the signal number, as a shell reports it; for example
  // SIGSEGV (11) gives 139.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::filesystem::remove(in);
  if (output.empty()) std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

int RunWithFileSizeLimit(std::int64_t limit, const std::function<int()>& body) {
  // Flushing before fork keeps the child from writing the parent's pending buffered output a
  // second time.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    // 125 means setrlimit failed and 124 means body threw; otherwise body's own result is the exit
    // code.
    int code = 125;
    if (::setrlimit(RLIMIT_FSIZE, &size) == 0) {
      try {
        code = body();
      } catch (...) {
        code = 124;
      }
    }
    ::_exit(code);
  }
  int status = 0;
  // A failed fork, a failed wait or an abnormal end all give -1.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator order is unspecified, so sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SplitCrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // For "a\r\nb", start ends at 3 rather than 4, so the trailing "b" is dropped and reported.
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

std::vector<double> LinkWeights(const TCustomNeuroNetwork& network) {
  std::vector<double> weights;
  for (std::int32_t k = 0; k < network.LinkCount; ++k) weights.push_back(network.Links[k]->Weight);
  return weights;
}

std::string FieldBits(TCustomNeuroNetwork& net) {
  std::ostringstream out;
  out << std::hex;
  const auto bits = [&out](double x) { out << std::bit_cast<std::uint64_t>(x) << ' '; };
  // A system prints only its member count and members; its own nodes and links are skipped by the
  // early return.
  if (auto* system = dynamic_cast<TBidirectionalAssociativeMemorySystem*>(&net)) {
    out << "members " << system->NetworkCount << '\n';
    for (const auto& member : system->Networks) out << FieldBits(*member) << '\n';
    return out.str();
  }
  for (std::int32_t i = 0; i < net.NodeCount; ++i) {
    TCustomNeuroNode* node = net.Nodes[i].get();
    bits(node->Value);
    bits(node->Error);
    if (auto* learner = dynamic_cast<TBackpropagationOutputNode*>(node)) {
      bits(learner->LearningRate);
      bits(learner->Momentum);
    }
    if (auto* bam = dynamic_cast<TBidirectionalAssociativeMemoryOutputNode*>(node)) {
      bits(bam->PrevValue);
    }
  }
  if (auto* map = dynamic_cast<TSelfOrganizingNetwork*>(&net)) {
    for (const auto& cell : map->Grid.Cells()) {
      bits(cell->Value);
      bits(cell->LearningRate);
    }
    // std::hex is still in effect, so the winner position and epoch appear in hexadecimal as well.
    out << map->WinnerRow << ',' << map->WinnerColumn << ' ' << map->Epoch << ' ';
  }
  for (std::int32_t j = 0; j < net.LinkCount; ++j) {
    TCustomNeuroLink* link = net.Links[j].get();
    bits(link->Weight);
    if (auto* bp = dynamic_cast<TBackpropagationLink*>(link)) bits(bp->LastDelta);
  }
  return out.str();
}

std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Byte i is shifted by 8*i, so the result is little-endian whatever the host order; bytes 01
    // 00 00 00 give 1. at() throws when fewer than four bytes remain.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(offset + i))) << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

double DoubleAt(const std::string& bytes, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes.at(offset + i))) << (8 * i);
  }
  return std::bit_cast<double>(value);
}

void ExpectLostOutputIsAnError(const std::string& program, const std::string& input) {
  TTempDir dir;
  const TRunResult run = RunProgram(program, dir.Path(), input, "12345", {}, "/dev/full");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("Standard output cannot be written (No space left on device)"), std::string::npos)
      << run.Err;
}

std::string Difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  // After the loop, i is the common prefix length; when one string is a prefix of the other, i
  // equals the shorter length.
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "first difference at byte " + std::to_string(i) + " of " + std::to_string(a.size()) +
         " and " + std::to_string(b.size());
}

}  // namespace lumivex::testing
