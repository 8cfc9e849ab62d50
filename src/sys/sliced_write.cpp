#include "sys/sliced_write.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sys/file_io.h"

namespace zelkor {

namespace {

// Waits up to one slice for Fd to take bytes.
void WaitForRoom(int Fd) {
  pollfd Want{Fd, POLLOUT, 0};
  (void)::poll(&Want, 1, kWriteSliceMs);
}

}  // namespace

int OpenOwnWriteFd(int Fd) {
  struct stat Info;
  if (::fstat(Fd, &Info) != 0) return -1;
  if (S_ISFIFO(Info.st_mode) || S_ISCHR(Info.st_mode)) {
    // /proc opens the pipe or terminal itself again, as a new description.
    const std::string Self = "/proc/self/fd/" + std::to_string(Fd);
    UniqueFd Own = OpenFile(Self, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Own.IsOpen()) return Own.Release();
    // No /proc, or a pipe whose reader has gone (ENXIO): the duplicate below
    // still writes in slices, a pipe's buffer at a time, and reports EPIPE.
  }
  return ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
}

WriteEnd WriteSliced(int Fd, const char* Data, size_t Size, const std::function<bool()>& GiveUp,
                     size_t& Written) {
  Written = 0;
  struct stat Info;
  if (::fstat(Fd, &Info) != 0) return WriteEnd::Failed;
  const bool Socket = S_ISSOCK(Info.st_mode);
  const bool Regular = S_ISREG(Info.st_mode);
  const int Flags = ::fcntl(Fd, F_GETFL);
  const bool Blocking = Flags >= 0 && (Flags & O_NONBLOCK) == 0;
  while (Written < Size) {
    size_t Chunk = Size - Written;
    ssize_t Wrote;
    if (Regular) {
      Wrote = ::write(Fd, Data + Written, Chunk);
    } else if (Socket) {
      Wrote = ::send(Fd, Data + Written, Chunk, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (!Blocking) {
      Wrote = ::write(Fd, Data + Written, Chunk);
    } else {
      // A blocking pipe or terminal shared with others: write only once it
      // has room, and no more than a pipe takes whole when it has any.
      pollfd Want{Fd, POLLOUT, 0};
      if (::poll(&Want, 1, 0) == 1 && (Want.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        Wrote = ::write(Fd, Data + Written, std::min<size_t>(Chunk, PIPE_BUF));
      } else {
        Wrote = -1;
        errno = EAGAIN;
      }
    }
    if (Wrote > 0) {
      Written += static_cast<size_t>(Wrote);
      continue;
    }
    if (Wrote < 0 && errno == EINTR) continue;
    if (Wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (GiveUp && GiveUp()) return WriteEnd::GaveUp;
      WaitForRoom(Fd);
      continue;
    }
    if (Wrote == 0) errno = EIO;
    return WriteEnd::Failed;
  }
  return WriteEnd::Done;
}

SlicedStream::SlicedStream(int Fd, std::function<bool()> GiveUp, size_t Capacity)
    : Fd_(OpenOwnWriteFd(Fd)), GiveUp_(std::move(GiveUp)), Capacity_(Capacity) {
  if (!Fd_.IsOpen()) Error_ = errno;
  Terminal_ = ::isatty(Fd) == 1;
  Buffer_.reserve(Capacity_);
}

bool SlicedStream::Write(std::string_view Bytes) {
  if (Error_ || GaveUp_) return false;
  if (Buffer_.size() + Bytes.size() > Capacity_ && !Flush()) return false;
  if (Bytes.size() >= Capacity_) {
    size_t Written = 0;
    switch (WriteSliced(Fd_.Get(), Bytes.data(), Bytes.size(), GiveUp_, Written)) {
      case WriteEnd::Done:
        return true;
      case WriteEnd::GaveUp:
        GaveUp_ = true;
        return false;
      case WriteEnd::Failed:
        Error_ = errno;
        return false;
    }
    return false;
  }
  Buffer_.append(Bytes);
  return true;
}

bool SlicedStream::Flush() {
  if (Error_ || GaveUp_) {
    Buffer_.clear();
    return false;
  }
  if (Buffer_.empty()) return true;
  size_t Written = 0;
  const WriteEnd End = WriteSliced(Fd_.Get(), Buffer_.data(), Buffer_.size(), GiveUp_, Written);
  Buffer_.clear();
  if (End == WriteEnd::GaveUp) GaveUp_ = true;
  if (End == WriteEnd::Failed) Error_ = errno;
  return End == WriteEnd::Done;
}

}  // namespace zelkor
