// Busy-waiting for a condition another thread will soon make true, for the
// hand-over of status lines, where sleeping and waking a thread costs more than
// the wait itself.
#pragma once

#include <chrono>
#include <thread>

namespace zelkor {

// Checks Done until it is true (returns true) or Limit has passed (false).
// Spins with the processor's pause hint first, then yields the time slice, so
// a busy machine still lets the other thread run.
template <class Condition>
bool SpinUntil(Condition&& Done, std::chrono::nanoseconds Limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (unsigned round = 0;; ++round) {
    if (Done()) return true;
    if (round % 16 == 0 && Clock::now() - start >= Limit) return false;
    if (round < 512) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace zelkor
