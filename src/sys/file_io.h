// The loops every caller of read(2) and write(2) needs, written once: whole
// writes through interruptions and short writes, reads up to a limit, and a
// file replaced in one step. Errors carry the errno: the throwing forms raise
// std::system_error, the Try forms return it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "sys/unique_fd.h"

namespace zelkor {

// "dir/name" -> "dir", "name" -> ".", "/name" -> "/".
std::string FolderOf(const std::string& Path);
// "dir/name" -> "name".
std::string NameOf(const std::string& Path);
// Where the symbolic link Path points (a relative target taken from the
// link's folder), or nothing when Path is no link.
std::optional<std::string> LinkTarget(const std::string& Path);
// The file a chain of symbolic links ends at, whether or not it exists yet:
// writing there keeps the links.
std::string FollowLinks(std::string Path);

// How far a Try call got: the bytes moved, and 0 or the errno that stopped it.
struct IoResult {
  size_t Bytes = 0;
  int Error = 0;
};

// Opens Path, again when a signal interrupts the open. On failure the result
// owns nothing and errno tells why.
UniqueFd OpenFile(const std::string& Path, int Flags, mode_t Mode = 0) noexcept;

// Writes all of Bytes to Fd. A non-blocking Fd that is full is waited on
// until it takes more. A write that takes nothing counts as EIO.
IoResult TryWriteAll(int Fd, std::string_view Bytes) noexcept;
void WriteAll(int Fd, std::string_view Bytes, const std::string& What = "write");

// Appends what Fd holds to Bytes until the end of the file, or until Bytes
// holds Limit bytes: 0 or the errno. Bytes.size() tells where it stopped.
int TryReadUpTo(int Fd, std::string& Bytes, size_t Limit) noexcept;
void ReadUpTo(int Fd, std::string& Bytes, size_t Limit, const std::string& What = "read");

// Appends everything Fd holds from where it stands to its end, with room made
// once for a regular file: 0 or the errno.
int TryReadAll(int Fd, std::string& Bytes) noexcept;

// Sets Bytes to the whole content of the file at Path: 0 or the errno of the
// open or of a read. Bytes holds what was read before a failed read.
int TryReadWholeFile(const std::string& Path, std::string& Bytes) noexcept;

struct ReplaceOptions {
  // Where the new contents are written before they take the file's name;
  // empty is the folder the file is in. It must be on the same file system.
  std::string TemporaryFolder;
  // A new file's permissions, less the umask; a file that exists keeps its own.
  mode_t Mode = 0666;
  // Whether the contents reach the disk before the name does, so that a crash
  // leaves either the old file or the new one whole.
  bool Sync = true;
  // Whether a symbolic link at Path is kept and the file it names replaced;
  // otherwise the link itself is replaced by the file.
  bool FollowLink = true;
};

// A new version of a file, written under a temporary name beside it (or in
// Options.TemporaryFolder) and put in its place in one step by Commit; a
// version never committed is removed, and the file stays as it was.
class FileReplacement {
 public:
  // Makes the temporary file for Path, with the permissions of the file it
  // will replace. Throws std::system_error, carrying the errno, naming Path.
  explicit FileReplacement(const std::string& Path, const ReplaceOptions& Options = {});
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The temporary file, open for writing.
  int Fd() const { return File_.Get(); }
  const std::string& TemporaryPath() const { return Temporary_; }
  // The file it replaces: Path, or the file its symbolic links name.
  const std::string& TargetPath() const { return Target_; }
  // Flushes the contents to disk (unless Options say otherwise), closes the
  // temporary file and renames it over the target. Throws as the constructor.
  void Commit();

 private:
  std::string Path_;
  std::string Target_;
  std::string Temporary_;
  UniqueFd File_;
  bool Sync_;
  bool Committed_ = false;
};

// Gives Path the contents Parts (one after the other) in one step: readers see
// the old file or the new one, never a part. A symbolic link at Path stays a
// link, and the file it names is replaced (unless Options say otherwise). Throws std::system_error,
// carrying the errno, naming Path; on failure Path is as it was.
void ReplaceFileAtomically(const std::string& Path, std::initializer_list<std::string_view> Parts,
                           const ReplaceOptions& Options = {});

}  // namespace zelkor
