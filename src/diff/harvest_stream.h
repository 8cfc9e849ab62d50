// Reads a harvest row by row from an open file, a block at a time, so that
// memory holds one block and the row being read, whatever the file's size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "diff/harvest_reader.h"
#include "text/sha256.h"

namespace zelkor::diff {

class HarvestStream {
 public:
  static constexpr size_t kBlockSize = 1 << 20;

  // Reads Fd from offset 0 with pread (the descriptor's own offset is left
  // alone), Size bytes (negative: up to the end of the file); a pipe or
  // standard input is read as it comes. Name is what errors name. Fd stays
  // the caller's and must outlive the stream.
  HarvestStream(int Fd, std::string Name, int64_t Size = -1);

  // The next row: its 19 values in Row and its bytes (without the CR LF) in
  // Bytes, valid until the next call. False at the end of the file, which
  // must be the end of a row. Raises HarvestFormatError naming the file and
  // the row when the bytes are not a harvest, std::runtime_error with the
  // system's reason when the file cannot be read, and std::runtime_error
  // too when the file ends before Size bytes.
  bool Next(HarvestRow& Row, std::string_view& Bytes);

  int64_t Rows() const { return Rows_; }
  // Bytes read so far.
  int64_t BytesRead() const { return Offset_; }
  // The SHA-256 of the file's bytes, once Next has returned false.
  std::string Sha256Hex() { return Digest_.FinishHex(); }

 private:
  // Reads the next block onto the end of Buffer_: false at the end of the file.
  bool ReadBlock();

  int Fd_;
  std::string Name_;
  int64_t Size_;
  bool Positional_ = true;
  int64_t Offset_ = 0;
  bool Ended_ = false;
  std::string Buffer_;
  // Where the unread bytes start in Buffer_, and how far a row's end was
  // looked for already (and whether that point is inside double quotes).
  size_t Start_ = 0;
  size_t Scanned_ = 0;
  bool Quoted_ = false;
  int64_t Rows_ = 0;
  Sha256Stream Digest_;
};

}  // namespace zelkor::diff
