#include "output/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output/csv_writer.h"

namespace zelkor {

EInOutError EInOutError::FromErrno(int Errno) {
  switch (Errno) {
    case ENOENT:
    case ENOTDIR:
      return {3, "Invalid filename"};
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return {5, "File access denied"};
    case EMFILE:
    case ENFILE:
      return {4, "Too many open files"};
    case ENOSPC:
    case EDQUOT:
      return {101, "Disk full"};
    default:
      return {Errno, "I/O error " + std::to_string(Errno)};
  }
}

TOutputFile::~TOutputFile() {
  if (Fd_ >= 0) (void)::close(Fd_);
}

void TOutputFile::Open(const std::string& Path) {
  if (Fd_ >= 0) Close();
  if (Path.empty() || Path.find('\0') != std::string::npos) throw EInOutError(3, "Invalid filename");
  int fd;
  if (Path == "/dev/stdout") {
    // Standard output as it is: reopening it would empty a file the shell
    // opened for appending.
    fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw EInOutError::FromErrno(errno);
    Fd_ = fd;
    Used_ = 0;
    return;
  }
  do {
    fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EInOutError::FromErrno(errno);
  Fd_ = fd;
  Used_ = 0;
}

void TOutputFile::WriteRow(const TClassinfo& Info) {
  for (const TClassField& field : ClassFields) {
    Write(CsvEscape(Info.*field.Member));
    Write(&field == &ClassFields.back() ? std::string_view("\r\n") : std::string_view(","));
  }
}

void TOutputFile::Close() {
  if (Fd_ < 0) return;
  int error = 0;
  try {
    Flush();
  } catch (const EInOutError&) {
    (void)::close(Fd_);
    Fd_ = -1;
    throw;
  }
  if (::close(Fd_) != 0 && errno != EINTR) error = errno;
  Fd_ = -1;
  if (error) throw EInOutError::FromErrno(error);
}

void TOutputFile::Write(std::string_view Bytes) {
  while (!Bytes.empty()) {
    const size_t n = std::min(Bytes.size(), kBufferSize - Used_);
    std::memcpy(Buffer_ + Used_, Bytes.data(), n);
    Used_ += n;
    Bytes.remove_prefix(n);
    if (Used_ == kBufferSize) Flush();
  }
}

void TOutputFile::Flush() {
  size_t done = 0;
  while (done < Used_) {
    const ssize_t n = ::write(Fd_, Buffer_ + done, Used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      // The failed block is dropped so that the close does not fail on it again.
      Used_ = 0;
      throw EInOutError::FromErrno(error);
    }
    done += static_cast<size_t>(n);
  }
  Used_ = 0;
}

}  // namespace zelkor
