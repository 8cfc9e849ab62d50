// A file a command writes from start to end, under the companion's rules for
// output files: a regular file (or a new one) through a temporary file beside
// it, renamed over it once flushed to disk (a symbolic link stays, and the file
// it names is replaced); standard output, a FIFO or a device directly. Until
// Commit, a regular target is as it was, and a target never committed stays so.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sys/file_io.h"
#include "sys/sliced_write.h"
#include "sys/unique_fd.h"

namespace zelkor {

class TargetFile {
 public:
  // Opens Path for writing: "/dev/stdout" is standard output as it stands; a
  // FIFO is waited for until a reader comes or GiveUp() turns true (ENXIO
  // then). Throws std::system_error carrying the errno (EISDIR for a folder).
  explicit TargetFile(const std::string& Path, std::function<bool()> GiveUp = {});

  // Written directly (standard output, a FIFO, a device), not through a
  // temporary file.
  bool Direct() const { return !Replacement_; }
  // The temporary file the contents go to before Commit; empty when Direct.
  std::string TemporaryPath() const { return Replacement_ ? Replacement_->TemporaryPath() : std::string(); }
  // Where the contents end up (a symbolic link's own file).
  const std::string& TargetPath() const { return Target_; }

  // Writes all of Bytes. A direct target whose reader takes nothing is waited
  // on in slices, until GiveUp() turns true. Done, or why not (errno set).
  WriteEnd Write(std::string_view Bytes);
  // Puts a regular target's contents in place (see FileReplacement::Commit);
  // closes a direct one. Throws std::system_error.
  void Commit();

 private:
  std::string Target_;
  std::function<bool()> GiveUp_;
  std::optional<FileReplacement> Replacement_;
  UniqueFd Direct_;
  bool StandardOutput_ = false;
};

}  // namespace zelkor
