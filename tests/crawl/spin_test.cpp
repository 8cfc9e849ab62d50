#include "crawl/spin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace zelkor {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Pages with 20 lines each: 19 gaps inside the burst, then the page's pause.
void Pages(TBurstSpin& Spin, int Count, microseconds Pause) {
  for (int page = 0; page < Count; ++page) {
    for (int line = 0; line < 19; ++line) Spin.Arrived(microseconds(5));
    Spin.Arrived(Pause);
  }
}

TEST(BurstSpin, LingersThroughShortPausesAndOnlyCatchesBurstsWhenPausesAreLong) {
  const microseconds shortSpin(50), worth(250);
  const milliseconds longSpin(1);
  TBurstSpin spin(shortSpin, worth, longSpin);
  EXPECT_EQ(spin.Limit(), longSpin) << "a new crawl starts as from a near server";

  Pages(spin, 50, microseconds(120));  // loopback
  EXPECT_EQ(spin.Limit(), longSpin);

  Pages(spin, 5, microseconds(5000));  // a server 5 ms away
  EXPECT_EQ(spin.Limit(), shortSpin);
  Pages(spin, 200, microseconds(5000));
  EXPECT_EQ(spin.Limit(), shortSpin);

  // The server comes near again: back to lingering within a few pages, even
  // after a long stall.
  Pages(spin, 1, microseconds(30'000'000));
  Pages(spin, 20, microseconds(120));
  EXPECT_EQ(spin.Limit(), longSpin);
}

TEST(BurstSpin, OneStallAmongNearPagesKeepsTheLinger) {
  TBurstSpin spin(microseconds(50), microseconds(250), milliseconds(1));
  Pages(spin, 50, microseconds(120));
  Pages(spin, 1, microseconds(10'000'000));
  EXPECT_EQ(spin.Limit(), milliseconds(1));
}

}  // namespace
}  // namespace zelkor
