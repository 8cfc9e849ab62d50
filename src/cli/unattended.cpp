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
#include <system_error>

#include "sys/file_io.h"
#include "sys/sliced_write.h"
#include "sys/unique_fd.h"

namespace zelkor::cli {

namespace {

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
  return WriteFileInPieces(
      Path, [&Text](const PieceWriter& Write) { Write(Text); }, GiveUp);
}

std::optional<std::string> WriteFileInPieces(const std::string& Path,
                                             const std::function<void(const PieceWriter&)>& Produce,
                                             const std::function<bool()>& GiveUp) {
  if (Path == "/dev/stdout") {
    int Error = 0;
    Produce([&Error](std::string_view Piece) {
      if (!Error) Error = TryWriteAll(STDOUT_FILENO, Piece).Error;
    });
    if (Error) return Failure(Error);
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
    // A FIFO whose reader takes nothing must not hold the run past a stop.
    std::optional<std::string> Problem;
    Produce([&](std::string_view Piece) {
      if (Problem) return;
      size_t Written = 0;
      switch (WriteSliced(Direct.Get(), Piece.data(), Piece.size(), GiveUp, Written)) {
        case WriteEnd::Done:
          break;
        case WriteEnd::GaveUp:
          Problem = "stopped while its reader took nothing";
          break;
        case WriteEnd::Failed:
          Problem = Failure(errno);
          break;
      }
    });
    if (Problem) return Problem;
    if (const int Error = Direct.Close()) return Failure(Error);
    return std::nullopt;
  }

  try {
    ReplaceFileAtomically(Target, Produce);
  } catch (const std::system_error& Error) {
    return Failure(Error.code().value());
  }
  return std::nullopt;
}

}  // namespace zelkor::cli
