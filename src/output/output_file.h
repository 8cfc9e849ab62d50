// The output file of one crawl. Rows go through a 128-byte buffer that only a
// full buffer or the close hands to the system.
//
// A regular file (or a new one) is never written in place: rows go to a
// temporary file beside it, named "<name>.zelkor-partial-XXXXXX", which the
// close cuts back to its last whole row and publishes. So the target is always
// either the old file or a complete new one. Targets that are not regular files
// (standard output, a FIFO, a device) are written directly.
//
// What the close publishes depends on whether the crawl ran to its end and on
// what is at the target at that moment, not at the start:
//  - ran to its end: the rows replace the target, or become it;
//  - did not (a stop, an error, a closed window): where no target is, the rows
//    become it, through a rename that cannot replace one that appeared
//    meanwhile; otherwise the target stays as it is and the rows go to
//    "<stem>.partial<ext>" beside it (or the next free "<stem>.partial-N<ext>"
//    when that name is taken by something other than a regular file);
//  - no row: an existing target stays as it is.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "record/class_record.h"
#include "sys/unique_fd.h"

namespace zelkor {

// An input/output error of the output file. ErrorCode and the text are what
// the user is shown: 3 "Invalid filename", 4 "Too many open files", 5 "File
// access denied", 101 "Disk full", or "I/O error N" for any other errno N.
// Several errno values share a code, and a code may equal an unrelated errno
// (5 is EIO too), so whatever tests the cause (a closed pipe) tests Errno.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int32_t Code, const std::string& Message, int Cause)
      : std::runtime_error(Message), ErrorCode(Code), Errno(Cause) {}
  // The error for a failed system call's errno.
  static EInOutError FromErrno(int Errno);
  int32_t ErrorCode;
  int Errno;
};

// A file an output published, held open for reading. Read through it, the
// rows are the ones that output wrote, whatever has taken the target's name
// since (another run's harvest, a file the user put there).
struct PublishedFile {
  UniqueFd File;
  int64_t Size = 0;  // bytes published
  std::string Path;  // the name it was published under
};

class TOutputFile {
 public:
  static constexpr size_t kBufferSize = 128;
  // What the temporary file's name adds to the target's.
  static constexpr std::string_view kPartialSuffix = ".zelkor-partial-";
  // How many partial names ("<stem>.partial<ext>", then "-2" to "-N") are tried.
  static constexpr int kAsideNames = 100;

  // What the close did with the target.
  enum class TOutcome {
    None,      // not closed yet
    Replaced,  // a complete new file took the place of the old one
    Created,   // a complete new file, where none was
    KeptOld,   // no row was written: the old file (or no file) stays as it was
    Direct,    // written straight into a FIFO, a device or standard output
    Partial,   // the rows went to PartialPath(); the target stays as it was
  };

  TOutputFile() = default;
  // Closes a file still open as Close(false) would, dropping any error.
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Why Path cannot be written, in words, or nothing when it can (its folder
  // exists and is writable, and it is not a folder). "-" and "/dev/stdout" pass.
  static std::optional<std::string> CheckWritable(const std::string& Path);

  // Starts the output for Path. An empty Path is "Invalid filename"; an
  // existing file without write permission for this user is "File access
  // denied". "/dev/stdout" writes to standard output as it stands. A FIFO is
  // waited for until a reader comes or Cancelled() turns true; false then,
  // nothing open. Writes to a FIFO, a pipe or a terminal wait for room in
  // slices too, and once Cancelled() is true the bytes its reader does not
  // take are dropped instead.
  bool Open(const std::string& Path, const std::function<bool()>& Cancelled = {});
  // Removes the temporary files of Path's earlier crawls that no live writer
  // holds (a writer locks its own with flock), and returns their names.
  static std::vector<std::string> RemoveStalePartials(const std::string& Path);
  bool IsOpen() const { return Fd_.IsOpen(); }
  // Writes the 19 escaped fields, their commas and CR LF. An error surfaces at
  // the field whose write handed a full buffer to the system.
  void WriteRow(const TClassinfo& Info);
  // Ends the output. Complete says the crawl ran to its end: only then does a
  // crawl without rows create a file where none was, and only then do rows
  // replace an existing target. The temporary file is cut back to its last
  // whole row, given the replaced file's permissions, owner and group (where
  // this process may), flushed to disk and published as the top comment says.
  // The error of a failed write is raised afterwards. When publishing fails,
  // the rows are set aside where they can be (Outcome() Partial, PartialPath()
  // naming them) and the error says where they are.
  void Close(bool Complete = true);

  // "dir/fall.csv" -> "dir/fall.partial.csv", "bulletin" -> "bulletin.partial";
  // a leading dot does not start an extension (".rows" -> ".rows.partial").
  // Number 2 and on give the alternatives: "dir/fall.partial-2.csv".
  static std::string PartialPathOf(const std::string& Target, int Number = 1);
  // Where a crawl that does not run to its end puts its rows when Path is
  // taken (the first choice): beside the file Path's symbolic links lead to.
  static std::string PartialPathFor(const std::string& Path);
  // Where the rows went when Outcome() is Partial.
  const std::string& PartialPath() const { return PartialPath_; }

  // Once the close has published the rows (Replaced or Created): the file it
  // published, held open for reading. Nothing otherwise.
  const std::shared_ptr<const PublishedFile>& Published() const { return Published_; }

  // Rows whose bytes (CR LF included) reached the file.
  int64_t RowsKept() const { return RowsKept_; }
  TOutcome Outcome() const { return Outcome_; }
  // The file the rows went to while open: the temporary file, or the target.
  const std::string& WritingPath() const { return WritingPath_; }
  // The file the output ends up in (a symbolic link's own target).
  const std::string& TargetPath() const { return TargetPath_; }

 private:
  void Write(std::string_view Bytes);
  void Flush();
  void CloseDirect();
  void FlushDirect();
  // Counts the rows that the bytes handed over so far hold whole.
  void KeepWholeRows();
  void Reset();
  // Removes the temporary file of a close that publishes nothing.
  void DropTemporary(UniqueFd& File);
  // Publishes the temporary file's rows beside the target, under the first
  // partial name that can take them; the errno when none could.
  int SetAside();

  UniqueFd Fd_;
  std::shared_ptr<const PublishedFile> Published_;
  // The row WriteRow is writing, its room kept from row to row.
  std::string Row_;
  char Buffer_[kBufferSize] = {};
  size_t Used_ = 0;
  bool Direct_ = false;
  std::string PartialPath_;
  // The permissions a new file gets.
  mode_t NewMode_ = 0644;
  std::string TargetPath_;
  std::string WritingPath_;
  // Bytes handed over so far, bytes written by WriteRow so far, and where the
  // rows not yet wholly handed over end.
  int64_t OnDisk_ = 0;
  int64_t Logical_ = 0;
  std::deque<int64_t> PendingRowEnds_;
  int64_t WholeRowsEnd_ = 0;
  int64_t RowsKept_ = 0;
  // A write failed: nothing more is handed over, the file ends at its last whole row.
  std::optional<EInOutError> Failed_;
  // A stop came while a FIFO's or pipe's reader took nothing: nothing more is written.
  bool Abandoned_ = false;
  std::function<bool()> Cancelled_;
  TOutcome Outcome_ = TOutcome::None;
};

}  // namespace zelkor
