// The one owner of a file descriptor: it closes the descriptor when it goes out
// of scope, and moves but never copies, so a descriptor has exactly one owner.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zelkor {

class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  // Takes Fd over; a negative Fd (a failed open) owns nothing.
  explicit UniqueFd(int Fd) noexcept : Fd_(Fd < 0 ? -1 : Fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& Other) noexcept : Fd_(Other.Release()) {}
  UniqueFd& operator=(UniqueFd&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const noexcept { return Fd_; }
  bool IsOpen() const noexcept { return Fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int Release() noexcept { return std::exchange(Fd_, -1); }
  // Closes the descriptor held (dropping any error) and takes Fd instead.
  void Reset(int Fd = -1) noexcept {
    const int Old = std::exchange(Fd_, Fd < 0 ? -1 : Fd);
    if (Old >= 0) (void)::close(Old);
  }
  // Closes now, for the error that a late write may show only here: 0, or
  // the errno. EINTR counts as closed: Linux frees the descriptor whatever
  // close(2) returns, and closing it again could close another thread's.
  int Close() noexcept {
    const int Old = std::exchange(Fd_, -1);
    if (Old < 0 || ::close(Old) == 0 || errno == EINTR) return 0;
    return errno;
  }

 private:
  int Fd_ = -1;
};

}  // namespace zelkor
