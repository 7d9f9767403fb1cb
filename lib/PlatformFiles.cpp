#include "PlatformFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <vector>

#include "PlatformErrors.h"
#include "PlatformStreams.h"

namespace lumivex {

namespace {

// Names whose file is an already open descriptor of the process: replacing
// what they lead to would take the output away from that descriptor.
bool NamesADescriptor(std::string_view name) {
  return name == "/dev/stdout" || name == "/dev/stderr" || name.starts_with("/dev/fd/") ||
         name.starts_with("/proc/self/fd/");
}

}  // namespace

TTerminationHeld::TTerminationHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : TerminationSignals) sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &Old);
}

TTerminationHeld::~TTerminationHeld() { ::pthread_sigmask(SIG_SETMASK, &Old, nullptr); }

bool TTerminationHeld::Arrived() const {
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) != 0) return false;
  for (const int signal : TerminationSignals) {
    if (sigismember(&pending, signal) == 1 && sigismember(&Old, signal) == 0) return true;
  }
  return false;
}

void SaveTextToFile(const std::string& name, std::string_view text) {
  const TTerminationHeld held;
  // The file stream holds every guarantee; an error before Close leaves the
  // temporary file to its destructor, which removes it.
  TFileStream file(name, TFileStream::TMode::Create);
  file.WriteAll(text);
  file.Close();
}

void WriteTextToOutput(const std::string& name, std::string_view text) {
  struct stat info {};
  const bool exists = ::stat(name.c_str(), &info) == 0;
  const bool through =
      NamesADescriptor(name) || (exists && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)));
  if (!through) {
    SaveTextToFile(name, text);
    return;
  }
  const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw EStreamError::WithCause(EFCreateError(name), name, errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int code = wrote < 0 ? errno : EIO;
      ::close(fd);
      throw EStreamError::WithCause(EWriteError(), name, code);
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(fd) != 0 && errno != EINTR) throw EStreamError::WithCause(EWriteError(), name, errno);
}

std::string LoadFileBytes(const std::string& name, std::uint64_t sizeLimit) {
  TFileStream file(name, TFileStream::TMode::OpenRead);
  const auto tooLarge = [&] {
    return EStreamError("File " + name + " is larger than " + std::to_string(sizeLimit) +
                        " bytes.");
  };
  const std::int64_t size = file.Remaining();
  if (size != std::numeric_limits<std::int64_t>::max()) {
    if (static_cast<std::uint64_t>(size) > sizeLimit) throw tooLarge();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
  }
  // A source that cannot tell its size is read in chunks kept apart, so
  // that nothing past the limit plus one chunk is ever held (a growing
  // string would double its room, and copy, on the way to the limit); the
  // chunks are joined once the source has ended within it.
  constexpr std::size_t Chunk = 64 * 1024;
  std::vector<std::string> chunks;
  std::size_t total = 0;
  for (;;) {
    std::string chunk(Chunk, '\0');
    const std::size_t got = file.Read(chunk.data(), Chunk);
    chunk.resize(got);
    total += got;
    if (total > sizeLimit) throw tooLarge();
    chunks.push_back(std::move(chunk));
    if (got < Chunk) break;
  }
  std::string bytes;
  bytes.reserve(total);
  for (std::string& chunk : chunks) {
    bytes += chunk;
    std::string().swap(chunk);
  }
  return bytes;
}

}  // namespace lumivex
