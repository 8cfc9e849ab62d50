#include "sys/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>

namespace zelkor {

namespace {

[[noreturn]] void Raise(int Error, const std::string& What) {
  throw std::system_error(Error, std::generic_category(), What);
}

// The file a path names, through any symbolic links; the path itself when it
// names nothing yet.
std::string FileNamedBy(const std::string& Path) {
  std::string Target = Path;
  if (char* Resolved = ::realpath(Path.c_str(), nullptr)) {
    Target = Resolved;
    std::free(Resolved);
  }
  return Target;
}

// Makes Folder/<Name>.<pid>.<count>, a name no other process or thread makes.
UniqueFd MakeTemporary(const std::string& Folder, const std::string& Name, mode_t Mode, std::string& Path) {
  static std::atomic<uint64_t> Count{0};
  for (int Try = 0; Try < 100; ++Try) {
    Path = Folder + "/" + Name + "." + std::to_string(::getpid()) + "." + std::to_string(Count.fetch_add(1));
    UniqueFd File = OpenFile(Path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
    // O_EXCL fails with EEXIST when the name is taken, perhaps by a file left from an earlier
    // process with the same pid. Only that failure is worth trying the next count.
    if (File.IsOpen() || errno != EEXIST) return File;
  }
  return UniqueFd();
}

}  // namespace

std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

std::string NameOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

std::optional<std::string> LinkTarget(const std::string& Path) {
  struct stat Info {};
  if (::lstat(Path.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode)) return std::nullopt;
  std::string Target(PATH_MAX, '\0');
  const ssize_t Length = ::readlink(Path.c_str(), Target.data(), Target.size());
  if (Length <= 0) return std::nullopt;
  // readlink writes no terminating zero, so the returned length alone says where the target ends.
  Target.resize(static_cast<size_t>(Length));
  // A link "/a/link" holding "../b" gives "/a/../b"; the dots are left for the system to resolve.
  return Target.front() == '/' ? Target : FolderOf(Path) + "/" + Target;
}

std::string FollowLinks(std::string Path) {
  // The bound ends a cycle such as a -> b -> a, which would otherwise loop forever.
  for (int Hops = 0; Hops < 40; ++Hops) {
    auto Next = LinkTarget(Path);
    if (!Next) break;
    Path = std::move(*Next);
  }
  return Path;
}

UniqueFd OpenFile(const std::string& Path, int Flags, mode_t Mode) noexcept {
  int Fd;
  do {
    Fd = ::open(Path.c_str(), Flags, Mode);
  } while (Fd < 0 && errno == EINTR);
  return UniqueFd(Fd);
}

IoResult TryWriteAll(int Fd, std::string_view Bytes) noexcept {
  IoResult Result;
  while (Result.Bytes < Bytes.size()) {
    const ssize_t Wrote = ::write(Fd, Bytes.data() + Result.Bytes, Bytes.size() - Result.Bytes);
    if (Wrote > 0) {
      Result.Bytes += static_cast<size_t>(Wrote);
    } else if (Wrote < 0 && errno == EINTR) {
      continue;
    } else if (Wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd Room{Fd, POLLOUT, 0};
      (void)::poll(&Room, 1, -1);
    } else {
      Result.Error = Wrote < 0 ? errno : EIO;
      break;
    }
  }
  return Result;
}

void WriteAll(int Fd, std::string_view Bytes, const std::string& What) {
  if (const IoResult Result = TryWriteAll(Fd, Bytes); Result.Error) Raise(Result.Error, What);
}

int TryReadUpTo(int Fd, std::string& Bytes, size_t Limit) noexcept {
  constexpr size_t kChunk = 64 << 10;
  while (Bytes.size() < Limit) {
    const size_t Have = Bytes.size();
    // Limit counts what Bytes held on entry: with a Limit of 100000 and 65536 bytes held, only
    // 34464 more are asked for.
    const size_t Want = std::min(Limit - Have, kChunk);
    try {
      Bytes.resize(Have + Want);
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
    const ssize_t Got = ::read(Fd, Bytes.data() + Have, Want);
    // Cuts off the part of the chunk that read did not fill; after an error or interruption Bytes
    // is back to Have bytes.
    Bytes.resize(Have + (Got > 0 ? static_cast<size_t>(Got) : 0));
    if (Got == 0) break;
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) return errno;
  }
  return 0;
}

void ReadUpTo(int Fd, std::string& Bytes, size_t Limit, const std::string& What) {
  if (const int Error = TryReadUpTo(Fd, Bytes, Limit)) Raise(Error, What);
}

int TryReadAll(int Fd, std::string& Bytes) noexcept {
  struct stat Info;
  if (::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_size > 0) {
    try {
      Bytes.reserve(Bytes.size() + static_cast<size_t>(Info.st_size));
    } catch (const std::exception&) {
      return ENOMEM;
    }
  }
  return TryReadUpTo(Fd, Bytes, Bytes.max_size());
}

int TryReadWholeFile(const std::string& Path, std::string& Bytes) noexcept {
  Bytes.clear();
  const UniqueFd File = OpenFile(Path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (!File.IsOpen()) return errno;
  return TryReadAll(File.Get(), Bytes);
}

FileReplacement::FileReplacement(const std::string& Path, const ReplaceOptions& Options)
    : Path_(Path), Target_(Options.FollowLink ? FileNamedBy(Path) : Path), Sync_(Options.Sync) {
  struct stat Existing {};
  const bool Exists = ::lstat(Target_.c_str(), &Existing) == 0 && S_ISREG(Existing.st_mode);
  File_ = MakeTemporary(Options.TemporaryFolder.empty() ? FolderOf(Target_) : Options.TemporaryFolder,
                        NameOf(Target_), Options.Mode, Temporary_);
  if (!File_.IsOpen()) Raise(errno, "cannot write " + Path);
  if (Exists && ::fchmod(File_.Get(), Existing.st_mode & 07777) != 0) {
    const int Error = errno;
    File_.Reset();
    (void)::unlink(Temporary_.c_str());
    Raise(Error, "cannot write " + Path);
  }
}

FileReplacement::~FileReplacement() {
  if (Committed_) return;
  File_.Reset();
  (void)::unlink(Temporary_.c_str());
}

void FileReplacement::Commit() {
  int Error = 0;
  if (Sync_ && ::fsync(File_.Get()) != 0) Error = errno;
  if (const int Closing = File_.Close(); !Error) Error = Closing;
  if (!Error && ::rename(Temporary_.c_str(), Target_.c_str()) != 0) Error = errno;
  if (Error) Raise(Error, "cannot write " + Path_);
  Committed_ = true;
}

void ReplaceFileAtomically(const std::string& Path, std::initializer_list<std::string_view> Parts,
                           const ReplaceOptions& Options) {
  FileReplacement Replacement(Path, Options);
  for (const std::string_view Part : Parts) {
    if (const int Error = TryWriteAll(Replacement.Fd(), Part).Error) Raise(Error, "cannot write " + Path);
  }
  Replacement.Commit();
}

}  // namespace zelkor
