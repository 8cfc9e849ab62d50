// Reads a harvest row by row from an open file, a block at a time, so that
// memory holds one block and the row being read, whatever the file's size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "harvest/harvest_reader.h"
#include "text/sha256.h"

namespace zelkor::harvest {

class HarvestStream {
 public:
  static constexpr size_t kBlockSize = 1 << 20;

  // Reads Fd from offset 0 with pread (the descriptor's own offset is left
  // alone), Size bytes (negative: up to the end of the file); a pipe or
  // standard input is read as it comes. Fd stays the caller's and must
  // outlive the stream.
  explicit HarvestStream(int Fd, int64_t Size = -1);

  // The next row: its 19 values in Row and its bytes (without the CR LF) in
  // Bytes, valid until the next call. False at the end of the file, which
  // must end a row. Raises HarvestFormatError naming the row when the bytes
  // are not a harvest, std::system_error with the errno when the file cannot
  // be read, and std::runtime_error when it ends before Size bytes.
  bool Next(HarvestRow& Row, std::string_view& Bytes);
  // Next in two steps: the next row's bytes, its CR LF included, in Line
  // (valid until the next call; false at the end of the file), then, unless
  // the caller knows the row already, their parse.
  bool NextLine(std::string_view& Line);
  void Parse(std::string_view Line, HarvestRow& Row, std::string_view& Bytes) const;

  int64_t Rows() const { return Rows_; }
  // Bytes read so far.
  int64_t BytesRead() const { return Offset_; }
  // The SHA-256 of the file's bytes in lower-case hex, once Next has
  // returned false; the stream is done then.
  std::string Sha256Hex() { return Digest_.FinishHex(); }

 private:
  // Reads the next block onto the end of Buffer_: false at the end of the file.
  bool ReadBlock();

  int Fd_;
  int64_t Size_;
  bool Positional_ = true;
  int64_t Offset_ = 0;
  bool Ended_ = false;
  std::string Buffer_;
  // Where the unread bytes start in Buffer_, how far a row's end was looked
  // for already, and whether that point is inside double quotes.
  size_t Start_ = 0;
  size_t Scanned_ = 0;
  bool Quoted_ = false;
  int64_t Rows_ = 0;
  Sha256Stream Digest_;
};

}  // namespace zelkor::harvest
