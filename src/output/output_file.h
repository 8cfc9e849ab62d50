// The output file of one crawl: created or emptied on open, written through a
// 128-byte buffer that only a full buffer or the close hands to the system.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "record/class_record.h"

namespace zelkor {

// An input/output error of the output file, with its code and text:
// 3 "Invalid filename", 4 "Too many open files", 5 "File access denied",
// 101 "Disk full", or "I/O error N" for any other errno N.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int32_t Code, const std::string& Message) : std::runtime_error(Message), ErrorCode(Code) {}
  // The error for a failed system call's errno.
  static EInOutError FromErrno(int Errno);
  int32_t ErrorCode;
};

class TOutputFile {
 public:
  static constexpr size_t kBufferSize = 128;

  TOutputFile() = default;
  // Closes a file still open, dropping any error: call Close() to see it.
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Creates the file at Path or empties it. An empty Path is "Invalid filename";
  // "/dev/stdout" writes to standard output as it stands.
  void Open(const std::string& Path);
  bool IsOpen() const { return Fd_ >= 0; }
  // Writes the 19 escaped fields, their commas and CR LF. An error surfaces at
  // the field whose write handed a full buffer to the system.
  void WriteRow(const TClassinfo& Info);
  // Hands the rest of the buffer to the system and closes the file. The file is
  // closed even when that fails; the error is raised afterwards.
  void Close();

 private:
  void Write(std::string_view Bytes);
  void Flush();

  int Fd_ = -1;
  char Buffer_[kBufferSize] = {};
  size_t Used_ = 0;
};

}  // namespace zelkor
