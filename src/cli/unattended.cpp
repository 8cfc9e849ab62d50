#include "cli/unattended.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sys/unique_fd.h"

namespace zelkor::cli {

namespace {

// Writes all of Text to Fd, waiting for room when Fd does not take it at once; the errno, or 0.
int WriteAll(int Fd, const std::string& Text) {
  size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t n = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd Room{Fd, POLLOUT, 0};
      (void)::poll(&Room, 1, 100);
      continue;
    }
    if (n <= 0) return n < 0 ? errno : EIO;
    Done += static_cast<size_t>(n);
  }
  return 0;
}

std::optional<std::string> Failure(int Error) {
  return std::string(std::strerror(Error));
}

// Opens a FIFO for writing, waiting for its reader in slices until GiveUp() turns true.
int OpenFifo(const std::string& Path, const std::function<bool()>& GiveUp) {
  for (;;) {
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd >= 0 || errno != ENXIO) return Fd;
    if (GiveUp && GiveUp()) {
      errno = ENXIO;
      return -1;
    }
    (void)::poll(nullptr, 0, 100);
  }
}

}  // namespace

std::optional<std::string> WriteSummaryFile(const std::string& Path, const std::string& Text,
                                            const std::function<bool()>& GiveUp) {
  if (Path == "/dev/stdout") {
    if (const int Error = WriteAll(STDOUT_FILENO, Text)) return Failure(Error);
    return std::nullopt;
  }
  // A symbolic link stays a link: the file it names is the one written.
  std::string Target = Path;
  if (char* Resolved = ::realpath(Path.c_str(), nullptr)) {
    Target = Resolved;
    std::free(Resolved);
  }
  struct stat Info {};
  if (::stat(Target.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode)) {
    if (S_ISDIR(Info.st_mode)) return Failure(EISDIR);
    UniqueFd Direct(S_ISFIFO(Info.st_mode) ? OpenFifo(Target, GiveUp)
                                           : ::open(Target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!Direct.IsOpen()) return Failure(errno);
    if (const int Error = WriteAll(Direct.Get(), Text)) return Failure(Error);
    if (const int Error = Direct.Close()) return Failure(Error);
    return std::nullopt;
  }

  std::string Temporary;
  UniqueFd File;
  for (int Try = 0; Try < 100 && !File.IsOpen(); ++Try) {
    Temporary = Target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(Try);
    // 0666 less the umask, as any new file.
    File.Reset(::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!File.IsOpen() && errno != EEXIST) break;
  }
  if (!File.IsOpen()) return Failure(errno);
  int Error = WriteAll(File.Get(), Text);
  if (!Error && ::fsync(File.Get()) != 0) Error = errno;
  if (const int Closing = File.Close(); !Error) Error = Closing;
  if (!Error && ::rename(Temporary.c_str(), Target.c_str()) != 0) Error = errno;
  if (Error) {
    (void)::unlink(Temporary.c_str());
    return Failure(Error);
  }
  return std::nullopt;
}

}  // namespace zelkor::cli
