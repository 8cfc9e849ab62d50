#include "harvest/harvest_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace zelkor::harvest {

HarvestStream::HarvestStream(int Fd, int64_t Size) : Fd_(Fd), Size_(Size) {
  struct stat Info;
  Positional_ = ::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode);
}

bool HarvestStream::ReadBlock() {
  if (Ended_) return false;
  size_t Want = kBlockSize;
  if (Size_ >= 0) Want = static_cast<size_t>(std::min<int64_t>(Size_ - Offset_, kBlockSize));
  if (Want == 0) {
    Ended_ = true;
    return false;
  }
  // The rows already taken go, so that the buffer holds only the row being read.
  if (Start_ > 0) {
    Buffer_.erase(0, Start_);
    Scanned_ -= Start_;
    Start_ = 0;
  }
  const size_t Had = Buffer_.size();
  Buffer_.resize(Had + Want);
  ssize_t Got;
  do {
    Got = Positional_ ? ::pread(Fd_, Buffer_.data() + Had, Want, Offset_)
                      : ::read(Fd_, Buffer_.data() + Had, Want);
  } while (Got < 0 && errno == EINTR);
  if (Got < 0) {
    const int Error = errno;
    Buffer_.resize(Had);
    throw std::system_error(Error, std::generic_category(), "read");
  }
  Buffer_.resize(Had + static_cast<size_t>(Got));
  if (Got == 0) {
    Ended_ = true;
    if (Size_ >= 0 && Offset_ < Size_)
      throw std::runtime_error("the file ends after " + std::to_string(Offset_) + " of its " +
                               std::to_string(Size_) + " bytes");
    return false;
  }
  Digest_.Update(std::string_view(Buffer_).substr(Had));
  Offset_ += Got;
  return true;
}

bool HarvestStream::NextLine(std::string_view& Line) {
  // A row ends at the first line feed outside double quotes; a doubled quote
  // inside quotes leaves and enters them again, so counting quotes is enough.
  size_t End = std::string::npos;
  for (;;) {
    for (; Scanned_ < Buffer_.size(); ++Scanned_) {
      const char c = Buffer_[Scanned_];
      if (c == '"') {
        Quoted_ = !Quoted_;
      } else if (c == '\n' && !Quoted_) {
        End = ++Scanned_;
        break;
      }
    }
    if (End != std::string::npos || !ReadBlock()) break;
  }
  if (End == std::string::npos) {
    if (Start_ == Buffer_.size()) return false;
    // Bytes after the last row: the parse says what is wrong with them.
    End = Buffer_.size();
  }
  Line = std::string_view(Buffer_).substr(Start_, End - Start_);
  Start_ = End;
  ++Rows_;
  return true;
}

void HarvestStream::Parse(std::string_view Line, HarvestRow& Row, std::string_view& Bytes) const {
  size_t Pos = 0;
  ParseRow(Line, Pos, Row, static_cast<size_t>(Rows_));
  // The parse ended the row before its line feed: its rows cannot be told apart.
  if (Pos != Line.size())
    throw HarvestFormatError("row " + std::to_string(Rows_) + ": a line break that is not CR LF");
  Bytes = Line.substr(0, Line.size() - 2);
}

bool HarvestStream::Next(HarvestRow& Row, std::string_view& Bytes) {
  std::string_view Line;
  if (!NextLine(Line)) return false;
  Parse(Line, Row, Bytes);
  return true;
}

}  // namespace zelkor::harvest
