#include "sys/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

namespace zelkor {
namespace {

bool IsOpen(int Fd) {
  return ::fcntl(Fd, F_GETFD) != -1;
}

// Each descriptor is closed exactly once, by whoever owns it last: a second
// close could take a descriptor that another thread has been given since.
TEST(UniqueFd, TheLastOwnerClosesOnce) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    UniqueFd first(ends[0]);
    UniqueFd second(ends[1]);
    UniqueFd moved(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(moved.Get(), ends[0]);
    // Taking another descriptor closes the one held.
    moved = std::move(second);
    EXPECT_FALSE(IsOpen(ends[0]));
    EXPECT_TRUE(IsOpen(ends[1]));
    EXPECT_EQ(moved.Get(), ends[1]);
  }
  EXPECT_FALSE(IsOpen(ends[1]));

  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd kept(ends[0]);
  const int released = kept.Release();
  EXPECT_FALSE(kept.IsOpen());
  EXPECT_TRUE(IsOpen(released));
  UniqueFd closing(ends[1]);
  EXPECT_EQ(closing.Close(), 0);
  EXPECT_FALSE(closing.IsOpen());
  EXPECT_FALSE(IsOpen(ends[1]));
  EXPECT_EQ(closing.Close(), 0);  // nothing left to close
  ::close(released);
}

}  // namespace
}  // namespace zelkor
