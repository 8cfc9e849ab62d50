#include "output/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <ranges>
#include <thread>
#include <vector>

#include "harvest/csv_row.h"
#include "sys/file_io.h"
#include "sys/sliced_write.h"
#include "sys/unique_fd.h"

namespace zelkor {
namespace {

// The permission bits a new file gets from this process's umask, read without
// changing it (umask() would race with other threads creating files).
mode_t NewFileMode() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line)) {
    if (Line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(0666 & ~std::strtoul(Line.c_str() + 6, nullptr, 8));
  }
  return 0644;
}

// Whether this user may write the existing file Info describes. Its owner goes
// by the owner's write bit, as root too: a file its owner made read-only is not
// to be replaced behind the owner's back.
bool MayWrite(const std::string& Path, const struct stat& Info) {
  if (Info.st_uid == ::geteuid()) return (Info.st_mode & S_IWUSR) != 0;
  return ::access(Path.c_str(), W_OK) == 0;
}

// Makes Folder/<Prefix>XXXXXX, locked (flock) for as long as this process
// lives, and returns its descriptor (none, and errno, on failure) and its name
// in Path. A later crawl removes only the temporary files that no live writer
// holds, so the lock is taken before the name appears where possible: the file
// is made unnamed (O_TMPFILE), locked, then linked in.
UniqueFd MakeLockedTemporary(const std::string& Folder, const std::string& Prefix, std::string& Path) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 Random{std::random_device{}()};
  // Open for reading too: the history reads a published harvest back through it.
  UniqueFd Unnamed = OpenFile(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (Unnamed.IsOpen()) {
    (void)::flock(Unnamed.Get(), LOCK_EX | LOCK_NB);
    const std::string Self = "/proc/self/fd/" + std::to_string(Unnamed.Get());
    for (int Try = 0; Try < 100; ++Try) {
      Path = Folder + "/" + Prefix;
      for (int i = 0; i < 6; ++i) Path += kLetters[Random() % (sizeof kLetters - 1)];
      if (::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Path.c_str(), AT_SYMLINK_FOLLOW) == 0) return Unnamed;
      if (errno != EEXIST) break;
    }
    Unnamed.Reset();
  }
  // A file system without unnamed files (or without /proc): named first, then
  // locked, which leaves a moment in which a cleaner could take it.
  Path = Folder + "/" + Prefix + "XXXXXX";
  UniqueFd Named(::mkostemp(Path.data(), O_CLOEXEC));
  if (Named.IsOpen()) (void)::flock(Named.Get(), LOCK_EX | LOCK_NB);
  return Named;
}

// Gives From the name To unless something has that name: 0, or the errno
// (EEXIST when To is taken). There is no moment in which a file that appears
// at To meanwhile could be replaced.
int RenameNoReplace(const std::string& From, const std::string& To) {
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link cannot replace either.
  if (::link(From.c_str(), To.c_str()) == 0) {
    (void)::unlink(From.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // Neither (no hard links either): a look just before the rename is the best there is.
  struct stat Info;
  if (::lstat(To.c_str(), &Info) == 0) return EEXIST;
  return ::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
}

// Gives the file Fd the permissions, owner and group of the file Old it
// replaces, or NewMode when it replaces none; 0, or the errno. An owner or
// group this process may not give (only root gives a file away) is left as
// it is, and so is a mode the file system cannot hold: the temporary file's
// own 0600 is never wider than the old file's.
int KeepAttributes(int Fd, const struct stat* Old, mode_t NewMode) {
  if (Old && ::fchown(Fd, Old->st_uid, Old->st_gid) != 0)
    (void)::fchown(Fd, static_cast<uid_t>(-1), Old->st_gid);
  // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
  if (::fchmod(Fd, Old ? (Old->st_mode & 07777) : NewMode) == 0) return 0;
  return errno == EPERM || errno == EOPNOTSUPP ? 0 : errno;
}

}  // namespace

EInOutError EInOutError::FromErrno(int Errno) {
  switch (Errno) {
    case ENOENT:
    case ENOTDIR:
      return {3, "Invalid filename", Errno};
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return {5, "File access denied", Errno};
    case EMFILE:
    case ENFILE:
      return {4, "Too many open files", Errno};
    case ENOSPC:
    case EDQUOT:
      return {101, "Disk full", Errno};
    default:
      return {Errno, "I/O error " + std::to_string(Errno), Errno};
  }
}

TOutputFile::~TOutputFile() {
  try {
    Close(false);
  } catch (...) {
  }
}

std::optional<std::string> TOutputFile::CheckWritable(const std::string& Path) {
  if (Path == "-" || Path == "/dev/stdout") return std::nullopt;
  if (Path.empty()) return "the file name is empty";
  const std::string Target = FollowLinks(Path);
  struct stat Info;
  if (::stat(Target.c_str(), &Info) == 0) {
    if (S_ISDIR(Info.st_mode)) return "it is a folder";
    if (S_ISREG(Info.st_mode) && !MayWrite(Target, Info)) return "File access denied (it is read-only)";
    if (!S_ISREG(Info.st_mode))
      return ::access(Target.c_str(), W_OK) == 0 ? std::nullopt
                                                 : std::optional<std::string>(std::strerror(errno));
  }
  const std::string Folder = FolderOf(Target);
  if (::stat(Folder.c_str(), &Info) != 0) return "the folder " + Folder + " does not exist";
  if (!S_ISDIR(Info.st_mode)) return Folder + " is not a folder";
  if (::access(Folder.c_str(), W_OK | X_OK) != 0) return "the folder " + Folder + " is not writable";
  return std::nullopt;
}

bool TOutputFile::Open(const std::string& Path, const std::function<bool()>& Cancelled) {
  if (Fd_.IsOpen()) Close();
  Reset();
  // What open(2) would answer for a name it cannot even take.
  if (Path.empty() || Path.find('\0') != std::string::npos) throw EInOutError::FromErrno(ENOENT);
  Cancelled_ = Cancelled;
  if (Path == "/dev/stdout") {
    // Standard output as it is: reopening a file would empty one the shell
    // opened for appending; a pipe or a terminal gets a description of our
    // own, so that its writes can wait in slices.
    UniqueFd Fd(OpenOwnWriteFd(STDOUT_FILENO));
    if (!Fd.IsOpen()) throw EInOutError::FromErrno(errno);
    Fd_ = std::move(Fd);
    Direct_ = true;
    TargetPath_ = WritingPath_ = Path;
    return true;
  }

  TargetPath_ = FollowLinks(Path);
  struct stat Info;
  const bool TargetExists = ::stat(TargetPath_.c_str(), &Info) == 0;
  if (TargetExists && !S_ISREG(Info.st_mode)) {
    if (S_ISDIR(Info.st_mode)) throw EInOutError::FromErrno(EISDIR);
    // A FIFO opened for writing blocks until a reader comes; wait for one
    // without blocking, so that a stop still ends the crawl.
    UniqueFd Fd;
    for (;;) {
      Fd = OpenFile(TargetPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (Fd.IsOpen() || errno != ENXIO) break;
      if (Cancelled && Cancelled()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!Fd.IsOpen()) throw EInOutError::FromErrno(errno);
    // It stays non-blocking: a reader that stops reading must not hold a stop up.
    Fd_ = std::move(Fd);
    Direct_ = true;
    WritingPath_ = TargetPath_;
    return true;
  }

  // Opening it for writing would fail the same way.
  if (TargetExists && !MayWrite(TargetPath_, Info)) throw EInOutError::FromErrno(EACCES);
  (void)RemoveStalePartials(TargetPath_);
  // Whether a file is there, and its permissions, count only at the close.
  NewMode_ = NewFileMode();
  std::string Temporary;
  UniqueFd Fd = MakeLockedTemporary(FolderOf(TargetPath_), NameOf(TargetPath_) + std::string(kPartialSuffix),
                                    Temporary);
  if (!Fd.IsOpen()) throw EInOutError::FromErrno(errno);
  Fd_ = std::move(Fd);
  WritingPath_ = Temporary;
  return true;
}

void TOutputFile::WriteRow(const TClassinfo& Info) {
  Row_.clear();
  harvest::AppendCsvRow(
      Row_, ClassFields | std::views::transform([&Info](const TClassField& Field) -> const std::string& {
              return Info.*Field.Member;
            }),
      harvest::ControlBytes::Blank);
  Write(Row_);
  PendingRowEnds_.push_back(Logical_);
  // A row that ended at the buffer's last hand-over is already whole on disk.
  KeepWholeRows();
}

void TOutputFile::Close(bool Complete) {
  if (!Fd_.IsOpen()) return;
  if (Direct_) {
    CloseDirect();
    return;
  }
  std::optional<EInOutError> Error;
  try {
    Flush();
  } catch (const EInOutError& E) {
    Error = E;
  }
  UniqueFd File = std::move(Fd_);
  // What is at the target now decides, not what was there at the start: a
  // harvest that another run finished meanwhile counts.
  struct stat Old;
  const bool TargetExists = ::stat(TargetPath_.c_str(), &Old) == 0;
  if (RowsKept_ == 0 && (!Complete || TargetExists)) {
    DropTemporary(File);
    if (Error) throw *Error;
    return;
  }
  // Only whole rows are published, whatever stopped the writing. A file whose
  // rows may not all be on disk never takes the target's place.
  int Failure = 0;
  if (::ftruncate(File.Get(), WholeRowsEnd_) != 0) Failure = errno;
  if (!Failure)
    Failure = KeepAttributes(File.Get(), TargetExists && S_ISREG(Old.st_mode) ? &Old : nullptr, NewMode_);
  if (!Failure && ::fsync(File.Get()) != 0) Failure = errno;
  // Only a regular file is ever replaced; a stopped crawl replaces none.
  bool Aside = Failure != 0 || (TargetExists && (!Complete || !S_ISREG(Old.st_mode)));
  // Published while still open: the lock keeps another run's cleaning away
  // from the temporary file until it has its new name.
  if (!Aside) {
    // The rows become the target where there is none, even if one appears
    // while they do; only a complete harvest replaces one.
    const int Result = RenameNoReplace(WritingPath_, TargetPath_);
    if (Result == 0) {
      Outcome_ = TOutcome::Created;
    } else if (Result == EEXIST && RowsKept_ == 0) {
      DropTemporary(File);
      if (Error) throw *Error;
      return;
    } else if (Result == EEXIST && Complete) {
      if (::rename(WritingPath_.c_str(), TargetPath_.c_str()) == 0) {
        Outcome_ = TOutcome::Replaced;
      } else {
        Failure = errno;
      }
    } else if (Result != EEXIST) {
      Failure = Result;
    }
    Aside = Outcome_ == TOutcome::None;
  }
  if (!Aside) {
    // The file this crawl published, kept open: whatever takes the target's name later.
    auto Published = std::make_shared<PublishedFile>();
    Published->File = UniqueFd(::fcntl(File.Get(), F_DUPFD_CLOEXEC, 0));
    Published->Size = WholeRowsEnd_;
    Published->Path = TargetPath_;
    if (Published->File.IsOpen()) Published_ = std::move(Published);
  } else {
    Outcome_ = TOutcome::Partial;
    if (const int Result = SetAside(); Result != 0) {
      // No name would take them: the rows stay in the temporary file.
      PartialPath_ = WritingPath_;
      if (!Failure) Failure = Result;
    }
  }
  if (const int Closing = File.Close(); !Failure) Failure = Closing;
  if (Failure) {
    const EInOutError E = EInOutError::FromErrno(Failure);
    const std::string& Rows = Outcome_ == TOutcome::Partial ? PartialPath_ : TargetPath_;
    throw EInOutError(E.ErrorCode, std::string(E.what()) + "; the rows are kept in " + Rows, E.Errno);
  }
  if (Error) throw *Error;
}

void TOutputFile::DropTemporary(UniqueFd& File) {
  File.Reset();
  (void)::unlink(WritingPath_.c_str());
  Outcome_ = TOutcome::KeptOld;
}

int TOutputFile::SetAside() {
  int Last = 0;
  for (int Number = 1; Number <= kAsideNames; ++Number) {
    const std::string Aside = PartialPathOf(TargetPath_, Number);
    struct stat Info;
    int Result;
    if (Number == 1 && ::lstat(Aside.c_str(), &Info) == 0 && S_ISREG(Info.st_mode)) {
      // An older partial file of this target: the newer rows take its place.
      Result = ::rename(WritingPath_.c_str(), Aside.c_str()) == 0 ? 0 : errno;
    } else {
      // Whatever else has the name (a folder, a FIFO, a link) is not ours to replace.
      Result = RenameNoReplace(WritingPath_, Aside);
    }
    if (Result == 0) {
      PartialPath_ = Aside;
      return 0;
    }
    Last = Result;
    // Only a name that is taken sends the rows on to the next one.
    if (Result != EEXIST && Result != EISDIR && Result != ENOTDIR && Result != ENOTEMPTY) return Result;
  }
  return Last;
}

std::string TOutputFile::PartialPathOf(const std::string& Target, int Number) {
  const std::string Mark = Number <= 1 ? ".partial" : ".partial-" + std::to_string(Number);
  const size_t Slash = Target.rfind('/');
  const size_t NameStart = Slash == std::string::npos ? 0 : Slash + 1;
  const size_t Dot = Target.rfind('.');
  if (Dot == std::string::npos || Dot <= NameStart) return Target + Mark;
  return Target.substr(0, Dot) + Mark + Target.substr(Dot);
}

std::string TOutputFile::PartialPathFor(const std::string& Path) {
  return PartialPathOf(FollowLinks(Path));
}

void TOutputFile::CloseDirect() {
  Outcome_ = TOutcome::Direct;
  try {
    Flush();
  } catch (const EInOutError&) {
    Fd_.Reset();
    throw;
  }
  if (const int Error = Fd_.Close()) throw EInOutError::FromErrno(Error);
}

void TOutputFile::Write(std::string_view Bytes) {
  Logical_ += static_cast<int64_t>(Bytes.size());
  while (!Bytes.empty()) {
    const size_t Taken = std::min(Bytes.size(), kBufferSize - Used_);
    std::memcpy(Buffer_ + Used_, Bytes.data(), Taken);
    Used_ += Taken;
    Bytes.remove_prefix(Taken);
    if (Used_ == kBufferSize) Flush();
  }
}

void TOutputFile::Flush() {
  if (Failed_) {
    // After a failed write nothing more goes out: the file ends at its last whole row.
    Used_ = 0;
    return;
  }
  if (Direct_) {
    FlushDirect();
    return;
  }
  const IoResult Wrote = TryWriteAll(Fd_.Get(), std::string_view(Buffer_, Used_));
  if (Wrote.Error) {
    OnDisk_ += static_cast<int64_t>(Wrote.Bytes);
    KeepWholeRows();
    // The failed block is dropped so that the close does not fail on it again.
    Used_ = 0;
    Failed_ = EInOutError::FromErrno(Wrote.Error);
    throw *Failed_;
  }
  OnDisk_ += static_cast<int64_t>(Used_);
  Used_ = 0;
  KeepWholeRows();
}

void TOutputFile::FlushDirect() {
  if (Abandoned_) {
    Used_ = 0;
    return;
  }
  size_t Done = 0;
  const WriteEnd End = WriteSliced(Fd_.Get(), Buffer_, Used_, Cancelled_, Done);
  const int Error = errno;
  OnDisk_ += static_cast<int64_t>(Done);
  Used_ = 0;
  KeepWholeRows();
  if (End == WriteEnd::GaveUp) {
    // A stop while the reader took nothing: what it has not taken is dropped.
    Abandoned_ = true;
  } else if (End == WriteEnd::Failed) {
    Failed_ = EInOutError::FromErrno(Error);
    throw *Failed_;
  }
}

std::vector<std::string> TOutputFile::RemoveStalePartials(const std::string& Path) {
  std::vector<std::string> Removed;
  if (Path.empty() || Path == "-" || Path == "/dev/stdout") return Removed;
  const std::string Target = FollowLinks(Path);
  const std::string Folder = FolderOf(Target);
  const std::string Prefix = NameOf(Target) + std::string(kPartialSuffix);
  DIR* Listing = ::opendir(Folder.c_str());
  if (!Listing) return Removed;
  while (const dirent* Entry = ::readdir(Listing)) {
    const std::string Name = Entry->d_name;
    if (Name.size() != Prefix.size() + 6 || Name.compare(0, Prefix.size(), Prefix) != 0) continue;
    const std::string Partial = Folder + "/" + Name;
    const UniqueFd Fd = OpenFile(Partial.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (!Fd.IsOpen()) continue;
    struct stat Info;
    const bool Candidate = ::fstat(Fd.Get(), &Info) == 0 && S_ISREG(Info.st_mode);
    // The lock is free only when its writer has gone; while this holds it, no
    // writer can take the file back.
    if (Candidate && ::flock(Fd.Get(), LOCK_EX | LOCK_NB) == 0 && ::unlink(Partial.c_str()) == 0)
      Removed.push_back(Partial);
  }
  ::closedir(Listing);
  return Removed;
}

void TOutputFile::KeepWholeRows() {
  while (!PendingRowEnds_.empty() && PendingRowEnds_.front() <= OnDisk_) {
    WholeRowsEnd_ = PendingRowEnds_.front();
    PendingRowEnds_.pop_front();
    ++RowsKept_;
  }
}

void TOutputFile::Reset() {
  Published_.reset();
  Used_ = 0;
  Direct_ = false;
  PartialPath_.clear();
  NewMode_ = 0644;
  TargetPath_.clear();
  WritingPath_.clear();
  OnDisk_ = Logical_ = WholeRowsEnd_ = RowsKept_ = 0;
  PendingRowEnds_.clear();
  Failed_.reset();
  Abandoned_ = false;
  Outcome_ = TOutcome::None;
}

}  // namespace zelkor
