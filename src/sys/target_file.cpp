#include "sys/target_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace zelkor {

namespace {

[[noreturn]] void Raise(int Error, const std::string& Path) {
  throw std::system_error(Error, std::generic_category(), "cannot write " + Path);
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

TargetFile::TargetFile(const std::string& Path, std::function<bool()> GiveUp)
    : Target_(Path), GiveUp_(std::move(GiveUp)) {
  if (Path == "/dev/stdout") {
    StandardOutput_ = true;
    return;
  }
  // A symbolic link stays a link: the file it names is the one written.
  if (char* Resolved = ::realpath(Path.c_str(), nullptr)) {
    Target_ = Resolved;
    std::free(Resolved);
  }
  struct stat Info {};
  if (::stat(Target_.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode)) {
    if (S_ISDIR(Info.st_mode)) Raise(EISDIR, Path);
    Direct_ = UniqueFd(S_ISFIFO(Info.st_mode) ? OpenFifo(Target_, GiveUp_)
                                              : ::open(Target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!Direct_.IsOpen()) Raise(errno, Path);
    return;
  }
  Replacement_.emplace(Target_);
}

WriteEnd TargetFile::Write(std::string_view Bytes) {
  if (StandardOutput_) {
    const IoResult Result = TryWriteAll(STDOUT_FILENO, Bytes);
    errno = Result.Error;
    return Result.Error ? WriteEnd::Failed : WriteEnd::Done;
  }
  if (Replacement_) {
    const IoResult Result = TryWriteAll(Replacement_->Fd(), Bytes);
    errno = Result.Error;
    return Result.Error ? WriteEnd::Failed : WriteEnd::Done;
  }
  // A FIFO whose reader takes nothing must not hold the run past a stop.
  size_t Written = 0;
  return WriteSliced(Direct_.Get(), Bytes.data(), Bytes.size(), GiveUp_, Written);
}

void TargetFile::Commit() {
  if (Replacement_) {
    Replacement_->Commit();
  } else if (Direct_.IsOpen()) {
    if (const int Error = Direct_.Close()) Raise(Error, Target_);
  }
}

}  // namespace zelkor
